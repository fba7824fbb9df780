#pragma once

// "警告": a recycle-bin or paste-board action needs a synchronised session and this one is not.
// "同步" synchronises and closes; the blocked action is not repeated.

#include <QCoro/QCoroTask>

#include <memory>

class QWidget;

namespace state {
class Container;
}

namespace ui {
class Dialog;
}

namespace mindmap_editor {

class UnsyncNodeDeleteDialog {
public:
    // Made on the window, not opened; "同步" runs the sync of the session in the container.
    static ui::Dialog *build(QWidget *window, std::shared_ptr<state::Container> container);
    // Opens it and completes when it has closed.
    static QCoro::Task<void> show(QWidget *context);
};

}  // namespace mindmap_editor
