#pragma once

// The viewport transform of the flow canvas: a controller holding the canvas-to-viewport matrix,
// which the canvas view reads and its pans and zooms write, and the operations that zoom, fit the
// focus rectangle and keep the canvas from leaving the viewport, but for a band along its top
// that something floats over. A 2D QTransform stands in for a 4 x 4 matrix whose z never changes.

#include <QObject>
#include <QRectF>
#include <QSizeF>
#include <QTransform>

#include <functional>

namespace node_editing {

class FlowTransformationController : public QObject {
    Q_OBJECT

public:
    explicit FlowTransformationController(QObject *parent = nullptr);

    const QTransform &value() const { return value_; }
    // Emits changed() unless the matrix is the same, entry for entry.
    void setValue(const QTransform &value);

signals:
    void changed();

private:
    QTransform value_;
};

struct FlowCanvasTransformResult {
    FlowTransformationController *controller = nullptr;
    // (focusBounds, clampBounds, viewportSize, canvasSize)
    std::function<void(const QRectF &, const QRectF &, QSizeF, QSizeF)> centerGraph;
    // (factor, focusBounds, clampBounds, viewportSize, canvasSize)
    std::function<void(double, const QRectF &, const QRectF &, QSizeF, QSizeF)> zoomBy;
    // (targetScale, focusBounds, clampBounds, viewportSize, canvasSize)
    std::function<void(double, const QRectF &, const QRectF &, QSizeF, QSizeF)> zoomTo;
    // (contentBounds, viewportSize)
    std::function<void(const QRectF &, QSizeF)> clampCurrentTransform;
    // (coveredTop): the height of the band along the viewport's top that something floats
    // over, which every later clamp lets the canvas's top stand below; 0 for none.
    std::function<void(double)> setCoveredTop;
};

// The transform of the canvas view `owner`: made on the first call and kept, with its controller,
// as a child of the owner, so that later calls return the same one and it goes with the view.
// The operations do nothing once the owner is gone.
FlowCanvasTransformResult useFlowCanvasTransform(QObject *owner);

namespace detail {

// The matrix moved so that `contentBounds` cannot leave a gap in the viewport: centred across
// when it is narrower than the viewport, anywhere inside along y when it is shorter. Their top
// may stand as low as `coveredTop`, a band along the viewport's top that something floats over
// and that hides the gap, so that what lies at their top can be brought out from under it; a
// value that is not a finite positive number counts as 0.
QTransform clampMatrixToViewport(const QTransform &matrix, QSizeF viewportSize,
                                 const QRectF &contentBounds, double coveredTop = 0);

bool isMatrixClose(const QTransform &a, const QTransform &b, double epsilon = 0.001);

// The larger of the x and y axis scales.
double largestAxisScale(const QTransform &matrix);

}  // namespace detail

}  // namespace node_editing
