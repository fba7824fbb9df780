/*
 * Groups the nodes of the recycle bin into branches by their child lists. Nodes that another bin
 * node lists as a child are marked first, then the unmarked ones each start a walk that gathers
 * what lies below them. One visited set is shared by all walks, so no node lands in two branches.
 */
#include "shared/authoring/editing/removed_branch.h"

#include "protocol/features/spectrum/general/general.h"
#include "shared/authoring/model/edit_mindmap_state.h"

#include <QHash>
#include <QSet>
#include <QUuid>

#include <utility>
#include <vector>

namespace authoring {

using ConstNodePtr = std::shared_ptr<const protocol::ServerNode>;

QList<RemovedBranch> buildRemovedBranches(const QList<ConstNodePtr> &nodes) {
    QList<RemovedBranch> branches;
    if (nodes.isEmpty())
        return branches;
    // When an id occurs twice, the first node with it is kept and null entries are passed over.
    QHash<QUuid, ConstNodePtr> byId;
    for (const auto &node : nodes)
        if (node && !byId.contains(node->id))
            byId.insert(node->id, node);
    QSet<QUuid> inner;
    for (const auto &node : nodes)
        if (node)
            for (const auto &childId : node->childrenIds)
                if (byId.contains(childId))
                    inner.insert(childId);

    QSet<QUuid> visited;
    // Depth-first preorder with an explicit stack: a long chain must not exhaust the call stack.
    const auto collect = [&](const ConstNodePtr &start) {
        QList<ConstNodePtr> collected;
        std::vector<ConstNodePtr> pending{start};
        while (!pending.empty()) {
            ConstNodePtr node = std::move(pending.back());
            pending.pop_back();
            // A node can be on the stack twice when two parents list it before it is visited, so
            // the check is repeated here.
            if (visited.contains(node->id))
                continue;
            visited.insert(node->id);
            collected.append(node);
            // Pushed in reverse so that the first child is popped first: for children a, b the
            // stack gets b, then a, and a is visited next.
            for (auto it = node->childrenIds.crbegin(); it != node->childrenIds.crend(); ++it)
                if (const auto child = byId.value(*it); child && !visited.contains(*it))
                    pending.push_back(child);
        }
        return collected;
    };
    // A node below two starting nodes goes to the one that comes first in the bin.
    for (const auto &node : nodes)
        if (node && !inner.contains(node->id) && !visited.contains(node->id))
            branches.append(RemovedBranch{node, collect(node)});
    // If A and B list each other, both are marked as inner and neither starts a walk above. Here
    // each becomes a branch with itself as the sole member.
    for (const auto &node : nodes)
        if (node && !visited.contains(node->id)) {
            visited.insert(node->id);
            branches.append(RemovedBranch{node, {node}});
        }
    return branches;
}

QList<RemovedBranch> recycleBranches(const EditMindmapState &state) {
    const auto &bin = state.history().removedNodeIds;
    if (bin.empty())
        return {};
    const auto nodes = state.nodesByIds(bin.to<QList<QUuid>>());
    if (nodes.isEmpty())
        return {};
    return buildRemovedBranches(nodes);
}

}  // namespace authoring
