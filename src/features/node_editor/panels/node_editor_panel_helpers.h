#pragma once

// The pure rules of the workspace's node editor pane: when its sessions rebind to a new
// spectrum version, which node, flows and preview a session shows, which sessions stay
// protected, and how a validation issue or a global jump target becomes a jump to a node, a
// problem and a place in its solution flow.

#include "services/core/validation_issue.h"
#include "services/node_editing/content_init_args.h"
#include "services/node_editing/node_edit_session.h"
#include "services/node_editing/solution_flow/solution_flow_focus_context.h"
#include "shared/authoring/model/edit_mindmap_state.h"

#include <QList>
#include <QSet>
#include <QString>
#include <QUuid>

#include <cstdint>
#include <optional>

namespace node_editor {

struct EditorSessionEntry;

// ---- Binding to the spectrum version ----

enum class SpectrumBindingResetAction { noop, apply, defer };

// Equal versions (two absent ones too): noop; unbound: apply; another version: defer while
// a node has pending editor drafts, else apply.
SpectrumBindingResetAction
resolveSpectrumBindingResetAction(const std::optional<std::int64_t> &boundVersion,
                                  const std::optional<std::int64_t> &spectrumVersion,
                                  bool hasPendingDrafts);

// ---- Session content ----

// The state's node of the session, else the session context's node (a node new to the map),
// else the args' node. The context's record is the node as the editor opened it: a save or a
// sync gives the map a newer one (a new problem's server id, say), which the findings follow.
authoring::ConstNodePtr resolvePanelEffectiveNode(const node_editing::SessionPtr &context,
                                                  const authoring::EditMindmapState &state,
                                                  const EditorSessionEntry &session);

// The history's flows with the context's drafts merged in by scope; empty for a session that
// is not the selected one.
QList<authoring::FlowPtr>
resolvePanelEffectiveSolutionFlows(const authoring::EditMindmapState &state,
                                   const node_editing::SessionPtr &context, bool selected);

// The args' node (else the context's) with the title the editor shows now; the args unchanged
// when there is no node.
node_editing::ContentInitArgsPtr
resolvePanelPreviewArgs(const node_editing::ContentInitArgsPtr &args,
                        const node_editing::SessionPtr &context);

// The nodes with pending drafts, the selected one left out.
QSet<QUuid> resolvePanelProtectedSessionNodeIds(const QList<QUuid> &pendingDraftNodeIds,
                                                const std::optional<QUuid> &selectedNodeId);

// ---- The map ----

// The ids among `nodeIds` that the map shows: reached from a root through nodes outside the
// recycle bin. Each id is traced up through its parents in the index, so the cost follows the
// ids' ancestors, not the size of the map.
QSet<QUuid> resolvePanelNodesOnTheMap(const authoring::EditMindmapState &state,
                                      const QList<QUuid> &nodeIds);

// ---- Issue jumps ----

struct IssueJumpDestination {
    authoring::ConstNodePtr node;
    std::optional<int> problemIndex;
};

// The eight values, each as text or "-", joined with ":".
QString buildIssueJumpKey(const app::IssueJumpTarget &target);

// A node id, a problem content id, or a scope kind with a scope ref id that is not blank.
bool canResolveIssueJumpTarget(const app::IssueJumpTarget &target);

std::optional<node_editing::SolutionFlowFocusContext>
resolveIssueJumpFlowFocus(const app::IssueJumpTarget &target);

std::optional<IssueJumpDestination>
resolveIssueJumpDestination(const authoring::EditMindmapState &state,
                            const app::IssueJumpTarget &target);

app::IssueJumpTarget buildIssueJumpTarget(std::int64_t spectrumId,
                                          const app::ValidationIssue &issue);

// Whether an issue row listed for `sessionNodeId` leads anywhere.
bool canJumpToIssue(const app::IssueJumpTarget &target, const QUuid &sessionNodeId);

}  // namespace node_editor
