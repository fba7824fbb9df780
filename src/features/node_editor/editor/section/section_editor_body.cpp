/*
 * Shows and edits a section node: a toolbar, the list of its child nodes and a rich-text
 * introduction with its media and solution flow. Provider changes and new inputs lead to update(),
 * which watches the providers, picks progress or body and runs the sync steps. Steps such as
 * syncEmbedBuilders compare a stored key with a fresh one and return on a match, so update() can
 * run often. Media live in the shared list behind inputs_.media; setMedia changes it and raises
 * mediaRevision_ so dependent steps notice. Coroutines can outlive the view and check a QPointer
 * after their awaits.
 */
#include "features/node_editor/editor/section/section_editor_body.h"

#include "features/node_editor/editor/editor_view_support.h"
#include "features/node_editor/editor/problem/child_nodes_list_view.h"
#include "features/node_editor/editor/rich_editor_support.h"
#include "features/node_editor/editor/section/section_media.h"
#include "features/node_editor/overlay/node_editor_overlay_bridge.h"
#include "lib/rich_text/controller.h"
#include "lib/rich_text/editor/editor.h"
#include "lib/state/async.h"
#include "lib/ui/after_frame.h"
#include "lib/ui/progress.h"
#include "lib/ui/section_label.h"
#include "lib/ui/theme.h"
#include "protocol/features/spectrum/development/development.h"
#include "protocol/features/spectrum/general/general.h"
#include "protocol/features/storage/storage.h"
#include "services/core/core_providers.h"
#include "services/core/errors/error_text.h"
#include "services/node_editing/node_edit_session.h"
#include "services/node_editing/solution_flow_edit_page_hook.h"
#include "services/node_editing/solution_flow_scope.h"
#include "services/workspace/active_scope.h"
#include "shared/authoring/edit_mindmap_notifier.h"
#include "shared/authoring/model/mindmap_editor_config.h"
#include "shared/math_input/math_input_dialog.h"
#include "shared/mindmap/model/mindmap_index.h"
#include "shared/node_content/cos_content.h"
#include "shared/node_content/embeds/nodes_embed.h"
#include "shared/node_content/preview/preview_node_page.h"
#include "shared/node_content/problem_quill_notifier.h"
#include "shared/node_content/toolbar/node_rich_toolbar.h"
#include "shared/rich_content/embeds/todo/author_todo_input_dialog.h"
#include "shared/rich_content/embeds/todo/author_todo_utils.h"
#include "shared/rich_content/media_embed_builders.h"
#include "shared/rich_content/pending_media/media_intake.h"
#include "shared/rich_content/pending_media/pending_media_embed.h"
#include "shared/rich_content/quill_editor_wiring.h"
#include "shared/rich_content/toolbar/quill_toolbar_tables.h"
#include "shared/solution_flow/solution_flow_block_embed.h"
#include "shared/solution_flow/solution_flow_preview.h"
#include "widgets/shared/app_controls.h"

#include <QBoxLayout>
#include <QCoreApplication>
#include <QEvent>
#include <QHash>
#include <QLabel>
#include <QPainter>
#include <QResizeEvent>
#include <QTextEdit>

#include <utility>

namespace node_editor {

namespace {

using tools::AppFocusScope;

constexpr int editorMinimumHeight = 160;
constexpr int blockGap = 8;

// The introduction's box: the theme's ground, a 1-pixel border in its border colour, radius 8.
class IntroBox : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent *) override {
        const ui::Theme &theme = ui::themeOf(this);
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(theme.border, 1));
        painter.setBrush(theme.background);
        // A 1-pixel pen is centred on its path, so the rectangle is inset by half a pixel to land
        // on whole pixels: a 100 by 40 widget draws a path of 99 by 39 from (0.5, 0.5), and the
        // border is not cut at the edge.
        painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
    }
};

QStringList keysOf(const SectionMediaList &media) {
    QStringList keys;
    for (const auto &item : media)
        keys.push_back(item->stringUuidKey);
    return keys;
}

// Starts a task nobody waits for. It can go on after the view is gone, so a task launched here
// must guard its own use of the view.
void launch(QCoro::Task<> task) {
    QCoro::connect(std::move(task), QCoreApplication::instance(), [] {});
}

}  // namespace

// The container is looked up from the parent, and the consumer, the field and the child list call
// back into this object. update() comes last because it adds the body to layout_ and publishes
// through the overlay set just before.
SectionEditorBody::SectionEditorBody(SectionEditorInputs inputs, QWidget *parent)
    : QWidget(parent)
    , inputs_(std::move(inputs))
    , container_(state::Container::of(parent))
    , consumer_(this, queuedUpdate(this, [this] { update(); }))
    , introField_(
          container_,
          {.scope = AppFocusScope::sectionEditor,
           .isLive = [this] { return inputs_.active; },
           .insertImage =
               [this](rich_text::Controller *controller) { insertSectionImage(controller); },
           .insertVideo =
               [this](rich_text::Controller *controller) { insertSectionVideo(controller); },
           .onDocumentChanged = [this](const delta::Delta &) { handleDocumentChanged(); }},
          this)
    , childList_(
          this, [this](bool renewList) { buildSectionChildNodesAreaForBodyResolved(renewList); },
          [this](QWidget *area) { return buildSectionSecondaryOverlayChildNodes(area); }) {
    setObjectName(QStringLiteral("sectionEditorBody"));
    introField_.setOverlay(inputs_.bridge, inputs_.sessionId);
    layout_ = new QVBoxLayout(this);
    layout_->setContentsMargins(0, 0, 0, 0);
    layout_->setSpacing(0);
    childList_.setOverlay(inputs_.bridge, inputs_.sessionId);
    update();
}

SectionEditorBody::~SectionEditorBody() {
    // Set before the two leave calls, so that an update() reached from them returns at once.
    disposed_ = true;
    introField_.leave();
    childList_.leave();
}

void SectionEditorBody::runAfterFrame(std::function<void()> work) {
    ui::afterFrame(this, [this, work = std::move(work)] {
        // Mounting is tested when the work runs, not when it is queued: the view can leave the
        // page in between.
        if (isMounted())
            work();
    });
}

std::optional<QUuid> SectionEditorBody::nodeId() const {
    return inputs_.content.node ? std::optional(inputs_.content.node->id) : std::nullopt;
}

void SectionEditorBody::setInputs(SectionEditorInputs inputs) {
    // Both comparisons need the old inputs and so come before the move. Media are compared by
    // pointer: a change inside the same list is counted by setMedia instead.
    const bool controllerChanged = inputs.controller != inputs_.controller;
    if (inputs.media != inputs_.media)
        ++mediaRevision_;
    inputs_ = std::move(inputs);
    introField_.setOverlay(inputs_.bridge, inputs_.sessionId);
    childList_.setOverlay(inputs_.bridge, inputs_.sessionId);
    // The editor was built on the old controller, so the whole body goes and update() builds a new
    // one.
    if (controllerChanged)
        dropBody();
    update();
}

// ---- Build ---------------------------------------------------------------------------------

void SectionEditorBody::update() {
    // The order matters: currentNodeId_, index_ and the pending uploads are set first because the
    // steps after them read these members, and the body is settled before focus, binding and
    // overlay are synced to it.
    if (disposed_)
        return;
    currentNodeId_ = nodeId();
    index_ = watchMindmapIndex(consumer_, std::move(index_));
    // The value is not used here; watching makes a change of the session run update() again, and
    // later steps read the session from the container.
    if (currentNodeId_)
        consumer_.watch(node_editing::sessionForNodeProvider(*currentNodeId_));
    consumer_.watch(node_editing::pendingTodoFocusProvider);
    const auto &pending = consumer_.watch(node_editing::pendingMediaProvider);
    pendingUploads_ = currentNodeId_ ? sectionPendingUploads(pending, *currentNodeId_)
                                     : decltype(pendingUploads_)();
    pendingSignature_ = sectionPendingSignature(pendingUploads_);

    if (!index_ || !inputs_.controller)
        showProgress();
    else if (!editor())
        buildBody();
    else
        syncEmbedBuilders();

    syncTodoJump();
    // Addresses are compared, not contents. When a part differs, a field that is no longer live
    // gives up the focus first and the state is then published anew.
    const auto focusScopeKey = std::make_tuple(
        static_cast<const void *>(editor()), static_cast<const void *>(inputs_.controller.data()),
        static_cast<const void *>(inputs_.bridge.data()), inputs_.sessionId, inputs_.active);
    if (focusScopeKey_ != focusScopeKey) {
        focusScopeKey_ = focusScopeKey;
        releaseFocusIfInactive();
        syncSectionFocusScope();
    }
    syncMediaReset();
    syncResignDecision();
    syncPendingFlowFocus();
    syncPendingFocus();
    syncRichBinding();
    syncSecondaryOverlay();
}

void SectionEditorBody::dropBody() {
    // The field lets go of its editor before the widget tree that holds it is deleted. The two
    // keys are reset so the next body gets its embed builders and its overlay list even if their
    // inputs have not changed.
    introField_.drop();
    delete body_;
    builderKey_.reset();
    secondaryKey_.reset();
}

void SectionEditorBody::showProgress() {
    if (isLoadingBody(body_))
        return;
    dropBody();
    body_ = addLoadingBody(layout_, this);
}

void SectionEditorBody::buildBody() {
    dropBody();
    body_ = new QWidget(this);
    body_->setObjectName(QStringLiteral("sectionEditor"));
    auto *column = new QVBoxLayout(body_);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto *top = new QWidget(body_);
    top->setObjectName(QStringLiteral("sectionTopBlock"));
    topBlock_ = new QBoxLayout(QBoxLayout::TopToBottom, top);
    topBlock_->setContentsMargins(0, 0, 0, 0);
    topBlock_->setSpacing(blockGap);
    toolbarArea_ = buildSectionToolbarArea(top);
    childArea_ = new ChildNodesArea(top);
    childArea_->setObjectName(QStringLiteral("sectionChildArea"));
    // The shares of the row come from the stretch factors alone.
    for (QWidget *area : {toolbarArea_.data(), static_cast<QWidget *>(childArea_.data())})
        area->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    // arrange sets the stretch factors by index, 0 for the toolbar and 1 for the child list, so
    // the order of these two calls counts.
    topBlock_->addWidget(toolbarArea_, 0, Qt::AlignTop);
    topBlock_->addWidget(childArea_, 0, Qt::AlignTop);
    column->addWidget(top);

    auto *field = new QWidget(body_);
    auto *fieldColumn = new QVBoxLayout(field);
    fieldColumn->setContentsMargins(blockGap, blockGap, blockGap, blockGap);
    fieldColumn->setSpacing(4);
    fieldColumn->addWidget(ui::sectionLabel(QStringLiteral("精讲内容"), field));
    auto *box = new IntroBox(field);
    box->setObjectName(QStringLiteral("sectionIntroBox"));
    auto *boxColumn = new QVBoxLayout(box);
    boxColumn->setContentsMargins(4, 4, 4, 4);

    boxColumn->addWidget(
        introField_.build(inputs_.controller.data(), placeholder, {}, editorMinimumHeight, box));
    editor()->setObjectName(QStringLiteral("sectionIntroEditor"));
    fieldColumn->addWidget(box);
    column->addWidget(field);
    column->addStretch(1);
    layout_->addWidget(body_);
    // These calls need the editor and the row built above. arrange takes the present width because
    // a body rebuilt in a view of unchanged size brings no resize event.
    syncEmbedBuilders();
    arrange(width());

    if (inputs_.keys) {
        inputs_.keys->editor = editor()->textEdit();
        inputs_.keys->primaryAnchor = toolbarArea_;
        inputs_.keys->secondaryAnchor = childArea_;
    }
    buildSectionChildNodesAreaForBodyResolved(true);
}

void SectionEditorBody::resizeEvent(QResizeEvent *event) {
    QWidget::resizeEvent(event);
    arrange(event->size().width());
}

void SectionEditorBody::arrange(int width) {
    if (!topBlock_)
        return;
    const bool wide = width >= sideBySideMinWidth;
    // The flag outlives the body while a new row starts top to bottom, so the direction is tested
    // too: after a rebuild in a wide view sideBySide_ is already true, yet the row still has to be
    // turned.
    if (wide == sideBySide_ &&
        topBlock_->direction() == (wide ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom))
        return;
    sideBySide_ = wide;
    topBlock_->setDirection(wide ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom);
    // Side by side the width splits 3 to 2: in a row of 1008 pixels, 8 go to the gap, 600 to the
    // toolbar and 400 to the children. Stacked, both factors are 0.
    topBlock_->setStretch(0, wide ? 3 : 0);
    topBlock_->setStretch(1, wide ? 2 : 0);
}

QWidget *SectionEditorBody::buildSectionToolbarArea(QWidget *parent) {
    auto *area = new QWidget(parent);
    area->setObjectName(QStringLiteral("sectionToolbarArea"));
    auto *column = new QVBoxLayout(area);
    column->setContentsMargins(0, 0, 0, 0);
    const QPointer<SectionEditorBody> self(this);
    // The template button passes false, which asks for an insert: once a flow is saved, a block is
    // added if the text has none. The flow blocks pass true and only edit.
    toolbar_ = new node_content::NodeRichToolbar(
        inputs_.controller.data(),
        nodeRichToolbarOptions(introField_.insertImageAction(), introField_.insertVideoAction(),
                               [self] {
                                   if (self)
                                       launch(self->handleInsertOrEditSectionTemplate(false));
                               }),
        area);
    column->addWidget(toolbar_);
    return area;
}

void SectionEditorBody::syncEmbedBuilders() {
    rich_text::Editor *intro = introField_.editor();
    if (!intro)
        return;
    // Replacing the builders is skipped while this tuple stays the same. The media list is one
    // shared object, so mediaRevision_ stands for its contents, and pendingSignature_ does so for
    // the uploads.
    const auto key = std::make_tuple(static_cast<const void *>(index_.get()),
                                     static_cast<const void *>(inputs_.transaction.get()),
                                     static_cast<const void *>(inputs_.content.node.get()),
                                     pendingSignature_, mediaRevision_);
    if (builderKey_ == key)
        return;
    builderKey_ = key;
    const QPointer<SectionEditorBody> self(this);
    const SectionMediaList media = inputs_.media ? *inputs_.media : SectionMediaList();

    const rich_text::EmbedBuilders pending =
        rich_content::pendingMediaEmbedBuilders(pendingUploads_, [self](const QString &embedId) {
            if (self)
                self->removeSectionPendingMedia(embedId);
        });
    const rich_text::EmbedBuilders stored = rich_content::getEmbedBuilder(
        inputs_.args ? std::optional(inputs_.args->spectrumId) : std::nullopt, media,
        [self](const QString &cosKey) {
            if (self)
                self->removeSyncedSectionMediaByCosKey(cosKey);
        },
        [self](const QString &url) {
            if (self)
                self->onSectionStandardImageRemoved(url);
        });
    const rich_text::EmbedBuilders marks = editableMarkBuilders(container_);
    // Kept without the flow block and the node references: the fields of a flow and the flow
    // editor use this set, so stored and pending media, formulas and to-do marks are covered
    // there, while a flow is not nested in a flow.
    flowBuilders_ = rich_content::composeEmbedBuilders(stored, marks, {pending});

    solution_flow::SolutionFlowPreviewOptions flowFields;
    flowFields.spectrumId = inputs_.args ? inputs_.args->spectrumId : 0;
    flowFields.index = index_;
    flowFields.contentArgs = inputs_.args;
    flowFields.onOpenEditor = [self](QWidget *, const QString &) {
        if (self)
            launch(self->handleInsertOrEditSectionTemplate(true));
    };
    flowFields.onOpenEditorAt =
        [self](QWidget *, const QString &,
               std::optional<node_editing::SolutionFlowFocusContext> focus) {
            if (self)
                launch(self->handleInsertOrEditSectionTemplate(true, focus));
        };
    flowFields.embedBuilders = flowBuilders_;
    flowFields.previewNode = [self](QWidget *, node_editing::ContentInitArgsPtr,
                                    node_editing::SessionPtr, node_editing::ConstNodePtr node) {
        if (self)
            self->openNodePreview(node);
    };
    const auto flowBlock =
        std::make_shared<solution_flow::SolutionFlowEmbedBuilder>(std::move(flowFields));
    const auto references = std::make_shared<node_content::NodesEmbedBuilder>(
        index_, inputs_.content.node, inputs_.args, inputs_.transaction, container_);
    rich_text::EmbedBuilders extra = marks;
    extra.push_back(flowBlock);
    extra.push_back(references);
    intro->setEmbedBuilders(rich_content::composeEmbedBuilders(stored, extra, {pending}));
}

// ---- Child node area -----------------------------------------------------------------------

void SectionEditorBody::buildSectionChildNodesAreaForBodyResolved(bool renewList) {
    if (childArea_)
        childArea_->refresh(inputs_.bridge.data(), inputs_.sessionId, renewList,
                            [this] { return childListInputs(); });
}

// There is no list without an index and a node. The children come from the index in its order;
// parent node and transaction come from the open session where it has them, each falling back to
// the inputs on its own.
std::optional<ChildNodesListInputs> SectionEditorBody::childListInputs() const {
    if (!index_ || !inputs_.content.node)
        return std::nullopt;
    const node_editing::SessionPtr session =
        currentNodeId_ ? container_->read(node_editing::sessionForNodeProvider(*currentNodeId_))
                       : nullptr;
    ChildNodesListInputs list;
    list.args = inputs_.args;
    list.controller = inputs_.controller;
    for (const auto &child : index_->getChildren(*inputs_.content.node))
        list.children.push_back(child);
    list.parentNode = session && session->node ? session->node : inputs_.content.node;
    list.transaction = session && session->transaction ? session->transaction : inputs_.transaction;
    list.index = index_;
    return list;
}

QWidget *SectionEditorBody::buildSectionSecondaryOverlayChildNodes(QWidget *parent) const {
    std::optional<ChildNodesListInputs> list = childListInputs();
    // The caller gets a widget in either case; one of size 0 by 0 takes no room.
    if (!list) {
        auto *empty = new QWidget(parent);
        empty->setFixedSize(0, 0);
        return empty;
    }
    return new ChildNodesListView(std::move(*list), parent);
}

// ---- Document ------------------------------------------------------------------------------

void SectionEditorBody::handleDocumentChanged() {
    introField_.checkTodoTrigger();
}

// ---- Focus ---------------------------------------------------------------------------------

void SectionEditorBody::syncSectionFocusScope() {
    introField_.publishFocus();
}

void SectionEditorBody::releaseFocusIfInactive() {
    introField_.releaseFocusIfNotLive();
}

void SectionEditorBody::syncTodoJump() {
    const std::optional<node_editing::PendingTodoFocusTarget> target =
        container_->read(node_editing::pendingTodoFocusProvider);
    // The key holds the active flag and the controller beside the target, so a request that comes
    // too early is not lost: for a target on this node while inactive the key is stored and
    // nothing happens, and when the view becomes active the key differs and the jump is made.
    const auto key =
        std::make_tuple(target, currentNodeId_,
                        static_cast<const void *>(inputs_.controller.data()), inputs_.active);
    if (todoKey_ == key)
        return;
    todoKey_ = key;
    if (!inputs_.active || !target || !inputs_.controller || !currentNodeId_ ||
        target->nodeId != *currentNodeId_)
        return;
    introField_.jumpToTodo(target->todoId);
}

// ---- Pending focus requests ----------------------------------------------------------------

void SectionEditorBody::syncPendingFlowFocus() {
    const std::optional<PendingNodeProblemAndFlowFocus> &pending = inputs_.pendingFocus;
    const auto key = std::make_tuple(inputs_.active, pending ? pending->sequence : -1,
                                     pending ? pending->flowFocus : std::nullopt);
    if (flowFocusKey_ == key)
        return;
    flowFocusKey_ = key;
    // The sequence check stops a second opening. With request 4 handled, switching the view off
    // and on changes the key twice, but lastHandledFlowFocusSequence_ is 4 and the flow editor is
    // not opened again.
    if (!inputs_.active || !pending || !pending->hasFlowFocus() ||
        lastHandledFlowFocusSequence_ == pending->sequence)
        return;
    const int sequence = pending->sequence;
    // Recorded now rather than when the frame is over, so an update in between does not queue the
    // same request twice.
    lastHandledFlowFocusSequence_ = sequence;
    runAfterFrame([this, sequence, focus = pending->flowFocus] {
        launch(openPendingFlowFocus(sequence, focus));
    });
}

QCoro::Task<> SectionEditorBody::openPendingFlowFocus(
    int sequence, std::optional<node_editing::SolutionFlowFocusContext> focus) {
    const QPointer<SectionEditorBody> self(this);
    auto editing = handleInsertOrEditSectionTemplate(true, std::move(focus));
    co_await std::move(editing);
    // The request counts as consumed once the flow editor has closed. The callback is read after
    // the wait, so it is that of the present inputs, while the sequence is the one this run began
    // with.
    if (self && self->isMounted() && self->inputs_.onPendingFocusConsumed)
        self->inputs_.onPendingFocusConsumed(sequence);
}

void SectionEditorBody::syncPendingFocus() {
    const std::optional<PendingNodeProblemAndFlowFocus> &pending = inputs_.pendingFocus;
    const auto key = std::make_tuple(inputs_.active, pending ? pending->sequence : -1,
                                     pending && pending->hasFlowFocus());
    if (focusKey_ == key)
        return;
    focusKey_ = key;
    // A request without a flow focus has nothing to open here; it is just reported as consumed
    // after the frame. Requests with one are left to syncPendingFlowFocus, so the two steps do not
    // both report the same request.
    if (!inputs_.active || !pending || pending->hasFlowFocus())
        return;
    runAfterFrame([this, sequence = pending->sequence] {
        if (inputs_.onPendingFocusConsumed)
            inputs_.onPendingFocusConsumed(sequence);
    });
}

// ---- Overlay -------------------------------------------------------------------------------

void SectionEditorBody::syncRichBinding() {
    introField_.syncBinding(mediaRevision_);
}

void SectionEditorBody::syncSecondaryOverlay() {
    NodeEditorOverlayBridge *bridge = inputs_.bridge.data();
    const node_editing::SessionPtr session =
        currentNodeId_ ? container_->read(node_editing::sessionForNodeProvider(*currentNodeId_))
                       : nullptr;
    // The overlay list is published again when one of these parts differs, not on every update.
    // Objects are compared by address, so a replaced session counts and one altered in place does
    // not.
    const auto key = std::make_tuple(
        static_cast<const void *>(bridge), inputs_.sessionId,
        static_cast<const void *>(index_.get()), static_cast<const void *>(session.get()),
        static_cast<const void *>(inputs_.controller.data()),
        static_cast<const void *>(inputs_.transaction.get()), currentNodeId_);
    if (secondaryKey_ == key)
        return;
    secondaryKey_ = key;
    childList_.publish();
}

// ---- Media ---------------------------------------------------------------------------------

void SectionEditorBody::insertSectionImage(rich_text::Controller *controller) {
    QCoro::connect(insertSectionMedia(controller, false), QCoreApplication::instance(),
                   [](bool) {});
}

void SectionEditorBody::insertSectionVideo(rich_text::Controller *controller) {
    QCoro::connect(insertSectionMedia(controller, true), QCoreApplication::instance(), [](bool) {});
}

// Picks a file, registers it as a pending upload of the node, adds an entry to the media list and
// puts the embed into the text. They share one embed id, which lets removeSectionPendingMedia take
// the upload and the entry away together. False means nothing was added.
QCoro::Task<bool> SectionEditorBody::insertSectionMedia(rich_text::Controller *controller,
                                                        bool isVideo) {
    // The pick may outlive the view: what the await needs is taken now.
    const QPointer<SectionEditorBody> self(this);
    const QPointer<rich_text::Controller> target(controller);
    const std::shared_ptr<state::Container> container = container_;
    const app::AppMediaPicker picker = container->read(rich_content::mediaPickerProvider);
    auto picking =
        rich_content::pickAndPreparePendingMedia(QPointer<QWidget>(this), isVideo, picker);
    const rich_content::MediaPrepareResult result = co_await std::move(picking);

    if (std::holds_alternative<rich_content::MediaPrepareUnsupported>(result)) {
        if (self && self->isMounted())
            app::showThemedToast(self, QStringLiteral("当前运行环境不支持媒体选择"));
        co_return false;
    }
    if (const auto *error = std::get_if<rich_content::MediaPrepareError>(&result)) {
        if (self && self->isMounted())
            app::showThemedToast(self, QStringLiteral("媒体选择出错"), error->error);
        co_return false;
    }
    const auto *prepared = std::get_if<rich_content::MediaPrepared>(&result);
    if (!prepared || !self || !self->currentNodeId_ || !self->inputs_.args)
        co_return false;

    const auto kind =
        isVideo ? node_editing::PendingMediaKind::video : node_editing::PendingMediaKind::image;
    node_editing::PendingMediaUpload upload = rich_content::pendingUploadOf(prepared->media);
    upload.nodeId = *self->currentNodeId_;
    upload.spectrumId = self->inputs_.args->spectrumId;
    upload.deltaType = node_editing::deltaTypeOf(node_editing::MediaDeltaTarget::introBody);
    upload.kind = kind;
    // Copied out because upload is moved away in the next step, while the list entry and the embed
    // still need the id.
    const QString embedId = upload.embedId;
    container->notifier(node_editing::pendingMediaProvider).registerUpload(std::move(upload));

    // A new list is made and handed to setMedia, so in a mounted view the builders and the toolbar
    // binding are synced before the embed enters the text.
    SectionMediaList next = self->inputs_.media ? *self->inputs_.media : SectionMediaList();
    next.push_back(rich_content::pendingCosIndexOf(embedId, kind));
    self->setMedia(std::move(next));
    if (target) {
        rich_content::insertPendingMediaEmbed(*target, embedId, kind);
        // The picker gave the focus back to the toolbar: typing goes on after the medium.
        rich_text::focusEditorOf(target);
    }
    co_return true;
}

void SectionEditorBody::removeSectionPendingMedia(const QString &embedId) {
    // The upload and its list entry go together; an entry left behind would name an upload that is
    // no longer registered.
    container_->notifier(node_editing::pendingMediaProvider).remove(embedId);
    if (inputs_.media)
        setMedia(withoutSectionMediaKey(*inputs_.media, embedId));
}

void SectionEditorBody::removeSyncedSectionMediaByCosKey(const QString &key) {
    if (inputs_.media)
        setMedia(withoutSectionMediaKey(*inputs_.media, key));
}

void SectionEditorBody::onSectionStandardImageRemoved(const QString &url) {
    if (const std::optional<QString> key = sectionCosKeyOfImageUrl(url); key && inputs_.media)
        setMedia(withoutSectionMediaKey(*inputs_.media, *key));
}

void SectionEditorBody::setMedia(SectionMediaList next) {
    if (!inputs_.media)
        return;
    *inputs_.media = std::move(next);
    // The list is overwritten in place and its pointer stays the same, so the raised revision is
    // what lets the builder key tell the change. It has to be raised before the sync calls below.
    ++mediaRevision_;
    if (!isMounted())
        return;
    syncEmbedBuilders();
    syncRichBinding();
}

void SectionEditorBody::syncMediaReset() {
    if (mediaResetKey_ == currentNodeId_)
        return;
    mediaResetKey_ = currentNodeId_;
    // After a change of node the shared list is set back to the media stored in that node. Node
    // and list are read when the work runs, and an equal list is left alone, which spares a
    // revision and new builders.
    runAfterFrame([this] {
        if (!inputs_.content.node || !inputs_.media)
            return;
        SectionMediaList stored = copyIntroMedia(*inputs_.content.node);
        if (!sameSectionMedia(*inputs_.media, stored))
            setMedia(std::move(stored));
    });
}

void SectionEditorBody::syncResignDecision() {
    const auto key = std::make_tuple(currentNodeId_, pendingSignature_);
    if (resignKey_ == key)
        return;
    resignKey_ = key;
    if (!currentNodeId_ || !inputs_.media)
        return;
    const QUuid node = *currentNodeId_;
    const QSet<QString> current = sectionPendingKeys(pendingUploads_);
    // Tested before lastEnteredNodeId_ is set. Entering a node goes by its list and the uploads
    // still pending; later runs get the earlier set as well, so an upload that has left can be
    // told: with {a, b} before and {b} now, that is a.
    const bool entered = lastEnteredNodeId_ != node;
    // The remembered set is replaced on entry too, so the keys of another node are not taken for
    // finished uploads next time.
    const QSet<QString> previous = std::exchange(rememberedPendingKeys_, current);
    const SectionMediaList targets =
        entered ? sectionResignTargetsOnNodeEnter(*inputs_.media, current)
                : sectionResignTargetsOnPendingPromoted(*inputs_.media, current, previous);
    if (entered)
        lastEnteredNodeId_ = node;
    if (!targets.isEmpty())
        scheduleRefresh(targets,
                        entered ? QStringLiteral("node-enter") : QStringLiteral("pending-promoted"),
                        node);
}

void SectionEditorBody::scheduleRefresh(SectionMediaList targets, const QString &reason,
                                        const QUuid &nodeId) {
    // Queued, so the signing starts after update() has finished; with this as context the call is
    // dropped if the view goes first.
    QMetaObject::invokeMethod(
        this,
        [this, targets = std::move(targets), reason, nodeId] {
            launch(refreshSectionSignedUrls(targets, reason, nodeId));
        },
        Qt::QueuedConnection);
}

QCoro::Task<> SectionEditorBody::refreshSectionSignedUrls(SectionMediaList targets, QString reason,
                                                          QUuid nodeId) {
    if (targets.isEmpty())
        co_return;
    // One refresh runs at a time. A later call leaves just a flag, not its targets, because the
    // targets are worked out afresh from the list when the running one ends.
    if (refreshInFlight_) {
        refreshQueued_ = true;
        co_return;
    }
    refreshInFlight_ = true;
    emit signedUrlRefreshStarted(reason, keysOf(targets));
    const QPointer<SectionEditorBody> self(this);
    std::exception_ptr failure;
    try {
        // Copies are sent to the signing, so it does not touch the entries that the views hold at
        // the moment.
        SectionMediaList copies;
        for (const auto &item : targets)
            copies.push_back(node_content::copyCosIndex(*item));
        const auto client = container_->read(app::clientProvider);
        auto signing =
            node_content::getSectionCosContent(client, copies, nodeId, inputs_.args->spectrumId);
        const SectionMediaList signedItems = co_await std::move(signing);
        // The answer may arrive after the view has moved to another node; its addresses are then
        // dropped.
        if (self && self->isMounted() && self->currentNodeId_ == nodeId && self->inputs_.media) {
            // Items without an address are skipped, so an entry keeps the one it has rather than
            // getting an empty one.
            QHash<QString, QString> urls;
            for (const auto &item : signedItems)
                if (item->stringUrl && !item->stringUrl->isEmpty())
                    urls.insert(item->stringUuidKey, *item->stringUrl);
            if (!urls.isEmpty()) {
                // The loop goes over the present list, so entries added during the wait survive
                // and the order stays. With [a, b, c] in it and b signed, a and c go in as the
                // same objects and b as a copy with the new address.
                SectionMediaList next;
                for (const auto &item : *self->inputs_.media) {
                    const auto url = urls.constFind(item->stringUuidKey);
                    if (url == urls.constEnd()) {
                        next.push_back(item);
                        continue;
                    }
                    auto copy = node_content::copyCosIndex(*item);
                    copy->stringUrl = *url;
                    next.push_back(std::move(copy));
                }
                self->setMedia(std::move(next));
            }
        }
    } catch (...) {
        // Kept past the handler so that success and failure share the steps below; without them
        // refreshInFlight_ would stay true and block later refreshes.
        failure = std::current_exception();
    }
    if (failure)
        app::logFailure(QStringLiteral("[section-media] refreshSignedUrls(") + reason +
                            QStringLiteral(") failed: "),
                        failure);
    if (!self)
        co_return;
    // Released before a retry is scheduled, or the retry would find a refresh in flight and just
    // set the flag again.
    self->refreshInFlight_ = false;
    if (!self->refreshQueued_ || !self->isMounted())
        co_return;
    self->refreshQueued_ = false;
    const std::optional<QUuid> current = self->currentNodeId_;
    if (!current || !self->inputs_.media)
        co_return;
    // The pending uploads are read anew, and for the present node, which may differ from the one
    // signed above.
    const QSet<QString> pendingKeys = sectionPendingKeys(sectionPendingUploads(
        self->container_->read(node_editing::pendingMediaProvider), *current));
    SectionMediaList retry = sectionResignTargetsOnNodeEnter(*self->inputs_.media, pendingKeys);
    if (!retry.isEmpty())
        self->scheduleRefresh(std::move(retry), QStringLiteral("queued-retry"), *current);
}

// ---- Solution flow -------------------------------------------------------------------------

QCoro::Task<> SectionEditorBody::handleInsertOrEditSectionTemplate(
    bool editOnly, std::optional<node_editing::SolutionFlowFocusContext> focusContext) {
    if (!currentNodeId_)
        co_return;
    // The flow editor may outlive this view: what comes after the await is taken now.
    const QPointer<SectionEditorBody> self(this);
    const std::shared_ptr<state::Container> container = container_;
    const QPointer<rich_text::Controller> controller = inputs_.controller;
    const std::shared_ptr<node_editing::NodeEditTransaction> transaction = inputs_.transaction;
    const QUuid nodeId = *currentNodeId_;
    // The scope is the section node itself: its id without braces is the reference under which the
    // flow is looked up, edited and shown in the text.
    const QString scopeRefId = nodeId.toString(QUuid::WithoutBraces);
    constexpr auto scopeKind = protocol::SolutionFlowScopeKind::section;

    // The session's draft comes first because it can hold changes the map lacks; the map's stored
    // flow is searched only if there is no draft. With neither, the editor opens without a flow.
    node_editing::SolutionFlowPtr flow;
    if (const node_editing::SessionPtr session =
            container->read(node_editing::sessionForNodeProvider(nodeId));
        session && session->transaction)
        flow = node_editing::findSolutionFlowByScope(session->transaction->solutionFlowDrafts(),
                                                     scopeKind, scopeRefId);
    if (const auto &mindmap = container->read(authoring::editMindmapProvider);
        !flow && mindmap.hasValue())
        for (const authoring::FlowPtr &stored : mindmap.value()->history().solutionFlows)
            if (stored && stored->scopeKind == scopeKind && stored->scopeRefId == scopeRefId) {
                // A copy, so that editing does not reach into the map's history.
                flow = std::make_shared<protocol::SolutionFlow>(*stored);
                break;
            }

    node_editing::SolutionFlowEditPageArgs args;
    args.embedBuilders = flowBuilders_;
    args.index = index_;
    args.flow = std::move(flow);
    if (focusContext) {
        args.initialField = focusContext->field;
        args.initialSegmentId = focusContext->segmentId;
        args.initialStepKey = focusContext->stepKey;
    }
    args.insertImage = introField_.insertImageAction();
    args.insertVideo = introField_.insertVideoAction();
    args.previewNode = [self](node_editing::ConstNodePtr node) {
        if (self)
            self->openNodePreview(node);
    };
    args.nodeId = nodeId;
    args.scopeKind = scopeKind;
    args.scopeRefId = scopeRefId;
    const node_editing::ShowSolutionFlowEditPage show =
        container->read(node_editing::showSolutionFlowEditPageProvider);
    auto editing = show(QPointer<QWidget>(this), std::move(args));
    const node_editing::SolutionFlowPtr saved = co_await std::move(editing);
    // No flow came back: drafts, text and the record of the edit stay as they are.
    if (!saved)
        co_return;

    // The saved flow is kept in the transaction even when this view has gone meanwhile: the
    // page's save still carries it.
    if (transaction) {
        transaction->setSolutionFlowDrafts(
            node_editing::upsertSolutionFlowsByScope(transaction->solutionFlowDrafts(), {saved}));
        container->notifier(node_editing::nodeEditSessionStackProvider).refreshTop();
    }
    // One block shows the flow: a text that holds it already only opened the flow.
    if (!editOnly && self && self->isMounted() && controller &&
        !solution_flow::holdsFlowBlock(controller->document(), scopeKind, {scopeRefId}))
        insertBlockAtSelectionBase(
            *controller, solution_flow::SolutionFlowBlockEmbed::fromScope(scopeKind, scopeRefId));
    // Reached for an edit from the block as well as for an insert. It uses the captured container
    // and id, so it works without the view.
    container->notifier(authoring::editMindmapProvider).recordUserEdit(nodeId);
}

void SectionEditorBody::openNodePreview(const node_editing::ConstNodePtr &node) {
    if (!index_ || !inputs_.args || !node)
        return;
    const node_editing::ContentInitArgsPtr args =
        inputs_.args->copyWith(node, inputs_.args->effectiveIndex());
    const node_editing::SessionPtr session =
        currentNodeId_ ? container_->read(node_editing::sessionForNodeProvider(*currentNodeId_))
                       : nullptr;
    const auto transaction =
        session && session->transaction ? session->transaction : inputs_.transaction;
    // The factory holds its own copies, so the edit button can be made without reading this view's
    // members.
    node_content::previewNode(args, this, [args, session, transaction, node] {
        return QList<QWidget *>{
            new node_content::EmbeddedNodeEditButton(args, session, transaction, node)};
    });
}

}  // namespace node_editor
