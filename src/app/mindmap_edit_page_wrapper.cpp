/*
 * Keeps one set of route values as the target and compares it with the shared route providers. A
 * paint schedules the write of the differing values; the providers' changes come back through the
 * consumer to refresh, which picks the content for the new state. refresh alone replaces the
 * content, and on the way decides whether the node editor panel and the session's providers are
 * carried over or let go.
 */
#include "app/mindmap_edit_page_wrapper.h"

#include "app/author_workspace.h"
#include "app/node_editor_panel_keeper.h"
#include "features/mindmap_editor/widgets/edit_mindmap_page.h"
#include "features/node_editor/overlay/node_editor_overlay_host.h"
#include "lib/router/page_stack.h"
#include "lib/ui/layout.h"
#include "lib/ui/progress.h"
#include "services/config/route_providers.h"
#include "services/workspace/platform_utils.h"
#include "services/workspace/workspace_layout.h"
#include "shared/authoring/edit_mindmap_notifier.h"
#include "shared/authoring/editing/paste_board.h"
#include "shared/authoring/session/edit_mindmap_init.h"
#include "shared/authoring/sync/problem_id_mapping.h"
#include "shared/authoring/versions/rollback_notifier.h"
#include "widgets/commands/command_registry.h"

#include <QTimer>
#include <QVBoxLayout>

namespace app {

MindmapEditPageWrapper::MindmapEditPageWrapper(MindmapRouteValues values, QWidget *parent)
    : QWidget(parent)
    , consumer_(this, [this] { refresh(); }) {
    target_ = std::move(values);
    // Normalised once here, because both refresh and syncRouteProviders compare target_ with what
    // the provider holds.
    target_.editorSessionId = normalizeEditorSessionId(target_.editorSessionId);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    keeper_ = new NodeEditorPanelKeeper(this);
    // Content is first built a turn later; with this as context the call is dropped if the page is
    // destroyed before that.
    QTimer::singleShot(0, this, [this] { refresh(); });
}

bool MindmapEditPageWrapper::shouldResetWorkspaceSelectionOnRouteSync(
    const MindmapRouteValues &current, const MindmapRouteValues &target) {
    return !(current == target);
}

MindmapRouteValues MindmapEditPageWrapper::watched() {
    // The order must follow the fields of MindmapRouteValues: three of them share one type, so a
    // swap would still compile. Watching all five makes a change to any of them call refresh.
    return {consumer_.watch(routeMindmapEditorModeProvider),
            consumer_.watch(routeSpectrumIdProvider),
            consumer_.watch(routeSpectrumProductIdProvider),
            consumer_.watch(routePublishedSpectrumVersionProvider),
            consumer_.watch(routeEditorSessionIdProvider)};
}

void MindmapEditPageWrapper::refresh() {
    const bool inSync = watched() == target_;
    const bool current = router::PageStack::isTopmost(this);
    // 0 is an empty widget for a covered page whose values are not in the providers, 1 the loading
    // page, 2 the split workspace, 3 the single page. From 2 up the route is in sync, which the
    // tests below rely on.
    int kind = 0;  // nothing
    if (!inSync)
        kind = current ? 1 : 0;
    else
        kind = tools::shouldUseSplitLayoutByInput(width()) ? 2 : 3;
    // contentKind_ starts at -1, so the first call always builds; content_ is also null once its
    // widget has been destroyed elsewhere.
    if (kind != contentKind_ || !content_) {
        // Between the two layouts of the same route the node editors stay alive, drafts and all;
        // once the route's values are another's, they end with the workspace as before.
        auto *workspace = qobject_cast<AuthorWorkspace *>(content_.data());
        // Must precede the deletion of the workspace below, or the panel would go with it.
        if (workspace && kind >= 2)
            workspace->releaseNodeEditorPanel();
        if (kind >= 2 && contentKind_ >= 2) {
            // Subscribes while the old layout still exists, so the providers have a listener
            // throughout the change.
            holdSessionState();
        } else if (kind < 2) {
            releaseSessionState();
            keeper_->discard();
        }
        // Deletion waits for the event loop; by then the new content is built and in the layout.
        if (content_)
            content_->deleteLater();
        switch (kind) {
        case 0:
            content_ = new QWidget();
            break;
        case 1: {
            auto *scaffold = new ui::Scaffold();
            auto *progress = new ui::CircularProgress();
            auto *box = new QWidget();
            auto *column = new QVBoxLayout(box);
            column->addWidget(progress, 0, Qt::AlignCenter);
            scaffold->setBody(box);
            content_ = scaffold;
            break;
        }
        case 2:
            content_ = new AuthorWorkspace(keeper_);
            break;
        default:
            content_ = new node_editor::NodeEditorOverlayHost(
                new mindmap_editor::MindmapEditPage(),
                {.enabled = true, .secondaryOverlay = false});
            break;
        }
        contentKind_ = kind;
        layout()->addWidget(content_);
    }
    // The repaint leads to paintEvent and from there to the next sync, even when the content
    // stayed as it was.
    QWidget::update();
}

void MindmapEditPageWrapper::holdSessionState() {
    state::Container &container = consumer_.container();
    // What the outgoing layout kept alive; one not built yet (the copy board before the load)
    // is left to whoever reads it first.
    const auto hold = [&](const auto &provider) {
        // Keyed by the provider's address, so crossing the width repeatedly adds no second
        // subscription, while one skipped as not built is tried again at the next crossing.
        if (heldProviders_.contains(&provider) || !container.isBuilt(provider))
            return;
        try {
            // The callback is empty because the subscription matters only as a listener. If listen
            // throws, the provider is not marked as held.
            sessionHolds_.push_back(container.listen(provider, [](const auto *, const auto &) {}));
            heldProviders_.insert(&provider);
        } catch (...) {
            // A build that fails now fails again for the layout that reads it.
        }
    };
    // The edit state with its history and unsaved edits, the rollback mode, the copied nodes,
    // the ids the last sync gave and the lock's state.
    hold(authoring::editMindmapProvider);
    hold(authoring::rollbackProvider);
    hold(authoring::pasteBoardProvider);
    hold(authoring::problemIdMappingProvider);
    hold(authoring::mindmapLockHeartbeatProvider);
}

void MindmapEditPageWrapper::releaseSessionState() {
    // Both are cleared together: an entry left in heldProviders_ would make a later hold skip a
    // provider that has no subscription.
    sessionHolds_.clear();
    heldProviders_.clear();
}

void MindmapEditPageWrapper::paintEvent(QPaintEvent *event) {
    QWidget::paintEvent(event);
    // The providers are written a turn after the frame, and only by the topmost page.
    if (syncScheduled_ || !router::PageStack::isTopmost(this))
        return;
    // Several paints before the timer fires lead to one sync. The flag is cleared before the
    // writes, so a paint they cause can schedule another.
    syncScheduled_ = true;
    QTimer::singleShot(0, this, [this] {
        syncScheduled_ = false;
        syncRouteProviders();
    });
}

void MindmapEditPageWrapper::resizeEvent(QResizeEvent *event) {
    QWidget::resizeEvent(event);
    // Only a width that changes the kind replaces the content.
    refresh();
}

void MindmapEditPageWrapper::syncRouteProviders() {
    // Checked again, since another page may have come on top after the paint.
    if (!router::PageStack::isTopmost(this))
        return;
    state::Container &container = consumer_.container();
    // A copy taken before the writes, so each comparison uses the old values even after a set has
    // changed a provider. Going from spectrum 7 to 9 with the rest equal writes only the spectrum
    // id, yet still resets the selection.
    const MindmapRouteValues current = watched();
    const bool reset = shouldResetWorkspaceSelectionOnRouteSync(current, target_);
    if (current.mode != target_.mode)
        container.notifier(routeMindmapEditorModeProvider).set(target_.mode);
    if (current.spectrumId != target_.spectrumId)
        container.notifier(routeSpectrumIdProvider).set(target_.spectrumId);
    if (current.spectrumProductId != target_.spectrumProductId)
        container.notifier(routeSpectrumProductIdProvider).set(target_.spectrumProductId);
    if (current.publishedSpectrumVersion != target_.publishedSpectrumVersion)
        container.notifier(routePublishedSpectrumVersionProvider)
            .set(target_.publishedSpectrumVersion);
    if (current.editorSessionId != target_.editorSessionId)
        container.notifier(routeEditorSessionIdProvider)
            .setEditorSessionId(target_.editorSessionId);
    if (reset) {
        container.notifier(tools::workspaceSelectedNodeProvider).clear();
        container.notifier(commands::contextMenuTargetNodeProvider).clear();
        container.notifier(tools::workspaceRightPaneModeProvider).setEdit();
    }
}

}  // namespace app
