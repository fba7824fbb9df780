#pragma once

// What the node editor's rich-text editors (title, problem content, final answer, section)
// share: the "/todo" trigger, the default to-do dialog, marking the editing session dirty once per
// mounted editor, and a frameless editor as tall as its document.

#include <QPointer>

#include <functional>

class QWidget;

namespace rich_text {
class Controller;
class Editor;
}  // namespace rich_text

namespace state {
class Container;
}  // namespace state

namespace node_editor {

// Without a frame or scroll bars, and as tall as its document (at least `minimumHeight`): the
// page around it scrolls, not the editor.
void fitEditorToDocument(rich_text::Editor *editor, int minimumHeight);

// Opens the to-do dialog for the controller; the default is showTodoInputDialog.
using TodoDialogOpener = std::function<void(QWidget *context, rich_text::Controller *)>;
void openTodoInputDialog(QWidget *context, rich_text::Controller *controller);

// "/todo" typed just before a collapsed caret is removed, the caret left where it began. True
// when it was there.
bool takeTodoTrigger(rich_text::Controller &controller);

// Runs work after the frame, and only while its view is still mounted.
using AfterFrame = std::function<void(std::function<void()>)>;

// The editing session is marked dirty at most once per mounted editor.
class SessionDirtyMark {
public:
    bool isMarked() const { return marked_; }
    // Marking rebuilds the views around the editor and can take the caret from the field being
    // typed in: a focus node that had focus gets it back after the frame.
    void markOnce(state::Container &container, QWidget *preserveFocusNode,
                  const AfterFrame &afterFrame);

private:
    bool marked_ = false;
};

}  // namespace node_editor
