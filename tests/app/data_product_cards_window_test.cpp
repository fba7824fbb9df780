// The data tab's product cards, reached as the author reaches them: signed in, the data tab
// opened from the home's bar and the switch turned to the author's side. One product's picture
// cannot be had (its signed URL is none), the other has none: in their row the two cards show
// their icons and their titles at the same heights, in the light theme and the dark.

#include "app/app.h"
#include "author_window_data.h"
#include "author_window_fixture.h"
#include "author_window_steps.h"
#include "features/spectrum_management/dashboard/author_dashboard_view.h"
#include "features/spectrum_management/dashboard/data_page.h"
#include "features/spectrum_management/products/product_grid.h"
#include "lib/router/page_stack.h"
#include "lib/ui/theme.h"
#include "protocol/features/spectrum/analytics/analytics.h"
#include "protocol/features/spectrum/production/production.h"
#include "services/core/app_theme_settings.h"
#include "shared/cards/spectrum_card.h"
#include "widgets/shared/refresh_area.h"
#include "window_walk_steps.h"

#include <QDir>
#include <QImage>
#include <QScrollArea>

#include <gtest/gtest.h>

namespace data_product_cards_window_test {
namespace {

using test_support::waitUntil;

const QUuid cardsUserId = QUuid::fromString(QStringLiteral("00000000-0000-4000-8000-00000000db10"));
const QUuid cardsAuthorId =
    QUuid::fromString(QStringLiteral("00000000-0000-4000-8000-00000000db20"));

// The first ink row, from the top, of `rect` (window coordinates) in an image of the window at
// twice its size: where the first thing drawn on the card's ground begins. -1 when none.
int firstInkRow(const QImage &image, const QRect &rect, const QColor &ground) {
    const QRect scaled(rect.topLeft() * 2, rect.size() * 2);
    for (int y = std::max(0, scaled.top()); y <= std::min(image.height() - 1, scaled.bottom()); ++y)
        for (int x = std::max(0, scaled.left()); x <= std::min(image.width() - 1, scaled.right());
             ++x) {
            const QColor shown(image.pixel(x, y));
            if (std::abs(shown.lightness() - ground.lightness()) > 60)
                return y / 2;
        }
    return -1;
}

class DataProductCardsWindowTest : public app_test::AuthorWindowTest {
protected:
    DataProductCardsWindowTest()
        : AuthorWindowTest(cardsUserId, cardsAuthorId) {}

    void SetUp() override {
        AuthorWindowTest::SetUp();
        auto pictured = app_test::productRecord(1, 21, QStringLiteral("高中函数与导数"),
                                                protocol::ModerationStatus::passed);
        pictured->spectrum->themeImage = QStringLiteral("theme/21.png");
        app_test::replyProductsAlone(
            server, {pictured, app_test::productRecord(2, 22, QStringLiteral("立体几何入门"),
                                                       protocol::ModerationStatus::passed)});
        server.replyAlways("cos", "getSpectrumThemePicSignedUrl", {.body = "null"});
    }
};

TEST_F(DataProductCardsWindowTest, TheCardsOfARowShowTheirIconsAndTitlesAlike) {
    ASSERT_NO_FATAL_FAILURE(launch(QSize(1280, 800)));
    ASSERT_NO_FATAL_FAILURE(app_test::signInOnLoginPage(*running));
    spectrum_management::DataPage *page = app_test::openDataTab(*running);
    ASSERT_NE(page, nullptr);
    app_test::clickAt(page->clientSwitch());
    spectrum_management::AuthorDashboardView *dashboard = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        dashboard = visible<spectrum_management::AuthorDashboardView>();
        return dashboard && dashboard->grid() && dashboard->grid()->cells().size() == 2;
    }));
    const auto cardAt = [&](int index) {
        QWidget *cell = dashboard->grid()->cells().value(index);
        return cell ? cell->findChild<cards::SpectrumCard *>() : nullptr;
    };
    cards::SpectrumCard *first = cardAt(0);
    cards::SpectrumCard *second = cardAt(1);
    ASSERT_TRUE(first && second);
    ASSERT_TRUE(waitUntil([&] {
        return first->header() == cards::SpectrumCard::Header::missing &&
               second->header() == cards::SpectrumCard::Header::unavailable;
    }));
    ASSERT_TRUE(app_test::wheelIntoView(dashboard->grid()));
    const QRect firstRect(first->mapTo(window(), QPoint()), first->size());
    const QRect secondRect(second->mapTo(window(), QPoint()), second->size());
    ASSERT_EQ(firstRect.top(), secondRect.top()) << "one row";

    const QString folder = QStringLiteral(GALLERY_DIR);
    ASSERT_TRUE(QDir().mkpath(folder));
    for (const auto mode : {app::AppThemeModeOption::light, app::AppThemeModeOption::dark}) {
        ASSERT_TRUE(app_test::switchThemeAtOnce(*running, mode));
        const bool dark = mode == app::AppThemeModeOption::dark;
        SCOPED_TRACE(dark ? "dark" : "light");
        // The titles, where the window has them.
        EXPECT_EQ(first->title()->mapTo(window(), QPoint()).y(),
                  second->title()->mapTo(window(), QPoint()).y());
        // The icons, where the window shows them: the first ink inside each card's frame.
        QImage shot(window()->size() * 2, QImage::Format_ARGB32_Premultiplied);
        shot.setDevicePixelRatio(2);
        shot.fill(Qt::transparent);
        window()->render(&shot);
        const QColor ground = ui::themeOf(first).card;
        // Inside the frame's border and rounded corners, left of the title's actions.
        const auto inside = [](const QRect &card) { return card.adjusted(24, 24, -24, -24); };
        const int firstInk = firstInkRow(shot, inside(firstRect), ground);
        const int secondInk = firstInkRow(shot, inside(secondRect), ground);
        ASSERT_GE(firstInk, 0);
        ASSERT_GE(secondInk, 0);
        EXPECT_LE(std::abs(firstInk - secondInk), 2)
            << "the first card's icon starts at " << firstInk << ", the second's at " << secondInk;
        const QRect row = firstRect.united(secondRect).adjusted(-8, -8, 8, 8);
        const QImage part = shot.copy(QRect(row.topLeft() * 2, row.size() * 2));
        const QString file =
            QStringLiteral("%1/zinc-%2-data-product-cards.png")
                .arg(folder, dark ? QStringLiteral("dark") : QStringLiteral("light"));
        ASSERT_TRUE(part.save(file)) << file.toStdString();
    }
}

}  // namespace
}  // namespace data_product_cards_window_test
