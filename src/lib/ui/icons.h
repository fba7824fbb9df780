#pragma once

// Line icons drawn with QPainter from a 24 × 24 design grid, so they stay sharp at any size and
// device pixel ratio.

#include <QColor>
#include <QIcon>
#include <QRectF>

class QPainter;

namespace ui {

enum class IconKind {
    arrowLeft,
    helpCircle,
    person,
    close,
    videoOff,
    check,
    chevronDown,
    info,
    alertCircle,
    menu,
};

void paintIcon(QPainter &painter, IconKind kind, const QRectF &box, const QColor &color);
// A QIcon of the kind in one colour (for Qt's own widgets).
QIcon makeIcon(IconKind kind, const QColor &color);

}  // namespace ui
