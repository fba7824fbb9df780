#pragma once

// The component gallery's pictures of the editor's views: a window rendered at twice its size
// into GALLERY_DIR, named "<name>.png".

#include "lib/theme/theme.h"

#include <QDir>
#include <QImage>
#include <QPainter>
#include <QString>
#include <QWidget>

#include <gtest/gtest.h>

namespace mindmap_editor_gallery {

inline QString modeName(ui::Brightness brightness) {
    return brightness == ui::Brightness::dark ? QStringLiteral("dark") : QStringLiteral("light");
}

inline void save(QWidget &window, const QString &name) {
    ASSERT_TRUE(QDir().mkpath(QStringLiteral(GALLERY_DIR)));
    QImage image(window.size() * 2, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(2);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    window.render(&painter);
    painter.end();
    const QString file = QStringLiteral(GALLERY_DIR "/") + name + QStringLiteral(".png");
    ASSERT_TRUE(image.save(file)) << file.toStdString();
}

}  // namespace mindmap_editor_gallery
