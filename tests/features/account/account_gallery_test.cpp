// The gallery's pictures of the settings centre and the account page, light and dark.

#include "account_fixture.h"
#include "support/scroll_bar_checks.h"
#include "support/shown_error_view.h"
#include "widgets/shared/app_controls.h"

namespace account_test {
namespace {

// Each test runs once per brightness and passes it to both showWindow and renderGallery, so the
// picture's name matches what it shows.
class AccountGalleryTest : public AccountFixture,
                           public ::testing::WithParamInterface<ui::Brightness> {};

TEST_P(AccountGalleryTest, SettingsCentreInZincAndBlue) {
    signIn();
    showWindow(GetParam(), {720, 1500});
    auto *page = open<account::SettingsCenterPage>(QStringLiteral("/settings"));
    ASSERT_NE(page, nullptr);
    renderGallery(QStringLiteral("settings-zinc"), GetParam());
    // Clicks the first row of the fourth palette group as a user would; the second picture then
    // shows the page in the new palette, in the same window.
    QTest::mouseClick(page->paletteGroups()[3]->rows()[0], Qt::LeftButton);
    test_support::drainEvents();
    renderGallery(QStringLiteral("settings-blue"), GetParam());
}

// In a window lower than the page, the page's body scrolls with the theme's bar.
TEST_P(AccountGalleryTest, SettingsCentreScrollsWithTheThemedBar) {
    signIn();
    showWindow(GetParam(), {720, 480});
    auto *page = open<account::SettingsCenterPage>(QStringLiteral("/settings"));
    ASSERT_NE(page, nullptr);
    test_support::drainEvents();
    // The bars are collected after the events are drained, when the page has been laid out at its
    // final size.
    const QList<QScrollBar *> bars = test_support::shownScrollBars(window.get());
    ASSERT_FALSE(bars.isEmpty());
    // A maximum above zero means there is content beyond the view, so a bar that is shown with
    // nothing to scroll doesn't count.
    EXPECT_TRUE(std::any_of(bars.begin(), bars.end(), [](QScrollBar *bar) {
        return bar->orientation() == Qt::Vertical && bar->maximum() > 0;
    })) << "at 480 high the page scrolls";
    const QStringList unthemed = test_support::unthemedScrollBars(window.get());
    EXPECT_TRUE(unthemed.isEmpty()) << unthemed.join(u'\n').toStdString();
    renderGallery(QStringLiteral("settings-scrolls"), GetParam());
}

// Both profiles are shown in turn in one window, so the second pass also covers a change of user
// data under a live container.
TEST_P(AccountGalleryTest, AccountPageWithAndWithoutPictureAndAddress) {
    const struct {
        const char *name;
        AccountProfile profile;
    } rows[] = {
        {"account-page",
         {QStringLiteral("小林"), QStringLiteral("lin@example.com"),
          QStringLiteral("https://cdn.example/a.png")}},
        {"account-page-bare", {QStringLiteral("小林"), std::nullopt, std::nullopt}},
    };
    for (const auto &row : rows) {
        signIn(row.profile);
        // The first pass has no container yet and builds the window. The second drops the cached
        // user state, so that the page fetches the new profile and doesn't show the previous one.
        if (root)
            root->invalidate(app::userStateProvider);
        else
            showWindow(GetParam(), {720, 640});
        account::EditAccountInfoPage *page = openAccountPage();
        ASSERT_NE(page, nullptr);
        // A profile without a picture may have no avatar to wait for; otherwise the picture is
        // taken once loading has ended.
        test_support::waitUntil([&] { return !page->avatar() || !page->avatar()->loading(); });
        renderGallery(QString::fromUtf8(row.name), GetParam());
        // Without the pop, the next call to open would find the old page on top, of the right
        // type, and return it at once.
        router->pop();
        test_support::drainEvents();
    }
}

// The user could not be fetched: the message and "重试".
TEST_P(AccountGalleryTest, AccountPageWhenTheUserCannotBeFetched) {
    signIn();
    // Has to follow signIn, which sets a successful answer for the same call, and to precede the
    // window, which may fetch the user.
    server.replyAlways("user", "findSelf", {.status = 500, .body = "{}"});
    showWindow(GetParam(), {720, 640});
    auto *page = open<account::EditAccountInfoPage>(QStringLiteral("/account/edit"));
    ASSERT_NE(page, nullptr);
    ASSERT_NE(test_support::shownErrorView(page), nullptr);
    renderGallery(QStringLiteral("account-page-failed"), GetParam());
}

// Each dialog is closed and the events drained before the next one opens, so topOverlay finds the
// new dialog and not the last one.
TEST_P(AccountGalleryTest, AccountDialogsAndTheLongPressHint) {
    signIn();
    showWindow(GetParam(), {720, 640});
    account::EditAccountInfoPage *page = openAccountPage();
    QTest::mouseClick(page->nameTile(), Qt::LeftButton);
    ASSERT_TRUE(test_support::waitUntil([&] { return topOverlay<account::RenameDialog>(); }));
    renderGallery(QStringLiteral("account-rename"), GetParam());
    topOverlay<account::RenameDialog>()->done();
    test_support::drainEvents();

    page->passwordButton()->click();
    ASSERT_TRUE(test_support::waitUntil([&] { return topOverlay<ui::Dialog>(); }));
    renderGallery(QStringLiteral("account-password"), GetParam());
    topOverlay<ui::Dialog>()->done();
    test_support::drainEvents();

    page->deleteButton()->click();
    ASSERT_TRUE(
        test_support::waitUntil([&] { return topOverlay<account::DeleteAccountDialog>(); }));
    // An ordinary click, not a long press, brings up the hint in the picture. The dialog stays
    // open afterwards, and TearDown closes it.
    topOverlay<account::DeleteAccountDialog>()->confirmButton()->click();
    test_support::drainEvents();
    renderGallery(QStringLiteral("account-delete-hint"), GetParam());
}

// The names make a failure readable, ending in "light" or "dark" instead of a parameter index.
INSTANTIATE_TEST_SUITE_P(Gallery, AccountGalleryTest,
                         ::testing::Values(ui::Brightness::light, ui::Brightness::dark),
                         [](const auto &row) { return modeName(row.param).toStdString(); });

}  // namespace
}  // namespace account_test
