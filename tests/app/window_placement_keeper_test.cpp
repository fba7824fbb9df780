// The window's placement kept in the preferences (a temporary folder): written once a burst of
// moves settles and at close, read back by the next window; and the program's own window,
// closed and opened again by a second start-up, with the application's icon.

#include "app/app.h"
#include "app/window_placement_keeper.h"
#include "app_fakes.h"
#include "services/core/preferences.h"
#include "services/core/secure_store/file_secure_store.h"
#include "support/await_task.h"
#include "support/fake_clock.h"
#include "support/fake_server.h"
#include "support/temp_dir_fixture.h"

#include <QApplication>
#include <QIcon>
#include <QImage>
#include <QPixmap>
#include <QScreen>
#include <QSettings>
#include <QWidget>

#include <gtest/gtest.h>

#include <memory>
#include <optional>

namespace {

using namespace std::chrono_literals;
using app::WindowPlacementKeeper;

// Checks that a window's geometry and maximised state survive in the preferences from one window
// to the next. The first fixture puts a keeper on a plain widget and drives it with a fake clock,
// while the second starts the whole program twice over the same temporary folder. Tests move or
// close a window, deliver the pending events, then read the preferences back through a helper and
// compare. Events have to be delivered between a change and its check, because the keeper learns
// of moves through them.
struct Stored {
    // Empty when the key was never written, which is how a test tells "nothing saved yet" from a
    // saved rectangle.
    std::optional<QRect> geometry;
    std::optional<bool> maximized;
};

// Asks for the preferences anew on each call, so a test sees what has been written up to that
// moment.
Stored stored() {
    const auto preferences = app::openPreferences();
    Stored result;
    // Looked up first because a missing key would otherwise convert to a null rectangle and pass
    // for a stored one.
    if (preferences->contains(QLatin1String(app::appWindowGeometryKey)))
        result.geometry = preferences->value(QLatin1String(app::appWindowGeometryKey)).toRect();
    if (preferences->contains(QLatin1String(app::appWindowMaximizedKey)))
        result.maximized = preferences->value(QLatin1String(app::appWindowMaximizedKey)).toBool();
    return result;
}

// Flushes what Qt has queued, then handles what the window system has sent. Neither call waits for
// later events.
void deliverPostedEvents() {
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
}

QRect availableArea() {
    return QGuiApplication::primaryScreen()->availableGeometry();
}

// Where a shown window's geometry may go with its frame on the screen.
QRect roomInside(const QWidget &window) {
    // The differences between the two rectangles are the frame's thickness on each side. With a 30
    // pixel title bar the room starts 30 pixels below the top of the available area.
    const QRect inside = window.geometry();
    const QRect outside = window.frameGeometry();
    return availableArea().marginsRemoved(
        QMargins(inside.left() - outside.left(), inside.top() - outside.top(),
                 outside.right() - inside.right(), outside.bottom() - inside.bottom()));
}

class WindowPlacementKeeperTest : public test_support::TempDirTest {
protected:
    void SetUp() override {
        TempDirTest::SetUp();
        quitOnLastWindowClosed = QGuiApplication::quitOnLastWindowClosed();
        // The tests close their last visible window and go on running, and by default Qt would
        // take that close as the end of the application. The old value is put back in TearDown,
        // since it is shared by the whole process.
        QGuiApplication::setQuitOnLastWindowClosed(false);
    }
    void TearDown() override {
        QGuiApplication::setQuitOnLastWindowClosed(quitOnLastWindowClosed);
        TempDirTest::TearDown();
    }

    std::unique_ptr<QWidget> openWindow() {
        auto window = std::make_unique<QWidget>();
        // The empty second argument leaves the choice of store to the keeper. The tests rely on
        // that being the store stored() reads.
        new WindowPlacementKeeper(window.get(), {}, clock);
        return window;
    }

    // Time for the save delay passes when a test advances this clock, so no test sleeps.
    test_support::FakeClock clock;
    bool quitOnLastWindowClosed = true;
};

TEST_F(WindowPlacementKeeperTest, FirstOpeningFitsTheScreenFrameIncluded) {
    auto window = openWindow();
    const QRect area = availableArea();
    // Checked before show(): the keeper sizes the window on construction. boundedTo takes the
    // smaller value in each dimension, so a small screen lowers both the preferred and the minimum
    // size.
    EXPECT_EQ(window->size(), app::preferredWindowSize.boundedTo(area.size()));
    EXPECT_EQ(window->minimumSize(), app::minimumWindowSize.boundedTo(area.size()));
    window->show();
    deliverPostedEvents();
    EXPECT_NE(window->frameGeometry(), window->geometry()) << "the platform draws a frame";
    EXPECT_TRUE(area.contains(window->frameGeometry()));
}

TEST_F(WindowPlacementKeeperTest, ABurstOfMovesIsWrittenOnceItSettles) {
    auto window = openWindow();
    window->show();
    deliverPostedEvents();
    const QRect area = availableArea();
    for (int step = 1; step <= 3; ++step) {
        // Each step gives a different rectangle (30, 60, then 90 pixels shorter than the area), so
        // each one is a real change that must restart the delay.
        window->setGeometry(area.adjusted(0, 10 * step, 0, -20 * step));
        deliverPostedEvents();
        clock.advance(WindowPlacementKeeper::saveDelay - 1ms);
    }
    EXPECT_FALSE(stored().geometry) << "each move restarts the wait";
    // The last advance stopped 1 ms short of the delay, so this millisecond completes it for the
    // final move.
    clock.advance(1ms);
    EXPECT_EQ(stored().geometry, window->geometry());
    EXPECT_EQ(stored().maximized, false);
    EXPECT_EQ(clock.pendingAlarms(), 0);
}

TEST_F(WindowPlacementKeeperTest, ClosingWritesAtOnceAndTheNextWindowOpensThere) {
    QRect left;
    {
        auto window = openWindow();
        window->show();
        deliverPostedEvents();
        // Keeps the frame on the screen as well, so that the next opening has no reason to shift
        // the rectangle and it can be compared exactly.
        window->setGeometry(roomInside(*window).adjusted(0, 30, 0, -20));
        deliverPostedEvents();
        left = window->geometry();
        window->close();
        EXPECT_EQ(stored().geometry, left) << "written by the close, not the timer";
        // The move had started a delay and the clock never advanced. The close must cancel that
        // alarm, or a second write would follow.
        EXPECT_EQ(clock.pendingAlarms(), 0);
    }
    auto reopened = openWindow();
    reopened->show();
    deliverPostedEvents();
    EXPECT_EQ(reopened->geometry(), left);
}

TEST_F(WindowPlacementKeeperTest, AnUnreadableStoreOpensAtTheDefaultAndSaysSo) {
    app_test::LogCapture log;
    QWidget window;
    // A null store stands for preferences that cannot be opened. The window must still get its
    // default size, with one warning for the failed read and one for the failed write.
    new WindowPlacementKeeper(
        &window, [] { return std::unique_ptr<QSettings>(); }, clock);
    EXPECT_EQ(window.size(), app::preferredWindowSize.boundedTo(availableArea().size()));
    window.show();
    deliverPostedEvents();
    window.close();
    EXPECT_EQ(log.lines().filter(QStringLiteral("⚠️ Window placement not restored")).size(), 1);
    EXPECT_EQ(log.lines().filter(QStringLiteral("⚠️ Window placement not saved")).size(), 1);
}

// ---- The program's window ------------------------------------------------------------------

class AppWindowPlacementTest : public WindowPlacementKeeperTest {
protected:
    // Starts the program on files in the test's temporary folder, so a second call finds what the
    // first one left. It may return null after a recorded failure, so callers assert on the result
    // before using it. The fake clock is not passed on, so these tests count on the write made at
    // close.
    std::shared_ptr<app::Running> start() {
        app::StartupOptions options;
        options.configSources.assetPath =
            writeFile(QStringLiteral("config.json"),
                      QByteArray(R"({"apiUrl": ")") + server.url().toUtf8() + R"("})");
        options.secureStore =
            std::make_shared<app::FileSecureStore>(path(QStringLiteral("secure.json")));
        options.exit = [](int code) { ADD_FAILURE() << "exit(" << code << ")"; };
        auto running = test_support::awaitTask(app::startApplication(options), 10s);
        EXPECT_TRUE(running && running->window->isVisible());
        return running;
    }

    test_support::FakeServer server;
};

TEST_F(AppWindowPlacementTest, ReopensAtTheSizePositionAndStateItClosedIn) {
    const QRect area = availableArea();
    QRect normal;
    {
        auto running = start();
        ASSERT_TRUE(running);
        app::AppWindow &window = *running->window;
        deliverPostedEvents();
        EXPECT_TRUE(area.contains(window.frameGeometry()));
        // Differs from the default placement, so the second start can match it by reading the
        // saved one.
        window.setGeometry(roomInside(window).adjusted(0, 20, 0, -40));
        deliverPostedEvents();
        normal = window.geometry();
        window.close();
    }
    {
        auto running = start();
        ASSERT_TRUE(running);
        app::AppWindow &window = *running->window;
        EXPECT_EQ(window.geometry(), normal);
        EXPECT_FALSE(window.isMaximized());
        // Maximising must not overwrite the normal rectangle. The third run checks both values.
        window.showMaximized();
        deliverPostedEvents();
        window.close();
    }
    auto running = start();
    ASSERT_TRUE(running);
    EXPECT_TRUE(running->window->isMaximized());
    // Closed maximised again, it keeps the size to go back to: the one saved, through the rule
    // (which knows no frame before the window is shown).
    running->window->close();
    EXPECT_EQ(stored().geometry,
              app::placeWindow({area}, app::WindowPlacement{normal, true}).geometry);
    EXPECT_EQ(stored().maximized, true);
}

TEST_F(AppWindowPlacementTest, TheWindowShowsTheApplicationIcon) {
    auto running = start();
    ASSERT_TRUE(running);
    const QIcon icon = running->window->windowIcon();
    ASSERT_FALSE(icon.isNull());
    // Copies of one icon share a cache key, so equality shows it is the application's icon and not
    // a similar one.
    EXPECT_EQ(icon.cacheKey(), QApplication::windowIcon().cacheKey())
        << "set for the application, so its dialogs carry it too";
    // The pixmap may come in another size than asked for, so the centre is worked out from the
    // image itself.
    const QImage image = icon.pixmap(64, 64).toImage();
    ASSERT_FALSE(image.isNull());
    // Drawn, not an empty placeholder: the centre of the rounded square is opaque.
    EXPECT_EQ(qAlpha(image.pixel(image.width() / 2, image.height() / 2)), 255);
}

}  // namespace
