// The gallery's pictures of the data tab, light and dark: the dashboard on each of its tabs with
// data and empty, narrow and wide, the options sheet of each moderation status, and the
// withdrawal dialog idle and submitting.

#include "dashboard_fixture.h"
#include "features/spectrum_management/products/spectrum_options_sheet.h"
#include "features/spectrum_management/products/unpublish_confirm_dialog.h"
#include "lib/ui/tabs.h"
#include "support/scroll_bar_checks.h"

namespace products_test {
namespace {

using namespace spectrum_management;
using protocol::ModerationStatus;
using test_support::waitUntil;

// Each test runs once per brightness. The parameter has to reach both the window, through
// showDashboard or showHome, and the picture, through shoot: nothing else ties the two together,
// so a test that left it out of the first call could file a picture under the wrong mode.
class DashboardGalleryTest : public DashboardFixture,
                             public ::testing::WithParamInterface<ui::Brightness> {
protected:
    void shoot(const QString &name) {
        // A tab change or resize just before the call may still have layout work queued; draining
        // here spares the callers from doing it before each shot.
        test_support::drainEvents();
        renderGallery(name, GetParam());
    }
};

TEST_P(DashboardGalleryTest, EachTabWithDataWideAndNarrow) {
    // Ten spectrums and nine transaction types, both one step past a limit of eight: the activity
    // chart draws eight bars and the palette has eight colours, so the pictures show the cut and
    // the first colour coming back.
    scriptStats(dashboardStats(10, 9));
    scriptProducts({product(1, QStringLiteral("函数与导数"), ModerationStatus::passed, true),
                    product(2, QStringLiteral("三角函数"), ModerationStatus::pending, true),
                    product(3, QStringLiteral("立体几何"), ModerationStatus::rejected)});
    AuthorDashboardView *view = showDashboard(GetParam(), {1000, 1500});
    ASSERT_NE(view, nullptr);
    // The first shot must not depend on how far the loading of pictures has come.
    ASSERT_TRUE(waitPictures());
    const QStringList names = {"seats", "consumption", "activity"};
    // The names run parallel to the tab order, so a tab added or moved needs its name at the same
    // index.
    for (int tab = 0; tab < 3; ++tab) {
        view->tabs()->setCurrentIndex(tab);
        shoot(QStringLiteral("dashboard-%1").arg(names[tab]));
    }
    // At 600 the summary cards are below the 720 from which they share a row, so this picture
    // shows them stacked. The loop left the last tab current, hence the step back to tab 1.
    window->resize(600, 1500);
    view->tabs()->setCurrentIndex(1);
    shoot(QStringLiteral("dashboard-consumption-narrow"));

    // Lower than the dashboard, the tab's body scrolls with the theme's bar.
    window->resize(1000, 600);
    view->tabs()->setCurrentIndex(0);
    // The scroll bars are read straight from the window, so the new height and tab must have been
    // laid out first.
    test_support::drainEvents();
    const QList<QScrollBar *> bars = test_support::shownScrollBars(window.get());
    ASSERT_FALSE(bars.isEmpty());
    // A maximum above 0 means the content is taller than its viewport; a bar with an empty range
    // would prove nothing about scrolling.
    EXPECT_TRUE(std::any_of(bars.begin(), bars.end(), [](QScrollBar *bar) {
        return bar->orientation() == Qt::Vertical && bar->maximum() > 0;
    })) << "at 600 high the dashboard scrolls";
    const QStringList unthemed = test_support::unthemedScrollBars(window.get());
    EXPECT_TRUE(unthemed.isEmpty()) << unthemed.join(u'\n').toStdString();
    shoot(QStringLiteral("dashboard-seats-scrolls"));
}

TEST_P(DashboardGalleryTest, EachTabEmpty) {
    // No spectrums, no transaction types and no pending seat request, so each tab falls back to
    // its notices and the seats tab has no banner.
    scriptStats(dashboardStats(0, 0, 0));
    scriptProducts({});
    AuthorDashboardView *view = showDashboard(GetParam(), {900, 900});
    ASSERT_NE(view, nullptr);
    const QStringList names = {"seats", "consumption", "activity"};
    for (int tab = 0; tab < 3; ++tab) {
        view->tabs()->setCurrentIndex(tab);
        shoot(QStringLiteral("dashboard-empty-%1").arg(names[tab]));
    }
}

TEST_P(DashboardGalleryTest, TheErrorView) {
    // The products answer normally, so the error in the picture can only be that of the
    // statistics.
    server.replyAlways("authorAnalytics", "getDashboardStats", {.status = 500, .body = "{}"});
    scriptProducts({});
    ASSERT_NE(showDashboard(GetParam(), {640, 480}), nullptr);
    shoot(QStringLiteral("dashboard-error"));
}

TEST_P(DashboardGalleryTest, TheOptionsSheetOfEachStatus) {
    showHome([] { return new QWidget(); }, GetParam(), {700, 620});
    // The sheet opens from the page on top, so there must be one before topPage() is handed on.
    ASSERT_TRUE(waitUntil([&] { return topPage() != nullptr; }));
    const std::pair<ModerationStatus, const char *> rows[] = {
        {ModerationStatus::passed, "passed"},
        {ModerationStatus::pending, "pending"},
        {ModerationStatus::suspiciousPass, "suspicious"},
        {ModerationStatus::rejected, "rejected"},
    };
    // One window serves all four statuses. A round therefore has to end with no overlay left, or
    // the next would not find exactly one.
    for (const auto &[status, name] : rows) {
        // The coroutine is not waited for, because the picture is taken while the sheet is still
        // open; the empty callback drops its end.
        QCoro::connect(
            showSpectrumOptionsSheet(topPage(), product(4, QStringLiteral("函数"), status)),
            window.get(), [] {});
        QWidget *sheet = nullptr;
        // The name alone would also match a sheet on its way out, so the overlay must be the
        // single one and not finished.
        ASSERT_TRUE(waitUntil([&] {
            sheet = window->findChild<QWidget *>(QStringLiteral("SpectrumOptionsSheet"));
            return sheet && sheet->isVisible() && overlays().size() == 1 &&
                   !overlays()[0]->isFinished();
        }));
        // The sheet slides in; the picture waits until it stands.
        auto *panel = qobject_cast<ui::Sheet *>(ui::Overlay::enclosing(sheet));
        ASSERT_NE(panel, nullptr);
        ASSERT_TRUE(
            waitUntil([&] { return panel->content()->geometry() == panel->panelGeometry(); }));
        shoot(QStringLiteral("options-sheet-%1").arg(QString::fromLatin1(name)));
        ui::Overlay *overlay = ui::Overlay::enclosing(sheet);
        // The overlay is removed from the list some time after dismiss(), so the next status waits
        // until the list is empty.
        overlay->dismiss();
        ASSERT_TRUE(waitUntil([&] { return overlays().isEmpty(); }));
    }
}

TEST_P(DashboardGalleryTest, TheWithdrawalDialogIdleAndSubmitting) {
    // The held reply keeps the dialog submitting for as long as the picture needs. Its body
    // reports no success, and the dialog is still read after it arrives.
    server.replyAlways("spectrumProduct", "unpublishRejectedProduct",
                       {.body = R"({"success":false})", .held = true});
    showHome([] { return new QWidget(); }, GetParam(), {700, 480});
    ASSERT_TRUE(waitUntil([&] { return topPage() != nullptr; }));
    QCoro::connect(showUnpublishConfirmDialog(topPage(), 4), window.get(), [] {});
    UnpublishConfirmDialog *dialog = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        dialog = qobject_cast<UnpublishConfirmDialog *>(
            overlayNamed(QStringLiteral("UnpublishConfirmDialog")));
        return dialog != nullptr;
    }));
    shoot(QStringLiteral("withdrawal-idle"));
    QTest::mouseClick(dialog->confirmButton(), Qt::LeftButton);
    // The held reply shows that the click has led to a request, so the shot cannot catch the
    // dialog still idle.
    ASSERT_TRUE(waitUntil([&] { return server.heldReplies() == 1; }));
    shoot(QStringLiteral("withdrawal-submitting"));
    // The request is let through and the dialog seen to leave its submitting state, so the test
    // does not tear the window down in the middle of a submission.
    server.releaseHeld();
    ASSERT_TRUE(waitUntil([&] { return !dialog->submitting(); }));
}

// The generator's result becomes part of the test's name, so modeName must give a different name
// for each brightness, made of letters, digits or underscores, as GoogleTest demands.
INSTANTIATE_TEST_SUITE_P(Gallery, DashboardGalleryTest,
                         ::testing::Values(ui::Brightness::light, ui::Brightness::dark),
                         [](const auto &row) { return modeName(row.param).toStdString(); });

}  // namespace
}  // namespace products_test
