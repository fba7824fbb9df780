/*
 * Holds the panel's decisions as free functions that read an editing state, a session or a jump
 * target, return a value and keep nothing between calls. One group settles what a session works
 * with: whether it is rebound, which node, flows and preview arguments it gets, and which nodes
 * can still be reached on the map. The other group follows an issue jump: an issue's location
 * becomes a target, the target is tested and keyed, then resolved to a node with an optional
 * problem index and a focus in the solution flow. Where several sources can supply a node, they
 * are tried in a fixed order and the first hit wins.
 */
#include "features/node_editor/panels/node_editor_panel_helpers.h"

#include "features/node_editor/panels/editor_session_pool.h"
#include "protocol/features/spectrum/development/development.h"
#include "protocol/features/spectrum/general/general.h"
#include "protocol/values/value_codec.h"
#include "services/node_editing/solution_flow_scope.h"
#include "shared/mindmap/model/mindmap_index.h"

#include <vector>

namespace node_editor {

namespace {

// The trimmed scope ref id when a scope kind comes with one that is not blank.
std::optional<QString> usableScopeRef(const app::IssueJumpTarget &target) {
    if (!target.scopeKind || !target.scopeRefId)
        return std::nullopt;
    const QString trimmed = target.scopeRefId->trimmed();
    if (trimmed.isEmpty())
        return std::nullopt;
    return trimmed;
}

// A record found through the index or the history is exchanged for the state's current one with
// the same id. If the state has none, the found record itself is returned, so a result does not
// prove that nodeById knows the node.
authoring::ConstNodePtr liveOr(const authoring::EditMindmapState &state,
                               const authoring::ConstNodePtr &found) {
    if (!found)
        return nullptr;
    if (auto live = state.nodeById(found->id))
        return live;
    return found;
}

}  // namespace

// Equal versions need nothing, and that includes both being empty. A first binding is applied even
// with drafts pending; only a change away from a bound version waits for them. Bound 4 and
// spectrum 5 gives defer with drafts and apply without; bound 4 and no spectrum version counts as
// a change too.
SpectrumBindingResetAction
resolveSpectrumBindingResetAction(const std::optional<std::int64_t> &boundVersion,
                                  const std::optional<std::int64_t> &spectrumVersion,
                                  bool hasPendingDrafts) {
    if (boundVersion == spectrumVersion)
        return SpectrumBindingResetAction::noop;
    if (!boundVersion)
        return SpectrumBindingResetAction::apply;
    return hasPendingDrafts ? SpectrumBindingResetAction::defer : SpectrumBindingResetAction::apply;
}

// The state's node comes first, then the one the open session holds, then the one the session was
// started with. The fallbacks still give a page its node after it has left the state, so callers
// can't take a non-null result as a sign that the node exists there. Null means that none of the
// three has one.
authoring::ConstNodePtr resolvePanelEffectiveNode(const node_editing::SessionPtr &context,
                                                  const authoring::EditMindmapState &state,
                                                  const EditorSessionEntry &session) {
    if (auto live = state.nodeById(session.nodeId))
        return live;
    if (context && context->node)
        return context->node;
    return session.args ? session.args->node : nullptr;
}

// A page that is not selected gets an empty list, whatever the history holds. For the selected
// one, the transaction's drafts are laid over the history's flows by scope; without a transaction
// or drafts the history's flows are returned as they are.
QList<authoring::FlowPtr>
resolvePanelEffectiveSolutionFlows(const authoring::EditMindmapState &state,
                                   const node_editing::SessionPtr &context, bool selected) {
    if (!selected)
        return {};
    QList<authoring::FlowPtr> flows;
    for (const authoring::FlowPtr &flow : state.history().solutionFlows)
        flows.push_back(flow);
    if (!context || !context->transaction)
        return flows;
    const node_editing::SolutionFlowList drafts = context->transaction->solutionFlowDrafts();
    if (drafts.isEmpty())
        return flows;
    node_editing::SolutionFlowList existing;
    existing.reserve(flows.size());
    // The merge copies every flow it returns; the history's records are only read.
    for (const authoring::FlowPtr &flow : flows)
        existing.push_back(std::const_pointer_cast<protocol::SolutionFlow>(flow));
    QList<authoring::FlowPtr> merged;
    for (const auto &flow : node_editing::upsertSolutionFlowsByScope(existing, drafts))
        merged.push_back(flow);
    return merged;
}

node_editing::ContentInitArgsPtr
resolvePanelPreviewArgs(const node_editing::ContentInitArgsPtr &args,
                        const node_editing::SessionPtr &context) {
    authoring::ConstNodePtr node = args ? args->node : nullptr;
    if (!node && context)
        node = context->node;
    if (!node || !args)
        return args;
    // An unsaved title is shown in the preview by putting it on a copy of the node. An empty delta
    // counts as no change, so the node keeps its own title.
    if (context && context->titleDeltaListenable &&
        !context->titleDeltaListenable->value().isEmpty()) {
        protocol::ServerNode::Changes changes;
        changes.title = context->titleDeltaListenable->value();
        node = node->copyWith(changes);
    }
    return args->copyWith(node);
}

// The selected node is taken out even when it has a pending draft, so this set alone does not
// cover its session. Drafts on A and B with B selected give only A.
QSet<QUuid> resolvePanelProtectedSessionNodeIds(const QList<QUuid> &pendingDraftNodeIds,
                                                const std::optional<QUuid> &selectedNodeId) {
    QSet<QUuid> ids(pendingDraftNodeIds.begin(), pendingDraftNodeIds.end());
    if (selectedNodeId)
        ids.remove(*selectedNodeId);
    return ids;
}

QSet<QUuid> resolvePanelNodesOnTheMap(const authoring::EditMindmapState &state,
                                      const QList<QUuid> &nodeIds) {
    const mindmap::MindmapIndex &index = state.index();
    QSet<QUuid> binned;
    for (const QUuid &id : state.history().removedNodeIds)
        binned.insert(id);
    QSet<QUuid> roots;
    for (const auto &root : index.getRootRelations())
        roots.insert(root.nodeId);
    const auto &parents = index.parentsMap();

    QSet<QUuid> shown;
    for (const QUuid &start : nodeIds) {
        // Up from the node to a root; a node in the bin cuts the way through it. The visited
        // set keeps the walk finite where a broken tree cycles.
        QSet<QUuid> visited;
        // A node can have several parents, so the walk keeps a stack of ids to try, and one open
        // way to a root is enough. With C under both B and D, and B in the bin, C still counts as
        // shown if D leads to a root.
        std::vector<QUuid> pending{start};
        while (!pending.empty()) {
            const QUuid id = pending.back();
            pending.pop_back();
            // The check comes before the root test, so a binned start node or a binned root is
            // never counted as reached.
            if (visited.contains(id) || binned.contains(id))
                continue;
            visited.insert(id);
            if (roots.contains(id)) {
                shown.insert(start);
                break;
            }
            const auto found = parents.constFind(id);
            if (found != parents.cend())
                for (const auto &parent : *found)
                    pending.push_back(parent->id);
        }
    }
    return shown;
}

// Absent parts are written as a dash so that each part keeps its position and different targets
// don't shift into the same key. Spectrum 7 with only the field "title" gives
// "7:-:-:title:-:-:-:-". Texts go in untrimmed.
QString buildIssueJumpKey(const app::IssueJumpTarget &target) {
    const QString absent = QStringLiteral("-");
    const auto id = [&](const std::optional<QUuid> &value) {
        return value ? value->toString(QUuid::WithoutBraces) : absent;
    };
    const auto text = [&](const std::optional<QString> &value) { return value.value_or(absent); };
    QString kind = absent;
    if (target.scopeKind) {
        const std::string_view name = protocol::enumName(*target.scopeKind);
        kind = QString::fromLatin1(name.data(), qsizetype(name.size()));
    }
    return QStringList{QString::number(target.spectrumId),
                       id(target.nodeId),
                       id(target.problemContentId),
                       text(target.field),
                       kind,
                       text(target.scopeRefId),
                       id(target.segmentId),
                       text(target.stepKey)}
        .join(QLatin1Char(':'));
}

// Looks only at the target, without a state. True means there is something to search by;
// resolveIssueJumpDestination may still find no node.
bool canResolveIssueJumpTarget(const app::IssueJumpTarget &target) {
    return target.nodeId || target.problemContentId || usableScopeRef(target);
}

std::optional<node_editing::SolutionFlowFocusContext>
resolveIssueJumpFlowFocus(const app::IssueJumpTarget &target) {
    std::optional<QString> field;
    if (target.field)
        field = target.field->trimmed();
    const bool blankScopeRef = !target.scopeRefId || target.scopeRefId->trimmed().isEmpty();
    // Any one of these signs makes it a flow jump. A scope kind without a ref is enough here,
    // though usableScopeRef would reject it.
    if (!target.scopeKind && blankScopeRef && !target.segmentId && !target.stepKey &&
        !node_editing::isSolutionFlowLocationField(field))
        return std::nullopt;
    node_editing::SolutionFlowFocusContext focus;
    focus.segmentId = target.segmentId;
    focus.stepKey = target.stepKey;
    // A missing or blank field falls back to the flow as a whole, so a target with only a segment
    // id still gets a field name.
    focus.field = field && !field->isEmpty() ? *field : QStringLiteral("solutionFlow");
    return focus;
}

// Tries the problem content id, then the scope ref, then the plain node id, each only if the one
// before gave no node. The problem index is filled by a content id or a problem's scope ref; a
// section or node id alone leaves it empty.
std::optional<IssueJumpDestination>
resolveIssueJumpDestination(const authoring::EditMindmapState &state,
                            const app::IssueJumpTarget &target) {
    authoring::ConstNodePtr node;
    std::optional<int> problemIndex;
    if (target.problemContentId) {
        if (const auto found =
                state.index().getNodeAndProblemIndexByContentId(*target.problemContentId)) {
            node = liveOr(state, found->first);
            problemIndex = found->second;
        }
    }
    if (!node) {
        if (const auto scopeRef = usableScopeRef(target)) {
            const authoring::NodeSequence &nodes = state.history().nodes;
            // The scope kind can be read without a check because usableScopeRef gives a value only
            // when it is set.
            if (*target.scopeKind == protocol::SolutionFlowScopeKind::section) {
                const QUuid wanted = QUuid::fromString(*scopeRef);
                // Text that is not a valid id parses to a null QUuid, and the lookup is then
                // skipped.
                if (!wanted.isNull())
                    node = liveOr(state, nodes.find(wanted));
            } else {
                // Other kinds are matched by the ref computed for each problem, so the nodes are
                // scanned in order and the first match wins.
                for (const authoring::ConstNodePtr &scanned : nodes) {
                    if (!scanned)
                        continue;
                    for (int i = 0; i < scanned->problems.size(); ++i) {
                        const auto &problem = scanned->problems[i];
                        if (problem &&
                            node_editing::resolveProblemFlowScopeRef(*problem) == *scopeRef) {
                            node = liveOr(state, scanned);
                            problemIndex = i;
                            break;
                        }
                    }
                    // The break above leaves only the problem loop; this one ends the scan of
                    // nodes.
                    if (node)
                        break;
                }
            }
        }
    }
    if (!node && target.nodeId)
        node = state.nodeById(*target.nodeId);
    if (!node)
        return std::nullopt;
    return IssueJumpDestination{std::move(node), problemIndex};
}

app::IssueJumpTarget buildIssueJumpTarget(std::int64_t spectrumId,
                                          const app::ValidationIssue &issue) {
    const app::IssueLocation &location = issue.location;
    app::IssueJumpTarget target;
    target.spectrumId = spectrumId;
    target.nodeId = location.nodeId;
    target.problemContentId = location.problemContentId;
    target.field = location.field;
    target.scopeKind = location.scopeKind;
    target.scopeRefId = location.scopeRefId;
    target.segmentId = location.segmentId;
    target.stepKey = location.stepKey;
    return target;
}

// A target that names just the session's own node leads nowhere new, so it offers no jump. A
// problem content id or a flow focus does, even within the same node, since it points to a place
// inside it.
bool canJumpToIssue(const app::IssueJumpTarget &target, const QUuid &sessionNodeId) {
    if (target.problemContentId)
        return true;
    if (resolveIssueJumpFlowFocus(target))
        return true;
    return target.nodeId && *target.nodeId != sessionNodeId;
}

}  // namespace node_editor
