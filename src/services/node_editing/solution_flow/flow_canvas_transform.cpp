/*
 * Pans and zooms a canvas view while keeping its content in the viewport. useFlowCanvasTransform
 * finds or creates one state object under the view and returns closures that forward to it.
 * Zooming and centring build a matrix, clamp it and write it to the controller; the controller's
 * signal then runs the state's own listener, which also corrects matrices written from elsewhere.
 * That listener stays idle until clampCurrentTransform has stored a viewport and bounds, so call
 * it after each layout or resize to keep the pair current.
 */
#include "services/node_editing/solution_flow/flow_canvas_transform.h"

#include "services/node_editing/solution_flow/flow_canvas_layout.h"

#include <QPointF>
#include <QPointer>

#include <algorithm>
#include <cmath>
#include <optional>

namespace node_editing {

namespace {

// Set in the state's constructor and searched for in useFlowCanvasTransform. If the two differed,
// each call would add another state with its own controller.
const QString flowCanvasTransformName = QStringLiteral("flowCanvasTransform");

bool hasArea(QSizeF viewport) {
    return viewport.width() > 0 && viewport.height() > 0;
}

// Sends canvas point p to p * scale + translate. Callers choose the translation that puts a given
// point where they want it.
QTransform scaledAbout(double scale, double translateX, double translateY) {
    return QTransform(scale, 0, 0, scale, translateX, translateY);
}

// The memo cells of one canvas view, a child of it.
class FlowCanvasTransformState : public QObject {
public:
    // The controller is a child of the state, so the two are destroyed together, and the state as
    // the connection's context ends the lambda with it.
    explicit FlowCanvasTransformState(QObject *owner)
        : QObject(owner)
        , controller(new FlowTransformationController(this)) {
        setObjectName(flowCanvasTransformName);
        connect(controller, &FlowTransformationController::changed, this,
                [this] { onTransformationChanged(); });
    }

    // Clamps against the bounds passed in. The write then runs onTransformationChanged, which
    // checks the matrix again against the stored pair, if there is one.
    void applyMatrixWithClamp(const QTransform &matrix, QSizeF viewport, const QRectF &bounds) {
        controller->setValue(detail::clampMatrixToViewport(matrix, viewport, bounds, coveredTop));
    }

    void onTransformationChanged() {
        if (isClamping || !storedViewport || !storedBounds)
            return;
        // A reference into the controller, which the write below changes; the clamped matrix has
        // to be a separate value.
        const QTransform &current = controller->value();
        const QTransform clamped =
            detail::clampMatrixToViewport(current, *storedViewport, *storedBounds, coveredTop);
        // Differences up to 0.001 per entry are left alone, so rounding in the clamp does not
        // cause another write and another signal.
        if (detail::isMatrixClose(clamped, current, flow_canvas::matrixTolerance))
            return;
        // setValue emits before it returns, so the nested call to this listener happens while the
        // flag is set.
        isClamping = true;
        controller->setValue(clamped);
        isClamping = false;
    }

    void centerGraph(const QRectF &focusBounds, const QRectF &clampBounds, QSizeF viewportSize,
                     QSizeF canvasSize) {
        if (!hasArea(viewportSize))
            return;
        const double margin = flow_canvas::fitMargin;
        const QRectF inflated = focusBounds.adjusted(-margin, -margin, margin, margin);
        const double fit = std::min(viewportSize.width() / std::max(inflated.width(), 1.0),
                                    viewportSize.height() / std::max(inflated.height(), 1.0));
        // Where covering the viewport needs more than the fit, the minimum wins and the focus
        // rectangle is not shown whole. At the other end, a 20 x 20 focus inflates to 180 and
        // would fit a 900 square viewport at 5, but stops at 2. The minimum is at most 1, so the
        // limits are always in order.
        const double scale =
            std::clamp(fit, calculateMinScalePublic(canvasSize, focusBounds, viewportSize),
                       flow_canvas::maximumScale);
        // With a centre at 500, scale 0.5 and a viewport 400 wide, the translation is 200 - 250 =
        // -50, and 500 * 0.5 - 50 lands on 200, the middle.
        const QPointF centre = focusBounds.center();
        applyMatrixWithClamp(scaledAbout(scale, viewportSize.width() / 2 - centre.x() * scale,
                                         viewportSize.height() / 2 - centre.y() * scale),
                             viewportSize, clampBounds);
    }

    void zoomTo(double targetScale, const QRectF &focusBounds, const QRectF &clampBounds,
                QSizeF viewportSize, QSizeF canvasSize) {
        if (!hasArea(viewportSize) || !std::isfinite(targetScale))
            return;
        const QTransform &current = controller->value();
        if (detail::largestAxisScale(current) == 0)
            return;
        bool invertible = false;
        const QTransform inverse = current.inverted(&invertible);
        if (!invertible)
            return;  // flat along one axis: no canvas point lies under the centre alone
        const double scale =
            std::clamp(targetScale, calculateMinScalePublic(canvasSize, focusBounds, viewportSize),
                       flow_canvas::maximumScale);
        const QPointF centre(viewportSize.width() / 2, viewportSize.height() / 2);
        // The canvas point now under the viewport's centre, which the new translation keeps there.
        // At scale 1 without translation and 400 wide it is 200; zooming to 2 gives 200 - 400 =
        // -200, and 200 maps to 200 again. The clamp may still move it to close a gap.
        const QPointF pinned = inverse.map(centre);
        applyMatrixWithClamp(
            scaledAbout(scale, centre.x() - pinned.x() * scale, centre.y() - pinned.y() * scale),
            viewportSize, clampBounds);
    }

    void zoomBy(double factor, const QRectF &focusBounds, const QRectF &clampBounds,
                QSizeF viewportSize, QSizeF canvasSize) {
        if (!hasArea(viewportSize))
            return;
        // Relative to the current scale: 1.5 times a factor of 2 asks for 3 and gets 2. An
        // overflowing or NaN product leaves the view as it is.
        const double wanted = detail::largestAxisScale(controller->value()) * factor;
        if (!std::isfinite(wanted))
            return;
        const double scale =
            std::clamp(wanted, calculateMinScalePublic(canvasSize, focusBounds, viewportSize),
                       flow_canvas::maximumScale);
        // zoomTo applies the same limits again, which leaves a scale already inside them
        // unchanged.
        zoomTo(scale, focusBounds, clampBounds, viewportSize, canvasSize);
    }

    // The pair is stored before the write, so the listener that the write triggers already uses
    // the new bounds. It is stored even when the matrix needs no correction, because later pans
    // are held to it.
    void clampCurrentTransform(const QRectF &contentBounds, QSizeF viewportSize) {
        storedViewport = viewportSize;
        storedBounds = contentBounds;
        const QTransform &current = controller->value();
        const QTransform clamped =
            detail::clampMatrixToViewport(current, viewportSize, contentBounds, coveredTop);
        if (!detail::isMatrixClose(clamped, current, flow_canvas::matrixTolerance))
            controller->setValue(clamped);
    }

    FlowTransformationController *controller;
    // Kept until changed: a view that stands below the band stays there when it shrinks, until
    // the next pan or layout pass clamps it.
    double coveredTop = 0;

private:
    // Set while the listener writes, so that it does not answer its own write.
    bool isClamping = false;
    // Both are empty until the first clampCurrentTransform; until then the listener lets writes
    // through as they are.
    std::optional<QSizeF> storedViewport;
    std::optional<QRectF> storedBounds;
};

}  // namespace

FlowTransformationController::FlowTransformationController(QObject *parent)
    : QObject(parent) {}

// The value is replaced before the signal, so listeners that call value() read the new matrix. A
// NaN entry never compares as close, so such a matrix always counts as a change.
void FlowTransformationController::setValue(const QTransform &value) {
    // Exact: a change, however small, reaches the listeners.
    if (detail::isMatrixClose(value_, value, 0))
        return;
    value_ = value;
    emit changed();
}

// The owner must not be null. Only direct children are searched, so a canvas nested deeper keeps
// its own state. The state class has no Q_OBJECT, which rules out qobject_cast.
FlowCanvasTransformResult useFlowCanvasTransform(QObject *owner) {
    auto *state = dynamic_cast<FlowCanvasTransformState *>(
        owner->findChild<QObject *>(flowCanvasTransformName, Qt::FindDirectChildrenOnly));
    if (!state)
        state = new FlowCanvasTransformState(owner);
    // Becomes null when the owner deletes its child, which turns the closures into no-ops. The
    // controller in the result is a plain pointer and is valid only while the owner lives.
    const QPointer<FlowCanvasTransformState> cells(state);
    FlowCanvasTransformResult result;
    result.controller = state->controller;
    result.centerGraph = [cells](const QRectF &focusBounds, const QRectF &clampBounds,
                                 QSizeF viewportSize, QSizeF canvasSize) {
        if (cells)
            cells->centerGraph(focusBounds, clampBounds, viewportSize, canvasSize);
    };
    result.zoomBy = [cells](double factor, const QRectF &focusBounds, const QRectF &clampBounds,
                            QSizeF viewportSize, QSizeF canvasSize) {
        if (cells)
            cells->zoomBy(factor, focusBounds, clampBounds, viewportSize, canvasSize);
    };
    result.zoomTo = [cells](double targetScale, const QRectF &focusBounds,
                            const QRectF &clampBounds, QSizeF viewportSize, QSizeF canvasSize) {
        if (cells)
            cells->zoomTo(targetScale, focusBounds, clampBounds, viewportSize, canvasSize);
    };
    result.clampCurrentTransform = [cells](const QRectF &contentBounds, QSizeF viewportSize) {
        if (cells)
            cells->clampCurrentTransform(contentBounds, viewportSize);
    };
    result.setCoveredTop = [cells](double coveredTop) {
        if (cells)
            cells->coveredTop = coveredTop;
    };
    return result;
}

namespace detail {

QTransform clampMatrixToViewport(const QTransform &matrix, QSizeF viewportSize,
                                 const QRectF &contentBounds, double coveredTop) {
    const double width = viewportSize.width();
    const double height = viewportSize.height();
    if (!hasArea(viewportSize))
        return matrix;
    const double covered = coveredTop > 0 && std::isfinite(coveredTop) ? coveredTop : 0;
    const QRectF mapped = matrix.mapRect(contentBounds);
    // In a viewport 400 wide, content mapped to 0..300 moves right by 50 to be centred. Wider
    // content starting at 30 moves by -30, and wider content ending at 380 moves by 20.
    double correctX = 0;
    if (mapped.width() <= width)
        correctX = width / 2 - mapped.center().x();
    else if (mapped.left() > 0)
        correctX = -mapped.left();
    else if (mapped.right() < width)
        correctX = width - mapped.right();
    // Shorter than the viewport: anywhere inside. Taller: no gap at the top or the bottom. The
    // top may always come down as far as the covered band reaches.
    const double room = height - mapped.height();
    // In a viewport 600 high, content 400 high may have its top from 0 to 200, and content 900
    // high from -300 to 0. A covered band of 50 raises only the second upper limit, to 50. The
    // lower limit is never above 0 and the upper never below it, so the two corrections cannot
    // conflict.
    const double highestTop = std::min(0.0, room);
    const double lowestTop = std::max(covered, room);
    double correctY = 0;
    if (mapped.top() < highestTop)
        correctY = highestTop - mapped.top();
    else if (mapped.top() > lowestTop)
        correctY = lowestTop - mapped.top();
    // Returning the matrix itself lets setValue's exact comparison see that nothing changed.
    if (correctX == 0 && correctY == 0)
        return matrix;
    // The corrections were measured after mapping, in viewport units, so they are added to the
    // translation without scaling.
    return QTransform(matrix.m11(), matrix.m12(), matrix.m13(), matrix.m21(), matrix.m22(),
                      matrix.m23(), matrix.m31() + correctX, matrix.m32() + correctY, matrix.m33());
}

bool isMatrixClose(const QTransform &a, const QTransform &b, double epsilon) {
    const double left[] = {a.m11(), a.m12(), a.m13(), a.m21(), a.m22(),
                           a.m23(), a.m31(), a.m32(), a.m33()};
    const double right[] = {b.m11(), b.m12(), b.m13(), b.m21(), b.m22(),
                            b.m23(), b.m31(), b.m32(), b.m33()};
    // The negated test makes a NaN difference count as not close.
    for (int i = 0; i < 9; ++i)
        if (!(std::abs(left[i] - right[i]) <= epsilon))
            return false;
    return true;
}

// Each length is that of a mapped unit axis, so rotation does not hide the scale: entries 3 and 4
// give 5.
double largestAxisScale(const QTransform &matrix) {
    return std::max(std::hypot(matrix.m11(), matrix.m12()), std::hypot(matrix.m21(), matrix.m22()));
}

}  // namespace detail

}  // namespace node_editing
