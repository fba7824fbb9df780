// The desktop's pull-to-refresh: F5, a wheel pull and a drag past the top each run the refresh
// once, with the spinner up until it ends; a pull while it runs does nothing, and a pull away
// from the top is ordinary scrolling.

#include "lib/ui/progress.h"
#include "support/await_task.h"
#include "support/drain_events.h"
#include "widgets/shared/refresh_area.h"

#include <QApplication>
#include <QListWidget>
#include <QScrollBar>
#include <QTest>
#include <QWheelEvent>

#include <gtest/gtest.h>

#include <coroutine>
#include <memory>

namespace {

// A refresh that ends when the test says so.
struct HeldRefresh {
    // Each test gets a fresh fixture and nothing resets this count within a test, so the tests
    // compare it with a running total.
    int started = 0;
    std::coroutine_handle<> waiter;
    struct Hold {
        // Points back at the fixture's member, which has to outlive the suspended coroutine.
        HeldRefresh *owner;
        bool await_ready() const noexcept { return false; }
        // Since await_ready() is false, each run() stops here and leaves its handle for finish().
        // There is room for one waiter: a second run() before finish() would overwrite the first
        // handle.
        void await_suspend(std::coroutine_handle<> handle) { owner->waiter = handle; }
        void await_resume() const noexcept {}
    };
    QCoro::Task<> run() {
        ++started;
        co_await Hold{this};
    }
    void finish() {
        // The exchange empties the slot before resuming, so a finish() with nothing pending does
        // nothing. TearDown relies on this when the test has already ended its refresh.
        if (auto handle = std::exchange(waiter, {}))
            handle.resume();
        test_support::drainEvents();
    }
};

class RefreshAreaTest : public ::testing::Test {
public:
    void SetUp() override {
        list = new QListWidget();
        list->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
        for (int row = 0; row < 100; ++row)
            list->addItem(QStringLiteral("行 %1").arg(row));
        area = std::make_unique<app::RefreshArea>(list, [this] { return held.run(); });
        area->resize(300, 300);
        area->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(area.get()));
    }
    void TearDown() override {
        // A refresh still held is ended while the area exists, so no suspended run outlives it.
        held.finish();
        area.reset();
        test_support::drainEvents();
    }
    void wheel(int angle) {
        QWidget *viewport = list->viewport();
        const QPointF at(50, 50);
        // Qt counts wheel angles in eighths of a degree: 120 is one notch of an ordinary wheel,
        // positive for up.
        QWheelEvent event(at, viewport->mapToGlobal(at), QPoint(), QPoint(0, angle), Qt::NoButton,
                          Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(viewport, &event);
        test_support::drainEvents();
    }
    void drag(int pixels) {
        QWidget *viewport = list->viewport();
        QTest::mousePress(viewport, Qt::LeftButton, {}, QPoint(50, 20));
        for (int y = 20; y <= 20 + pixels; y += 10) {
            // Built by hand so that the move carries the left button as held. drag(80) sends nine
            // moves, at y = 20, 30 and so on to 100, the first on the press point itself.
            QMouseEvent move(QEvent::MouseMove, QPointF(50, y),
                             viewport->mapToGlobal(QPointF(50, y)), Qt::NoButton, Qt::LeftButton,
                             Qt::NoModifier);
            QApplication::sendEvent(viewport, &move);
        }
        QTest::mouseRelease(viewport, Qt::LeftButton, {}, QPoint(50, 20 + pixels));
        test_support::drainEvents();
    }
    bool spinnerShown() const { return area->findChild<ui::CircularProgress *>()->isVisible(); }

    QListWidget *list = nullptr;
    HeldRefresh held;
    std::unique_ptr<app::RefreshArea> area;
};

TEST_F(RefreshAreaTest, EachWayOfPullingRunsTheRefreshOnceWhileItRuns) {
    struct Row {
        const char *name;
        std::function<void(RefreshAreaTest &)> pull;
    };
    const QList<Row> rows{
        {"F5", [](RefreshAreaTest &test) { QTest::keyClick(test.list, Qt::Key_F5); }},
        {"two wheel notches up",
         [](RefreshAreaTest &test) {
             test.wheel(120);
             test.wheel(120);
         }},
        {"a drag of 80 px", [](RefreshAreaTest &test) { test.drag(80); }},
    };
    // Runs on across the rows: 1 after F5, 2 after the wheel, 3 after the drag.
    int expected = 0;
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_FALSE(spinnerShown());
        row.pull(*this);
        ++expected;
        EXPECT_EQ(held.started, expected);
        EXPECT_TRUE(area->refreshing());
        EXPECT_TRUE(spinnerShown());
        // Again while it runs: nothing.
        row.pull(*this);
        EXPECT_EQ(held.started, expected);
        // Ends the refresh and drains the events, so the checks below can follow at once and the
        // next row starts idle.
        held.finish();
        EXPECT_FALSE(area->refreshing());
        EXPECT_FALSE(spinnerShown());
    }
}

TEST_F(RefreshAreaTest, ShortPullsAndPullsAwayFromTheTopRefreshNothing) {
    wheel(120);
    // One notch and 60 px both fall short; the test above pulls with two notches and 80 px.
    drag(60);
    EXPECT_EQ(held.started, 0);
    list->verticalScrollBar()->setValue(200);
    // Two notches would start a refresh at the top. From 200 they only move the list up.
    wheel(120);
    wheel(120);
    EXPECT_EQ(held.started, 0);
    EXPECT_LT(list->verticalScrollBar()->value(), 200) << "the wheel still scrolls";
}

}  // namespace
