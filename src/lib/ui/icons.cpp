#include "lib/ui/icons.h"

#include <QIconEngine>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

namespace ui {

void paintIcon(QPainter &painter, IconKind kind, const QRectF &box, const QColor &color) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    const double scale = std::min(box.width(), box.height()) / 24.0;
    painter.translate(box.center().x() - 12 * scale, box.center().y() - 12 * scale);
    painter.scale(scale, scale);
    QPen pen(color, 2.0);
    pen.setCapStyle(Qt::RoundCap);
    pen.setJoinStyle(Qt::RoundJoin);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    QPainterPath path;
    switch (kind) {
    case IconKind::arrowLeft:
        path.moveTo(19, 12);
        path.lineTo(5, 12);
        path.moveTo(12, 19);
        path.lineTo(5, 12);
        path.lineTo(12, 5);
        break;
    case IconKind::helpCircle:
        path.addEllipse(QPointF(12, 12), 10, 10);
        path.moveTo(9.1, 9);
        path.cubicTo(9.5, 7.2, 11, 6.6, 12.3, 6.8);
        path.cubicTo(14.2, 7.1, 15.2, 8.6, 14.8, 10.2);
        path.cubicTo(14.4, 11.8, 12, 12.2, 12, 14);
        painter.drawPath(path);
        path = QPainterPath();
        painter.setBrush(color);
        painter.setPen(Qt::NoPen);
        path.addEllipse(QPointF(12, 17.3), 1.2, 1.2);
        break;
    case IconKind::person:
        path.addEllipse(QPointF(12, 8), 4, 4);
        path.moveTo(4, 21);
        path.cubicTo(4, 16.5, 7.6, 14, 12, 14);
        path.cubicTo(16.4, 14, 20, 16.5, 20, 21);
        break;
    case IconKind::close:
        path.moveTo(6, 6);
        path.lineTo(18, 18);
        path.moveTo(18, 6);
        path.lineTo(6, 18);
        break;
    case IconKind::videoOff:
        path.addRoundedRect(QRectF(2, 6, 14, 12), 2, 2);
        path.moveTo(16, 10);
        path.lineTo(22, 7);
        path.lineTo(22, 17);
        path.lineTo(16, 14);
        path.moveTo(2, 2);
        path.lineTo(22, 22);
        break;
    case IconKind::check:
        path.moveTo(5, 12.5);
        path.lineTo(10, 17.5);
        path.lineTo(19, 7);
        break;
    case IconKind::chevronDown:
        path.moveTo(6, 9);
        path.lineTo(12, 15);
        path.lineTo(18, 9);
        break;
    case IconKind::info:
    case IconKind::alertCircle:
        path.addEllipse(QPointF(12, 12), 10, 10);
        path.moveTo(12, kind == IconKind::info ? 11 : 7);
        path.lineTo(12, kind == IconKind::info ? 17 : 13);
        path.moveTo(12, kind == IconKind::info ? 7.5 : 16.5);
        path.lineTo(12, kind == IconKind::info ? 7.6 : 16.6);
        break;
    case IconKind::menu:
        for (double y : {6.0, 12.0, 18.0}) {
            path.moveTo(4, y);
            path.lineTo(20, y);
        }
        break;
    }
    painter.drawPath(path);
    painter.restore();
}

namespace {

class PaintedIconEngine : public QIconEngine {
public:
    PaintedIconEngine(IconKind kind, QColor color)
        : kind_(kind)
        , color_(color) {}
    void paint(QPainter *painter, const QRect &rect, QIcon::Mode, QIcon::State) override {
        paintIcon(*painter, kind_, rect, color_);
    }
    QIconEngine *clone() const override { return new PaintedIconEngine(kind_, color_); }
    QPixmap pixmap(const QSize &size, QIcon::Mode mode, QIcon::State state) override {
        QPixmap pixmap(size);
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        paint(&painter, QRect(QPoint(), size), mode, state);
        return pixmap;
    }

private:
    IconKind kind_;
    QColor color_;
};

}  // namespace

QIcon makeIcon(IconKind kind, const QColor &color) {
    return QIcon(new PaintedIconEngine(kind, color));
}

}  // namespace ui
