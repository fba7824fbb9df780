/*
 * Strokes what lies under the cards of a flow canvas. The shapes come from node_editing; the code
 * here picks the pens, leaves out what is out of view and settles the order of drawing. In a flow,
 * each step near the view strokes its connectors and queues its dots; then the trunk goes over the
 * connectors, and the dots go on top. The grid has its own painter, which shares nothing with the
 * flow's but the colour helper. Painting changes neither painter's fields, so two painters can be
 * compared by their inputs alone.
 */
#include "shared/solution_flow/canvas/flow_edge_painter.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>

namespace solution_flow {

namespace {

using node_editing::ConnectorPath;
using node_editing::ConnectorPen;
using node_editing::ConnectorSegment;

// The factor multiplies the colour's own alpha instead of replacing it: a colour at 0.5 with a
// factor of 0.4 ends at 0.2.
QColor withAlpha(QColor color, double alpha) {
    color.setAlphaF(float(color.alphaF() * alpha));
    return color;
}

// Round caps reach half the pen's width past both ends of a line, so strokes that end at the same
// point leave no notch between them.
QPen roundPen(const QColor &color, double width) {
    QPen pen(color, width);
    pen.setCapStyle(Qt::RoundCap);
    pen.setJoinStyle(Qt::RoundJoin);
    return pen;
}

// Whether a connector may touch `visible`: the box of its points (a quad's control point holds
// the curve), widened by the widest pen.
bool mayShow(const ConnectorPath &connector, const std::optional<QRectF> &visible) {
    if (!visible)
        return true;
    // The box starts as the start point alone and can only grow from there, so a connector without
    // segments still has one.
    double left = connector.start.x();
    double right = left;
    double top = connector.start.y();
    double bottom = top;
    const auto add = [&](const QPointF &point) {
        left = std::min(left, point.x());
        right = std::max(right, point.x());
        top = std::min(top, point.y());
        bottom = std::max(bottom, point.y());
    };
    for (const auto &segment : connector.segments) {
        add(segment.end);
        if (segment.kind == ConnectorSegment::Kind::quad)
            add(segment.control);
    }
    // The room also matters for straight connectors: a level line has a box of no height, and
    // QRectF::intersects answers false for such a rectangle. Widened by 4 on each side it is 8
    // high and can meet the view.
    constexpr double penRoom = 4;
    return QRectF(QPointF(left, top), QPointF(right, bottom))
        .adjusted(-penRoom, -penRoom, penRoom, penRoom)
        .intersects(*visible);
}

// Draws with the pen and brush the painter already has. The caller sets the pen first and keeps
// the brush off, or the open paths would be filled.
void strokeConnectors(QPainter &painter, const QList<ConnectorPath> &paths,
                      const std::optional<QRectF> &visible) {
    for (const auto &connector : paths) {
        if (!mayShow(connector, visible))
            continue;
        QPainterPath path(connector.start);
        for (const auto &segment : connector.segments) {
            if (segment.kind == ConnectorSegment::Kind::quad)
                path.quadTo(segment.control, segment.end);
            else
                path.lineTo(segment.end);
        }
        painter.drawPath(path);
    }
}

}  // namespace

FlowEdgePainter::FlowEdgePainter(TrunkLayoutPtr layout, ui::Theme theme,
                                 std::optional<QUuid> selectedSegmentId,
                                 std::optional<QString> selectedSummaryStepKey)
    : layout_(std::move(layout))
    , theme_(std::move(theme))
    , selectedSegmentId_(std::move(selectedSegmentId))
    , selectedSummaryStepKey_(std::move(selectedSummaryStepKey)) {}

QPen FlowEdgePainter::trunkPen(const ui::Theme &theme) {
    return roundPen(theme.primary, 4.0);
}

// Dimmed and normal differ only in alpha, 0.15 against 0.4, so a line keeps its width when it is
// dimmed. A value outside the cases gets the normal pen.
QPen FlowEdgePainter::connectorPen(ConnectorPen pen, const ui::Theme &theme) {
    switch (pen) {
    case ConnectorPen::highlighted:
        return roundPen(theme.primary, 3.0);
    case ConnectorPen::dimmed:
        return roundPen(withAlpha(theme.mutedForeground, 0.15), 2.5);
    case ConnectorPen::normal:
        break;
    }
    return roundPen(withAlpha(theme.mutedForeground, 0.4), 2.5);
}

void FlowEdgePainter::paint(QPainter &painter, QSizeF size,
                            const std::optional<QRectF> &visible) const {
    (void)size;
    if (!layout_ || layout_->steps.isEmpty())
        return;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(Qt::NoBrush);
    // The order must match the numeric values of ConnectorPen, because the loop picks with
    // pens[int(which)].
    const QPen pens[] = {connectorPen(ConnectorPen::normal, theme_),
                         connectorPen(ConnectorPen::highlighted, theme_),
                         connectorPen(ConnectorPen::dimmed, theme_)};
    // Dots wait here until the connectors and the trunk are stroked, so that no later line crosses
    // them.
    QList<DotInfo> dots;
    for (const auto &step : layout_->steps) {
        // A step's connectors and dots lie between its top and its bottom: a step out of view
        // by more than the widest pen and a dot is not worth its geometry.
        constexpr double stepRoom = 8;
        // With a view that starts at 100, a step whose bottom is 91 is skipped and one at 92 is
        // kept. Skipping also drops the step's bottom dot, which reaches only 4 below the bottom
        // and so could not have shown.
        if (visible &&
            (step.bottom + stepRoom < visible->top() || step.top - stepRoom > visible->bottom()))
            continue;
        const auto which =
            node_editing::connectorPenFor(step, selectedSegmentId_, selectedSummaryStepKey_);
        const QPen &pen = pens[int(which)];
        if (step.isParallel)
            paintMultiBranch(painter, step, pen, dots, layout_->trunkX, visible);
        else
            paintSingleCard(painter, step, pen, layout_->trunkX, visible);
        dots.append(DotInfo{QPointF(layout_->trunkX, step.bottom)});
    }
    painter.setPen(trunkPen(theme_));
    painter.drawLine(QPointF(layout_->trunkX, layout_->trunkTop),
                     QPointF(layout_->trunkX, layout_->trunkBottom));
    painter.setPen(Qt::NoPen);
    painter.setBrush(theme_.primary);
    // Each dot is tested by itself, since a tall step can be in view while its bottom is not. The
    // box leaves one more pixel around the dot for its smoothed edge.
    for (const auto &dot : dots)
        if (!visible || QRectF(dot.centre - QPointF(dotRadius + 1, dotRadius + 1),
                               QSizeF(2 * dotRadius + 2, 2 * dotRadius + 2))
                            .intersects(*visible))
            painter.drawEllipse(dot.centre, dotRadius, dotRadius);
    painter.restore();
}

void FlowEdgePainter::paintSingleCard(QPainter &painter, const node_editing::StepLayoutInfo &step,
                                      const QPen &pen, double trunkX,
                                      const std::optional<QRectF> &visible) const {
    (void)trunkX;  // the layout's own trunk x, which the geometry reads
    painter.setPen(pen);
    strokeConnectors(painter, node_editing::singleCardConnectors(*layout_, step), visible);
}

void FlowEdgePainter::paintMultiBranch(QPainter &painter, const node_editing::StepLayoutInfo &step,
                                       const QPen &pen, QList<DotInfo> &dots, double trunkX,
                                       const std::optional<QRectF> &visible) const {
    (void)trunkX;
    // The branch point is optional. Its dot is queued, not drawn, and lands in the list before the
    // step's bottom dot.
    const auto connectors = node_editing::parallelConnectors(*layout_, step);
    painter.setPen(pen);
    strokeConnectors(painter, connectors.paths, visible);
    if (connectors.branchPoint)
        dots.append(DotInfo{*connectors.branchPoint});
}

// The layout is compared by address and the rest by value. The view given to paint is not
// compared, so a change of view alone answers false.
bool FlowEdgePainter::shouldRepaint(const FlowEdgePainter &old) const {
    return old.layout_ != layout_ || !(old.theme_ == theme_) ||
           old.selectedSegmentId_ != selectedSegmentId_ ||
           old.selectedSummaryStepKey_ != selectedSummaryStepKey_;
}

GridPainter::GridPainter(ui::Theme theme)
    : theme_(std::move(theme)) {}

QPen GridPainter::pen(const ui::Theme &theme) {
    return QPen(withAlpha(theme.border, 0.15), 1.0);
}

void GridPainter::paint(QPainter &painter, QSizeF size,
                        const std::optional<QRectF> &visible) const {
    painter.save();
    const QPen linePen = pen(theme_);
    painter.setPen(linePen);
    // Lines out of view are skipped and the others drawn across the view only, past it by more
    // than the pen's width, so the pixels in view are those of the whole lines.
    const double room = linePen.widthF() + 2;
    // A view from x 100 to 300 with the pen 1 wide has a room of 3, so lines from 97 to 303 are
    // kept.
    const QRectF drawn =
        visible ? visible->adjusted(-room, -room, room, room) : QRectF(QPointF(), size);
    // The ends are also held within the canvas, so a view that reaches past its edge does not
    // lengthen the lines.
    const double top = std::max(0.0, drawn.top());
    const double bottom = std::min(size.height(), drawn.bottom());
    const double left = std::max(0.0, drawn.left());
    const double right = std::min(size.width(), drawn.right());
    for (double x : node_editing::gridLinePositions(size.width()))
        if (!visible || (x >= drawn.left() && x <= drawn.right()))
            painter.drawLine(QPointF(x, visible ? top : 0),
                             QPointF(x, visible ? bottom : size.height()));
    for (double y : node_editing::gridLinePositions(size.height()))
        if (!visible || (y >= drawn.top() && y <= drawn.bottom()))
            painter.drawLine(QPointF(visible ? left : 0, y),
                             QPointF(visible ? right : size.width(), y));
    painter.restore();
}

}  // namespace solution_flow
