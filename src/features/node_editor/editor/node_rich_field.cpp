/*
 * Ties one rich-text editor to the view around it. build() puts an editor on the caller's
 * controller and watches its text widget, eventFilter() turns that widget's focus events into
 * published focus, and syncBinding() registers the toolbar binding with the overlay that
 * setOverlay() named before. Steps that move focus, set the selection or register the binding wait
 * until after the frame and then look at their pointers again, because editor, controller or
 * bridge may have gone meanwhile. drop() undoes build() and also opens each new build, so one
 * field can serve several editors in turn.
 */
#include "features/node_editor/editor/node_rich_field.h"

#include "features/node_editor/overlay/node_editor_overlay_bridge.h"
#include "lib/rich_text/controller.h"
#include "lib/rich_text/editor/editor.h"
#include "lib/ui/after_frame.h"
#include "services/node_editing/pending_todo_focus.h"
#include "shared/rich_content/embeds/todo/author_todo_utils.h"
#include "shared/rich_content/embeds/todo/todo_trigger.h"
#include "shared/rich_content/toolbar/quill_toolbar_tables.h"

#include <QEvent>
#include <QTextEdit>
#include <QWidget>

namespace node_editor {

node_content::NodeRichToolbarOptions
nodeRichToolbarOptions(node_content::ToolbarControllerAction onInsertImage,
                       node_content::ToolbarControllerAction onInsertVideo,
                       std::function<void()> onOpenSolutionFlow) {
    node_content::NodeRichToolbarOptions options;
    options.fontSizeItems = rich_content::buildQuillFontSizeItems();
    options.fontFamilies = node_content::nodeRichToolbarFontFamilies();
    options.onInsertImage = std::move(onInsertImage);
    options.onInsertVideo = std::move(onInsertVideo);
    options.onOpenSolutionFlow = std::move(onOpenSolutionFlow);
    return options;
}

NodeRichField::NodeRichField(std::shared_ptr<state::Container> container, Options options,
                             QWidget *view)
    : container_(std::move(container))
    , options_(std::move(options))
    , view_(view)
    , overlay_([scope = options_.scope](NodeEditorOverlayBridge &bridge, const QString &sessionId) {
        // The scope is copied into the callback, so removing a binding doesn't read the field's
        // options.
        bridge.removeRichBinding(scope, sessionId);
    }) {}

NodeRichField::~NodeRichField() {
    leave();
}

void NodeRichField::leave() {
    drop();
    overlay_.follow(nullptr, QString());
}

QWidget *NodeRichField::build(rich_text::Controller *controller, const QString &placeholder,
                              rich_text::EmbedBuilders builders, int minimumHeight,
                              QWidget *parent) {
    // Without this, a second build on the same controller would leave the old connection in place,
    // and each change would reach onDocumentChanged twice.
    drop();
    const NodeRichEditor built =
        buildNodeRichEditor(controller, placeholder, std::move(builders), minimumHeight, parent);
    editor_ = built.editor;
    controller_ = controller;
    textEdit_ = editor_->textEdit();
    // The filter sits on the inner text widget because that is the one that receives the focus
    // events.
    textEdit_->installEventFilter(this);
    // Decided once per build: a callback has to be in the options before build() runs.
    if (options_.onDocumentChanged)
        documentConnection_ = connect(controller, &rich_text::Controller::documentChanged, this,
                                      [this](const delta::Delta &change, const delta::Delta &,
                                             rich_text::ChangeOrigin origin) {
                                          // Kept out of the history: the program's own change
                                          // (blocks a sync renamed), not the author's.
                                          if (origin != rich_text::ChangeOrigin::silent)
                                              options_.onDocumentChanged(change);
                                      });
    return built.region;
}

rich_text::Editor *NodeRichField::editor() const {
    return editor_;
}

rich_text::Controller *NodeRichField::controller() const {
    return controller_;
}

void NodeRichField::drop() {
    // On a field that was never built the connection is empty and the pointers are null, so drop()
    // changes nothing there.
    QObject::disconnect(documentConnection_);
    if (textEdit_)
        textEdit_->removeEventFilter(this);
    textEdit_ = nullptr;
    editor_ = nullptr;
    controller_ = nullptr;
    // A new editor may come at the old one's address: it registers afresh.
    bindingKey_.reset();
}

void NodeRichField::setOverlay(NodeEditorOverlayBridge *bridge, const QString &sessionId) {
    overlay_.follow(bridge, sessionId);
}

void NodeRichField::syncBinding(int revision) {
    // The pointers serve as plain addresses to compare and are not followed through the key. The
    // same editor with revision 1 instead of 0 gives another key and so registers again.
    const auto key =
        std::make_tuple(static_cast<const void *>(overlay_.bridge()), overlay_.sessionId(),
                        static_cast<const void *>(controller_.data()),
                        static_cast<const void *>(editor_.data()), revision);
    if (!overlay_.bridge() || !controller_ || !editor_ || bindingKey_ == key)
        return;
    // Stored before the deferred step runs, so a second call within the same frame doesn't queue a
    // second registration.
    bindingKey_ = key;
    ui::afterFrame(view_.data(), [self = QPointer(this)] {
        if (!self || !self->overlay_.bridge() || !self->controller_ || !self->editor_)
            return;
        registerRichBinding(*self->overlay_.bridge(), self->options_.scope,
                            self->overlay_.sessionId(), self->controller_, self->editor_,
                            self->view_, self->options_.insertImage, self->options_.insertVideo);
        self->overlay_.markHeld();
    });
}

void NodeRichField::publishFocus() {
    // A view that is not live publishes "not focused" even while its text widget still holds the
    // keyboard.
    publishEditorFocus(*container_, overlay_.bridge(), overlay_.sessionId(), options_.scope,
                       controller_, isLive() && textEdit_ && textEdit_->hasFocus());
}

void NodeRichField::releaseFocusIfNotLive() {
    if (isLive())
        return;
    ui::afterFrame(view_.data(), [self = QPointer(this)] {
        // Asked again here since the view may have become live before the frame ended.
        // clearFocus() then sends a FocusOut, which comes back through eventFilter() and publishes
        // the loss.
        if (self && !self->isLive() && self->textEdit_ && self->textEdit_->hasFocus())
            self->textEdit_->clearFocus();
    });
}

bool NodeRichField::eventFilter(QObject *watched, QEvent *event) {
    if (textEdit_ && watched == textEdit_ &&
        (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut)) {
        publishFocus();
        if (options_.onFocusChanged)
            options_.onFocusChanged(event->type() == QEvent::FocusIn);
        if (event->type() == QEvent::FocusIn)
            releaseFocusIfNotLive();
    }
    // The base class returns false, so the text widget still handles the event itself.
    return QObject::eventFilter(watched, event);
}

void NodeRichField::checkTodoTrigger() {
    // With the field as context, a queued call is discarded if the field is destroyed first.
    QMetaObject::invokeMethod(
        this,
        [this] {
            if (!controller_ || !rich_content::takeTodoTrigger(*controller_) || !view_ || !editor_)
                return;
            openTodoInputDialog(editor_, controller_);
        },
        Qt::QueuedConnection);
}

bool NodeRichField::jumpToTodo(const QString &todoId) {
    if (!controller_)
        return false;
    // Searched at once so that the caller gets its answer now, while the caret moves later.
    const std::optional<qsizetype> offset =
        rich_content::findTodoOffsetInDelta(controller_->document(), todoId);
    if (!offset)
        return false;
    ui::afterFrame(view_.data(), [self = QPointer(this), offset = *offset] {
        if (!self || !self->controller_ || !self->textEdit_)
            return;
        self->controller_->updateSelection(rich_text::TextSelection::collapsed(offset));
        self->textEdit_->setFocus();
        // Cleared last: if the field goes before the frame ends, the pending jump stays set.
        self->container_->notifier(node_editing::pendingTodoFocusProvider).clear();
    });
    return true;
}

node_content::ToolbarControllerAction NodeRichField::insertImageAction() const {
    // Captures the guarded view and a copy of the action rather than the field, so the result can
    // still be called after the field is gone.
    return [view = view_, insert = options_.insertImage](rich_text::Controller *controller) {
        if (view)
            insert(controller);
    };
}

node_content::ToolbarControllerAction NodeRichField::insertVideoAction() const {
    return [view = view_, insert = options_.insertVideo](rich_text::Controller *controller) {
        if (view)
            insert(controller);
    };
}

}  // namespace node_editor
