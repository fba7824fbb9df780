#pragma once

// Whether a toast can be seen in its window: the window's widget at the toast's centre is the
// toast (or a part of it) when the toast takes presses, and the window's painting inside the
// card is the toast's own, not shaded by an overlay above it.

#include "support/widget_rendering.h"

#include <QColor>
#include <QImage>
#include <QWidget>

#include <gtest/gtest.h>

#include <cstdlib>

namespace test_support {

inline ::testing::AssertionResult seenInItsWindow(QWidget *toast) {
    if (!toast)
        return ::testing::AssertionFailure() << "no toast";
    if (!toast->isVisible())
        return ::testing::AssertionFailure() << "the toast is hidden";
    QWidget *window = toast->window();
    // A toast that lets presses through (the window's toast layer) is not found by a hit test:
    // only its painting tells.
    bool passesPresses = false;
    for (QWidget *part = toast; part && part != window; part = part->parentWidget())
        passesPresses |= part->testAttribute(Qt::WA_TransparentForMouseEvents);
    const QPoint centre = toast->mapTo(window, toast->rect().center());
    QWidget *hit = window->childAt(centre);
    if (!passesPresses && hit != toast && !toast->isAncestorOf(hit))
        return ::testing::AssertionFailure() << "at the toast's centre the window shows "
                                             << (hit ? hit->metaObject()->className() : "nothing");
    // Inside the card, clear of its icon and texts.
    const QPoint inside(8, toast->height() / 2);
    const QPoint inWindow = toast->mapTo(window, inside);
    const QColor own = renderWidget(toast).pixelColor(inside * 2);
    const QColor shown = renderWidget(window).pixelColor(inWindow * 2);
    const auto near = [](int a, int b) { return std::abs(a - b) <= 3; };
    if (!near(own.red(), shown.red()) || !near(own.green(), shown.green()) ||
        !near(own.blue(), shown.blue()))
        return ::testing::AssertionFailure()
               << "the window paints the toast as " << shown.name().toStdString()
               << " where the toast paints " << own.name().toStdString();
    return ::testing::AssertionSuccess();
}

}  // namespace test_support
