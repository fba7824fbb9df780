/*
 * Turns a flat list of node records into a tree that can be asked for roots, children, parents and
 * content ids. The constructor settles on one record per id, resolves the child ids and orders the
 * roots; the parent, relation and content id maps are made by builders that their accessors pass
 * along. The finished data is held as const and shared between copies, so a change means a new
 * index. For that, `reusing` swaps single records where the structure is unchanged and otherwise
 * falls back to the constructor.
 */
#include "shared/mindmap/model/mindmap_index.h"

#include "protocol/features/spectrum/development/development.h"

#include <QSet>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <deque>
#include <vector>

namespace mindmap {

// The records' lists are shared with copies held elsewhere (the history, other indexes): they
// are read through const access only, since a non-const begin() or [] detaches the list, a write
// that races with any other thread reading the same record.

namespace {

QString idText(const QUuid &id) {
    return id.toString(QUuid::WithoutBraces);
}

// With two nodes of one id only the later one is in the map; the earlier one stays in the list
// but takes no part in the tree, or its children would be merged into the other's. A node listed
// twice counts once.
NodeList treeNodes(const NodeList &nodes, const QHash<QUuid, NodePtr> &nodeMap) {
    NodeList result;
    result.reserve(nodeMap.size());
    QSet<QUuid> taken;
    taken.reserve(nodeMap.size());
    for (const auto &node : nodes) {
        // Compares addresses, not ids: in [a1, b, a2] with a1 and a2 of one id the map holds a2,
        // so the result is [b, a2]. The list must be free of null entries by now.
        if (nodeMap.value(node->id).get() == node.get() && !taken.contains(node->id)) {
            taken.insert(node->id);
            result.append(node);
        }
    }
    return result;
}

// The records that stand under a parent, by address: each id takes part in the tree with one
// record. Open addressing in a table more than twice as large as the most it will hold, which is
// known before the first insert.
class RecordSet {
public:
    // For at most 3 records, bit_width(7) is 3 and the table has 8 slots; for none it still has 2.
    // A free slot therefore always remains, and the probing loops below rely on it to end.
    explicit RecordSet(qsizetype most)
        : bits_(int(std::bit_width(std::size_t(most) * 2 + 1)))
        , slots_(std::size_t(1) << bits_, nullptr) {}

    // Null marks a free slot, so `record` must not be null. A record inserted again is found and
    // changes nothing.
    void insert(const void *record) {
        for (std::size_t at = slotOf(record);; at = (at + 1) & mask()) {
            if (slots_[at] == record)
                return;
            if (!slots_[at]) {
                slots_[at] = record;
                return;
            }
        }
    }
    bool contains(const void *record) const {
        for (std::size_t at = slotOf(record);; at = (at + 1) & mask()) {
            if (slots_[at] == record)
                return true;
            // Nothing is ever removed, so the first free slot on the way proves that the record is
            // absent.
            if (!slots_[at])
                return false;
        }
    }

private:
    std::size_t mask() const { return slots_.size() - 1; }
    // The high bits of the product depend on every bit of the address.
    std::size_t slotOf(const void *record) const {
        // With bits_ at 3 the shift is 61 and leaves a slot from 0 to 7. bits_ is at least 1,
        // which keeps the shift below 64, where it would be undefined.
        return std::size_t(
            (std::uint64_t(reinterpret_cast<std::uintptr_t>(record)) * 0x9E3779B97F4A7C15ull) >>
            (64 - bits_));
    }

    // Must stay declared before slots_, whose initialiser reads it: members are initialised in
    // declaration order.
    int bits_;
    std::vector<const void *> slots_;
};

}  // namespace

// Throws MindmapIndexStateError when a child id has no node; data_ is assigned last, so no
// half-built index comes out of it.
MindmapIndex::MindmapIndex(Args args) {
    auto data = std::make_shared<Data>();
    // Given nodes win over those of the spectrum, and likewise for the root order below,
    // independently of each other; with neither source the list stays empty.
    if (args.nodes)
        data->nodes = std::move(*args.nodes);
    else if (args.spectrum)
        data->nodes = args.spectrum->nodes;
    QList<QUuid> rootOrder;
    if (args.rootOrder)
        rootOrder = std::move(*args.rootOrder);
    else if (args.spectrum)
        rootOrder = args.spectrum->rootNodeOrder;
    // A null entry is no node.
    data->nodes.removeIf([](const NodePtr &node) { return !node; });

    data->nodeMap.reserve(data->nodes.size());
    for (const auto &node : std::as_const(data->nodes))
        data->nodeMap.insert(node->id, node);
    // With every id listed once, every node takes part.
    data->treeNodes = data->nodeMap.size() == data->nodes.size()
                          ? data->nodes
                          : treeNodes(data->nodes, data->nodeMap);

    // Counts child entries, not distinct children: an upper bound for what goes into `placed`,
    // whose table cannot grow.
    qsizetype placements = 0;
    for (const auto &node : std::as_const(data->treeNodes))
        placements += node->childrenIds.size();
    RecordSet placed(placements);
    data->childrenMap.reserve(data->nodeMap.size());
    for (const auto &node : std::as_const(data->treeNodes)) {
        const QList<QUuid> &childrenIds = std::as_const(node->childrenIds);
        NodeList children;
        children.reserve(childrenIds.size());
        for (const QUuid &childId : childrenIds) {
            const auto child = data->nodeMap.constFind(childId);
            if (child == data->nodeMap.cend()) {
                throw MindmapIndexStateError(("MindMapIndex: parent " + idText(node->id) +
                                              " references missing child " + idText(childId) + ".")
                                                 .toStdString());
            }
            children.append(*child);
            // Addresses suffice for the test below because the map and treeNodes hold the same
            // records. In a cycle of A and B both are placed, so neither counts as parentless.
            placed.insert(child->get());
        }
        data->childrenMap.insert(node->id, std::move(children));
    }

    NodeList parentless;
    for (const auto &node : std::as_const(data->treeNodes)) {
        if (!placed.contains(node.get()))
            parentless.append(node);
    }
    // Comes before the move of rootOrder, which it still reads.
    data->rootRelations = _buildRootRelations(parentless, rootOrder, !args.rootOrderAuthoritative);
    data->rootOrder = std::move(rootOrder);
    data->rootOrderAuthoritative = args.rootOrderAuthoritative;
    data_ = std::move(data);
}

const QHash<QUuid, NodeList> &MindmapIndex::parentsMap() const {
    return data_->parentsMap.get([&data = *data_] {
        QHash<QUuid, NodeList> parents;
        parents.reserve(data.nodeMap.size());
        // Gives every id an entry, roots included, so that a lookup finds an empty list rather
        // than nothing.
        for (auto it = data.nodeMap.cbegin(); it != data.nodeMap.cend(); ++it)
            parents.insert(it.key(), {});
        // Parent by parent in list order: a node's first parent is the first in the list.
        for (const auto &node : data.treeNodes) {
            const auto children = data.childrenMap.constFind(node->id);
            if (children == data.childrenMap.cend())
                continue;
            for (const auto &child : *children)
                parents[child->id].append(node);
        }
        return parents;
    });
}

const QHash<QUuid, QList<NodeRelation>> &MindmapIndex::childRelationsMap() const {
    return data_->childRelationsMap.get([&data = *data_] {
        QHash<QUuid, QList<NodeRelation>> relations;
        relations.reserve(data.nodeMap.size());
        for (const auto &node : data.treeNodes) {
            const QList<QUuid> &childrenIds = std::as_const(node->childrenIds);
            QList<NodeRelation> placements;
            placements.reserve(childrenIds.size());
            // Places count from 1 in the order of childrenIds: the child at i = 0 gets 1.
            for (qsizetype i = 0; i < childrenIds.size(); ++i)
                placements.append({childrenIds[i], node->id, static_cast<int>(i + 1)});
            relations.insert(node->id, std::move(placements));
        }
        return relations;
    });
}

const QHash<QUuid, QUuid> &MindmapIndex::contentIdToNodeId() const {
    return data_->contentIdToNodeId.get([&data = *data_] {
        QHash<QUuid, QUuid> nodeIds;
        // Walks all listed nodes, duplicates of an id included; for a content id that occurs more
        // than once the last occurrence decides.
        for (const auto &node : data.nodes) {
            for (const auto &problem : std::as_const(node->problems)) {
                if (problem && problem->contentId)
                    nodeIds.insert(*problem->contentId, node->id);
            }
        }
        return nodeIds;
    });
}

namespace {

// Compares position by position; a null problem counts as one without a content id. Other
// differences in the problems don't matter, since no map here is built from them.
bool sameContentIds(const protocol::ServerNode &a, const protocol::ServerNode &b) {
    if (a.problems.size() != b.problems.size())
        return false;
    for (qsizetype i = 0; i < a.problems.size(); ++i) {
        const auto &left = a.problems[i];
        const auto &right = b.problems[i];
        if ((left ? left->contentId : std::nullopt) != (right ? right->contentId : std::nullopt))
            return false;
    }
    return true;
}

// Puts `record` in place of the entry of its id.
void swapRecord(NodeList &list, const NodePtr &record) {
    // Goes on after a hit, as a list may hold the same node twice. The non-const loop detaches the
    // list, so the copy still held by the previous index keeps its old record.
    for (NodePtr &entry : list)
        if (entry->id == record->id)
            entry = record;
}

}  // namespace

// Gives the same answers as a full build from `args`. The shortcut needs explicit nodes and a root
// order equal to the previous one; after that, any difference that could move a node or a content
// id leads to the constructor.
MindmapIndex MindmapIndex::reusing(const MindmapIndex &previous, Args args) {
    const Data &before = *previous.data_;
    if (!args.nodes || !args.rootOrder || *args.rootOrder != before.rootOrder ||
        args.rootOrderAuthoritative != before.rootOrderAuthoritative)
        return MindmapIndex(std::move(args));
    // A reference into `args`, so the fallbacks below pass on the filtered list; nothing may be
    // moved out of it before the last of them.
    NodeList &nodes = *args.nodes;
    nodes.removeIf([](const NodePtr &node) { return !node; });
    // With an id listed twice the map does not hold every record: no position-wise swap.
    if (nodes.size() != before.nodes.size() || before.nodeMap.size() != before.nodes.size())
        return MindmapIndex(std::move(args));
    NodeList replaced;
    for (qsizetype i = 0; i < nodes.size(); ++i) {
        const NodePtr &now = nodes[i];
        const NodePtr &then = before.nodes[i];
        if (now == then)
            continue;
        // Ids, children and content ids are all that the maps copied below depend on apart from
        // the records themselves. A changed title, say, passes; a reordered child list does not.
        if (now->id != then->id || now->childrenIds != then->childrenIds ||
            !sameContentIds(*now, *then))
            return MindmapIndex(std::move(args));
        replaced.append(now);
    }
    // Every record is the very same object, so the result can share the previous data.
    if (replaced.isEmpty())
        return previous;
    // Past a point, swapping record by record costs more than building.
    if (replaced.size() > std::max<qsizetype>(8, nodes.size() / 8))
        return MindmapIndex(std::move(args));

    // From here at most 8 records or an eighth of the nodes are to be swapped, whichever is more:
    // 8 for 40 nodes, 25 for 200.
    auto data = std::make_shared<Data>();
    data->nodes = std::move(nodes);
    // Ids are as before, each listed once.
    data->treeNodes = data->nodes;
    // Copies of Qt containers share their contents until written to, so only what the loop below
    // touches is duplicated. The root relations hold ids, not records, and need no swap.
    data->nodeMap = before.nodeMap;
    data->childrenMap = before.childrenMap;
    data->rootRelations = before.rootRelations;
    data->rootOrder = before.rootOrder;
    data->rootOrderAuthoritative = before.rootOrderAuthoritative;
    // Asks the previous index for its parents, building them if need be: they tell which child
    // lists hold a replaced record.
    const QHash<QUuid, NodeList> &parentsBefore = previous.parentsMap();
    QHash<QUuid, NodeList> parents = parentsBefore;
    // A record stands in three places: under its own id, as a parent in the entry of each child,
    // and as a child in the list of each parent. If P and its child C are both replaced, P's turn
    // updates parents[C] and C's turn updates childrenMap[P].
    for (const NodePtr &record : std::as_const(replaced)) {
        data->nodeMap.insert(record->id, record);
        for (const QUuid &child : std::as_const(record->childrenIds))
            swapRecord(parents[child], record);
        // The parents found here may themselves be outdated records, but only their ids are used,
        // and those have not changed.
        for (const NodePtr &parent : parentsBefore.value(record->id))
            swapRecord(data->childrenMap[parent->id], record);
    }
    data->parentsMap.set(std::move(parents));
    // The children's places and the content ids are as before.
    data->childRelationsMap.set(previous.childRelationsMap());
    data->contentIdToNodeId.set(previous.contentIdToNodeId());
    return MindmapIndex(std::shared_ptr<const Data>(std::move(data)));
}

// The root order is matched against the parentless nodes; ids that have a parent or no node are
// passed over without leaving a gap. With the order [X, A, B] and X under a parent, A gets place 1
// and B place 2.
QList<NodeRelation> MindmapIndex::_buildRootRelations(const NodeList &parentless,
                                                      const QList<QUuid> &rootOrder,
                                                      bool allowFallback) {
    QSet<QUuid> parentlessIds;
    parentlessIds.reserve(parentless.size());
    for (const auto &node : parentless)
        parentlessIds.insert(node->id);

    QList<NodeRelation> roots;
    for (const auto &id : rootOrder) {
        if (parentlessIds.contains(id))
            roots.append({id, std::nullopt, static_cast<int>(roots.size() + 1)});
    }
    // The fallback is all or nothing: a single match keeps the other parentless nodes out of the
    // roots. Without any match, and if allowed, all of them become roots in list order.
    if (!roots.isEmpty() || !allowFallback)
        return roots;
    for (const auto &node : parentless)
        roots.append({node->id, std::nullopt, static_cast<int>(roots.size() + 1)});
    return roots;
}

NodeList MindmapIndex::getRoot() const {
    NodeList roots;
    roots.reserve(data_->rootRelations.size());
    for (const auto &relation : data_->rootRelations) {
        if (auto node = data_->nodeMap.value(relation.nodeId))
            roots.append(std::move(node));
    }
    return roots;
}

// Looks up by id alone, as do the two methods below, so an older record of the node serves as
// well; an unknown id gives an empty list.
NodeList MindmapIndex::getParents(const protocol::ServerNode &node) const {
    return parentsMap().value(node.id);
}

NodeList MindmapIndex::getChildren(const protocol::ServerNode &node) const {
    return data_->childrenMap.value(node.id);
}

QList<NodeRelation> MindmapIndex::getChildRelations(const protocol::ServerNode &node) const {
    return childRelationsMap().value(node.id);
}

std::optional<std::pair<NodePtr, int>>
MindmapIndex::getNodeAndProblemIndexByContentId(const QUuid &contentId) const {
    // The map leads to the node only, and the position is searched for in its problems. Since it
    // also covers duplicates that are not in nodeMap, the record found may lack the content id,
    // and the search then ends with nothing.
    const auto &nodeIds = contentIdToNodeId();
    const auto nodeId = nodeIds.constFind(contentId);
    if (nodeId == nodeIds.cend())
        return std::nullopt;
    const NodePtr node = data_->nodeMap.value(*nodeId);
    if (!node)
        return std::nullopt;
    const auto &problems = std::as_const(node->problems);
    for (qsizetype i = 0; i < problems.size(); ++i) {
        const auto &problem = problems[i];
        if (problem && problem->contentId == contentId)
            return std::pair{node, static_cast<int>(i)};
    }
    return std::nullopt;
}

// The subtree below `node` as an index of its own; a null node gives an empty one.
MindmapIndex MindmapIndex::buildPartialIndex(const MindmapIndex &index, const NodePtr &node) {
    if (!node)
        return MindmapIndex(
            {.nodes = NodeList{}, .rootOrder = QList<QUuid>{}, .rootOrderAuthoritative = true});
    // Breadth first; a node reached by several paths (or again through a cycle) is taken once.
    NodeList taken;
    QSet<QUuid> takenIds;
    std::deque<NodePtr> queue{node};
    while (!queue.empty()) {
        NodePtr next = std::move(queue.front());
        queue.pop_front();
        // Tested on leaving the queue, not on entering: when B and C both list D, D waits twice
        // and the second one is dropped here.
        if (takenIds.contains(next->id))
            continue;
        takenIds.insert(next->id);
        taken.append(next);
        const auto children = index.data_->childrenMap.constFind(next->id);
        if (children != index.data_->childrenMap.cend())
            queue.insert(queue.end(), children->cbegin(), children->cend());
    }

    // Children were followed through the index by id, but each record carries its own list. If
    // `node` is unknown to the index or another record of its id, that list can name nodes not
    // taken, and the constructor would throw on them.
    for (auto &entry : taken) {
        const auto &childrenIds = entry->childrenIds;
        const bool leavesSubtree =
            std::any_of(childrenIds.cbegin(), childrenIds.cend(),
                        [&](const QUuid &id) { return !takenIds.contains(id); });
        if (!leavesSubtree)
            continue;
        QList<QUuid> kept;
        for (const auto &id : childrenIds) {
            if (takenIds.contains(id))
                kept.append(id);
        }
        // Works on a copy, since the full index still holds the original record.
        entry = entry->copyWith({.childrenIds = kept});
    }
    // Parents outside the subtree are left behind, so a node that had only such parents stands as
    // the root here.
    return MindmapIndex({.nodes = std::move(taken),
                         .rootOrder = QList<QUuid>{node->id},
                         .rootOrderAuthoritative = true});
}

}  // namespace mindmap
