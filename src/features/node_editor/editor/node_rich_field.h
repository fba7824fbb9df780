#pragma once

// The wiring that every rich-text field of a node editor view needs. The problem statement and
// the section introduction each hold one.

#include "features/node_editor/editor/rich_editor_support.h"
#include "shared/node_content/toolbar/node_rich_toolbar.h"

#include <QMetaObject>
#include <QObject>
#include <QString>

#include <memory>
#include <optional>
#include <tuple>

class QTextEdit;

namespace node_editor {

// The toolbar options of a node's rich text: the quill font sizes, the node editor's font
// families and the given actions.
node_content::NodeRichToolbarOptions
nodeRichToolbarOptions(node_content::ToolbarControllerAction onInsertImage,
                       node_content::ToolbarControllerAction onInsertVideo,
                       std::function<void()> onOpenSolutionFlow);

// One rich-text field: the editor on a controller that its view owns, the keyboard focus
// published to the workspace's focus scope and the overlay (and given up while the view is not
// live), the "/todo" trigger, the jump to a to-do mark, and the toolbar binding that the overlay
// shows for the field, whose image and video insertion runs only while the view lives.
class NodeRichField : public QObject {
    Q_OBJECT

public:
    struct Options {
        tools::AppFocusScope scope = tools::AppFocusScope::none;
        // Only a live view publishes the field's focus and lets it keep the keyboard.
        std::function<bool()> isLive;
        node_content::ToolbarControllerAction insertImage;
        node_content::ToolbarControllerAction insertVideo;
        // Every change of the shown document but those kept out of its history.
        std::function<void(const delta::Delta &change)> onDocumentChanged;
        // Every time the field takes or loses the keyboard, after its focus is published.
        std::function<void(bool hasFocus)> onFocusChanged;
    };

    // `view` shows the field; the insert actions run only while it lives.
    NodeRichField(std::shared_ptr<state::Container> container, Options options, QWidget *view);
    ~NodeRichField() override;

    // The editor on `controller` as buildNodeRichEditor makes it, laid out in `parent`; gives the
    // region that holds it.
    QWidget *build(rich_text::Controller *controller, const QString &placeholder,
                   rich_text::EmbedBuilders builders, int minimumHeight, QWidget *parent);
    // Forgets the editor before the views around it go.
    void drop();
    // The view goes: the editor is forgotten and the overlay left.
    void leave();

    rich_text::Editor *editor() const;
    rich_text::Controller *controller() const;

    // The overlay and session the field reports to; the binding leaves a previous one at once.
    void setOverlay(NodeEditorOverlayBridge *bridge, const QString &sessionId);
    // Registers the toolbar binding after the frame when the editor, the overlay or `revision`
    // (what the insert actions depend on) changed since the last registration.
    void syncBinding(int revision = 0);

    // Focused in a live view: the field owns the workspace's focus scope; else it gives it up.
    void publishFocus();
    // After the frame, a field of a view that is not live gives the keyboard up.
    void releaseFocusIfNotLive();

    // Looked at once the current change is done: "/todo" just typed opens the to-do dialog.
    void checkTodoTrigger();
    // After the frame, the caret goes to the to-do mark and the field takes the keyboard; the
    // pending jump is then done. False when the document has no such mark.
    bool jumpToTodo(const QString &todoId);

    // The insert actions, each doing nothing once the view has gone.
    node_content::ToolbarControllerAction insertImageAction() const;
    node_content::ToolbarControllerAction insertVideoAction() const;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    bool isLive() const { return !options_.isLive || options_.isLive(); }

    std::shared_ptr<state::Container> container_;
    Options options_;
    QPointer<QWidget> view_;
    OverlayRegistration overlay_;
    QPointer<rich_text::Editor> editor_;
    // Held apart from the editor: it still sends events while the editor around it is deleted.
    QPointer<QTextEdit> textEdit_;
    QPointer<rich_text::Controller> controller_;
    QMetaObject::Connection documentConnection_;
    std::optional<std::tuple<const void *, QString, const void *, const void *, int>> bindingKey_;
};

}  // namespace node_editor
