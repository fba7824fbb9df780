/*
 * Places the engine's trunk layout on a canvas and works out how far that canvas may be zoomed
 * out. calculateFlowLayout measures everything drawn, shifts it so that its top left corner lies
 * at the content margin, and only then sizes the canvas and derives the focus rectangle.
 * calculateMinScalePublic works from such a canvas size and focus rectangle. Both go through
 * cardFitScale, so the canvas is made large enough for the zoom floor that a narrow viewport gets.
 * Nothing is kept between calls.
 */
#include "services/node_editing/solution_flow/flow_canvas_layout.h"

#include <QPointF>

#include <algorithm>
#include <cmath>
#include <limits>

namespace node_editing {

namespace {

// Min and max kept by hand: QRectF::united drops rectangles of zero width or height, and a card
// measured 0 high still occupies its place.
struct Extent {
    // Inverted infinities make the first add() replace all four sides, with no special case for
    // it.
    double minX = std::numeric_limits<double>::infinity();
    double minY = std::numeric_limits<double>::infinity();
    double maxX = -std::numeric_limits<double>::infinity();
    double maxY = -std::numeric_limits<double>::infinity();

    void add(QPointF topLeft, QSizeF size) {
        minX = std::min(minX, topLeft.x());
        minY = std::min(minY, topLeft.y());
        maxX = std::max(maxX, topLeft.x() + size.width());
        maxY = std::max(maxY, topLeft.y() + size.height());
    }
    // True only before anything is added: a card of zero width leaves minX equal to maxX and still
    // counts.
    bool isEmpty() const { return minX > maxX; }
    QRectF rect() const {
        return isEmpty() ? QRectF() : QRectF(QPointF(minX, minY), QPointF(maxX, maxY));
    }
};

Extent cardsAndSummaries(const TrunkLayoutData &trunk) {
    Extent extent;
    for (const auto &node : trunk.nodeLayouts.nodes())
        extent.add(node.offset, node.size);
    for (const auto &step : trunk.steps)
        if (step.summaryOffset && step.summarySize)
            extent.add(*step.summaryOffset, *step.summarySize);
    return extent;
}

double viewportSide(double side) {
    return std::isfinite(side) && side > 0 ? side : 0;
}

double defaultFocusSide(double viewport) {
    // A viewport side of 500 gives 400; 200 gives 160, raised to 220; 1000 gives 800, cut to 520.
    return std::clamp(flow_canvas::defaultFocusShare * viewport,
                      flow_canvas::minimumDefaultFocusSide, flow_canvas::maximumDefaultFocusSide);
}

// Moves each stored coordinate by the same amount. A position missed here would come apart from
// its card; sizes stay as they are, and absent optionals stay absent.
void shift(TrunkLayoutData &trunk, double dx, double dy) {
    trunk.nodeLayouts.translate(dx, dy);
    trunk.trunkX += dx;
    trunk.trunkTop += dy;
    trunk.trunkBottom += dy;
    const QPointF by(dx, dy);
    for (auto &step : trunk.steps) {
        step.top += dy;
        step.bottom += dy;
        if (step.parallelBottom)
            *step.parallelBottom += dy;
        if (step.summaryOffset)
            *step.summaryOffset += by;
        if (step.addSummaryButtonOffset)
            *step.addSummaryButtonOffset += by;
    }
}

}  // namespace

double cardFitScale(double viewportWidth) {
    using namespace flow_canvas;
    // A viewport of 0 leaves -32 of room, which the clamp turns into 0.05. The result is therefore
    // never 0, and calculateFlowLayout can divide by it.
    const double room = viewportSide(viewportWidth) - 2 * cardFitMargin;
    return std::clamp(room / flow_layout::cardWidth, lowestMinimumScale, highestMinimumScale);
}

QRectF computeContentBounds(const TrunkLayoutData &trunk) {
    return trunk.nodeLayouts.isEmpty() ? QRectF() : cardsAndSummaries(trunk).rect();
}

FlowLayoutResult calculateFlowLayout(const FlowLayoutInput &input, QSizeF viewportSize,
                                     const FlowLayoutEngine &engine) {
    using namespace flow_canvas;
    TrunkLayoutData trunk = engine.calculateLayout(input);
    const double viewportWidth = viewportSide(viewportSize.width());
    const double viewportHeight = viewportSide(viewportSize.height());

    // With no cards these stay 0, and the canvas size falls back to its minimum side or the
    // viewport.
    double minX = 0, minY = 0, maxX = 0, maxY = 0;
    const bool hasCards = !trunk.nodeLayouts.isEmpty();
    if (hasCards) {
        Extent extent;
        for (const auto &node : trunk.nodeLayouts.nodes())
            extent.add(node.offset, node.size);
        // The trunk line widens the extent sideways and downwards. Its top is not counted, so minY
        // comes from cards, summaries and buttons alone.
        extent.minX = std::min(extent.minX, trunk.trunkX);
        extent.maxX = std::max(extent.maxX, trunk.trunkX);
        extent.maxY = std::max(extent.maxY, trunk.trunkBottom);
        for (const auto &step : trunk.steps) {
            if (step.summaryOffset && step.summarySize)
                extent.add(*step.summaryOffset, *step.summarySize);
            // Buttons need canvas space, though the focus rectangle ignores them.
            if (step.addSummaryButtonOffset)
                extent.add(*step.addSummaryButtonOffset, {flow_layout::addSummaryButtonWidth,
                                                          flow_layout::addSummaryButtonHeight});
        }
        minX = extent.minX;
        minY = extent.minY;
        maxX = extent.maxX;
        maxY = extent.maxY;
    }

    FlowLayoutResult result;
    // With minX at -10 the shift is 50, which brings the leftmost edge to 40.
    shift(trunk, contentMargin - minX, contentMargin - minY);
    result.trunk = std::move(trunk);
    // Copied after the shift and from the result, since the local trunk has been moved from.
    result.nodeLayouts = result.trunk.nodeLayouts;
    // The viewport as it reads the canvas at the smallest zoom a narrow one allows.
    const double fitScale = cardFitScale(viewportWidth);
    // Cards from -10 to 610 are 620 wide; with the padding the canvas is 700, which leaves 40
    // clear on either side.
    result.canvasWidth =
        std::max({maxX - minX + canvasPadding, minimumCanvasSide, viewportWidth / fitScale});
    result.canvasHeight =
        std::max({maxY - minY + canvasPadding, minimumCanvasSide, viewportHeight / fitScale});
    if (hasCards) {
        // Needs the shifted trunk, or the focus would be off by the margin correction.
        result.focusRect = computeContentBounds(result.trunk);
    } else {
        const QSizeF focusSize(defaultFocusSide(viewportWidth), defaultFocusSide(viewportHeight));
        result.focusRect = QRectF(QPointF(), focusSize);
        result.focusRect.moveCenter({result.canvasWidth / 2, result.canvasHeight / 2});
    }
    result.canvasRect = QRectF(0, 0, result.canvasWidth, result.canvasHeight);
    return result;
}

double calculateMinScalePublic(QSizeF canvasSize, const QRectF &focusBounds, QSizeF viewportSize) {
    using namespace flow_canvas;
    const double viewportWidth = viewportSize.width();
    const double viewportHeight = viewportSize.height();
    // Written as negations so that a NaN side also ends here.
    if (!(viewportWidth > 0) || !(viewportHeight > 0))
        return lowestMinimumScale;
    const QRectF inflated = focusBounds.adjusted(-fitMargin, -fitMargin, fitMargin, fitMargin);
    const double fit = std::min(viewportWidth / std::max(inflated.width(), 1.0),
                                viewportHeight / std::max(inflated.height(), 1.0));
    // The larger ratio, because both axes have to be covered; the fit above takes the smaller,
    // because both have to fit.
    const double cover = std::max(viewportWidth / std::max(canvasSize.width(), 1.0),
                                  viewportHeight / std::max(canvasSize.height(), 1.0));
    // A 640 x 240 focus inflates to 800 x 400. In a 400 x 400 viewport the fit is 0.5 and its
    // share 0.4; an 800 x 500 canvas needs 0.8 to cover the height, so 0.8 wins.
    double scale = fitShareOfMinimumScale * fit;
    if (!(scale >= cover))  // also when a degenerate focus rectangle made the fit NaN
        scale = cover;
    // A short flow's canvas is as tall as the viewport, which would hold it at 1:1 with its
    // cards cut on both sides in a narrow one.
    scale = std::min(scale, cardFitScale(viewportWidth));
    return std::clamp(scale, lowestMinimumScale, highestMinimumScale);
}

}  // namespace node_editing
