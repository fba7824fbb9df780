/*
 * Works out where a page's toolbar and secondary block are, and from that the detached toolbar's
 * line, height and dock state. OverlayLayoutResolver remembers an anchor per session, so a docked
 * block that is no longer measured can still get a rectangle. computeToolbarMetrics moves a
 * session's global rectangles into host coordinates through OverlayFrame, then settles line,
 * height and the two bands in that order, as the bands compare against both. The ToolbarHysteresis
 * must outlive the call, because each decision starts from the previous one.
 */
#include "features/node_editor/overlay/node_editor_overlay_metrics.h"

#include <QEasingCurve>

#include <algorithm>

namespace node_editor {

double overlayEaseInOut(double t) {
    static const QEasingCurve curve(QEasingCurve::InOutCubic);
    // QEasingCurve defines its value only for progress from 0 to 1, hence the clamp; 0.25 gives 4
    // * 0.25^3 = 0.0625.
    return curve.valueForProgress(std::clamp(t, 0.0, 1.0));
}

ResolvedRawLayout
OverlayLayoutResolver::resolveModernLayout(const NodeEditorOverlaySessionState &session) {
    ResolvedRawLayout layout;
    if (session.rawMeasuredSecondaryRect) {
        layout.secondaryBlockRect = session.rawMeasuredSecondaryRect;
        // Without an offset, later scrolling has nothing to be compared with, so an earlier anchor
        // is left as it was.
        if (session.rawScrollOffset)
            anchors_[session.sessionId] = {*session.rawMeasuredSecondaryRect,
                                           *session.rawScrollOffset};
    } else if (session.secondaryDocked) {
        // Not laid out in the page while docked: it moves with the scrolling as if it were.
        const auto anchor = anchors_.find(session.sessionId);
        // A top of 300 anchored at offset 100 shifts, at offset 250, by 100 - 250 = -150 to a top
        // of 150. Without an anchor or a current offset, the last resolved rectangle stands in.
        if (anchor != anchors_.end() && session.rawScrollOffset)
            layout.secondaryBlockRect = anchor->second.rect.translated(
                0, anchor->second.scrollOffset - *session.rawScrollOffset);
        else
            layout.secondaryBlockRect = session.secondaryBlockRect;
    }
    layout.viewportTopGlobal =
        session.rawViewportTopGlobal ? session.rawViewportTopGlobal : session.viewportTopGlobal;
    layout.primaryToolbarRect =
        session.rawPrimaryToolbarRect ? session.rawPrimaryToolbarRect : session.primaryToolbarRect;
    return layout;
}

void OverlayLayoutResolver::pruneSessionCaches(const QSet<QString> &liveSessionIds) {
    std::erase_if(anchors_,
                  [&](const auto &entry) { return !liveSessionIds.contains(entry.first); });
}

std::optional<QPointF> OverlayFrame::globalToLocal(QPointF point) const {
    if (!originGlobal)
        return std::nullopt;
    return point - *originGlobal;
}

std::optional<QRectF> OverlayFrame::globalRectToLocal(const std::optional<QRectF> &rect) const {
    if (!rect)
        return std::nullopt;
    const auto topLeft = globalToLocal(rect->topLeft());
    const auto bottomRight = globalToLocal(rect->bottomRight());
    if (!topLeft || !bottomRight)
        return std::nullopt;
    return QRectF(*topLeft, *bottomRight);
}

std::optional<double> OverlayFrame::globalYToLocal(double y) const {
    if (const auto local = globalToLocal(QPointF(0, y)))
        return local->y();
    return std::nullopt;
}

double resolveToolbarHeight(const std::optional<QRectF> &sourceToolbarRectLocal,
                            bool hasMeasuredToolbar, double measuredToolbarHeight) {
    if (sourceToolbarRectLocal && sourceToolbarRectLocal->height() > 1)
        return sourceToolbarRectLocal->height();
    if (hasMeasuredToolbar && measuredToolbarHeight > 1)
        return measuredToolbarHeight;
    return defaultToolbarHeight;
}

ToolbarMetrics computeToolbarMetrics(const ToolbarMetricsInputs &inputs,
                                     ToolbarHysteresis &hysteresis) {
    const OverlayFrame &frame = inputs.frame;
    ToolbarMetrics metrics;
    metrics.overlayTop = frame.globalYToLocal(frame.defaultTopGlobal).value_or(0);
    const NodeEditorOverlaySessionState *session = inputs.session;
    // Returns before touching the hysteresis, so if the same session is served again it continues
    // from its old state.
    if (!session) {
        metrics.toolbarHeight = resolveToolbarHeight(std::nullopt, inputs.hasMeasuredToolbar,
                                                     inputs.measuredToolbarHeight);
        return metrics;
    }

    std::optional<double> topGlobal = session->rawViewportTopGlobal;
    if (!topGlobal)
        topGlobal = session->viewportTopGlobal;
    if (!topGlobal && session->rawPrimaryToolbarRect)
        topGlobal = session->rawPrimaryToolbarRect->top();
    if (!topGlobal && session->primaryToolbarRect)
        topGlobal = session->primaryToolbarRect->top();
    // While the frame has no origin the line stays 0; both rectangles below are then absent too,
    // which turns both bands off.
    if (const auto local = frame.globalYToLocal(topGlobal.value_or(frame.defaultTopGlobal)))
        metrics.overlayTop = *local;
    const double overlayTop = metrics.overlayTop;

    const auto primary = frame.globalRectToLocal(session->primaryToolbarRect);
    const auto secondary = frame.globalRectToLocal(session->secondaryBlockRect);
    metrics.toolbarHeight =
        resolveToolbarHeight(primary, inputs.hasMeasuredToolbar, inputs.measuredToolbarHeight);
    const double toolbarHeight = metrics.toolbarHeight;

    if (hysteresis.detachedSessionId != session->sessionId) {
        hysteresis.detachedSessionId = session->sessionId;
        hysteresis.detached = false;
        hysteresis.collapsingOnReattach = false;
    }
    // With the line at 50 and a height of 40, the toolbar detaches once the inline bottom is at 50
    // or less and holds until it reaches 90. While the drawer is visible and collapsing on
    // reattach, detaching is blocked, so scrolling cannot reverse the closing halfway.
    if (!primary)
        hysteresis.detached = false;
    else if (hysteresis.collapsingOnReattach && inputs.drawerVisible)
        hysteresis.detached = false;
    else if (!hysteresis.detached && primary->bottom() <= overlayTop)
        hysteresis.detached = true;
    else if (hysteresis.detached && primary->bottom() >= overlayTop + toolbarHeight)
        hysteresis.detached = false;

    if (hysteresis.dockSessionId != session->sessionId) {
        hysteresis.dockSessionId = session->sessionId;
        hysteresis.secondaryActive = false;
    }
    if (!secondary) {
        hysteresis.secondaryActive = false;
    } else if (inputs.drawerVisible) {
        if (!hysteresis.secondaryActive && secondary->top() <= overlayTop + toolbarHeight + 2)
            hysteresis.secondaryActive = true;
        else if (hysteresis.secondaryActive && secondary->top() >= overlayTop + toolbarHeight + 12)
            hysteresis.secondaryActive = false;
    } else {
        if (!hysteresis.secondaryActive && secondary->bottom() < overlayTop - 2)
            hysteresis.secondaryActive = true;
        else if (hysteresis.secondaryActive && secondary->bottom() > overlayTop + 12)
            hysteresis.secondaryActive = false;
    }

    metrics.reveal = hysteresis.detached ? 1 : 0;
    metrics.secondaryActive = hysteresis.secondaryActive;
    metrics.secondaryRectLocal = secondary;
    return metrics;
}

}  // namespace node_editor
