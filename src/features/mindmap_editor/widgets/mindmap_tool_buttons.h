#pragma once

// The editing session's buttons over the map: undo and redo (the history commands), the
// add-root button in the session's three states, and the add-root sheet they and the empty
// map's guide open.

#include "features/mindmap_editor/widgets/queued_consumer.h"
#include "shared/mindmap/views/mindmap_view.h"

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <memory>
#include <optional>

namespace authoring {
class EditMindmapState;
}

namespace ui {
class IconButton;
}

namespace mindmap_editor {

// Opens the add sheet for a new root node (its positions: the roots and the end) and completes
// when it closes. Saving appends at the chosen position; a node from the paste board is linked
// in as a root there.
QCoro::Task<> showAddRootNodeSheet(QWidget *context, const authoring::EditMindmapState &state,
                                   std::shared_ptr<state::Container> ref);

// Runs a command of the registry for the view without awaiting it; a failure is logged.
void runCommandFor(QWidget *view, const QString &id);

// Undo of the session's history: enabled only while the loaded state can undo, and rebuilt only
// when that answer changes.
class UndoButton : public QWidget {
    Q_OBJECT

public:
    explicit UndoButton(QWidget *parent);
    ui::IconButton *button() const { return button_; }

private:
    void refresh();

    ui::IconButton *button_;
    QueuedConsumer consumer_;
    std::optional<bool> canUndo_;
};

// Redo: a spinner while the session loads, the error view when it failed, else the button,
// enabled while the state can redo.
class RedoButton : public QWidget {
    Q_OBJECT

public:
    explicit RedoButton(QWidget *parent);
    // Null while the session is not loaded.
    ui::IconButton *button() const { return button_; }
    QWidget *content() const { return content_; }

private:
    void refresh();

    QPointer<QWidget> content_;
    QPointer<ui::IconButton> button_;
    QueuedConsumer consumer_;
    enum class Shown { nothing, button, error, loading };
    Shown shown_ = Shown::nothing;
};

// The add-root button following the session: ready with a loaded state (a press opens the
// add-root sheet), disabled while it loads, an error icon when it failed.
class AddRootNodeButton : public mindmap::AddRootNodeButton {
    Q_OBJECT

public:
    explicit AddRootNodeButton(QWidget *parent);

private:
    void refresh();
    void open();

    QueuedConsumer consumer_;
};

}  // namespace mindmap_editor
