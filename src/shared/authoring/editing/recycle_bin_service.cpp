/*
 * Plans the cut of a branch and the removal of a branch from the bin, without changing the state
 * it reads. For a cut, it collects the branch below the node, protects the parts that outside
 * parents still hold, and works out the node list and root order after the cut. For a restore, it
 * finds the group of bin nodes that contains the node and returns the bin without them. The plans
 * are plain results that the caller must turn into history changes.
 */
#include "shared/authoring/editing/recycle_bin_service.h"

#include "protocol/features/spectrum/general/general.h"
#include "shared/authoring/editing/removed_branch.h"
#include "shared/authoring/model/edit_mindmap_state.h"

#include <QSet>

#include <vector>

namespace authoring {

std::optional<BranchRemovalPlan>
RecycleBinService::prepareBranchRemoval(const EditMindmapState &state,
                                        const protocol::ServerNode &node,
                                        const protocol::ServerNode *parent) const {
    const auto &index = state.index();
    // A node the index does not know has no branch to plan, so there is no cut.
    const auto indexed = index.nodeMap().value(node.id);
    if (!indexed)
        return std::nullopt;
    const auto branch = mindmap::MindmapIndex::buildPartialIndex(index, indexed);
    QSet<QUuid> branchIds;
    for (const auto &each : branch.nodes())
        branchIds.insert(each->id);

    // If A holds B, B holds C, and an outside node X also lists B, then B and C are protected and
    // only A may go.
    QSet<QUuid> protectedIds;
    const auto protectSubtree = [&](const mindmap::NodePtr &top) {
        std::vector<mindmap::NodePtr> pending{top};
        while (!pending.empty()) {
            const auto next = pending.back();
            pending.pop_back();
            if (protectedIds.contains(next->id))
                continue;
            protectedIds.insert(next->id);
            for (const auto &child : branch.getChildren(*next))
                pending.push_back(child);
        }
    };
    for (const auto &each : branch.nodes()) {
        for (const auto &eachParent : index.getParents(*each)) {
            if (branchIds.contains(eachParent->id))
                continue;
            // The link being cut does not keep the node itself.
            if (parent && each->id == node.id && eachParent->id == parent->id)
                continue;
            protectSubtree(each);
            // One outside parent is enough, so the others need no check.
            break;
        }
    }

    BranchRemovalPlan plan;
    for (const auto &each : branch.nodes())
        if (!protectedIds.contains(each->id))
            plan.removableNodes.append(state.nodeById(each->id));
    if (plan.removableNodes.isEmpty())
        return std::nullopt;

    const History &history = state.history();
    NodeSequence nodes = history.nodes;
    RootOrder rootOrder = treeService_.currentRootOrderForHistory(history, nodes);
    // These three cases are cuts from the roots: no parent given, the node given as its own
    // parent, or a node without parents in the index. No override is recorded, as there is no
    // parent to remember.
    if (!parent || parent->id == node.id || index.getParents(node).isEmpty()) {
        rootOrder = treeService_.removeRootId(rootOrder, node.id);
        plan.rootOrderChanged = true;
    } else {
        nodes = treeService_.detachChild(nodes, parent->id, node.id);
        plan.parentOverrides = plan.parentOverrides.insert(node.id, parent->id);
        plan.rootOrderChanged = false;
    }
    // The order is cleaned against the nodes after the detachment, then applied to those same
    // nodes, so these two lines must keep their order.
    plan.rootOrder = treeService_.sanitizeRootOrder(nodes, rootOrder, false);
    plan.nodes = treeService_.applyRootOrder(nodes, plan.rootOrder);
    return plan;
}

QList<ConstNodePtr> RecycleBinService::resolveRecycleBranchNodes(const EditMindmapState &state,
                                                                 const ConstNodePtr &node) const {
    // A bin node belongs to one branch at most, so the first match is the answer.
    for (const auto &branch : recycleBranches(state)) {
        if (branch.root->id == node->id)
            return branch.nodes;
        for (const auto &member : branch.nodes)
            if (member->id == node->id)
                return branch.nodes;
    }
    return {node};
}

std::optional<RecycleMutationResult>
RecycleBinService::restoreBranchToPasteBoard(const EditMindmapState &state,
                                             const ConstNodePtr &node) const {
    const auto branch = resolveRecycleBranchNodes(state, node);
    if (branch.isEmpty())
        return std::nullopt;
    // For a node outside the bin the branch is the node alone, and the bin comes back with the
    // same ids.
    QSet<QUuid> leaving;
    for (const auto &each : branch)
        leaving.insert(each->id);
    QList<QUuid> kept;
    for (const QUuid &id : state.history().removedNodeIds)
        if (!leaving.contains(id))
            kept.append(id);
    return RecycleMutationResult{IdList::fromRange(kept)};
}

}  // namespace authoring
