/*
 * Shows one problem for editing and keeps the view in step with shared state it does not own.
 * Inputs from the owner and changes in watched providers both lead to update(), which shows a
 * loading view, an error view or the editor body, then runs a row of sync steps. Several of those
 * steps compare a stored key with the current one, so a repeated update() costs little and repeats
 * no side effect. Edits go the other way: they are recorded for the node, the session is followed
 * as dirty, and name and answer are written to their notifiers. The sync steps read the controller
 * and the widgets, so they must come after the body has been settled.
 */
#include "features/node_editor/editor/problem/problem_quill_editor.h"

#include "features/node_editor/editor/editor_view_support.h"
#include "features/node_editor/editor/problem/child_nodes_list_view.h"
#include "features/node_editor/editor/problem/final_answer_editor.h"
#include "features/node_editor/editor/problem/problem_flow_entry.h"
#include "features/node_editor/overlay/node_editor_overlay_bridge.h"
#include "features/node_editor/toolbar/question_toolbar_binding_resolver.h"
#include "lib/rich_text/controller.h"
#include "lib/rich_text/editor/editor.h"
#include "lib/state/async.h"
#include "lib/ui/after_frame.h"
#include "lib/ui/field_text.h"
#include "lib/ui/progress.h"
#include "lib/ui/section_label.h"
#include "lib/ui/text_field.h"
#include "lib/ui/theme.h"
#include "protocol/features/spectrum/development/development.h"
#include "protocol/features/spectrum/general/general.h"
#include "services/core/errors/error_text.h"
#include "services/node_editing/node_edit_session.h"
#include "services/node_editing/solution_flow_scope.h"
#include "shared/authoring/edit_mindmap_notifier.h"
#include "shared/authoring/model/mindmap_editor_config.h"
#include "shared/authoring/sync/problem_id_mapping.h"
#include "shared/mindmap/model/mindmap_index.h"
#include "shared/node_content/edit_content.h"
#include "shared/node_content/embeds/nodes_embed.h"
#include "shared/node_content/node_snapshot_utils.h"
#include "shared/node_content/problem_editor.h"
#include "shared/node_content/toolbar/node_rich_toolbar.h"
#include "shared/rich_content/embeds/todo/author_todo_input_dialog.h"
#include "shared/rich_content/embeds/todo/author_todo_utils.h"
#include "shared/rich_content/quill_editor_wiring.h"
#include "shared/rich_content/toolbar/quill_toolbar_tables.h"
#include "widgets/shared/app_controls.h"

#include <QCoreApplication>
#include <QEvent>
#include <QLabel>
#include <QLineEdit>
#include <QTextEdit>
#include <QVBoxLayout>

namespace node_editor {

namespace {

using node_content::ProblemEditorInitArgs;
using node_content::problemEditorProvider;
using tools::AppFocusScope;

constexpr int contentMinimumHeight = 120;

QString uuidText(const QUuid &id) {
    return id.toString(QUuid::WithoutBraces);
}

// A problem without content and one whose content has no temporary id give the same result, so
// callers need not test the content pointer first.
std::optional<QString> contentTempId(const protocol::Problem &problem) {
    return problem.content ? problem.content->tempId : std::nullopt;
}

// An empty column a later section fills.
QWidget *emptySection(const QString &name, QWidget *parent) {
    auto *section = new QWidget(parent);
    section->setObjectName(name);
    auto *column = new QVBoxLayout(section);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    return section;
}

}  // namespace

QString normalizeNameInput(const QString &text) {
    return text.trimmed();
}

QString pendingMediaSignature(const node_editing::PendingMediaMap &pending,
                              const protocol::Problem &problem) {
    const std::optional<QString> tempId = contentTempId(problem);
    QStringList parts;
    for (const QString &key : pending.keys()) {
        // The key comes from this same const map, so the lookup finds an entry and can be
        // dereferenced.
        const node_editing::PendingMediaUpload &upload = *pending.find(key);
        // Absent ids match nothing: a problem never saved must not take section media, nor
        // the media of other unsaved problems, for its own.
        const bool byId = upload.problemContentId && problem.contentId &&
                          *upload.problemContentId == *problem.contentId;
        const bool byTempId = upload.problemTempId && tempId && *upload.problemTempId == *tempId;
        if (!byId && !byTempId)
            continue;
        parts.push_back(upload.embedId + QLatin1Char(':') +
                        node_editing::pendingMediaStatusName(upload.status) + QLatin1Char(':') +
                        (upload.problemContentId ? uuidText(*upload.problemContentId)
                                                 : QStringLiteral("null")));
    }
    // Sorting makes the text independent of the map's order. Uploads "b" and "a" give the same
    // text whichever comes first, so syncMediaRefresh does not take a reordering for a change.
    // With no matching upload the text is empty.
    parts.sort();
    return parts.join(QLatin1Char('|'));
}

// The prefixes keep the three kinds of key apart. The temporary id wins: a problem with temporary
// id "t1" has the key "temp:t1" both before and after it receives a content id, so its editor
// survives the save as long as the temporary id stays. The last case uses the object's address, so
// another problem object means another key.
QString problemQuillEditorKey(const protocol::Problem &problem) {
    if (const std::optional<QString> tempId = contentTempId(problem))
        return QStringLiteral("temp:") + *tempId;
    if (problem.contentId)
        return QStringLiteral("id:") + uuidText(*problem.contentId);
    return QStringLiteral("object:") + QString::number(reinterpret_cast<quintptr>(&problem), 16);
}

// ---- The view ------------------------------------------------------------------------------

ProblemQuillEditor::ProblemQuillEditor(ProblemQuillEditorInputs inputs, QWidget *parent)
    : QWidget(parent)
    , inputs_(std::move(inputs))
    , key_(problemQuillEditorKey(*inputs_.problem))
    , container_(state::Container::of(parent))
    , consumer_(this, queuedUpdate(this, [this] { update(); }))
    , storedName_(inputs_.problem->name)
    , contentField_(
          container_,
          {.scope = AppFocusScope::contentEditor,
           .isLive = [this] { return isLive(); },
           .insertImage =
               [this](rich_text::Controller *controller) { insertContentImage(controller); },
           .insertVideo =
               [this](rich_text::Controller *controller) { insertContentVideo(controller); },
           .onDocumentChanged =
               [this](const delta::Delta &change) {
                   // Document changes that are not the user's own local edits stop here; otherwise
                   // they would be recorded as edits and mark the session dirty.
                   if (node_content::isUserLocalContentChange(change))
                       handleContentChanged();
               }},
          this)
    , childList_(
          this, [this](bool renewList) { refreshSecondaryArea(renewList); },
          [this](QWidget *area) { return buildSecondaryChildNodesArea(area); }) {
    bridge_ = container_->read(nodeEditorOverlayBridgeProvider);
    contentField_.setOverlay(bridge_, inputs_.sessionId);
    layout_ = new QVBoxLayout(this);
    layout_->setContentsMargins(0, 0, 0, 0);
    layout_->setSpacing(0);
    // Starting with the current ids and name lets a first syncName with an unchanged problem
    // return early.
    nameKey_ = {inputs_.problem->contentId, contentTempId(*inputs_.problem)};
    childList_.setOverlay(bridge_, inputs_.sessionId);
    // Must exist before update(), which calls it directly for the pending focus and, through
    // buildBody, for the flow section and the flow block builder.
    flowEntry_ = new ProblemFlowEntry(this);
    update();
    releaseFocusIfNotLive();
}

// The flag is set before the fields leave, so that update() and work put off with runAfterFrame do
// nothing from here on.
ProblemQuillEditor::~ProblemQuillEditor() {
    disposed_ = true;
    contentField_.leave();
    childList_.leave();
}

ui::TextField *ProblemQuillEditor::nameField() const {
    return nameField_;
}

FinalAnswerSection *ProblemQuillEditor::finalAnswer() const {
    return finalAnswer_;
}

rich_text::Controller *ProblemQuillEditor::contentController() const {
    return controller_.get();
}

// Work put off to after the frame is dropped once the view has begun to go, so callers need not
// test for that. They must still check again whatever else may change in between, such as isLive()
// or a widget of the body.
void ProblemQuillEditor::runAfterFrame(std::function<void()> work) {
    ui::afterFrame(this, [this, work = std::move(work)] {
        if (isMounted())
            work();
    });
}

void ProblemQuillEditor::setInputs(ProblemQuillEditorInputs inputs) {
    // Taken before the inputs are replaced, since isLive() reads them. Going from selected but
    // inactive to selected and active counts as a change; going from neither to only one of the
    // two does not.
    const bool wasLive = isLive();
    inputs_ = std::move(inputs);
    // Registrations follow the session id.
    contentField_.setOverlay(bridge_, inputs_.sessionId);
    childList_.setOverlay(bridge_, inputs_.sessionId);
    syncName(false);
    if (wasLive != isLive()) {
        // An editor that becomes live again must hand its keys to the owner anew; clearing the
        // flag lets the update() below do so through syncOwnerKeys.
        keysHanded_ = false;
        onProblemFocusChanged();
        releaseFocusIfNotLive();
    }
    update();
}

// Watching a provider is what brings a later change back here, so each value the sync steps take
// with container_->read is watched in this method first. A value read there but not watched here
// would go stale without notice.
void ProblemQuillEditor::update() {
    if (disposed_)
        return;
    const auto &content = consumer_.watch(node_content::editContentProvider(inputs_.args));
    // Empty while the content is loading, has failed or holds no node. Edits are then not recorded
    // for a node and to-do jumps wait.
    nodeId_ = content.hasValue() && content.value()->node ? std::optional(content.value()->node->id)
                                                          : std::nullopt;
    const tools::ActiveScopeState &scope = consumer_.watch(tools::activeScopeProvider);
    // Only the three editor scopes are remembered. When focus moves to some other scope the last
    // editor scope stays, and buildBody resolves the toolbar binding with it.
    if (scope.scope == AppFocusScope::contentEditor || scope.scope == AppFocusScope::answerEditor ||
        scope.scope == AppFocusScope::sectionEditor)
        rememberedScope_ = scope.scope;
    index_ = watchMindmapIndex(consumer_, std::move(index_));
    if (nodeId_)
        consumer_.watch(node_editing::sessionForNodeProvider(*nodeId_));
    // The results of these three are not used here: syncTodoJump and syncMediaRefresh read them
    // again, and watching makes their changes start a new update().
    consumer_.watch(node_editing::pendingTodoFocusProvider);
    consumer_.watch(authoring::problemIdMappingProvider);
    consumer_.watch(node_editing::pendingMediaProvider);

    const auto &value = consumer_.watch(
        problemEditorProvider(ProblemEditorInitArgs(inputs_.args, inputs_.problem)));
    const bool pending = app::showPendingValue(
        value, value.hasValue(), shown_, Shown::error, Shown::loading,
        [this] {
            container_->invalidate(
                problemEditorProvider(ProblemEditorInitArgs(inputs_.args, inputs_.problem)));
        },
        [this](Shown kind, QWidget *view) {
            // The editor body goes before a loading or error view takes its place, which also
            // clears controller_. When the value returns, showState therefore builds a fresh body.
            dropBody();
            if (kind == Shown::loading) {
                delete view;
                body_ = addLoadingBody(layout_, this);
            } else {
                body_ = view;
                layout_->addWidget(body_);
            }
            shown_ = kind;
        });
    if (!pending) {
        showState(*value.value());
        shown_ = Shown::editor;
    }

    // These run in the pending states too, where controller_ and the body's widgets are null; each
    // step has to cope with that. The media and to-do keys include the controller's presence or
    // identity, so work skipped while loading is tried again once the editor is there.
    syncMediaRefresh();
    syncTodoJump();
    syncOverlayRegistrations();
    syncOwnerKeys();
    flowEntry_->syncPendingFocus();
}

// The field lets go of its editor before the body that holds it is deleted, and the controller
// reference is given up last, after the widgets showing it. The QPointer members into the body
// clear themselves; answerKeeper_ is a raw pointer to a child of this view, so it is deleted and
// cleared by hand. Calling this with no body is harmless.
void ProblemQuillEditor::dropBody() {
    contentField_.drop();
    delete answerKeeper_;
    answerKeeper_ = nullptr;
    delete body_;
    controller_.reset();
    keysHanded_ = false;
}

// The body is rebuilt only when one of its two controllers is another object, so ordinary state
// changes keep the caret and the widgets. A loading or error view also ends up in the rebuild,
// because controller_ is null then. With the same controllers, only the embed builders are
// renewed, and only if the state's builders or the index changed.
void ProblemQuillEditor::showState(const node_content::ProblemEditorState &state) {
    if (!body_ || controller_ != state.controller ||
        (answerKeeper_ && answerKeeper_->controller() != state.finalAnswerController)) {
        dropBody();
        buildBody(state);
        return;
    }
    if (stateBuilders_ != state.embedBuilders || shownIndex_ != index_.get())
        contentField_.editor()->setEmbedBuilders(contentEmbedBuilders(state));
}

rich_text::EmbedBuilders
ProblemQuillEditor::contentEmbedBuilders(const node_content::ProblemEditorState &state) {
    // Records what the result is built from, which is what showState compares against. The result
    // must therefore be installed in the editor, or the next change check would wrongly find it
    // current. The index pointer kept here is for comparison only and owns nothing.
    stateBuilders_ = state.embedBuilders;
    shownIndex_ = index_.get();
    return rich_content::composeEmbedBuilders(
        state.embedBuilders,
        {flowEntry_->flowBlockBuilder(state.embedBuilders), nodeReferenceBuilder()});
}

std::shared_ptr<const rich_text::EmbedBuilder> ProblemQuillEditor::nodeReferenceBuilder() const {
    // Without an index there is no list: the builder then gets a null parent node and the
    // transaction from the inputs. Otherwise it shares the parent and transaction of the child
    // list, so both act on the same session.
    const std::optional<ChildNodesListInputs> list = secondaryListInputs();
    return std::make_shared<node_content::NodesEmbedBuilder>(
        index_, list ? list->parentNode : nullptr, inputs_.args,
        list ? list->transaction : inputs_.transaction, container_);
}

void ProblemQuillEditor::buildBody(const node_content::ProblemEditorState &state) {
    controller_ = state.controller;
    body_ = new QWidget(this);
    body_->setObjectName(QStringLiteral("problemEditor"));
    auto *column = new QVBoxLayout(body_);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(ui::metrics::spacing);

    nameField_ = new ui::TextField(QStringLiteral("题目名称"), body_);
    nameField_->setPlaceholder(QStringLiteral("可选，设置后将在 Tab 标签中显示"));
    // A name from outside: the field holds its start, the name stays whole until edited.
    ui::showKeptText(nameField_->lineEdit(), storedName_.value_or(QString()));
    // Connected after the field has been filled, so showing the stored name does not run
    // handleNameChanged.
    connect(nameField_->lineEdit(), &QLineEdit::textChanged, this,
            [this] { handleNameChanged(ui::fieldValue(nameField_->lineEdit())); });
    column->addWidget(nameField_);

    finalAnswerSection_ = emptySection(QStringLiteral("finalAnswerSection"), body_);
    finalAnswerSection_->layout()->setSpacing(ui::metrics::spacing / 2);
    finalAnswerSection_->layout()->addWidget(
        ui::sectionLabel(QStringLiteral("最终答案"), finalAnswerSection_));
    finalAnswer_ = new FinalAnswerSection(state.finalAnswerController,
                                          state.finalAnswerEmbedBuilders, finalAnswerSection_);
    finalAnswerSection_->layout()->addWidget(finalAnswer_);
    // The answer editor can take the keyboard while this view is not live, for example by a click
    // in a view that is selected but inactive. The focus is then given back after the frame.
    connect(finalAnswer_, &FinalAnswerSection::focusGained, this,
            [this] { releaseFocusIfNotLive(); });
    column->addWidget(finalAnswerSection_);
    answerKeeper_ = new FinalAnswerKeeper(
        state.finalAnswerController,
        {.storedAnswer = [this]() -> std::optional<QString> {
             // Read at the time of the call, so the answer is the current one rather than that of
             // the build. The problem editor's state comes first, then the content of the input
             // problem, and a problem without content has no stored answer.
             const auto &current = container_->read(
                 problemEditorProvider(ProblemEditorInitArgs(inputs_.args, inputs_.problem)));
             if (current.hasValue() && current.value()->content)
                 return current.value()->content->answer;
             if (inputs_.problem->content)
                 return inputs_.problem->content->answer;
             return std::nullopt;
         },
         .store =
             [this](const QString &canonical) {
                 recordUserEdit();
                 followSessionDraft(finalAnswer_ ? finalAnswer_->editor()->textEdit() : nullptr);
                 // The answer is written to two places: the node's content state, by problem
                 // index, and the problem editor's state. storedAnswer reads the second one first,
                 // so leaving that write out would make it return the previous answer.
                 container_->notifier(node_content::editContentProvider(inputs_.args))
                     .updateProblemAnswer(inputs_.problemIndex, canonical);
                 container_
                     ->notifier(problemEditorProvider(
                         ProblemEditorInitArgs(inputs_.args, inputs_.problem)))
                     .updateProblemAnswer(canonical);
             }},
        this);

    toolbarKey_ = new QWidget(body_);
    toolbarKey_->setObjectName(QStringLiteral("problemToolbarKey"));
    auto *toolbarColumn = new QVBoxLayout(toolbarKey_);
    toolbarColumn->setContentsMargins(0, 0, 0, 0);
    // The flow action is handed to the toolbar and may be held there, so it checks that the view
    // still exists.
    const QPointer<ProblemQuillEditor> self(this);
    const node_content::ToolbarControllerAction image = contentField_.insertImageAction();
    const node_content::ToolbarControllerAction video = contentField_.insertVideoAction();
    const node_content::ToolbarControllerAction none = [](rich_text::Controller *) {};
    const auto flow = [self] {
        if (self)
            self->flowEntry_->insertContentTemplate();
    };
    // No editor sets the answer scope: the toolbar serves the content editor.
    const QuestionToolbarBinding binding = resolveQuestionToolbarBinding(
        {controller_.get(), none, none, [] {}}, {controller_.get(), image, video, flow},
        rememberedEditorScope());
    toolbar_ = new node_content::NodeRichToolbar(binding.controller,
                                                 nodeRichToolbarOptions(binding.onInsertImage,
                                                                        binding.onInsertVideo,
                                                                        binding.onOpenSolutionFlow),
                                                 toolbarKey_);
    toolbarColumn->addWidget(toolbar_);
    column->addWidget(toolbarKey_);

    column->addWidget(ui::sectionLabel(QStringLiteral("题目内容"), body_));
    auto *box = new ui::FieldBox(body_);
    auto *boxColumn = new QVBoxLayout(box);
    boxColumn->setContentsMargins(ui::metrics::spacing, 4, ui::metrics::spacing, 4);
    boxColumn->addWidget(contentField_.build(controller_.get(), contentPlaceholder,
                                             contentEmbedBuilders(state), contentMinimumHeight,
                                             box));
    contentEditor()->setObjectName(QStringLiteral("problemContentEditor"));
    column->addWidget(box);

    secondaryKey_ = new ChildNodesArea(body_);
    secondaryKey_->setObjectName(QStringLiteral("problemSecondaryArea"));
    column->addWidget(secondaryKey_);

    flowSection_ = emptySection(QStringLiteral("flowSection"), body_);
    flowSection_->layout()->setSpacing(ui::metrics::spacing / 2);
    flowSection_->layout()->addWidget(ui::sectionLabel(QStringLiteral("详细解析"), flowSection_));
    flowEntry_->fillSection();
    column->addWidget(flowSection_);
    // Room to spare stays below the sections.
    column->addStretch(1);
    layout_->addWidget(body_);

    // The area just made was not there at the last publication, while session, index and node may
    // all be the same. Clearing the key makes the next syncOverlayRegistrations publish the child
    // list for it.
    secondaryKeyState_.reset();
    onProblemFocusChanged();
}

tools::AppFocusScope ProblemQuillEditor::rememberedEditorScope() {
    return rememberedScope_;
}

// ---- Name ----------------------------------------------------------------------------------

void ProblemQuillEditor::syncName(bool force) {
    const protocol::Problem &problem = *inputs_.problem;
    const std::pair<std::optional<QUuid>, std::optional<QString>> key{problem.contentId,
                                                                      contentTempId(problem)};
    // Becomes true when the ids change even if the name does not. A problem "A" that just received
    // its content id passes this test, then stops at the comparison of the field's text below
    // without touching the field.
    const bool changed = force || nameKey_ != key || storedName_ != problem.name;
    nameKey_ = key;
    storedName_ = problem.name;
    if (!changed || !nameField_)
        return;
    // The field stands for the name already, whole as the user typed it or as its start.
    const QString stored = storedName_.value_or(QString());
    // This is also how a typed name coming back through setInputs leaves the field alone; setting
    // the text again would move the caret while the user types.
    if (ui::fieldValue(nameField_->lineEdit()) == stored)
        return;
    // A name from the state is never a user edit.
    nameSyncing_ = true;
    ui::showKeptText(nameField_->lineEdit(), stored);
    // The flag is cleared from the event queue rather than at once, so changes reported late for
    // this text still count as syncing. The application is the context object, so the guarded
    // pointer has to cover a view deleted meanwhile.
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [self = QPointer(this)] {
            if (self)
                self->nameSyncing_ = false;
        },
        Qt::QueuedConnection);
}

void ProblemQuillEditor::handleNameChanged(const QString &name) {
    const QString stored = storedName_.value_or(QString());
    // Compared without outer blanks: with "Q1" stored, typing "Q1 " is no edit and marks nothing,
    // yet the text as typed still goes to the content state below. While syncName is filling the
    // field, nothing counts as an edit.
    const bool edited = !nameSyncing_ && normalizeNameInput(name) != normalizeNameInput(stored);
    if (edited)
        recordUserEdit();
    container_->notifier(node_content::editContentProvider(inputs_.args))
        .updateProblemName(inputs_.problemIndex, name);
    // A name typed back as it was stored may take back the draft it made.
    if (edited || (!nameSyncing_ && dirtyMark_.isMarked()))
        followSessionDraft(nullptr);
}

// ---- Content -------------------------------------------------------------------------------

void ProblemQuillEditor::handleContentChanged() {
    contentField_.checkTodoTrigger();
    recordUserEdit();
    followSessionDraft(contentEditor() ? contentEditor()->textEdit() : nullptr);
}

void ProblemQuillEditor::recordUserEdit() {
    // Before the node is known there is nothing to record the edit against, and the call does
    // nothing.
    if (nodeId_)
        container_->notifier(authoring::editMindmapProvider).recordUserEdit(*nodeId_);
}

void ProblemQuillEditor::followSessionDraft(QWidget *preserveFocusNode) {
    dirtyMark_.follow(container_, inputs_.sessionId, nodeId_, preserveFocusNode,
                      [this](std::function<void()> work) { runAfterFrame(std::move(work)); });
}

// ---- Focus ---------------------------------------------------------------------------------

void ProblemQuillEditor::onProblemFocusChanged() {
    // setInputs can come while the loading or error view is shown, when there is no content editor
    // to publish for.
    if (contentEditor())
        contentField_.publishFocus();
}

void ProblemQuillEditor::releaseFocusIfNotLive() {
    if (isLive())
        return;
    contentField_.releaseFocusIfNotLive();
    // Conditions are tested again after the frame: the view may have become live, or the body may
    // have been replaced. The focus test keeps a widget elsewhere from being affected.
    runAfterFrame([this] {
        if (!isLive() && finalAnswer_ && finalAnswer_->editor()->textEdit()->hasFocus())
            finalAnswer_->editor()->textEdit()->clearFocus();
    });
}

// ---- To-do jump ----------------------------------------------------------------------------

void ProblemQuillEditor::syncTodoJump() {
    const std::optional<node_editing::PendingTodoFocusTarget> target =
        container_->read(node_editing::pendingTodoFocusProvider);
    // The controller is part of the key so that a target arriving during loading is not lost. The
    // first pass stores the key with a null controller and returns; once the body exists the key
    // differs and the jump is made. As the key is stored before the checks, an unchanged
    // combination is tried once and later updates do not pull the caret back.
    const auto key =
        std::make_tuple(target, nodeId_, inputs_.problem->contentId, controller_.get());
    if (todoKey_ == key)
        return;
    todoKey_ = key;
    if (!target || !controller_ || !nodeId_ || target->nodeId != *nodeId_)
        return;
    // A target without a problem id passes for whichever problem of the node is shown here; one
    // with an id must match exactly, so an unsaved problem is not matched by it.
    if (target->problemContentId && target->problemContentId != inputs_.problem->contentId)
        return;
    contentField_.jumpToTodo(target->todoId);
}

// ---- Media ---------------------------------------------------------------------------------

void ProblemQuillEditor::insertContentImage(rich_text::Controller *controller) {
    // Started without waiting, with the application as context, so the insertion is not tied to
    // the life of this view.
    QCoro::connect(insertMedia(controller, false, node_editing::MediaDeltaTarget::content),
                   QCoreApplication::instance(), [] {});
}

void ProblemQuillEditor::insertContentVideo(rich_text::Controller *controller) {
    QCoro::connect(insertMedia(controller, true, node_editing::MediaDeltaTarget::content),
                   QCoreApplication::instance(), [] {});
}

QCoro::Task<> ProblemQuillEditor::insertMedia(rich_text::Controller *controller, bool isVideo,
                                              node_editing::MediaDeltaTarget target) {
    // The pick may outlive the view: what the await needs is taken now.
    const QPointer<ProblemQuillEditor> self(this);
    const QPointer<rich_text::Controller> written(controller);
    const std::shared_ptr<state::Container> container = container_;
    // Fixed before the wait, so a setInputs during the pick cannot send the medium to another
    // problem's state.
    const ProblemEditorInitArgs key(inputs_.args, inputs_.problem);
    std::exception_ptr failure;
    try {
        auto &editor = container->notifier(problemEditorProvider(key));
        const node_content::ContextGetter context = [self]() -> QWidget * { return self.data(); };
        auto inserting = isVideo ? editor.insertVideo(controller, context, target)
                                 : editor.insertImage(controller, context, target);
        const bool inserted = co_await std::move(inserting);
        // A pick that inserted nothing ends silently. The view is tested again because it may have
        // been closed during the wait.
        if (!inserted || !self || self->disposed_)
            co_return;
        // The picker gave the focus back to the toolbar: typing goes on after the medium.
        rich_text::focusEditorOf(written);
        if (isVideo)
            app::showThemedToast(self, QStringLiteral("视频已插入"),
                                 QStringLiteral("已插入视频，待同步后上传"));
        else
            app::showThemedToast(self, QStringLiteral("图片已插入"));
    } catch (...) {
        failure = std::current_exception();
    }
    if (!failure)
        co_return;
    // The failure is logged even when the view is gone; only the toast needs a view.
    app::logFailure(QStringLiteral("未知错误: "), failure);
    if (self && !self->disposed_)
        app::showThemedToast(self, QStringLiteral("未知错误"), app::errorText(failure));
}

void ProblemQuillEditor::syncMediaRefresh() {
    const protocol::Problem &problem = *inputs_.problem;
    const std::optional<QString> tempId = contentTempId(problem);
    // Stays empty until the mapping holds a server id for the temporary id. When it appears, the
    // key below changes and the refresh runs with that id.
    std::optional<QUuid> mapped;
    if (tempId && !tempId->isEmpty()) {
        const authoring::ProblemIdMap &mapping =
            container_->read(authoring::problemIdMappingProvider);
        if (const auto found = mapping.constFind(*tempId); found != mapping.constEnd())
            mapped = *found;
    }
    const QString signature =
        pendingMediaSignature(container_->read(node_editing::pendingMediaProvider), problem);
    const bool hasState = controller_ != nullptr;
    // Includes whether a controller exists, so the first update with a built editor refreshes the
    // media even if ids and uploads are the same as during loading. Dropping the body changes the
    // key as well, and the next build refreshes again.
    const auto key = std::make_tuple(problem.contentId, tempId, mapped, signature, hasState);
    if (mediaKey_ == key)
        return;
    mediaKey_ = key;
    if (!hasState)
        return;
    // Needs no view: the refresh completes even when the tab closes meanwhile.
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [weak = std::weak_ptr<state::Container>(container_),
         editorKey = ProblemEditorInitArgs(inputs_.args, inputs_.problem), mapped] {
            // The call is queued and holds only a weak reference, so the container may be gone or
            // disposed by the time it runs.
            const auto container = weak.lock();
            if (!container || container->disposed())
                return;
            QCoro::connect(container->notifier(problemEditorProvider(editorKey))
                               .refreshSignedMediaIfReady(mapped),
                           QCoreApplication::instance(), [] {});
        },
        Qt::QueuedConnection);
}

// ---- Overlay -------------------------------------------------------------------------------

void ProblemQuillEditor::syncOverlayRegistrations() {
    contentField_.syncBinding();

    // What the child list shows: renewed inline, and handed to the overlay again.
    const std::optional<QUuid> node = nodeId_;
    const node_editing::SessionPtr session =
        node ? container_->read(node_editing::sessionForNodeProvider(*node)) : nullptr;
    // The pointers serve as identities: a new session, index or bridge object publishes the child
    // list again, while a change inside the same object goes unnoticed here.
    const auto secondaryKey = std::make_tuple(
        static_cast<const void *>(bridge_.data()), inputs_.sessionId,
        static_cast<const void *>(session.get()), static_cast<const void *>(index_.get()), node);
    if (secondaryKeyState_ == secondaryKey)
        return;
    secondaryKeyState_ = secondaryKey;
    childList_.publish();
}

void ProblemQuillEditor::syncOwnerKeys() {
    if (!isLive() || !toolbarKey_ || !secondaryKey_ || keysHanded_)
        return;
    // Set before the wait, so several updates within one frame queue a single hand-over. If the
    // view stops being live meanwhile, setInputs has cleared the flag and the next live update
    // starts over.
    keysHanded_ = true;
    runAfterFrame([this] {
        if (!isLive())
            return;
        if (inputs_.onToolbarKey)
            inputs_.onToolbarKey(toolbarKey_);
        if (inputs_.onBodyKey)
            inputs_.onBodyKey(secondaryKey_);
    });
}

void ProblemQuillEditor::refreshSecondaryArea(bool renewList) {
    if (secondaryKey_)
        secondaryKey_->refresh(bridge_.data(), inputs_.sessionId, renewList,
                               [this] { return secondaryListInputs(); });
}

ChildNodesListView *ProblemQuillEditor::childList() const {
    return secondaryKey_ ? secondaryKey_->list() : nullptr;
}

std::optional<ChildNodesListInputs> ProblemQuillEditor::secondaryListInputs() const {
    if (!index_)
        return std::nullopt;
    const node_editing::SessionPtr session =
        nodeId_ ? container_->read(node_editing::sessionForNodeProvider(*nodeId_)) : nullptr;
    // The open session's node is preferred, as it carries the draft; the content state's node
    // stands in when there is no session or it has no node.
    node_editing::ConstNodePtr node = session ? session->node : nullptr;
    if (!node) {
        const auto &content = container_->read(node_content::editContentProvider(inputs_.args));
        if (content.hasValue())
            node = content.value()->node;
    }
    ChildNodesListInputs list;
    list.args = inputs_.args;
    // An unknown node gives an empty list, not a missing one; only a missing index makes the
    // result empty as a whole.
    if (node)
        for (const auto &child : index_->getChildren(*node))
            list.children.push_back(child);
    list.parentNode = node;
    list.transaction = session && session->transaction ? session->transaction : inputs_.transaction;
    list.index = index_;
    return list;
}

QWidget *ProblemQuillEditor::buildSecondaryChildNodesArea(QWidget *parent) const {
    std::optional<ChildNodesListInputs> list = secondaryListInputs();
    // The caller gets a widget in either case: a blank one stands in while there is no index to
    // list from.
    if (!list)
        return new QWidget(parent);
    return new ChildNodesListView(std::move(*list), parent);
}

}  // namespace node_editor
