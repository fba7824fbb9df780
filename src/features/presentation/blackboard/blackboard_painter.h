#pragma once

// Painting strokes: each trace as a smooth path through the midpoints of its samples, ending at
// its last sample, with round caps and joins; a single sample as a dot; a laser trace as a soft
// glow. Painted under whatever transform the painter carries.

#include "shared/presentation_state/blackboard_stroke.h"

#include <QList>
#include <QPainterPath>
#include <QPointF>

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

}  // namespace presentation
