// A rejected product's card on the data tab, reached as the author reaches it: signed in, the
// data tab opened from the home's bar and the switch turned to the author's side. Its "未通过"
// stands on the card, inside its frame, whatever width the window is dragged to, a long name
// and a short one alike, in the light theme and the dark.

#include "app/app.h"
#include "author_window_data.h"
#include "author_window_fixture.h"
#include "author_window_steps.h"
#include "features/spectrum_management/dashboard/author_dashboard_view.h"
#include "features/spectrum_management/dashboard/data_page.h"
#include "features/spectrum_management/products/product_grid.h"
#include "lib/router/page_stack.h"
#include "lib/ui/theme.h"
#include "protocol/features/spectrum/production/production.h"
#include "services/core/app_theme_settings.h"
#include "shared/cards/moderation_badge.h"
#include "shared/cards/spectrum_card.h"
#include "window_walk_steps.h"

#include <QDir>
#include <QImage>
#include <QLayout>

#include <gtest/gtest.h>

namespace rejected_badge_window_test {
namespace {

using test_support::waitUntil;

// Measures where a rejected product's badge lies at six window widths, then saves a picture of the
// two rejected cards per theme. SetUp scripts three products before the launch, and openDashboard
// hands out the view only once three cells exist, so the test can index cells 0 and 1. Badge and
// frame are reached by different paths through the widget tree, so both are converted to window
// coordinates before they are compared.
const QUuid badgeUserId = QUuid::fromString(QStringLiteral("00000000-0000-4000-8000-00000000db31"));
const QUuid badgeAuthorId =
    QUuid::fromString(QStringLiteral("00000000-0000-4000-8000-00000000db32"));

// A widget at (10, 20) in a parent at (100, 50) of the window gives a rectangle starting at (110,
// 70). Two results are comparable only within the same window.
QRect inWindow(const QWidget *widget) {
    return QRect(widget->mapTo(widget->window(), QPoint(0, 0)), widget->size());
}

std::string rectText(const QRect &rect) {
    return QStringLiteral("(%1, %2 %3×%4)")
        .arg(rect.x())
        .arg(rect.y())
        .arg(rect.width())
        .arg(rect.height())
        .toStdString();
}

class RejectedBadgeWindowTest : public app_test::AuthorWindowTest {
protected:
    RejectedBadgeWindowTest()
        : AuthorWindowTest(badgeUserId, badgeAuthorId) {}

    void SetUp() override {
        AuthorWindowTest::SetUp();
        using protocol::ModerationStatus;
        // The order matters: the test takes cell 0 as the long name and cell 1 as the short one.
        // The third product just completes the count that openDashboard waits for.
        app_test::replyProductsAlone(
            server,
            {app_test::productRecord(
                 1, 41,
                 QStringLiteral("高中数学函数与导数综合复习第一册上下两部分合订本附习题详解"),
                 ModerationStatus::rejected),
             app_test::productRecord(2, 42, QStringLiteral("数列"), ModerationStatus::rejected),
             app_test::productRecord(3, 43, QStringLiteral("三角函数"),
                                     ModerationStatus::pending)});
    }

    // The author's dashboard with its product cards, from the home's bar and the tab's switch.
    spectrum_management::AuthorDashboardView *openDashboard() {
        spectrum_management::DataPage *page = app_test::openDataTab(*running);
        if (!page)
            return nullptr;
        app_test::clickAt(page->clientSwitch());
        spectrum_management::AuthorDashboardView *dashboard = nullptr;
        // The dashboard is looked up on each poll, since view, grid and cells may appear one after
        // the other. The 3 must match the products in SetUp.
        const bool shown = waitUntil([&] {
            dashboard = visible<spectrum_management::AuthorDashboardView>();
            return dashboard && dashboard->grid() && dashboard->grid()->cells().size() == 3;
        });
        return shown ? dashboard : nullptr;
    }
};

TEST_F(RejectedBadgeWindowTest, TheRejectedBadgeStandsOnItsCardAtEveryWindowWidth) {
    // A fatal failure inside a helper ends just that helper; this macro ends the test as well.
    ASSERT_NO_FATAL_FAILURE(launch(QSize(1280, 800)));
    ASSERT_NO_FATAL_FAILURE(app_test::signInOnLoginPage(*running));
    spectrum_management::AuthorDashboardView *dashboard = openDashboard();
    ASSERT_NE(dashboard, nullptr);

    // Guards against an empty proof: where the cell is no wider than the card, a badge placed on
    // the cell looks the same as one placed on the card.
    bool cellWiderThanCard = false;
    for (const int width : {1280, 800, 1000, 1100, 1440, 1600}) {
        SCOPED_TRACE(width);
        window()->resize(width, 800);
        // Lets the layout settle; geometry read earlier could still belong to the previous width.
        test_support::drainEvents();
        for (int index : {0, 1}) {
            SCOPED_TRACE(index == 0 ? "the long name" : "the short name");
            // Taken from the grid again at each width, so the test does not rely on cells
            // outliving a resize.
            auto *cell =
                qobject_cast<spectrum_management::ProductCell *>(dashboard->grid()->cells()[index]);
            ASSERT_NE(cell, nullptr);
            ASSERT_TRUE(app_test::wheelIntoView(cell));
            auto *badge = qobject_cast<cards::ModerationBadge *>(cell->badge());
            ASSERT_NE(badge, nullptr);
            ASSERT_EQ(badge->text(), QStringLiteral("未通过"));
            ASSERT_TRUE(badge->isVisible());
            auto *card = cell->findChild<cards::SpectrumCard *>();
            ASSERT_NE(card, nullptr);
            // The card's bordered frame inside its pressable ground.
            const QWidget *frame = card->tapArea()->layout()->itemAt(0)->widget();
            cellWiderThanCard = cellWiderThanCard || cell->width() > card->tapArea()->width();
            // Touching edges still count as inside. A frame at x 12, 200 wide, ends at 211; a
            // badge at x 160, 60 wide, ends at 219 and fails.
            EXPECT_TRUE(inWindow(frame).contains(inWindow(badge)))
                << "the badge " << rectText(inWindow(badge)) << " past its card's frame "
                << rectText(inWindow(frame)) << " in a cell " << cell->width() << " wide";
        }
    }
    ASSERT_TRUE(cellWiderThanCard) << "no width left room beside a card: this showed nothing";

    // The rejected cards as the window shows them, light and dark.
    window()->resize(1280, 800);
    test_support::drainEvents();
    QWidget *first = dashboard->grid()->cells()[0];
    QWidget *second = dashboard->grid()->cells()[1];
    ASSERT_TRUE(app_test::wheelIntoView(first));
    const QString folder = QStringLiteral(GALLERY_DIR);
    ASSERT_TRUE(QDir().mkpath(folder));
    for (const auto mode : {app::AppThemeModeOption::light, app::AppThemeModeOption::dark}) {
        ASSERT_TRUE(app_test::switchThemeAtOnce(*running, mode));
        const bool dark = mode == app::AppThemeModeOption::dark;
        // Two pixels per logical unit: the 1280×800 window gives an image of 2560×1600.
        QImage shot(window()->size() * 2, QImage::Format_ARGB32_Premultiplied);
        shot.setDevicePixelRatio(2);
        shot.fill(Qt::transparent);
        window()->render(&shot);
        const QRect row = inWindow(first).united(inWindow(second)).adjusted(-8, -8, 8, 8);
        // copy() counts in pixels while row is logical, hence the factor 2: (100, 200) sized
        // 600×180 becomes (200, 400) sized 1200×360.
        const QImage part = shot.copy(QRect(row.topLeft() * 2, row.size() * 2));
        const QString file =
            QStringLiteral("%1/zinc-%2-rejected-product-badge.png")
                .arg(folder, dark ? QStringLiteral("dark") : QStringLiteral("light"));
        ASSERT_TRUE(part.save(file)) << file.toStdString();
    }
}

}  // namespace
}  // namespace rejected_badge_window_test
