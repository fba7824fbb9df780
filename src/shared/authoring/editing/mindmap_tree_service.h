#pragma once

// The list operations of the tree mutations, on the persistent node list of a snapshot. Every
// operation returns a new list and leaves its input as it was; a node whose children change is
// a new record that shares everything else (problems, tags, cos indexes) with the old one.

#include "shared/authoring/history/history.h"

namespace authoring {

// A copy of the node with other children; the other fields are shared, not deep-copied.
ConstNodePtr nodeWithChildren(const protocol::ServerNode &node, QList<QUuid> childrenIds);

class MindmapTreeService {
public:
    // The ids of the root order that name a node, each once, in order; when none is left and
    // the fallback is allowed, the nodes that no node lists as a child, in list order.
    RootOrder sanitizeRootOrder(const NodeSequence &nodes, const RootOrder &rootOrder,
                                bool allowFallback) const;
    RootOrder currentRootOrderForHistory(const History &history, const NodeSequence &nodes) const;
    // The root order of an entry built from a loaded map (a draft, the server's copy), its nodes
    // and recycle bin already set, from the order the map lists. One that lists none takes its
    // parentless nodes as roots, but not those in the bin: a map whose every root went to the
    // bin is stored with an empty order, and its bin nodes are no roots.
    void setLoadedRootOrder(History &entry, const RootOrder &listed) const;

    RootOrder removeRootId(const RootOrder &rootOrder, const QUuid &id) const;
    // The id taken out (first occurrence), then inserted at the 0-based position clamped to
    // [0, length].
    RootOrder insertRootId(const RootOrder &rootOrder, const QUuid &id, int position) const;
    NodeSequence applyRootOrder(const NodeSequence &nodes, const RootOrder &rootOrder) const;

    // Positions are 0-based and clamped; a missing parent leaves the list as it is.
    NodeSequence attachChild(const NodeSequence &nodes, const QUuid &parentId, const QUuid &childId,
                             int position) const;
    NodeSequence detachChild(const NodeSequence &nodes, const QUuid &parentId,
                             const QUuid &childId) const;
    NodeSequence moveChild(const NodeSequence &nodes, const QUuid &parentId, const QUuid &childId,
                           int position) const;
    NodeSequence replaceNode(const NodeSequence &nodes, ConstNodePtr node) const;
};

// True when `targetId` is `fromId` or lies below it through the nodes' children.
bool isSameOrBelow(const NodeSequence &nodes, const QUuid &fromId, const QUuid &targetId);

}  // namespace authoring
