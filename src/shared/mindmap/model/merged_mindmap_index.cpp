/*
 * Rebuilds a tree that holds both the current nodes and the ones named as ghosts. The current
 * nodes go in first, then the previous ghosts, then the synced ones, each along with its missing
 * ancestors; an id already present is left as it is, so the earlier step wins. Child ids that
 * still lead nowhere are cut at the very end, because a later ghost may supply the child of an
 * earlier one. The result then goes to MindmapIndex, which throws on a missing child.
 */
#include "shared/mindmap/model/merged_mindmap_index.h"

#include <algorithm>
#include <vector>

namespace mindmap {

namespace {

// Id to node in insertion order; a key given again keeps its place and takes the new node.
class OrderedNodeMap {
public:
    // The node must not be null. Positions are indexes into the vector, so they survive its
    // growth, and nothing is ever removed, so they stay valid.
    void insertOrAssign(const NodePtr &node) {
        const auto found = positions_.constFind(node->id);
        if (found != positions_.cend()) {
            nodes_[*found] = node;
            return;
        }
        positions_.insert(node->id, static_cast<qsizetype>(nodes_.size()));
        nodes_.push_back(node);
    }
    bool contains(const QUuid &id) const { return positions_.contains(id); }
    NodePtr value(const QUuid &id) const {
        const auto found = positions_.constFind(id);
        return found == positions_.cend() ? nullptr : nodes_[*found];
    }
    const std::vector<NodePtr> &nodes() const { return nodes_; }
    // For replacing entries in place: the new node must have the id of the old one, or positions_
    // would point to the wrong node.
    std::vector<NodePtr> &nodes() { return nodes_; }

private:
    std::vector<NodePtr> nodes_;
    QHash<QUuid, qsizetype> positions_;
};

using ParentMap = QHash<QUuid, QUuid>;

QHash<QUuid, NodePtr> _indexNodes(const NodeList &nodes) {
    QHash<QUuid, NodePtr> byId;
    byId.reserve(nodes.size());
    for (const auto &node : nodes) {
        if (node)
            byId.insert(node->id, node);
    }
    return byId;
}

// One parent per child: when A and B both list C, the later of the two in `nodes` is kept.
template <class Nodes>
ParentMap _buildParentMap(const Nodes &nodes) {
    ParentMap parents;
    for (const auto &node : nodes) {
        if (!node)
            continue;
        for (const auto &childId : node->childrenIds)
            parents.insert(childId, node->id);
    }
    return parents;
}

// Keeps a reference to the inputs, which must outlive it. rootIds_ mirrors rootOrder_ so that
// membership needs no search of the list.
class Merger {
public:
    explicit Merger(const MergedMindmapIndex::Inputs &inputs)
        : inputs_(inputs) {
        for (const auto &id : inputs.currentRootOrder)
            rootIds_.insert(id);
        rootOrder_ = inputs.currentRootOrder;
        for (const auto &node : inputs.currentNodes) {
            // A hidden node is left out here, but its id may still be put back as a ghost.
            if (node && !inputs.hiddenIds.contains(node->id))
                merged_.insertOrAssign(node);
        }
    }

    // Does nothing for an id that is already merged: such a node is not marked as a ghost.
    // `lookup` gives null for an unknown id, which ends the climb but keeps the nodes gathered so
    // far.
    template <class Lookup>
    void insertGhostNode(const QUuid &ghostId, const Lookup &lookup, const ParentMap &parents) {
        // Ancestors first: climb to the first one that is present, missing, or already on the
        // way (a snapshot whose parents cycle), then insert downwards. A loop rather than
        // recursion, so that a long chain of missing ancestors cannot exhaust the stack.
        QList<std::pair<QUuid, NodePtr>> chain;
        QSet<QUuid> onChain;
        QUuid id = ghostId;
        while (!merged_.contains(id) && !onChain.contains(id)) {
            NodePtr node = lookup.value(id);
            if (!node)
                break;
            chain.append({id, std::move(node)});
            onChain.insert(id);
            const auto parentId = parentOf(id, parents);
            if (!parentId)
                break;
            id = *parentId;
        }
        // For ghost C under missing B under present A the chain is C, B: B is attached to A first,
        // then C finds B in place. For a cycle of A and B started at A the chain is A, B: B
        // becomes a root, since A is not merged yet, and A goes under B.
        for (auto it = chain.crbegin(); it != chain.crend(); ++it) {
            const auto &[nodeId, node] = *it;
            const auto parentId = parentOf(nodeId, parents);
            if (parentId && merged_.contains(*parentId))
                attach(*parentId, nodeId);
            else
                _ensureRoot(nodeId);
            merged_.insertOrAssign(node);
            ghostIds_.insert(nodeId);
        }
    }

    // Moves the set out, so it is called once, after the last insertion.
    QSet<QUuid> takeGhostIds() { return std::move(ghostIds_); }
    OrderedNodeMap &merged() { return merged_; }
    QList<QUuid> &rootOrder() { return rootOrder_; }

private:
    // The snapshot's own parent comes first; the override serves only ids that no node of the
    // snapshot lists as a child.
    std::optional<QUuid> parentOf(const QUuid &id, const ParentMap &parents) const {
        if (const auto found = parents.constFind(id); found != parents.cend())
            return *found;
        if (const auto found = inputs_.parentOverrides.constFind(id);
            found != inputs_.parentOverrides.cend())
            return *found;
        return std::nullopt;
    }

    // The parent must be merged already, as its record is dereferenced. A child it lists keeps its
    // place; a new one goes to the end.
    void attach(const QUuid &parentId, const QUuid &childId) {
        const NodePtr parent = merged_.value(parentId);
        if (parent->childrenIds.contains(childId))
            return;
        // A copy: the parent may be a current node that the history shares.
        auto childrenIds = parent->childrenIds;
        childrenIds.append(childId);
        merged_.insertOrAssign(parent->copyWith({.childrenIds = std::move(childrenIds)}));
    }

    void _ensureRoot(const QUuid &id) {
        if (rootIds_.contains(id))
            return;
        rootIds_.insert(id);
        rootOrder_.append(id);
    }

    const MergedMindmapIndex::Inputs &inputs_;
    OrderedNodeMap merged_;
    QList<QUuid> rootOrder_;
    QSet<QUuid> rootIds_;
    QSet<QUuid> ghostIds_;
};

}  // namespace

MergedMindmapIndex MergedMindmapIndex::build(const Inputs &inputs) {
    Merger merger(inputs);

    // A named list, so that both branches below are lvalues and the reference binds without
    // copying the previous nodes.
    const NodeList noNodes;
    const auto &previousNodes = inputs.previousNodes ? *inputs.previousNodes : noNodes;
    const auto previousById = _indexNodes(previousNodes);
    const auto previousParents = _buildParentMap(previousNodes);
    for (const auto &id : inputs.previousGhostIds)
        merger.insertGhostNode(id, previousById, previousParents);

    if (!inputs.syncedGhostIds.isEmpty()) {
        // For an id in several lists the synced version wins, then the previous one; the
        // places are those of the first list that holds the id.
        OrderedNodeMap combinedById;
        for (const auto *nodes : {&inputs.currentNodes, &previousNodes, &inputs.syncedNodes}) {
            for (const auto &node : *nodes) {
                if (node)
                    combinedById.insertOrAssign(node);
            }
        }
        auto combinedParents = _buildParentMap(combinedById.nodes());
        // The previous parents overwrite the combined ones, so a ghost returns to where the
        // previous snapshot had it, even though the synced record wins for its content.
        for (auto it = previousParents.cbegin(); it != previousParents.cend(); ++it)
            combinedParents.insert(it.key(), it.value());
        for (const auto &id : inputs.syncedGhostIds)
            merger.insertGhostNode(id, combinedById, combinedParents);
    }

    auto &merged = merger.merged();
    // If ghost A lists B and C and only B was put back, A keeps [B]. Replacing the entry in place
    // leaves its id and position alone.
    for (auto &node : merged.nodes()) {
        const auto &childrenIds = node->childrenIds;
        const bool dangling = std::any_of(childrenIds.cbegin(), childrenIds.cend(),
                                          [&](const QUuid &id) { return !merged.contains(id); });
        if (!dangling)
            continue;
        QList<QUuid> kept;
        for (const auto &id : childrenIds) {
            if (merged.contains(id))
                kept.append(id);
        }
        node = node->copyWith({.childrenIds = std::move(kept)});
    }

    NodeList nodes(merged.nodes().cbegin(), merged.nodes().cend());
    // The order may still hold ids of hidden nodes; the index takes only ids of nodes without a
    // parent. Being authoritative, it also keeps other parentless nodes from becoming roots when
    // no id matches.
    MindmapIndex index({.nodes = std::move(nodes),
                        .rootOrder = std::move(merger.rootOrder()),
                        .rootOrderAuthoritative = true});
    return MergedMindmapIndex(std::move(index), merger.takeGhostIds());
}

}  // namespace mindmap
