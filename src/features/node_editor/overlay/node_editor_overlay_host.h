#pragma once

// Wraps a node editor page (the routed page, the workspace panel's pages, the narrow mind-map
// page) and lays the detached toolbar over it. It owns the overlay bridge, publishes it and its
// feature flags to its own provider scope, and on every build decides which rich editor the
// toolbar serves, where each page's toolbar and secondary block are, and whether the toolbar
// shows, where it hangs and whether the secondary block docks under it. Notifications that
// arrive while it builds come back as a queued tick, never as a build inside a build.

#include "features/node_editor/overlay/node_editor_overlay_binding.h"
#include "features/node_editor/overlay/node_editor_overlay_metrics.h"
#include "lib/state_widgets/consumer.h"

#include <QPointer>
#include <QWidget>

#include <memory>
#include <optional>

class QVariantAnimation;
class QVBoxLayout;

namespace node_editor {

class NodeEditorDetachedToolbar;
class NodeEditorOverlayBridge;

class NodeEditorOverlayHost : public QWidget {
    Q_OBJECT

public:
    struct Options {
        // Whether the detached toolbar shows at all.
        bool enabled = false;
        // Every creator passes false; nothing consults it.
        bool secondaryOverlay = false;
        // The scope's parent; none: the container of the host's parent widget, taken when the
        // host first has one.
        std::shared_ptr<state::Container> container;
    };

    static constexpr int drawerDurationMs = 240;

    // `child` may be null and given later with setChild, for a child built in the host's scope.
    NodeEditorOverlayHost(QWidget *child, Options options, QWidget *parent = nullptr);
    ~NodeEditorOverlayHost() override;

    void setChild(QWidget *child);
    QWidget *child() const { return child_; }
    bool enabled() const { return options_.enabled; }
    bool secondaryOverlay() const { return options_.secondaryOverlay; }

    // The provider scope of the subtree, holding the bridge and the flags. Throws
    // state::StateError while no container can be reached.
    std::shared_ptr<state::Container> scope();
    NodeEditorOverlayBridge *bridge();

    // What the last build decided.
    const ResolvedBinding &resolvedBinding() const { return binding_; }
    const ToolbarMetrics &metrics() const { return metrics_; }
    const ToolbarHysteresis &hysteresis() const { return hysteresis_; }
    const OverlayLayoutResolver &layoutResolver() const { return layoutResolver_; }
    NodeEditorDetachedToolbar *detachedToolbar() const { return toolbar_; }

    QVariantAnimation *drawerAnimation() const { return drawer_; }
    double drawerValue() const { return drawerValue_; }
    double drawerProgress() const;
    bool drawerVisible() const;
    double measuredToolbarHeight() const { return measuredToolbarHeight_; }
    bool hasMeasuredToolbar() const { return hasMeasuredToolbar_; }
    int rebuildTick() const { return rebuildTick_; }

    // The handle: closes an open (at least half) drawer, else opens it.
    void toggleDrawer();
    void handleDetachedToolbarHeightMeasured(double height);
    void requestRebuildSafely();
    void handleBridgeChanged();
    // Builds now; the queued builds call it.
    void build();

    std::optional<QPointF> globalToLocal(QPointF point) const;
    std::optional<QRectF> globalRectToLocal(const std::optional<QRectF> &rect) const;
    std::optional<double> globalYToLocal(double y) const;

protected:
    bool event(QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void moveEvent(QMoveEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    bool tryEnsureScope();
    OverlayFrame frame() const;
    void syncResolvedLayoutFromRaw();
    void syncSecondaryDockState(const ToolbarMetrics &metrics);
    // The page the handle hangs over keeps its band out of its viewport; every other page none.
    void syncHandleBand();
    // After the frame, gives each session the value it should hold where it holds another:
    // `served` to the session the toolbar serves, the default to every other.
    template <class Value>
    void tellSessions(Value served, Value NodeEditorOverlaySessionState::*held,
                      void (NodeEditorOverlayBridge::*update)(const QString &, Value));
    void bumpRebuildTick();
    // Queued on the host: dropped with it.
    template <class F>
    void afterFrame(F work);

    class ScopeClock;

    Options options_;
    std::unique_ptr<ScopeClock> clock_;
    QVBoxLayout *layout_;
    QPointer<QWidget> child_;
    std::shared_ptr<state::Container> scope_;
    NodeEditorOverlayBridge *bridge_ = nullptr;
    std::unique_ptr<OverlayBindingResolver> bindingResolver_;
    OverlayLayoutResolver layoutResolver_;
    state::Consumer consumer_;
    QVariantAnimation *drawer_;
    double drawerValue_ = 0;
    NodeEditorDetachedToolbar *toolbar_ = nullptr;

    double measuredToolbarHeight_ = defaultToolbarHeight;
    bool hasMeasuredToolbar_ = false;
    int rebuildTick_ = 0;
    ToolbarHysteresis hysteresis_;
    ResolvedBinding binding_;
    ToolbarMetrics metrics_;
    bool building_ = false;
    bool buildQueued_ = false;
    bool echoingResolvedLayout_ = false;
    bool disposed_ = false;
};

}  // namespace node_editor
