/*
 * Derives new node lists and id sets from existing ones, leaving the source object as it was. A
 * node list pairs the items with an id-to-position map, and lookups, replacement and reordering
 * all go through that map, so each method that moves or adds items must keep the two in step.
 * Where an id repeats, the map holds only its first position, which makes the map smaller than the
 * list.
 */
#include "shared/authoring/history/history.h"

#include "protocol/features/spectrum/general/general.h"

#include <QSet>

namespace authoring {

NodeSequence NodeSequence::fromItems(PersistentVector<ConstNodePtr> items) {
    NodeSequence result;
    result.items_ = std::move(items);
    int position = 0;
    for (const auto &node : result.items_) {
        // Only the first occurrence is recorded, yet the position advances for every item: ids A,
        // B, A give A→0 and B→1.
        if (!result.positions_.contains(node->id))
            result.positions_ = result.positions_.insert(node->id, position);
        ++position;
    }
    return result;
}

NodeSequence NodeSequence::fromNodes(const QList<std::shared_ptr<protocol::ServerNode>> &nodes) {
    QList<ConstNodePtr> items(nodes.begin(), nodes.end());
    return fromItems(PersistentVector<ConstNodePtr>::fromRange(items));
}

NodeSequence NodeSequence::fromNodes(const QList<ConstNodePtr> &nodes) {
    return fromItems(PersistentVector<ConstNodePtr>::fromRange(nodes));
}

int NodeSequence::indexOf(const QUuid &id) const {
    const int *position = positions_.find(id);
    return position ? *position : -1;
}

ConstNodePtr NodeSequence::find(const QUuid &id) const {
    const int *position = positions_.find(id);
    return position ? items_[*position] : nullptr;
}

NodeSequence NodeSequence::append(ConstNodePtr node) const {
    NodeSequence result = *this;
    // The old size is the new item's index. This must run before the node is moved into the list,
    // since it still reads the id.
    if (!positions_.contains(node->id))
        result.positions_ = positions_.insert(node->id, items_.size());
    result.items_ = items_.pushBack(std::move(node));
    return result;
}

NodeSequence NodeSequence::replace(ConstNodePtr node) const {
    const int *position = positions_.find(node->id);
    if (!position)
        return append(std::move(node));
    // The position map can be shared unchanged because the new node has the same id and takes the
    // same place.
    NodeSequence result = *this;
    result.items_ = items_.set(*position, std::move(node));
    return result;
}

NodeSequence NodeSequence::reorderedByRoots(const RootOrder &rootOrder) const {
    QList<ConstNodePtr> ordered;
    ordered.reserve(size());
    QSet<QUuid> rootIds;
    for (const QUuid &id : rootOrder) {
        rootIds.insert(id);
        if (auto node = find(id))
            ordered.push_back(std::move(node));
    }
    // Filtering by id also leaves out later nodes that repeat a root's id, so the result can be
    // shorter than the list; a root listed twice can make it longer.
    for (const auto &node : items_)
        if (!rootIds.contains(node->id))
            ordered.push_back(node);
    // Only the places that changed are written, so a reorder that moves one root copies
    // the chunks of that stretch and shares the rest.
    if (ordered.size() != size())
        return fromNodes(ordered);
    // With equal sizes the lists are compared by pointer, place by place. Nodes A, B, C, D under
    // root order A, C, B become A, C, B, D, so only indexes 1 and 2 are written.
    NodeSequence result = *this;
    bool positionsChanged = false;
    for (int index = 0; index < ordered.size(); ++index) {
        if (ordered[index] == items_[index])
            continue;
        result.items_ = result.items_.set(index, ordered[index]);
        positionsChanged = true;
    }
    if (!positionsChanged)
        return result;
    if (positions_.size() != size())  // a repeated id: the first places must be found again
        return fromItems(result.items_);
    // Ids are unique here, so the nodes at changed places merely swapped those places among
    // themselves, and overwriting their entries leaves no stale position.
    for (int index = 0; index < ordered.size(); ++index)
        if (ordered[index] != items_[index])
            result.positions_ = result.positions_.insert(ordered[index]->id, index);
    return result;
}

QList<std::shared_ptr<protocol::ServerNode>> NodeSequence::toMutableList() const {
    QList<std::shared_ptr<protocol::ServerNode>> result;
    result.reserve(size());
    for (const auto &node : items_)
        result.push_back(std::const_pointer_cast<protocol::ServerNode>(node));
    return result;
}

OrderedIdSet OrderedIdSet::insert(const QUuid &id) const {
    // An id already present keeps its original place in the order.
    if (members_.contains(id))
        return *this;
    OrderedIdSet result;
    result.order_ = order_.pushBack(id);
    result.members_ = members_.insert(id, true);
    return result;
}

}  // namespace authoring
