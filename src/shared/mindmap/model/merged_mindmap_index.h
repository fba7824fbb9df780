#pragma once

// The rollback map: the current tree with the nodes that have gone from it since a snapshot put
// back as ghosts.

#include "shared/mindmap/model/mindmap_index.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QUuid>

#include <optional>

namespace mindmap {

class MergedMindmapIndex {
public:
    // The id lists stand for sets whose order counts: ghosts are inserted in list order.
    struct Inputs {
        NodeList currentNodes;
        QList<QUuid> currentRootOrder;
        // Child id to the parent it was last detached from.
        QHash<QUuid, QUuid> parentOverrides;
        std::optional<NodeList> previousNodes;
        std::optional<QList<QUuid>> previousRootOrder;
        QSet<QUuid> hiddenIds;
        QList<QUuid> previousGhostIds;
        QList<QUuid> syncedGhostIds;
        NodeList syncedNodes;
        QList<QUuid> syncedRootOrder;
    };

    // Never fails: ids that resolve to nothing are skipped.
    static MergedMindmapIndex build(const Inputs &inputs);

    const MindmapIndex &index() const { return index_; }
    // Every re-inserted node, ancestors put back on the way included.
    const QSet<QUuid> &ghostIds() const { return ghostIds_; }

private:
    MergedMindmapIndex(MindmapIndex index, QSet<QUuid> ghostIds)
        : index_(std::move(index))
        , ghostIds_(std::move(ghostIds)) {}

    MindmapIndex index_;
    QSet<QUuid> ghostIds_;
};

}  // namespace mindmap
