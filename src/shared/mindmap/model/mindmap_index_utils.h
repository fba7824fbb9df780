#pragma once

// Node checks with which the editing services refuse a link that would close a cycle or repeat a
// child.

#include "shared/mindmap/model/mindmap_index.h"

namespace mindmap {

bool nodeIsSame(const protocol::ServerNode &a, const protocol::ServerNode &b);

bool nodeIsNodeSChild(const protocol::ServerNode &parent, const protocol::ServerNode &child);

// True when `other` is `node` or lies below it in the index's children.
bool nodeIsDescendant(const protocol::ServerNode &node, const protocol::ServerNode &other,
                      const MindmapIndex &index);

}  // namespace mindmap
