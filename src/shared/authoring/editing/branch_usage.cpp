/*
 * Walks the branch below a node breadth first through the session's index, then keeps the members
 * whose direct parents were all reached by that walk. The second pass needs the finished set of
 * visited ids, so it can't be folded into the first. The provider repeats the analysis for its
 * node id when the watched editing state changes.
 */
#include "shared/authoring/editing/branch_usage.h"

#include "protocol/features/spectrum/general/general.h"
#include "shared/authoring/edit_mindmap_notifier.h"

#include <QQueue>
#include <QSet>

namespace authoring {

const BranchUsageResult BranchUsageResult::empty{};

BranchUsageResult analyzeBranchUsage(const protocol::ServerNode &node,
                                     const EditMindmapState &state) {
    const mindmap::MindmapIndex &index = state.index();
    const mindmap::NodePtr root = index.nodeMap().value(node.id);
    if (!root)
        return BranchUsageResult::empty;

    QList<mindmap::NodePtr> branch;
    QSet<QUuid> seen;
    seen.reserve(index.nodeMap().size());
    QQueue<mindmap::NodePtr> queue;
    queue.enqueue(root);
    while (!queue.isEmpty()) {
        const mindmap::NodePtr next = queue.dequeue();
        // A node with two parents in the branch can be queued twice before its first visit; the
        // second copy is dropped here, which also ends the walk on a cycle.
        if (seen.contains(next->id))
            continue;
        seen.insert(next->id);
        branch.append(next);
        for (const auto &child : index.getChildren(*next))
            if (!seen.contains(child->id))
                queue.enqueue(child);
    }

    BranchUsageResult result;
    result.root = root;
    for (const auto &member : branch) {
        if (member->id == root->id)
            continue;
        // With root R over A and B, and X outside the branch also listing B, A is reported and B
        // is not.
        bool referencedOutside = false;
        for (const auto &parent : index.getParents(*member))
            if (!seen.contains(parent->id)) {
                referencedOutside = true;
                break;
            }
        if (!referencedOutside)
            result.unreferencedNodes.append(member);
    }
    result.hasUnreferencedNodes = !result.unreferencedNodes.isEmpty();
    return result;
}

const BranchUsageFamily branchUsageProvider = state::providerFamily<QUuid, BranchUsageResult>(
    "branchUsageProvider", [](state::Ref &ref, const QUuid &nodeId) {
        const auto &editing = ref.watch(editMindmapProvider);
        if (!editing.hasValue())
            throw state::StateError("branchUsageProvider requires the editing state");
        protocol::ServerNode key;
        key.id = nodeId;
        return analyzeBranchUsage(key, *editing.value());
    });

}  // namespace authoring
