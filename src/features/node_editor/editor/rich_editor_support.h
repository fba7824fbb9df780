#pragma once

// What the node editor's rich-text editors (title, problem content, final answer, section)
// share: the default to-do dialog, where a block from a toolbar goes, the editing session's
// save flags following the editor's draft.

#include "lib/delta/delta.h"
#include "lib/rich_text/editor/embed_builder.h"
#include "services/workspace/active_scope.h"

#include <QPointer>
#include <QString>
#include <QUuid>

#include <functional>
#include <memory>
#include <optional>

class QWidget;

namespace rich_text {
class Controller;
class Editor;
}  // namespace rich_text

namespace state {
class Container;
}  // namespace state

namespace node_editor {

class NodeEditorOverlayBridge;

// Opens the to-do dialog for the controller; the default is showTodoInputDialog.
using TodoDialogOpener = std::function<void(QWidget *context, rich_text::Controller *)>;
void openTodoInputDialog(QWidget *context, rich_text::Controller *controller);

// The editable marks of a node's rich text: formulas and author to-do marks.
rich_text::EmbedBuilders editableMarkBuilders(std::weak_ptr<state::Container> container);

// Where a block from a toolbar goes: the selection's base; before the final line break while the
// text has no selection (never focused), so the block never lands at a negative offset.
qsizetype blockInsertOffset(const rich_text::Controller &controller);
// Inserts the embed there, replacing nothing, the caret after it.
void insertBlockAtSelectionBase(rich_text::Controller &controller, const delta::Json &embed);

// The rich-text editor of a node's text: the sizes small, large and huge at 12, 24 and 36, the
// editable wiring with the given builders, as tall as its document and at least
// `minimumHeight` (the page scrolls, not the text), inside the context-menu region that answers
// InsertTodoIntent with the to-do dialog.
struct NodeRichEditor {
    rich_text::Editor *editor = nullptr;
    QWidget *region = nullptr;
};
NodeRichEditor buildNodeRichEditor(rich_text::Controller *controller, const QString &placeholder,
                                   rich_text::EmbedBuilders builders, int minimumHeight,
                                   QWidget *parent);

// A rich editor live and focused owns the workspace's focus scope with its controller, and the
// overlay hears of it; otherwise a scope it held becomes none and the overlay forgets it.
void publishEditorFocus(state::Container &container, NodeEditorOverlayBridge *bridge,
                        const QString &sessionId, tools::AppFocusScope scope,
                        rich_text::Controller *controller, bool liveAndFocused);

// Registers an editor's toolbar binding with the overlay for its scope and session. The insert
// callbacks run only while `owner` lives: the overlay may keep the binding longer.
void registerRichBinding(NodeEditorOverlayBridge &bridge, tools::AppFocusScope scope,
                         const QString &sessionId, rich_text::Controller *controller,
                         rich_text::Editor *editor, QObject *owner,
                         std::function<void(rich_text::Controller *)> onInsertImage,
                         std::function<void(rich_text::Controller *)> onInsertVideo);

// What one registration of a view with the overlay follows, an overlay and a session, and
// whether something is held there: following another withdraws it from the one before.
class OverlayRegistration {
public:
    using Withdraw = std::function<void(NodeEditorOverlayBridge &bridge, const QString &sessionId)>;

    explicit OverlayRegistration(Withdraw withdraw);

    // False when it follows these already.
    bool follow(NodeEditorOverlayBridge *bridge, const QString &sessionId);
    void markHeld() { held_ = true; }
    void withdraw();

    NodeEditorOverlayBridge *bridge() const;
    const QString &sessionId() const { return sessionId_; }

private:
    Withdraw withdraw_;
    QPointer<NodeEditorOverlayBridge> bridge_;
    QString sessionId_;
    bool held_ = false;
};

// Runs work after the frame, and only while its view is still mounted.
using AfterFrame = std::function<void(std::function<void()>)>;

// The editing session's save flags follow the node editor, in the name of its session (its
// overlay session id), which takes the mark back when it closes: once the author's change has
// reached the editor's notifiers (an answer is stored after its change), the mark stands while
// the editor holds a draft the map lacks, and goes when the change was undone. The changes of
// one turn of the event loop are looked at once.
class SessionDirtyMark {
public:
    // Whether the mark stood after the last change this editor reported.
    bool isMarked() const { return marked_; }
    // A change of the author's in the editor of `nodeId` (none while the content has not
    // loaded: the change counts). Marking rebuilds the views around the editor and can take the
    // caret from the field being typed in: a focus node that had focus gets it back after the
    // frame.
    void follow(const std::shared_ptr<state::Container> &container, const QString &editorSessionId,
                std::optional<QUuid> nodeId, QWidget *preserveFocusNode,
                const AfterFrame &afterFrame);

private:
    bool marked_ = false;
    bool queued_ = false;
};

}  // namespace node_editor
