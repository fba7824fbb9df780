#include "shared/solution_flow/canvas/flow_edge_painter.h"

#include <QPainter>
#include <QPainterPath>

namespace solution_flow {

namespace {

using node_editing::ConnectorPath;
using node_editing::ConnectorPen;
using node_editing::ConnectorSegment;

QColor withAlpha(QColor color, double alpha) {
    color.setAlphaF(float(color.alphaF() * alpha));
    return color;
}

QPen roundPen(const QColor &color, double width) {
    QPen pen(color, width);
    pen.setCapStyle(Qt::RoundCap);
    pen.setJoinStyle(Qt::RoundJoin);
    return pen;
}

void strokeConnectors(QPainter &painter, const QList<ConnectorPath> &paths) {
    for (const auto &connector : paths) {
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

void FlowEdgePainter::paint(QPainter &painter, QSizeF size) const {
    (void)size;
    if (!layout_ || layout_->steps.isEmpty())
        return;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(Qt::NoBrush);
    const QPen pens[] = {connectorPen(ConnectorPen::normal, theme_),
                         connectorPen(ConnectorPen::highlighted, theme_),
                         connectorPen(ConnectorPen::dimmed, theme_)};
    QList<DotInfo> dots;
    for (const auto &step : layout_->steps) {
        const auto which =
            node_editing::connectorPenFor(step, selectedSegmentId_, selectedSummaryStepKey_);
        const QPen &pen = pens[int(which)];
        if (step.isParallel)
            paintMultiBranch(painter, step, pen, dots, layout_->trunkX);
        else
            paintSingleCard(painter, step, pen, layout_->trunkX);
        dots.append(DotInfo{QPointF(layout_->trunkX, step.bottom)});
    }
    painter.setPen(trunkPen(theme_));
    painter.drawLine(QPointF(layout_->trunkX, layout_->trunkTop),
                     QPointF(layout_->trunkX, layout_->trunkBottom));
    painter.setPen(Qt::NoPen);
    painter.setBrush(theme_.primary);
    for (const auto &dot : dots)
        painter.drawEllipse(dot.centre, dotRadius, dotRadius);
    painter.restore();
}

void FlowEdgePainter::paintSingleCard(QPainter &painter, const node_editing::StepLayoutInfo &step,
                                      const QPen &pen, double trunkX) const {
    (void)trunkX;  // the layout's own trunk x, which the geometry reads
    painter.setPen(pen);
    strokeConnectors(painter, node_editing::singleCardConnectors(*layout_, step));
}

void FlowEdgePainter::paintMultiBranch(QPainter &painter, const node_editing::StepLayoutInfo &step,
                                       const QPen &pen, QList<DotInfo> &dots, double trunkX) const {
    (void)trunkX;
    const auto connectors = node_editing::parallelConnectors(*layout_, step);
    painter.setPen(pen);
    strokeConnectors(painter, connectors.paths);
    if (connectors.branchPoint)
        dots.append(DotInfo{*connectors.branchPoint});
}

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

void GridPainter::paint(QPainter &painter, QSizeF size) const {
    painter.save();
    painter.setPen(pen(theme_));
    for (double x : node_editing::gridLinePositions(size.width()))
        painter.drawLine(QPointF(x, 0), QPointF(x, size.height()));
    for (double y : node_editing::gridLinePositions(size.height()))
        painter.drawLine(QPointF(0, y), QPointF(size.width(), y));
    painter.restore();
}

}  // namespace solution_flow
