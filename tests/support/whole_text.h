#pragma once

// Whether a label's text shows whole in its window's image: the rows of the image inside the
// label that hold a pixel unlike the ground, against the rows its text takes when painted alone
// at the label's width, as tall as it asks. A label cut short loses the rows of its first and
// last lines.

#include <QColor>
#include <QImage>
#include <QLabel>
#include <QRect>

#include <algorithm>
#include <cstdlib>

namespace test_support {

// The rows of `rect` (in the image's device-independent pixels) that hold a pixel unlike the
// ground.
inline int inkedRows(const QImage &image, const QRect &rect, const QColor &ground) {
    const qreal ratio = image.devicePixelRatio();
    const QRect scaled(QPoint(int(rect.left() * ratio), int(rect.top() * ratio)),
                       QSize(int(rect.width() * ratio), int(rect.height() * ratio)));
    const auto inked = [&](const QColor &pixel) {
        return std::abs(pixel.red() - ground.red()) + std::abs(pixel.green() - ground.green()) +
                   std::abs(pixel.blue() - ground.blue()) >
               60;
    };
    int rows = 0;
    for (int y = std::max(0, scaled.top()); y <= std::min(image.height() - 1, scaled.bottom());
         ++y) {
        bool any = false;
        for (int x = std::max(0, scaled.left());
             !any && x <= std::min(image.width() - 1, scaled.right()); ++x)
            any = inked(QColor(image.pixel(x, y)));
        rows += any ? 1 : 0;
    }
    return rows;
}

// The rows a label's text takes painted alone at its width and full height, at `ratio`.
inline int inkedRowsAtFullHeight(const QLabel *label, qreal ratio) {
    QLabel whole(label->text());
    whole.setTextFormat(Qt::PlainText);
    whole.setWordWrap(true);
    whole.setFont(label->font());
    whole.setAlignment(label->alignment());
    QPalette palette = whole.palette();
    palette.setColor(QPalette::WindowText, Qt::black);
    whole.setPalette(palette);
    whole.resize(label->width(), whole.heightForWidth(label->width()));
    QImage image(whole.size() * ratio, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(ratio);
    image.fill(Qt::white);
    whole.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    return inkedRows(image, whole.rect(), Qt::white);
}

}  // namespace test_support
