// A product's drill-down statistics page against the fake server: the one call it makes, what
// both tabs show for each answer, the product without a spectrum, and the previews its pair
// list opens (a spectrum whose nodes do not form a tree toasts instead).

#include "app_fakes.h"
#include "features/spectrum_management/dashboard/themed_bar_chart.h"
#include "features/spectrum_management/statistics/author_data_drill_stats.h"
#include "features/spectrum_management/statistics/author_spectrum_data_detail_page.h"
#include "features/spectrum_management/statistics/drill_chart_view.h"
#include "features/spectrum_management/statistics/drill_views.h"
#include "lib/router/page_stack.h"
#include "lib/router/router.h"
#include "lib/ui/layout.h"
#include "lib/ui/plain_label.h"
#include "lib/ui/progress.h"
#include "lib/ui/tabs.h"
#include "lib/ui/theme.h"
#include "lib/ui/toasts.h"
#include "protocol/client/client.h"
#include "protocol/features/spectrum/analytics/analytics.h"
#include "protocol/features/spectrum/development/development.h"
#include "protocol/features/spectrum/general/general.h"
#include "protocol/features/spectrum/production/production.h"
#include "services/core/core_providers.h"
#include "services/node_editing/content_init_args.h"
#include "shared/mindmap/model/mindmap_index.h"
#include "shared/node_content/preview/preview_node_page.h"
#include "support/await_task.h"
#include "support/drain_events.h"
#include "support/fake_server.h"
#include "support/fake_session.h"
#include "support/widget_rendering.h"
#include "support/widget_test_helpers.h"
#include "widgets/shared/app_controls.h"

#include <QDir>
#include <QGraphicsRectItem>
#include <QGraphicsScene>
#include <QImage>
#include <QPainter>
#include <QStackedWidget>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace {

using spectrum_management::AuthorSpectrumDataDetailPage;
using Shown = AuthorSpectrumDataDetailPage::Shown;

// The id is a version 5 UUID computed from the name, so the same name yields the same id in each
// fixture and each run, and two nodes in one spectrum need different names.
std::shared_ptr<protocol::ServerNode> drillPageNode(const QString &name,
                                                    protocol::ServerNodeKind kind,
                                                    const QList<QUuid> &children = {}) {
    auto made = std::make_shared<protocol::ServerNode>();
    made->id = QUuid::createUuidV5(QUuid(), name);
    made->title = name;
    made->kind = kind;
    made->childrenIds = children;
    return made;
}

// Member order matters here: the default initialiser of section reads leaf->id, so leaf has to be
// declared, and therefore built, before it.
struct Fixture {
    std::shared_ptr<protocol::ServerNode> leaf =
        drillPageNode(QStringLiteral("定义域"), protocol::ServerNodeKind::problem);
    std::shared_ptr<protocol::ServerNode> section =
        drillPageNode(QStringLiteral("函数"), protocol::ServerNodeKind::section, {leaf->id});
    std::shared_ptr<protocol::ServerNode> blank =
        drillPageNode(QString(), protocol::ServerNodeKind::section);

    // Each call builds a new product and a new spectrum, so a test may reset fields on one without
    // touching another. The node pointers are shared with the fixture, though: a test that needs a
    // different node must put in a copy, and a test may compare nodes by pointer.
    std::shared_ptr<protocol::SpectrumProduct> product() const {
        auto spectrum = std::make_shared<protocol::Spectrum>();
        spectrum->id = 12;
        spectrum->spectrumName = QStringLiteral("高一数学·<b>函数</b>");
        spectrum->nodes = {section, leaf, blank};
        // Two roots, section and blank; leaf is reached only as a child of section.
        spectrum->rootNodeOrder = {section->id, blank->id};
        // One flow, which the preview test counts when it resolves the flow source.
        spectrum->solutionFlows = QList{std::make_shared<protocol::SolutionFlow>()};
        auto made = std::make_shared<protocol::SpectrumProduct>();
        made->id = 4;
        // Matches the id of the spectrum above, while the product id is 4 and the source spectrum
        // id is 3. With three different numbers an assertion tells which id was sent: the request
        // body and the preview expect 12, the content source expects 4.
        made->spectrumId = 12;
        made->sourceSpectrumId = 3;
        made->name = QStringLiteral("函数");
        made->spectrum = spectrum;
        return made;
    }

    // Each tuple is parent, child, count. The body goes through the protocol type's own toJson, so
    // it keeps the field names of the protocol, and an empty list gives valid statistics without
    // edges.
    QByteArray statsJson(const QList<std::tuple<QUuid, QUuid, int>> &edges) const {
        protocol::DrillDownStats stats;
        for (const auto &[from, to, count] : edges) {
            auto edge = std::make_shared<protocol::DrillDownEdgeCount>();
            edge->parentNodeId = from;
            edge->childNodeId = to;
            edge->count = count;
            stats.edges.push_back(edge);
        }
        return app_test::jsonText(stats.toJson());
    }
    // Four edges around an id that no node of the spectrum has. It is the parent in the third edge
    // and the child in the fourth, and only the fourth loses its row in the pair list: 4 edges in
    // the chart, 3 rows in the list. The second edge has the highest count, 6, and is the one that
    // tests address as index 1.
    QByteArray sampleJson() const {
        const QUuid gone = QUuid::createUuidV5(QUuid(), QStringLiteral("gone"));
        return statsJson({{section->id, leaf->id, 3},
                          {section->id, blank->id, 6},
                          {gone, section->id, 1},
                          {section->id, gone, 2}});
    }
};

class AuthorDataDetailPageTest : public ::testing::Test {
protected:
    // Everything the page fetches goes through clientProvider, overridden here with a client aimed
    // at the fake server. No window is made yet, which leaves a test free to choose the brightness
    // first.
    void SetUp() override {
        client = std::make_shared<protocol::Client>(server.url());
        client->setAuthKeyProvider(std::make_shared<test_support::FakeSession>());
        root = state::Container::root({app::clientProvider.overrideWithValue(client)});
    }
    void TearDown() override {
        // The order of the teardown counts. Overlays are finished and the router sent home while
        // window and container still exist, and the events are drained so that deferred deletions
        // run then. The window goes next, and the container its widgets are attached to is
        // disposed last. The guards cover a test that ended before it built a window.
        if (window)
            for (ui::Overlay *overlay : ui::Overlay::openOverlays(window.get()))
                overlay->done();
        if (router)
            router->go(QStringLiteral("/"));
        test_support::drainEvents();
        window.reset();
        test_support::drainEvents();
        root->dispose();
        test_support::drainEvents();
    }

    void showWindow(ui::Brightness brightness = ui::Brightness::light, QSize size = {640, 720}) {
        router.reset();
        window = std::make_unique<QWidget>();
        // Container and theme are put on the window before the router builds a page, so pages come
        // up with both in place.
        state::Container::attach(window.get(), root);
        (new ui::ThemeHost(window.get()))
            ->setTheme(ui::themeFor(ui::PaletteName::zinc, brightness), false);
        window->setAutoFillBackground(true);
        auto *layout = new QVBoxLayout(window.get());
        layout->setContentsMargins(0, 0, 0, 0);
        area = new ui::ToastArea();
        layout->addWidget(area);
        router = std::make_unique<router::Router>(
            QList<router::Route>{
                {QStringLiteral("/"), QStringLiteral("home"),
                 [](const router::RouteMatch &) { return new QWidget(); }},
                {QStringLiteral("/data/author/:spectrumProductId"),
                 QStringLiteral("authorDataDetail"),
                 [](const router::RouteMatch &match) {
                     // The product travels as the route's extra, not in the path. any_cast needs
                     // exactly a shared_ptr to a non-const SpectrumProduct and throws bad_any_cast
                     // for another type or a missing extra.
                     return new AuthorSpectrumDataDetailPage(
                         std::any_cast<std::shared_ptr<protocol::SpectrumProduct>>(match.extra));
                 }},
            },
            QStringLiteral("/"));
        stack = new router::PageStack(router.get());
        area->setChild(stack);
        window->resize(size);
        window->show();
        // A fatal assertion returns from this helper only; the calling test carries on after it.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    }

    // Opens the page and waits until it shows something other than its spinner.
    AuthorSpectrumDataDetailPage *open(std::shared_ptr<protocol::SpectrumProduct> product,
                                       bool settle = true) {
        // The first open builds a light window; later opens in the same test reuse it, as does a
        // test that called showWindow itself.
        if (!window)
            showWindow();
        router->push(QStringLiteral("/data/author/%1").arg(product->id.value_or(0)), product);
        AuthorSpectrumDataDetailPage *page = nullptr;
        // The top page is looked up again on each poll, because the push may not have taken effect
        // yet. A page without tabs counts as settled, since it has no answer to wait for. With
        // settle off the wait ends as soon as the page is on top, even if it is loading. This is a
        // non-fatal check, as the function returns a value, so callers test the result for null.
        EXPECT_TRUE(test_support::waitUntil([&] {
            page = qobject_cast<AuthorSpectrumDataDetailPage *>(stack->topPage());
            return page && (!settle || !page->tabs() ||
                            (page->shown() != Shown::none && page->shown() != Shown::loading));
        }));
        test_support::drainEvents();
        return page;
    }

    // Counts over the server's whole request log, so the number adds up across visits within a
    // test.
    int drillCalls() const {
        int calls = 0;
        for (const auto &request : server.requests())
            calls += request.method == QStringLiteral("getDrillDownStats");
        return calls;
    }

    // Looks at the content widget itself, not at its children: true only if it is a QLabel whose
    // text matches exactly.
    static bool shows(QWidget *content, const QString &text) {
        if (auto *label = qobject_cast<QLabel *>(content))
            return label->text() == text;
        return false;
    }

    // Events are drained first so that pending layout and tab changes are in the picture. The file
    // name joins name and brightness, for example drill-page-chart-dark. GALLERY_DIR is a macro
    // the build has to define as a string literal.
    void renderGallery(const QString &name, ui::Brightness brightness) const {
        test_support::drainEvents();
        const QString file = QStringLiteral("%1-%2").arg(name, brightness == ui::Brightness::dark
                                                                   ? QStringLiteral("dark")
                                                                   : QStringLiteral("light"));
        EXPECT_TRUE(test_support::saveRendering(window.get(), QStringLiteral(GALLERY_DIR), file))
            << file.toStdString();
    }

    Fixture fixture;
    test_support::FakeServer server;
    std::shared_ptr<protocol::Client> client;
    std::shared_ptr<state::Container> root;
    std::unique_ptr<QWidget> window;
    // Owned by the window through its layout, so the pointer is valid only as long as that window
    // and is set anew by showWindow.
    ui::ToastArea *area = nullptr;
    std::unique_ptr<router::Router> router;
    router::PageStack *stack = nullptr;
};

// The answer is held back by the server at first, which keeps the loading state in place long
// enough to check it in both tabs.
TEST_F(AuthorDataDetailPageTest, OneCallServesBothTabsAndEachVisitFetchesAgain) {
    server.replyAlways("spectrumProduct", "getDrillDownStats",
                       {.body = fixture.sampleJson(), .held = true});
    // Settling is turned off: with the reply held the page stays on loading, and the wait would
    // run into its time limit.
    AuthorSpectrumDataDetailPage *page = open(fixture.product(), false);
    ASSERT_NE(page, nullptr);
    ASSERT_TRUE(test_support::waitUntil([&] { return server.heldReplies() == 1; }));
    // Gives a second request, if the other tab were to send one, the chance to arrive before the
    // requests are counted.
    test_support::drainEvents();
    EXPECT_EQ(page->shown(), Shown::loading);
    EXPECT_NE(page->chartTabContent()->findChild<ui::CircularProgress *>(), nullptr);
    EXPECT_NE(page->pairTabContent()->findChild<ui::CircularProgress *>(), nullptr);
    ASSERT_EQ(server.requests().size(), 1);
    EXPECT_EQ(server.requests()[0].endpoint, QStringLiteral("spectrumProduct"));
    // Compared byte for byte, so key order and spacing count too. The 12 is the spectrum's id, not
    // the product's.
    EXPECT_EQ(server.requests()[0].body,
              QByteArray(R"({"spectrumId":12,"method":"getDrillDownStats"})"));
    // The title is the spectrum's name, as written.
    EXPECT_EQ(page->header()->title(), QStringLiteral("高一数学·<b>函数</b>"));
    ASSERT_NE(page->tabs(), nullptr);
    EXPECT_EQ(page->tabs()->tabText(0), QStringLiteral("统计图"));
    EXPECT_EQ(page->tabs()->tabText(1), QStringLiteral("Vorlin概览"));
    EXPECT_EQ(page->tabs()->currentIndex(), 0);

    server.releaseHeld();
    ASSERT_TRUE(test_support::waitUntil([&] { return page->shown() == Shown::data; }));
    ASSERT_NE(page->chart(), nullptr);
    ASSERT_NE(page->pairList(), nullptr);
    EXPECT_EQ(page->chart()->edgeCount(), 4);
    EXPECT_EQ(page->pairList()->rowCount(), 3) << "the pair whose target is gone has no row";
    // A real click in the middle of the second tab, so the tab bar's own mouse handling is covered
    // as well.
    QTest::mouseClick(page->tabs()->bar(), Qt::LeftButton, {}, page->tabs()->tabRect(1).center());
    EXPECT_EQ(page->tabs()->currentIndex(), 1);
    test_support::drainEvents();
    // Still one call after both tabs have been shown: they draw on the same answer.
    EXPECT_EQ(drillCalls(), 1);

    router->pop();
    test_support::drainEvents();
    // Leaving the page lets go of the statistics kept for spectrum 12. If the container still held
    // them, the next visit could show the old answer without a call.
    EXPECT_FALSE(root->holds(spectrum_management::authorDataDrillStatsProvider(12)));
    // Replaces the held reply with an immediate one, because the second open waits for the page to
    // settle.
    server.replyAlways("spectrumProduct", "getDrillDownStats", {.body = fixture.sampleJson()});
    page = open(fixture.product());
    EXPECT_EQ(page->shown(), Shown::data);
    EXPECT_EQ(drillCalls(), 2);
}

// The rows run one after the other in the same window, each with its own scripted answer and a
// newly opened page.
TEST_F(AuthorDataDetailPageTest, EmptyAbsentAndFailedAnswersShowInBothTabs) {
    const struct {
        const char *name;
        test_support::FakeServer::Reply reply;
        Shown shown;
    } rows[] = {
        {"no edges", {.body = fixture.statsJson({})}, Shown::empty},
        // The endpoint promises a value: null breaks the protocol and reads as a failure.
        {"null", {.body = "null"}, Shown::error},
        {"refused", {.status = 500, .body = "{}"}, Shown::error},
    };
    for (const auto &row : rows) {
        server.replyAlways("spectrumProduct", "getDrillDownStats", row.reply);
        AuthorSpectrumDataDetailPage *page = open(fixture.product());
        ASSERT_NE(page, nullptr) << row.name;
        EXPECT_EQ(page->shown(), row.shown) << row.name;
        // Both tabs are checked each time, although only the first is in front: the state has to
        // reach the hidden one as well.
        for (QWidget *content : {page->chartTabContent(), page->pairTabContent()}) {
            if (row.shown == Shown::empty) {
                EXPECT_TRUE(shows(content, QStringLiteral("暂无下钻数据"))) << row.name;
            } else {
                EXPECT_NE(qobject_cast<app::OnErrorWidget *>(content), nullptr) << row.name;
            }
        }
        // Chart and pair list exist only for an answer with data, so a caller has to expect null
        // in the other states.
        EXPECT_EQ(page->chart(), nullptr) << row.name;
        EXPECT_EQ(page->pairList(), nullptr) << row.name;
        // The header stays usable: its back button leaves.
        auto *back = page->header()->findChild<app::FBackButton *>();
        ASSERT_NE(back, nullptr) << row.name;
        // Back to home before the next row. This also drops the statistics of spectrum 12, without
        // which the next row could be shown this row's answer.
        router->pop();
        test_support::drainEvents();
    }
}

TEST_F(AuthorDataDetailPageTest, AProductWithoutASpectrumOrSpectrumIdMakesNoCall) {
    // Two separate products, each lacking one thing: the first keeps its spectrumId but has no
    // spectrum, the second keeps the spectrum but has no id to ask with.
    auto noSpectrum = fixture.product();
    noSpectrum->spectrum.reset();
    auto noId = fixture.product();
    noId->spectrumId.reset();
    for (const auto &product : {noSpectrum, noId}) {
        AuthorSpectrumDataDetailPage *page = open(product);
        ASSERT_NE(page, nullptr);
        EXPECT_EQ(page->tabs(), nullptr);
        EXPECT_TRUE(page->header()->title().isEmpty());
        EXPECT_NE(page->header()->findChild<app::FBackButton *>(), nullptr);
        bool notice = false;
        // Visibility is part of the check, so a notice that exists but is hidden does not count.
        for (QLabel *label : page->findChildren<QLabel *>())
            notice =
                notice || (label->isVisible() && label->text() == QStringLiteral("题谱数据异常"));
        EXPECT_TRUE(notice);
        router->pop();
        test_support::drainEvents();
    }
    // Checked after both visits and their drained events, so a late request would be seen too.
    EXPECT_TRUE(server.requests().isEmpty());
}

TEST_F(AuthorDataDetailPageTest, ATappedTargetOpensItsPreviewFromThePublishedProduct) {
    server.replyAlways("spectrumProduct", "getDrillDownStats", {.body = fixture.sampleJson()});
    AuthorSpectrumDataDetailPage *page = open(fixture.product());
    ASSERT_NE(page, nullptr);
    QTest::mouseClick(page->tabs()->bar(), Qt::LeftButton, {}, page->tabs()->tabRect(1).center());
    test_support::drainEvents();
    // Row 1 is the second edge, section to blank with count 6: the rows follow the order of the
    // answer here, not the size of the count. The tab was switched first so that the tile is
    // visible when clicked.
    ASSERT_NE(page->pairList()->tileForRow(1), nullptr);
    QTest::mouseClick(page->pairList()->tileForRow(1), Qt::LeftButton);
    node_content::PreviewNodePage *preview = nullptr;
    // The preview opens as an overlay on the window, not as a page of the stack, so it is looked
    // for as the last open overlay.
    ASSERT_TRUE(test_support::waitUntil([&] {
        const auto overlays = ui::Overlay::openOverlays(window.get());
        preview = overlays.isEmpty()
                      ? nullptr
                      : qobject_cast<node_content::PreviewNodePage *>(overlays.last());
        return preview != nullptr;
    }));
    const auto &args = *preview->contentView()->args();
    EXPECT_EQ(args.spectrumId, 12);
    // Pointer equality: the preview receives the very node the spectrum holds, not a copy. The
    // node is blank, so an empty title does not keep a target from opening.
    EXPECT_EQ(args.node, fixture.blank);
    EXPECT_EQ(args.initialProblemIndex, 0);
    EXPECT_FALSE(args.viewerReadonly);
    // The content is read under the product id 4, while spectrumId above stays 12.
    EXPECT_EQ(args.contentSource, node_editing::ProblemContentSource::publishedProduct(4));
    EXPECT_FALSE(args.viewerPreviewSource.has_value());
    EXPECT_FALSE(args.learningSpectrumId.has_value());
    ASSERT_TRUE(args.flowSource.has_value());
    EXPECT_EQ(args.flowSource->resolve().size(), 1);
    ASSERT_NE(args.index, nullptr);
    // The index is built from the product's own nodes: section has leaf as its one child.
    EXPECT_EQ(args.index->getChildren(*fixture.section).size(), 1);
}

TEST_F(AuthorDataDetailPageTest, ASpectrumThatIsNoTreeToastsAndOpensNothing) {
    server.replyAlways("spectrumProduct", "getDrillDownStats", {.body = fixture.sampleJson()});
    auto product = fixture.product();
    // The section names a child the spectrum does not hold.
    auto broken = std::make_shared<protocol::ServerNode>(*fixture.section);
    // Changes the copy, leaving the fixture's section as it was. The copy keeps the section's id,
    // so the root order still points at a node that exists and only the child is unresolved.
    broken->childrenIds = {QUuid::createUuidV5(QUuid(), QStringLiteral("missing"))};
    product->spectrum->nodes[0] = broken;
    AuthorSpectrumDataDetailPage *page = open(product);
    ASSERT_NE(page, nullptr);
    page->tabs()->setCurrentIndex(1);
    test_support::drainEvents();
    // Row 0 leads to leaf, which the spectrum does hold. The target is therefore found, and it is
    // the building of the index that fails.
    ASSERT_NE(page->pairList()->tileForRow(0), nullptr);
    // Created before the click, so that the line logged while the preview is being opened is
    // captured.
    app_test::LogCapture log;
    QTest::mouseClick(page->pairList()->tileForRow(0), Qt::LeftButton);
    ASSERT_TRUE(test_support::waitUntil([&] { return !area->toasts().isEmpty(); }));
    bool tagged = false;
    for (const QString &line : log.lines())
        tagged = tagged ||
                 (line.contains(QStringLiteral("[AuthorSpectrumDataDetailPage._openPreview]")) &&
                  line.contains(QStringLiteral("MindMapIndex")));
    EXPECT_TRUE(tagged) << log.lines().join('\n').toStdString();
    // Drained once more after the toast, so that an overlay opened late would still be caught
    // below.
    test_support::drainEvents();
    EXPECT_TRUE(ui::Overlay::openOverlays(window.get()).isEmpty());
    EXPECT_EQ(stack->topPage(), page) << "no navigation";
}

// Five stills for each brightness, ten in all: chart, pairs, empty, error and no spectrum. Each
// pass builds a new window, and each page is popped before the next reply is scripted.
TEST_F(AuthorDataDetailPageTest, Gallery) {
    auto broken = fixture.product();
    broken->spectrum.reset();
    for (const auto brightness : {ui::Brightness::light, ui::Brightness::dark}) {
        showWindow(brightness);
        server.replyAlways("spectrumProduct", "getDrillDownStats", {.body = fixture.sampleJson()});
        AuthorSpectrumDataDetailPage *page = open(fixture.product());
        ASSERT_NE(page, nullptr);
        // The bars grow over 150 ms: the still waits for the tallest to reach its height.
        const double tallest = page->chart()->barRect(1).height();
        ASSERT_GT(tallest, 0);
        const QColor primary = ui::themeOf(page).primary;
        // barRect(1) gives the final height of the bar for count 6, the highest in the sample. The
        // scene is polled for visible rectangles filled with the primary colour, which tells bars
        // from other items, and the highest of them may fall 2 short: a bar of 200 passes from
        // 198.
        ASSERT_TRUE(test_support::waitUntil([&] {
            double grown = 0;
            for (QGraphicsItem *item : page->chart()->chart()->scene()->items())
                if (auto *bar = dynamic_cast<QGraphicsRectItem *>(item);
                    bar && bar->isVisible() && bar->brush().color() == primary)
                    grown = std::max(grown, bar->rect().height());
            return grown >= tallest - 2;
        }));
        renderGallery(QStringLiteral("drill-page-chart"), brightness);
        page->tabs()->setCurrentIndex(1);
        renderGallery(QStringLiteral("drill-page-pairs"), brightness);
        router->pop();
        test_support::drainEvents();

        server.replyAlways("spectrumProduct", "getDrillDownStats", {.body = fixture.statsJson({})});
        open(fixture.product());
        renderGallery(QStringLiteral("drill-page-empty"), brightness);
        router->pop();
        test_support::drainEvents();

        server.replyAlways("spectrumProduct", "getDrillDownStats", {.status = 500, .body = "{}"});
        open(fixture.product());
        renderGallery(QStringLiteral("drill-page-error"), brightness);
        router->pop();
        test_support::drainEvents();

        // Needs no scripted reply, since this page makes no call.
        open(broken);
        renderGallery(QStringLiteral("drill-page-no-spectrum"), brightness);
        router->pop();
        test_support::drainEvents();
    }
}

}  // namespace
