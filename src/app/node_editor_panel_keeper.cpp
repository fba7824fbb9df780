#include "app/node_editor_panel_keeper.h"

#include "features/node_editor/panels/node_editor_panel.h"

namespace app {

NodeEditorPanelKeeper::NodeEditorPanelKeeper(QWidget *page)
    : QWidget(page) {
    setObjectName(QStringLiteral("nodeEditorPanelKeeper"));
    hide();
}

node_editor::NodeEditorPanel *NodeEditorPanelKeeper::kept() const {
    return kept_.data();
}

node_editor::NodeEditorPanel *NodeEditorPanelKeeper::take() {
    node_editor::NodeEditorPanel *panel = kept_.data();
    kept_ = nullptr;
    if (!panel)
        return new node_editor::NodeEditorPanel();
    panel->setParked(false);
    return panel;
}

void NodeEditorPanelKeeper::keep(node_editor::NodeEditorPanel *panel) {
    if (!panel || panel == kept_)
        return;
    // One panel per page: a second one would hold the same sessions twice.
    discard();
    panel->setParked(true);
    panel->hide();
    panel->setParent(this);
    kept_ = panel;
}

void NodeEditorPanelKeeper::discard() {
    if (!kept_)
        return;
    // Deleted once the event that got here has finished, as a replaced workspace is.
    kept_->deleteLater();
    kept_ = nullptr;
}

}  // namespace app
