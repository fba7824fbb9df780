// The account panel against the fake server: what a learner and an author see, the balance and
// its reload after a recharge, where its tiles lead, its dialogs, and the sign-out.

#include "account_panel_fixture.h"
#include "lib/ui/progress.h"
#include "lib/ui/tile_group.h"
#include "protocol/features/payment/payment.h"
#include "protocol/serializer/protocol.h"
#include "shared/payment/recharge_dialog.h"

#include <QJsonObject>
#include <QScrollArea>
#include <QScrollBar>
#include <QTextEdit>

namespace account_panel_test {
namespace {

using AccountPanelTest = AccountPanelFixture;

// Keeps the panel's order, so a comparison checks the order of the tiles as well as their titles.
QStringList tileTitles(const account_panel::AccountView *panel) {
    QStringList titles;
    for (const ui::Tile *tile : panel->tiles())
        titles.push_back(tile->text());
    return titles;
}

// A user with a viewer id and no author id gets no author group, and so nothing on the panel needs
// the balance.
TEST_F(AccountPanelTest, ALearnerSeesTheBrandAndTheSixTilesAndNoBalanceIsAsked) {
    signIn(userIdOf(2), false);
    account_panel::AccountView *panel = openPanel();
    ASSERT_NE(panel, nullptr);
    EXPECT_TRUE(panel->brandHeader()->isVisible());
    // Labels without text are skipped, so just the written words of the brand are compared.
    QStringList brand;
    for (const QLabel *label : panel->brandHeader()->findChildren<QLabel *>())
        if (!label->text().isEmpty())
            brand.push_back(label->text());
    EXPECT_EQ(brand, (QStringList{QStringLiteral("Vorlin"), QStringLiteral("®")}));
    EXPECT_EQ(panel->authorGroup(), nullptr);
    EXPECT_EQ(tileTitles(panel),
              (QStringList{QStringLiteral("设置"), QStringLiteral("关于我们"),
                           QStringLiteral("反馈中心"), QStringLiteral("特别声明"),
                           QStringLiteral("用户协议与隐私政策"), QStringLiteral("退出登录")}));
    EXPECT_EQ(panel->tiles()[0]->subtitle(), QStringLiteral("主题与偏好设置"));
    EXPECT_EQ(panel->tiles()[2]->subtitle(), QStringLiteral("向我们提交您的建议或反馈问题"));
    // Gives a request that was queued but not yet sent the chance to show up before the count is
    // compared with 0.
    test_support::drainEvents();
    EXPECT_EQ(calls(QStringLiteral("getAuthorBalance")), 0);
}

// Runs three answers through one window. Each reply is held first, so the loading state can be
// checked before the outcome: 1234 points show as trailing text, while a null balance and a 500
// leave it empty.
TEST_F(AccountPanelTest, TheAuthorsTileFollowsTheBalance) {
    const struct {
        const char *name;
        test_support::FakeServer::Reply reply;
        QString trailing;
    } rows[] = {
        {"balance", {.body = balanceJson(1234)}, QStringLiteral("余额：1234")},
        {"no balance", {.body = "null"}, QString()},
        {"failure", {.status = 500, .body = "{}"}, QString()},
    };
    signIn(userIdOf(1), true);
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        // A copy, because the rows are const and the same reply has to be held here.
        test_support::FakeServer::Reply held = row.reply;
        held.held = true;
        server.replyAlways("user", "getAuthorBalance", held);
        // The count runs on from row to row, from 0 to 1 to 2, so each opening is checked against
        // its own start: one more call, neither none nor two.
        const int before = calls(QStringLiteral("getAuthorBalance"));
        account_panel::AccountView *panel = openPanel();
        ASSERT_NE(panel, nullptr);
        ASSERT_NE(panel->rechargeTile(), nullptr);
        EXPECT_EQ(panel->rechargeTile()->text(), QStringLiteral("付费充值"));
        EXPECT_EQ(panel->rechargeTile()->subtitle(), QStringLiteral("1 积分 = ¥0.1"));
        EXPECT_EQ(panel->historyTile()->text(), QStringLiteral("交易记录"));
        EXPECT_EQ(panel->historyTile()->subtitle(), QStringLiteral("查看积分流水"));
        // A held reply proves that the call is under way, so the spinner is checked at a moment
        // when it must be turning.
        ASSERT_TRUE(test_support::waitUntil([&] { return server.heldReplies() == 1; }));
        EXPECT_TRUE(panel->balanceSpinner()->isVisible()) << "loading";
        EXPECT_EQ(calls(QStringLiteral("getAuthorBalance")), before + 1);
        // The body is the method alone; the request names no user.
        EXPECT_EQ(QString::fromUtf8(server.requests().last().body),
                  QStringLiteral(R"({"method":"getAuthorBalance"})"));
        server.releaseHeld();
        ASSERT_TRUE(test_support::waitUntil([&] { return !panel->balanceSpinner()->isVisible(); }));
        test_support::drainEvents();
        EXPECT_EQ(panel->rechargeTile()->trailingText(), row.trailing);
        EXPECT_EQ(panel->rechargeTile()->trailingIcon(), ui::IconKind::chevronRight);
        // Holds for the 500 as well: a failed call ends as a missing balance and not as an error
        // in the provider.
        EXPECT_FALSE(root->read(account_panel::authorBalanceProvider).hasError());
        overlays().last()->done();
        // The next row's openPanel must not find this row's panel.
        ASSERT_TRUE(test_support::waitUntil([&] { return overlays().isEmpty(); }));
    }
}

// The new balance builds on the 1234 points the test starts from, so 300 points give 1534, the
// same figure as the second scripted answer.
QByteArray notificationEnvelope(const QString &outTradeNo, std::int64_t points) {
    protocol::PaymentNotification notification;
    notification.outTradeNo = outTradeNo;
    notification.points = points;
    notification.newBalance = 1234 + points;
    return app_test::jsonText(protocol::Protocol::instance().wrapInEnvelope(notification));
}

// The two answers are used in order, 1234 and then 1534, so the count of calls tells whether a
// reload happened. The dialog is opened twice from the same panel: once to cancel and once to pay.
TEST_F(AccountPanelTest, APaidRechargeReloadsTheBalanceAndACancelledOneDoesNot) {
    signIn(userIdOf(1), true);
    server.reply("user", "getAuthorBalance", {.body = balanceJson(1234)});
    server.reply("user", "getAuthorBalance", {.body = balanceJson(1534)});
    account_panel::AccountView *panel = openPanel();
    ASSERT_TRUE(test_support::waitUntil(
        [&] { return panel->rechargeTile()->trailingText() == QStringLiteral("余额：1234"); }));

    // Cancelled: no reload.
    QTest::mouseClick(panel->rechargeTile(), Qt::LeftButton);
    ASSERT_TRUE(test_support::waitUntil([&] { return topOverlay<payment::RechargeDialog>(); }));
    payment::RechargeDialog *dialog = topOverlay<payment::RechargeDialog>();
    EXPECT_EQ(dialog->warning(), nullptr) << "opened without amounts";
    dialog->backButton()->click();
    ASSERT_TRUE(test_support::waitUntil([&] { return !topOverlay<payment::RechargeDialog>(); }));
    // A reload set off by the cancelled dialog would be sent by now, so a count of 1 means there
    // was none.
    test_support::drainEvents();
    EXPECT_EQ(calls(QStringLiteral("getAuthorBalance")), 1);

    // Paid: the balance is asked again and shown.
    server.reply("payment", "createAlipayQrRechargeOrder", {.body = [] {
                     protocol::AlipayPrecreateOrderInfo order;
                     order.qrCode = QStringLiteral("https://qr.alipay.example/T7");
                     order.outTradeNo = QStringLiteral("T7");
                     // 3000 cents for 300 points follows the rate on the recharge tile, 0.1 yuan
                     // for a point.
                     order.amountCents = 3000;
                     order.points = 300;
                     return app_test::jsonText(order.toJson());
                 }()});
    QTest::mouseClick(panel->rechargeTile(), Qt::LeftButton);
    ASSERT_TRUE(test_support::waitUntil([&] { return topOverlay<payment::RechargeDialog>(); }));
    dialog = topOverlay<payment::RechargeDialog>();
    // The presets are segments of one widget, so the click has to aim at the middle of the second
    // one.
    QTest::mouseClick(dialog->presetBar(), Qt::LeftButton, {},
                      dialog->presetBar()->segmentRect(1).center());
    // The contract is scrolled to its end before the pay button is expected to become enabled.
    QScrollBar *bar = dialog->contract()->verticalScrollBar();
    bar->setValue(bar->maximum());
    ASSERT_TRUE(test_support::waitUntil([&] { return dialog->payButton()->isEnabled(); }));
    dialog->payButton()->click();
    QJsonObject open;
    // The notification can be sent only once the dialog has subscribed, and sendValue needs that
    // very stream to address it.
    ASSERT_TRUE(test_support::waitUntil([&] {
        for (const QJsonObject &each : server.streamOpens())
            if (each["m"].toString() == QStringLiteral("subscribePaymentNotification"))
                open = each;
        return !open.isEmpty();
    }));
    // The order number matches the T7 of the order created above.
    server.sendValue(open, notificationEnvelope(QStringLiteral("T7"), 300));
    ASSERT_TRUE(test_support::waitUntil(
        [&] { return panel->rechargeTile()->trailingText() == QStringLiteral("余额：1534"); }));
    // The notification itself carries 1534 too, so the text alone would not prove a reload. The
    // second call does.
    EXPECT_EQ(calls(QStringLiteral("getAuthorBalance")), 2);
}

// Settings and feedback replace the sheet with their page, while the transaction history opens
// with the sheet still there. Each row starts from the home route with a fresh panel.
TEST_F(AccountPanelTest, SettingsAndFeedbackCloseTheSheetFirstTheHistoryKeepsIt) {
    signIn(userIdOf(1), true);
    server.replyAlways("user", "getAuthorBalance", {.body = balanceJson(5)});
    const struct {
        const char *tile;
        const char *route;
        bool sheetStays;
    } rows[] = {
        {"设置", "/settings", false},
        {"反馈中心", "/feedback", false},
        {"交易记录", "/balance-transactions", true},
    };
    showWindow();
    for (const auto &row : rows) {
        SCOPED_TRACE(row.tile);
        // Drops the page the previous row pushed, so the stack is the home alone before the click
        // and has two entries after it.
        router->go(QStringLiteral("/"));
        account_panel::AccountView *panel = openPanel();
        ASSERT_NE(panel, nullptr);
        // Starts from the history tile, which is looked up by its own accessor, and lets a tile
        // with the row's title replace it. The ASSERT below stops a title that matches neither.
        ui::Tile *tile = panel->historyTile();
        for (ui::Tile *each : panel->tiles())
            if (each->text() == QString::fromUtf8(row.tile))
                tile = each;
        ASSERT_EQ(tile->text(), QString::fromUtf8(row.tile));
        // Kept just to compare addresses. The sheet may be gone after the click, so it must not be
        // dereferenced then.
        ui::Overlay *sheet = overlays().value(0);
        QTest::mouseClick(tile, Qt::LeftButton);
        test_support::drainEvents();
        EXPECT_EQ(topRoute(), QString::fromUtf8(row.route));
        EXPECT_EQ(!overlays().isEmpty() && overlays().first() == sheet, row.sheetStays);
        EXPECT_EQ(router->stack().size(), 2) << "pushed over the home";
        for (ui::Overlay *overlay : overlays())
            overlay->done();
        ASSERT_TRUE(test_support::waitUntil([&] { return overlays().isEmpty(); }));
    }
}

// Checks the order of the sign-out: the server answers first, and then the session, the sign-in
// form, the overlays and the app key change. The reply is held so that the time before the answer
// can be looked at.
TEST_F(AccountPanelTest, SignOutWaitsForTheServerThenClearsClosesAndResets) {
    signIn(userIdOf(2), false);
    account_panel::AccountView *panel = openPanel();
    // Holding the shared pointer keeps this controller readable after the reset at the end,
    // whatever the container does with it.
    const std::shared_ptr<app::EmailSignInController> controller =
        root->read(app::authControllerProvider);
    controller->email().setText(QStringLiteral("lin@example.com"));
    controller->password().setText(QStringLiteral("Secret123!"));
    controller->verificationCode().setText(QStringLiteral("123456"));
    controller->navigateTo(app::EmailSignInScreen::requestPasswordReset);
    // Set again after the change of screen, so the field surely has text that the sign-out must
    // leave alone at first and clear later.
    controller->email().setText(QStringLiteral("lin@example.com"));

    QTest::mouseClick(panel->tiles().last(), Qt::LeftButton);
    ASSERT_TRUE(
        test_support::waitUntil([&] { return dialogNamed(QStringLiteral("SignOutDialog")); }));
    ui::Dialog *confirm = dialogNamed(QStringLiteral("SignOutDialog"));
    EXPECT_EQ(confirm->titleLabel()->text(), QStringLiteral("退出登录"));
    ASSERT_EQ(confirm->actions().size(), 2);
    EXPECT_EQ(confirm->actions()[0]->text(), QStringLiteral("取消"));
    EXPECT_EQ(confirm->actions()[1]->text(), QStringLiteral("退出登录"));

    // Takes the place of the ready answer from SetUp and stops the sign-out halfway.
    server.replyAlways("sign_in_core_module.status", "signOutDevice",
                       {.body = "null", .held = true});
    confirm->actions()[1]->click();
    ASSERT_TRUE(test_support::waitUntil([&] { return server.heldReplies() == 1; }));
    // Lets a step that wrongly ran ahead of the server take effect, so the checks below would
    // catch it.
    test_support::drainEvents();
    // Nothing follows before the device is signed out.
    EXPECT_EQ(controller->email().text(), QStringLiteral("lin@example.com"));
    EXPECT_EQ(overlays().size(), 2);
    EXPECT_EQ(resets, 0);
    EXPECT_TRUE(session.manager->isSignedIn());

    server.releaseHeld();
    // The change of the app key is used as the sign that the sign-out is through; the checks after
    // it do not wait again.
    ASSERT_TRUE(test_support::waitUntil([&] { return resets == 1; }));
    EXPECT_FALSE(session.manager->isSignedIn());
    EXPECT_TRUE(controller->email().text().isEmpty());
    EXPECT_TRUE(controller->password().text().isEmpty());
    EXPECT_TRUE(controller->verificationCode().text().isEmpty());
    EXPECT_EQ(controller->screen(), app::EmailSignInScreen::login);
    EXPECT_TRUE(overlays().isEmpty()) << "the confirmation and the sheet closed";
    EXPECT_EQ(topRoute(), QStringLiteral("/"));
}

// The balance must belong to the user signed in at the moment. The test follows the provider from
// user 1 through the signed-out state to user 3 and looks at each value it reports.
TEST_F(AccountPanelTest, AnotherUsersBalanceIsFetchedAfreshAndTheFirstNeverShows) {
    signIn(userIdOf(1), true);
    server.reply("user", "getAuthorBalance", {.body = balanceJson(1234)});
    showWindow();
    // Something keeps the balance alive across the change of user.
    std::vector<QString> seen;
    state::Subscription watching = root->listen(
        account_panel::authorBalanceProvider,
        [&](const auto *, const auto &value) {
            // Loading is checked first, so a state that is loading is noted as such even if it
            // still has a value. The text none stands both for no value and for a value without a
            // balance.
            seen.push_back(value.isLoading() ? QStringLiteral("loading")
                           : value.value() && *value.value()
                               ? QString::number((*value.value())->balance)
                               : QStringLiteral("none"));
        },
        true);
    ASSERT_TRUE(test_support::waitUntil([&] { return !seen.empty() && seen.back() == "1234"; }));
    // Answered by the reply set up in SetUp, so the task ends without further scripting.
    test_support::awaitTask(session.manager->signOutDevice());
    ASSERT_TRUE(test_support::waitUntil([&] { return seen.back() == "none"; }));
    EXPECT_EQ(calls(QStringLiteral("getAuthorBalance")), 1) << "never asked while signed out";

    server.replyAlways("user", "getAuthorBalance", {.body = balanceJson(77)});
    // Marks where the second user's values begin. The 1234 seen before this point belongs to the
    // first user and must not be counted.
    const std::size_t signedOutAt = seen.size();
    signIn(userIdOf(3), true);
    ASSERT_TRUE(test_support::waitUntil([&] { return seen.back() == "77"; }))
        << QStringList(seen.begin(), seen.end()).join(u',').toStdString();
    // One call for each user, and none in between.
    EXPECT_EQ(calls(QStringLiteral("getAuthorBalance")), 2);
    EXPECT_EQ(std::count(seen.begin() + std::ptrdiff_t(signedOutAt), seen.end(), "1234"), 0);
    // The panel joins the balance the listener already keeps, and must show 77 as well.
    account_panel::AccountView *panel = openPanel();
    ASSERT_TRUE(test_support::waitUntil(
        [&] { return panel->rechargeTile() && !panel->balanceSpinner()->isVisible(); }));
    EXPECT_EQ(panel->rechargeTile()->trailingText(), QStringLiteral("余额：77"));
}

// Opens the statement, the agreement and the about dialog from one panel, by the positions the
// tiles have for a learner.
TEST_F(AccountPanelTest, TheDialogsOfTheTiles) {
    signIn(userIdOf(2), false);
    // A year on from the fake clock's start, whatever the local time zone.
    clock.advance(std::chrono::hours(24 * 400));
    account_panel::AccountView *panel = openPanel();

    QTest::mouseClick(panel->tiles()[3], Qt::LeftButton);
    ASSERT_TRUE(test_support::waitUntil(
        [&] { return dialogNamed(QStringLiteral("SpecialStatementDialog")); }));
    ui::Dialog *statement = dialogNamed(QStringLiteral("SpecialStatementDialog"));
    EXPECT_EQ(statement->titleLabel()->text(), QStringLiteral("特别声明"));
    EXPECT_TRUE(
        qobject_cast<QLabel *>(statement->body())->text().contains(QStringLiteral("© 2027")));
    EXPECT_EQ(statement->actions().value(0)->text(), QStringLiteral("知道了"));
    statement->actions()[0]->click();

    // The dialogs are looked up by name because one that is closing may still be among the
    // overlays.
    QTest::mouseClick(panel->tiles()[4], Qt::LeftButton);
    ASSERT_TRUE(
        test_support::waitUntil([&] { return dialogNamed(QStringLiteral("AgreementDialog")); }));
    ui::Dialog *agreement = dialogNamed(QStringLiteral("AgreementDialog"));
    EXPECT_EQ(agreement->titleLabel()->text(), QStringLiteral("用户协议与隐私政策"));
    auto *text = agreement->body()->findChild<QLabel *>();
    // The text arrives after the dialog is shown, so the wait is for the first words of the
    // agreement set in showWindow.
    ASSERT_TRUE(
        test_support::waitUntil([&] { return text->text().startsWith(QStringLiteral("第一条")); }));
    // For the window of 700 pixels the limit is 420, however long the agreement is.
    EXPECT_LE(agreement->body()->height(), int(window->height() * 0.6));
    agreement->actions()[0]->click();
    // Back to the sheet alone, so the next click reaches the tile and not a dialog over it.
    ASSERT_TRUE(test_support::waitUntil([&] { return overlays().size() == 1; }));

    QTest::mouseClick(panel->tiles()[1], Qt::LeftButton);
    ASSERT_TRUE(
        test_support::waitUntil([&] { return topOverlay<account_panel::AboutUsDialog>(); }));
    auto *about = topOverlay<account_panel::AboutUsDialog>();
    EXPECT_EQ(about->titleLabel()->text(), QStringLiteral("关于我们"));
    EXPECT_EQ(about->actions().value(0)->text(), QStringLiteral("关闭"));
    EXPECT_GE(account_panel::aboutUsParagraphs().size(), 10);
    EXPECT_LE(about->scrollArea()->height(), int(window->height() * 0.7));
    // The window is 900 wide and so falls under the larger of the two width limits.
    EXPECT_LE(about->scrollArea()->width(), 720);
}

// The step lies just past 600: 600 still gives 600 and 601 gives 720. The result is a limit and
// not a width, so a screen of 400 gets 600 too.
TEST(AboutUsWidth, At600PixelsOfScreenAtMost600BeyondAtMost720) {
    EXPECT_EQ(account_panel::aboutBodyMaxWidth(400), 600);
    EXPECT_EQ(account_panel::aboutBodyMaxWidth(600), 600);
    EXPECT_EQ(account_panel::aboutBodyMaxWidth(601), 720);
    EXPECT_EQ(account_panel::aboutBodyMaxWidth(1600), 720);
}

// The same step as above, seen on the dialog itself. Each size gets a window and container of its
// own.
TEST_F(AccountPanelTest, TheAboutDialogWidensPast600PixelsOfWindow) {
    signIn(userIdOf(2), false);
    for (const auto &[windowWidth, limit] : {std::pair{600, 600}, std::pair{601, 720}}) {
        SCOPED_TRACE(windowWidth);
        showWindow(ui::Brightness::light, {windowWidth, 800});
        // Opened straight from the page, with no sheet below it.
        account_panel::showAboutUsDialog(stack->topPage());
        ASSERT_TRUE(
            test_support::waitUntil([&] { return topOverlay<account_panel::AboutUsDialog>(); }));
        test_support::drainEvents();
        auto *about = topOverlay<account_panel::AboutUsDialog>();
        EXPECT_EQ(about->scrollArea()->maximumWidth(), limit);
        // 0.7 of the height of 800 is 560 in both passes.
        EXPECT_EQ(about->scrollArea()->maximumHeight(), int(800 * 0.7));
        about->done();
        test_support::drainEvents();
        // The window goes before the container, as in TearDown. After the last pass TearDown finds
        // no window and a container that is already disposed.
        window.reset();
        root->dispose();
        test_support::drainEvents();
    }
}

}  // namespace
}  // namespace account_panel_test
