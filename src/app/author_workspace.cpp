#include "app/author_workspace.h"

#include "app/node_editor_panel_keeper.h"
#include "features/mindmap_editor/widgets/mindmap_panel.h"
#include "features/node_editor/panels/node_editor_panel.h"
#include "lib/ui/layout.h"
#include "lib/ui/theme.h"

#include <QGuiApplication>
#include <QPainter>
#include <QScreen>
#include <QVBoxLayout>

#include <cmath>

namespace app {

using tools::WorkspaceLayout;

AuthorWorkspace::AuthorWorkspace(QWidget *parent)
    : AuthorWorkspace(nullptr, parent) {}

AuthorWorkspace::AuthorWorkspace(NodeEditorPanelKeeper *keeper, QWidget *parent)
    : QWidget(parent)
    // Outside the consumer's update: taking the panes away moves the keyboard focus, and the
    // views that hear of it publish state.
    , consumer_(this, [this] { requestRefresh(); })
    , keeper_(keeper ? keeper : new NodeEditorPanelKeeper(this)) {
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    // Built in the single layout until the provider is read from the widget's scope.
    requestRefresh();
}

void AuthorWorkspace::requestRefresh() {
    if (refreshQueued_)
        return;
    refreshQueued_ = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            refreshQueued_ = false;
            refresh();
        },
        Qt::QueuedConnection);
}

QString AuthorWorkspace::groupKey() const {
    return QStringLiteral("author-workspace-") +
           tools::workspaceLayoutName(built_.value_or(WorkspaceLayout::dual));
}

double AuthorWorkspace::resolveWidth() const {
    if (width() > 0)
        return width();
    const QScreen *screen = QGuiApplication::primaryScreen();
    return screen ? std::max(1, screen->size().width()) : 1;
}

void AuthorWorkspace::refresh() {
    // On its way out: a build now would take the kept panel into panes about to go.
    if (released_)
        return;
    const auto &state = consumer_.watch(tools::workspaceLayoutProvider);
    if (built_ != state.layout || !content_) {
        build(state.layout);
        return;
    }
    // Shares restored from the preferences after the group was built (the store is read a
    // turn after the first use) size it once more; the group's own drags do not.
    if (state.splitRatios != ownRatios_) {
        extentsApplied_ = false;
        applyExtents();
    }
}

node_editor::NodeEditorPanel *AuthorWorkspace::nodeEditorPanel() const {
    return panel_.data();
}

void AuthorWorkspace::keepNodeEditorPanel() {
    if (panel_ && keeper_)
        keeper_->keep(panel_);
    panel_ = nullptr;
}

void AuthorWorkspace::releaseNodeEditorPanel() {
    released_ = true;
    keepNodeEditorPanel();
}

void AuthorWorkspace::build(WorkspaceLayout next) {
    if (content_) {
        // The editors go on, hidden, rather than with the panes.
        keepNodeEditorPanel();
        // Out of the tree at once; deleted once the event that got here has finished.
        content_->hide();
        content_->setParent(nullptr);
        content_->deleteLater();
    }
    built_ = next;
    panes_ = nullptr;
    extentsApplied_ = false;
    if (next == WorkspaceLayout::single) {
        content_ = new mindmap_editor::MindmapPanel();
    } else {
        auto *panes = new ui::ResizablePanes(Qt::Horizontal);
        panes->addWidget(new mindmap_editor::MindmapPanel());
        panel_ = keeper_ ? keeper_->take() : new node_editor::NodeEditorPanel();
        panes->addWidget(panel_);
        // A kept panel was hidden when it left its last panes.
        panel_->show();
        panes->setObjectName(groupKey());
        connect(panes, &QSplitter::splitterMoved, this, [this] {
            QList<double> extents;
            for (int size : panes_->sizes())
                extents.append(size);
            const auto ratios = tools::detail::_ratiosFromRegions(extents);
            if (!ratios)
                return;
            ownRatios_ = tools::detail::_normalizeRatios(*ratios, int(ratios->size()));
            consumer_.container()
                .notifier(tools::workspaceLayoutProvider)
                .saveSplitRatios(ownRatios_);
        });
        panes_ = panes;
        content_ = panes;
    }
    layout()->addWidget(content_);
    applyExtents();
}

void AuthorWorkspace::applyExtents() {
    if (!panes_ || width() <= 0)
        return;
    const double width = resolveWidth();
    const int minimum = int(std::floor(tools::workspacePaneMinShare * width));
    panes_->setMinimumExtents({minimum, minimum});
    if (extentsApplied_)
        return;
    extentsApplied_ = true;
    // The stored shares size the panes only when the group is built; it keeps its own sizes
    // afterwards.
    const auto &state = consumer_.container().read(tools::workspaceLayoutProvider);
    ownRatios_ = state.splitRatios;
    const QList<double> extents = tools::detail::_resolveExtents(
        {tools::workspacePaneMinShare, tools::workspacePaneMinShare},
        tools::detail::_normalizeRatios(state.splitRatios, 2), width);
    panes_->setSizes({int(std::lround(extents.value(0))), int(std::lround(extents.value(1)))});
}

void AuthorWorkspace::resizeEvent(QResizeEvent *event) {
    QWidget::resizeEvent(event);
    applyExtents();
}

void AuthorWorkspace::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    painter.fillRect(rect(), ui::themeOf(this).background);
}

}  // namespace app
