#pragma once

// The split workspace of wide windows: the mind map panel alone (single layout), or beside the
// node editor panel with a divider whose position is saved on every move and restored at the
// next run (dual layout).

#include "lib/state_widgets/consumer.h"
#include "lib/ui/layout.h"
#include "services/workspace/workspace_layout.h"

#include <QPointer>
#include <QWidget>

#include <optional>

namespace app {

class AuthorWorkspace : public QWidget {
    Q_OBJECT

public:
    explicit AuthorWorkspace(QWidget *parent = nullptr);

    // The resizable group of the dual layout; null in the single one.
    ui::ResizablePanes *panes() const { return panes_; }
    // "author-workspace-" and the layout's name.
    QString groupKey() const;

protected:
    void resizeEvent(QResizeEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void refresh();
    void build(tools::WorkspaceLayout next);
    void applyExtents();
    double resolveWidth() const;

    state::Consumer consumer_;
    std::optional<tools::WorkspaceLayout> built_;
    QPointer<QWidget> content_;
    QPointer<ui::ResizablePanes> panes_;
    bool extentsApplied_ = false;
    QList<double> ownRatios_;  // the shares the group was sized by or saved itself
};

}  // namespace app
