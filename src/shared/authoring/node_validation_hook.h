#pragma once

// What the AI draft count and the map's chips need from node validation: the findings of one
// node in the context of the map. The provider gives the real validation; tests may give their
// own.

#include "lib/state/state.h"
#include "services/core/validation_issue.h"
#include "shared/authoring/model/edit_mindmap_state.h"

#include <QList>
#include <QStringList>

#include <functional>

namespace authoring {

// Every finding of a node, and the texts shown to the author for the findings meant to be
// shown. Both lists are fixed at construction.
class NodeValidationStatus {
public:
    NodeValidationStatus() = default;
    NodeValidationStatus(QList<app::ValidationIssue> issues, QStringList messages)
        : issues_(std::move(issues))
        , messages_(std::move(messages)) {}

    const QList<app::ValidationIssue> &issues() const { return issues_; }
    const QStringList &messages() const { return messages_; }
    // No finding of severity warning (hints do not count).
    bool isValid() const;

    friend bool operator==(const NodeValidationStatus &, const NodeValidationStatus &) = default;

private:
    QList<app::ValidationIssue> issues_;
    QStringList messages_;
};

using ValidateNodeWithContext = std::function<NodeValidationStatus(
    const protocol::ServerNode &node, const QList<NodeRefPtr> &problemContentNodeRefs,
    const QList<FlowPtr> &solutionFlows, const ViolationMarkers &violationMarkers)>;

// validateNodeWithContext (node_validation.h) unless overridden.
extern const state::Provider<ValidateNodeWithContext> validateNodeWithContextProvider;

}  // namespace authoring
