#pragma once

// What a removal of a branch hands the history: the plan of the cut and the new recycle bin.

#include "shared/authoring/history/history.h"

namespace authoring {

struct BranchRemovalPlan {
    // The whole node list after the cut, roots first.
    NodeSequence nodes;
    // The branch nodes that go to the recycle bin, breadth first.
    QList<ConstNodePtr> removableNodes;
    // The root order after the cut.
    RootOrder rootOrder;
    // The cut took the node out of the roots (true) or from under a parent (false).
    bool rootOrderChanged = false;
    // {node id → parent id} when the cut detached the node from a parent.
    ParentOverrides parentOverrides;
};

struct RecycleMutationResult {
    IdList removedNodeIds;
};

}  // namespace authoring
