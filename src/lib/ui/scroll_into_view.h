#pragma once

// Scrolling a scroll area until a widget inside it is in view, animated on the area's bars.

#include <QEasingCurve>

#include <functional>

class QScrollArea;
class QVariantAnimation;
class QWidget;

namespace ui {

// The innermost scroll area whose content holds the widget; none outside one.
QScrollArea *enclosingScrollArea(const QWidget *widget);

// The running scroll's object name, for tests that step it.
inline constexpr char scrollAnimationName[] = "ui_scrollIntoView";

// Moves the area's vertical bar so that `target` stands at `alignment` of the free room (0: its
// top at the viewport's top, 1: its bottom at the viewport's bottom, 0.5: centred), clamped to
// the bar's range, over `durationMs` along `easing` (at once for 0). A new call on the same
// area replaces a scroll still running. Returns the running animation, or null when nothing
// moves (no target in the area, already there).
QVariantAnimation *scrollIntoView(QScrollArea *area, QWidget *target, int durationMs,
                                  QEasingCurve easing = QEasingCurve::OutCubic,
                                  double alignment = 0.0);

// Scrolls the target's innermost scroll area as scrollIntoView does, then calls `done` when the
// scroll ends, or at once when nothing moves. A scroll replaced before its end never calls it;
// nor does one that ends after `context` went.
void scrollIntoViewThen(QWidget *target, int durationMs, QEasingCurve easing, double alignment,
                        QObject *context, std::function<void()> done);

// The bar value scrollIntoView aims at; the bar's current value when `target` is not inside
// the area's widget.
int scrollIntoViewTarget(QScrollArea *area, QWidget *target, double alignment);

}  // namespace ui
