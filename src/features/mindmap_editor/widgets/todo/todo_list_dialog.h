#pragma once

// The to-do list of the editing session: every open author to-do mark, newest first, each row
// leading to its node: selected in the workspace's right pane on a wide window, else opened in
// the node editor; marks in a section body or a problem statement also get the caret.

#include "features/mindmap_editor/widgets/fixed_width_dialog.h"

#include <QCoro/QCoroTask>
#include <QPointer>

#include <memory>

namespace state {
class Container;
}

namespace mindmap_editor {

class TodoListDialog : public FixedWidthDialog {
    Q_OBJECT

public:
    static constexpr int bodyWidth = 720;
    static constexpr int bodyHeight = 520;

    // `context`: the view that opened the list; a row's road to its node starts there once the
    // list has closed.
    TodoListDialog(QWidget *window, QPointer<QWidget> context);
};

// Opens the list on the context's window as an application dialog; done when it closes.
QCoro::Task<> showTodoListDialog(QWidget *context);

}  // namespace mindmap_editor
