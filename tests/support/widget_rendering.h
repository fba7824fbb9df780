#pragma once

// A widget painted into an image at twice its size, as on a high-density screen, after the
// pending events have run.

#include <QApplication>
#include <QImage>
#include <QWidget>

namespace test_support {

inline QImage renderWidget(QWidget *widget) {
    QApplication::processEvents();
    QImage image(widget->size() * 2, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(2);
    image.fill(Qt::transparent);
    widget->render(&image);
    return image;
}

}  // namespace test_support
