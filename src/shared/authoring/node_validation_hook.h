#pragma once

// What the AI draft count needs from the workspace's node validation: the warning texts of one
// node in the context of the map. The workspace fills the provider; tests give their own.

#include "lib/state/state.h"
#include "shared/authoring/model/edit_mindmap_state.h"

#include <QList>
#include <QStringList>

#include <functional>

namespace authoring {

struct NodeValidationStatus {
    // The warning texts, one per finding.
    QStringList messages;
};

using ValidateNodeWithContext = std::function<NodeValidationStatus(
    const protocol::ServerNode &node, const QList<NodeRefPtr> &problemContentNodeRefs,
    const QList<FlowPtr> &solutionFlows, const ViolationMarkers &violationMarkers)>;

// Until the workspace overrides it, a node has no findings.
extern const state::Provider<ValidateNodeWithContext> validateNodeWithContextProvider;

}  // namespace authoring
