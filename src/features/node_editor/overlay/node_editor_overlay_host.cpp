/*
 * Wraps an editor page, gives it a provider scope with its own bridge, and keeps the floating
 * toolbar in step with what the page reports. Resizes, moves, provider changes, bridge signals and
 * drawer steps end in requestRebuildSafely, which gathers them into one build after the frame.
 * build resolves the binding, turns raw layouts into resolved ones, computes the metrics and hands
 * them to the toolbar. Values meant for the sessions are written after the frame, and their
 * signals lead to another build until nothing differs. Nothing is built before tryEnsureScope has
 * succeeded.
 */
#include "features/node_editor/overlay/node_editor_overlay_host.h"

#include "features/node_editor/overlay/node_editor_detached_toolbar.h"
#include "features/node_editor/overlay/node_editor_overlay_bridge.h"
#include "lib/ui/after_frame.h"
#include "services/core/core_providers.h"

#include <QCoreApplication>
#include <QEvent>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include <cmath>

namespace node_editor {

namespace {

constexpr double visibleAbove = 0.001;

}  // namespace

// The scope's clock, looked up when first asked: the host may take its scope while a widget
// updates, when no provider may be built.
class NodeEditorOverlayHost::ScopeClock : public async::Clock {
public:
    explicit ScopeClock(std::weak_ptr<state::Container> container)
        : container_(std::move(container)) {}

    std::unique_ptr<async::Alarm> schedule(std::chrono::milliseconds delay,
                                           std::function<void()> ring) override {
        return clock().schedule(delay, std::move(ring));
    }
    std::chrono::system_clock::time_point now() const override { return clock().now(); }

private:
    async::Clock &clock() const {
        if (!resolved_) {
            // Set before the lookup, so an expired container or a failed read settles on the
            // system clock; the choice is then kept for good.
            resolved_ = &async::Clock::system();
            try {
                if (const auto container = container_.lock())
                    resolved_ = container->read(app::clockProvider);
            } catch (const state::StateError &) {
                // A scope without the core providers keeps the system clock.
            }
        }
        return *resolved_;
    }

    std::weak_ptr<state::Container> container_;
    mutable async::Clock *resolved_ = nullptr;
};

NodeEditorOverlayHost::NodeEditorOverlayHost(QWidget *child, Options options, QWidget *parent)
    : QWidget(parent)
    , options_(std::move(options))
    , layout_(new QVBoxLayout(this))
    , consumer_(this, [this] { requestRebuildSafely(); })
    , drawer_(new QVariantAnimation(this)) {
    setObjectName(QStringLiteral("nodeEditorOverlayHost"));
    layout_->setContentsMargins(0, 0, 0, 0);
    layout_->setSpacing(0);
    drawer_->setStartValue(0.0);
    drawer_->setEndValue(1.0);
    drawer_->setDuration(drawerDurationMs);
    connect(drawer_, &QVariantAnimation::valueChanged, this, [this](const QVariant &value) {
        drawerValue_ = value.toDouble();
        requestRebuildSafely();
    });
    if (options_.enabled)
        toolbar_ = new NodeEditorDetachedToolbar(this);
    // Comes before the child is added, so that its views can find the scope. Without a parent or a
    // container this fails quietly, and reparenting or showing the host tries again.
    tryEnsureScope();
    setChild(child);
}

NodeEditorOverlayHost::~NodeEditorOverlayHost() {
    // From here on rebuild requests and queued work do nothing, even when the pages' teardown
    // reaches the host.
    disposed_ = true;
    drawer_->stop();
    // Pages leaving the bridge emit changed; the host must not hear it while it is being taken
    // apart.
    if (bridge_)
        disconnect(bridge_, nullptr, this, nullptr);
    // The pages go while the bridge still stands, so that they can leave it.
    delete toolbar_;
    delete child_.data();
    // Deleted by hand, since the bridge holds a reference to clock_: left to its QObject parent it
    // would go after the host's members had been destroyed.
    delete bridge_;
    // Work the pages queued on their way out may still read the scope: it goes a turn later,
    // or with the window if that goes first, never outliving the containers around it.
    if (scope_) {
        QObject *keeper =
            window() != this ? static_cast<QObject *>(window()) : QCoreApplication::instance();
        // The body is empty because the call only holds the reference, which is dropped when the
        // call has run or is discarded with its keeper.
        QMetaObject::invokeMethod(
            keeper, [scope = std::move(scope_)] {}, Qt::QueuedConnection);
    }
}

void NodeEditorOverlayHost::setChild(QWidget *child) {
    if (child_ == child)
        return;
    delete child_.data();
    child_ = child;
    if (child) {
        layout_->addWidget(child);
        // A page newly parented to the host is stacked on top, so the toolbar is lifted above it
        // again.
        if (toolbar_)
            toolbar_->raise();
    }
}

bool NodeEditorOverlayHost::tryEnsureScope() {
    if (scope_)
        return true;
    std::shared_ptr<state::Container> parent = options_.container;
    if (!parent) {
        if (!parentWidget())
            return false;
        try {
            parent = state::Container::of(parentWidget());
        } catch (const state::StateError &) {
            return false;
        }
    }
    clock_ = std::make_unique<ScopeClock>(parent);
    bridge_ = new NodeEditorOverlayBridge(*clock_, this);
    // Connected first, so the host hears each notification before any view that reacts to it.
    connect(bridge_, &NodeEditorOverlayBridge::changed, this,
            &NodeEditorOverlayHost::handleBridgeChanged);
    bindingResolver_ = std::make_unique<OverlayBindingResolver>(bridge_);
    scope_ = parent->child({
        nodeEditorOverlayBridgeProvider.overrideWithValue(
            QPointer<NodeEditorOverlayBridge>(bridge_)),
        nodeEditorOverlayFeatureFlagsProvider.overrideWithValue(NodeEditorOverlayFeatureFlags{
            .detachedToolbarEnabled = options_.enabled, .secondaryOverlayEnabled = false}),
    });
    state::Container::attach(this, scope_);
    requestRebuildSafely();
    return true;
}

std::shared_ptr<state::Container> NodeEditorOverlayHost::scope() {
    if (!tryEnsureScope())
        throw state::StateError("NodeEditorOverlayHost needs a provider container");
    return scope_;
}

NodeEditorOverlayBridge *NodeEditorOverlayHost::bridge() {
    scope();
    return bridge_;
}

bool NodeEditorOverlayHost::event(QEvent *event) {
    // The child's views look their container up once they sit in a window; the scope must be
    // there by then.
    if (event->type() == QEvent::ParentChange && !disposed_)
        tryEnsureScope();
    return QWidget::event(event);
}

void NodeEditorOverlayHost::resizeEvent(QResizeEvent *event) {
    QWidget::resizeEvent(event);
    requestRebuildSafely();
}

void NodeEditorOverlayHost::moveEvent(QMoveEvent *event) {
    QWidget::moveEvent(event);
    requestRebuildSafely();
}

void NodeEditorOverlayHost::showEvent(QShowEvent *event) {
    QWidget::showEvent(event);
    tryEnsureScope();
    requestRebuildSafely();
}

// disposed_ is tested when the work runs and not when it is queued, since the destructor may begin
// in between.
template <class F>
void NodeEditorOverlayHost::afterFrame(F work) {
    ui::afterFrame(this, [this, work = std::move(work)] {
        if (!disposed_)
            work();
    });
}

// The animation runs on its default linear curve and the ease is applied here, so the tests
// against 0.5 and 0.001 use the raw value.
double NodeEditorOverlayHost::drawerProgress() const {
    return overlayEaseInOut(drawerValue_);
}

bool NodeEditorOverlayHost::drawerVisible() const {
    return drawerValue_ > visibleAbove;
}

// A toggle heads for the far side of the halfway mark, whatever the current direction. At 0.7 the
// drawer closes from there; at 0.3 it opens, even if it was closing. A running animation is just
// turned round in place.
void NodeEditorOverlayHost::toggleDrawer() {
    drawer_->setDirection(drawerValue_ >= 0.5 ? QAbstractAnimation::Backward
                                              : QAbstractAnimation::Forward);
    if (drawer_->state() != QAbstractAnimation::Running)
        drawer_->start();
}

void NodeEditorOverlayHost::handleDetachedToolbarHeightMeasured(double height) {
    if (disposed_)
        return;
    // The first measurement is taken even if it equals the default height. After that, 48.4
    // against a held 48 is ignored and 48.5 is taken, which keeps small jitter from causing
    // rebuilds.
    if (hasMeasuredToolbar_ && std::abs(height - measuredToolbarHeight_) < 0.5)
        return;
    afterFrame([this, height] {
        measuredToolbarHeight_ = height;
        hasMeasuredToolbar_ = true;
        requestRebuildSafely();
    });
}

void NodeEditorOverlayHost::requestRebuildSafely() {
    if (disposed_)
        return;
    if (building_)
        afterFrame([this] { bumpRebuildTick(); });
    else
        bumpRebuildTick();
}

void NodeEditorOverlayHost::handleBridgeChanged() {
    // The build that wrote the resolved layouts back has already read them: hearing of that
    // write would only build the same frame again. What views write in answer still counts.
    if (echoingResolvedLayout_) {
        // Cleared by the first signal heard. This relies on the host being connected to the bridge
        // before the views: a view's own write would otherwise use up the flag.
        echoingResolvedLayout_ = false;
        return;
    }
    requestRebuildSafely();
}

void NodeEditorOverlayHost::bumpRebuildTick() {
    ++rebuildTick_;
    // Three requests within one frame raise the tick by three but queue one build.
    if (buildQueued_)
        return;
    buildQueued_ = true;
    afterFrame([this] {
        buildQueued_ = false;
        build();
    });
}

OverlayFrame NodeEditorOverlayHost::frame() const {
    OverlayFrame frame;
    if (isVisible() && window()) {
        frame.originGlobal = QPointF(mapToGlobal(QPoint(0, 0)));
        // The desktop has no top safe-area inset.
        frame.defaultTopGlobal = window()->mapToGlobal(QPoint(0, 0)).y();
    }
    return frame;
}

std::optional<QPointF> NodeEditorOverlayHost::globalToLocal(QPointF point) const {
    return frame().globalToLocal(point);
}

std::optional<QRectF>
NodeEditorOverlayHost::globalRectToLocal(const std::optional<QRectF> &rect) const {
    return frame().globalRectToLocal(rect);
}

std::optional<double> NodeEditorOverlayHost::globalYToLocal(double y) const {
    return frame().globalYToLocal(y);
}

void NodeEditorOverlayHost::build() {
    // Without a scope there is no bridge or resolver to work with; tryEnsureScope asks for a build
    // once it has made them.
    if (disposed_ || building_ || !scope_)
        return;
    building_ = true;
    const bool visible = drawerVisible();
    const tools::ActiveScopeState active = consumer_.watch(tools::activeScopeProvider);
    // The first pass refreshes the remembered binding; the second sees the resolved layouts.
    bindingResolver_->resolveActiveBinding(active);
    syncResolvedLayoutFromRaw();
    binding_ = bindingResolver_->resolveActiveBinding(active);
    metrics_ = computeToolbarMetrics({.session = binding_.session.get(),
                                      .frame = frame(),
                                      .drawerVisible = visible,
                                      .hasMeasuredToolbar = hasMeasuredToolbar_,
                                      .measuredToolbarHeight = measuredToolbarHeight_},
                                     hysteresis_);
    syncSecondaryDockState(metrics_);
    if (!visible)
        hysteresis_.collapsingOnReattach = false;
    // With the drawer at 1 and reveal at 0, the flag is set and a closing run is queued. Builds
    // during that run see the animation going backward and queue nothing more; once the drawer
    // value is at most 0.001, the test above clears the flag.
    if (visible && metrics_.reveal <= visibleAbove) {
        // The inline toolbar is back in sight.
        hysteresis_.collapsingOnReattach = true;
        const bool closing = drawer_->state() == QAbstractAnimation::Running &&
                             drawer_->direction() == QAbstractAnimation::Backward;
        // The start waits for the frame because valueChanged can fire at once and ask for a
        // rebuild in the middle of this build.
        if (!closing && drawerValue_ > 0)
            afterFrame([this] {
                drawer_->setDirection(QAbstractAnimation::Backward);
                if (drawer_->state() != QAbstractAnimation::Running)
                    drawer_->start();
            });
    }
    if (toolbar_) {
        toolbar_->setInputs(
            {.binding = binding_,
             .metrics = metrics_,
             .drawerProgress = drawerProgress(),
             .drawerVisible = visible,
             .hasMeasuredToolbar = hasMeasuredToolbar_,
             .measuredToolbarHeight = measuredToolbarHeight_,
             .onToggleDrawer = [this] { toggleDrawer(); },
             .onToolbarHeightMeasured =
                 [this](double height) { handleDetachedToolbarHeightMeasured(height); }});
    }
    syncHandleBand();
    building_ = false;
}

void NodeEditorOverlayHost::syncResolvedLayoutFromRaw() {
    // A copy, not a reference: applying a layout replaces the session's snapshot in the bridge,
    // and the copy keeps the one being read alive.
    const auto sessions = bridge_->sessions();
    if (sessions.empty()) {
        layoutResolver_.pruneSessionCaches({});
        return;
    }
    QSet<QString> live;
    bool changed = false;
    for (const auto &session : sessions) {
        live.insert(session->sessionId);
        const ResolvedRawLayout layout = layoutResolver_.resolveModernLayout(*session);
        // The compound assignment evaluates the call each time, so sessions after the first
        // changed one are still written.
        changed |= bridge_->applyResolvedLayoutMetrics(
            layout.primaryToolbarRect, layout.secondaryBlockRect, session->sessionId,
            layout.viewportTopGlobal);
    }
    layoutResolver_.pruneSessionCaches(live);
    if (changed) {
        echoingResolvedLayout_ = true;
        bridge_->notifyListeners();
        echoingResolvedLayout_ = false;
    }
}

// Gives the served session its value and each other session the empty one. When service moves from
// session A to B with a band of 36, A is told 0 and B 36. Sessions that already hold the wanted
// value are left out, so the builds that follow a write come to rest.
template <class Value>
void NodeEditorOverlayHost::tellSessions(Value served, Value NodeEditorOverlaySessionState::*held,
                                         void (NodeEditorOverlayBridge::*update)(const QString &,
                                                                                 Value)) {
    std::vector<std::pair<QString, Value>> changes;
    for (const auto &session : bridge_->sessions()) {
        // Compared by id, since the bridge may have replaced the snapshot that binding_ holds.
        const Value wanted = binding_.session && session->sessionId == binding_.session->sessionId
                                 ? served
                                 : Value{};
        if ((*session).*held != wanted)
            changes.emplace_back(session->sessionId, wanted);
    }
    if (changes.empty())
        return;
    // The updates emit changed, so they wait until the build is over.
    afterFrame([this, update, changes = std::move(changes)] {
        for (const auto &[sessionId, wanted] : changes)
            (bridge_->*update)(sessionId, wanted);
    });
}

void NodeEditorOverlayHost::syncHandleBand() {
    tellSessions(toolbar_ ? double(toolbar_->handleBand()) : 0.0,
                 &NodeEditorOverlaySessionState::handleBand,
                 &NodeEditorOverlayBridge::updateHandleBand);
}

void NodeEditorOverlayHost::syncSecondaryDockState(const ToolbarMetrics &metrics) {
    // Docking needs all three: the drawer open at all, the inline toolbar out of sight and an
    // active secondary block. When one fails, the served session is told false like the rest.
    tellSessions(drawerVisible() && metrics.reveal > visibleAbove && metrics.secondaryActive,
                 &NodeEditorOverlaySessionState::secondaryDocked,
                 &NodeEditorOverlayBridge::updateSecondaryDocked);
}

}  // namespace node_editor
