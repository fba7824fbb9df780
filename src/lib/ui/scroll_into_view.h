#pragma once

// Scrolling an enclosing scroll area until one of its widgets stands at a given height of the
// viewport, animated.

#include <QEasingCurve>

class QScrollArea;
class QWidget;

namespace ui {

// Animates the area's vertical bar so that the target's top lands at alignment × the viewport's
// height (0 the top, 1 the bottom), clamped to the bar's range. A target outside the area, or no
// area, does nothing; a new call on the same area replaces a running one.
void scrollIntoView(QScrollArea *area, QWidget *target, int durationMs, QEasingCurve easing,
                    double alignment);

}  // namespace ui
