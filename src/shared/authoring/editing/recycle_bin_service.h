#pragma once

// What may go to the recycle bin when a branch is cut, and which branch of the bin a node
// belongs to. A node of the branch that is still reachable through a parent outside the branch
// is protected, and so is everything below it: shared structure never goes to the bin.
// Stateless.

#include "shared/authoring/editing/branch_removal_plan.h"
#include "shared/authoring/editing/mindmap_tree_service.h"

#include <optional>

namespace authoring {

class EditMindmapState;

class RecycleBinService {
public:
    explicit RecycleBinService(const MindmapTreeService &treeService)
        : treeService_(treeService) {}

    // The cut of the node from `parent` (none, or the node itself: from the roots) and the
    // nodes of its branch that may go to the bin; none when no node of the branch may.
    std::optional<BranchRemovalPlan> prepareBranchRemoval(const EditMindmapState &state,
                                                          const protocol::ServerNode &node,
                                                          const protocol::ServerNode *parent) const;
    // The nodes of the bin's branch that holds the node (as root or inside); [node] when none.
    QList<ConstNodePtr> resolveRecycleBranchNodes(const EditMindmapState &state,
                                                  const ConstNodePtr &node) const;
    // The bin without every node of that branch; none when the branch is empty.
    std::optional<RecycleMutationResult> restoreBranchToPasteBoard(const EditMindmapState &state,
                                                                   const ConstNodePtr &node) const;

private:
    const MindmapTreeService &treeService_;
};

}  // namespace authoring
