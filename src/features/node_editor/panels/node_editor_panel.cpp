/*
 * Shows the editor of the selected node in the workspace pane and keeps the editors of nodes
 * visited earlier alive behind it. A change in a watched provider queues one refresh, which picks
 * a message, spinner, error or editor, puts the node's session into the pool and gives each pooled
 * session a layer on a shared stack. Pages are built a turn after their layer, behind a queued
 * check that either carries the sessions over to a synced spectrum version or throws them away.
 * Issue jumps become a pending focus per node, which the page takes up and then reports back as
 * consumed.
 */
#include "features/node_editor/panels/node_editor_panel.h"

#include "features/node_editor/editor/node_editor.h"
#include "features/node_editor/node_editor_navigation.h"
#include "features/node_editor/overlay/node_editor_overlay_host.h"
#include "features/node_editor/overlay/node_editor_top_tools.h"
#include "features/node_editor/panels/node_editor_panel_widgets.h"
#include "lib/ui/after_frame.h"
#include "lib/ui/plain_label.h"
#include "lib/ui/progress.h"
#include "lib/ui/theme.h"
#include "protocol/features/spectrum/general/general.h"
#include "services/core/errors/error_text.h"
#include "services/node_editing/node_edit_session.h"
#include "services/node_editing/node_edit_transaction.h"
#include "shared/authoring/edit_mindmap_notifier.h"
#include "shared/authoring/model/mindmap_editor_config.h"
#include "shared/authoring/node_validation_hook.h"
#include "shared/authoring/sync/mindmap_save_service.h"
#include "shared/authoring/versions/draft_detector.h"
#include "shared/node_content/toolbar/toolbar_controls.h"
#include "widgets/shared/app_controls.h"
#include "widgets/shared/shown_body.h"

#include <QApplication>
#include <QFrame>
#include <QGridLayout>
#include <QLabel>
#include <QPainter>
#include <QScrollArea>
#include <QVBoxLayout>

namespace node_editor {

// The default is a default-constructed builder. syncSelectedLayer tests the builder before calling
// it and leaves the tile slot hidden when there is none.
const state::Provider<IndexManipulateTileBuilder>
    indexManipulateTileBuilderProvider("indexManipulateTileBuilderProvider",
                                       [](state::Ref &) { return IndexManipulateTileBuilder(); });

namespace {

// The lock over a missing node shows the same icon.
constexpr ui::IconKind missingNodeIcon = ui::IconKind::alertCircle;
// Shown as a toast both when a save finds its node gone from the map and when a jump leads to no
// node.
const QString missingNodeTitle = QStringLiteral("当前快照暂无该节点");
const QString missingNodeDescription =
    QStringLiteral("节点尚未恢复，暂时无法保存。请先重做恢复后再试。");

// Lays every layer over the whole area, hidden ones included, so that a layer shown again
// has its size already.
class LayerStack : public QWidget {
public:
    using QWidget::QWidget;

    // Changing the parent of a widget hides it in Qt, so a layer placed here for the first time
    // stays out of sight until the caller shows it.
    void place(QWidget *layer) {
        if (layer->parentWidget() != this)
            layer->setParent(this);
        layer->setGeometry(rect());
    }

protected:
    void resizeEvent(QResizeEvent *event) override {
        QWidget::resizeEvent(event);
        for (QObject *child : children())
            if (auto *layer = qobject_cast<QWidget *>(child))
                layer->setGeometry(rect());
    }
};

QWidget *slotWidget(QWidget *parent) {
    auto *slot = new QWidget(parent);
    auto *layout = new QVBoxLayout(slot);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    return slot;
}

// Empties the slot, then shows the new content or, given null, hides the slot so that its margins
// take no room. The old widget is hidden at once but deleted later, because the call may come from
// a handler of that very widget. Deleting the layout item does not delete the widget it held.
void replaceSlot(QWidget *slot, QWidget *content) {
    while (QLayoutItem *item = slot->layout()->takeAt(0)) {
        if (QWidget *old = item->widget()) {
            old->hide();
            old->deleteLater();
        }
        delete item;
    }
    if (content)
        slot->layout()->addWidget(content);
    slot->setVisible(content != nullptr);
}

// The parameters are taken by value because they must outlive the suspension at the await. The
// container is held by a shared pointer so the save can finish after the panel has gone; the panel
// itself is only a guarded pointer, needed for the toast.
QCoro::Task<> savePanelNode(QPointer<QWidget> context, std::shared_ptr<state::Container> container,
                            tools::ConstServerNodePtr parentNode,
                            std::shared_ptr<protocol::ServerNode> node,
                            std::shared_ptr<node_editing::NodeEditTransaction> transaction) {
    const auto &value = container->read(authoring::editMindmapProvider);
    // A node that is no longer in the edited map is refused before anything is written, and the
    // transaction keeps its operations.
    if (!node || !value.hasData() || !value.value()->nodeById(node->id)) {
        if (context)
            app::showThemedToast(context, missingNodeIcon, missingNodeTitle,
                                 missingNodeDescription);
        co_return;
    }
    const std::shared_ptr<authoring::MindmapSaveService> service =
        container->read(authoring::mindmapSaveServiceProvider);
    QList<authoring::FlowPtr> drafts;
    for (const auto &flow : transaction->solutionFlowDrafts())
        drafts.push_back(flow);
    auto saving = service->saveNodeImmediately(node, transaction->childLinks(), drafts);
    co_await std::move(saving);
    // Reached only when the awaited save did not throw. After a failed save the operations are
    // still in the transaction, and neither the selection nor the pane mode has been touched.
    transaction->clearCommittedOperations();
    container->notifier(tools::workspaceSelectedNodeProvider).set(node, parentNode);
    container->notifier(tools::workspaceRightPaneModeProvider).setEdit();
}

}  // namespace

namespace detail {

// What the panel keeps for one pooled session. The view belongs to the pool, and the column and
// slots live inside the view, so the plain pointers are good only as long as the view is. Layers
// are held by shared pointers so that a queued page build can hold a weak one and find out that
// its layer was dropped.
struct _NodeEditorPanelBody::Layer {
    QPointer<EditorScrollController> view;
    QWidget *column = nullptr;
    QWidget *toolsSlot = nullptr;
    QWidget *alertSlot = nullptr;
    QWidget *tileSlot = nullptr;
    QPointer<NodeEditorTopTools> tools;
    // Addresses kept only to be compared, never followed: a different session context, args object
    // or parent means the top tools have to be made again.
    std::tuple<const void *, const void *, const void *> toolsKey{};
    QPointer<NodeIssueAlert> alert;
    // Unset on a new layer, which differs even from an empty list, so the first pass always fills
    // the alert slot's state.
    std::optional<QList<app::ValidationIssue>> issues;
    QPointer<QWidget> tile;
    std::optional<std::pair<QUuid, const void *>> tileKey;
    QPointer<NodeEditPage> page;
    QString pageKey;
    // True while a build is waiting, so that several refreshes in one turn queue one build. The
    // build reads the session when it runs, not when it was queued.
    bool pageQueued = false;
    // The pending focus the page was last given.
    std::optional<PendingNodeProblemAndFlowFocus> focusGiven;
};

_NodeEditorPanelBody::_NodeEditorPanelBody(QWidget *parent)
    : QWidget(parent)
    , consumer_(this, [this] { requestRefresh(); })
    , pool_(std::make_unique<EditorSessionPool>(
          [this](const QUuid &nodeId) { removeEditorArgsCacheForNode(nodeId); })) {
    auto *grid = new QGridLayout(this);
    grid->setContentsMargins(0, 0, 0, 0);
    message_ = new ui::ToneLabel(QString(), ui::LabelTone::muted, this);
    message_->setAlignment(Qt::AlignCenter);
    message_->setWordWrap(true);
    message_->hide();
    // The message, spinner, error view and editor host all share this one grid cell; showOnly
    // decides which of them is seen.
    grid->addWidget(message_, 0, 0);
    // The first build reads the scope the panel is placed in.
    requestRefresh();
}

_NodeEditorPanelBody::~_NodeEditorPanelBody() {
    // The pages go before the host whose bridge they report to.
    layers_.clear();
    // Clearing the layers frees only their records. The pages sit inside the pool's views and are
    // deleted here, together with views that an earlier reset had queued for after the frame.
    pool_->disposeEditorSessions(DisposeTiming::immediate);
    pool_->flushPendingControllersNow();
}

QLabel *_NodeEditorPanelBody::message() const {
    return shown_ == Shown::message ? message_ : nullptr;
}

NodeEditorOverlayHost *_NodeEditorPanelBody::host() const {
    return host_;
}

// Null for a node without a layer, and also for one whose page is still waiting for its turn to be
// built.
NodeEditPage *_NodeEditorPanelBody::page(const QUuid &nodeId) const {
    const auto layer = layers_.value(nodeId);
    return layer ? layer->page.data() : nullptr;
}

NodeEditorTopTools *_NodeEditorPanelBody::topTools(const QUuid &nodeId) const {
    const auto layer = layers_.value(nodeId);
    return layer ? layer->tools.data() : nullptr;
}

NodeIssueAlert *_NodeEditorPanelBody::issueAlert(const QUuid &nodeId) const {
    const auto layer = layers_.value(nodeId);
    return layer ? layer->alert.data() : nullptr;
}

QWidget *_NodeEditorPanelBody::indexTile(const QUuid &nodeId) const {
    const auto layer = layers_.value(nodeId);
    return layer ? layer->tile.data() : nullptr;
}

_InlineNodePreviewPane *_NodeEditorPanelBody::previewPane() const {
    // Tests the pane's own hidden flag, so a pane that was shown still counts while the panel
    // around it is not on screen.
    return preview_ && !preview_->isHidden() ? preview_.data() : nullptr;
}

MissingNodeOverlayToast *_NodeEditorPanelBody::missingNodeToast() const {
    return missing_ && !missing_->isHidden() ? missing_.data() : nullptr;
}

void _NodeEditorPanelBody::requestRefresh() {
    // Joins requests: if the selection, the mode and the map all change in one turn, the panel is
    // refreshed once.
    if (refreshQueued_)
        return;
    refreshQueued_ = true;
    // Outside the consumer's update: building pages may publish state.
    ui::afterFrame(this, [this] {
        // Lowered before the refresh runs, so that a change made during it queues another pass and
        // is not lost.
        refreshQueued_ = false;
        refresh();
    });
}

// ---- Args and bindings ----

namespace {

QString editorArgsKey(const QUuid &nodeId, std::int64_t bindingVersion) {
    return nodeId.toString(QUuid::WithoutBraces) + QLatin1Char(':') +
           QString::number(bindingVersion);
}

}  // namespace

// Returns the same args object for a node and version as long as it stays cached. The top tools
// and the preview compare args by address, so a new object on every refresh would rebuild them
// each time. It follows that the node passed in counts only on the first call for a key.
node_editing::ContentInitArgsPtr
_NodeEditorPanelBody::resolveEditorArgs(const tools::WorkspaceSelectedNodeState &selected,
                                        tools::ConstServerNodePtr node, std::int64_t spectrumId,
                                        const authoring::EditMindmapState &state,
                                        std::int64_t bindingVersion) {
    const QString key = editorArgsKey(selected.node->id, bindingVersion);
    if (const auto cached = argsCache_.value(key))
        return cached;
    auto args = authoring::buildMindmapContentInitArgs(
        container(), authoring::sharedIndexOf(state), spectrumId,
        {.initialProblemIndex = 0, .nodeIn = std::move(node)});
    argsCache_.insert(key, args);
    return args;
}

// Keys look like "<node id>:7", so matching the part up to the colon removes the node's args for
// every version. The pool calls this when it replaces or removes a session.
void _NodeEditorPanelBody::removeEditorArgsCacheForNode(const QUuid &nodeId) {
    const QString prefix = nodeId.toString(QUuid::WithoutBraces) + QLatin1Char(':');
    for (auto it = argsCache_.begin(); it != argsCache_.end();) {
        if (it.key().startsWith(prefix))
            it = argsCache_.erase(it);
        else
            ++it;
    }
}

// Runs after the frame and moves the panel to the current spectrum version when the reset rule
// says so. Say the panel is bound to 4: a sync that raises the followed count and publishes 5
// keeps the editors, while a 6 that arrives with the count unchanged drops them and starts afresh.
void _NodeEditorPanelBody::syncEditorBindingsIfNeeded(const authoring::EditMindmapState &state,
                                                      bool hasPendingDrafts) {
    const auto spectrum = state.spectrum();
    const std::optional<std::int64_t> version =
        spectrum ? spectrum->spectrumVersion : std::optional<std::int64_t>();
    // A sync publishes its version and has the open editors follow it before any check runs:
    // the version seen with a new count is the one they hold.
    const int followed =
        container().notifier(node_editing::nodeEditSessionStackProvider).followedSyncCount();
    if (followed != 0 && followed != followedSyncsSeen_) {
        // Recorded before the rule below is asked. A count is new only once, so if the move is
        // held back now, a later check must still know that this version came from a sync.
        followedSyncsSeen_ = followed;
        syncedVersion_ = version;
    }
    if (resolveSpectrumBindingResetAction(boundVersion_, version, hasPendingDrafts) !=
        SpectrumBindingResetAction::apply)
        return;
    // A first binding always goes through the reset, even if a sync published the version, since
    // the sessions made so far carry -1.
    if (boundVersion_ && version && version == syncedVersion_)
        followSyncedVersion(state, *version);
    else
        applyBindingReset(version);
}

void _NodeEditorPanelBody::followSyncedVersion(const authoring::EditMindmapState &state,
                                               std::int64_t version) {
    boundVersion_ = version;
    // The cached keys name the old version. Args for the new one are built and cached in the
    // callback below, one session at a time.
    argsCache_.clear();
    // Pages made from here on (a node's first, or one after the preview) open the synced map.
    const auto spectrum = state.spectrum();
    pool_->followBindingVersion(version,
                                [&](const QUuid &nodeId) -> node_editing::ContentInitArgsPtr {
                                    // Null for a node that is no longer found: its session moves
                                    // to the new version but keeps the args it has.
                                    const authoring::ConstNodePtr live = state.nodeById(nodeId);
                                    if (!live || !spectrum || !spectrum->id)
                                        return nullptr;
                                    auto args = authoring::buildMindmapContentInitArgs(
                                        container(), authoring::sharedIndexOf(state), *spectrum->id,
                                        {.initialProblemIndex = 0, .nodeIn = live});
                                    argsCache_.insert(editorArgsKey(nodeId, version), args);
                                    return args;
                                });
    for (auto it = layers_.cbegin(); it != layers_.cend(); ++it) {
        const std::shared_ptr<Layer> &layer = it.value();
        if (!layer->page)
            continue;
        // The page is renamed along with its session. If the key kept the old version, syncLayers
        // would take the page for an outdated one and queue a new build over the user's edits.
        layer->pageKey = buildEditorSessionPageKey(version, it.key());
        layer->page->setObjectName(layer->pageKey);
    }
    requestRefresh();
}

// Throws every editor away and binds to the given version, or to none. The refresh requested at
// the end makes a new session for the selected node under the new version. The pool does not
// report sessions dropped this way, which is why the args cache is cleared here.
void _NodeEditorPanelBody::applyBindingReset(std::optional<std::int64_t> version) {
    // Has to be read before the next line overwrites the bound version, since the pending focus is
    // kept or dropped by it.
    const bool wasUnbound = !boundVersion_;
    boundVersion_ = version;
    argsCache_.clear();
    // The old pages leave the screen now; their views are deleted after the frame.
    dropLayers();
    pool_->disposeEditorSessions();
    lastJumpKey_.reset();
    // A jump made while unbound (the one that opened this panel, say) is for the pages about to
    // be made; a rebinding from one version to another starts from what the new one holds.
    if (!wasUnbound)
        pendingFocus_ = {};
    container().notifier(tools::workspaceRightPaneModeProvider).setEdit();
    requestRefresh();
}

// Only hides the views; deleting them is left to the pool. Once the records are gone, page builds
// still queued for them find their weak pointer empty and do nothing.
void _NodeEditorPanelBody::dropLayers() {
    for (const auto &layer : std::as_const(layers_))
        if (layer->view)
            layer->view->hide();
    layers_.clear();
}

// ---- Jumps ----

void _NodeEditorPanelBody::applyIssueJumpTargetIfPossible(
    const authoring::EditMindmapState &state,
    const std::optional<app::IssueJumpTarget> &pendingTarget, bool clearGlobalTarget) {
    // Turns a target into a selected node with a pending focus. The global target is cleared
    // afterwards only if the caller asks for it: the watched target is used up this way, while a
    // jump from an alert row leaves it alone. With no target, the memory of the last jump is wiped
    // so the same one can be made again.
    if (!pendingTarget) {
        lastJumpKey_.reset();
        return;
    }
    const app::IssueJumpTarget &target = *pendingTarget;
    if (!canResolveIssueJumpTarget(target)) {
        if (clearGlobalTarget)
            scheduleClearIssueJumpTarget();
        lastJumpKey_.reset();
        return;
    }
    const auto spectrum = state.spectrum();
    // A target of another spectrum stays for the view that edits it.
    if (!spectrum || !spectrum->id || *spectrum->id != target.spectrumId)
        return;
    // The key marks a jump that is queued but not yet carried out. A second call for the same
    // target in that time stops here; the queued step resets the key when it is done.
    const QString key = buildIssueJumpKey(target);
    if (lastJumpKey_ == key)
        return;
    const std::optional<IssueJumpDestination> destination =
        resolveIssueJumpDestination(state, target);
    if (!destination) {
        app::showThemedToast(this, missingNodeIcon, missingNodeTitle, missingNodeDescription);
        if (clearGlobalTarget)
            scheduleClearIssueJumpTarget();
        lastJumpKey_.reset();
        return;
    }
    lastJumpKey_ = key;
    const auto flowFocus = resolveIssueJumpFlowFocus(target);
    // The index is fitted to the problems the destination node has now, since the target may date
    // from an earlier state of it.
    const std::optional<int> problemIndex =
        clampProblemIndexForNode(*destination->node, destination->problemIndex);
    ui::afterFrame(
        this, [this, node = destination->node, problemIndex, flowFocus, clearGlobalTarget] {
            // Each jump gets a number of its own, so that two jumps to the same place still differ
            // and the page is given the focus again. An entry for the same node is overwritten:
            // the latest jump wins.
            ++jumpSequence_;
            auto next = pendingFocus_;
            next.insert(node->id,
                        PendingNodeProblemAndFlowFocus{jumpSequence_, problemIndex, flowFocus});
            // The focus is stored before the selection changes, so the refresh that follows finds
            // it when it hands the node's page its focus.
            pendingFocus_ = std::move(next);
            requestRefresh();
            auto &scope = container();
            scope.notifier(tools::workspaceLayoutProvider).setLayout(tools::WorkspaceLayout::dual);
            scope.notifier(tools::workspaceSelectedNodeProvider).set(node);
            scope.notifier(tools::workspaceRightPaneModeProvider).setEdit();
            if (clearGlobalTarget)
                scope.notifier(app::issueJumpTargetProvider).clear();
            lastJumpKey_.reset();
        });
}

void _NodeEditorPanelBody::scheduleClearIssueJumpTarget() {
    // Put off until after the frame because the callers may be running on the very target that is
    // being cleared.
    ui::afterFrame(this, [this] { container().notifier(app::issueJumpTargetProvider).clear(); });
}

void _NodeEditorPanelBody::consumePendingJumpForNode(const QUuid &nodeId, int sequence) {
    const auto found = pendingFocus_.constFind(nodeId);
    // A page may report a focus that has been replaced since. If jump 3 gave way to jump 4, a
    // report for 3 leaves 4 in place.
    if (found == pendingFocus_.cend() || found->sequence != sequence)
        return;
    auto next = pendingFocus_;
    next.remove(nodeId);
    pendingFocus_ = std::move(next);
    requestRefresh();
}

// While parked, the panel leaves the global jump target alone. On return the remembered keys are
// wiped, so the next refresh looks at the target even if nothing has changed since.
void _NodeEditorPanelBody::setParked(bool parked) {
    if (parked_ == parked)
        return;
    parked_ = parked;
    if (parked_)
        return;
    // What arrived meanwhile is looked at afresh.
    jumpStateKey_ = nullptr;
    jumpSpectrumKey_ = nullptr;
    jumpTargetSeen_.reset();
    requestRefresh();
}

void _NodeEditorPanelBody::maybeApplyGlobalJumpTarget(
    const authoring::EditMindmapState &state, const std::optional<app::IssueJumpTarget> &target) {
    if (parked_)
        return;
    const void *stateKey = state.historyPtr().get();
    const void *spectrumKey = state.spectrumSource().get();
    // Called on every refresh, but goes on only if the history, the spectrum or the target differs
    // from the last look. A target that could not be used before is therefore tried again when the
    // map changes.
    if (stateKey == jumpStateKey_ && spectrumKey == jumpSpectrumKey_ && target == jumpTargetSeen_)
        return;
    jumpStateKey_ = stateKey;
    jumpSpectrumKey_ = spectrumKey;
    jumpTargetSeen_ = target;
    ui::afterFrame(this, [this] {
        // State, target and parking are read again because each may have changed between the
        // queueing and this turn.
        const auto &value = container().read(authoring::editMindmapProvider);
        if (!value.hasData() || parked_)
            return;
        applyIssueJumpTargetIfPossible(*value.value(),
                                       container().read(app::issueJumpTargetProvider), true);
    });
}

// ---- Building ----

void _NodeEditorPanelBody::showOnly(Shown shown) {
    if (shown == shown_)
        return;
    // Hiding is enough for the message, spinner and host, which are kept and shown again. The
    // error view is made anew for each error, so it is deleted.
    shown_ = shown;
    message_->setVisible(shown == Shown::message);
    if (progress_)
        progress_->setVisible(shown == Shown::progress);
    if (error_ && shown != Shown::error)
        delete error_.data();
    if (host_)
        host_->setVisible(shown == Shown::editor);
    if (missing_ && shown != Shown::editor)
        missing_->hide();
}

void _NodeEditorPanelBody::showMessage(const QString &text) {
    message_->setText(text);
    showOnly(Shown::message);
}

void _NodeEditorPanelBody::ensureHost() {
    if (host_)
        return;
    // Made on first need and not in the constructor, because the container is looked up from the
    // panel's place in the widget tree.
    host_ = new NodeEditorOverlayHost(nullptr, {.enabled = shouldEnableNodeEditorOverlay(this),
                                                .secondaryOverlay = false,
                                                .container = state::Container::of(this)});
    static_cast<QGridLayout *>(layout())->addWidget(host_, 0, 0);
    host_->scope();
    stack_ = new LayerStack();
    host_->setChild(stack_);
}

// The one pass that brings the widgets in line with the state. All five providers are watched
// before the first early return; otherwise a pass that ends in a message would miss changes to
// those not yet read.
void _NodeEditorPanelBody::refresh() {
    const auto &value = consumer_.watch(authoring::editMindmapProvider);
    const QList<QUuid> &pendingDrafts = consumer_.watch(authoring::pendingDraftNodeIdsProvider);
    const auto &target = consumer_.watch(app::issueJumpTargetProvider);
    const auto &selected = consumer_.watch(tools::workspaceSelectedNodeProvider);
    const tools::WorkspaceRightPaneMode mode =
        consumer_.watch(tools::workspaceRightPaneModeProvider);

    // Done before the selection is checked, since a jump may be the very thing that selects a
    // node.
    if (value.hasData())
        maybeApplyGlobalJumpTarget(*value.value(), target);

    if (!selected || !selected->node) {
        showMessage(QStringLiteral("请选择一个节点开始编辑"));
        return;
    }
    if (app::showPendingValue(
            value, value.hasData(), shown_, Shown::error, Shown::progress,
            [this] { container().invalidate(authoring::editMindmapInitProvider); },
            [this](Shown kind, QWidget *view) {
                auto *grid = static_cast<QGridLayout *>(layout());
                if (kind == Shown::error) {
                    delete error_.data();
                    error_ = view;
                    grid->addWidget(error_, 0, 0);
                } else {
                    // The panel's own spinner, kept for every later load.
                    delete view;
                    if (!progress_) {
                        progress_ = new ui::CircularProgress(32, this);
                        grid->addWidget(progress_, 0, 0, Qt::AlignCenter);
                    }
                }
                showOnly(kind);
            }))
        return;
    const authoring::EditMindmapState &state = *value.value();
    const bool hasPendingDrafts = !pendingDrafts.isEmpty();
    // Queued before syncLayers can queue a page build, so the check runs first. It comes before
    // the spectrum id test as well, so it also runs on passes that end in the message below. It
    // reads the map again and takes only the draft flag from this pass.
    ui::afterFrame(this, [this, hasPendingDrafts] {
        const auto &now = container().read(authoring::editMindmapProvider);
        if (now.hasData())
            syncEditorBindingsIfNeeded(*now.value(), hasPendingDrafts);
    });
    // On the first pass nothing is bound yet and the session is made with -1. If the queued check
    // then binds version 5, that session and its layer are dropped before a page was built, and
    // the next refresh makes the real one.
    const std::int64_t bindingVersion = boundVersion_.value_or(-1);
    const auto spectrum = state.spectrum();
    if (!spectrum || !spectrum->id) {
        showMessage(QStringLiteral("题谱信息缺失"));
        return;
    }
    const QUuid selectedId = selected->node->id;
    // True when the selected node itself was deleted. Going on would put a session for it straight
    // back into the pool.
    if (closeEditorsOfDeletedNodes(state, selectedId))
        return;
    const authoring::ConstNodePtr live = state.nodeById(selectedId);
    // A node missing from the map is still edited from the copy in the selection; the overlay set
    // at the end of this pass then covers it.
    const auto args = resolveEditorArgs(*selected, live ? live : selected->node, *spectrum->id,
                                        state, bindingVersion);
    pool_->upsertEditorSession(args, bindingVersion, *selected);
    pool_->touchSessionByNodeId(selectedId);
    QSet<QUuid> dirty;
    for (const QUuid &id : state.history().dirtyNodeIds)
        dirty.insert(id);
    pool_->applySessionPoolPolicy(dirty, SessionPoolMode::observe,
                                  resolvePanelProtectedSessionNodeIds(pendingDrafts, selectedId),
                                  selectedId, sessionLimit);
    // The host has to exist before showOnly, which does nothing on later calls with the same state
    // and so would not show a host made after it.
    ensureHost();
    showOnly(Shown::editor);
    syncLayers(state, *selected, mode);
    syncMissingNode(!live);
}

void _NodeEditorPanelBody::syncLayers(const authoring::EditMindmapState &state,
                                      const tools::WorkspaceSelectedNodeState &selected,
                                      tools::WorkspaceRightPaneMode mode) {
    auto *stack = static_cast<LayerStack *>(stack_.data());
    const QUuid selectedId = selected.node->id;
    // Layers of sessions no longer pooled (or replaced) leave the screen now.
    for (auto it = layers_.begin(); it != layers_.end();) {
        const EditorSessionEntry *session = pool_->sessionFor(it.key());
        // A replaced session has the same node but a new view. Its layer still points to the old
        // view, so it is dropped here and made again below.
        if (!session || session->scrollController != (*it)->view) {
            if ((*it)->view)
                (*it)->view->hide();
            it = layers_.erase(it);
        } else {
            ++it;
        }
    }
    const EditorSessionEntry *selectedSession = nullptr;
    for (const EditorSessionEntry &session : pool_->sessions()) {
        if (!session.scrollController)
            continue;
        // Adds an empty entry for a node not seen before, which the next test fills. The column
        // holds, from top to bottom, the tools, the alert, a rule, the tile and later the page.
        auto &layer = layers_[session.nodeId];
        if (!layer) {
            layer = std::make_shared<Layer>();
            layer->view = session.scrollController;
            layer->column = new QWidget();
            auto *column = new QVBoxLayout(layer->column);
            column->setContentsMargins(0, 0, 0, 0);
            column->setSpacing(0);
            layer->toolsSlot = slotWidget(layer->column);
            layer->alertSlot = slotWidget(layer->column);
            layer->alertSlot->layout()->setContentsMargins(12, 8, 12, 8);
            layer->tileSlot = slotWidget(layer->column);
            layer->tileSlot->layout()->setContentsMargins(12, 8, 12, 8);
            layer->alertSlot->hide();
            layer->tileSlot->hide();
            column->addWidget(layer->toolsSlot);
            column->addWidget(layer->alertSlot);
            column->addWidget(new node_content::detail::HorizontalRule(layer->column));
            column->addWidget(layer->tileSlot);
            // The scroll area takes ownership of the column, so everything in the layer is deleted
            // together with the view.
            layer->view->setWidget(layer->column);
            layer->view->hide();
            stack->place(layer->view);
        }
        const bool isSelected = session.nodeId == selectedId;
        const QString pageKey = buildEditorSessionPageKey(session.bindingVersion, session.nodeId);
        if (!layer->page || layer->pageKey != pageKey) {
            // Built a turn later, after the binding check queued before it: a session about to
            // be rebound never builds a page of its own.
            if (!layer->pageQueued) {
                layer->pageQueued = true;
                const std::weak_ptr<Layer> weak = layer;
                ui::afterFrame(this, [this, weak, nodeId = session.nodeId] {
                    if (const auto alive = weak.lock())
                        buildPage(*alive, nodeId);
                });
            }
        } else {
            layer->page->setActive(isSelected);
            // Only the selected page is given a focus; the others get none. Comparing with what
            // was last given keeps a plain refresh from sending the page to the same problem
            // twice, and passes on the change to none once a jump is consumed.
            const auto focus = isSelected ? pendingFocusFor(session.nodeId) : std::nullopt;
            if (focus != layer->focusGiven) {
                layer->focusGiven = focus;
                layer->page->setPendingFocus(focus);
            }
        }
        if (isSelected) {
            // Points into the pool's list, which nothing in this loop adds to or removes from;
            // syncPreview uses it before the pass ends.
            selectedSession = &session;
            syncSelectedLayer(*layer, session, state, selected);
        }
        // In preview mode the selected editor is hidden too, but its layer is still kept up to
        // date, so it is ready when the mode returns to edit.
        const bool visible = isSelected && mode == tools::WorkspaceRightPaneMode::edit;
        if (visible) {
            layer->view->show();
            layer->view->raise();
        } else if (!layer->view->isHidden()) {
            layer->view->hide();
        }
    }
    syncPreview(selectedSession, mode);
}

std::optional<PendingNodeProblemAndFlowFocus>
_NodeEditorPanelBody::pendingFocusFor(const QUuid &nodeId) const {
    const auto found = pendingFocus_.constFind(nodeId);
    if (found == pendingFocus_.cend())
        return std::nullopt;
    return *found;
}

// A turn has passed since the build was queued, so everything is checked again: the session must
// still exist with the same view, the host must be there, and the page must not have been built
// already under this key.
void _NodeEditorPanelBody::buildPage(Layer &layer, const QUuid &nodeId) {
    layer.pageQueued = false;
    const EditorSessionEntry *session = pool_->sessionFor(nodeId);
    if (!session || session->scrollController != layer.view || !host_)
        return;
    const QString pageKey = buildEditorSessionPageKey(session->bindingVersion, nodeId);
    if (layer.page && layer.pageKey == pageKey)
        return;
    delete layer.page.data();
    const auto &selected = container().read(tools::workspaceSelectedNodeProvider);
    // Read now and not taken from the queueing pass, since the user may have picked another node.
    // A page built for a node in the background starts inactive and without a focus.
    const bool isSelected = selected && selected->node && selected->node->id == nodeId;
    NodeEditPage::Options options;
    options.args = session->args;
    options.onSave = saveCallback(session->parentNode);
    if (session->parentNode)
        options.request = NodeEditRequest{.transaction = nullptr,
                                          .parentNode = session->parentNode,
                                          .initialChildNodes = QList<node_editing::ConstNodePtr>{}};
    options.embedded = true;
    options.popAfterSave = false;
    options.scrollView = layer.view;
    options.container = host_->scope();
    options.active = isSelected;
    options.pendingFocus = isSelected ? pendingFocusFor(nodeId) : std::nullopt;
    // Noted as given, because the page receives it through its options; the next syncLayers would
    // otherwise hand it over a second time.
    layer.focusGiven = options.pendingFocus;
    const QPointer<_NodeEditorPanelBody> self(this);
    options.onPendingFocusConsumed = [self, nodeId](int sequence) {
        if (self)
            self->consumePendingJumpForNode(nodeId, sequence);
    };
    layer.page = new NodeEditPage(std::move(options));
    layer.page->setObjectName(pageKey);
    layer.pageKey = pageKey;
    // The stretch of 1 gives the page the height that the slots above it leave free.
    static_cast<QVBoxLayout *>(layer.column->layout())->addWidget(layer.page, 1);
}

// Brings the three slots above the selected page up to date. Each slot has its own key and is
// refilled only when that key changes, so a refresh caused by typing does not replace a field the
// user is working in. Layers in the background are left until their node is selected.
void _NodeEditorPanelBody::syncSelectedLayer(Layer &layer, const EditorSessionEntry &session,
                                             const authoring::EditMindmapState &state,
                                             const tools::WorkspaceSelectedNodeState &selected) {
    auto &scope = container();
    const node_editing::SessionPtr context =
        consumer_.watch(node_editing::sessionForNodeProvider(session.nodeId));
    const auto spectrum = state.spectrum();
    const std::int64_t spectrumId = spectrum && spectrum->id ? *spectrum->id : 0;

    // Top tools: made again when the page's session context or the args change.
    const auto toolsKey = std::make_tuple(static_cast<const void *>(context.get()),
                                          static_cast<const void *>(session.args.get()),
                                          static_cast<const void *>(session.parentNode.get()));
    // The addresses are enough here: a change inside the same session does not rebuild the tools.
    // The title reaches the chip through the listenable instead.
    if (!layer.tools || layer.toolsKey != toolsKey) {
        NodeEditorTopToolsInputs inputs;
        inputs.spectrumId = spectrumId;
        inputs.previewArgs = resolvePanelPreviewArgs(session.args, context);
        inputs.selectedNode = selected;
        for (const QUuid &id : state.history().dirtyNodeIds)
            inputs.dirtyNodeIds.insert(id);
        if (context) {
            inputs.freshArgsResolver =
                [args = session.args,
                 weak = std::weak_ptr(context)]() -> node_editing::ContentInitArgsPtr {
                const auto now = weak.lock();
                if (!now || !now->currentNodeSnapshot)
                    return args;
                return args->copyWith(now->currentNodeSnapshot());
            };
            inputs.titleListenable = context->titleDeltaListenable;
        }
        layer.tools = new NodeEditorTopTools(std::move(inputs));
        replaceSlot(layer.toolsSlot, layer.tools);
        layer.toolsKey = toolsKey;
    }

    const authoring::ConstNodePtr effective = resolvePanelEffectiveNode(context, state, session);
    QList<app::ValidationIssue> warnings;
    if (effective) {
        const auto flows = resolvePanelEffectiveSolutionFlows(state, context, true);
        QList<authoring::NodeRefPtr> refs;
        for (const auto &ref : state.history().problemContentNodeRefs)
            refs.push_back(ref);
        const auto &validate = scope.read(authoring::validateNodeWithContextProvider);
        // Kept in a local: the loop must not run over a member of a temporary.
        const authoring::NodeValidationStatus status =
            validate(*effective, refs, flows, state.violationMarkers());
        // Only warnings are listed in the alert; issues of other severities are passed over.
        for (const app::ValidationIssue &issue : status.issues())
            if (issue.severity == app::IssueSeverity::warning)
                warnings.push_back(issue);
    }
    if (layer.issues != warnings) {
        layer.issues = warnings;
        NodeIssueAlert *alert = nullptr;
        if (!warnings.isEmpty()) {
            // The effective node is not null here: warnings are collected only inside the test for
            // it, so a list with entries implies a node.
            const app::IssueUiDisplayContext display = app::IssueUiDisplayContext::node(*effective);
            QList<NodeIssueRowData> rows;
            for (const app::ValidationIssue &issue : warnings) {
                const app::IssueJumpTarget target = buildIssueJumpTarget(spectrumId, issue);
                NodeIssueRowData row{display.formatMessage(issue), {}};
                // A row gets its jump only where the target can be reached from this node; the
                // others stay plain text.
                if (canJumpToIssue(target, session.nodeId)) {
                    const QPointer<_NodeEditorPanelBody> self(this);
                    row.onJump = [self, target] {
                        if (!self)
                            return;
                        // The click comes long after the row was made, so the jump is resolved
                        // against the map as it is then, not as it was when the issue was found.
                        const auto &now = self->container().read(authoring::editMindmapProvider);
                        if (now.hasData())
                            self->applyIssueJumpTargetIfPossible(*now.value(), target, false);
                    };
                }
                rows.push_back(std::move(row));
            }
            alert = new NodeIssueAlert(rows);
        }
        layer.alert = alert;
        replaceSlot(layer.alertSlot, alert);
    }

    const authoring::MindmapEditorConfig *config =
        consumer_.watch(authoring::mindmapEditorConfigProvider);
    std::optional<std::pair<QUuid, const void *>> tileKey;
    // No key means no tile: tree editing is not allowed, or there is no node to move. A key
    // appearing, changing or vanishing is what replaces the tile.
    if (config && config->allowTreeEditing && effective)
        tileKey =
            std::make_pair(effective->id, static_cast<const void *>(session.parentNode.get()));
    if (tileKey != layer.tileKey) {
        // Stored before the builder is asked, so if no tile comes back the builder is not asked
        // again until the node or its parent changes.
        layer.tileKey = tileKey;
        QWidget *tile = nullptr;
        if (tileKey) {
            const auto &build = scope.read(indexManipulateTileBuilderProvider);
            if (build)
                tile = build(effective, session.parentNode);
        }
        layer.tile = tile;
        replaceSlot(layer.tileSlot, tile);
    }
}

void _NodeEditorPanelBody::syncPreview(const EditorSessionEntry *session,
                                       tools::WorkspaceRightPaneMode mode) {
    // Outside preview mode the pane is hidden, not deleted, so switching back with the same args
    // and title shows it again without a rebuild.
    if (mode != tools::WorkspaceRightPaneMode::preview || !session) {
        if (preview_)
            preview_->hide();
        return;
    }
    const node_editing::SessionPtr context =
        consumer_.watch(node_editing::sessionForNodeProvider(session->nodeId));
    const QString title = context && context->titleDeltaListenable
                              ? context->titleDeltaListenable->value()
                              : QString();
    // The title is read once per pass. If it was edited from "A" to "B" since the pane was made,
    // the key differs and the pane is built again from the session's current state.
    const std::pair<const void *, QString> key{session->args.get(), title};
    if (!preview_ || previewKey_ != key) {
        delete preview_.data();
        const QPointer<_NodeEditorPanelBody> self(this);
        preview_ =
            new _InlineNodePreviewPane(resolvePanelPreviewArgs(session->args, context), [self] {
                if (self)
                    self->container().notifier(tools::workspaceRightPaneModeProvider).setEdit();
            });
        previewKey_ = key;
        static_cast<LayerStack *>(stack_.data())->place(preview_);
    }
    preview_->show();
    // Raised because the editor views share the stack and each of them is raised when it is shown.
    preview_->raise();
}

// Sorts the nodes by comparing this pass with the last one. A node seen on the map before, now off
// it but still found in the state, counts as deleted. One that is not found at all goes into
// neither set and keeps its editor. Returns true only if the selected node is among the deleted.
bool _NodeEditorPanelBody::closeEditorsOfDeletedNodes(const authoring::EditMindmapState &state,
                                                      const QUuid &selectedId) {
    // A node that left the map while still in the history was deleted (an undone addition is
    // not in the history at all: its editor stays, locked). Its editors close with nothing
    // saved into it.
    QList<QUuid> candidates{selectedId};
    // The selected node is listed on its own as well, since it may have no session yet; the sets
    // absorb the repeat.
    for (const EditorSessionEntry &session : pool_->sessions())
        candidates.append(session.nodeId);
    const QSet<QUuid> shown = resolvePanelNodesOnTheMap(state, candidates);
    QSet<QUuid> onMap;
    QSet<QUuid> deleted;
    const auto sort = [&](const QUuid &nodeId) {
        if (shown.contains(nodeId))
            onMap.insert(nodeId);
        else if (sessionNodesOnMap_.contains(nodeId) && state.nodeById(nodeId))
            deleted.insert(nodeId);
    };
    for (const EditorSessionEntry &session : pool_->sessions())
        sort(session.nodeId);
    sort(selectedId);
    // Replaced on every pass, before the early return, so the next pass compares with this one. A
    // node that leaves the set has to be seen on the map again before it can count as deleted.
    sessionNodesOnMap_ = onMap;
    if (deleted.isEmpty())
        return false;
    for (const QUuid &nodeId : std::as_const(deleted))
        if (const auto layer = layers_.take(nodeId); layer && layer->view)
            layer->view->hide();
    // Also empties the args cache for these nodes through the pool's callback. The views were
    // hidden just above and are deleted after the frame.
    pool_->removeSessions(deleted);
    if (!deleted.contains(selectedId))
        return false;
    container().notifier(tools::workspaceSelectedNodeProvider).clear();
    showMessage(QStringLiteral("请选择一个节点开始编辑"));
    return true;
}

void _NodeEditorPanelBody::syncMissingNode(bool missing) {
    if (!missing) {
        if (missing_)
            missing_->hide();
        return;
    }
    if (!missing_)
        missing_ = new MissingNodeOverlayToast(this);
    // The overlay is in no layout, so its size is set here and again in resizeEvent. It is a child
    // of the panel and not of the stack, and so covers the host as a whole.
    missing_->setGeometry(rect());
    missing_->show();
    missing_->raise();
    // Keys go to the focused editor whatever covers it: the barrier takes the focus over.
    QWidget *focused = QApplication::focusWidget();
    // Focus is taken only from a widget inside this panel; someone typing elsewhere in the window
    // is not interrupted.
    if (focused && isAncestorOf(focused) && focused != missing_)
        missing_->setFocus(Qt::OtherFocusReason);
}

// The returned function is no coroutine itself: it passes its captures on as arguments, so the
// running save holds its own copies and does not depend on the callback, or the page owning it,
// living on. The parent is the one the session had when the page was built.
node_content::NodeSaveCallback
_NodeEditorPanelBody::saveCallback(tools::ConstServerNodePtr parentNode) {
    const QPointer<QWidget> self(this);
    const std::shared_ptr<state::Container> scope = container().shared_from_this();
    return
        [self, scope, parentNode](std::shared_ptr<protocol::ServerNode> node,
                                  std::shared_ptr<node_editing::NodeEditTransaction> transaction) {
            return savePanelNode(self, scope, parentNode, std::move(node), std::move(transaction));
        };
}

void _NodeEditorPanelBody::resizeEvent(QResizeEvent *event) {
    QWidget::resizeEvent(event);
    if (missing_)
        missing_->setGeometry(rect());
}

// The pool turns off the background fill of its views' viewports, so the theme colour painted here
// can show behind the editors.
void _NodeEditorPanelBody::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    painter.fillRect(rect(), ui::themeOf(this).background);
}

}  // namespace detail

// ---- The panel ----

NodeEditorPanel::NodeEditorPanel(QWidget *parent)
    : QWidget(parent)
    , consumer_(this, [] {}) {
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    body_ = new detail::_NodeEditorPanelBody(this);
    // The body and its layout do not need the scope, so they are made at once; only the
    // subscriptions wait.
    column->addWidget(body_);
    // Placed by the workspace after it is made: the scope is reachable a turn later.
    ui::afterFrame(this, [this] { keepWorkspaceStateAlive(); });
}

void NodeEditorPanel::setParked(bool parked) {
    body_->setParked(parked);
}

void NodeEditorPanel::keepWorkspaceStateAlive() {
    if (subscribed_)
        return;
    subscribed_ = true;
    // The callbacks are empty on purpose: what counts is that both providers have a listener for
    // as long as the panel's consumer lives, even while the body shows no editor. The flag above
    // keeps the subscription to one.
    consumer_.listen(tools::workspaceSelectedNodeProvider, [](const auto *, const auto &) {});
    consumer_.listen(tools::workspaceRightPaneModeProvider, [](const auto *, const auto &) {});
}

}  // namespace node_editor
