#pragma once

// A widget painted into an image at twice its size, as on a high-density screen, after the
// pending events have run; and that image saved for the component gallery.

#include <QApplication>
#include <QDir>
#include <QImage>
#include <QString>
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

// The widget's rendering saved as <dir>/<name>.png, the folder made when missing. False when
// either fails.
inline bool saveRendering(QWidget *widget, const QString &dir, const QString &name) {
    return QDir().mkpath(dir) &&
           renderWidget(widget).save(dir + QLatin1Char('/') + name + QStringLiteral(".png"));
}

}  // namespace test_support
