// The gallery's pictures of the published products, light and dark: the products grid with
// every moderation badge, the previews of a passed and of a rejected product, and the error
// views of both pages.

#include "products_fixture.h"
#include "shared/mindmap/views/mindmap_view.h"

namespace products_test {
namespace {

using protocol::ModerationStatus;

// Adds nothing to the fixture but the brightness parameter, so each TEST_P below runs once per
// value given at the bottom of the file and paints with GetParam().
class ProductsGalleryTest : public ProductsFixture,
                            public ::testing::WithParamInterface<ui::Brightness> {};

TEST_P(ProductsGalleryTest, ProductsGridWithEveryBadge) {
    // The replies are scripted before the page opens, since opening it sends the request. Product
    // 3 leaves out the picture flag, so cards with and without a picture stand in one grid.
    scriptProducts({
        product(1, QStringLiteral("函数与导数"), ModerationStatus::passed, true),
        product(2, QStringLiteral("三角函数"), ModerationStatus::pending, true),
        product(3, QStringLiteral("高中数学立体几何综合复习"), ModerationStatus::rejected),
        product(4, QStringLiteral("数列"), ModerationStatus::suspiciousPass, true),
    });
    showWindow(GetParam(), {1100, 760});
    open(QStringLiteral("/production-spectrums"));
    ASSERT_TRUE(waitSettled());
    ASSERT_TRUE(waitPictures());
    renderGallery(QStringLiteral("products-grid"), GetParam());

    // The same page is laid out again without a new request. At 560 the grid is below the 680 it
    // needs for two columns, so this picture shows a single column.
    window->resize(560, 900);
    test_support::drainEvents();
    renderGallery(QStringLiteral("products-grid-narrow"), GetParam());
}

TEST_P(ProductsGalleryTest, ProductsErrorView) {
    // A refused request, unlike an empty list, leads to the error view.
    server.replyAlways("spectrumProduct", "getOnesProducts", {.status = 500, .body = "{}"});
    showWindow(GetParam(), {640, 480});
    open(QStringLiteral("/production-spectrums"));
    ASSERT_TRUE(waitSettled());
    renderGallery(QStringLiteral("products-error"), GetParam());
}

TEST_P(ProductsGalleryTest, PreviewOfAPassedProduct) {
    scriptProductMap(productJson(product(4, QStringLiteral("函数与导数"))));
    showWindow(GetParam(), {900, 600});
    open(QStringLiteral("/preview/4"));
    ASSERT_TRUE(waitSettled());
    // Lets the layout and paint events still queued after loading run before the picture is taken.
    test_support::drainEvents();
    renderGallery(QStringLiteral("products-preview-passed"), GetParam());
}

TEST_P(ProductsGalleryTest, PreviewOfARejectedProduct) {
    scriptProductMap(
        productJson(product(4, QStringLiteral("函数与导数"), ModerationStatus::rejected)));
    showWindow(GetParam(), {900, 600});
    open(QStringLiteral("/preview/4"));
    ASSERT_TRUE(waitSettled());
    test_support::drainEvents();
    renderGallery(QStringLiteral("products-preview-rejected"), GetParam());
}

TEST_P(ProductsGalleryTest, PreviewErrorView) {
    // A null body is an answer without a product, which the preview treats as a failure to load.
    scriptProductMap("null");
    showWindow(GetParam(), {640, 480});
    open(QStringLiteral("/preview/4"));
    ASSERT_TRUE(waitSettled());
    renderGallery(QStringLiteral("products-preview-error"), GetParam());
}

// The generator turns the brightness into the test's suffix. GoogleTest needs these names unique
// and made of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Gallery, ProductsGalleryTest,
                         ::testing::Values(ui::Brightness::light, ui::Brightness::dark),
                         [](const auto &row) { return modeName(row.param).toStdString(); });

}  // namespace
}  // namespace products_test
