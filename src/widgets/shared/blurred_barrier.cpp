/*
 * Paints a still picture of the page under an overlay, blurred more or less as an animation
 * advances and optionally tinted with the theme's barrier colour. Each animation step stores the
 * progress and asks for a repaint; painting takes the blur radius and gets the picture from
 * blurred(), which keeps the last result. The barrier is a child of the overlay and follows its
 * size through an event filter.
 */
#include "widgets/shared/blurred_barrier.h"

#include "lib/ui/overlays.h"
#include "lib/ui/theme.h"

#include <QEvent>
#include <QGraphicsBlurEffect>
#include <QGraphicsPixmapItem>
#include <QGraphicsScene>
#include <QImage>
#include <QPainter>
#include <QVariantAnimation>

#include <algorithm>
#include <cmath>
#include <utility>

namespace app {

BlurredBarrier::BlurredBarrier(QWidget *overlay, QPixmap page, int durationMs,
                               BlurredBarrierOptions options)
    : QWidget(overlay)
    , page_(std::move(page))
    , options_(options)
    , animation_(new QVariantAnimation(this)) {
    // Clicks pass through the barrier to the overlay beneath it, which can then handle them
    // itself.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    if (overlay)
        overlay->installEventFilter(this);
    animation_->setStartValue(0.0);
    animation_->setEndValue(1.0);
    // At least one millisecond, so a zero or negative duration still runs to the end value.
    animation_->setDuration(std::max(durationMs, 1));
    connect(animation_, &QVariantAnimation::valueChanged, this, [this](const QVariant &value) {
        progress_ = value.toDouble();
        update();
    });
    animation_->start();
}

bool BlurredBarrier::eventFilter(QObject *watched, QEvent *event) {
    // The overlay covers its window and follows it.
    if (watched == parent() && event->type() == QEvent::Resize)
        setGeometry(parentWidget()->rect());
    return QWidget::eventFilter(watched, event);
}

void BlurredBarrier::paintEvent(QPaintEvent *) {
    if (page_.isNull())
        return;
    QPainter painter(this);
    const double radius = blurRadius();
    // Below this radius the blur is skipped. A tinted barrier then paints the sharp picture; an
    // untinted one paints nothing and lets the live page show through.
    if (radius > 0.05)
        painter.drawPixmap(rect(), blurred(radius));
    else if (options_.tinted)
        painter.drawPixmap(rect(), page_);
    if (options_.tinted)
        painter.fillRect(rect(), ui::themeOf(this).barrier);
}

// Returns the picture blurred by a radius in logical pixels. The reference is to the cache, which
// the next call with another radius overwrites.
const QPixmap &BlurredBarrier::blurred(double radius) const {
    if (radius == cachedRadius_)
        return cache_;
    // Worked in device pixels; the radius is in logical ones.
    const qreal ratio = page_.devicePixelRatio();
    const double deviceRadius = radius * ratio;
    QImage source = page_.toImage();
    // With a ratio of 1, the drawing below counts in the image's real pixels.
    source.setDevicePixelRatio(1);
    const QSize size = source.size();
    // A blur draws in what lies beyond the picture's edges, which is nothing: the border would
    // turn translucent. The edge pixels are stretched outwards first, and cut away after.
    const int pad = int(std::ceil(2 * deviceRadius)) + 1;
    QImage padded(size + QSize(2 * pad, 2 * pad), QImage::Format_ARGB32_Premultiplied);
    {
        QPainter painter(&padded);
        const int w = size.width();
        const int h = size.height();
        painter.drawImage(QRect(pad, pad, w, h), source);
        // The four one-pixel edges are stretched into the side strips, then the corners are filled
        // with the corner pixels.
        painter.drawImage(QRect(0, pad, pad, h), source, QRect(0, 0, 1, h));
        painter.drawImage(QRect(pad + w, pad, pad, h), source, QRect(w - 1, 0, 1, h));
        painter.drawImage(QRect(pad, 0, w, pad), source, QRect(0, 0, w, 1));
        painter.drawImage(QRect(pad, pad + h, w, pad), source, QRect(0, h - 1, w, 1));
        painter.fillRect(QRect(0, 0, pad, pad), source.pixelColor(0, 0));
        painter.fillRect(QRect(pad + w, 0, pad, pad), source.pixelColor(w - 1, 0));
        painter.fillRect(QRect(0, pad + h, pad, pad), source.pixelColor(0, h - 1));
        painter.fillRect(QRect(pad + w, pad + h, pad, pad), source.pixelColor(w - 1, h - 1));
    }
    // The effect works only on an item in a scene, so a temporary one is built; the scene owns the
    // item and the item its effect.
    QGraphicsScene scene;
    auto *item = new QGraphicsPixmapItem(QPixmap::fromImage(padded));
    auto *blur = new QGraphicsBlurEffect();
    blur->setBlurRadius(deviceRadius);
    item->setGraphicsEffect(blur);
    scene.addItem(item);
    QImage result(padded.size(), QImage::Format_ARGB32_Premultiplied);
    result.fill(Qt::transparent);
    {
        QPainter painter(&result);
        // The empty target means the whole image, which is as large as the source, so nothing is
        // scaled.
        scene.render(&painter, QRectF(), item->boundingRect());
    }
    cache_ = QPixmap::fromImage(result.copy(QRect(QPoint(pad, pad), size)));
    cache_.setDevicePixelRatio(ratio);
    cachedRadius_ = radius;
    return cache_;
}

BlurredBarrier *installBlurredBarrier(ui::Overlay *overlay, QPixmap page, int durationMs,
                                      BlurredBarrierOptions options) {
    auto *barrier = new BlurredBarrier(overlay, std::move(page), durationMs, options);
    // The filter reacts only to later resizes, so the first geometry is set here.
    barrier->setGeometry(overlay->rect());
    barrier->show();
    // Puts the barrier below the overlay's other children, which would otherwise be covered.
    barrier->lower();
    return barrier;
}

BlurredBarrier *blurPageUnderDialog(ui::Overlay *dialog) {
    QWidget *window = dialog->window();
    // The window is grabbed before the barrier exists, so it is not in its own picture. A dialog
    // already visible would be.
    return installBlurredBarrier(dialog, window->grab(), BlurredBarrier::dialogEntranceMs,
                                 {.finalBlurRadius = blurRadiusForSigma(5), .tinted = true});
}

}  // namespace app
