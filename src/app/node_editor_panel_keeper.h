#pragma once

// Holds the node editor panel of a mind-map page while no workspace shows it: a window below the
// split width, or the workspace's single layout. The panel's live editors hold what the author
// typed and has not confirmed (titles, statements, flows returned from the flow page, children
// waiting in a transaction); kept here, hidden and still inside the page, they stay on the edit
// session stack, so the map counts and commits their drafts as before, and the next workspace
// shows them as they were. Nothing is confirmed or dropped on the way.

#include <QPointer>
#include <QWidget>

namespace node_editor {
class NodeEditorPanel;
}  // namespace node_editor

namespace app {

class NodeEditorPanelKeeper : public QWidget {
    Q_OBJECT

public:
    // Hidden, a child of the page whose editors it keeps: they stay in its provider scope and in
    // its page stack, where their deferred work still runs.
    explicit NodeEditorPanelKeeper(QWidget *page);

    // The kept panel, handed over to be shown again, or a new one.
    node_editor::NodeEditorPanel *take();
    // Takes the panel out of wherever it shows.
    void keep(node_editor::NodeEditorPanel *panel);
    node_editor::NodeEditorPanel *kept() const;
    // For when the editing session the panel belongs to has ended (another route took the
    // route providers): its editors go, as they would with their workspace.
    void discard();

private:
    QPointer<node_editor::NodeEditorPanel> kept_;
};

}  // namespace app
