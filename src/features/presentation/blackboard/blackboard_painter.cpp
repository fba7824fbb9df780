#include "features/presentation/blackboard/blackboard_painter.h"

#include <QPainter>
#include <QPen>

#include <cmath>

namespace presentation {
namespace {

template <class Points>
QPainterPath pathThrough(const Points &points) {
    QPainterPath path;
    if (points.empty())
        return path;
    path.moveTo(points[0]);
    if (points.size() == 1)
        return path;
    for (std::size_t j = 1; j < points.size(); ++j) {
        const QPointF &control = points[j - 1];
        path.quadTo(control, (control + points[j]) / 2);
    }
    path.lineTo(points[points.size() - 1]);
    return path;
}

void drawTrace(QPainter &painter, const presentation_state::StrokePoints &points, const QPen &pen) {
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    if (points.size() == 1)
        painter.drawPoint(points.front());
    else
        painter.drawPath(strokePath(points));
}

}  // namespace

QPainterPath strokePath(std::span<const QPointF> points) {
    return pathThrough(points);
}

QPainterPath strokePath(const presentation_state::StrokePoints &points) {
    return pathThrough(points);
}

void BlackboardPainter::paint(QPainter &painter,
                              const QList<presentation_state::StrokePtr> &strokes) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    for (const presentation_state::StrokePtr &stroke : strokes)
        if (stroke && !stroke->points().empty())
            paintStroke(painter, *stroke);
    painter.restore();
}

void BlackboardPainter::paintStroke(QPainter &painter,
                                    const presentation_state::BlackboardStroke &stroke) {
    QPen pen(stroke.color(), stroke.width(), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    if (!stroke.isLaser()) {
        drawTrace(painter, stroke.points(), pen);
        return;
    }
    // A blur of the trace, approximated by rings of falling weight out to three deviations on
    // each side: a Gaussian's tail, drawn as widening translucent strokes that add up.
    constexpr int rings = 6;
    const double reach = 3 * laserSigma;
    for (int ring = rings; ring >= 1; --ring) {
        const double offset = reach * ring / rings;
        QColor color = stroke.color();
        const double weight = std::exp(-(offset * offset) / (2 * laserSigma * laserSigma));
        color.setAlphaF(float(stroke.color().alphaF() * 0.35 * weight));
        pen.setColor(color);
        pen.setWidthF(stroke.width() + 2 * offset);
        drawTrace(painter, stroke.points(), pen);
    }
    QColor core = stroke.color();
    core.setAlphaF(float(stroke.color().alphaF() * 0.85));
    pen.setColor(core);
    pen.setWidthF(stroke.width());
    drawTrace(painter, stroke.points(), pen);
}

}  // namespace presentation
