#pragma once

// The host's placement rules as pure functions: where each page's inline toolbar and secondary
// block are (a docked block follows the scrolling from where it was last measured), whether the
// detached toolbar shows, under which line it hangs, how tall it is and whether the secondary
// block docks. Hysteresis keeps small scroll moves near a threshold from flickering: the
// toolbar detaches at the top line and re-attaches one toolbar height lower; the block docks
// 2 px past its line and leaves 12 px back.

#include "features/node_editor/overlay/node_editor_overlay_types.h"

#include <QPointF>
#include <QRectF>
#include <QSet>
#include <QString>

#include <map>
#include <optional>

namespace node_editor {

inline constexpr double defaultToolbarHeight = 110.0;

// The ease-in-out curve of the drawer and the fades.
double overlayEaseInOut(double t);

// Where a docked secondary block was last measured, and the scroll offset at that time.
struct SyntheticAnchor {
    QRectF rect;
    double scrollOffset = 0;
};

struct ResolvedRawLayout {
    std::optional<double> viewportTopGlobal;
    std::optional<QRectF> primaryToolbarRect;
    std::optional<QRectF> secondaryBlockRect;

    friend bool operator==(const ResolvedRawLayout &, const ResolvedRawLayout &) = default;
};

class OverlayLayoutResolver {
public:
    ResolvedRawLayout resolveModernLayout(const NodeEditorOverlaySessionState &session);
    // Drops the anchors of every session not named.
    void pruneSessionCaches(const QSet<QString> &liveSessionIds);
    const std::map<QString, SyntheticAnchor> &anchors() const { return anchors_; }

private:
    std::map<QString, SyntheticAnchor> anchors_;
};

// Where the host is, for its coordinate conversions: nothing converts while it has no
// laid-out, shown box.
struct OverlayFrame {
    // The host's top-left in global coordinates; absent while not laid out.
    std::optional<QPointF> originGlobal;
    // The window's top plus its top safe-area inset (none on the desktop), global.
    double defaultTopGlobal = 0;

    std::optional<QPointF> globalToLocal(QPointF point) const;
    std::optional<QRectF> globalRectToLocal(const std::optional<QRectF> &rect) const;
    std::optional<double> globalYToLocal(double y) const;
};

// In host coordinates.
struct ToolbarMetrics {
    // The line under which the detached toolbar hangs.
    double overlayTop = 0;
    // 1 while the inline toolbar is out of sight, else 0.
    double reveal = 0;
    bool secondaryActive = false;
    double toolbarHeight = defaultToolbarHeight;
    std::optional<QRectF> secondaryRectLocal;

    friend bool operator==(const ToolbarMetrics &, const ToolbarMetrics &) = default;
};

// The source rectangle's height when above 1, else a measurement above 1, else 110.
double resolveToolbarHeight(const std::optional<QRectF> &sourceToolbarRectLocal,
                            bool hasMeasuredToolbar, double measuredToolbarHeight);

// Cells that change without a rebuild; each band belongs to one session and restarts from
// false when the served session changes.
struct ToolbarHysteresis {
    std::optional<QString> dockSessionId;
    bool secondaryActive = false;
    std::optional<QString> detachedSessionId;
    bool detached = false;
    // The drawer is closing because the inline toolbar came back.
    bool collapsingOnReattach = false;
};

struct ToolbarMetricsInputs {
    // The served session, if any.
    const NodeEditorOverlaySessionState *session = nullptr;
    OverlayFrame frame;
    bool drawerVisible = false;
    bool hasMeasuredToolbar = false;
    double measuredToolbarHeight = defaultToolbarHeight;
};

ToolbarMetrics computeToolbarMetrics(const ToolbarMetricsInputs &inputs,
                                     ToolbarHysteresis &hysteresis);

}  // namespace node_editor
