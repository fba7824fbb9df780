// The data tab through the program's own window against the fake server: an author signs in,
// opens the data tab from the home's bar, turns the switch to the author's side, walks the
// dashboard's three tabs, refreshes with F5, opens a ranking row's students, a product card's
// options sheet with its statistics and its preview, and turns the switch back to the learner's
// own data. Clicks land where the pointer is and keys where the focus is.

#include "app/home/signed_home_page.h"
#include "author_window_fixture.h"
#include "features/spectrum_management/dashboard/author_dashboard_view.h"
#include "features/spectrum_management/dashboard/consumption_chart_view.h"
#include "features/spectrum_management/dashboard/dashboard_parts.h"
#include "features/spectrum_management/dashboard/data_page.h"
#include "features/spectrum_management/dashboard/student_activity_view.h"
#include "features/spectrum_management/learner_data/student_data_view.h"
#include "features/spectrum_management/products/preview_mindmaps.h"
#include "features/spectrum_management/products/product_grid.h"
#include "lib/ui/navigation_bar.h"
#include "lib/ui/tabs.h"
#include "lib/ui/tile.h"
#include "protocol/features/spectrum/analytics/analytics.h"
#include "protocol/features/spectrum/production/production.h"
#include "shared/cards/spectrum_card.h"
#include "widgets/shared/app_controls.h"
#include "widgets/shared/refresh_area.h"
#include "window_walk_steps.h"

#include <QLabel>
#include <QPointer>
#include <QScrollArea>

namespace {

using namespace spectrum_management;
using test_support::waitUntil;

const QUuid kDataUserId = QUuid::fromString(QStringLiteral("00000000-0000-4000-8000-00000000da10"));
const QUuid kDataAuthorId =
    QUuid::fromString(QStringLiteral("00000000-0000-4000-8000-00000000da20"));

bool laidOut(const QWidget *widget) {
    // The events drained may replace the widget asked about (a refresh rebuilds its list).
    const QPointer<const QWidget> alive(widget);
    test_support::drainEvents();
    return alive && alive->isVisible() && !alive->geometry().isEmpty();
}

std::shared_ptr<protocol::SpectrumProduct> publishedProduct() {
    auto root = std::make_shared<protocol::ServerNode>();
    root->id = QUuid::fromString(QStringLiteral("00000000-0000-4000-8000-00000000da30"));
    root->title = QStringLiteral("函数");
    root->kind = protocol::ServerNodeKind::section;
    auto spectrum = std::make_shared<protocol::Spectrum>();
    spectrum->id = 12;
    spectrum->spectrumName = QStringLiteral("函数与导数");
    spectrum->spectrumVersion = 3;
    spectrum->nodes = {root};
    spectrum->rootNodeOrder = {root->id};
    auto product = std::make_shared<protocol::SpectrumProduct>();
    product->id = 4;
    product->spectrumId = 12;
    product->name = spectrum->spectrumName;
    product->moderationStatus = protocol::ModerationStatus::passed;
    product->spectrum = spectrum;
    return product;
}

QByteArray dashboardJson() {
    protocol::AuthorDashboardStats stats;
    stats.seatStats = std::make_shared<protocol::SeatUsageStats>();
    stats.seatStats->activeSeats = 3;
    stats.consumptionStats = std::make_shared<protocol::ConsumptionOverview>();
    stats.consumptionStats->currentBalance = 880;
    auto type = std::make_shared<protocol::ConsumptionByType>();
    type->typeName = QStringLiteral("seatFee");
    type->totalAmount = -120;
    stats.consumptionStats->breakdownByType = {type};
    stats.activityStats = std::make_shared<protocol::StudentActivityOverview>();
    stats.activityStats->activeStudentsLast7d = 2;
    auto activity = std::make_shared<protocol::SpectrumActivitySummary>();
    activity->spectrumProductId = 4;
    activity->spectrumName = QStringLiteral("函数与导数");
    activity->activeStudents7d = 2;
    activity->totalVisits7d = 9;
    stats.activityStats->perSpectrumActivity = {activity};
    return app_test::jsonText(stats.toJson());
}

class DataWindowTest : public app_test::AuthorWindowTest {
protected:
    DataWindowTest()
        : AuthorWindowTest(kDataUserId, kDataAuthorId) {}

    void SetUp() override {
        AuthorWindowTest::SetUp();
        server.replyAlways("spectrum", "findSpectrums", {.body = "[]"});
        server.replyAlways("viewerAccess", "getAccesses", {.body = "[]"});
        server.replyAlways("authorAnalytics", "getDashboardStats", {.body = dashboardJson()});
        protocol::SpectrumProducts products;
        products.spectrumProducts = {publishedProduct()};
        server.replyAlways("spectrumProduct", "getOnesProducts",
                           {.body = app_test::jsonText(products.toJson())});
        server.replyAlways("spectrumProduct", "findProductSpectrumNodes",
                           {.body = app_test::jsonText(publishedProduct()->toJson())});
    }

    void reachHome() { ASSERT_TRUE(app_test::reachHomeClosingManifesto(*running)); }

    AuthorDashboardView *dashboard() {
        AuthorDashboardView *view = nullptr;
        EXPECT_TRUE(waitUntil([&] {
            view = visible<AuthorDashboardView>();
            return view && view->tabs() && laidOut(view->tabs());
        })) << topPath().toStdString();
        return view;
    }

    // Back to the page below with the page's own back button.
    void goBack(const QString &to) {
        app::FBackButton *back = nullptr;
        ASSERT_TRUE(waitUntil([&] {
            back = visible<app::FBackButton>();
            return laidOut(back);
        }));
        app_test::clickAt(back->button());
        ASSERT_TRUE(waitUntil([&] { return topPath() == to; })) << topPath().toStdString();
    }

    // A card's options sheet, then one of its entries.
    void chooseOnCard(const QString &entry) {
        AuthorDashboardView *view = dashboard();
        ASSERT_NE(view, nullptr);
        ASSERT_NE(view->grid(), nullptr);
        auto *card = view->grid()->cells().value(0)
                         ? view->grid()->cells()[0]->findChild<cards::SpectrumCard *>()
                         : nullptr;
        ASSERT_NE(card, nullptr);
        ensureVisible(card->tapArea());
        app_test::clickAt(card->tapArea());
        ui::Tile *tile = nullptr;
        ASSERT_TRUE(waitUntil([&] {
            QWidget *sheet = window()->findChild<QWidget *>(QStringLiteral("SpectrumOptionsSheet"));
            tile = sheet ? sheet->findChild<ui::Tile *>(entry) : nullptr;
            auto *panel =
                sheet ? qobject_cast<ui::Sheet *>(ui::Overlay::enclosing(sheet)) : nullptr;
            return laidOut(tile) && panel && panel->content()->geometry() == panel->panelGeometry();
        })) << entry.toStdString();
        app_test::clickAt(tile);
    }

    // Scrolls the dashboard so that the widget is in view, as the author's wheel would.
    void ensureVisible(QWidget *widget) {
        if (auto *area = visible<app::RefreshArea>())
            if (auto *scroll = qobject_cast<QScrollArea *>(area->view()))
                scroll->ensureWidgetVisible(widget);
        test_support::drainEvents();
    }
};

TEST_F(DataWindowTest, TheAuthorWalksTheDataTabFromTheHome) {
    ASSERT_NO_FATAL_FAILURE(launch(QSize(1100, 820)));
    ASSERT_NO_FATAL_FAILURE(app_test::signInOnLoginPage(*running));
    ASSERT_NO_FATAL_FAILURE(reachHome());

    // The data tab from the home's bar: the learner's own data until the switch turns.
    app::SignedHomePage *home = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        home = visible<app::SignedHomePage>();
        return home && home->navigationBar() && laidOut(home->navigationBar()->item(0));
    }));
    QTest::mouseClick(home->navigationBar()->item(0), Qt::LeftButton);
    DataPage *page = nullptr;
    ASSERT_NO_FATAL_FAILURE(reachHome());
    ASSERT_TRUE(waitUntil([&] {
        page = visible<DataPage>();
        return page && page->clientSwitch() && laidOut(page->clientSwitch());
    }));
    ASSERT_TRUE(waitUntil([&] { return visible<StudentDataView>() != nullptr; }));
    app_test::clickAt(page->clientSwitch());
    AuthorDashboardView *view = dashboard();
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(calls("getDashboardStats"), 1);

    // The three tabs.
    ui::Tabs *tabs = view->tabs();
    EXPECT_NE(visible<SeatUsageView>(), nullptr);
    app_test::clickAt(tabs->bar(), Qt::LeftButton, tabs->tabRect(1).center());
    ASSERT_TRUE(waitUntil([&] { return visible<ConsumptionChartView>() != nullptr; }));
    app_test::clickAt(tabs->bar(), Qt::LeftButton, tabs->tabRect(2).center());
    StudentActivityView *activity = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        activity = visible<StudentActivityView>();
        return activity && !activity->ranking().isEmpty() && laidOut(activity->ranking()[0]);
    }));
    const QPointer<StudentActivityView> before = activity;

    // F5 where the focus is: the dashboard fetches both again.
    auto *heading = [&]() -> QLabel * {
        for (QLabel *label : view->findChildren<QLabel *>())
            if (label->text() == QStringLiteral("题谱活跃度排行") && label->isVisible())
                return label;
        return nullptr;
    }();
    ASSERT_NE(heading, nullptr);
    ensureVisible(heading);
    app_test::clickAt(heading);
    ASSERT_NO_FATAL_FAILURE(app_test::pressKey(Qt::Key_F5));
    // The two fetches go out together; their replies come in either order.
    ASSERT_TRUE(waitUntil(
        [&] { return calls("getDashboardStats") == 2 && calls("getOnesProducts") >= 2; }));
    ASSERT_TRUE(waitUntil([&] {
        auto *area = visible<app::RefreshArea>();
        return area && !area->refreshing();
    }));

    // A ranking row opens its product's students, on the tab the refresh kept.
    ASSERT_TRUE(waitUntil([&] {
        activity = visible<StudentActivityView>();
        return before.isNull() && activity && !activity->ranking().isEmpty() &&
               laidOut(activity->ranking()[0]);
    }));
    ensureVisible(activity->ranking()[0]);
    app_test::clickAt(activity->ranking()[0]);
    ASSERT_TRUE(waitUntil([&] { return topPath() == QStringLiteral("/data/author/4/students"); }))
        << topPath().toStdString();
    ASSERT_NO_FATAL_FAILURE(goBack(QStringLiteral("/")));

    // A card's options: its statistics, then its preview.
    ASSERT_NO_FATAL_FAILURE(chooseOnCard(QStringLiteral("浏览数据")));
    ASSERT_TRUE(waitUntil([&] { return topPath() == QStringLiteral("/data/author/4"); }))
        << topPath().toStdString();
    ASSERT_NO_FATAL_FAILURE(goBack(QStringLiteral("/")));
    ASSERT_NO_FATAL_FAILURE(chooseOnCard(QStringLiteral("树图预览")));
    ASSERT_TRUE(waitUntil([&] { return topPath() == QStringLiteral("/preview/4"); }))
        << topPath().toStdString();
    ASSERT_TRUE(waitUntil([&] { return visible<PreviewMindmaps>() != nullptr; }));
    ASSERT_NO_FATAL_FAILURE(goBack(QStringLiteral("/")));

    // The switch back to the learner's side.
    page = visible<DataPage>();
    ASSERT_NE(page, nullptr);
    app_test::clickAt(page->clientSwitch());
    ASSERT_TRUE(waitUntil([&] { return visible<StudentDataView>() != nullptr; }));
    EXPECT_EQ(visible<AuthorDashboardView>(), nullptr);
}

}  // namespace
