/*
 * Supplies canned dashboard statistics and a window in which the author dashboard can be shown and
 * left again. A test builds statistics, scripts them as the server's answer, and then shows the
 * dashboard, which waits until the view has settled. The router's destinations are mostly blank
 * named pages, and each of them notes its location and extra, so a test can check where a tap led
 * and what was passed along. Window, server and container come from the base fixture, while host,
 * toast layer and router contents are set up when the window is shown.
 */
#pragma once

// The data tab against the fake server: the products fixture's signed-in author and window, with
// routes for the data tab and for every place the dashboard leads to (statistics, students,
// preview, errata, the editor), each recording how it was reached.

#include "features/spectrum_management/dashboard/author_dashboard_view.h"
#include "features/spectrum_management/dashboard/dashboard_state.h"
#include "features/spectrum_management/dashboard/data_page.h"
#include "products_fixture.h"
#include "protocol/features/socializes/socializes.h"
#include "protocol/features/spectrum/analytics/analytics.h"
#include "services/config/route_providers.h"

#include <any>

namespace products_test {

using StatsPtr = std::shared_ptr<protocol::AuthorDashboardStats>;

// Statistics with `products` rows of seats and activity and `types` consumption types.
inline StatsPtr dashboardStats(int products = 3, int types = 3, std::int64_t pending = 2) {
    auto stats = std::make_shared<protocol::AuthorDashboardStats>();
    stats->seatStats = std::make_shared<protocol::SeatUsageStats>();
    // The totals are fixed and do not follow from the rows below: three products have 12 + 11 + 10
    // = 33 active seats, against 31 here. A test can thus tell a displayed total from a sum of
    // rows.
    stats->seatStats->totalSeatsGranted = 40;
    stats->seatStats->activeSeats = 31;
    stats->seatStats->pendingRequests = pending;
    stats->consumptionStats = std::make_shared<protocol::ConsumptionOverview>();
    // Recharge less consumption: 3000 - 1720 = 1280.
    stats->consumptionStats->currentBalance = 1280;
    stats->consumptionStats->totalRecharge = 3000;
    stats->consumptionStats->totalConsume = 1720;
    stats->activityStats = std::make_shared<protocol::StudentActivityOverview>();
    stats->activityStats->totalStudents = 57;
    stats->activityStats->activeStudentsLast7d = 23;
    stats->activityStats->activeStudentsLast30d = 41;
    stats->activityStats->totalVisits7d = 310;
    stats->activityStats->totalDrillDowns7d = 96;
    const QStringList names = {QStringLiteral("函数与导数"), QStringLiteral("三角函数"),
                               QStringLiteral("数列"),       QStringLiteral("立体几何"),
                               QStringLiteral("解析几何"),   QStringLiteral("概率统计"),
                               QStringLiteral("不等式"),     QStringLiteral("复数"),
                               QStringLiteral("平面向量"),   QStringLiteral("集合与逻辑")};
    // Each figure changes with i, so rows can be told apart. The third product (i = 2) has id 3,
    // 10 active and 2 revoked seats, 150 spent, 16 students, 86 visits and a dwell time of 107000
    // ms. Names repeat after ten products. Active students reach 0 at the eleventh product and go
    // negative after it, so larger numbers need other formulas.
    for (int i = 0; i < products; ++i) {
        auto seat = std::make_shared<protocol::SpectrumSeatSummary>();
        seat->spectrumProductId = i + 1;
        seat->spectrumName = names.value(i % names.size());
        seat->activeSeats = 12 - i;
        seat->revokedSeats = i;
        seat->totalSeatFeeSpent = 50 * (i + 1);
        stats->seatStats->perSpectrumSeats.push_back(seat);
        auto activity = std::make_shared<protocol::SpectrumActivitySummary>();
        activity->spectrumProductId = i + 1;
        activity->spectrumName = names.value(i % names.size());
        activity->activeStudents7d = 20 - 2 * i;
        activity->totalVisits7d = 100 - 7 * i;
        activity->avgDwellTimeMs = 125000 - 9000 * i;
        stats->activityStats->perSpectrumActivity.push_back(activity);
    }
    const QStringList typeNames = {QStringLiteral("seatFee"),
                                   QStringLiteral("recharge"),
                                   QStringLiteral("publishFee"),
                                   QStringLiteral("creationFee"),
                                   QStringLiteral("uploadFee"),
                                   QStringLiteral("monthlyFee"),
                                   QStringLiteral("uploadRefund"),
                                   QStringLiteral("rebate"),
                                   QStringLiteral("aiGenerateSpectrumFee")};
    for (int i = 0; i < types; ++i) {
        auto type = std::make_shared<protocol::ConsumptionByType>();
        type->typeName = typeNames.value(i % typeNames.size());
        // Only the second type is income: i = 1 gives 900 - 60 = 840. The others are spending,
        // -600 for i = 0 and -490 for i = 2, and stay negative up to i = 10.
        type->totalAmount = i == 1 ? 900 - 60 * i : -(600 - 55 * i);
        type->count = i + 1;
        stats->consumptionStats->breakdownByType.push_back(type);
    }
    // With no types the recent transactions stay empty as well, which gives consumption statistics
    // without any entries.
    if (types > 0) {
        const auto transaction = [](protocol::BalanceTransactionType type, std::int64_t amount,
                                    const QDateTime &when) {
            auto made = std::make_shared<protocol::BalanceTransaction>();
            made->transactionType = type;
            made->amount = amount;
            made->timestamp = protocol::Timestamp::fromDateTime(when);
            return made;
        };
        // Two transactions fall in the current year and one in 2023, so dates of this year and of
        // an earlier one both occur whenever the test runs. The amounts cover spending, income and
        // zero.
        const int year = QDate::currentDate().year();
        stats->consumptionStats->recentTransactions = {
            transaction(protocol::BalanceTransactionType::seatFee, -30,
                        QDateTime(QDate(year, 3, 5), QTime(9, 7))),
            transaction(protocol::BalanceTransactionType::recharge, 500,
                        QDateTime(QDate(year, 1, 12), QTime(20, 15))),
            transaction(protocol::BalanceTransactionType::inviteRebate, 0,
                        QDateTime(QDate(2023, 12, 28), QTime(18, 30))),
        };
    }
    return stats;
}

// A null pointer becomes the JSON value null, which lets a test script an answer without
// statistics.
inline QByteArray statsJson(const StatsPtr &stats) {
    return stats ? app_test::jsonText(stats->toJson()) : QByteArray("null");
}

class DashboardFixture : public ProductsFixture {
protected:
    // Script the answer before showing the dashboard, so that its first request already finds it.
    // The reply stands for later requests too, until another is scripted.
    void scriptStats(const StatsPtr &stats) {
        server.replyAlways("authorAnalytics", "getDashboardStats", {.body = statsJson(stats)});
    }

    // The window with `home` built at "/".
    void showHome(std::function<QWidget *()> home,
                  ui::Brightness brightness = ui::Brightness::light, QSize size = {1000, 760}) {
        // The editor's lock is granted to every guarded opening.
        server.replyAlways("spectrum", "touchEditSpectrumLock", {.body = "true"});
        window = std::make_unique<QWidget>();
        state::Container::attach(window.get(), root);
        host = new ui::ThemeHost(window.get());
        host->setTheme(ui::themeFor(ui::PaletteName::zinc, brightness), false);
        window->setAutoFillBackground(true);
        auto *layout = new QVBoxLayout(window.get());
        layout->setContentsMargins(0, 0, 0, 0);
        area = new ui::ToastArea();
        layout->addWidget(area);
        // Makes a route builder that holds the name by value and the fixture by pointer. Location
        // and extra are appended together, so reached and extras match index by index. The blank
        // page carries the name as its object name, by which a test can recognise it.
        const auto recorder = [this](const QString &name) {
            return [this, name](const router::RouteMatch &match) {
                reached.push_back(match.location);
                extras.push_back(match.extra);
                auto *page = new QWidget();
                page->setObjectName(name);
                return page;
            };
        };
        router = std::make_unique<router::Router>(
            QList<router::Route>{
                {QStringLiteral("/"), QStringLiteral("home"),
                 [home](const router::RouteMatch &) { return home(); }},
                {QStringLiteral("/data/author/:spectrumProductId"),
                 QStringLiteral("authorDataDetail"), recorder(QStringLiteral("dataDetail"))},
                {QStringLiteral("/data/author/:spectrumProductId/students"),
                 QStringLiteral("authorSpectrumStudents"), recorder(QStringLiteral("students"))},
                {QStringLiteral("/preview/:spectrumProductId"), QStringLiteral("previewMindmap"),
                 [this](const router::RouteMatch &match) -> QWidget * {
                     // This destination records its visit like the others but then builds the real
                     // preview page, with the product id taken from the path. toLongLong yields 0
                     // if that part is not a number.
                     reached.push_back(match.location);
                     extras.push_back(match.extra);
                     return new spectrum_management::PreviewMindmaps(
                         match.pathParameters.value(QStringLiteral("spectrumProductId"))
                             .toLongLong());
                 }},
                {QStringLiteral("/errata/:spectrumProductId"), QStringLiteral("mindmapErrata"),
                 recorder(QStringLiteral("errata"))},
                {QStringLiteral("/mindmap/:spectrumId"), QStringLiteral("mindmap"),
                 recorder(QStringLiteral("editor"))},
            },
            QStringLiteral("/"));
        stack = new router::PageStack(router.get());
        area->setChild(stack);
        // A second place for toasts, separate from the area in the layout: plainToasts reads this
        // one, areaToasts the other.
        layer = new ui::ToastLayer(window.get());
        window->resize(size);
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    }

    spectrum_management::AuthorDashboardView *
    showDashboard(ui::Brightness brightness = ui::Brightness::light, QSize size = {1000, 760}) {
        // The factory lets the router build the view when it opens the home route, after container
        // and theme are on the window.
        showHome([] { return new spectrum_management::AuthorDashboardView(); }, brightness, size);
        return waitDashboard();
    }

    spectrum_management::AuthorDashboardView *dashboard() const {
        // Gives the view only if it is the top page itself; one nested inside another page yields
        // null, unlike in waitDashboard.
        return topPage() ? qobject_cast<spectrum_management::AuthorDashboardView *>(topPage())
                         : nullptr;
    }
    // Waits until the dashboard shows its content, its error or the empty line.
    spectrum_management::AuthorDashboardView *waitDashboard() {
        spectrum_management::AuthorDashboardView *view = nullptr;
        EXPECT_TRUE(test_support::waitUntil([&] {
            if (!topPage())
                return false;
            // Searches inside the top page first, for a page that contains the dashboard, then
            // tries the page itself, because findChild does not consider the object it is called
            // on.
            view = topPage()->findChild<spectrum_management::AuthorDashboardView *>();
            if (!view)
                view = qobject_cast<spectrum_management::AuthorDashboardView *>(topPage());
            // A view with neither tabs nor an error widget keeps the wait going. If time runs out
            // the check fails without ending the test, and the result may be null or a view that
            // is not ready.
            return view && (view->tabs() || view->findChild<app::OnErrorWidget *>());
        }));
        test_support::drainEvents();
        return view;
    }

    // Bodies in the order the requests arrived. Only the method name is compared, so the same
    // method on another endpoint would be included.
    QList<QByteArray> bodiesOf(const QString &method) const {
        QList<QByteArray> bodies;
        for (const auto &request : server.requests())
            if (request.method == method)
                bodies.push_back(request.body);
        return bodies;
    }

    // The text is taken from each toast's accessible name, so this works without knowing how the
    // toast is built up.
    QStringList plainToasts() const {
        QStringList texts;
        for (QWidget *toast : layer->toasts())
            texts.push_back(toast->accessibleName());
        return texts;
    }
    QStringList areaToasts() const { return app_test::toastTitles(area); }

    // Both are created by showHome as children of the window, so they are null before it and must
    // not be used once the window is gone.
    ui::ThemeHost *host = nullptr;
    ui::ToastLayer *layer = nullptr;
    // Holds the visits to recording destinations in order; opening the home route adds nothing.
    QStringList reached;
    QList<std::any> extras;
};

}  // namespace products_test
