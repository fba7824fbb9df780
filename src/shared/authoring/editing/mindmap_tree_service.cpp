/*
 * Computes root orders and parent-child changes on the node list of a history snapshot. The
 * service holds no state: each method works from its arguments and hands back a list, so a caller
 * chains them and records the last result. Root order and children are kept apart, so moving a
 * node between the roots and a parent takes a call for each side. The ids a caller passes may be
 * stale, and most methods answer a missing parent or child by returning the list they were given.
 */
#include "shared/authoring/editing/mindmap_tree_service.h"

#include "protocol/features/spectrum/general/general.h"

#include <QSet>

#include <algorithm>
#include <deque>

namespace authoring {

ConstNodePtr nodeWithChildren(const protocol::ServerNode &node, QList<QUuid> childrenIds) {
    auto copy = std::make_shared<protocol::ServerNode>(node);
    copy->childrenIds = std::move(childrenIds);
    return copy;
}

RootOrder MindmapTreeService::sanitizeRootOrder(const NodeSequence &nodes,
                                                const RootOrder &rootOrder,
                                                bool allowFallback) const {
    RootOrder kept;
    kept.reserve(rootOrder.size());
    QSet<QUuid> seen;
    for (const QUuid &id : rootOrder) {
        // Drops ids without a node and repeats: [A, X, A, B] with no node X becomes [A, B].
        if (!nodes.contains(id) || seen.contains(id))
            continue;
        seen.insert(id);
        kept.push_back(id);
    }
    // Kept ids are a subsequence of the input, so equal sizes mean that nothing was dropped.
    if (!kept.isEmpty() || !allowFallback)
        // The unchanged list is handed back itself, so snapshots share it.
        return kept.size() == rootOrder.size() ? rootOrder : kept;
    // Roots are derived by exclusion: with A listing B, and C listed by nobody, the result is [A,
    // C].
    QSet<QUuid> children;
    for (const auto &node : nodes)
        for (const QUuid &child : node->childrenIds)
            children.insert(child);
    RootOrder parentless;
    for (const auto &node : nodes)
        if (!children.contains(node->id))
            parentless.push_back(node->id);
    return parentless;
}

RootOrder MindmapTreeService::currentRootOrderForHistory(const History &history,
                                                         const NodeSequence &nodes) const {
    // An authoritative order that is empty stays empty; only an order that isn't authoritative may
    // fall back to the parentless nodes.
    return sanitizeRootOrder(nodes, history.rootOrder, !history.rootOrderAuthoritative);
}

void MindmapTreeService::setLoadedRootOrder(History &entry, const RootOrder &listed) const {
    entry.rootOrder = listed;
    // An empty order with an empty bin stays non-authoritative, so currentRootOrderForHistory
    // derives the roots later.
    entry.rootOrderAuthoritative = !listed.isEmpty();
    if (!listed.isEmpty() || entry.removedNodeIds.empty())
        return;
    const QList<QUuid> binned = entry.removedNodeIds.to<QList<QUuid>>();
    const QSet<QUuid> bin(binned.cbegin(), binned.cend());
    RootOrder roots;
    // With parentless nodes A and B and only B in the bin, the roots are [A]; with both in the bin
    // they are empty.
    for (const QUuid &id : sanitizeRootOrder(entry.nodes, {}, true))
        if (!bin.contains(id))
            roots.push_back(id);
    entry.rootOrder = roots;
    // Set even when no root is left, otherwise the later fallback would bring the bin nodes back
    // as roots.
    entry.rootOrderAuthoritative = true;
}

RootOrder MindmapTreeService::removeRootId(const RootOrder &rootOrder, const QUuid &id) const {
    RootOrder result = rootOrder;
    result.removeOne(id);
    return result;
}

RootOrder MindmapTreeService::insertRootId(const RootOrder &rootOrder, const QUuid &id,
                                           int position) const {
    RootOrder result = rootOrder;
    result.removeOne(id);
    // The position counts in the list without the id: moving A to 3 in [A, B, C] clamps to 2 in
    // [B, C] and gives [B, C, A].
    result.insert(std::clamp<qsizetype>(position, 0, result.size()), id);
    return result;
}

NodeSequence MindmapTreeService::applyRootOrder(const NodeSequence &nodes,
                                                const RootOrder &rootOrder) const {
    return nodes.reorderedByRoots(rootOrder);
}

NodeSequence MindmapTreeService::attachChild(const NodeSequence &nodes, const QUuid &parentId,
                                             const QUuid &childId, int position) const {
    const auto parent = nodes.find(parentId);
    if (!parent)
        return nodes;
    QList<QUuid> children = parent->childrenIds;
    // Taking the child out first makes a repeated attach a move instead of a second entry.
    children.removeOne(childId);
    children.insert(std::clamp<qsizetype>(position, 0, children.size()), childId);
    return nodes.replace(nodeWithChildren(*parent, std::move(children)));
}

NodeSequence MindmapTreeService::detachChild(const NodeSequence &nodes, const QUuid &parentId,
                                             const QUuid &childId) const {
    const auto parent = nodes.find(parentId);
    if (!parent)
        return nodes;
    QList<QUuid> children = parent->childrenIds;
    if (!children.removeOne(childId))
        return nodes;
    return nodes.replace(nodeWithChildren(*parent, std::move(children)));
}

NodeSequence MindmapTreeService::moveChild(const NodeSequence &nodes, const QUuid &parentId,
                                           const QUuid &childId, int position) const {
    const auto parent = nodes.find(parentId);
    // Unlike attachChild, this never adds a child the parent doesn't list already.
    if (!parent || !parent->childrenIds.contains(childId))
        return nodes;
    QList<QUuid> children = parent->childrenIds;
    children.removeOne(childId);
    children.insert(std::clamp<qsizetype>(position, 0, children.size()), childId);
    return nodes.replace(nodeWithChildren(*parent, std::move(children)));
}

NodeSequence MindmapTreeService::replaceNode(const NodeSequence &nodes, ConstNodePtr node) const {
    return nodes.replace(std::move(node));
}

bool isSameOrBelow(const NodeSequence &nodes, const QUuid &fromId, const QUuid &targetId) {
    // Visited ids keep the walk linear where paths join and finite in a broken tree.
    QSet<QUuid> visited{fromId};
    // The start id is compared before it is looked up, so equal ids give true even when the list
    // has no such node.
    std::deque<QUuid> queue{fromId};
    while (!queue.empty()) {
        const QUuid id = queue.front();
        queue.pop_front();
        if (id == targetId)
            return true;
        const auto node = nodes.find(id);
        if (!node)
            continue;
        for (const QUuid &child : node->childrenIds) {
            // Children that name no node are not part of the tree.
            if (!visited.contains(child) && nodes.contains(child)) {
                visited.insert(child);
                queue.push_back(child);
            }
        }
    }
    return false;
}

}  // namespace authoring
