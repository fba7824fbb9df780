#pragma once

// One undo snapshot of a mind map and the description of one step. Snapshots hold their lists
// in persistent containers: a step shares every node and chunk it does not change with the
// snapshot before it, and no record that entered a snapshot is ever changed.

#include "protocol/generated/model_fwd.h"
#include "shared/authoring/history/persistent_map.h"
#include "shared/authoring/history/persistent_vector.h"

#include <QList>
#include <QUuid>

#include <memory>
#include <optional>

namespace protocol {
struct ServerNode;
struct ProblemContentNodeRef;
struct SolutionFlow;
}  // namespace protocol

namespace authoring {

using ConstNodePtr = std::shared_ptr<const protocol::ServerNode>;
using NodeRefPtr = std::shared_ptr<const protocol::ProblemContentNodeRef>;
using FlowPtr = std::shared_ptr<const protocol::SolutionFlow>;
using RootOrder = QList<QUuid>;
using NodeRefList = PersistentVector<NodeRefPtr>;
using FlowList = PersistentVector<FlowPtr>;
using IdList = PersistentVector<QUuid>;
using ParentOverrides = PersistentMap<QUuid, QUuid>;

// The node list of a snapshot with a lookup by id (the first node of each id).
class NodeSequence {
public:
    NodeSequence() = default;
    static NodeSequence fromNodes(const QList<std::shared_ptr<protocol::ServerNode>> &nodes);
    static NodeSequence fromNodes(const QList<ConstNodePtr> &nodes);

    int size() const { return items_.size(); }
    bool empty() const { return items_.empty(); }
    const ConstNodePtr &operator[](int index) const { return items_[index]; }
    // The first position of the id, −1 when no node has it.
    int indexOf(const QUuid &id) const;
    ConstNodePtr find(const QUuid &id) const;
    bool contains(const QUuid &id) const { return positions_.contains(id); }

    NodeSequence append(ConstNodePtr node) const;
    // The first node of the same id replaced, else the node appended.
    NodeSequence replace(ConstNodePtr node) const;
    // The nodes of the root order in that order (an id listed twice gives its node twice), then
    // every other node in list order.
    NodeSequence reorderedByRoots(const RootOrder &rootOrder) const;

    PersistentVector<ConstNodePtr>::const_iterator begin() const { return items_.begin(); }
    PersistentVector<ConstNodePtr>::const_iterator end() const { return items_.end(); }
    QList<ConstNodePtr> toList() const { return items_.to<QList<ConstNodePtr>>(); }
    // For readers that take the protocol's node lists; the nodes must still not be changed.
    QList<std::shared_ptr<protocol::ServerNode>> toMutableList() const;

    bool sameAs(const NodeSequence &other) const { return items_.sameAs(other.items_); }

private:
    static NodeSequence fromItems(PersistentVector<ConstNodePtr> items);

    PersistentVector<ConstNodePtr> items_;
    PersistentMap<QUuid, int> positions_;
};

// A set of ids that keeps the order in which they were added.
class OrderedIdSet {
public:
    OrderedIdSet() = default;
    template <class Range>
    static OrderedIdSet fromRange(const Range &ids) {
        OrderedIdSet result;
        for (const QUuid &id : ids)
            result = result.insert(id);
        return result;
    }

    int size() const { return order_.size(); }
    bool empty() const { return order_.empty(); }
    bool contains(const QUuid &id) const { return members_.contains(id); }
    OrderedIdSet insert(const QUuid &id) const;
    IdList::const_iterator begin() const { return order_.begin(); }
    IdList::const_iterator end() const { return order_.end(); }
    QList<QUuid> toList() const { return order_.to<QList<QUuid>>(); }

private:
    IdList order_;
    PersistentMap<QUuid, bool> members_;
};

struct History {
    // Every node of the map, the recycle bin's included.
    NodeSequence nodes;
    // The recycle bin, in the order in which nodes went there.
    IdList removedNodeIds;
    // The roots in drawing order, always sanitised.
    RootOrder rootOrder;
    bool rootOrderAuthoritative = false;
    // Nodes changed since the last synchronisation.
    OrderedIdSet dirtyNodeIds;
    NodeRefList problemContentNodeRefs;
    IdList removedProblemContentIds;
    // Child id → the last parent it was detached from; entries are only added or overwritten.
    ParentOverrides parentOverrides;
    FlowList solutionFlows;
};

using HistoryPtr = std::shared_ptr<const History>;

// One step: a field present replaces the snapshot's (parent overrides are merged over it).
struct HistoryPatch {
    std::optional<NodeSequence> nodes;
    std::optional<RootOrder> rootOrder;
    std::optional<IdList> removedNodeIds;
    std::optional<OrderedIdSet> dirtyNodeIds;
    std::optional<NodeRefList> problemContentNodeRefs;
    std::optional<IdList> removedProblemContentIds;
    std::optional<ParentOverrides> parentOverrides;
    std::optional<FlowList> solutionFlows;
};

// What every operation of the history manager returns.
struct MindmapHistoryResult {
    HistoryPtr history;
    bool canUndo = false;
    bool canRedo = false;
    int historyLength = 0;
    bool isAtBase = false;
};

}  // namespace authoring
