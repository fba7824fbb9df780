#pragma once

// The order in which a student would meet the map's nodes: every node after what hangs below
// it, each node once.

#include "shared/mindmap/model/mindmap_index.h"

#include <QList>

namespace authoring {

struct LearningPathNode {
    mindmap::NodePtr node;
    // 0 for a root, one more for each level below the root through which the node was first
    // reached.
    int depth = 0;

    friend bool operator==(const LearningPathNode &, const LearningPathNode &) = default;
};

// A post-order walk from the roots in root order, children in their order, that skips a node
// met before (so a node under two parents comes once, with its first depth, and a cycle ends).
// Nodes out of reach of every root are left out.
QList<LearningPathNode> generateLearningPath(const mindmap::MindmapIndex &index);

}  // namespace authoring
