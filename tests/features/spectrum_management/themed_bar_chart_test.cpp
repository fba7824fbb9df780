// The data tab's themed bar chart: per-bar colours, the theme followed on a change, the bottom
// labels painted for the visible window only, and the round value-axis tops.

#include "features/spectrum_management/dashboard/themed_bar_chart.h"
#include "lib/ui/theme.h"
#include "support/drain_events.h"
#include "support/widget_rendering.h"

#include <QAbstractBarSeries>
#include <QBarSet>
#include <QDir>
#include <QImage>
#include <QStackedBarSeries>
#include <QVBoxLayout>
#include <QValueAxis>

#include <gtest/gtest.h>

namespace {

using spectrum_management::ThemedBarChart;

// Shows a chart in a real window under a theme host, so that colours can be read from painted
// pixels. The window is the Qt parent of the host and the chart and deletes them with it; the raw
// pointers are only borrowed.
class ThemedBarChartTest : public ::testing::Test {
protected:
    void SetUp() override {
        window = std::make_unique<QWidget>();
        window->resize(480, 300);
        host = new ui::ThemeHost(window.get(),
                                 ui::themeFor(ui::PaletteName::blue, ui::Brightness::light));
        // Without an animation a new theme is in force at once, so a test can read final colours
        // after draining events rather than some shade in between.
        host->setAnimationDuration(0);
        auto *layout = new QVBoxLayout(window.get());
        layout->setContentsMargins(0, 0, 0, 0);
        chart = new ThemedBarChart(window.get());
        layout->addWidget(chart);
        // The window is shown and its events are drained before a test starts, so the chart has
        // its size when bar rectangles are asked for.
        window->show();
        test_support::drainEvents();
    }

    // The point is in the chart's logical coordinates but the grabbed image is in device pixels.
    // At a ratio of 2, the point (10, 20) is read from pixel (20, 40).
    QColor pixelAt(QPointF point) const {
        const QImage image = chart->grab().toImage();
        return image.pixelColor(point.toPoint() * image.devicePixelRatio());
    }

    std::unique_ptr<QWidget> window;
    ui::ThemeHost *host = nullptr;
    ThemedBarChart *chart = nullptr;
};

TEST_F(ThemedBarChartTest, EachBarTakesItsOwnColourThroughAStackedSet) {
    const QList<QColor> colours = {QColor(0xFF4C6FFF), QColor(0xFF00B8A9), QColor(0xFFFF8F3D)};
    chart->setBars({{30, colours[0]}, {20, colours[1]}, {10, colours[2]}});
    test_support::drainEvents();

    auto *stacked = qobject_cast<QStackedBarSeries *>(chart->series());
    ASSERT_NE(stacked, nullptr);
    ASSERT_EQ(stacked->count(), 3);
    for (int i = 0; i < 3; ++i) {
        // Each coloured bar has a set of its own that is zero at the other positions: set 1 holds
        // 0, 20, 0. Stacked, the zeros take no height, so one bar in one colour is seen at each
        // place.
        QBarSet *set = stacked->barSets()[i];
        EXPECT_EQ(set->color(), colours[i]) << i;
        for (int j = 0; j < 3; ++j)
            EXPECT_EQ(set->at(j), j == i ? 30 - 10 * i : 0) << i << "," << j;
        const QRectF bar = chart->barRect(i);
        ASSERT_FALSE(bar.isEmpty()) << i;
        EXPECT_EQ(pixelAt(bar.center()), colours[i]) << i;
    }
    // Taller values give taller bars from one base line.
    EXPECT_GT(chart->barRect(0).height(), chart->barRect(1).height());
    // One pixel of play is left for rounding.
    EXPECT_NEAR(chart->barRect(0).bottom(), chart->barRect(2).bottom(), 1);
    EXPECT_EQ(chart->yAxis()->min(), 0);
    EXPECT_EQ(chart->yAxis()->max(), 30);
}

TEST_F(ThemedBarChartTest, FollowsTheThemeOfItsWindow) {
    chart->setBars({{5, std::nullopt}, {3, std::nullopt}});
    test_support::drainEvents();
    // Bars without a colour of their own share a single set, so the theme's primary colour has to
    // be applied in one place only.
    ASSERT_EQ(chart->series()->barSets().size(), 1);

    // Dark comes first because the fixture starts out light; that way both rounds are real changes
    // of theme.
    for (const auto brightness : {ui::Brightness::dark, ui::Brightness::light}) {
        const ui::Theme &theme = ui::themeFor(ui::PaletteName::blue, brightness);
        host->setTheme(theme, false);
        test_support::drainEvents();
        EXPECT_EQ(chart->series()->barSets()[0]->color(), theme.primary);
        EXPECT_EQ(chart->yAxis()->labelsColor(), theme.mutedForeground);
        EXPECT_EQ(chart->yAxis()->gridLineColor(), theme.border);
        EXPECT_FALSE(chart->xAxis()->isGridLineVisible());
        EXPECT_EQ(pixelAt(chart->barRect(0).center()), theme.primary);
        EXPECT_EQ(pixelAt({chart->width() - 2.0, 2.0}), theme.background);
    }
    // Left and bottom axes only: nothing labelled on the top or the right.
    for (const QAbstractAxis *axis : chart->chart()->axes())
        EXPECT_TRUE(axis->alignment() == Qt::AlignLeft || axis->alignment() == Qt::AlignBottom);
    // The axis draws no labels itself, since the chart paints the bottom ones on its own.
    EXPECT_FALSE(chart->xAxis()->labelsVisible());
}

TEST_F(ThemedBarChartTest, PaintsBottomLabelsOnlyForTheVisibleWindow) {
    QList<ThemedBarChart::Bar> bars;
    for (int i = 0; i < 1000; ++i)
        bars.push_back({double(i % 7 + 1), std::nullopt});
    chart->setBars(bars);
    chart->setBottomLabels([](int i) { return QStringLiteral("#%1").arg(i); });
    // The window starts at bar 500 and is five bars wide, so it ends with 504. Bar 499 lies just
    // outside and has an empty rectangle.
    chart->setXWindow(500, 5);
    test_support::drainEvents();

    EXPECT_EQ(chart->visibleBottomLabels(), (QStringList{"#500", "#501", "#502", "#503", "#504"}));
    EXPECT_TRUE(chart->barRect(499).isEmpty());
    EXPECT_FALSE(chart->barRect(502).isEmpty());

    // At the end of the series no label is invented past the last bar.
    chart->setXWindow(997, 5);
    test_support::drainEvents();
    // A window of five from 997 would run to 1001, but the last bar is 999, so three labels are
    // left.
    EXPECT_EQ(chart->visibleBottomLabels(), (QStringList{"#997", "#998", "#999"}));
}

TEST_F(ThemedBarChartTest, ElidesLongLabelsPerLine) {
    chart->setBars({{1, std::nullopt}, {2, std::nullopt}});
    // Two hundred wide characters cannot fit in half of a window 480 wide, so the first line has
    // to be shortened.
    const QString longText(200, QChar(u'长'));
    chart->setBottomLabels([&](int i) { return i == 0 ? longText + "\nB" : QStringLiteral("短"); },
                           2);
    test_support::drainEvents();
    const QStringList labels = chart->visibleBottomLabels();
    ASSERT_EQ(labels.size(), 2);
    // Each line is fitted separately: the first ends in an ellipsis (U+2026) while the short "B"
    // below it stays whole. Cutting the label as one text would have lost the second line.
    const QStringList lines = labels[0].split('\n');
    ASSERT_EQ(lines.size(), 2);
    EXPECT_TRUE(lines[0].endsWith(QChar(0x2026))) << lines[0].toStdString();
    EXPECT_LT(lines[0].size(), longText.size());
    EXPECT_EQ(lines[1], "B");
    EXPECT_EQ(labels[1], QStringLiteral("短"));
}

// Saves a light and a dark picture to be looked at; only the writing of the files is checked. The
// build has to define GALLERY_DIR as a string literal, since it is joined to the file name at
// compile time.
TEST_F(ThemedBarChartTest, Gallery) {
    const QList<QColor> palette = {QColor(0xFF4C6FFF), QColor(0xFF00B8A9), QColor(0xFFFF8F3D),
                                   QColor(0xFFEE5253), QColor(0xFF9B59B6)};
    QList<ThemedBarChart::Bar> bars;
    for (int i = 0; i < 5; ++i)
        bars.push_back({double(40 - 7 * i), palette[i]});
    chart->setBars(bars);
    chart->setBottomLabels([](int i) { return QStringLiteral("类型名称很长的第%1项").arg(i + 1); });
    ASSERT_TRUE(QDir().mkpath(QStringLiteral(GALLERY_DIR)));
    for (const auto brightness : {ui::Brightness::light, ui::Brightness::dark}) {
        host->setTheme(ui::themeFor(ui::PaletteName::blue, brightness), false);
        test_support::drainEvents();
        const QImage image = test_support::renderWidget(window.get());
        EXPECT_TRUE(image.save(QStringLiteral(GALLERY_DIR "/themed-bar-chart-%1.png")
                                   .arg(brightness == ui::Brightness::dark ? "dark" : "light")));
    }
}

TEST(NiceAxisMaximumTest, RoundsUpToWholeSteps) {
    // The step grows with the value: 6 stays 6, but 7 goes to 8, 33 to 40 and 301 to 400. Values
    // already on a step, such as 30 and 300, get no extra room. Zero and negative values give 1,
    // so the axis keeps some height.
    const struct {
        double largest;
        double top;
    } rows[] = {{0, 1}, {-3, 1},  {1, 1},   {3, 3},     {5, 5},     {6, 6},
                {7, 8}, {30, 30}, {33, 40}, {300, 300}, {301, 400}, {999, 1000}};
    for (const auto &row : rows)
        EXPECT_EQ(spectrum_management::niceAxisMaximum(row.largest), row.top) << row.largest;
}

}  // namespace
