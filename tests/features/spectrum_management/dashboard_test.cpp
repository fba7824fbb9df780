// The author's dashboard: how it writes its figures, what it asks the server, its refresh, the
// order of its loading and error states, and what each tab shows.

#include "dashboard_fixture.h"
#include "features/spectrum_management/dashboard/consumption_chart_view.h"
#include "features/spectrum_management/dashboard/dashboard_format.h"
#include "features/spectrum_management/dashboard/dashboard_parts.h"
#include "features/spectrum_management/dashboard/student_activity_view.h"
#include "features/spectrum_management/dashboard/themed_bar_chart.h"
#include "features/spectrum_management/products/product_grid.h"
#include "lib/ui/tabs.h"
#include "protocol/values/value_codec.h"
#include "services/core/balance_transaction_labels.h"
#include "widgets/shared/refresh_area.h"

#include <QAbstractBarSeries>
#include <QBarSet>
#include <QPieSeries>
#include <QPieSlice>
#include <QSet>

namespace products_test {
namespace {

using namespace spectrum_management;
using protocol::ModerationStatus;
using test_support::waitUntil;

// ---- How figures are written --------------------------------------------------------------

// Every type the records name has a label, the one the points history shows; a name of no type
// stays as the server wrote it.
TEST(DashboardFormatTest, EveryTransactionTypeHasTheHistorysLabelAndOtherNamesStayRaw) {
    const auto &names = protocol::EnumTraits<protocol::BalanceTransactionType>::names;
    QSet<QString> labels;
    // The index doubles as the enum's value in the cast below, so this relies on the names
    // standing in the order of the enumerators, counted from 0.
    for (std::size_t index = 0; index < names.size(); ++index) {
        const QString name =
            QString::fromLatin1(names[index].data(), qsizetype(names[index].size()));
        const QString label = detail::typeLabel(name);
        // typeLabel hands an unknown name back unchanged, so a label equal to its name means the
        // type has no entry.
        EXPECT_NE(label, name) << "no label for " << names[index];
        EXPECT_FALSE(label.isEmpty()) << names[index];
        EXPECT_EQ(label, app::balanceTransactionTypeLabel(
                             static_cast<protocol::BalanceTransactionType>(index)))
            << names[index];
        labels.insert(label);
    }
    // The set drops duplicates, so it is as large as the list of names only if all labels differ.
    EXPECT_EQ(labels.size(), qsizetype(names.size())) << "two types share a label";
    // The first four names are types and get their labels. "refund" is no type, and "Recharge"
    // differs from "recharge" in its first letter alone, which shows that the lookup minds case.
    const std::pair<const char *, const char16_t *> rows[] = {
        {"recharge", u"充值"},
        {"aiGenerateSpectrumFee", u"AI 建谱费"},
        {"firstRechargeBonus", u"首充赠送"},
        {"inviteRebate", u"邀请返利"},
        {"refund", u"refund"},
        {"Recharge", u"Recharge"},
        {"", u""}};
    for (const auto &[name, label] : rows)
        EXPECT_EQ(detail::typeLabel(QString::fromLatin1(name)), QString::fromUtf16(label)) << name;
}

TEST(DashboardFormatTest, TimesShowTheYearOnlyOutsideTheCurrentOne) {
    // The present moment is passed in, so the expected texts do not change with the year in which
    // the test runs.
    const QDateTime now(QDate(2026, 6, 1), QTime(12, 0));
    // The same year as now, so the year is dropped; the month stands without a leading zero while
    // the day, hour and minute take two digits.
    EXPECT_EQ(detail::formatTime(QDateTime(QDate(2026, 3, 5), QTime(9, 7)), now),
              QStringLiteral("3-05 09:07"));
    EXPECT_EQ(detail::formatTime(QDateTime(QDate(2023, 12, 28), QTime(18, 30)), now),
              QStringLiteral("2023-12-28 18:30"));
    // A UTC instant is written in local time.
    const QDateTime utc = QDateTime(QDate(2026, 11, 20), QTime(23, 59), Qt::UTC);
    // The expected text is built from the machine's own conversion so that it holds in any time
    // zone: at UTC+8, 23:59 on the 20th becomes 11-21 07:59.
    const QDateTime local = utc.toLocalTime();
    EXPECT_EQ(detail::formatTime(utc, now),
              (local.date().year() == 2026 ? QString() : QStringLiteral("2027-")) +
                  QStringLiteral("%1-%2 %3")
                      .arg(local.date().month())
                      .arg(local.date().day(), 2, 10, QChar(u'0'))
                      .arg(local.time().toString(QStringLiteral("HH:mm"))));
}

TEST(DashboardFormatTest, DwellTimes) {
    // Negative times count as 0, and parts of a second are cut off, not rounded: 59999 ms is 59s.
    // Minutes are the largest unit, so an hour reads 60m 0s.
    const std::pair<std::int64_t, const char *> rows[] = {
        {-5, "0ms"},    {0, "0ms"},       {1, "1ms"},        {999, "999ms"},     {1000, "1s"},
        {59999, "59s"}, {60000, "1m 0s"}, {125000, "2m 5s"}, {3600000, "60m 0s"}};
    for (const auto &[ms, text] : rows)
        EXPECT_EQ(detail::formatDwell(ms), QString::fromLatin1(text)) << ms;
}

TEST(DashboardFormatTest, SharesRoundHalvesUpAndThePaletteRepeatsAfterEight) {
    // Shares are taken of the absolute amounts: 300 / (300 + 100) = 75 %. With the signs kept the
    // sum would be -200 and the shares meaningless. Each share is rounded by itself, so a row may
    // add up to 101, as the next case does.
    EXPECT_EQ(detail::sharePercents({-300, 100}), (QList<int>{75, 25}));
    // 1/8 = 12.5 % rounds up to 13, 7/8 = 87.5 % to 88.
    EXPECT_EQ(detail::sharePercents({1, 7}), (QList<int>{13, 88}));
    // With a total of 0 there is nothing to divide by; the shares come out as 0.
    EXPECT_EQ(detail::sharePercents({0, 0}), (QList<int>{0, 0}));
    EXPECT_EQ(detail::chartPaletteColour(0), QColor::fromRgba(0xFF4C6FFF));
    EXPECT_EQ(detail::chartPaletteColour(7), QColor::fromRgba(0xFFF0932B));
    // The colour index wraps at eight, so index 8 gives the colour of index 0 again and any number
    // of types can be coloured.
    EXPECT_EQ(detail::chartPaletteColour(8), detail::chartPaletteColour(0));
}

// ---- Loading, errors and refresh ----------------------------------------------------------

TEST_F(DashboardFixture, AsksForStatisticsAndProductsAndRefreshWaitsForBoth) {
    scriptStats(dashboardStats());
    scriptProducts({product(1, QStringLiteral("函数与导数"))});
    AuthorDashboardView *view = showDashboard();
    ASSERT_NE(view, nullptr);
    ASSERT_NE(view->tabs(), nullptr);
    // Comparing the whole list checks two things at once, the exact body and that the first load
    // asked a single time.
    EXPECT_EQ(bodiesOf("getDashboardStats"),
              (QList<QByteArray>{R"({"method":"getDashboardStats"})"}));
    EXPECT_EQ(bodiesOf("getOnesProducts"),
              (QList<QByteArray>{R"({"userId":null,"method":"getOnesProducts"})"}));

    // The statistics answer only when released; the products at once.
    server.replyAlways("authorAnalytics", "getDashboardStats",
                       {.body = statsJson(dashboardStats(4)), .held = true});
    // The pointer is kept to be compared during the refresh: a dashboard swapped for a spinner or
    // built anew would not return the same area.
    app::RefreshArea *area = view->refreshArea();
    ASSERT_NE(area, nullptr);
    QTest::keyClick(area, Qt::Key_F5);
    // Both requests must be under way before anything is concluded. The drain after these waits
    // then gives the products' answer time to arrive, so that an area still refreshing means it
    // waits for the statistics.
    ASSERT_TRUE(waitUntil([&] { return bodiesOf("getOnesProducts").size() == 2; }));
    ASSERT_TRUE(waitUntil([&] { return server.heldReplies() == 1; }));
    test_support::drainEvents();
    EXPECT_TRUE(area->refreshing()) << "the products alone do not end the refresh";
    EXPECT_EQ(view->refreshArea(), area) << "the dashboard stays while it refreshes";
    // One request from the first load and one from F5; a third would mean the refresh asked twice.
    EXPECT_EQ(bodiesOf("getDashboardStats").size(), 2);

    server.releaseHeld();
    ASSERT_TRUE(waitUntil([&] { return !area->refreshing(); }));
    // Four rows is the size of the reply scripted for the refresh, so the new statistics have
    // reached the seats tab and not just ended the refresh.
    ASSERT_TRUE(waitUntil([&] {
        auto *seats = view->findChild<SeatUsageView *>();
        return seats && seats->rows().size() == 4;
    }));
}

TEST_F(DashboardFixture, StatisticsComeFirstInLoadingAndInErrors) {
    // Statistics still loading while the products failed: the spinner, not the error.
    server.replyAlways("authorAnalytics", "getDashboardStats",
                       {.body = statsJson(dashboardStats()), .held = true});
    server.replyAlways("spectrumProduct", "getOnesProducts", {.status = 500, .body = "{}"});
    showHome([] { return new AuthorDashboardView(); });
    // The products' request has been made and the statistics are held back; draining afterwards
    // lets the products' failure come in, so the missing error below is a choice of the view and
    // not a matter of timing.
    ASSERT_TRUE(waitUntil([&] { return bodiesOf("getOnesProducts").size() == 1; }));
    ASSERT_TRUE(waitUntil([&] { return server.heldReplies() == 1; }));
    test_support::drainEvents();
    auto *view = qobject_cast<AuthorDashboardView *>(topPage());
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->findChild<app::OnErrorWidget *>(), nullptr);
    EXPECT_NE(view->findChild<ui::CircularProgress *>(), nullptr);
    // With the statistics there, the products' failure is all that stands in the way, so now it
    // shows, and the tabs are not built at all.
    server.releaseHeld();
    ASSERT_TRUE(waitUntil([&] { return view->findChild<app::OnErrorWidget *>() != nullptr; }));
    EXPECT_EQ(view->tabs(), nullptr);

    // Both failed: the statistics' error is the one shown.
    router.reset();
    // The old page goes with its window, so view points to nothing valid until it is assigned
    // again below. The same three steps, router, window, drain, come before each new showHome in
    // this file.
    window.reset();
    test_support::drainEvents();
    server.replyAlways("authorAnalytics", "getDashboardStats",
                       {.status = 500, .body = R"({"message":"统计失败"})"});
    // The products fail in another way than the statistics, by a dropped connection instead of a
    // status of 500, so the two errors have different texts and can be told apart.
    server.replyAlways("spectrumProduct", "getOnesProducts", {.drop = true});
    showHome([] { return new AuthorDashboardView(); });
    view = waitDashboard();
    ASSERT_NE(view, nullptr);
    auto *error = view->findChild<app::OnErrorWidget *>();
    ASSERT_NE(error, nullptr);
    // The text is copied out because the error widget does not outlive the window reset below.
    const QString statsText = error->errorText();
    router.reset();
    window.reset();
    test_support::drainEvents();
    // Only the statistics are scripted anew; the products' dropped connection still applies, so
    // the error shown next must be the products'.
    scriptStats(dashboardStats());
    showHome([] { return new AuthorDashboardView(); });
    view = waitDashboard();
    ASSERT_NE(view, nullptr);
    ASSERT_NE(view->findChild<app::OnErrorWidget *>(), nullptr);
    // Had the earlier error already been the products', the two texts would be equal here.
    EXPECT_NE(view->findChild<app::OnErrorWidget *>()->errorText(), statsText)
        << "the products' own error, told apart from the statistics'";
}

// ---- The tabs ---------------------------------------------------------------------------------

TEST_F(DashboardFixture, SummaryCardsStackBelow720AndShareARowFrom720) {
    const StatsPtr stats = dashboardStats();
    // The two widths sit on either side of the limit, so a comparison off by one pixel fails in
    // one of the rounds.
    for (const auto &[width, row] : {std::pair{719, false}, std::pair{720, true}}) {
        QWidget holder;
        auto *cards = new StatSummaryCards(stats, &holder);
        holder.resize(width, 400);
        cards->setGeometry(0, 0, width, cards->sizeHint().height());
        holder.show();
        test_support::drainEvents();
        // The height is asked for again after the first layout, since stacked cards need more of
        // it than cards in one row.
        cards->resize(width, cards->sizeHint().height());
        test_support::drainEvents();
        EXPECT_EQ(cards->inOneRow(), row) << width;
        ASSERT_EQ(cards->cards().size(), 3);
        // Three cards in a row share what two gaps of 12 leave: (720 - 24) / 3 = 232. Stacked,
        // each takes the full width.
        for (QWidget *card : cards->cards())
            EXPECT_EQ(card->width(), row ? 232 : width) << width;
        if (row) {
            // QRect::right() is the last pixel inside, x + width - 1, hence the extra 1: the first
            // card ends at 231 and the second starts at 244, so 244 - 231 - 1 = 12.
            EXPECT_EQ(cards->cards()[1]->x() - cards->cards()[0]->geometry().right() - 1, 12);
        } else {
            EXPECT_GT(cards->cards()[1]->y(), cards->cards()[0]->y());
        }
        QStringList values;
        for (QWidget *card : cards->cards())
            values.push_back(card->findChild<QLabel *>(QStringLiteral("value"))->text());
        // Checked in both arrangements, since the figures and their order must not depend on the
        // width.
        EXPECT_EQ(values, (QStringList{"1280", "31", "23"}));
    }
}

TEST_F(DashboardFixture, SeatUsageShowsTheBannerOnlyAbovePendingZero) {
    // 0 and 1 are the two sides of the banner's condition; 5 shows that the number in its text
    // follows the data.
    for (const std::int64_t pending : {0, 1, 5}) {
        // The view is built straight from its part of the statistics, with no server, window or
        // router, and is not even shown.
        SeatUsageView view(dashboardStats(2, 0, pending)->seatStats);
        EXPECT_EQ(view.banner() != nullptr, pending > 0) << pending;
        if (view.banner()) {
            EXPECT_EQ(view.banner()->accessibleName(),
                      QStringLiteral("有 %1 条待审批席位申请").arg(pending));
        }
        // The item is looked up by its caption, which is also its object name. It shows the count
        // even at 0, where the banner is missing.
        const auto *item = view.findChild<QWidget *>(QStringLiteral("待审批"));
        ASSERT_NE(item, nullptr);
        EXPECT_EQ(item->findChild<QLabel *>(QStringLiteral("value"))->text(),
                  QString::number(pending));
        ASSERT_EQ(view.rows().size(), 2);
        EXPECT_EQ(view.rows()[1]->subtitle(), QStringLiteral("有效 11 · 已撤销 1"));
        EXPECT_EQ(view.rows()[1]->trailingText(), QStringLiteral("100 积分"));
    }
    auto stats = dashboardStats(0, 0, 0);
    SeatUsageView empty(stats->seatStats);
    bool said = false;
    // The notice is found by its text among all labels; one match is enough.
    for (const QLabel *label : empty.findChildren<QLabel *>())
        said |= label->text() == QStringLiteral("暂无席位数据");
    EXPECT_TRUE(said);
}

TEST_F(DashboardFixture, ActivityShowsTheLeadingEightAsBarsAndRanksAllWithTheirStudents) {
    // Ten spectrums against a chart of eight bars, so the cut of the chart and the full ranking
    // can be told apart.
    auto stats = dashboardStats(10);
    // Index 6 is the row clicked later. The blanks around the name check that it is trimmed before
    // it goes into the route.
    stats->activityStats->perSpectrumActivity[6]->spectrumName = QStringLiteral("  不等式 ");
    scriptStats(stats);
    scriptProducts({});
    AuthorDashboardView *view = showDashboard();
    ASSERT_NE(view, nullptr);
    view->tabs()->setCurrentIndex(2);
    test_support::drainEvents();
    auto *activity = view->findChild<StudentActivityView *>();
    ASSERT_NE(activity, nullptr);
    ASSERT_NE(activity->bars(), nullptr);
    EXPECT_EQ(activity->bars()->barCount(), 8);
    EXPECT_EQ(activity->bars()->visibleBottomLabels(),
              (QStringList{"#1", "#2", "#3", "#4", "#5", "#6", "#7", "#8"}));
    // 20 is the active count that the first ranking row also names, not its 100 visits, so the
    // bars stand for active students.
    EXPECT_EQ(activity->bars()->series()->barSets()[0]->at(0), 20);
    // The ranking is not cut at eight: all ten rows are there, and ranks count from 1, so index 9
    // has rank 10.
    ASSERT_EQ(activity->ranking().size(), 10);
    EXPECT_EQ(activity->ranking()[9]->rank(), 10);
    EXPECT_EQ(activity->ranking()[0]->subtitle(), QStringLiteral("活跃 20 · 访问 100"));
    // The form formatDwell gives 125000 ms: 125 s is 2 minutes and 5 seconds.
    EXPECT_EQ(activity->ranking()[0]->trailingText(), QStringLiteral("2m 5s"));
    QStringList chips;
    for (const auto *chip : activity->chips())
        chips.push_back(chip->text());
    EXPECT_EQ(chips,
              (QStringList{"总学生 57", "7天活跃 23", "30天活跃 41", "7天访问 310", "7天下钻 96"}));

    // Ranks start at 1 and rows at 0, so the row at index 6 is the seventh, and its spectrum's id
    // 7 is the one expected in the path.
    QTest::mouseClick(activity->ranking()[6], Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return !reached.isEmpty(); }));
    EXPECT_EQ(router->top().path, QStringLiteral("/data/author/7/students"));
    EXPECT_EQ(router->top().queryParameters.value(QStringLiteral("name")),
              QStringLiteral("不等式"));
    // Just the start of the whole location is compared; the name's value has been checked in its
    // decoded form above.
    EXPECT_TRUE(reached[0].startsWith(QStringLiteral("/data/author/7/students?name=")));

    // Without spectrums there is no chart object at all, so callers of bars() must expect null,
    // and both parts say in words that they are empty.
    StudentActivityView none(dashboardStats(0)->activityStats);
    EXPECT_EQ(none.bars(), nullptr);
    EXPECT_TRUE(none.ranking().isEmpty());
    QStringList texts;
    for (const QLabel *label : none.findChildren<QLabel *>())
        texts.push_back(label->text());
    EXPECT_TRUE(texts.contains(QStringLiteral("暂无活跃记录")));
    EXPECT_TRUE(texts.contains(QStringLiteral("暂无排行数据")));
}

TEST_F(DashboardFixture, ConsumptionDrawsNonZeroTypesAndSignsTransactions) {
    // Nine types, one more than the palette's eight colours, so that the wrap shows in the chart.
    auto stats = dashboardStats(1, 9);
    auto zero = std::make_shared<protocol::ConsumptionByType>();
    zero->typeName = QStringLiteral("rebate");
    // The zero entry goes into the middle of the list, not to its end, so leaving it out must
    // close the gap for the types after it.
    stats->consumptionStats->breakdownByType.insert(2, zero);
    ConsumptionChartView view(stats->consumptionStats);
    ASSERT_NE(view.ring(), nullptr);
    ASSERT_EQ(view.ring()->count(), 9) << "the zero total is left out";
    ASSERT_NE(view.bars(), nullptr);
    EXPECT_EQ(view.bars()->barCount(), 9);
    const QList<QBarSet *> sets = view.bars()->series()->barSets();
    ASSERT_EQ(sets.size(), 9);
    // Colours are counted after the zero entry is dropped. The last type is then at index 8 and
    // takes colour 0; counted in the full list it would be at index 9 and take colour 1.
    EXPECT_EQ(sets[8]->color(), sets[0]->color());
    EXPECT_EQ(view.ring()->slices()[8]->color(), view.ring()->slices()[0]->color());
    // The total is -600; the bar takes its absolute value.
    EXPECT_EQ(sets[0]->at(0), 600) << "spending drawn upwards";
    ASSERT_EQ(view.legend().size(), 9);
    // The legend keeps the sign that ring and bars give up, and so is where spending and income
    // can be told apart. Income stands without a plus here, unlike in the transactions.
    EXPECT_EQ(view.legend()[0]->text(), QStringLiteral("席位费 (-600)"));
    EXPECT_EQ(view.legend()[1]->text(), QStringLiteral("充值 (840)"));
    EXPECT_EQ(view.legend()[8]->text(), QStringLiteral("AI 建谱费 (-160)"));

    ASSERT_EQ(view.transactions().size(), 3);
    // The sign also picks the colour: a negative amount takes the theme's destructive colour, read
    // from the view's own theme.
    EXPECT_EQ(view.transactions()[0]->trailingText(), QStringLiteral("-30"));
    EXPECT_EQ(view.transactions()[0]->trailingColour(), ui::themeOf(&view).destructive);
    EXPECT_EQ(view.transactions()[0]->subtitle(), QStringLiteral("3-05 09:07"));
    EXPECT_EQ(view.transactions()[1]->trailingText(), QStringLiteral("+500"));
    EXPECT_EQ(view.transactions()[2]->title(), QStringLiteral("邀请返利"));
    // Zero counts with the income: it gets a plus and the fixed green, not the destructive colour.
    EXPECT_EQ(view.transactions()[2]->trailingText(), QStringLiteral("+0"));
    EXPECT_EQ(view.transactions()[2]->trailingColour(), QColor::fromRgba(0xFF388E3C));
    EXPECT_EQ(view.transactions()[2]->subtitle(), QStringLiteral("2023-12-28 18:30"));

    auto twoTypes = dashboardStats(0, 0);
    // The amounts of the sharePercents test, now through the view: of 300 + 100, the spending is
    // 75 % and the income 25 %. Both entries carry the same type name and still stay two slices,
    // so the view does not merge them.
    for (const std::int64_t amount : {-300, 100}) {
        auto type = std::make_shared<protocol::ConsumptionByType>();
        type->typeName = QStringLiteral("seatFee");
        type->totalAmount = amount;
        twoTypes->consumptionStats->breakdownByType.push_back(type);
    }
    ConsumptionChartView shares(twoTypes->consumptionStats);
    ASSERT_NE(shares.ring(), nullptr);
    EXPECT_EQ(shares.ring()->slices()[0]->label(), QStringLiteral("75%"));
    EXPECT_EQ(shares.ring()->slices()[1]->label(), QStringLiteral("25%"));
    // Each type is a bar set of its own with its value at its own index, so the second set is read
    // at position 1.
    EXPECT_EQ(shares.bars()->series()->barSets()[1]->at(1), 100);

    auto zeros = dashboardStats(0, 0);
    // The list is not empty here, but all its totals are 0. That must lead to the same notice as
    // no data, not to an empty ring.
    zeros->consumptionStats->breakdownByType = {zero};
    ConsumptionChartView none(zeros->consumptionStats);
    EXPECT_EQ(none.ring(), nullptr);
    EXPECT_EQ(none.bars(), nullptr);
    QStringList texts;
    for (const QLabel *label : none.findChildren<QLabel *>())
        texts.push_back(label->text());
    EXPECT_TRUE(texts.contains(QStringLiteral("暂无消费统计数据")));
    EXPECT_TRUE(texts.contains(QStringLiteral("暂无交易记录")));
}

TEST_F(DashboardFixture, ProductsGridLeavesIncompleteProductsEmptyAndSaysWhenThereAreNone) {
    // Two ways for a product to be incomplete: this one lacks its spectrum, the next its id.
    // Either alone is enough to leave the cell empty.
    auto bare = product(3, QStringLiteral("无题谱"));
    bare->spectrum = nullptr;
    auto noId = product(5, QStringLiteral("无标识"));
    noId->id = std::nullopt;
    scriptStats(dashboardStats());
    scriptProducts({product(1, QStringLiteral("函数")), bare, noId,
                    product(2, QStringLiteral("数列"), ModerationStatus::rejected)});
    AuthorDashboardView *view = showDashboard();
    ASSERT_NE(view, nullptr);
    ASSERT_NE(view->grid(), nullptr);
    const auto &cells = view->grid()->cells();
    // Incomplete products keep their place as null cells, so indices match the server's list and
    // code walking the cells has to expect null.
    ASSERT_EQ(cells.size(), 4);
    EXPECT_NE(cells[0], nullptr);
    EXPECT_EQ(cells[1], nullptr);
    EXPECT_EQ(cells[2], nullptr);
    // The last product is the rejected one, and it stands after both gaps, so its cell at index 3
    // also shows that they did not shift it.
    auto *badged = qobject_cast<ProductCell *>(cells[3]);
    ASSERT_NE(badged, nullptr);
    EXPECT_TRUE(badged->badge()->isVisible());
    EXPECT_EQ(view->tabs()->currentIndex(), 0);
    EXPECT_EQ(view->tabs()->tabText(1), QStringLiteral("消费统计"));

    router.reset();
    window.reset();
    test_support::drainEvents();
    // The statistics' script stays in force, so the dashboard loads as before and only the
    // products differ.
    scriptProducts({});
    view = showDashboard();
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->grid(), nullptr);
    bool said = false;
    // Visibility is checked as well, so a notice that exists but is hidden does not count.
    for (const QLabel *label : view->findChildren<QLabel *>())
        said |= label->isVisible() && label->text() == QStringLiteral("暂无已发布题谱");
    EXPECT_TRUE(said);
}

}  // namespace
}  // namespace products_test
