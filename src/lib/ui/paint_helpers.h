#pragma once

// Small painting helpers shared by the components' paint events (not part of the public set).

#include "lib/ui/theme.h"

#include <QFont>
#include <QPainter>
#include <QPen>
#include <QRectF>

namespace ui {

// The keyboard-focus outline inside a rounded rectangle.
inline void paintFocusRing(QPainter &painter, const QRectF &rect, double radius,
                           const Theme &theme) {
    QPen pen(theme.ring, 2);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    painter.drawRoundedRect(rect.adjusted(1, 1, -1, -1), radius, radius);
}

// The accent ground of a hovered or pressed row.
inline void paintHighlightGround(QPainter &painter, const QRectF &rect, double radius,
                                 const Theme &theme) {
    painter.setPen(Qt::NoPen);
    painter.setBrush(theme.accent);
    painter.drawRoundedRect(rect, radius, radius);
}

inline QFont withPixelSize(QFont font, int pixels, bool bold = false) {
    font.setPixelSize(pixels);
    font.setBold(bold);
    return font;
}

}  // namespace ui
