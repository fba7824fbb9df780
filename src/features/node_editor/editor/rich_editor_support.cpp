/*
 * Builds and connects the rich-text editors of the node editor and tracks what they have published
 * outside themselves. Free functions build an editor, place blocks in its text and report its
 * focus and toolbar binding to the overlay bridge. OverlayRegistration remembers the bridge and
 * session used last, so that a view withdraws there before it publishes elsewhere.
 * SessionDirtyMark gathers the changes of one turn and marks the session after the frame; the work
 * it queues must not run once its owner is gone.
 */
#include "features/node_editor/editor/rich_editor_support.h"

#include "features/node_editor/overlay/node_editor_overlay_bridge.h"
#include "lib/rich_text/block_embed.h"
#include "lib/rich_text/controller.h"
#include "lib/rich_text/editor/editor.h"
#include "shared/authoring/edit_mindmap_notifier.h"
#include "shared/authoring/versions/draft_detector.h"
#include "shared/math_input/math_input_dialog.h"
#include "shared/rich_content/embeds/todo/author_todo_input_dialog.h"
#include "shared/rich_content/quill_editor_wiring.h"

#include <QCoro/QCoroTask>
#include <QTextEdit>
#include <QWidget>

#include <algorithm>

namespace node_editor {

void openTodoInputDialog(QWidget *context, rich_text::Controller *controller) {
    QCoro::connect(rich_content::showTodoInputDialog(context, controller), context, [] {});
}

rich_text::EmbedBuilders editableMarkBuilders(std::weak_ptr<state::Container> container) {
    return {math_input::editableMathEmbedBuilder(),
            rich_content::editableAuthorTodoEmbedBuilder(std::move(container))};
}

// The document ends with a line break that must stay last, so the offset is capped at length - 1.
// With length 6, base -1 gives 5, base 3 gives 3 and base 6 gives 5; an empty text of length 1
// gives 0.
qsizetype blockInsertOffset(const rich_text::Controller &controller) {
    const qsizetype beforeFinalBreak = std::max<qsizetype>(0, controller.length() - 1);
    const qsizetype base = controller.selection().base;
    return base < 0 ? beforeFinalBreak : std::min(base, beforeFinalBreak);
}

void insertBlockAtSelectionBase(rich_text::Controller &controller, const delta::Json &embed) {
    rich_text::insertBlockEmbed(controller, blockInsertOffset(controller), 0, embed,
                                rich_text::CaretPlacement::afterEmbed,
                                rich_text::ChangeOrigin::program);
}

NodeRichEditor buildNodeRichEditor(rich_text::Controller *controller, const QString &placeholder,
                                   rich_text::EmbedBuilders builders, int minimumHeight,
                                   QWidget *parent) {
    rich_text::EditorConfig config;
    config.placeholder = placeholder;
    config.namedSizes = {
        {QStringLiteral("small"), 12}, {QStringLiteral("large"), 24}, {QStringLiteral("huge"), 36}};
    // The wiring has to be in the config before the config is moved into the editor.
    rich_content::applyQuillEditorWiring(config, rich_content::buildEditableQuillEditorWiring(),
                                         std::move(builders));
    auto *editor = new rich_text::Editor(controller, std::move(config));
    rich_content::fitEditorToDocument(editor, minimumHeight);
    auto *region = new rich_content::QuillContextMenuRegion(editor, parent);
    rich_text::installActions(
        region, {{rich_content::InsertTodoIntent::intent,
                  [](rich_text::Editor &view) { openTodoInputDialog(&view, view.controller()); }}});
    return {editor, region};
}

void publishEditorFocus(state::Container &container, NodeEditorOverlayBridge *bridge,
                        const QString &sessionId, tools::AppFocusScope scope,
                        rich_text::Controller *controller, bool liveAndFocused) {
    auto &active = container.notifier(tools::activeScopeProvider);
    if (liveAndFocused) {
        active.setScope(scope, controller);
        if (bridge)
            bridge->reportFocus(scope, sessionId);
        return;
    }
    // Another editor may have taken the focus already; the scope is reset only if it is still this
    // one, so a late loss of focus does not wipe out the newer scope.
    if (container.read(tools::activeScopeProvider).scope == scope)
        active.setScope(tools::AppFocusScope::none);
    if (bridge)
        bridge->clearFocusFor(sessionId, scope);
}

void registerRichBinding(NodeEditorOverlayBridge &bridge, tools::AppFocusScope scope,
                         const QString &sessionId, rich_text::Controller *controller,
                         rich_text::Editor *editor, QObject *owner,
                         std::function<void(rich_text::Controller *)> onInsertImage,
                         std::function<void(rich_text::Controller *)> onInsertVideo) {
    auto binding = std::make_shared<NodeEditorRichBinding>();
    binding->controller = controller;
    binding->editorKey = editor;
    const QPointer<QObject> alive(owner);
    binding->onInsertImage = [alive,
                              insert = std::move(onInsertImage)](rich_text::Controller &target) {
        if (alive)
            insert(&target);
    };
    binding->onInsertVideo = [alive,
                              insert = std::move(onInsertVideo)](rich_text::Controller &target) {
        if (alive)
            insert(&target);
    };
    bridge.upsertRichBinding(std::move(binding), scope, sessionId);
}

OverlayRegistration::OverlayRegistration(Withdraw withdraw)
    : withdraw_(std::move(withdraw)) {}

bool OverlayRegistration::follow(NodeEditorOverlayBridge *bridge, const QString &sessionId) {
    if (bridge == bridge_ && sessionId == sessionId_)
        return false;
    // The old registration is withdrawn while bridge_ and sessionId_ still name it. A true result
    // tells the caller that nothing is held at the new place yet and it has to register again.
    withdraw();
    bridge_ = bridge;
    sessionId_ = sessionId;
    return true;
}

void OverlayRegistration::withdraw() {
    // bridge_ turns null when the bridge is destroyed, and then just the flag is reset. A second
    // call withdraws nothing, as held_ is false by then.
    if (bridge_ && held_)
        withdraw_(*bridge_, sessionId_);
    held_ = false;
}

NodeEditorOverlayBridge *OverlayRegistration::bridge() const {
    return bridge_;
}

void SessionDirtyMark::follow(const std::shared_ptr<state::Container> &container,
                              const QString &editorSessionId, std::optional<QUuid> nodeId,
                              QWidget *preserveFocusNode, const AfterFrame &afterFrame) {
    // While work is queued, further calls return, so the arguments of the first call of the turn
    // are the ones used.
    if (queued_)
        return;
    queued_ = true;
    // this is captured bare: afterFrame has to drop the work when the owning view is gone.
    afterFrame([this, weak = std::weak_ptr<state::Container>(container), editorSessionId, nodeId,
                focus = QPointer<QWidget>(preserveFocusNode), afterFrame] {
        queued_ = false;
        const auto container = weak.lock();
        if (!container || container->disposed())
            return;
        // Both are read before the marking, which can change them.
        const bool wasMarked = marked_;
        const bool hadFocus = focus && focus->hasFocus();
        auto &notifier = container->notifier(authoring::editMindmapProvider);
        if (nodeId) {
            marked_ = authoring::followEditorChange(*container, editorSessionId, *nodeId);
        } else {
            notifier.markEditorDirty(editorSessionId);
            marked_ = true;
        }
        // The focus is handed back only on the step from unmarked to marked; with a mark already
        // standing, or none set, it is left alone.
        if (!hadFocus || wasMarked || !marked_)
            return;
        afterFrame([focus] {
            if (focus && !focus->hasFocus())
                focus->setFocus();
        });
    });
}

}  // namespace node_editor
