#include "features/presentation/blackboard/blackboard_painter.h"

#include <QPainter>
#include <QPen>

#include <algorithm>
#include <cmath>
#include <utility>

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

void StrokeCache::paint(QPainter &painter, QSize size, const QTransform &transform,
                        const QList<presentation_state::StrokePtr> &strokes, qsizetype live) {
    const qsizetype finished =
        std::max<qsizetype>(strokes.size() - std::max<qsizetype>(live, 0), 0);
    // Logical pixels to the pixels painted: the device's pixel ratio, and the offset of the
    // surface (or of a rendering of it). The image lands pixel for pixel when that is one scale
    // both ways and whole pixels; otherwise paint as without an image.
    const QTransform device = painter.deviceTransform();
    const qreal ratio = device.m11();
    const bool aligned = device.type() <= QTransform::TxScale && ratio > 0 &&
                         device.m22() == ratio && device.dx() == std::round(device.dx()) &&
                         device.dy() == std::round(device.dy());
    // A transform that changes from frame to frame (a pan of the content) would start the
    // image again on every frame: paint as without it until a transform holds for two frames.
    const bool settled = transform == transform_ || transform == lastTransform_;
    lastTransform_ = transform;
    if (finished == 0 || size.isEmpty() || !aligned || !settled) {
        if (finished == 0)
            clear();
        painter.save();
        painter.setTransform(transform);
        BlackboardPainter::paint(painter, strokes);
        painter.restore();
        return;
    }

    const QSize pixels(int(std::ceil(size.width() * ratio)), int(std::ceil(size.height() * ratio)));
    const bool sameSize = image_.size() == pixels && image_.devicePixelRatio() == ratio;
    if (!sameSize || transform_ != transform) {
        if (!image_.isNull())
            ++repaints_;
        QImage kept = sameSize ? std::exchange(image_, QImage()) : QImage();
        clear();
        if (kept.isNull()) {
            kept = QImage(pixels, QImage::Format_ARGB32_Premultiplied);
            kept.setDevicePixelRatio(ratio);
        }
        kept.fill(Qt::transparent);
        image_ = std::move(kept);
        transform_ = transform;
    }
    const auto beginsList = [&](const QList<presentation_state::StrokePtr> &held) {
        return held.size() <= finished && std::equal(held.cbegin(), held.cend(), strokes.cbegin());
    };
    if (!beginsList(cached_)) {
        // Strokes were taken out. A laser trace fades soon after it is drawn: the strokes
        // before the oldest one kept apart spare painting everything again then.
        if (!before_.isNull() && beginsList(beforeStrokes_)) {
            image_ = std::exchange(before_, QImage());
            cached_ = std::exchange(beforeStrokes_, {});
        } else {
            ++repaints_;
            before_ = QImage();
            beforeStrokes_.clear();
            image_.fill(Qt::transparent);
            cached_.clear();
        }
    }
    if (cached_.size() < finished) {
        QPainter into(&image_);
        into.setTransform(transform);
        into.setRenderHint(QPainter::Antialiasing);
        for (qsizetype index = cached_.size(); index < finished; ++index) {
            const presentation_state::StrokePtr &stroke = strokes[index];
            if (stroke && stroke->isLaser() && before_.isNull()) {
                into.end();
                before_ = image_.copy();
                beforeStrokes_ = cached_;
                into.begin(&image_);
                into.setTransform(transform);
                into.setRenderHint(QPainter::Antialiasing);
            }
            if (stroke && !stroke->points().empty())
                BlackboardPainter::paintStroke(into, *stroke);
            cached_.append(stroke);
        }
    }

    painter.drawImage(QPointF(0, 0), image_);
    if (finished < strokes.size()) {
        painter.save();
        painter.setTransform(transform);
        BlackboardPainter::paint(painter, strokes.mid(finished));
        painter.restore();
    }
}

void StrokeCache::clear() {
    image_ = QImage();
    before_ = QImage();
    cached_.clear();
    beforeStrokes_.clear();
}

}  // namespace presentation
