#pragma once

// The trunk layout placed on the flow canvas: moved to a fixed margin, with the size of the
// scrollable canvas and the rectangle that fitting and automatic centring aim at; and the
// smallest zoom the canvas allows, which never keeps a card wider than a narrow view.

#include "services/node_editing/solution_flow/flow_layout_engine.h"

#include <QRectF>
#include <QSizeF>

namespace node_editing {

namespace flow_canvas {
inline constexpr double contentMargin = 40;
inline constexpr double canvasPadding = 80;
inline constexpr double minimumCanvasSide = 400;
inline constexpr double defaultFocusShare = 0.8;
inline constexpr double minimumDefaultFocusSide = 220;
inline constexpr double maximumDefaultFocusSide = 520;
inline constexpr double fitMargin = 80;
inline constexpr double fitShareOfMinimumScale = 0.8;
inline constexpr double lowestMinimumScale = 0.05;
inline constexpr double highestMinimumScale = 1.0;
inline constexpr double maximumScale = 2.0;
inline constexpr double matrixTolerance = 0.001;
// Left clear on each side of a card that a view narrower than the card scales down to show.
inline constexpr double cardFitMargin = 16;
}  // namespace flow_canvas

struct FlowLayoutResult {
    // The same map as `trunk.nodeLayouts`.
    FlowNodeLayoutMap nodeLayouts;
    TrunkLayoutData trunk;
    double canvasWidth = 0;
    double canvasHeight = 0;
    QRectF focusRect;
    QRectF canvasRect;
};

// The union of the cards and summary slots: what fitting shows. Buttons and the trunk line are
// left out. An empty rectangle when there are no cards.
QRectF computeContentBounds(const TrunkLayoutData &trunk);

// The scale at which a card and `cardFitMargin` on each side span a viewport this wide: 1 where
// the card fits at 1:1, less in a narrower viewport; never below 0.05. A side that is not a
// finite positive number counts as 0.
double cardFitScale(double viewportWidth);

// `viewportSize` is the largest area the canvas may take; a side that is not a finite positive
// number counts as 0. The canvas still covers the viewport at `cardFitScale`, so that a view
// zoomed out until a card fits shows no space beside the canvas.
FlowLayoutResult calculateFlowLayout(const FlowLayoutInput &input, QSizeF viewportSize,
                                     const FlowLayoutEngine &engine);

// The smallest zoom: the focus rectangle fits with its margin at 0.8 of that scale, and the
// canvas still covers the viewport; never above `cardFitScale`, so that a viewport narrower than
// a card can show one whole, never below 0.05 nor above 1 (so 1:1 is always reachable).
double calculateMinScalePublic(QSizeF canvasSize, const QRectF &focusBounds, QSizeF viewportSize);

}  // namespace node_editing
