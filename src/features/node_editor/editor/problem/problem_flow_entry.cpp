/*
 * Opens the flow page for one problem, stores the flow it returns as a draft in the node's
 * transaction and rebuilds the views that show it. The section's card, the stem's blocks, the
 * toolbar and a pending focus all end in handleInsertOrEditTemplate, which looks the flow up by
 * the problem's scope, waits for the page and then applies the result. Nearly all state is the
 * editor's and is read at the time of use; the entry itself keeps just a refresh count and the
 * last focus sequence. Callbacks and coroutines can run after the editor is gone, so they hold
 * weak pointers and test them before touching it.
 */
#include "features/node_editor/editor/problem/problem_flow_entry.h"

#include "features/node_editor/editor/problem/problem_quill_editor.h"
#include "features/node_editor/editor/rich_editor_support.h"
#include "lib/rich_text/controller.h"
#include "lib/rich_text/editor/editor.h"
#include "lib/ui/plain_label.h"
#include "lib/ui/text_field.h"
#include "lib/ui/theme.h"
#include "protocol/features/spectrum/development/development.h"
#include "protocol/features/spectrum/general/general.h"
#include "services/node_editing/solution_flow_edit_page_hook.h"
#include "shared/authoring/edit_mindmap_notifier.h"
#include "shared/authoring/sync/problem_id_mapping.h"
#include "shared/node_content/embeds/nodes_embed.h"
#include "shared/node_content/preview/preview_node_page.h"
#include "shared/rich_content/quill_editor_wiring.h"
#include "shared/solution_flow/solution_flow_block_embed.h"
#include "shared/solution_flow/solution_flow_preview.h"
#include "widgets/shared/app_controls.h"

#include <QCoreApplication>
#include <QPointer>
#include <QVBoxLayout>

#include <algorithm>

namespace node_editor {

namespace {

using node_editing::SolutionFlowFocusContext;
using node_editing::SolutionFlowList;
using node_editing::SolutionFlowPtr;

// The page gets a SolutionFlow object of its own, so fields set there do not change the stored
// draft or the flow in the map's history. Null stays null and stands for a problem that has no
// flow yet.
SolutionFlowPtr copyOf(const SolutionFlowPtr &flow) {
    return flow ? std::make_shared<protocol::SolutionFlow>(*flow) : nullptr;
}

}  // namespace

// Inserts without looking for a block that is already there; handleInsertOrEditTemplate makes that
// check with holdsFlowBlock before it calls this.
void insertProblemFlowBlock(rich_text::Controller &controller, const QString &scopeRef) {
    // The toolbar works while the stem has no selection yet.
    insertBlockAtSelectionBase(controller, solution_flow::SolutionFlowBlockEmbed::fromScope(
                                               protocol::SolutionFlowScopeKind::problem, scopeRef));
}

// The editor is the QObject parent and deletes this entry, so editor_ is a plain pointer. Code
// that runs later must first test a QPointer to the entry.
ProblemFlowEntry::ProblemFlowEntry(ProblemQuillEditor *editor)
    : QObject(editor)
    , editor_(editor) {}

// Worked out anew on each call, so the result follows the problem the inputs hold now and may
// change once a save gives it an id. The problem pointer must be set.
std::optional<QString> ProblemFlowEntry::scopeRef() const {
    return node_editing::resolveProblemFlowScopeRef(*editor_->inputs_.problem);
}

QStringList ProblemFlowEntry::scopeAliases() const {
    QStringList refs;
    const std::optional<QString> scope = scopeRef();
    if (!scope)
        return refs;
    refs.push_back(*scope);
    const protocol::Problem &problem = *editor_->inputs_.problem;
    // The scope may itself be this temporary id, which then stands in the list twice; that does no
    // harm where the list serves for matching.
    if (problem.content && problem.content->tempId && !problem.content->tempId->trimmed().isEmpty())
        refs.push_back(problem.content->tempId->trimmed());
    // A block put in before a sync still names the temporary id the sync replaced.
    const authoring::ProblemIdMap &mapping =
        editor_->container_->read(authoring::problemIdMappingProvider);
    // Keys are temporary ids and values the ids that replaced them. With an entry from "tmp-1" to
    // the UUID that the scope spells, "tmp-1" joins the list. The scope has to be written without
    // braces to match, while letter case does not matter. The loop runs on after a hit, since
    // several temporary ids may lead to one id.
    for (auto at = mapping.cbegin(); at != mapping.cend(); ++at)
        if (at.value().toString(QUuid::WithoutBraces).compare(*scope, Qt::CaseInsensitive) == 0)
            refs.push_back(at.key().trimmed());
    return refs;
}

QWidget *ProblemFlowEntry::context() const {
    return editor_;
}

// Null when the editor has no node id, so callers have to test the result.
node_editing::SessionPtr ProblemFlowEntry::session() const {
    const std::optional<QUuid> &node = editor_->nodeId_;
    return node ? editor_->container_->read(node_editing::sessionForNodeProvider(*node)) : nullptr;
}

// The session's transaction goes first and the one from the inputs is the fallback. The result may
// still be null, and it may differ between two calls, which is why it is fetched again after a
// wait instead of being kept.
std::shared_ptr<node_editing::NodeEditTransaction> ProblemFlowEntry::transaction() const {
    const node_editing::SessionPtr found = session();
    return found && found->transaction ? found->transaction : editor_->inputs_.transaction;
}

// Sets what the section's card and the stem's blocks share. The scope and the transaction are not
// among these fields; buildSectionBody adds them for the section's card.
solution_flow::SolutionFlowPreviewOptions
ProblemFlowEntry::flowCardFields(rich_text::EmbedBuilders embedBuilders) {
    const QPointer<ProblemFlowEntry> self(this);
    solution_flow::SolutionFlowPreviewOptions fields;
    fields.spectrumId = editor_->inputs_.args->spectrumId;
    fields.index = editor_->index_;
    fields.contentArgs = editor_->inputs_.args;
    // The reference passed in is ignored: the card opens the flow of this entry's problem,
    // whichever alias a block carries.
    fields.onOpenEditor = [self](QWidget *, const QString &) {
        if (self)
            self->editFlow();
    };
    fields.onOpenEditorAt = [self](QWidget *, const QString &,
                                   std::optional<node_editing::SolutionFlowFocusContext> focus) {
        // Passing true for isEdit keeps a jump to a place in the flow from putting a block into
        // the stem.
        if (self)
            self->run(self->handleInsertOrEditTemplate(self->editor_->controller_, focus, true));
    };
    fields.embedBuilders = std::move(embedBuilders);
    fields.previewNode = [self](QWidget *, node_editing::ContentInitArgsPtr,
                                node_editing::SessionPtr, node_editing::ConstNodePtr node) {
        if (self)
            self->previewFlowNode(std::move(node));
    };
    return fields;
}

QWidget *ProblemFlowEntry::buildSectionBody(QWidget *parent) {
    const std::optional<QString> scope = scopeRef();
    // Without a scope a flow could be neither found nor stored, so the hint takes the card's
    // place.
    if (!scope) {
        auto *box = new ui::FieldBox(parent);
        box->setObjectName(QStringLiteral("flowScopeHint"));
        auto *column = new QVBoxLayout(box);
        column->setContentsMargins(ui::metrics::spacing, ui::metrics::spacing, ui::metrics::spacing,
                                   ui::metrics::spacing);
        auto *hint = new ui::ToneLabel(missingScopeHint, ui::LabelTone::muted, box);
        hint->setWordWrap(true);
        column->addWidget(hint);
        return box;
    }
    solution_flow::SolutionFlowPreviewOptions options = flowCardFields(editor_->stateBuilders_);
    options.scopeKind = protocol::SolutionFlowScopeKind::problem;
    options.scopeRefId = *scope;
    // The card receives the transaction found at this moment; a later one reaches it only when
    // fillSection builds the body again.
    options.transaction = transaction();
    QWidget *card = new solution_flow::SolutionFlowPreview(std::move(options), parent);
    card->setObjectName(QStringLiteral("flowCard"));
    return card;
}

std::shared_ptr<const rich_text::EmbedBuilder>
ProblemFlowEntry::flowBlockBuilder(const rich_text::EmbedBuilders &contentBuilders) {
    return std::make_shared<solution_flow::SolutionFlowEmbedBuilder>(
        flowCardFields(contentBuilders));
}

void ProblemFlowEntry::editFlow() {
    run(handleInsertOrEditTemplate(editor_->controller_, std::nullopt, true));
}

void ProblemFlowEntry::insertContentTemplate() {
    run(handleInsertOrEditTemplate(editor_->controller_, std::nullopt, false));
}

// The application is the context, so the connection does not depend on this entry's life. The
// empty callback means nothing follows here; whatever has to happen afterwards belongs inside the
// coroutine.
void ProblemFlowEntry::run(QCoro::Task<> task) {
    QCoro::connect(std::move(task), QCoreApplication::instance(), [] {});
}

// Runs in three stages: find the flow by scope, show the page and wait, then store and show the
// result. The controller is taken as a shared pointer by value, so it stays alive during the wait.
// isEdit decides only whether a missing block is inserted at the end.
QCoro::Task<>
ProblemFlowEntry::handleInsertOrEditTemplate(std::shared_ptr<rich_text::Controller> controller,
                                             std::optional<SolutionFlowFocusContext> focusContext,
                                             bool isEdit) {
    const QPointer<ProblemFlowEntry> self(this);
    const std::optional<QString> scope = scopeRef();
    if (!scope) {
        app::showThemedToast(context(), QStringLiteral("无法插入"),
                             QStringLiteral("当前题目缺少必要标识，请保存后重试"));
        co_return;
    }
    // Drafts of this editing first: a flow saved here is found again, with its id, before the
    // node is saved.
    SolutionFlowPtr existing;
    if (const auto drafts = transaction())
        existing = node_editing::findSolutionFlowByScope(
            drafts->solutionFlowDrafts(), protocol::SolutionFlowScopeKind::problem, *scope);
    // Only without a draft is the map's saved flow used, so unsaved changes win over the saved
    // state. While the map has no value the list stays empty and the page opens without a flow.
    if (!existing) {
        SolutionFlowList saved;
        const auto &mindmap = editor_->container_->read(authoring::editMindmapProvider);
        if (mindmap.hasValue())
            for (const auto &flow : mindmap.value()->history().solutionFlows)
                saved.push_back(std::const_pointer_cast<protocol::SolutionFlow>(flow));
        existing = node_editing::findSolutionFlowByScope(
            saved, protocol::SolutionFlowScopeKind::problem, *scope);
    }

    node_editing::SolutionFlowEditPageArgs args;
    // The page shows the stem read-only: its flow block as the read-only card.
    args.embedBuilders = rich_content::composeEmbedBuilders(
        editor_->stateBuilders_, {},
        {{solution_flow::readOnlyFlowBlockBuilder(flowCardFields(editor_->stateBuilders_)),
          editor_->nodeReferenceBuilder()}});
    args.index = editor_->index_;
    args.flow = copyOf(existing);
    if (focusContext) {
        args.initialField = focusContext->field;
        args.initialSegmentId = focusContext->segmentId;
        args.initialStepKey = focusContext->stepKey;
    }
    const QPointer<ProblemQuillEditor> editor(editor_);
    args.insertImage = editor_->contentField_.insertImageAction();
    args.insertVideo = editor_->contentField_.insertVideoAction();
    args.previewNode = [self](node_editing::ConstNodePtr node) {
        if (self)
            self->previewFlowNode(std::move(node));
    };
    // A null UUID tells the page that the editor has no node id.
    args.nodeId = editor_->nodeId_.value_or(QUuid());
    args.scopeKind = protocol::SolutionFlowScopeKind::problem;
    args.scopeRefId = *scope;
    // The stem is taken as it stands in the controller, including edits not saved yet. Without a
    // controller the field keeps its default.
    if (controller)
        args.problemContentDelta = QString::fromStdString(controller->document().toJsonText());

    const node_editing::ShowSolutionFlowEditPage show =
        editor_->container_->read(node_editing::showSolutionFlowEditPageProvider);
    auto showing = show(QPointer<QWidget>(context()), std::move(args));
    const SolutionFlowPtr flow = co_await std::move(showing);
    // Anything may have happened during the wait, so the entry and the editor are tested before
    // editor_ is used again, and disposed_ is read only from an editor that still exists. A null
    // flow leaves drafts, views and stem untouched.
    if (!self || !editor || editor->disposed_ || !flow)
        co_return;

    // The draft is stored before refreshViews, because the new card is handed this transaction.
    // Without a transaction the flow still reaches the onFlowDraft callback below.
    if (const auto target = transaction()) {
        target->setSolutionFlowDrafts(
            node_editing::upsertSolutionFlowsByScope(target->solutionFlowDrafts(), {flow}));
    }
    const std::shared_ptr<state::Container> container = editor_->container_;
    if (!container->read(node_editing::nodeEditSessionStackProvider).isEmpty())
        container->notifier(node_editing::nodeEditSessionStackProvider).refreshTop();
    ++refreshCount_;
    refreshViews();
    if (editor_->inputs_.onFlowDraft)
        editor_->inputs_.onFlowDraft(*scope, flow);
    // One block shows the flow: a statement that holds it already only opened the flow.
    if (!isEdit && controller &&
        !solution_flow::holdsFlowBlock(controller->document(),
                                       protocol::SolutionFlowScopeKind::problem, scopeAliases()))
        insertProblemFlowBlock(*controller, *scope);
    // Comes after the possible insertion, so the edit is recorded with the block already in the
    // stem. It also runs when only the flow changed and the stem did not.
    editor_->recordUserEdit();
    editor_->followSessionDraft(nullptr);
}

void ProblemFlowEntry::refreshViews() {
    fillSection();
    // The stem may have no editor widget at this time; the section is refreshed regardless.
    if (rich_text::Editor *content = editor_->contentEditor())
        content->setEmbedBuilders(rich_content::composeEmbedBuilders(
            editor_->stateBuilders_,
            {flowBlockBuilder(editor_->stateBuilders_), editor_->nodeReferenceBuilder()}));
}

void ProblemFlowEntry::fillSection() {
    if (editor_->flowSection_) {
        auto *column = static_cast<QVBoxLayout *>(editor_->flowSection_->layout());
        // The old body is looked up before the new holder gets the same name, otherwise the search
        // could return the new one. Searching direct children only keeps widgets deeper inside a
        // card out of it.
        QWidget *old = editor_->flowSection_->findChild<QWidget *>(
            QStringLiteral("flowSectionBody"), Qt::FindDirectChildrenOnly);
        QWidget *body = buildSectionBody(editor_->flowSection_);
        // The hint and the card have object names of their own, so a holder carries the fixed name
        // by which the next call finds the body, whichever of the two it is.
        QWidget *holder = new QWidget(editor_->flowSection_);
        holder->setObjectName(QStringLiteral("flowSectionBody"));
        auto *holderColumn = new QVBoxLayout(holder);
        holderColumn->setContentsMargins(0, 0, 0, 0);
        body->setParent(holder);
        holderColumn->addWidget(body);
        if (old) {
            // Replacing keeps the body's position in the section's column. On the first call there
            // is nothing to replace and the holder goes to the end.
            column->replaceWidget(old, holder);
            delete old;
        } else {
            column->addWidget(holder);
        }
        // A layout shows what is added to a shown widget only on the next turn: the page coming
        // back from the flow page would be painted without its flow, a blank, until then.
        if (editor_->flowSection_->isVisible()) {
            holder->show();
            column->activate();
        }
    }
}

// Looks for the node by id in the current map, then among the transaction's child links, and falls
// back to the node as given. The node must not be null.
node_editing::ContentInitArgsPtr
ProblemFlowEntry::previewArgsFor(const node_editing::ConstNodePtr &node) const {
    const node_editing::ContentInitArgsPtr &own = editor_->inputs_.args;
    // The map as it is now: a node shown on a card may be older than what was saved since.
    node_editing::ConstIndexPtr index = own->effectiveIndex();
    if (!index)
        index = editor_->index_;
    node_editing::ConstNodePtr shown = index ? index->nodeMap().value(node->id) : nullptr;
    // A child created in this editing may exist only as a draft link. The loop does not stop at a
    // hit, so with two links to the same id the later one counts.
    if (!shown)
        if (const auto drafts = transaction())
            for (const auto &link : drafts->childLinks())
                if (link.child && link.child->id == node->id)
                    shown = link.child;
    // The editor's own arguments carry what a preview of a map node needs: the readers of
    // the latest map and its flows, by which its flow card offers the flow editor.
    auto args = std::make_shared<node_editing::ContentInitArgs>(*own);
    args->node = shown ? shown : node;
    args->index = index;
    args->initialProblemIndex = 0;
    args->viewerReadonly = false;
    return args;
}

void ProblemFlowEntry::previewFlowNode(node_editing::ConstNodePtr node) {
    if (!editor_->index_ || !node)
        return;
    const node_editing::ContentInitArgsPtr previewArgs = previewArgsFor(node);
    const node_editing::SessionPtr found = session();
    const auto given = transaction();
    // The button's callback holds shared pointers instead of the entry, so it does not depend on
    // the entry's life. It uses the session and transaction found when the preview was opened.
    node_content::previewNode(
        previewArgs, context(), [previewArgs, found, given, shown = previewArgs->node] {
            return QList<QWidget *>{
                new node_content::EmbeddedNodeEditButton(previewArgs, found, given, shown, {})};
        });
}

void ProblemFlowEntry::syncPendingFocus() {
    const ProblemQuillEditorInputs &inputs = editor_->inputs_;
    // Returning here leaves the sequence unrecorded, so a focus that arrives before the editor is
    // live or has a controller can still be opened by a later call.
    if (!editor_->isLive() || !inputs.pendingFocus || !inputs.pendingFocus->hasFlowFocus() ||
        !editor_->controller_)
        return;
    const int sequence = inputs.pendingFocus->sequence;
    if (lastPendingSequence_ == sequence)
        return;
    // Recorded before the work is scheduled, so further calls before the next frame do not open
    // the page twice. With sequence 3 recorded, another call with 3 returns above, while 4 opens
    // the page again, even for the same place.
    lastPendingSequence_ = sequence;
    // Copied, because the inputs may hold another focus or none when the frame has passed.
    const SolutionFlowFocusContext focus = *inputs.pendingFocus->flowFocus;
    const QPointer<ProblemFlowEntry> self(this);
    editor_->runAfterFrame([self, focus, sequence] {
        if (self)
            self->run(self->openPendingFocus(focus, sequence));
    });
}

QCoro::Task<> ProblemFlowEntry::openPendingFocus(SolutionFlowFocusContext focus, int sequence) {
    const QPointer<ProblemQuillEditor> editor(editor_);
    auto opening = handleInsertOrEditTemplate(editor_->controller_, focus, true);
    co_await std::move(opening);
    if (!editor || editor->disposed_)
        co_return;
    // Reached also when the page returned no flow or the scope was missing, so a focus that led to
    // no change is still reported. The sequence tells the owner which focus was handled.
    if (editor->inputs_.onPendingFocusConsumed)
        editor->inputs_.onPendingFocusConsumed(sequence);
}

}  // namespace node_editor
