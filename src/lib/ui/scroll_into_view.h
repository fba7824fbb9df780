#pragma once

// Scrolls the scroll area that holds a widget until the widget is in view: its top placed at
// `alignment` of the room the viewport leaves around it (0 top, 1 bottom), as far as the area
// can scroll.

#include <QEasingCurve>

class QAbstractAnimation;
class QScrollArea;
class QWidget;

namespace ui {

// The innermost scroll area whose content holds the widget; none outside one.
QScrollArea *enclosingScrollArea(const QWidget *widget);

// The animation that runs (owned by the area); none when there is nothing to scroll.
QAbstractAnimation *scrollIntoView(QScrollArea *area, QWidget *target, int durationMs,
                                   QEasingCurve curve, double alignment);

}  // namespace ui
