/*
 * Lets a node preview open the solution flow editor and stores what it returns. The button's check
 * and the opening itself ask the same question: does an editable open map hold this node? The flow
 * to edit is sought in the node's unsaved drafts first and then in the map. The result goes to the
 * drafts if there were any when the page opened, otherwise to the map. The editor page can outlive
 * the preview, so the container is let go during the wait and looked up again afterwards.
 */
#include "shared/node_content/preview/preview_flow_editor.h"

#include "lib/state/state.h"
#include "protocol/features/spectrum/development/development.h"
#include "protocol/features/spectrum/general/general.h"
#include "services/core/errors/error_text.h"
#include "services/node_editing/node_edit_session.h"
#include "services/node_editing/solution_flow_edit_page_hook.h"
#include "services/node_editing/solution_flow_scope.h"
#include "shared/authoring/edit_mindmap_notifier.h"
#include "shared/authoring/model/edit_mindmap_state.h"
#include "shared/authoring/model/mindmap_editor_config.h"
#include "shared/solution_flow/solution_flow_preview.h"

#include <QCoreApplication>
#include <QCoro/QCoroTask>
#include <QPointer>

namespace node_content {

namespace {

using node_editing::SolutionFlowList;
using node_editing::SolutionFlowPtr;

// The open map's state when the previewed node is one of its nodes; null otherwise.
const authoring::EditMindmapState *editedMapHolding(state::Container &container,
                                                    const node_editing::ContentInitArgs &args) {
    // Disposal is tested first because the reads that follow need a live container. The arguments
    // must hold a node; previewCanEditFlows makes sure of that before it calls this.
    if (container.disposed() ||
        !container.read(authoring::mindmapEditorConfigProvider)->allowProblemEditing)
        return nullptr;
    const auto &map = container.read(authoring::editMindmapProvider);
    if (!map.hasValue())
        return nullptr;
    // Points into the map provider's own state, so it must not be kept across a suspension;
    // editFlow asks again after its wait.
    const authoring::EditMindmapState *state = &*map.value();
    const auto spectrum = state->spectrum();
    // The ids must match as well as the node, so a preview of another spectrum is not taken for
    // the open map's. A spectrum without an id compares as 0.
    if (!spectrum || spectrum->id.value_or(0) != args.spectrumId || !state->nodeById(args.node->id))
        return nullptr;
    return state;
}

// The problem's statement, for the editor's stem propositions; none for a section.
std::optional<QString> problemContentOf(const node_editing::ContentInitArgs &args,
                                        protocol::SolutionFlowScopeKind kind,
                                        const QString &scopeRef) {
    if (kind != protocol::SolutionFlowScopeKind::problem)
        return std::nullopt;
    // The first problem that resolves to the scope decides; one without content is passed over.
    for (const auto &problem : args.node->problems)
        if (problem && problem->content &&
            node_editing::resolveProblemFlowScopeRef(*problem) == scopeRef)
            return problem->content->content;
    return std::nullopt;
}

// Takes its arguments by value, so the coroutine frame owns them while the page is open. The
// widget is a QPointer because it can be destroyed in that time.
QCoro::Task<> editFlow(QPointer<QWidget> context, node_editing::ContentInitArgsPtr args,
                       solution_flow::SolutionFlowPreviewOptions fields) {
    std::shared_ptr<state::Container> container = state::Container::of(context);
    // Checked again on opening, since the map may have changed after the card was drawn.
    if (!container || !previewCanEditFlows(context, *args))
        co_return;
    const QUuid nodeId = args->node->id;
    const node_editing::SessionPtr session =
        container->read(node_editing::sessionForNodeProvider(nodeId));
    // Settles now where the result will go: into these drafts, or into the map when this is null.
    const auto drafts = session ? session->transaction : nullptr;

    // The node's open editing first: its drafts are newer than the map.
    SolutionFlowPtr existing;
    if (drafts)
        existing = node_editing::findSolutionFlowByScope(drafts->solutionFlowDrafts(),
                                                         fields.scopeKind, fields.scopeRefId);
    if (!existing)
        if (const authoring::EditMindmapState *map = editedMapHolding(*container, *args)) {
            // The constness is dropped only to fit the lookup's list type; the flow found is
            // copied before the page gets it.
            SolutionFlowList saved;
            for (const auto &flow : map->history().solutionFlows)
                saved.push_back(std::const_pointer_cast<protocol::SolutionFlow>(flow));
            existing =
                node_editing::findSolutionFlowByScope(saved, fields.scopeKind, fields.scopeRefId);
        }

    node_editing::SolutionFlowEditPageArgs editArgs;
    editArgs.embedBuilders = fields.embedBuilders;
    editArgs.index = args->effectiveIndex();
    // The page edits a copy, so the draft or map flow stays as it is until a result comes back.
    // Null means the scope has no flow yet.
    editArgs.flow = existing ? std::make_shared<protocol::SolutionFlow>(*existing) : nullptr;
    editArgs.nodeId = nodeId;
    editArgs.scopeKind = fields.scopeKind;
    editArgs.scopeRefId = fields.scopeRefId;
    editArgs.problemContentDelta = problemContentOf(*args, fields.scopeKind, fields.scopeRefId);
    if (fields.previewNode)
        editArgs.previewNode = [context, args, session,
                                preview = fields.previewNode](node_editing::ConstNodePtr node) {
            // The preview may be asked for after the widget has died, so the pointer is tested on
            // each call.
            if (context && node)
                preview(context, args->copyWith(node, args->effectiveIndex()), session, node);
        };
    const node_editing::ShowSolutionFlowEditPage show =
        container->read(node_editing::showSolutionFlowEditPageProvider);
    auto showing = show(context, std::move(editArgs));
    // A router torn down with the page on it never resumes this wait: the frame must keep
    // neither the scope nor the builders that hold it.
    const std::weak_ptr<state::Container> scope = container;
    container.reset();
    fields = {};
    const SolutionFlowPtr flow = co_await std::move(showing);
    container = scope.lock();
    // No flow means there is nothing to store, and the container may have gone while the page was
    // open.
    if (!flow || !container || container->disposed())
        co_return;
    if (drafts) {
        // The lookup above tries these drafts first, so reopening the editor finds this version
        // before the map's. The list is read afresh because other scopes may have changed during
        // the wait.
        drafts->setSolutionFlowDrafts(
            node_editing::upsertSolutionFlowsByScope(drafts->solutionFlowDrafts(), {flow}));
        // The drafts change inside the transaction, so the session stack is told separately to
        // refresh.
        container->notifier(node_editing::nodeEditSessionStackProvider).refreshTop();
    } else if (editedMapHolding(*container, *args)) {
        container->notifier(authoring::editMindmapProvider)
            .upsertSolutionFlowsForNode({flow}, nodeId);
    }
}

QCoro::Task<> openFlowEditor(QPointer<QWidget> context, node_editing::ContentInitArgsPtr args,
                             solution_flow::SolutionFlowPreviewOptions fields) {
    // Nothing awaits the task started by the card, so a failure is caught and logged here.
    try {
        co_await editFlow(std::move(context), std::move(args), std::move(fields));
    } catch (...) {
        app::logFailure(QStringLiteral("[preview_flow] open flow editor failed: "),
                        std::current_exception());
    }
}

}  // namespace

bool previewCanEditFlows(QWidget *context, const node_editing::ContentInitArgs &args) {
    // Only arguments that follow an open map can name one of its nodes; a snapshot's do not.
    if (args.viewerReadonly || !args.node || !args.latestIndexReader ||
        args.effectiveContentSource().kind != node_editing::ProblemContentSourceKind::ownedSpectrum)
        return false;
    // A widget outside a container scope gives null, which counts as not editable.
    const std::shared_ptr<state::Container> container = state::Container::of(context);
    return container && editedMapHolding(*container, args);
}

void addPreviewFlowEditor(solution_flow::SolutionFlowPreviewOptions &fields,
                          const node_editing::ContentInitArgsPtr &args) {
    // Evaluated on each call, so the answer follows the map as it opens, changes or closes.
    fields.canOpenEditor = [args](QWidget *context) { return previewCanEditFlows(context, *args); };
    // Copied before onOpenEditor is set, so the closure stored there does not contain a copy of
    // itself.
    const solution_flow::SolutionFlowPreviewOptions shared = fields;
    fields.onOpenEditor = [args, shared](QWidget *context, const QString &scopeRefId) {
        // The builder's fields carry no scope; the card that asks does.
        solution_flow::SolutionFlowPreviewOptions opened = shared;
        // If the widget is not a preview card, the scope kind stays as the builder set it.
        if (auto *card = qobject_cast<solution_flow::SolutionFlowPreview *>(context))
            opened.scopeKind = card->options().scopeKind;
        opened.scopeRefId = scopeRefId;
        // Tied to the application object rather than the widget, which may be gone before the
        // editor page closes.
        QCoro::connect(openFlowEditor(context, args, std::move(opened)),
                       QCoreApplication::instance(), [] {});
    };
}

}  // namespace node_content
