// The published products against the fake server: the product map's request and its failures,
// what each moderation status shows on the products page and offers on the preview, where the
// preview's buttons and the cards lead, what a node tap hands the node preview, and the grid's
// columns and cells.

#include "features/spectrum_management/products/product_grid.h"
#include "features/spectrum_management/products/product_grid_layout.h"
#include "lib/ui/buttons.h"
#include "lib/ui/progress.h"
#include "lib/ui/tile.h"
#include "products_fixture.h"
#include "services/config/route_providers.h"
#include "services/node_editing/content_init_args.h"
#include "shared/cards/moderation_badge.h"
#include "shared/mindmap/model/non_edit_mind_map_state.h"
#include "shared/mindmap/views/mindmap_view.h"
#include "shared/mindmap/views/show_index.h"
#include "shared/node_content/preview/preview_node_page.h"
#include "shared/seats/seat_grant_dialog.h"
#include "support/qt_printers.h"

#include <QScrollArea>
#include <QScrollBar>
#include <QSet>
#include <QVBoxLayout>

namespace products_test {
namespace {

using protocol::ModerationStatus;
using spectrum_management::ProductCell;
using spectrum_management::ProductGrid;
using spectrum_management::productMindMapProvider;
using test_support::waitUntil;

// ---- The product map ---------------------------------------------------------------------

TEST_F(ProductsFixture, TheProductMapAsksForTheProductByIdAndIndexesItsSpectrum) {
    // The reply has to stand before the listen below, which is what starts the fetch. Asking for
    // the provider sends nothing: the request count checked later is still one after three members
    // were named.
    scriptProductMap(productJson(product(4, QStringLiteral("函数"))));
    const auto &member = productMindMapProvider(4);
    EXPECT_EQ(member.name(), "productMindMapProvider(4)");
    EXPECT_EQ(&member, &productMindMapProvider(4)) << "one member per id";
    EXPECT_NE(&member, &productMindMapProvider(5));

    // The returned handle keeps the member alive, and dropping it at the end of the test lets the
    // member go. The callback is empty because the test polls with read() instead.
    auto watch = root->listen(member, [](auto *, auto &) {});
    ASSERT_TRUE(waitUntil([&] { return !root->read(member).isLoading(); }));
    // The polling above reads the member many times, yet one request goes out: reading a loading
    // member does not fetch again.
    ASSERT_EQ(server.requests().size(), 1);
    EXPECT_EQ(server.requests()[0].endpoint, QStringLiteral("spectrumProduct"));
    // Compared as bytes, so the order of the keys counts as well as their values.
    EXPECT_EQ(server.requests()[0].body,
              QByteArray(R"({"spectrumProductId":4,"method":"findProductSpectrumNodes"})"));
    ASSERT_TRUE(root->read(member).hasData());
    const spectrum_management::ProductMindMap map = *root->read(member).value();
    EXPECT_EQ(map->product->id, 4);
    EXPECT_EQ(map->spectrum, map->product->spectrum);
    // idOf turns a title into the node's id, so the test can look nodes up by name. The top node
    // bears the product's own name, and its children must come in the order of the tree.
    const auto top = map->index.nodeMap().value(idOf(QStringLiteral("函数")));
    ASSERT_NE(top, nullptr);
    QStringList children;
    for (const auto &child : map->index.getChildren(*top))
        children << child->title;
    EXPECT_EQ(children, (QStringList{QStringLiteral("定义"), QStringLiteral("性质")}));

    // Unwatched, the member goes; the next watcher fetches again.
    watch = {};
    // The member is let go while events are handled, not at the moment the handle is dropped, so
    // the check needs this drain first.
    test_support::drainEvents();
    EXPECT_FALSE(root->holds(member));
}

// A preview that cannot load shows, without a header, the user's message: the missing product
// named as such, any other failure in the error handler's words, never the error's own text;
// "重试" asks the server again, and its map shows.
TEST_F(ProductsFixture, APreviewThatCannotLoadShowsTheMessageWithoutAHeaderAndRetryLoadsIt) {
    // Two answers that arrive well but cannot be shown: one has no spectrum, the other has a node
    // whose child id belongs to no node, so it fails when the tree is indexed. The first counts as
    // a missing product, the second as a general failure.
    auto withoutSpectrum = product(4, QStringLiteral("函数"));
    withoutSpectrum->spectrum = nullptr;
    auto brokenTree = product(4, QStringLiteral("函数"));
    brokenTree->spectrum->nodes[1]->childrenIds = {idOf(QStringLiteral("不存在"))};
    struct Row {
        const char *name;
        test_support::FakeServer::Reply reply;
        QString message;
    };
    // The first two rows share one message, as a product without a spectrum is as good as none.
    // The third must not reveal what was wrong with the tree, and the fourth has the words for a
    // refused request.
    const Row rows[] = {
        {"no product", {.body = "null"}, QStringLiteral("未查到已发布题谱")},
        {"no spectrum", {.body = productJson(withoutSpectrum)}, QStringLiteral("未查到已发布题谱")},
        {"a node naming a missing child",
         {.body = productJson(brokenTree)},
         QStringLiteral("发生错误，请稍后重试")},
        {"refused", {.status = 500, .body = "{}"}, QStringLiteral("请求失败，请稍后重试")},
    };
    showWindow();
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        // Replaces the good reply that the row before left behind for its retry. Set after open(),
        // it could come too late for the request.
        server.replyAlways("spectrumProduct", "findProductSpectrumNodes", row.reply);
        open(QStringLiteral("/preview/4"));
        ASSERT_TRUE(waitSettled());
        auto *error = previewPage()->findChild<app::OnErrorWidget *>();
        ASSERT_NE(error, nullptr);
        EXPECT_EQ(error->errorText(), row.message);
        // The failed page has neither header nor map, and both are checked again after the retry,
        // so the change from one view to the other is seen in full.
        EXPECT_EQ(previewPage()->findChild<ui::Header *>(), nullptr);
        EXPECT_EQ(previewPage()->mapView(), nullptr);
        ASSERT_NE(error->retryButton(), nullptr);
        EXPECT_EQ(error->retryButton()->text(), QStringLiteral("重试"));

        // The good reply must be in place before the click, because the click itself sends the new
        // request.
        scriptProductMap(productJson(product(4, QStringLiteral("函数"))));
        QTest::mouseClick(error->retryButton(), Qt::LeftButton);
        ASSERT_TRUE(waitUntil([&] { return previewPage()->mapView() != nullptr; }));
        EXPECT_NE(previewPage()->findChild<ui::Header *>(), nullptr);
        // The map's view can appear before the old error view is gone, so the events are drained
        // before looking for the latter.
        test_support::drainEvents();
        EXPECT_EQ(previewPage()->findChild<app::OnErrorWidget *>(), nullptr);
        // Leaving the page ends its watch on product 4, so the member goes and the next row, which
        // uses the same id, fetches afresh instead of showing this row's map.
        router->go(QStringLiteral("/"));
        test_support::drainEvents();
    }
}

// ---- Moderation status -------------------------------------------------------------------

struct StatusRow {
    // The status under test; it goes into the product sent by the server, and the fields below are
    // what the pages must make of it.
    ModerationStatus status;
    const char *name;
    // The badge's text on the products page. Empty means that the status shows no words there.
    QString badge;
    // Whether the preview offers the errata button.
    bool errata;
    // Whether the preview offers the button that leads to the withdrawal.
    bool unpublish;
};

// A suspicious pass looks and acts like a pass, so the user sees no difference. A pending product
// offers neither button, and no status offers both. A new status needs a row here and a new cell
// count in the test below.
const StatusRow statusRows[] = {
    {ModerationStatus::passed, "passed", QString(), true, false},
    {ModerationStatus::pending, "pending", QStringLiteral("审核中"), false, false},
    {ModerationStatus::rejected, "rejected", QStringLiteral("未通过"), false, true},
    {ModerationStatus::suspiciousPass, "suspiciousPass", QString(), true, false},
};

// Works in two halves: one products page with all four statuses side by side, then a preview
// opened for each status in turn.
TEST_F(ProductsFixture, EachStatusShowsItsBadgeAndOffersItsPreviewButtons) {
    QList<ProductPtr> list;
    // Ids run from 1 to 4 in the order of the table, so cell i can be held against statusRows[i]
    // below.
    for (const StatusRow &row : statusRows)
        list.push_back(product(list.size() + 1, QString::fromLatin1(row.name), row.status));
    scriptProducts(list);
    open(QStringLiteral("/production-spectrums"));
    ASSERT_TRUE(waitSettled());
    ProductGrid *grid = productsPage()->grid();
    ASSERT_NE(grid, nullptr);
    ASSERT_EQ(grid->cells().size(), 4);
    for (int i = 0; i < 4; ++i) {
        auto *cell = qobject_cast<ProductCell *>(grid->cells()[i]);
        ASSERT_NE(cell, nullptr) << statusRows[i].name;
        // The badge widget is there for every status, also for those without words; an empty text
        // is what stands for no badge. A null and an empty QString compare equal, so QString() in
        // the table fits both.
        auto *badge = qobject_cast<cards::ModerationBadge *>(cell->badge());
        EXPECT_EQ(badge->text(), statusRows[i].badge) << statusRows[i].name;
    }

    for (const StatusRow &row : statusRows) {
        // Every round previews product 4, so the page of the round before has to go first, or its
        // map, loaded with another status, could be shown again.
        router->go(QStringLiteral("/"));
        test_support::drainEvents();
        scriptProductMap(productJson(product(4, QStringLiteral("函数"), row.status)));
        open(QStringLiteral("/preview/4"));
        ASSERT_TRUE(waitSettled()) << row.name;
        auto *page = previewPage();
        ASSERT_NE(page->mapView(), nullptr) << row.name;
        EXPECT_NE(page->showIndex(), nullptr);
        EXPECT_EQ(page->findChild<ui::Header *>()->title(), QStringLiteral("预览已发布题谱"));
        // buttonWithText gives null when no such button exists; comparing with null turns presence
        // into a bool, so one line checks both that a button is offered and that it is withheld.
        EXPECT_EQ(buttonWithText(page, QStringLiteral("发布勘误")) != nullptr, row.errata)
            << row.name;
        EXPECT_EQ(buttonWithText(page, QStringLiteral("修改并重新发布")) != nullptr, row.unpublish)
            << row.name;
    }
}

TEST_F(ProductsFixture, APreviewedProductWithoutAnIdOffersNeitherButton) {
    showWindow();
    // The two statuses that would otherwise offer a button: errata for the passed product,
    // withdrawal for the rejected one. With any other choice the missing id would prove nothing.
    for (const ModerationStatus status : {ModerationStatus::passed, ModerationStatus::rejected}) {
        auto made = product(4, QStringLiteral("函数"), status);
        // The route still names product 4, but the answer carries no id. The buttons must follow
        // the product received, not the id in the path, while the map itself still shows.
        made->id.reset();
        scriptProductMap(productJson(made));
        open(QStringLiteral("/preview/4"));
        ASSERT_TRUE(waitSettled());
        EXPECT_NE(previewPage()->mapView(), nullptr);
        EXPECT_EQ(previewPage()->errataButton(), nullptr);
        EXPECT_EQ(previewPage()->unpublishButton(), nullptr);
        router->go(QStringLiteral("/"));
        test_support::drainEvents();
    }
}

// ---- Where the preview leads -------------------------------------------------------------

TEST_F(ProductsFixture, ErrataOpenTheErrataRouteWithThePublishedVersion) {
    // A suspicious pass offers errata as a pass does. Version 12 is set by hand so that the value
    // can be recognised in the route's extra, where 4 is the product's id.
    auto made = product(4, QStringLiteral("函数"), ModerationStatus::suspiciousPass);
    made->spectrum->spectrumVersion = 12;
    scriptProductMap(productJson(made));
    open(QStringLiteral("/preview/4"));
    ASSERT_TRUE(waitSettled());
    QTest::mouseClick(previewPage()->errataButton(), Qt::LeftButton);
    test_support::drainEvents();

    EXPECT_EQ(router->top().path, QStringLiteral("/errata/4"));
    EXPECT_EQ(topPage()->objectName(), QStringLiteral("errataPage"));
    // The pointer form of any_cast gives null for another type instead of throwing, so a wrong
    // extra fails at the next line with a plain message.
    const auto *extra = std::any_cast<app::MindmapEditRouteExtra>(&router->top().extra);
    ASSERT_NE(extra, nullptr);
    // The whole extra is compared at once: the errata mode, product 4 and version 12 must arrive
    // together, with the first field left empty.
    EXPECT_EQ(*extra,
              (app::MindmapEditRouteExtra{std::nullopt, app::MindmapEditorMode::errata, 4, 12}));
    EXPECT_TRUE(router->canPop()) << "pushed over the preview";
}

TEST_F(ProductsFixture, ANodeTapOpensItsPreviewFromThePublishedProduct) {
    // Takes the flows away altogether, which differs from an empty list in the JSON. The node
    // preview must cope with both the present and the absent field.
    auto withoutFlows = product(4, QStringLiteral("函数"));
    withoutFlows->spectrum->solutionFlows.reset();
    struct Row {
        const char *name;
        ProductPtr product;
        QList<QUuid> flows;
    };
    const Row rows[] = {
        {"the spectrum's flows",
         product(4, QStringLiteral("函数")),
         {idOf(QStringLiteral("flow"))}},
        {"no flows", withoutFlows, {}},
    };
    showWindow();
    for (const Row &row : rows) {
        scriptProductMap(productJson(row.product));
        open(QStringLiteral("/preview/4"));
        ASSERT_TRUE(waitSettled()) << row.name;
        mindmap::MindmapView *map = previewPage()->mapView();
        const QUuid tapped = idOf(QStringLiteral("性质"));
        // A negative row would mean that the map does not show the node. This is checked first,
        // since the row is used to find where to click.
        const int at = map->rowOf(tapped);
        ASSERT_GE(at, 0) << row.name;
        // The chip's rectangle is in the view's own coordinates, so its centre can be clicked
        // directly on the map widget.
        QTest::mouseClick(map, Qt::LeftButton, {}, map->chipRectInView(at).center().toPoint());
        node_content::PreviewNodePage *preview = nullptr;
        ASSERT_TRUE(waitUntil([&] {
            // The preview opens as an overlay and not as a route, so it is looked for among the
            // open overlays by type until it appears.
            for (ui::Overlay *overlay : overlays())
                if (auto *found = qobject_cast<node_content::PreviewNodePage *>(overlay))
                    preview = found;
            return preview != nullptr;
        })) << row.name;

        // A reference into the preview's own arguments, so all checks on it come before done()
        // closes the preview.
        const node_editing::ContentInitArgs &args = *preview->contentView()->args();
        // The spectrum's id is 104 while its product's id is 4. The two must not be mixed up: the
        // content source below is named by the product's id.
        EXPECT_EQ(args.spectrumId, 104) << row.name;
        ASSERT_NE(args.node, nullptr);
        EXPECT_EQ(args.node->id, tapped);
        ASSERT_NE(args.index, nullptr);
        // The whole index is handed over, with the top node and its two children, and not just the
        // tapped node.
        EXPECT_EQ(args.index->nodeMap().size(), 3);
        EXPECT_EQ(args.index->nodeMap().value(tapped), args.node) << "the map's own record";
        EXPECT_EQ(args.initialProblemIndex, 0);
        EXPECT_FALSE(args.viewerReadonly) << "problems load";
        EXPECT_EQ(args.contentSource, node_editing::ProblemContentSource::publishedProduct(4));
        // A flow source is given even when the product has no flows; in that row it resolves to an
        // empty list. Code that reads it can therefore tell "no flows" from "no source".
        ASSERT_TRUE(args.flowSource.has_value());
        QList<QUuid> flows;
        for (const auto &flow : args.flowSource->resolve())
            flows.push_back(flow->id);
        EXPECT_EQ(flows, row.flows) << row.name;

        // Closed before the next row, or the search through the overlays could find this preview
        // again and check the wrong arguments.
        preview->done();
        router->go(QStringLiteral("/"));
        test_support::drainEvents();
    }
}

// Follows the withdrawal as far as its confirmation and then cancels, so no reply for the
// withdrawal itself needs scripting.
TEST_F(ProductsFixture, ARejectedProductOffersItsWithdrawal) {
    scriptProductMap(productJson(product(4, QStringLiteral("函数"), ModerationStatus::rejected)));
    open(QStringLiteral("/preview/4"));
    ASSERT_TRUE(waitSettled());
    ui::Button *unpublish = previewPage()->unpublishButton();
    ASSERT_NE(unpublish, nullptr);
    // The button's look warns that the step takes something back.
    EXPECT_EQ(unpublish->variant(), ui::ButtonVariant::destructive);
    QTest::mouseClick(unpublish, Qt::LeftButton);
    ui::Overlay *dialog = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        dialog = overlayNamed(QStringLiteral("UnpublishConfirmDialog"));
        return dialog != nullptr;
    }));
    EXPECT_EQ(qobject_cast<ui::Dialog *>(dialog)->titleLabel()->text(),
              QStringLiteral("修改并重新发布"));
    // The dialog carries the product's id as a property. A missing property would read as 0, so 4
    // shows that the id was really passed on.
    EXPECT_EQ(dialog->property("spectrumProductId").toLongLong(), 4);
    ui::Button *cancel = buttonWithText(dialog, QStringLiteral("取消"));
    ASSERT_NE(cancel, nullptr);
    QTest::mouseClick(cancel, Qt::LeftButton);
    // Closing takes some events, so the overlay's absence is waited for. Only then does the path
    // checked below say that cancelling left the preview where it was.
    ASSERT_TRUE(waitUntil(
        [&] { return overlayNamed(QStringLiteral("UnpublishConfirmDialog")) == nullptr; }));
    EXPECT_EQ(router->top().path, QStringLiteral("/preview/4")) << "the page stays";
}

// ---- Where the products page leads -------------------------------------------------------

TEST_F(ProductsFixture, TheSeatActionOpensTheSeatDialogForItsProduct) {
    scriptProducts({product(3, QStringLiteral("数列")), product(5, QStringLiteral("几何"))});
    open(QStringLiteral("/production-spectrums"));
    ASSERT_TRUE(waitSettled());
    // The second cell is used on purpose: product 5 in the dialog shows that the action belongs to
    // its own cell, where the first cell could hide a mix-up.
    QWidget *cell = productsPage()->grid()->cells()[1];
    auto *seats = cell->findChild<ui::IconButton *>(QStringLiteral("manageSeats"));
    ASSERT_NE(seats, nullptr);
    EXPECT_EQ(seats->variant(), ui::ButtonVariant::ghost);
    EXPECT_EQ(seats->iconKind(), ui::IconKind::groupAdd);
    ASSERT_NE(seats->findChild<ui::Tooltip *>(), nullptr);
    EXPECT_EQ(seats->findChild<ui::Tooltip *>()->text(), QStringLiteral("管理席位"));

    // The dialog asks for these when it opens, so they are scripted before the click. The contacts
    // and accesses are empty and the quote is refused, and with these answers the dialog is still
    // expected to reach "bankFixed".
    server.replyAlways("socialize", "getContactsFromDatabase", {.body = "[]"});
    server.replyAlways("spectrumAccess", "getSpectrumAccesses", {.body = "[]"});
    server.replyAlways("spectrumAccess", "quoteSeatFeeByProduct", {.status = 500, .body = "{}"});
    QTest::mouseClick(seats, Qt::LeftButton);
    ui::Overlay *dialog = nullptr;
    seats::SeatGrantDialog *body = nullptr;
    // The overlay can be there before its body has settled, so the wait goes on until the body
    // reports its final state. The null checks cover the rounds in which either is not there yet.
    ASSERT_TRUE(waitUntil([&] {
        dialog = overlayNamed(QStringLiteral("SeatGrantDialog"));
        body = dialog ? dialog->findChild<seats::SeatGrantDialog *>() : nullptr;
        return body && body->shown() == QStringLiteral("bankFixed");
    }));
    EXPECT_EQ(body->args().spectrumProductId, 5);
    EXPECT_EQ(body->findChild<ui::Tile *>(QStringLiteral("seatProductTile"))->trailingText(),
              QStringLiteral("几何"));
    // The dialog stands over the page without changing the route.
    EXPECT_EQ(router->top().path, QStringLiteral("/production-spectrums"));
    QTest::mouseClick(buttonWithText(dialog, QStringLiteral("取消")), Qt::LeftButton);
    EXPECT_TRUE(
        waitUntil([&] { return overlayNamed(QStringLiteral("SeatGrantDialog")) == nullptr; }));
}

TEST_F(ProductsFixture, ACardTapPushesItsProductsPreview) {
    scriptProducts({product(3, QStringLiteral("数列")), product(5, QStringLiteral("几何"))});
    // The map is scripted for product 5 alone, the second card's, so the test shows that the tap
    // takes the id of its own card.
    scriptProductMap(productJson(product(5, QStringLiteral("几何"))));
    open(QStringLiteral("/production-spectrums"));
    ASSERT_TRUE(waitSettled());
    auto *cell = qobject_cast<ProductCell *>(productsPage()->grid()->cells()[1]);
    auto *card = qobject_cast<cards::SpectrumCard *>(cell->card());
    ASSERT_NE(card, nullptr);
    // The tap goes to the card's pressable area, as a user's would, and not to the card widget
    // around it.
    QTest::mouseClick(card->tapArea(), Qt::LeftButton);
    test_support::drainEvents();
    EXPECT_EQ(router->top().path, QStringLiteral("/preview/5"));
    ASSERT_NE(previewPage(), nullptr);
    EXPECT_EQ(previewPage()->spectrumProductId(), 5);
    ASSERT_TRUE(waitSettled());
    EXPECT_NE(previewPage()->mapView(), nullptr);
    // Popping leads back to the products, which holds only if the tap pushed the preview and did
    // not replace the page.
    router->pop();
    test_support::drainEvents();
    EXPECT_EQ(router->top().path, QStringLiteral("/production-spectrums"));
}

TEST_F(ProductsFixture, TheProductsPageShowsItsLoadingAndErrorWithoutAHeader) {
    // The reply is held back so that the loading view can be looked at for as long as the test
    // needs. Answered at once, it might be gone before the check.
    server.replyAlways("spectrumProduct", "getOnesProducts", {.body = "null", .held = true});
    open(QStringLiteral("/production-spectrums"));
    // A held reply means that the request has reached the server, so the page is surely waiting
    // for it.
    ASSERT_TRUE(waitUntil([&] { return server.heldReplies() == 1; }));
    test_support::drainEvents();
    EXPECT_NE(productsPage()->findChild<ui::CircularProgress *>(), nullptr);
    EXPECT_EQ(productsPage()->findChild<ui::Header *>(), nullptr);
    server.releaseHeld();
    ASSERT_TRUE(waitSettled());
    // A null answer: no products under the header.
    ASSERT_NE(productsPage()->findChild<ui::Header *>(), nullptr);
    EXPECT_EQ(productsPage()->findChild<ui::Header *>()->title(), QStringLiteral("已发布题谱"));
    // A null answer gives a grid with no cells, where the failure at the end of this test gives no
    // grid at all.
    EXPECT_TRUE(productsPage()->grid()->cells().isEmpty());

    // Leaves the page so that opening it again fetches anew and meets the refusal scripted below.
    router->go(QStringLiteral("/"));
    test_support::drainEvents();
    server.replyAlways("spectrumProduct", "getOnesProducts", {.status = 500, .body = "{}"});
    open(QStringLiteral("/production-spectrums"));
    ASSERT_TRUE(waitSettled());
    EXPECT_NE(productsPage()->findChild<app::OnErrorWidget *>(), nullptr);
    EXPECT_EQ(productsPage()->findChild<ui::Header *>(), nullptr);
    EXPECT_EQ(productsPage()->grid(), nullptr);
}

// ---- The grid ------------------------------------------------------------------------------

TEST(ProductGridLayoutTest, ColumnsFollowTheWidthAndCellsStayNearACardsWidth) {
    struct Row {
        int width;
        int columns;
        double cellWidth;
        double left;
    };
    // The expected values fit cells of at least 332 and at most 344, spaced 16 apart. At 679 two
    // cells would need 2 * 332 + 16 = 680, so one stands alone, 344 wide, with (679 - 344) / 2 =
    // 167.5 at its left. At 680 both fit exactly. At 2560 seven cells take 7 * 344 + 6 * 16 =
    // 2504, which leaves 28 on each side. Below 332 the single cell shrinks with the grid, down to
    // 0, and the count never falls under one.
    const Row rows[] = {
        {0, 1, 0, 0},         {300, 1, 300, 0},      {332, 1, 332, 0},  {500, 1, 344, 78},
        {679, 1, 344, 167.5}, {680, 2, 332, 0},      {700, 2, 342, 0},  {1027, 2, 344, 161.5},
        {1028, 3, 332, 0},    {1375, 3, 344, 155.5}, {1376, 4, 332, 0}, {1724, 5, 332, 0},
        {2560, 7, 344, 28},
    };
    // The pairs 679 and 680, 1027 and 1028, 1375 and 1376 lie on both sides of a change in the
    // number of columns, where an error of one pixel would show.
    for (const Row &row : rows) {
        const auto layout = spectrum_management::productGridLayout(row.width);
        EXPECT_EQ(layout.columns, row.columns) << row.width;
        EXPECT_DOUBLE_EQ(layout.cellWidth, row.cellWidth) << row.width;
        EXPECT_DOUBLE_EQ(layout.left, row.left) << row.width;
    }
}

TEST_F(ProductsFixture, TheGridPlacesCellsInRowsAndLeavesIncompleteProductsEmpty) {
    // Two ways of being incomplete, placed between complete products, so the test can see whether
    // later cells keep their places.
    auto withoutId = product(2, QStringLiteral("乙"));
    withoutId->id.reset();
    auto withoutSpectrum = product(3, QStringLiteral("丙"));
    withoutSpectrum->spectrum = nullptr;
    showWindow();
    int built = 0;
    // The builder counts its calls, which tells a cell that was never built from one that was
    // built and dropped.
    auto *grid =
        new ProductGrid({product(1, QStringLiteral("甲")), withoutId, withoutSpectrum,
                         product(4, QStringLiteral("丁")), product(5, QStringLiteral("戊"))},
                        [&built](const ProductPtr &made) {
                            ++built;
                            return new ProductCell(made);
                        });
    // setParent hides a widget, hence the show() further down.
    grid->setParent(topPage());
    EXPECT_EQ(built, 3) << "no cell is built for a product without an id or a spectrum";
    // The list keeps an entry for each product, null for the incomplete ones, so a cell's index
    // stays its product's index in the list.
    ASSERT_EQ(grid->cells().size(), 5);
    EXPECT_EQ(grid->cells()[1], nullptr);
    EXPECT_EQ(grid->cells()[2], nullptr);

    // 700 wide: two columns of 342, 16 apart; rows as tall as their cards.
    grid->resize(700, grid->heightForWidth(700));
    grid->show();
    EXPECT_EQ(grid->columns(), 2);
    // None of these products has a picture, so the first card's height serves as the height of all
    // rows.
    const int cellHeight = grid->cells()[0]->heightForWidth(342);
    ASSERT_GT(cellHeight, 0);
    EXPECT_EQ(grid->cellRect(0), QRect(0, 0, 342, cellHeight));
    // Index 3 is the second cell of the second row: x is 342 + 16 = 358. The empty entries 1 and 2
    // still take their places, or this card would stand further forward.
    EXPECT_EQ(grid->cellRect(3), QRect(358, cellHeight + 16, 342, cellHeight));
    EXPECT_EQ(grid->cellRect(4), QRect(0, 2 * (cellHeight + 16), 342, cellHeight));
    // Five entries in two columns make three rows with two gaps between them; the empty entries
    // count here too.
    EXPECT_EQ(grid->heightForWidth(700), 3 * cellHeight + 2 * 16);
    EXPECT_EQ(grid->cells()[3]->geometry(), grid->cellRect(3));
    // 1500 wide: four columns of 344 in the middle, two rows.
    grid->resize(1500, grid->heightForWidth(1500));
    const int wideHeight = grid->cells()[0]->heightForWidth(344);
    // The four cells and three gaps take 1376 + 48 = 1424 of the 1500, so the first cell starts at
    // 38. The second follows one cell and one gap later, 344 + 16 = 360, at 398.
    EXPECT_EQ(grid->cellRect(1), QRect((1500 - 4 * 344 - 3 * 16) / 2 + 360, 0, 344, wideHeight));
    EXPECT_EQ(grid->heightForWidth(1500), 2 * wideHeight + 16);
    EXPECT_EQ(grid->cells()[4]->geometry(), grid->cellRect(4));

    // Where the card fills the cell, the badge stands 8 px from the cell's top and right edges.
    auto rejected = product(6, QStringLiteral("己"), ModerationStatus::rejected);
    // A cell on its own, without a grid. At 300 it is narrower than the card's widest, 332, so the
    // card's edges are the cell's edges and the badge can be measured from the cell.
    ProductCell cell(rejected);
    cell.resize(300, 320);
    cell.show();
    const QRect badge(cell.badge()->mapTo(&cell, QPoint(0, 0)), cell.badge()->size());
    EXPECT_EQ(badge.top(), 8);
    // QRect::right() is the last pixel inside, one less than left plus width, so a gap of 8 in a
    // cell of 300 puts it at 291.
    EXPECT_EQ(badge.right(), 300 - 8 - 1);
    EXPECT_FALSE(badge.isEmpty());
}

// Cards of one row stand as tall as each other, whatever their pictures, and the rows stand the
// grid's spacing apart: measured on the cards' pressable areas as they stand in the window.
TEST_F(ProductsFixture, CardsOfARowShareOneHeightAndRowsStandTheSpacingApart) {
    QList<ProductPtr> list;
    // Odd products have a picture and even ones have none, so each full row mixes tall and short
    // cards: 1 and 2, then 3 and 4 in two columns; 1 to 3 in three.
    for (int i = 1; i <= 5; ++i)
        list.push_back(
            product(i, QStringLiteral("题谱%1").arg(i), ModerationStatus::passed, i % 2 == 1));
    showWindow();
    for (const int width : {700, 1100}) {
        SCOPED_TRACE(width);
        // In a column, as the pages hold it.
        auto *holder = new QWidget(topPage());
        auto *column = new QVBoxLayout(holder);
        column->setContentsMargins(0, 0, 0, 0);
        auto *grid = new ProductGrid(list);
        column->addWidget(grid);
        // The stretch takes the room left in the 3000 pixels, so the grid gets the height it asks
        // for and is not pulled taller.
        column->addStretch(1);
        holder->resize(width, 3000);
        holder->show();
        ASSERT_TRUE(waitPictures());
        // The pictures arrived after the first layout: the grid follows its cards.
        ASSERT_TRUE(test_support::waitUntil(
            [&] { return grid->height() == grid->heightForWidth(grid->width()); }));
        test_support::drainEvents();
        const int columns = grid->columns();
        ASSERT_GE(columns, 2);
        QList<QRect> areas;
        // The height each card would take by itself at its cell's width. More than one value shows
        // that the equal heights come from the grid and not from equal cards.
        QSet<int> naturalHeights;
        for (QWidget *cell : grid->cells()) {
            auto *card =
                qobject_cast<cards::SpectrumCard *>(qobject_cast<ProductCell *>(cell)->card());
            const QWidget *area = card->tapArea();
            // Mapped to the grid, so areas from different cells can be compared with each other
            // and with cellRect.
            areas.push_back(QRect(area->mapTo(grid, QPoint(0, 0)), area->size()));
            naturalHeights.insert(card->contentHeightFor(cell->width()));
        }
        ASSERT_GT(naturalHeights.size(), 1) << "the cards differ, or this shows nothing";
        for (int index = 0; index < areas.size(); ++index) {
            // The index of the first card in the same row: with three columns, index 4 gives 4 - 1
            // = 3. Each card is held against that one.
            const int first = index - index % columns;
            EXPECT_EQ(areas[index].top(), areas[first].top()) << index;
            EXPECT_EQ(areas[index].height(), areas[first].height()) << index;
            EXPECT_EQ(areas[index].height(), grid->cellRect(index).height()) << index;
            // The first row has nothing above it. From the second on, the gap is measured between
            // first cards; as bottom() is the last pixel inside, 1 is taken off: an area 300 tall
            // from 0 ends at 299, and the next at 316 leaves 316 - 299 - 1 = 16.
            if (first >= columns) {
                EXPECT_EQ(areas[first].top() - areas[first - columns].bottom() - 1,
                          ProductGridLayout::spacing)
                    << "row gap above " << index;
            }
        }
        EXPECT_EQ(areas.last().bottom() + 1, grid->height()) << "room left under the last row";
        // Deletes the column and the grid along with the holder, so the next width starts with a
        // fresh grid whose pictures arrive late again.
        delete holder;
    }
}

TEST_F(ProductsFixture, ACardWithItsPictureFitsItsCellAtEveryWidth) {
    // Long names, elided on the one line that a card of its cell gives them, beside the action.
    QList<ProductPtr> list;
    // All four have a picture, a long name and, through the builder below, an action: the fullest
    // card, which is the likeliest to outgrow its cell.
    for (int i = 1; i <= 4; ++i)
        list.push_back(product(i, QStringLiteral("高中数学函数与导数综合复习第%1册").arg(i),
                               ModerationStatus::pending, true));
    showWindow();
    // The widths cover the narrowest full cell, 332, both sides of three changes in the column
    // count, and grids with room to spare, such as 420 and 760, where the cells stop at 344.
    for (const int width : {332, 420, 679, 680, 760, 1027, 1028, 1375, 1376, 1900}) {
        auto *grid = new ProductGrid(list, [](const ProductPtr &made) {
            return new ProductCell(made, {new ui::IconButton(ui::IconKind::groupAdd)});
        });
        grid->setParent(topPage());
        // This height is reckoned before the pictures are in, so it may be too small; the second
        // resize below puts it right.
        grid->resize(width, grid->heightForWidth(width));
        grid->show();
        ASSERT_TRUE(waitPictures()) << width;
        // Rows follow their cards' pictures: given the new height, as a page's column gives it.
        grid->resize(width, grid->heightForWidth(width));
        test_support::drainEvents();
        for (QWidget *cell : grid->cells()) {
            auto *card =
                qobject_cast<cards::SpectrumCard *>(qobject_cast<ProductCell *>(cell)->card());
            auto *scroll = card->findChild<QScrollArea *>();
            // A scroll bar with a maximum of 0 has nothing to scroll, so the card's content fits
            // its cell whole. Anything above 0 is the number of pixels cut off.
            EXPECT_EQ(scroll->verticalScrollBar()->maximum(), 0) << "clipped at " << width;
        }
        delete grid;
    }
}

// Writes a rectangle as position and size for the failure message of the badge test, where the
// numbers tell how far the badge is off.
std::string rectText(const QRect &rect) {
    return QStringLiteral("(%1, %2 %3×%4)")
        .arg(rect.x())
        .arg(rect.y())
        .arg(rect.width())
        .arg(rect.height())
        .toStdString();
}

// The card stands centred in a cell that may be wider than it: the badge stands on the card,
// 8 px from its top and right edges and inside its frame, at every width a grid gives its cells,
// whatever the name and whether the card has actions.
TEST_F(ProductsFixture, TheBadgeStandsOnItsCardAtEveryWidth) {
    // Only statuses whose badge has words are used, since the others would have nothing to
    // measure. The names range from one too long for its line to a short one, and the second
    // product has a picture.
    const QList<ProductPtr> list = {
        product(1, QStringLiteral("高中数学函数与导数综合复习第一册上下两部分合订本"),
                ModerationStatus::rejected),
        product(2, QStringLiteral("数列"), ModerationStatus::rejected, true),
        product(3, QStringLiteral("三角函数"), ModerationStatus::pending),
    };
    showWindow();
    // Cells of 240, 300 and 332 (the card's widest), and wider ones: 344 beside a gap, 342, 344.
    for (const int width : {240, 300, 332, 500, 679, 700, 1027, 1900}) {
        SCOPED_TRACE(width);
        // Actions take room on the card and could shift its parts, so every width is tried with
        // and without them.
        for (const bool withActions : {false, true}) {
            SCOPED_TRACE(withActions ? "with an action" : "without actions");
            auto *grid = new ProductGrid(list, [withActions](const ProductPtr &made) {
                // New action widgets are made for each cell, because a widget can have just one
                // parent.
                QList<QWidget *> actions;
                if (withActions)
                    actions.push_back(new ui::IconButton(ui::IconKind::groupAdd));
                return new ProductCell(made, actions);
            });
            grid->setParent(topPage());
            grid->resize(width, grid->heightForWidth(width));
            grid->show();
            ASSERT_TRUE(waitPictures());
            // The pictures may have changed the cards' heights, so the grid gets its height again,
            // and the positions are measured after the drain that follows.
            grid->resize(width, grid->heightForWidth(width));
            test_support::drainEvents();
            for (QWidget *shown : grid->cells()) {
                auto *cell = qobject_cast<ProductCell *>(shown);
                ASSERT_NE(cell, nullptr);
                auto *card = qobject_cast<cards::SpectrumCard *>(cell->card());
                const QWidget *area = card->tapArea();
                // The frame is the first item in the pressable area's layout. This relies on the
                // card's inner structure, so a card built otherwise needs another way to its frame
                // here.
                const QWidget *frame = area->layout()->itemAt(0)->widget();
                // Gives a widget's rectangle in the cell's coordinates, so the badge, the area and
                // the frame can be compared though they may have different parents. mapTo needs
                // the cell to be an ancestor of the widget.
                const auto inCell = [cell](const QWidget *widget) {
                    return QRect(widget->mapTo(cell, QPoint(0, 0)), widget->size());
                };
                const QRect badge = inCell(cell->badge());
                const QRect cardRect = inCell(area);
                // Asks whether the badge would show if the cell did, which does not depend on the
                // state of the window around it. A hidden or empty badge would make the
                // measurements below meaningless.
                ASSERT_TRUE(cell->badge()->isVisibleTo(cell));
                ASSERT_FALSE(badge.isEmpty());
                EXPECT_TRUE(inCell(frame).contains(badge))
                    << "badge " << rectText(badge) << " outside the card's frame "
                    << rectText(inCell(frame)) << " in a cell " << cell->width() << " wide";
                EXPECT_EQ(badge.top() - cardRect.top(), ProductCell::badgeInset);
                // Both right edges are last pixels inside, so their difference is the gap itself,
                // without the 1 taken off elsewhere. In a cell of 344 a card of 332 starts at 6
                // and ends at 337, so the badge must end at 329. Measured from the cell instead,
                // it would stand at 335, too near the card's edge.
                EXPECT_EQ(cardRect.right() - badge.right(), ProductCell::badgeInset);
            }
            // Removed before the next round, so that grids do not pile up on the same page.
            delete grid;
        }
    }
}

}  // namespace
}  // namespace products_test
