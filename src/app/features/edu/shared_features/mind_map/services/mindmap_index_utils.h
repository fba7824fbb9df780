#pragma once

// Node checks with which the editing services refuse a link that would close a cycle or repeat a
// child.

#include "app/features/edu/shared_features/mind_map/models/mindmap_index.h"

namespace mind_map {

bool nodeIsSame(const protocol::ServerNode &a, const protocol::ServerNode &b);

bool nodeIsNodeSChild(const protocol::ServerNode &parent, const protocol::ServerNode &child);

// True when `other` is `node` or lies below it in the index's children.
bool nodeIsDescendant(const protocol::ServerNode &node, const protocol::ServerNode &other,
                      const MindmapIndex &index);

}  // namespace mind_map
