#pragma once

#include <QUuid>

#include <optional>

namespace mindmap {

// One placement of a node in the tree: under a parent, or among the roots.
struct NodeRelation {
    QUuid nodeId;
    // Absent for a root.
    std::optional<QUuid> parentId;
    // 1-based place among the parent's children or among the roots.
    int order = 0;

    friend bool operator==(const NodeRelation &, const NodeRelation &) = default;
};

}  // namespace mindmap
