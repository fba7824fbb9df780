/*
 * Compares nodes by id alone: a direct link is read from the parent record's own childrenIds, a
 * deeper one found by a breadth-first walk over the index's children map.
 */
#include "shared/mindmap/model/mindmap_index_utils.h"

#include <QSet>

#include <deque>

namespace mindmap {

bool nodeIsSame(const protocol::ServerNode &a, const protocol::ServerNode &b) {
    return a.id == b.id;
}

bool nodeIsNodeSChild(const protocol::ServerNode &parent, const protocol::ServerNode &child) {
    return parent.childrenIds.contains(child.id);
}

bool nodeIsDescendant(const protocol::ServerNode &node, const protocol::ServerNode &other,
                      const MindmapIndex &index) {
    // Visited ids keep the walk linear where paths join and finite where a broken tree cycles.
    QSet<QUuid> visited{node.id};
    std::deque<QUuid> queue{node.id};
    const auto &childrenMap = index.childrenMap();
    while (!queue.empty()) {
        const QUuid id = queue.front();
        queue.pop_front();
        // Tested as an id leaves the queue, starting with the node itself, so a node counts as its
        // own descendant.
        if (id == other.id)
            return true;
        // An id without an entry adds nothing to the queue, so a node unknown to the index matches
        // only itself.
        const auto children = childrenMap.constFind(id);
        if (children == childrenMap.cend())
            continue;
        for (const auto &child : *children) {
            if (!visited.contains(child->id)) {
                visited.insert(child->id);
                queue.push_back(child->id);
            }
        }
    }
    return false;
}

}  // namespace mindmap
