#pragma once

// Painting strokes: each trace as a smooth path through the midpoints of its samples, ending at
// its last sample, with round caps and joins; a single sample as a dot; a laser trace as a soft
// glow. Painted under whatever transform the painter carries.

#include "shared/presentation_state/blackboard_stroke.h"

#include <QImage>
#include <QList>
#include <QPainterPath>
#include <QPointF>
#include <QSize>
#include <QTransform>

#include <span>

class QPainter;

namespace presentation {

// Moves to p0, then a quadratic curve to the midpoint of each pair of successive samples with
// the earlier one as control, then a line to the last. One sample: the path only moves there.
QPainterPath strokePath(std::span<const QPointF> points);
QPainterPath strokePath(const presentation_state::StrokePoints &points);

class BlackboardPainter {
public:
    // The glow's spread, as the standard deviation of a blur, in the strokes' own units.
    static constexpr double laserSigma = 3;

    // Older strokes first, so newer ones lie on top.
    static void paint(QPainter &painter, const QList<presentation_state::StrokePtr> &strokes);
    static void paintStroke(QPainter &painter, const presentation_state::BlackboardStroke &stroke);
};

// A layer's finished strokes painted once into an image of the surface, so that a frame paints
// that image and then only the strokes still being drawn: the picture is the one
// BlackboardPainter::paint gives, at the cost of one image however many strokes lie beneath.
//
// Strokes are immutable and compared by identity. While the layer's list begins with the
// strokes the image holds, in their order, the image stands, and strokes finished since are
// painted into it once. When strokes are taken out (an undo, a laser trace fading, the eraser, a
// clear) the image starts again from the picture of the strokes before the oldest laser trace,
// kept apart while one is held, if those still begin the list, else from nothing; so a fading
// trace costs the strokes drawn after it, not all of them. Another surface size, device pixel
// ratio or content transform starts from nothing; while the transform changes on every frame
// (a pan) the strokes are painted without the image.
class StrokeCache {
public:
    // Paints `strokes` over what `painter` holds, on a surface of `size` logical pixels, each
    // stroke under `transform`. The last `live` strokes (the one being drawn) are painted
    // directly and never kept: each move replaces that stroke. The painter's own transform must
    // be the identity.
    void paint(QPainter &painter, QSize size, const QTransform &transform,
               const QList<presentation_state::StrokePtr> &strokes, qsizetype live);
    // Drops the image (nothing to paint, or the surface is gone).
    void clear();

    // The strokes the image holds now, oldest first.
    const QList<presentation_state::StrokePtr> &cached() const { return cached_; }
    // How many times the image was started again from nothing (after the first).
    int repaints() const { return repaints_; }

private:
    QImage image_;
    QTransform transform_;
    // The transform of the frame before, to tell a transform that holds from a pan.
    QTransform lastTransform_;
    QList<presentation_state::StrokePtr> cached_;
    // While the image holds a laser trace: the picture of the strokes before the first one.
    QImage before_;
    QList<presentation_state::StrokePtr> beforeStrokes_;
    int repaints_ = 0;
};

}  // namespace presentation
