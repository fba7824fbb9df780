#pragma once

// What the flow editor does to a flow as a whole: make a new one, give a legacy flow (several
// segments, no edges) explicit edges, and normalise the flow it hands back on save.

#include "services/node_editing/solution_flow/flow_graph.h"

#include <QString>

namespace protocol {
enum class SolutionFlowScopeKind;
}

namespace node_editing::detail {

// A new flow of one logical main segment: the stem-analysis segment for a problem, a segment of
// its own step for a section.
ConstFlowPtr _buildInitialFlow(protocol::SolutionFlowScopeKind scopeKind,
                               const QString &scopeRefId);

// Two or more segments and no edges.
bool _needsLegacyMigration(const protocol::SolutionFlow &flow);

// Edges read from the segments' roles and order; the flow given when it needs none. The edge
// types are written as the roles say, not derived. Whatever the roles, the result has no cycle
// and one start that reaches every segment.
ConstFlowPtr _migrateLegacyFlow(const ConstFlowPtr &flow);

// Valid edges typed by the shape, exactly one main segment (the first root, else the first
// segment) and every other one a branch; a flow without segments becomes a new flow.
ConstFlowPtr _normalizeFlowBeforeSave(const ConstFlowPtr &flow);

}  // namespace node_editing::detail
