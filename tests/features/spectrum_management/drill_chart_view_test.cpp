// The drill-down chart: its height, value axis and labels, the tooltip, and the sideways scroll
// that keeps 100,000 bars to a screenful of labels.

#include "features/spectrum_management/dashboard/themed_bar_chart.h"
#include "features/spectrum_management/statistics/drill_chart_view.h"
#include "lib/ui/plain_label.h"
#include "lib/ui/theme.h"
#include "protocol/features/spectrum/analytics/analytics.h"
#include "protocol/features/spectrum/general/general.h"
#include "support/drain_events.h"
#include "support/widget_rendering.h"

#include <QAbstractBarSeries>
#include <QApplication>
#include <QChart>
#include <QDir>
#include <QEasingCurve>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QScrollBar>
#include <QTest>
#include <QVBoxLayout>
#include <QValueAxis>
#include <QWheelEvent>

#include <gtest/gtest.h>

namespace {

using namespace spectrum_management;
using protocol::ServerNodeKind;

// The id is a version 5 UUID of the key, so two nodes made from the same key share an id while
// different keys keep nodes apart even when their titles match.
std::shared_ptr<protocol::ServerNode> chartNode(const QString &key, const QString &title,
                                                ServerNodeKind kind = ServerNodeKind::problem) {
    auto node = std::make_shared<protocol::ServerNode>();
    node->id = QUuid::createUuidV5(QUuid(), key);
    node->title = title;
    node->kind = kind;
    return node;
}

std::shared_ptr<protocol::DrillDownEdgeCount> chartEdge(const QUuid &from, const QUuid &to,
                                                        std::int64_t count) {
    auto made = std::make_shared<protocol::DrillDownEdgeCount>();
    made->parentNodeId = from;
    made->childNodeId = to;
    made->count = count;
    return made;
}

class DrillChartViewTest : public ::testing::Test {
protected:
    // The window owns the shown view through its layout, so resetting it destroys the chart too.
    // The drain comes after it, so that what the destruction leaves queued is handled before the
    // next test starts.
    void TearDown() override {
        window.reset();
        test_support::drainEvents();
    }

    // Hands the view to a fresh themed window and returns it once it is exposed and laid out,
    // since rectangles and plot areas read earlier would not be final. The layout makes the window
    // its parent, so callers must not delete it.
    DrillChartView *show(DrillChartView *view, int width = 600,
                         ui::Brightness brightness = ui::Brightness::light) {
        // Assigning the new window destroys the previous one with its view, so a pointer from an
        // earlier call is dead from here on.
        window = std::make_unique<QWidget>();
        (new ui::ThemeHost(window.get()))
            ->setTheme(ui::themeFor(ui::PaletteName::zinc, brightness), false);
        window->setAutoFillBackground(true);
        auto *column = new QVBoxLayout(window.get());
        column->setContentsMargins(16, 16, 16, 16);
        column->addWidget(view);
        column->addStretch(1);
        // The growth of the bars is not stepped through here.
        view->chart()->chart()->setAnimationOptions(QChart::NoAnimation);
        window->resize(width, 560);
        window->show();
        // An ASSERT cannot stand here, because it returns without a value and this method returns
        // the view; a failed wait is recorded and the test goes on.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        test_support::drainEvents();
        return view;
    }

    void renderGallery(const QString &name, ui::Brightness brightness) const {
        test_support::drainEvents();
        EXPECT_TRUE(test_support::saveRendering(
            window.get(), QStringLiteral(GALLERY_DIR),
            QStringLiteral("%1-%2").arg(name, brightness == ui::Brightness::dark
                                                  ? QStringLiteral("dark")
                                                  : QStringLiteral("light"))));
    }

    std::unique_ptr<QWidget> window;
};

TEST(DrillChartFiguresTest, HeightsLabelsAndTooltips) {
    // The height is 28 pixels an edge, held between 120 and 400: 4 edges would give 112 and are
    // raised to 120, 5 give 140, 14 give 392, and 15 would give 420 and are cut to 400.
    const std::pair<int, int> heights[] = {{0, 120},  {1, 120},  {4, 120},     {5, 140},
                                           {14, 392}, {15, 400}, {100000, 400}};
    for (const auto &[edges, height] : heights)
        EXPECT_EQ(drillChartHeight(edges), height) << edges;

    // The spaces around the title must not reach the label, and a section carries its suffix in
    // brackets. With a blank title the suffix stands alone, without brackets, and a null node
    // leaves its line empty after the colon.
    const auto section = chartNode("s", QStringLiteral(" 函数 "), ServerNodeKind::section);
    const auto blank = chartNode("b", QString(), ServerNodeKind::section);
    EXPECT_EQ(drillBottomLabel(section, blank), QStringLiteral("来源:函数（精讲）\n目标:精讲"));
    EXPECT_EQ(drillBottomLabel(nullptr, section), QStringLiteral("来源:\n目标:函数（精讲）"));
    EXPECT_EQ(drillTooltipText(nullptr, blank, 7), QStringLiteral("来源: \n目标: 精讲\n7 次"));
}

TEST_F(DrillChartViewTest, TheAxisEndsAboveTheLargestCountAndBarsAreTwelveWide) {
    const auto a = chartNode("a", QStringLiteral("集合")),
               b = chartNode("b", QStringLiteral("函数"));
    // An id that is left out of the lookup below, so its edge has a source that cannot be found.
    const QUuid gone = QUuid::createUuidV5(QUuid(), QStringLiteral("gone"));
    DrillNodeLookup nodes{{a->id, a}, {b->id, b}};
    auto *view =
        show(new DrillChartView(nodes, {chartEdge(a->id, b->id, 3), chartEdge(b->id, a->id, 6),
                                        chartEdge(gone, b->id, 1)}));
    // The axis leaves a tenth above the largest count, so with counts 3, 6 and 1 it ends at 6 *
    // 1.1 = 6.6 and the tallest bar stays below the top.
    EXPECT_DOUBLE_EQ(view->chart()->yAxis()->max(), 6.6);
    EXPECT_DOUBLE_EQ(view->chart()->yAxis()->min(), 0);
    EXPECT_FALSE(view->scrollBar()->isVisible());
    // A missing source still has its bar, under "来源:" with nothing after it.
    EXPECT_EQ(view->chart()->visibleBottomLabels(),
              (QStringList{"来源:集合\n目标:函数", "来源:函数\n目标:集合", "来源:\n目标:函数"}));
    // Three groups have far more room than 24 pixels each, yet a bar keeps its fixed width instead
    // of growing with its group. The tolerance of one pixel allows for rounding in the layout.
    for (int i = 0; i < 3; ++i)
        EXPECT_NEAR(view->barRect(i).width(), DrillChartView::barWidth, 1.0) << i;
    EXPECT_LT(view->barRect(2).height(), view->barRect(0).height());
    // The bars' room is 120 pixels; the two label lines come below it.
    EXPECT_GE(view->chart()->chart()->plotArea().height(), 100);
    // show() turns the animation off through the chart's options, which leaves the duration and
    // the easing curve set, so both can still be read here.
    EXPECT_EQ(view->chart()->chart()->animationDuration(), DrillChartView::animationMs);
    EXPECT_EQ(view->chart()->chart()->animationEasingCurve().type(), QEasingCurve::Linear);

    QTest::mouseMove(view, view->barRect(1).center().toPoint());
    // The hover reaches the chart through the event loop, so the tooltip is waited for; the
    // pointer is tested first because it may still be null.
    ASSERT_TRUE(QTest::qWaitFor([&] { return view->tooltip() && view->tooltip()->isVisible(); }));
    EXPECT_EQ(view->tooltip()->text(), QStringLiteral("来源: 函数\n目标: 集合\n6 次"));
    // An index of -1 means no bar and hides the tooltip.
    view->showTooltipFor(-1);
    EXPECT_FALSE(view->tooltip()->isVisible());
}

// Nodes whose titles are a word no line holds, or 100,000 characters: the hovered bar's tooltip
// stands within a tooltip's width and a few lines, inside the chart, its count still shown.
TEST_F(DrillChartViewTest, TheTooltipOfNodesOfAnyTitleStandsWithinATooltipsWidth) {
    // A single Latin word has no place to break and would push the tooltip wide, while the Chinese
    // title can break between characters and would push it tall. One edge between the two tests
    // both limits at once.
    const auto word = chartNode("w", QString(5'000, QLatin1Char('a')));
    const auto chinese = chartNode("c", QStringLiteral("题谱名称很长").repeated(20'000));
    DrillNodeLookup nodes{{word->id, word}, {chinese->id, chinese}};
    auto *view = show(new DrillChartView(nodes, {chartEdge(word->id, chinese->id, 3)}));
    view->showTooltipFor(0);
    QLabel *tip = view->tooltip();
    ASSERT_TRUE(tip && tip->isVisible());
    EXPECT_LE(tip->width(), ui::toolTipWidth);
    // A label of exactly the largest number of lines gives the height to compare with; chopped(1)
    // drops the last newline, which would otherwise add an empty line. Latin, Chinese and an
    // ellipsis on each line let any fallback font's height count too.
    QLabel lines(QStringLiteral("x题…\n").repeated(ui::toolTipClamp.maxLines).chopped(1));
    lines.setFont(tip->font());
    EXPECT_LE(tip->height(), lines.sizeHint().height() + 2 * ui::space::sm);
    EXPECT_TRUE(view->rect().contains(tip->geometry()));
    // The start and the end are checked apart: the long titles are cut in between, but the count
    // on the last line has to survive the cutting.
    EXPECT_TRUE(tip->text().startsWith(QStringLiteral("来源: aaa")));
    EXPECT_TRUE(tip->text().endsWith(QStringLiteral("3 次")));
}

TEST_F(DrillChartViewTest, AHundredThousandBarsScrollSidewaysAtTwentyFourPixelsAGroup) {
    QList<std::shared_ptr<protocol::ServerNode>> list;
    DrillNodeLookup nodes;
    for (int i = 0; i < 50; ++i) {
        list.push_back(chartNode(QString::number(i), QStringLiteral("节点%1").arg(i)));
        nodes.insert(list.back()->id, list.back());
    }
    DrillEdges edges;
    // Both ends and the count follow from the index, so a tooltip's text proves which edge it was
    // built from. Counts run from 1 to 13.
    for (int i = 0; i < 100000; ++i)
        edges.push_back(chartEdge(list[i % 50]->id, list[(i + 1) % 50]->id, i % 13 + 1));
    auto *view = show(new DrillChartView(nodes, edges));
    QScrollBar *bar = view->scrollBar();
    ASSERT_TRUE(bar->isVisible());
    const double plotWidth = view->chart()->chart()->plotArea().width();
    // The window is measured in groups and may be a fraction: a plot 540 pixels wide would show
    // 22.5 of them.
    EXPECT_NEAR(view->chart()->xWindowCount(), plotWidth / 24, 1e-6);
    // The scroll range is the full width less what is in view, rounded up so that the last group
    // can be brought in whole.
    EXPECT_EQ(bar->maximum(), int(std::ceil(100000 * 24 - plotWidth)));
    const int shown = int(view->chart()->visibleBottomLabels().size());
    EXPECT_GE(shown, int(plotWidth / 24) - 1);
    EXPECT_LE(shown, int(plotWidth / 24) + 1);

    // The chart holds bars for a few screenfuls (at first the 256 that fit any width), wherever
    // the scroll is.
    EXPECT_LE(view->builtEdgeCount(), 256);

    bar->setValue(bar->maximum());
    test_support::drainEvents();
    // After a scroll the built bars are bounded by about four screenfuls, and at the far end their
    // range must stop exactly at the last edge.
    EXPECT_LE(view->builtEdgeCount(), 4 * int(plotWidth / 24) + 8);
    EXPECT_EQ(view->firstBuiltEdge() + view->builtEdgeCount(), 100000);
    EXPECT_NEAR(view->barRect(99999).width(), DrillChartView::barWidth, 1.0);
    // A bar outside the built range has no rectangle, so callers have to test for an empty one
    // before using its position.
    EXPECT_TRUE(view->barRect(0).isEmpty());
    // Groups of 24 pixels hold only the ellipsis of each line.
    EXPECT_EQ(view->chart()->visibleBottomLabels().last(), QStringLiteral("…\n…"));
    view->showTooltipFor(99999);
    ASSERT_TRUE(view->tooltip()->isVisible());
    // Edge 99999 goes from 99999 % 50 = 49 to 100000 % 50 = 0, and its count is 99999 % 13 + 1 =
    // 4.
    EXPECT_EQ(view->tooltip()->text(), QStringLiteral("来源: 节点49\n目标: 节点0\n4 次"));

    // A sideways wheel notch moves three groups; an upright one is left to the page.
    bar->setValue(24 * 5003);
    // The steps build on each other: -120 moves from group 5003 to 5006, then 40, a third of a
    // notch, goes one group back to 5005, and the upright notch leaves it there.
    for (const auto &[delta, value] :
         {std::pair{QPoint(-120, 0), 24 * 5006}, std::pair{QPoint(40, 0), 24 * 5005},
          std::pair{QPoint(0, -120), 24 * 5005}}) {
        // Over the bars, where the chart's own view gets it first.
        QWidget *over = view->chart()->viewport();
        const QPoint at = over->rect().center();
        QWheelEvent wheel(at, over->mapToGlobal(at), QPoint(), delta, Qt::NoButton, Qt::NoModifier,
                          Qt::NoScrollPhase, false);
        QApplication::sendEvent(over, &wheel);
        EXPECT_EQ(bar->value(), value) << delta.x() << "," << delta.y();
    }

    // At a multiple of 24 a group starts exactly at the plot's left edge, so the centre of bar
    // 5000 lies half a group, 12 pixels, inside it and the next bar 24 further on.
    bar->setValue(24 * 5000);
    test_support::drainEvents();
    const QRectF first = view->barRect(5000);
    ASSERT_FALSE(first.isEmpty());
    EXPECT_TRUE(view->barRect(4998).isEmpty());
    EXPECT_NEAR(first.center().x() - view->chart()->chart()->plotArea().left(), 12, 1.5);
    EXPECT_NEAR(view->barRect(5001).center().x() - first.center().x(), 24, 0.5);
    // A hovered bar far into the list tells its own edge.
    QTest::mouseMove(view, view->barRect(5001).center().toPoint());
    ASSERT_TRUE(QTest::qWaitFor([&] { return view->tooltip()->isVisible(); }));
    // Edge 5001 goes from node 1 to node 2, and its count is 5001 % 13 + 1 = 10. An index taken
    // from the built bars without adding the first built edge would name another pair.
    EXPECT_EQ(view->tooltip()->text(), QStringLiteral("来源: 节点1\n目标: 节点2\n10 次"));
}

TEST_F(DrillChartViewTest, Gallery) {
    const auto a = chartNode("a", QStringLiteral("集合与常用逻辑用语"));
    const auto s = chartNode("s", QStringLiteral("函数的单调性"), ServerNodeKind::section);
    const auto blank = chartNode("b", QString(), ServerNodeKind::section);
    const QUuid gone = QUuid::createUuidV5(QUuid(), QStringLiteral("gone"));
    DrillNodeLookup nodes{{a->id, a}, {s->id, s}, {blank->id, blank}};
    DrillEdges few{chartEdge(a->id, s->id, 12), chartEdge(s->id, blank->id, 6),
                   chartEdge(gone, a->id, 3), chartEdge(blank->id, s->id, 9)};
    DrillEdges many;
    // At 24 pixels a group 400 edges need 9600 pixels, far more than the window, so the scroll bar
    // has a range to move in.
    for (int i = 0; i < 400; ++i)
        many.push_back(
            chartEdge(i % 2 ? a->id : s->id, i % 3 ? blank->id : a->id, (i * 7) % 23 + 1));
    for (const auto brightness : {ui::Brightness::light, ui::Brightness::dark}) {
        auto *view = show(new DrillChartView(nodes, few), 600, brightness);
        view->showTooltipFor(0);
        renderGallery(QStringLiteral("drill-chart-tooltip"), brightness);
        // This call destroys the window of the first picture, so the view is assigned anew before
        // its scroll bar is used.
        view = show(new DrillChartView(nodes, many), 600, brightness);
        view->scrollBar()->setValue(24 * 150);
        renderGallery(QStringLiteral("drill-chart-scrolled"), brightness);
    }
}

}  // namespace
