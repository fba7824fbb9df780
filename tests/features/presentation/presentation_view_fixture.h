/*
 * Gives view tests a window with a state container and a theme attached, a blackboard controller,
 * helpers that send mouse events and helpers that render a widget to an image. A test calls
 * makeWindow, puts its widgets into the window it gets back, and calls showWindow before using the
 * pointer helpers, which need the native window handle. The fixture owns the window, and with it
 * the widgets parented to it.
 */
#pragma once

// A themed window on the offscreen platform with the page's blackboard controller on the fake
// clock; the pointer goes through the window, so Qt finds the widget under it as it would for
// a user (masks and pass-through surfaces included).

#include "lib/state/state.h"
#include "lib/ui/theme.h"
#include "shared/presentation_state/blackboard_controller.h"
#include "support/drain_events.h"
#include "support/fake_clock.h"

#include <QDir>
#include <QImage>
#include <QPainter>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

#include <memory>

namespace presentation_view_test {

using presentation_state::BlackboardController;
using presentation_state::BlackboardLayerKind;
using presentation_state::BlackboardMode;
using presentation_state::BlackboardTool;

inline QString modeName(ui::Brightness brightness) {
    return brightness == ui::Brightness::dark ? QStringLiteral("dark") : QStringLiteral("light");
}

class PresentationViewFixture : public ::testing::Test {
protected:
    // The window goes first, so its widgets are gone before the container they are attached to is
    // disposed. Events still queued then run while the clock and controller exist.
    void TearDown() override {
        window.reset();
        container->dispose();
        test_support::drainEvents();
    }

    // The returned pointer is borrowed. A second call destroys the earlier window and the widgets
    // parented to it.
    QWidget *makeWindow(QSize size, ui::Brightness brightness = ui::Brightness::light) {
        window = std::make_unique<QWidget>();
        state::Container::attach(window.get(), container);
        (new ui::ThemeHost(window.get()))
            ->setTheme(ui::themeFor(ui::PaletteName::zinc, brightness), false);
        window->setAutoFillBackground(true);
        window->resize(size);
        return window.get();
    }
    void showWindow() {
        window->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        test_support::drainEvents();
    }

    // The pointer, through the window, at a point of `widget`.
    QPoint at(const QWidget *widget, QPointF local) const {
        return widget->mapTo(window.get(), local.toPoint());
    }
    void press(QPoint windowPoint) {
        QTest::mousePress(window->windowHandle(), Qt::LeftButton, {}, windowPoint);
    }
    void moveTo(QPoint windowPoint) { QTest::mouseMove(window->windowHandle(), windowPoint); }
    void release(QPoint windowPoint) {
        QTest::mouseRelease(window->windowHandle(), Qt::LeftButton, {}, windowPoint);
    }
    // Needs at least one point. Points a, b, c become a press at a, moves to b and c and a release
    // at c; a single point is a plain click.
    void drag(const QList<QPoint> &windowPoints) {
        press(windowPoints.first());
        for (qsizetype i = 1; i < windowPoints.size(); ++i)
            moveTo(windowPoints[i]);
        release(windowPoints.last());
    }

    QImage grab(QWidget *widget) const {
        QImage image(widget->size(), QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        widget->render(&image);
        return image;
    }
    void renderGallery(QWidget *widget, const QString &name, ui::Brightness brightness) const {
        ASSERT_TRUE(QDir().mkpath(QStringLiteral(GALLERY_DIR)));
        test_support::drainEvents();
        // Rendered at double density: a 320 by 320 widget fills 640 by 640 pixels, and the device
        // pixel ratio lets it paint in its own coordinates.
        QImage image(widget->size() * 2, QImage::Format_ARGB32_Premultiplied);
        image.setDevicePixelRatio(2);
        image.fill(Qt::transparent);
        QPainter painter(&image);
        widget->render(&painter);
        painter.end();
        const QString file =
            QStringLiteral(GALLERY_DIR "/zinc-%1-%2.png").arg(modeName(brightness), name);
        EXPECT_TRUE(image.save(file)) << file.toStdString();
    }

    // The controller is built on the clock, so the clock is declared before it; members are
    // destroyed in reverse order, the window first.
    test_support::FakeClock clock;
    BlackboardController controller{clock};
    std::shared_ptr<state::Container> container = state::Container::root();
    std::unique_ptr<QWidget> window;
};

}  // namespace presentation_view_test
