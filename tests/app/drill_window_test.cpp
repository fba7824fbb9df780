// A product's drill-down statistics reached through the program's own window against the fake
// server, as an author would: the data tab, the product's card in "我的题谱", its options sheet,
// "浏览数据", the chart and then the pair list, whose target opens the node's preview; back on
// the dashboard, the sheet's "树图预览" opens the product's map. Clicks land where the pointer is.

#include "app/home/first_use_manifesto.h"
#include "app/home/signed_home_page.h"
#include "author_window_fixture.h"
#include "features/spectrum_management/dashboard/author_dashboard_view.h"
#include "features/spectrum_management/dashboard/data_page.h"
#include "features/spectrum_management/products/preview_mindmaps.h"
#include "features/spectrum_management/products/product_grid.h"
#include "features/spectrum_management/statistics/author_spectrum_data_detail_page.h"
#include "features/spectrum_management/statistics/drill_chart_view.h"
#include "features/spectrum_management/statistics/drill_views.h"
#include "lib/ui/layout.h"
#include "lib/ui/navigation_bar.h"
#include "lib/ui/tabs.h"
#include "lib/ui/tile.h"
#include "protocol/features/spectrum/analytics/analytics.h"
#include "protocol/features/spectrum/general/general.h"
#include "protocol/features/spectrum/production/production.h"
#include "shared/cards/spectrum_card.h"
#include "shared/node_content/preview/preview_node_page.h"
#include "support/await_task.h"
#include "support/drain_events.h"
#include "support/widget_test_helpers.h"
#include "widgets/shared/app_controls.h"
#include "widgets/shared/client_switch.h"

#include <nlohmann/json.hpp>

namespace {

using test_support::waitUntil;

const QUuid kDrillUserId =
    QUuid::fromString(QStringLiteral("00000000-0000-4000-8000-00000000d010"));
const QUuid kDrillAuthorId =
    QUuid::fromString(QStringLiteral("00000000-0000-4000-8000-00000000d020"));

// The id is derived from the name alone, so it is the same in every run. Two nodes given the same
// name would share an id, so names here must differ.
std::shared_ptr<protocol::ServerNode>
drillWindowNode(const QString &name, protocol::ServerNodeKind kind, QList<QUuid> children = {}) {
    auto made = std::make_shared<protocol::ServerNode>();
    made->id = QUuid::createUuidV5(QUuid(), name);
    made->title = name;
    made->kind = kind;
    made->childrenIds = std::move(children);
    return made;
}

// Members are initialised in the order they are declared, and that order matters: `section` reads
// the problem's id, and `product` reads both nodes. Moving `product` or `section` up would read
// pointers that are not yet set.
struct DrillProduct {
    std::shared_ptr<protocol::ServerNode> problem =
        drillWindowNode(QStringLiteral("一元二次方程"), protocol::ServerNodeKind::problem);
    std::shared_ptr<protocol::ServerNode> section =
        drillWindowNode(QStringLiteral("方程"), protocol::ServerNodeKind::section, {problem->id});
    std::shared_ptr<protocol::SpectrumProduct> product = [this] {
        auto spectrum = std::make_shared<protocol::Spectrum>();
        spectrum->id = 300;
        spectrum->spectrumName = QStringLiteral("代数初步");
        spectrum->nodes = {section, problem};
        // Only the section is a root; the problem hangs below it through the section's
        // childrenIds.
        spectrum->rootNodeOrder = {section->id};
        auto made = std::make_shared<protocol::SpectrumProduct>();
        // The three ids differ so that a mix-up shows: 7, the product, is expected in the page
        // paths and the preview's content source, 300, the spectrum, in the statistics request,
        // and 30, the source spectrum, in neither.
        made->id = 7;
        made->spectrumId = 300;
        made->sourceSpectrumId = 30;
        made->name = QStringLiteral("代数初步");
        made->spectrum = spectrum;
        return made;
    }();
};

class DrillWindowTest : public app_test::AuthorWindowTest {
protected:
    DrillWindowTest()
        : AuthorWindowTest(kDrillUserId, kDrillAuthorId) {}

    // The replies are registered here, before a test calls launch, so they are in place when the
    // window sends its first request. They are built from `sample`, which lets the tests compare
    // what is shown with the very same nodes.
    void SetUp() override {
        AuthorWindowTest::SetUp();
        server.replyAlways("spectrum", "findSpectrums", {.body = "[]"});
        server.replyAlways("spectrumAccess", "getPendingAccessRequests", {.body = "[]"});
        server.replyAlways("spectrumAccess", "getMyAccessRequests", {.body = "[]"});
        auto stats = std::make_shared<protocol::AuthorDashboardStats>();
        stats->seatStats = std::make_shared<protocol::SeatUsageStats>();
        stats->consumptionStats = std::make_shared<protocol::ConsumptionOverview>();
        stats->activityStats = std::make_shared<protocol::StudentActivityOverview>();
        server.replyAlways("authorAnalytics", "getDashboardStats",
                           {.body = app_test::jsonText(stats->toJson())});
        protocol::SpectrumProducts products;
        products.spectrumProducts = {sample.product};
        server.replyAlways("spectrumProduct", "getOnesProducts",
                           {.body = app_test::jsonText(products.toJson())});
        server.replyAlways("spectrumProduct", "findProductSpectrumNodes",
                           {.body = app_test::jsonText(sample.product->toJson())});
        // Two edges join the same two nodes in opposite directions: section to problem 5 times,
        // problem to section 2 times. The chart must count them as 2 edges, not merge them. The
        // edge with 5 is both the first sent and the larger, and its child is the problem, which
        // the test expects as the target of the pair list's first row.
        protocol::DrillDownStats drills;
        for (const auto &[from, to, count] :
             {std::tuple{sample.section->id, sample.problem->id, 5},
              std::tuple{sample.problem->id, sample.section->id, 2}}) {
            auto edge = std::make_shared<protocol::DrillDownEdgeCount>();
            edge->parentNodeId = from;
            edge->childNodeId = to;
            edge->count = count;
            drills.edges.push_back(edge);
        }
        server.replyAlways("spectrumProduct", "getDrillDownStats",
                           {.body = app_test::jsonText(drills.toJson())});
    }

    // The ASSERT macros need a function returning void, so a failed wait is recorded with
    // ADD_FAILURE here and the caller checks the returned pointer itself.
    spectrum_management::AuthorDashboardView *openDashboard() {
        spectrum_management::DataPage *page = app_test::openDataTab(*running);
        if (!page)
            return nullptr;
        // Pressed only while it is off, since a press on a switch that is already on would turn it
        // off.
        if (!page->clientSwitch()->value())
            app_test::clickAt(page->clientSwitch());
        spectrum_management::AuthorDashboardView *dashboard = nullptr;
        // The view is looked up afresh on every poll, and its grid is waited for too, because
        // chooseFromSheet searches the grid for the card.
        if (!waitUntil([&] {
                dashboard = visible<spectrum_management::AuthorDashboardView>();
                return dashboard && dashboard->grid();
            }))
            ADD_FAILURE() << "the author's dashboard with its products";
        return dashboard;
    }

    // The product's card pressed and the sheet's entry titled `entry` pressed.
    void chooseFromSheet(spectrum_management::AuthorDashboardView *dashboard,
                         const QString &entry) {
        cards::SpectrumCard *card = nullptr;
        ASSERT_TRUE(waitUntil([&] {
            // The lookup is by type alone, which is enough because the server's reply holds a
            // single product.
            card = dashboard->grid()->findChild<cards::SpectrumCard *>();
            return card && app_test::placed(card->tapArea());
        }));
        ASSERT_TRUE(app_test::wheelIntoView(card->tapArea()));
        app_test::clickAt(card->tapArea());
        ui::Tile *tile = nullptr;
        ASSERT_TRUE(waitUntil([&] {
            ui::Overlay *sheet = topOverlay<ui::Overlay>();
            // findChild matches the tile's object name, not its visible text, so `entry` has to
            // equal that name exactly.
            tile = sheet ? sheet->findChild<ui::Tile *>(entry) : nullptr;
            return app_test::placed(tile);
        })) << entry.toStdString();
        // The sheet slides in: its slide is run to the end before the press.
        test_support::finishAnimations(window());
        // The tile's rectangle is translated into the window's coordinates and must lie wholly
        // inside it; otherwise the click could land outside what an author can reach.
        ASSERT_TRUE(
            window()->rect().contains(QRect(tile->mapTo(window(), QPoint(0, 0)), tile->size())));
        app_test::clickAt(tile);
    }

    DrillProduct sample;
};

TEST_F(DrillWindowTest, AnAuthorReadsAProductsDrillDownsAndPreviewsATarget) {
    ASSERT_NO_FATAL_FAILURE(launch(QSize(1100, 800)));
    ASSERT_NO_FATAL_FAILURE(app_test::signInOnLoginPage(*running));
    spectrum_management::AuthorDashboardView *dashboard = openDashboard();
    ASSERT_NE(dashboard, nullptr);

    ASSERT_NO_FATAL_FAILURE(chooseFromSheet(dashboard, QStringLiteral("浏览数据")));
    ASSERT_TRUE(waitUntil([&] { return topPath() == QStringLiteral("/data/author/7"); }))
        << topPath().toStdString();
    spectrum_management::AuthorSpectrumDataDetailPage *page = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        page = visible<spectrum_management::AuthorSpectrumDataDetailPage>();
        return page && page->chart() && app_test::placed(page->chart());
    }));
    EXPECT_EQ(page->header()->title(), QStringLiteral("代数初步"));
    EXPECT_EQ(page->chart()->edgeCount(), 2);
    // The body is compared as a whole string, so its key order and spacing count. The statistics
    // are asked for by spectrum id 300, not product id 7, and just once by the time the chart
    // stands.
    int asked = 0;
    for (const auto &request : server.requests())
        asked += request.body == R"({"spectrumId":300,"method":"getDrillDownStats"})";
    EXPECT_EQ(asked, 1);

    // "Vorlin概览", then the first pair's target.
    ui::Tabs *tabs = page->tabs();
    // The bar is one widget, so the press is aimed at the centre of the second tab's rectangle,
    // index 1.
    app_test::clickAt(tabs->bar(), Qt::LeftButton, tabs->tabRect(1).center());
    ASSERT_TRUE(waitUntil([&] { return tabs->currentIndex() == 1; }));
    spectrum_management::DrillPairTile *tile = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        // The list and its first row may not be there yet, so both are asked for again on each
        // poll.
        tile = page->pairList() ? page->pairList()->tileForRow(0) : nullptr;
        return app_test::placed(tile);
    }));
    app_test::clickAt(tile);
    node_content::PreviewNodePage *preview = nullptr;
    // The lambda assigns as it tests, so `preview` holds the overlay that ended the wait.
    ASSERT_TRUE(waitUntil([&] { return (preview = topOverlay<node_content::PreviewNodePage>()); }));
    // Row 0 is the pair from section to problem, so the preview must show the problem, with its
    // content taken from published product 7.
    EXPECT_EQ(preview->contentView()->args()->node->id, sample.problem->id);
    EXPECT_EQ(preview->contentView()->args()->contentSource,
              node_editing::ProblemContentSource::publishedProduct(7));
    // The preview is ended by a call, not a click, and the pending events are run before the page
    // beneath it is used again.
    preview->done();
    test_support::drainEvents();

    // Back on the dashboard, the product's map from the same sheet.
    ASSERT_TRUE(waitUntil(
        [&] { return app_test::placed(page->header()->findChild<app::FBackButton *>()); }));
    app_test::clickAt(page->header()->findChild<app::FBackButton *>());
    ASSERT_TRUE(waitUntil([&] { return topPath() == QStringLiteral("/"); }))
        << topPath().toStdString();
    // The dashboard is looked up again instead of reusing the earlier pointer, as the view may
    // have been rebuilt while the statistics page was open.
    ASSERT_TRUE(waitUntil([&] {
        dashboard = visible<spectrum_management::AuthorDashboardView>();
        return dashboard && dashboard->grid();
    }));
    ASSERT_NO_FATAL_FAILURE(chooseFromSheet(dashboard, QStringLiteral("树图预览")));
    ASSERT_TRUE(waitUntil([&] { return topPath() == QStringLiteral("/preview/7"); }))
        << topPath().toStdString();
    // The path alone does not prove that the map's page is on screen, so the view itself is
    // awaited as well.
    EXPECT_TRUE(
        waitUntil([&] { return visible<spectrum_management::PreviewMindmaps>() != nullptr; }));
}

}  // namespace
