#pragma once

// Which nodes of a branch nothing outside the branch references: deleting the branch for good
// would lose them, so the author deals with them first.

#include "lib/state/state.h"
#include "shared/authoring/history/history.h"

#include <QList>
#include <QUuid>

namespace authoring {

class EditMindmapState;

struct BranchUsageResult {
    bool hasUnreferencedNodes = false;
    // As the session's index holds it; none when the node is not in the index.
    ConstNodePtr root;
    // Breadth-first from the root, the root itself never included.
    QList<ConstNodePtr> unreferencedNodes;

    static const BranchUsageResult empty;
};

BranchUsageResult analyzeBranchUsage(const protocol::ServerNode &node,
                                     const EditMindmapState &state);

using BranchUsageProvider = state::Provider<BranchUsageResult>;
using BranchUsageFamily = state::Family<QUuid, BranchUsageProvider>;

// Keyed by the branch root's id (the analysis reads nothing else of the node), auto-disposed;
// recomputed whenever the session state changes. Requires the session state to hold data.
extern const BranchUsageFamily branchUsageProvider;

}  // namespace authoring
