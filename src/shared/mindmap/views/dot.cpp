/*
 * Draws a node's marker, with colour choice and painting kept as free functions that the widget
 * merely combines, so a marker can also be drawn without a widget.
 */
#include "shared/mindmap/views/dot.h"

#include "lib/ui/theme.h"

#include <QPainter>

namespace mindmap {

QColor dotColor(protocol::ServerNodeKind kind, const ui::Theme &theme,
                const std::optional<QColor> &color) {
    if (color)
        return *color;
    return kind == protocol::ServerNodeKind::section ? theme.primary : theme.mutedForeground;
}

void paintDot(QPainter &painter, const QRectF &box, protocol::ServerNodeKind kind,
              const QColor &color) {
    // Pen, brush and render hint are restored at the end, so the caller's painter keeps its state.
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(color);
    if (kind == protocol::ServerNodeKind::section)
        painter.drawRoundedRect(box, 3, 3);
    else
        painter.drawEllipse(box);
    painter.restore();
}

Dot::Dot(protocol::ServerNodeKind kind, std::optional<QColor> color, int size, QWidget *parent)
    : QWidget(parent)
    , kind_(kind)
    , color_(std::move(color))
    , size_(size) {
    setFixedSize(size_, size_);
}

void Dot::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    // The theme is looked up at each paint, not stored; an explicit colour still wins over it.
    paintDot(painter, QRectF(0, 0, size_, size_), kind_,
             dotColor(kind_, ui::themeOf(this), color_));
}

}  // namespace mindmap
