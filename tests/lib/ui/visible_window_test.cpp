// What a widget's ancestors leave in view, in the widget's coordinates, and the watch that
// reports each change of it: a scroll, a resize, a hiding, a move to another parent.

#include "lib/ui/visible_window.h"
#include "support/drain_events.h"

#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <memory>

namespace {

// A row 40 high at 400 in a column 1,000 high, seen through a viewport 200 × 100 with no frame.
struct ScrolledRow {
    std::unique_ptr<QScrollArea> area = std::make_unique<QScrollArea>();
    QWidget *row = nullptr;
    int changes = 0;

    ScrolledRow() {
        auto *content = new QWidget;
        content->setFixedSize(200, 1000);
        row = new QWidget(content);
        row->setGeometry(0, 400, 200, 40);
        area->setFrameShape(QFrame::NoFrame);
        area->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        area->setWidget(content);
        area->resize(200, 100);
        area->show();
        test_support::drainEvents();
        new ui::VisibleWindowWatch(row, [this] { ++changes; });
    }
};

TEST(VisibleWindow, TheViewOfEachAncestorMeetsInTheWidgetsCoordinates) {
    ScrolledRow scene;
    QScrollBar *bar = scene.area->verticalScrollBar();
    const struct {
        int scroll;
        QRect seen;
    } rows[] = {
        {0, {0, -400, 200, 100}},   // far above the row: a window that misses it
        {370, {0, -30, 200, 100}},  // the row's top 30 into the view
        {400, {0, 0, 200, 100}},
        {800, {0, 400, 200, 100}},  // past it
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.scroll);
        bar->setValue(row.scroll);
        EXPECT_EQ(ui::visibleWindowOf(scene.row), row.seen);
    }
    // A window alone is all in view; a hidden widget shows nothing.
    EXPECT_EQ(ui::visibleWindowOf(scene.area.get()), scene.area->rect());
    scene.row->hide();
    EXPECT_TRUE(ui::visibleWindowOf(scene.row).isEmpty());
    EXPECT_TRUE(ui::visibleWindowOf(nullptr).isEmpty());
}

TEST(VisibleWindow, TheWatchReportsScrollsResizesHidingAndANewParent) {
    ScrolledRow scene;
    const auto reported = [&scene](const std::function<void()> &change) {
        scene.changes = 0;
        change();
        test_support::drainEvents();
        return scene.changes;
    };
    EXPECT_GT(reported([&] { scene.area->verticalScrollBar()->setValue(300); }), 0);
    EXPECT_GT(reported([&] { scene.area->resize(200, 160); }), 0);
    EXPECT_GT(reported([&] { scene.area->hide(); }), 0);
    EXPECT_GT(reported([&] { scene.area->show(); }), 0);
    EXPECT_EQ(reported([&] { scene.area->verticalScrollBar()->setValue(300); }), 0)
        << "nothing moved";

    // Moved into another scroll area: the new one's scroll is reported, the old one's not.
    QScrollArea other;
    auto *otherContent = new QWidget;
    otherContent->setFixedSize(200, 1000);
    other.setFrameShape(QFrame::NoFrame);
    other.setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    other.setWidget(otherContent);
    other.resize(200, 100);
    other.show();
    test_support::drainEvents();
    EXPECT_GT(reported([&] {
                  scene.row->setParent(otherContent);
                  scene.row->show();
              }),
              0);
    EXPECT_GT(reported([&] { other.verticalScrollBar()->setValue(250); }), 0);
    EXPECT_EQ(ui::visibleWindowOf(scene.row), QRect(0, -150, 200, 100));
    EXPECT_EQ(reported([&] { scene.area->verticalScrollBar()->setValue(0); }), 0);
}

}  // namespace
