// Scrolling a scroll area to one of its rows: the value aimed at for each alignment, the
// animation that gets there, and a second request replacing one still running.

#include "lib/ui/scroll_into_view.h"
#include "support/drain_events.h"

#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include <gtest/gtest.h>

#include <memory>

namespace {

// Twenty rows 40 high in a viewport 100 high: the bar runs from 0 to 700.
struct ScrollRows {
    // The area owns the content widget once it is set, so the rows die with this pointer and
    // `rows` must not be used after it.
    std::unique_ptr<QScrollArea> area = std::make_unique<QScrollArea>();
    QList<QWidget *> rows;

    ScrollRows() {
        auto *content = new QWidget;
        auto *column = new QVBoxLayout(content);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(0);
        for (int i = 0; i < 20; ++i) {
            auto *row = new QWidget;
            row->setFixedHeight(40);
            column->addWidget(row);
            rows.append(row);
        }
        // Without a frame the viewport is exactly as high as the area, so 20 rows of 40 less 100
        // leave a range of 700.
        area->setFrameShape(QFrame::NoFrame);
        area->setWidgetResizable(true);
        area->setWidget(content);
        // The hidden bar still keeps its range and value, which the tests read.
        area->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        area->resize(200, 100);
        area->show();
        // The layout and the bar's range settle through events, so a target computed earlier could
        // be clamped to a stale maximum.
        test_support::drainEvents();
    }
    QScrollBar *bar() const { return area->verticalScrollBar(); }
};

TEST(ScrollIntoView, AimsAtTheAlignmentOfTheFreeRoomWithinTheBarsRange) {
    ScrollRows view;
    ASSERT_EQ(view.bar()->maximum(), 700);
    // The free room is 100 - 40 = 60, and the target is the row's top less that share of it: row
    // 10 at 0.5 gives 400 - 30 = 370. At 0.08 it is 395.2, expected as 396, so not rounded to
    // nearest. Row 0 would give -30 and row 19 gives 760, and both stop at the range's ends.
    struct Row {
        int row;
        double alignment;
        int value;
    } rows[] = {
        {10, 0.0, 400},  {10, 1.0, 340}, {10, 0.5, 370},
        {10, 0.08, 396}, {0, 0.5, 0},    {19, 0.0, 700},
    };
    for (const auto &row : rows)
        EXPECT_EQ(ui::scrollIntoViewTarget(view.area.get(), view.rows[row.row], row.alignment),
                  row.value)
            << row.row << " at " << row.alignment;
}

TEST(ScrollIntoView, AnimatesTheBarThereOrJumpsWithoutADuration) {
    ScrollRows view;
    auto *animation = ui::scrollIntoView(view.area.get(), view.rows[10], 200);
    ASSERT_NE(animation, nullptr);
    EXPECT_EQ(animation->duration(), 200);
    EXPECT_EQ(animation->easingCurve().type(), QEasingCurve::OutCubic);
    // Starting the animation leaves the bar where it was; it moves only as the animation advances.
    EXPECT_EQ(view.bar()->value(), 0);
    test_support::finishAnimations(view.area.get());
    EXPECT_EQ(view.bar()->value(), 400);

    // A zero duration sets the value within the call, so there is no animation to return and no
    // event to wait for.
    EXPECT_EQ(ui::scrollIntoView(view.area.get(), view.rows[2], 0), nullptr);
    EXPECT_EQ(view.bar()->value(), 80);
    // Already there, or not inside the area: nothing moves.
    EXPECT_EQ(ui::scrollIntoView(view.area.get(), view.rows[2], 200), nullptr);
    QWidget stranger;
    EXPECT_EQ(ui::scrollIntoView(view.area.get(), &stranger, 200), nullptr);
    EXPECT_EQ(view.bar()->value(), 80);
}

TEST(ScrollIntoView, ALaterRequestReplacesOneStillRunning) {
    ScrollRows view;
    ASSERT_NE(ui::scrollIntoView(view.area.get(), view.rows[15], 200), nullptr);
    // The bar has not moved yet, so row 5 at 200 is still a distance away. Were the first
    // animation left running, it could carry the bar on to 600.
    ASSERT_NE(ui::scrollIntoView(view.area.get(), view.rows[5], 200), nullptr);
    test_support::finishAnimations(view.area.get());
    EXPECT_EQ(view.bar()->value(), 200);
}

}  // namespace
