// The gallery's pictures of the account panel and its dialogs, light and dark.

#include "account_panel_fixture.h"
#include "lib/ui/progress.h"

namespace account_panel_test {
namespace {

// The parameter is the brightness, so each test draws its pictures once in light and once in dark.
class AccountPanelGalleryTest : public AccountPanelFixture,
                                public ::testing::WithParamInterface<ui::Brightness> {
protected:
    // overlays() returns a list of its own, so ending an overlay cannot disturb the loop. The wait
    // lets the sheet go before the next openPanel looks for a panel.
    void closeAll() {
        for (ui::Overlay *overlay : overlays())
            overlay->done();
        test_support::waitUntil([&] { return overlays().isEmpty(); });
    }
};

TEST_P(AccountPanelGalleryTest, AuthorPanelInEachBalanceState) {
    signIn(userIdOf(1), true);
    showWindow(GetParam());
    // A silent reply never arrives and so keeps the spinner turning for the loading picture.
    const struct {
        const char *name;
        test_support::FakeServer::Reply reply;
    } rows[] = {
        {"account-panel-author", {.body = balanceJson(1234)}},
        {"account-panel-loading", {.silent = true}},
        {"account-panel-failed", {.status = 500, .body = "{}"}},
    };
    for (const auto &row : rows) {
        server.replyAlways("user", "getAuthorBalance", row.reply);
        account_panel::AccountView *panel = openPanel();
        ASSERT_NE(panel, nullptr);
        // The silent row waits for the recharge tile alone; waiting for its spinner to vanish
        // would time out.
        ASSERT_TRUE(test_support::waitUntil([&] {
            return panel->rechargeTile() &&
                   (row.reply.silent || !panel->balanceSpinner()->isVisible());
        }));
        renderGallery(QString::fromUtf8(row.name), GetParam());
        closeAll();
    }
}

TEST_P(AccountPanelGalleryTest, LearnerPanelAndTheDialogs) {
    signIn(userIdOf(2), false);
    showWindow(GetParam());
    account_panel::AccountView *panel = openPanel();
    ASSERT_NE(panel, nullptr);
    renderGallery(QStringLiteral("account-panel-learner"), GetParam());
    // Tiles 0 and 2 are left out because they lead to pages and open no dialog.
    const struct {
        int tile;
        const char *name;
    } dialogs[] = {
        {1, "account-about"},
        {3, "account-statement"},
        {4, "account-agreement"},
        {5, "account-sign-out"},
    };
    for (const auto &row : dialogs) {
        QTest::mouseClick(panel->tiles()[row.tile], Qt::LeftButton);
        // Two overlays are the sheet and the dialog over it.
        ASSERT_TRUE(test_support::waitUntil([&] { return overlays().size() == 2; }));
        // Lets a dialog that loads its text replace the loading label before it is drawn. A dialog
        // without a label passes at once.
        test_support::waitUntil([&] {
            const auto *label = overlays().last()->findChild<QLabel *>();
            return !label || !label->text().startsWith(QStringLiteral("正在加载"));
        });
        renderGallery(QString::fromUtf8(row.name), GetParam());
        overlays().last()->done();
        ASSERT_TRUE(test_support::waitUntil([&] { return overlays().size() == 1; }));
    }
}

// Names the two runs light and dark.
INSTANTIATE_TEST_SUITE_P(Gallery, AccountPanelGalleryTest,
                         ::testing::Values(ui::Brightness::light, ui::Brightness::dark),
                         [](const auto &row) { return modeName(row.param).toStdString(); });

}  // namespace
}  // namespace account_panel_test
