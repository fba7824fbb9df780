#pragma once

// A spectrum keeps its solution flows in one list; each flow belongs to one scope, a problem
// (by its content id, or its temporary id before the first sync) or a section body (by the
// node id). These helpers find, merge and remove flows by scope; none of them fails.

#include "protocol/generated/model_fwd.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace protocol {
struct SolutionFlow;
struct Problem;
}  // namespace protocol

namespace node_editing {

using SolutionFlowPtr = std::shared_ptr<protocol::SolutionFlow>;
using SolutionFlowList = QList<SolutionFlowPtr>;

// The kind's name, "::" and the scope reference: "problem::<content id>".
QString solutionFlowScopeKey(const protocol::SolutionFlow &flow);

// Copies of `existing` keyed by scope (a later flow of one scope replaces an earlier one in its
// place); each incoming flow replaces the entry of its scope, keeping that entry's id and
// position, or is appended. Every flow of the result is a copy.
SolutionFlowList upsertSolutionFlowsByScope(const SolutionFlowList &existing,
                                            const SolutionFlowList &incoming);

// The first flow of that scope; none when there is none.
SolutionFlowPtr findSolutionFlowByScope(const SolutionFlowList &flows,
                                        protocol::SolutionFlowScopeKind kind,
                                        const QString &scopeRefId);

// The scope reference of a problem's flow: its content id, else its content's temporary id
// trimmed when not blank; none otherwise.
std::optional<QString> resolveProblemFlowScopeRef(const protocol::Problem &problem);

// Copies of every flow but the problem flows of that reference; section flows stay.
SolutionFlowList removeSolutionFlowScope(const SolutionFlowList &flows, const QString &scopeRefId);

// Problem scope references that a sync replaced: a temporary id, or a content id given a new
// version, each with the server id that now stands for it. Keys are normalised references.
using ProblemScopeRenames = QHash<QString, QString>;

// A reference as renames compare it: trimmed, and a UUID in its lower-case form without braces
// (as a content id names a scope), whatever its case or braces.
QString normalizedScopeRef(const QString &scopeRefId);

// The problem scopes the flow blocks of a rich text name, normalised; none for a text that
// cannot be read.
QSet<QString> problemFlowBlockScopes(const QString &deltaJson);

// Copies of `flows` with every problem flow whose scope was renamed moved to the new scope. A
// moved flow gives way to a flow the list already holds under the new scope; a rename to the
// scope itself moves nothing.
SolutionFlowList renameProblemFlowScopes(const SolutionFlowList &flows,
                                         const ProblemScopeRenames &renames);

// A rich text (a Delta's JSON text, as a list or as {"ops": …}) whose problem flow blocks
// naming a renamed scope name the new one; none when no block changed (nothing else is touched).
std::optional<QString> renameFlowBlockScopes(const QString &deltaJson,
                                             const ProblemScopeRenames &renames);

// The new name of a problem flow block's scope reference, as the text has it; none to keep it.
using FlowBlockScopeRename = std::function<std::optional<QString>(const QString &scopeRefId)>;
// The same with the new names from `rename`, asked once per problem flow block in the text's
// order.
std::optional<QString> renameFlowBlockScopes(const QString &deltaJson,
                                             const FlowBlockScopeRename &rename);

}  // namespace node_editing
