#pragma once

// Checks that the scroll bars a window shows are the theme's: its thickness, a clear groove with
// no arrow buttons (nothing of the bar is opaque), and a handle where there is something to scroll.

#include "lib/ui/scroll_bars.h"

#include <QApplication>
#include <QImage>
#include <QScrollBar>
#include <QString>
#include <QStringList>
#include <QWidget>

namespace test_support {

// The scroll bars shown under `root`.
inline QList<QScrollBar *> shownScrollBars(QWidget *root) {
    QList<QScrollBar *> shown;
    for (QScrollBar *bar : root->findChildren<QScrollBar *>())
        if (bar->isVisibleTo(root) && root->isVisible())
            shown.append(bar);
    return shown;
}

// One line for each shown bar that is not the theme's: where it is and what is wrong.
inline QStringList unthemedScrollBars(QWidget *root) {
    QStringList problems;
    for (QScrollBar *bar : shownScrollBars(root)) {
        QStringList place;
        for (QWidget *w = bar->parentWidget(); w && w != root; w = w->parentWidget())
            place.prepend(w->objectName().isEmpty()
                              ? QString::fromLatin1(w->metaObject()->className())
                              : w->objectName());
        const QString where = place.join(QLatin1Char('/'));
        const int thickness = bar->orientation() == Qt::Vertical ? bar->width() : bar->height();
        if (thickness != ui::scrollBarThickness)
            problems << where + QStringLiteral(": %1 thick").arg(thickness);
        // What the bar paints itself, without the window's ground under it.
        QApplication::processEvents();
        QImage painted(bar->size() * 2, QImage::Format_ARGB32_Premultiplied);
        painted.setDevicePixelRatio(2);
        painted.fill(Qt::transparent);
        bar->render(&painted, QPoint(), QRegion(), QWidget::DrawChildren);
        bool opaque = false;
        bool handle = false;
        for (int y = 0; y < painted.height(); ++y)
            for (int x = 0; x < painted.width(); ++x) {
                const int alpha = qAlpha(painted.pixel(x, y));
                opaque = opaque || alpha == 255;
                handle = handle || alpha > 0;
            }
        if (opaque)
            problems << where + QStringLiteral(": an opaque groove or arrows");
        if (bar->maximum() > bar->minimum() && !handle)
            problems << where + QStringLiteral(": no handle");
    }
    return problems;
}

}  // namespace test_support
