#pragma once

// The detached copy of the rich toolbar that the overlay host lays over the editor pages: a
// handle hanging under the viewport's top while the page's own toolbar is out of sight, a
// drawer that slides a floating toolbar down from above, and, when the host docks it, a copy
// of the page's secondary block (the child node references) under it. Before the first
// measurement the surface is laid out far above the host, only to be measured.

#include "features/node_editor/overlay/node_editor_overlay_binding.h"
#include "features/node_editor/overlay/node_editor_overlay_metrics.h"
#include "lib/ui/buttons.h"

#include <QPointer>
#include <QWidget>

#include <functional>

class QGraphicsOpacityEffect;
class QPainter;
class QVariantAnimation;

namespace ui {
class Tooltip;
}

namespace node_content {
class NodeRichToolbar;
}  // namespace node_content

namespace node_editor {

inline const QString collapseToolbarTooltip = QStringLiteral("收起编辑工具栏");
inline const QString expandToolbarTooltip = QStringLiteral("展开编辑工具栏与引用区");

struct DetachedToolbarInputs {
    ResolvedBinding binding;
    ToolbarMetrics metrics;
    // The drawer through its ease-in-out curve.
    double drawerProgress = 0;
    // The raw drawer value is above 0.001.
    bool drawerVisible = false;
    bool hasMeasuredToolbar = false;
    double measuredToolbarHeight = defaultToolbarHeight;
    std::function<void()> onToggleDrawer;
    std::function<void(double)> onToolbarHeightMeasured;
};

// Where the parts go, relative to the overlay top unless said otherwise.
struct DetachedToolbarGeometry {
    // Anything shown at all.
    bool shown = false;
    // Never measured and the drawer closed: only the handle, at the overlay top; the surface
    // sits at offstageSurfaceTop of the host, invisible.
    bool offstage = false;
    double height = 0;
    double surfaceTop = 0;
    double secondaryTop = 0;
    // The docked block fades in over the last 62 % of the drawer's travel.
    double lateProgress = 0;
    bool showSecondary = false;
    bool dockSecondary = false;
    double secondaryHeight = 0;
    bool handleBelowSecondary = false;
    double handleTop = 0;
    double handleOpacity = 0;
    double secondaryOpacity = 0;
    // How far the docked block sits above its place.
    double secondaryLift = 0;
    bool expanded = false;

    static constexpr double offstageSurfaceTop = -10000;
    static constexpr int sideInset = 8;
};

DetachedToolbarGeometry layoutDetachedToolbar(const DetachedToolbarInputs &inputs);

// A floating panel: the theme's surface colour, rounded corners, a soft shadow by elevation.
class FloatingPanel : public QWidget {
    Q_OBJECT

public:
    FloatingPanel(int elevation, double radius, QWidget *parent = nullptr);
    int elevation() const { return elevation_; }
    double radius() const { return radius_; }
    // Paints the panel's shadow on the painter of its parent, at the panel's place.
    void paintShadow(QPainter &painter, double opacity) const;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    int elevation_;
    double radius_;
};

// The floating rich toolbar of the binding served: elevation 8, radius 12, padding 8 by 6.
FloatingPanel *buildToolbarSurface(const NodeEditorRichBinding &binding, QWidget *parent);

// A ghost icon button: the arrow up while the drawer is open (at least half), else down.
class DetachedToolbarHandle : public ui::Button {
    Q_OBJECT

public:
    explicit DetachedToolbarHandle(QWidget *parent = nullptr);
    void setExpanded(bool expanded);
    bool expanded() const { return expanded_; }
    void setOpacity(double opacity);
    double opacity() const { return opacity_; }
    ui::Tooltip *tooltip() const { return tooltip_; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    bool expanded_ = false;
    double opacity_ = 1;
    ui::Tooltip *tooltip_;
};

class NodeEditorDetachedToolbar : public QWidget {
    Q_OBJECT

public:
    explicit NodeEditorDetachedToolbar(QWidget *host);

    // Left clear under the handle in the band it takes.
    static constexpr int handleBandGap = 4;

    // Given by the host on every build.
    void setInputs(DetachedToolbarInputs inputs);
    // The band along the page's top that the handle takes while it shows (its height and a gap
    // under it), which the page keeps out of its viewport; 0 while nothing shows.
    int handleBand() const;
    const DetachedToolbarInputs &inputs() const { return inputs_; }
    const DetachedToolbarGeometry &geometryNow() const { return geometry_; }

    // The parts, while they exist.
    FloatingPanel *surface() const { return surface_; }
    node_content::NodeRichToolbar *toolbar() const { return toolbar_; }
    DetachedToolbarHandle *handle() const { return handle_; }
    FloatingPanel *dockedPanel() const { return docked_; }
    double handleOpacity() const;
    double dockedOpacity() const;

    static constexpr int handleFadeMs = 160;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void syncSurface();
    void syncDockedPanel();
    void place();
    void setHandleOpacity(double target, bool animated);
    void _scheduleMeasureDetachedToolbarHeight();

    QPointer<QWidget> host_;
    DetachedToolbarInputs inputs_;
    DetachedToolbarGeometry geometry_;
    FloatingPanel *surface_ = nullptr;
    node_content::NodeRichToolbar *toolbar_ = nullptr;
    NodeEditorRichBindingRef surfaceBinding_;
    FloatingPanel *docked_ = nullptr;
    QPointer<QWidget> dockedContent_;
    NodeEditorSecondaryOverlayBuilder dockedBuilder_;
    QString dockedSessionId_;
    QGraphicsOpacityEffect *dockedFade_ = nullptr;
    DetachedToolbarHandle *handle_;
    QVariantAnimation *handleAnimation_;
    double handleTarget_ = -1;
    bool measureQueued_ = false;
};

}  // namespace node_editor
