#pragma once

// The split workspace of wide windows: the mind map panel alone (single layout), or beside the
// node editor panel with a divider whose position is saved on every move and restored at the
// next run (dual layout). The node editor panel is not rebuilt with the layout: while the single
// layout shows, or after the workspace has gone for a narrow window, its keeper holds it with its
// live editors, and the next dual layout shows it again.

#include "lib/state_widgets/consumer.h"
#include "lib/ui/layout.h"
#include "services/workspace/workspace_layout.h"

#include <QPointer>
#include <QWidget>

#include <optional>

namespace node_editor {
class NodeEditorPanel;
}  // namespace node_editor

namespace app {

class NodeEditorPanelKeeper;

class AuthorWorkspace : public QWidget {
    Q_OBJECT

public:
    // Keeps its node editor panel itself: across its own layouts only.
    explicit AuthorWorkspace(QWidget *parent = nullptr);
    // Takes its node editor panel from the page's keeper and hands it back there.
    explicit AuthorWorkspace(NodeEditorPanelKeeper *keeper, QWidget *parent = nullptr);

    // Gives the node editor panel to the keeper for good; the page calls it before it lets the
    // workspace go, so that the editors outlive it. The workspace builds nothing afterwards.
    void releaseNodeEditorPanel();
    node_editor::NodeEditorPanel *nodeEditorPanel() const;

    // The resizable group of the dual layout; null in the single one.
    ui::ResizablePanes *panes() const { return panes_; }
    // "author-workspace-" and the layout's name.
    QString groupKey() const;

protected:
    void resizeEvent(QResizeEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void requestRefresh();
    void refresh();
    void build(tools::WorkspaceLayout next);
    void applyExtents();
    void keepNodeEditorPanel();
    double resolveWidth() const;

    state::Consumer consumer_;
    std::optional<tools::WorkspaceLayout> built_;
    QPointer<QWidget> content_;
    QPointer<ui::ResizablePanes> panes_;
    QPointer<NodeEditorPanelKeeper> keeper_;
    QPointer<node_editor::NodeEditorPanel> panel_;
    bool released_ = false;
    bool refreshQueued_ = false;
    bool extentsApplied_ = false;
    QList<double> ownRatios_;  // the shares the group was sized by or saved itself
};

}  // namespace app
