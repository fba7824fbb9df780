#include "lib/ui/icons.h"

#include <QCache>
#include <QIconEngine>
#include <QImage>
#include <QPainter>
#include <QPixmap>
#include <QSvgRenderer>
#include <QTransform>

#include <algorithm>
#include <cmath>

namespace ui {
namespace {

// The icon in one colour on a transparent image of imageSize pixels, its 24 × 24 grid mapped onto
// square (image pixels). The SVG is drawn in black, then the colour replaces it where it covers:
// overlapping strokes thus keep a translucent colour uniform, as one painted path did.
QImage tintedImage(IconKind kind, QSize imageSize, const QRectF &square, const QColor &color) {
    // Pages repaint the same few icons over and over; a few hundred kilobytes hold them all.
    static QCache<QString, QImage> cache(512);
    const QString key = QStringLiteral("%1/%2x%3/%4,%5,%6/%7")
                            .arg(int(kind))
                            .arg(imageSize.width())
                            .arg(imageSize.height())
                            .arg(std::lround(square.x() * 64))
                            .arg(std::lround(square.y() * 64))
                            .arg(std::lround(square.width() * 64))
                            .arg(color.rgba64().toArgb32(), 0, 16);
    if (const QImage *cached = cache.object(key))
        return *cached;

    QImage image(imageSize, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        QSvgRenderer renderer(iconResourcePath(kind));
        renderer.render(&painter, square);
        painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
        painter.fillRect(image.rect(), color);
    }
    const auto cost = std::max<qsizetype>(1, image.sizeInBytes() / 1024);
    cache.insert(key, new QImage(image), cost);
    return image;
}

}  // namespace

void paintIcon(QPainter &painter, IconKind kind, const QRectF &box, const QColor &color) {
    const double side = std::min(box.width(), box.height());
    if (side <= 0)
        return;
    const QRectF square(box.center() - QPointF(side / 2, side / 2), QSizeF(side, side));
    const QTransform device = painter.deviceTransform();
    painter.save();
    if (device.type() <= QTransform::TxScale) {
        // Render at the device's own pixels, offset by the box's fraction of a pixel, and put the
        // image back onto exactly those pixels: as sharp as painting the shapes directly.
        const QRectF target = device.mapRect(square);
        const QRect pixels = target.toAlignedRect();
        const QImage image =
            tintedImage(kind, pixels.size(), target.translated(-QPointF(pixels.topLeft())), color);
        painter.setWorldTransform(device.inverted(), true);
        painter.drawImage(pixels.topLeft(), image);
    } else {
        // Rotated or sheared: render at the scale of the transform and let the painter map it.
        const double scale = std::sqrt(std::abs(device.determinant()));
        const int size = std::max(1, int(std::ceil(side * scale)));
        const QImage image = tintedImage(kind, QSize(size, size), QRectF(0, 0, size, size), color);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawImage(square, image);
    }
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
