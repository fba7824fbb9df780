/*
 * Shows the map of the edited spectrum, or the guide card, and carries out the gestures on its
 * nodes. refresh() gathers the provider values into one set of inputs, hands them to chips_, and
 * then asks the map for no more work than the reported changes call for. The map calls build() for
 * its chips, which joins the state from chips_ with the handlers for the current mode. Those
 * handlers start coroutines that may outlast the gesture, so they hold guarded pointers to the
 * view and own copies of the nodes.
 */
#include "features/mindmap_editor/widgets/edit_mind_map_view.h"

#include "features/mindmap_editor/widgets/node_sheet.h"
#include "features/mindmap_editor/widgets/rollback/snapshot_actions.h"
#include "features/mindmap_editor/widgets/rollback/snapshot_diff_page.h"
#include "features/mindmap_editor/widgets/spectrum_guide_card.h"
#include "services/core/errors/error_text.h"
#include "services/workspace/platform_utils.h"
#include "shared/authoring/edit_mindmap_notifier.h"
#include "shared/authoring/model/mindmap_editor_config.h"
#include "shared/authoring/versions/draft_detector.h"
#include "shared/authoring/versions/rollback_notifier.h"
#include "shared/authoring/workflow/workflow_flag_storage.h"
#include "shared/authoring/workflow/workflow_marks.h"
#include "shared/mindmap/views/mindmap_view.h"
#include "widgets/commands/command_registry.h"
#include "widgets/commands/context_menu/node_context_menu.h"

#include <QGridLayout>
#include <QPointer>
#include <QStackedLayout>
#include <QVBoxLayout>

namespace mindmap_editor {

namespace {

// A gesture's work runs to its end; a failure is logged rather than lost.
void runGesture(QWidget *owner, QCoro::Task<> work) {
    // The empty callback is tied to the owner; the work itself is not cancelled when the owner
    // goes away.
    QCoro::connect(std::move(work), owner, [] {});
}

// Both arguments are taken by value because the coroutine goes on after its caller has returned,
// when references to temporaries would be dead.
QCoro::Task<> logged(QCoro::Task<> work, QString tag) {
    try {
        co_await std::move(work);
    } catch (...) {
        app::logFailure(tag, std::current_exception());
    }
}

}  // namespace

// The order of the two stack pages matters: refresh() selects them by number, 0 for the map and 1
// for the guide card.
EditMindMapView::EditMindMapView(QWidget *parent)
    : QWidget(parent)
    , consumer_(this, [this] { refresh(); }) {
    stack_ = new QStackedLayout(this);
    stack_->setContentsMargins(0, 0, 0, 0);

    auto *mapHost = new QWidget(this);
    auto *mapLayout = new QVBoxLayout(mapHost);
    mapLayout->setContentsMargins(0, topInset, 0, 0);
    // Starts with an empty index; refresh() supplies the real one as soon as the session has a
    // value.
    map_ = new mindmap::MindmapView(
        mindmap::MindmapIndex(), mindmap::MindmapType::edit,
        [this](QWidget *, const mindmap::NodePtr &node, const mindmap::NodePtr &reachedFrom) {
            return build(node, reachedFrom);
        },
        mapHost);
    mapLayout->addWidget(map_);
    stack_->addWidget(mapHost);
    // The map host takes focus for the keyboard scope through the map.
    mapHost->setFocusProxy(map_);

    guideHost_ = new QWidget(this);
    auto *centre = new QGridLayout(guideHost_);
    guide_ = new SpectrumGuideCard(guideHost_);
    centre->addWidget(guide_, 0, 0, Qt::AlignCenter);
    stack_->addWidget(guideHost_);
    setFocusProxy(map_);
    // Started last, since refresh() uses the stack and the map created above.
    consumer_.start();
}

bool EditMindMapView::showsGuideCard() const {
    return stack_->currentWidget() == guideHost_;
}

void EditMindMapView::refresh() {
    const authoring::MindmapEditorConfig &config =
        *consumer_.watch(authoring::mindmapEditorConfigProvider);
    const auto &value = consumer_.watch(authoring::editMindmapProvider);
    // Without a value the view keeps showing what it last drew.
    if (!value.hasValue())
        return;
    EditMindMapInputs inputs;
    // Copied, so that chips_ and a gesture under way do not depend on the provider keeping its
    // value in place.
    inputs.state = std::make_shared<const authoring::EditMindmapState>(*value.value());
    for (const QUuid &id : consumer_.watch(authoring::pendingDraftNodeIdsProvider))
        inputs.pendingDraftIds.insert(id);
    inputs.rollback = consumer_.watch(authoring::rollbackProvider);
    inputs.selected = consumer_.watch(tools::workspaceSelectedNodeProvider);
    inputs.layout = consumer_.watch(tools::workspaceLayoutProvider).layout;
    const authoring::SpectrumPtr spectrum = inputs.state->spectrum();
    // Flags and remarks are stored under the spectrum's id, so a spectrum without one has none to
    // watch. Both stay empty while they load or when the tools are off.
    if (config.showNodeEditorTools && spectrum && spectrum->id) {
        const auto &flags = consumer_.watch(authoring::workflowFlagsProvider(*spectrum->id));
        if (flags.hasValue())
            for (const QString &key : *flags.value())
                inputs.flags.insert(key);
        const auto &remarks = consumer_.watch(authoring::workflowRemarksProvider(*spectrum->id));
        if (remarks.hasValue())
            inputs.remarks = *remarks.value();
    }

    // Read before the inputs are moved away on the next line.
    const bool rollback = inputs.rollback.isActive;
    const EditMindMapChips::Changes changes = chips_.update(std::move(inputs));
    const bool tree = chips_.sets().anyShown;
    stack_->setCurrentIndex(tree ? 0 : 1);

    // Stays empty outside rollback mode, so leaving that mode counts as a change and clears the
    // map's diff.
    std::optional<authoring::NodeDiffMap> diff;
    if (rollback)
        diff = chips_.inputs().rollback.nodeDiffMap;
    const bool diffChanged = diff != shownDiff_;
    if (changes.index)
        map_->setIndex(chips_.index());
    if (diffChanged) {
        map_->setDiffMap(diff);
        shownDiff_ = diff;
    }
    // The first refresh changes both index and sizes, so it sets the index and rebuilds the nodes.
    // A moved selection changes neither, nor the diff, and just refreshes the chips.
    if (changes.sizes)
        map_->rebuildNodes();
    else if (!changes.index && !diffChanged)
        map_->refreshChips();
}

// Used by the map for its drawn nodes and by chipOf(). In rollback mode it returns early, which
// leaves right-click and long press without handlers.
mindmap::NodeButton EditMindMapView::build(const ConstNodePtr &node,
                                           const ConstNodePtr &reachedFrom) {
    mindmap::NodeButton button = chips_.chipFor(node);
    const ConstNodePtr parent = chips_.parentFor(node, reachedFrom);
    const QPointer<EditMindMapView> self(this);
    if (chips_.rollbackActive()) {
        button.onTap = [self](const ConstNodePtr &tapped) {
            if (self)
                runGesture(self, logged(self->rollbackTap(tapped), QStringLiteral("[mindmap] ")));
        };
        return button;
    }
    // The parent is fixed when the chip is built, so a node that hangs in several branches acts on
    // the branch where it was tapped.
    button.onTap = [self, parent](const ConstNodePtr &tapped) {
        if (self)
            runGesture(self, logged(self->tap(tapped, parent), QStringLiteral("[mindmap] ")));
    };
    button.onSecondaryTapDown = [self, parent](const mindmap::TapDownDetails &details,
                                               const ConstNodePtr &tapped) {
        if (!self)
            return;
        auto menu = commands::showNodeContextMenu(self, details.globalPosition.toPoint(), tapped,
                                                  parent, state::Container::of(self));
        runGesture(self, logged(std::move(menu), QStringLiteral("[mindmap] context menu: ")));
    };
    // Present so that the chip tells of the context menu; a desktop has no long press to
    // answer (touch platforms open the quick-actions sheet here).
    button.onLongPress = [](const ConstNodePtr &) {};
    return button;
}

std::optional<mindmap::NodeButton> EditMindMapView::chipOf(const QUuid &nodeId) {
    // A negative row means the node is not drawn.
    const int row = map_->rowOf(nodeId);
    if (row < 0)
        return std::nullopt;
    const auto &drawn = map_->mapLayout().rows[std::size_t(row)];
    return build(drawn.node, drawn.parent);
}

// The nodes come by value so that they stay alive while the sheet is open and this coroutine is
// suspended.
QCoro::Task<> EditMindMapView::tap(ConstNodePtr node, ConstNodePtr parent) {
    const auto container = state::Container::of(this);
    // Goes by the width of the whole window, not of this view, which may be just one pane of it.
    if (!tools::shouldUseSplitLayoutByInput(window()->width())) {
        auto sheet = showNodeSheet(this, node, parent);
        co_await std::move(sheet);
        co_return;
    }
    auto &layout = container->notifier(tools::workspaceLayoutProvider);
    // A single layout is switched to dual first; a layout that already has more panes is left
    // alone.
    if (layout.state().layout == tools::WorkspaceLayout::single)
        layout.setLayout(tools::WorkspaceLayout::dual);
    // Selection and context menu target are set together, so that commands act on the node being
    // edited.
    container->notifier(tools::workspaceSelectedNodeProvider).set(node, parent);
    container->notifier(commands::contextMenuTargetNodeProvider).set(node, parent);
    container->notifier(tools::workspaceRightPaneModeProvider).setEdit();
}

QCoro::Task<> EditMindMapView::rollbackTap(ConstNodePtr node) {
    const auto container = state::Container::of(this);
    // A reference into the stored inputs, which a later refresh may replace. It must not be used
    // after a co_await, so the id and the dirty mark are taken out as values here.
    const authoring::EditMindmapState &state = *chips_.inputs().state;
    const authoring::SpectrumPtr spectrum = state.spectrum();
    // 0 is passed on when the spectrum is missing or has no id.
    const std::int64_t spectrumId = spectrum && spectrum->id ? *spectrum->id : 0;
    const bool dirty = state.isNodeDirty(*node);
    const QPointer<EditMindMapView> self(this);
    // Weak, so that actions held by the open page do not keep the container alive.
    const std::weak_ptr<state::Container> weak = container;
    SnapshotInheritAction inherit = [self, weak, node, dirty,
                                     spectrumId](SnapshotLayer layer) -> QCoro::Task<> {
        // The captures belong to the lambda and not to the coroutine, so they are read before it
        // suspends. The local scope then holds the container until the work is done.
        const auto scope = weak.lock();
        if (!scope)
            co_return;
        auto work =
            inheritSnapshot(*scope, QPointer<QWidget>(self.data()), node, dirty, spectrumId, layer);
        co_await std::move(work);
    };
    // Left empty unless the node is a ghost, since a node still in the map has no deleted branch
    // to bring back.
    SnapshotRestoreAction restore;
    if (chips_.ghostIds().contains(node->id))
        restore = [self, weak, node]() -> QCoro::Task<> {
            if (const auto scope = weak.lock())
                restoreSnapshotBranch(*scope, QPointer<QWidget>(self.data()), node);
            co_return;
        };
    auto page = showSnapshotDiffPage(this, chips_.sharedIndex(), dirty, node, std::move(inherit),
                                     std::move(restore), spectrumId);
    co_await std::move(page);
}

}  // namespace mindmap_editor
