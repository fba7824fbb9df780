// The data tab through the program's own window against the fake server: an author signs in,
// opens the data tab from the home's bar, turns the switch to the author's side, walks the
// dashboard's three tabs, refreshes with F5, opens a ranking row's students, a product card's
// options sheet with its statistics and its preview, and turns the switch back to the learner's
// own data; a double click on a seat button of the card's "管理席位". Clicks land where the
// pointer is and keys where the focus is.

#include "app/home/first_use_manifesto.h"
#include "app/home/signed_home_page.h"
#include "author_window_fixture.h"
#include "features/spectrum_management/dashboard/author_dashboard_view.h"
#include "features/spectrum_management/dashboard/consumption_chart_view.h"
#include "features/spectrum_management/dashboard/dashboard_parts.h"
#include "features/spectrum_management/dashboard/data_page.h"
#include "features/spectrum_management/dashboard/student_activity_view.h"
#include "features/spectrum_management/dashboard/themed_bar_chart.h"
#include "features/spectrum_management/learner_data/student_data_view.h"
#include "features/spectrum_management/products/preview_mindmaps.h"
#include "features/spectrum_management/products/product_grid.h"
#include "lib/ui/navigation_bar.h"
#include "lib/ui/tabs.h"
#include "lib/ui/tile.h"
#include "protocol/features/socializes/socializes.h"
#include "protocol/features/spectrum/analytics/analytics.h"
#include "protocol/features/spectrum/production/production.h"
#include "shared/cards/spectrum_card.h"
#include "shared/seats/seat_grant_dialog.h"
#include "shared/seats/seat_lists.h"
#include "support/user_records.h"
#include "widgets/shared/app_controls.h"
#include "widgets/shared/refresh_area.h"
#include "window_walk_steps.h"

#include <QLabel>
#include <QPointer>
#include <QScrollArea>
#include <QTest>

#include <algorithm>
#include <tuple>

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

    // "消费统计", then "学生活跃" clicked on the dashboard's tabs: the activity tab once its
    // ranking is laid out.
    StudentActivityView *openActivityTab(AuthorDashboardView *view) {
        ui::Tabs *tabs = view->tabs();
        app_test::clickAt(tabs->bar(), Qt::LeftButton, tabs->tabRect(1).center());
        EXPECT_TRUE(waitUntil([&] { return visible<ConsumptionChartView>() != nullptr; }));
        app_test::clickAt(tabs->bar(), Qt::LeftButton, tabs->tabRect(2).center());
        StudentActivityView *activity = nullptr;
        EXPECT_TRUE(waitUntil([&] {
            activity = visible<StudentActivityView>();
            return activity && !activity->ranking().isEmpty() && laidOut(activity->ranking()[0]);
        }));
        return activity;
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
    EXPECT_NE(visible<SeatUsageView>(), nullptr);
    StudentActivityView *activity = openActivityTab(view);
    ASSERT_NE(activity, nullptr);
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

// The "学生活跃" tab, reached after the taller "消费统计", takes the height of what it shows: its
// headings, chart and ranking follow each other at the column's spacing and the tab ends under
// its ranking, at 1024 × 700 and at 1440 × 900.
TEST_F(DataWindowTest, TheActivityTabHasNoEmptyBandsAroundItsChartAndRanking) {
    ASSERT_NO_FATAL_FAILURE(launch(QSize(1024, 700)));
    ASSERT_NO_FATAL_FAILURE(app_test::signInOnLoginPage(*running));
    DataPage *page = app_test::openDataTab(*running);
    ASSERT_NE(page, nullptr);
    app_test::clickAt(page->clientSwitch());
    AuthorDashboardView *view = dashboard();
    ASSERT_NE(view, nullptr);
    StudentActivityView *activity = openActivityTab(view);
    ASSERT_NE(activity, nullptr);
    ASSERT_TRUE(waitUntil([&] { return activity->bars() != nullptr; }));

    const auto box = [&](const QWidget *widget) {
        return QRect(widget->mapTo(window(), QPoint(0, 0)), widget->size());
    };
    const QLabel *myProducts = nullptr;
    for (const QLabel *label : view->findChildren<QLabel *>())
        if (label->text() == QStringLiteral("我的题谱") && label->isVisible())
            myProducts = label;
    ASSERT_NE(myProducts, nullptr);
    for (const QSize size : {QSize(1024, 700), QSize(1440, 900)}) {
        SCOPED_TRACE(testing::Message() << size.width() << "x" << size.height());
        window()->resize(size);
        test_support::drainEvents();
        QList<const QWidget *> shown;
        for (const QWidget *child : activity->findChildren<QWidget *>(Qt::FindDirectChildrenOnly))
            if (child->isVisible())
                shown.append(child);
        ASSERT_EQ(shown.size(), 5) << "chips, heading, chart, heading, ranking";
        std::sort(shown.begin(), shown.end(),
                  [](const QWidget *a, const QWidget *b) { return a->y() < b->y(); });
        EXPECT_EQ(shown[2], static_cast<const QWidget *>(activity->bars()));
        EXPECT_EQ(box(shown[0]).top(), box(activity).top());
        for (qsizetype index = 0; index < shown.size(); ++index) {
            const QWidget *child = shown[index];
            SCOPED_TRACE(child->metaObject()->className());
            // No child is stretched past the height it asks for, which would stand as a band.
            EXPECT_LE(child->height(),
                      std::max(child->sizeHint().height(), child->heightForWidth(child->width())));
            EXPECT_EQ(child->width(), activity->width()) << "the chart and rows fill the width";
            const int next =
                index + 1 < shown.size() ? box(shown[index + 1]).top() : box(activity).bottom() + 1;
            EXPECT_LE(next - box(child).bottom() - 1, ui::space::lg);
        }
        // Under the tab, the next heading follows at the page's spacing.
        EXPECT_LE(box(myProducts).top() - box(view->tabs()).bottom() - 1, ui::space::xl);
        for (const bool dark : {false, true}) {
            ASSERT_TRUE(app_test::switchThemeAtOnce(
                *running, dark ? app::AppThemeModeOption::dark : app::AppThemeModeOption::light));
            ensureVisible(activity->ranking()[0]);
            ASSERT_NO_FATAL_FAILURE(app_test::saveGalleryShot(
                window(), QStringLiteral("data-activity-tab-%1").arg(size.width()), dark));
        }
    }
}

// From the dashboard's card, "管理席位" lists the product's learners. A double click on a row's
// button makes one call and opens no "用户详情", whether the reply comes before the second click
// (the list reloaded under it) or after it (the spinner in the buttons' place): "开通席位" and
// "取消席位". A click on the learner's name opens the details.
TEST_F(DataWindowTest, ADoubleClickOnASeatButtonMakesOneCallAndOpensNoDetails) {
    const QUuid waiting = QUuid::fromString(QStringLiteral("00000000-0000-4000-8000-00000000da41"));
    const QUuid seated = QUuid::fromString(QStringLiteral("00000000-0000-4000-8000-00000000da42"));
    protocol::Json contacts = protocol::Json::array();
    for (const auto &[id, user, name] : {std::tuple{1, waiting, QStringLiteral("小红")},
                                         std::tuple{2, seated, QStringLiteral("小明")}}) {
        protocol::Contact contact;
        contact.id = id;
        contact.contactById = kDataUserId;
        contact.contactedId = user;
        contact.contacted = test_support::learnerRecord(user, name);
        contacts.push_back(contact.toJson());
    }
    server.replyAlways("socialize", "getContactsFromDatabase",
                       {.body = app_test::jsonText(contacts)});
    protocol::ViewerSpectrumAccess seat;
    seat.viewerId = seated;
    seat.spectrumProductId = 4;
    seat.hasAccess = true;
    seat.seatFeePaid = true;
    server.replyAlways("spectrumAccess", "getSpectrumAccesses",
                       {.body = app_test::jsonText(protocol::Json::array({seat.toJson()}))});
    server.replyAlways("spectrumAccess", "quoteSeatFeeByProduct",
                       {.body = R"({"seatFeePoints":30})"});

    ASSERT_NO_FATAL_FAILURE(launch(QSize(1100, 820)));
    ASSERT_NO_FATAL_FAILURE(app_test::signInOnLoginPage(*running));
    // The data tab from the home's bar, the first-use manifesto closed whenever it greets.
    DataPage *page = app_test::openDataTab(*running);
    ASSERT_NE(page, nullptr);
    app_test::clickAt(page->clientSwitch());

    const auto details = [&] {
        auto *detail = window()->findChild<ui::Dialog *>(QStringLiteral("viewerDetailDialog"));
        return detail && !detail->isFinished() ? detail : nullptr;
    };
    struct Case {
        const char *name;
        QString learner;
        QString button;
        QString method;
        QByteArray answer;
        bool answeredBeforeTheSecondClick;
    };
    const Case cases[] = {
        {"grant answered at once", QStringLiteral("小红"), QStringLiteral("开通席位"),
         QStringLiteral("grantViewerAccess"), R"({"success":true})", true},
        {"grant answered late", QStringLiteral("小红"), QStringLiteral("开通席位"),
         QStringLiteral("grantViewerAccess"), R"({"success":true})", false},
        {"revoke answered late", QStringLiteral("小明"), QStringLiteral("取消席位"),
         QStringLiteral("revokeViewerAccess"), "true", false},
    };
    for (const Case &row : cases) {
        SCOPED_TRACE(row.name);
        server.replyAlways("spectrumAccess", row.method,
                           {.body = row.answer, .held = !row.answeredBeforeTheSecondClick});
        ASSERT_NO_FATAL_FAILURE(chooseOnCard(QStringLiteral("管理席位")));
        seats::SeatGrantDialog *dialog = nullptr;
        ui::Button *button = nullptr;
        ASSERT_TRUE(waitUntil([&] {
            dialog = visible<seats::SeatGrantDialog>();
            if (!dialog || dialog->shown() != QStringLiteral("bankFixed") || !dialog->list() ||
                !dialog->list()->loaded() || !dialog->list()->rowsView())
                return false;
            for (QWidget *shown : dialog->list()->rowsView()->rowWidgets())
                if (shown->findChild<QLabel *>(QStringLiteral("seatTitle"))->text() == row.learner)
                    for (auto *found : shown->findChildren<ui::Button *>())
                        if (found->text() == row.button)
                            button = found;
            return laidOut(button) && app_test::standsStill(button);
        }));
        const QPoint point = button->mapTo(window(), button->rect().center());
        const int before = calls(row.method);
        const QString firstList = dialog->list()->identity();

        app_test::clickAt(button);
        if (row.answeredBeforeTheSecondClick)
            ASSERT_TRUE(waitUntil([&] {
                return dialog->list() && dialog->list()->identity() != firstList &&
                       dialog->list()->loaded() && !dialog->dialogState().submitting();
            }));
        else
            ASSERT_TRUE(waitUntil([&] {
                return server.heldReplies() == 1 &&
                       dialog->findChild<QWidget *>(QStringLiteral("seatSpinner"));
            }));
        // The second press comes within the double-click time, at the same point.
        QTest::lastMouseTimestamp -= QTest::mouseDoubleClickInterval;
        QTest::mouseClick(window()->windowHandle(), Qt::LeftButton, {}, point);
        test_support::drainEvents();
        EXPECT_EQ(details(), nullptr);
        server.releaseHeld();
        ASSERT_TRUE(waitUntil([&] {
            return !dialog->dialogState().submitting() && dialog->list() &&
                   dialog->list()->identity() != firstList && dialog->list()->loaded();
        }));
        test_support::drainEvents();
        EXPECT_EQ(calls(row.method), before + 1);
        EXPECT_EQ(details(), nullptr);
        // The toasts of the grants may cover "取消": the dialog closes by its key.
        ASSERT_NO_FATAL_FAILURE(app_test::pressKey(Qt::Key_Escape));
        ASSERT_TRUE(waitUntil([&] { return visible<seats::SeatGrantDialog>() == nullptr; }));
    }

    // The learner's name opens the details.
    ASSERT_NO_FATAL_FAILURE(chooseOnCard(QStringLiteral("管理席位")));
    QWidget *name = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        auto *dialog = visible<seats::SeatGrantDialog>();
        if (!dialog || !dialog->list() || !dialog->list()->loaded() || !dialog->list()->rowsView())
            return false;
        for (QWidget *shown : dialog->list()->rowsView()->rowWidgets())
            if (auto *title = shown->findChild<QLabel *>(QStringLiteral("seatTitle"));
                title->text() == QStringLiteral("小明"))
                name = title;
        return laidOut(name) && app_test::standsStill(name);
    }));
    app_test::clickAt(name);
    ASSERT_TRUE(waitUntil([&] { return details() != nullptr; }));
    EXPECT_EQ(details()->titleLabel()->text(), QStringLiteral("用户详情"));
}

}  // namespace
