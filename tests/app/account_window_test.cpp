// The account centre as an author reaches it in the program's own window against the fake
// server: signed in on the login page, he opens the account panel from the spectrum tab's menu
// button, recharges up to the QR code, opens the settings and the account page, and the about,
// statement and sign-out dialogs, by clicks and keys only.

#include "app/app.h"
#include "author_window_fixture.h"
#include "author_window_steps.h"
#include "features/account/settings/edit_account_info.h"
#include "features/account/settings/settings_center_page.h"
#include "lib/ui/buttons.h"
#include "lib/ui/overlays.h"
#include "lib/ui/tile.h"
#include "protocol/features/payment/payment.h"
#include "protocol/features/socializes/socializes.h"
#include "shared/account_panel/account_view.h"
#include "shared/payment/qr_code.h"
#include "shared/payment/qr_recharge_dialog.h"
#include "shared/payment/recharge_dialog.h"
#include "widgets/shared/app_controls.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QLabel>
#include <QScrollBar>
#include <QTextEdit>
#include <QWheelEvent>

namespace {

using test_support::waitUntil;

class AccountWindowTest : public app_test::AuthorWindowTest {
protected:
    AccountWindowTest()
        : AuthorWindowTest(
              QUuid::fromString(QStringLiteral("3b0d6c1e-5a52-4e0b-9a43-6f1c7b2d8e11")),
              QUuid::fromString(QStringLiteral("00000000-0000-4000-8000-00000000a085")),
              app_test::authorsSpectrum(5, QStringLiteral("函数"),
                                        {app_test::serverNode(kRoot, "函数的概念")}, {kRoot})) {}

    static inline const QUuid kRoot =
        QUuid::fromString(QStringLiteral("9a6f0c1e-2b3d-4e5f-8a9b-0c1d2e3f4a5b"));

    // The panel, opened from the spectrum tab's menu button.
    account_panel::AccountView *openPanel() {
        ui::IconButton *menu = nullptr;
        EXPECT_TRUE(waitUntil([&] {
            for (auto *button : window()->findChildren<ui::IconButton *>())
                if (button->accessibleName() == QStringLiteral("账户") && button->isVisible())
                    menu = button;
            return menu != nullptr;
        }));
        if (!menu)
            return nullptr;
        app_test::clickAt(menu);
        account_panel::AccountView *panel = nullptr;
        EXPECT_TRUE(waitUntil([&] {
            panel = visible<account_panel::AccountView>();
            return panel && panel->rechargeTile() && topOverlay<ui::Sheet>();
        }));
        test_support::finishAnimations(window());
        return panel;
    }
    // Turns the wheel over the scroll area that holds the widget until the widget shows whole.
    bool scrollIntoView(QWidget *widget) {
        QAbstractScrollArea *area = nullptr;
        for (QWidget *at = widget; at && !area; at = at->parentWidget())
            area = qobject_cast<QAbstractScrollArea *>(at);
        if (!area)
            return false;
        QWidget *viewport = area->viewport();
        for (int turn = 0; turn < 50; ++turn) {
            const QRect shown(widget->mapTo(viewport, QPoint(0, 0)), widget->size());
            if (viewport->rect().contains(shown))
                return true;
            const QPoint centre = viewport->rect().center();
            QWheelEvent wheel(centre, viewport->mapToGlobal(centre), QPoint(), QPoint(0, -120),
                              Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
            QApplication::sendEvent(viewport, &wheel);
            test_support::drainEvents();
        }
        return false;
    }
    static ui::Tile *tileNamed(account_panel::AccountView *panel, const QString &title) {
        for (ui::Tile *tile : panel->tiles())
            if (tile->text() == title)
                return tile;
        return nullptr;
    }
    // Opens the tile's dialog, checks its title and closes it with its first action.
    void openAndCloseDialog(account_panel::AccountView *panel, const QString &tile,
                            const QString &title) {
        app_test::clickAt(tileNamed(panel, tile));
        ui::Dialog *dialog = nullptr;
        ASSERT_TRUE(waitUntil([&] {
            dialog = topOverlay<ui::Dialog>();
            return dialog && dialog->titleLabel()->text() == title;
        })) << tile.toStdString();
        test_support::finishAnimations(window());
        app_test::clickAt(dialog->actions().first());
        ASSERT_TRUE(waitUntil([&] { return topOverlay<ui::Sheet>() != nullptr; }));
    }
};

TEST_F(AccountWindowTest, TheAuthorReachesEveryAccountPageAndDialogFromTheHome) {
    protocol::AuthorBalance balance;
    balance.balance = 1234;
    server.replyAlways("user", "getAuthorBalance", {.body = app_test::jsonText(balance.toJson())});
    protocol::AlipayPrecreateOrderInfo order;
    order.qrCode = QStringLiteral("https://qr.alipay.example/T85");
    order.outTradeNo = QStringLiteral("T85");
    order.amountCents = 5000;
    order.points = 500;
    server.replyAlways("payment", "createAlipayQrRechargeOrder",
                       {.body = app_test::jsonText(order.toJson())});
    ASSERT_NO_FATAL_FAILURE(launch(QSize(1000, 760)));
    ASSERT_NO_FATAL_FAILURE(app_test::signInOnLoginPage(*running));
    ASSERT_NE(app_test::openAuthorsList(*running), nullptr);

    account_panel::AccountView *panel = openPanel();
    ASSERT_NE(panel, nullptr);
    ASSERT_TRUE(waitUntil(
        [&] { return panel->rechargeTile()->trailingText() == QStringLiteral("余额：1234"); }));

    // Recharge: a preset, the contract scrolled to its end, then the QR code.
    app_test::clickAt(panel->rechargeTile());
    payment::RechargeDialog *recharge = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (recharge = topOverlay<payment::RechargeDialog>()); }));
    test_support::finishAnimations(window());
    app_test::clickAt(recharge->presetBar(), Qt::LeftButton,
                      recharge->presetBar()->segmentRect(2).center());
    EXPECT_EQ(recharge->amountField()->text(), QStringLiteral("50"));
    QScrollBar *bar = recharge->contract()->verticalScrollBar();
    ASSERT_TRUE(bar->isVisible());
    for (int click = 0; click < 40 && bar->value() < bar->maximum(); ++click)
        app_test::clickAt(bar, Qt::LeftButton, QPoint(bar->width() / 2, bar->height() - 24));
    ASSERT_EQ(bar->value(), bar->maximum());
    ASSERT_TRUE(waitUntil([&] { return recharge->payButton()->isEnabled(); }));
    app_test::clickAt(recharge->payButton());
    payment::QrRechargeDialog *qr = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (qr = topOverlay<payment::QrRechargeDialog>()); }));
    EXPECT_EQ(qr->amountLabel()->text(), QStringLiteral("金额：¥50.00（500 积分）"));
    EXPECT_TRUE(qr->codeView()->isVisible());
    test_support::finishAnimations(window());
    app_test::clickAt(qr->closeButton());
    ASSERT_TRUE(waitUntil([&] { return topOverlay<payment::RechargeDialog>() == recharge; }));
    ASSERT_TRUE(waitUntil([&] { return recharge->backButton()->isEnabled(); }));
    app_test::clickAt(recharge->backButton());
    ASSERT_TRUE(waitUntil([&] { return topOverlay<ui::Sheet>() != nullptr; }));

    // The dialogs of the panel.
    ASSERT_NO_FATAL_FAILURE(
        openAndCloseDialog(panel, QStringLiteral("关于我们"), QStringLiteral("关于我们")));
    ASSERT_NO_FATAL_FAILURE(
        openAndCloseDialog(panel, QStringLiteral("特别声明"), QStringLiteral("特别声明")));
    ASSERT_NO_FATAL_FAILURE(
        openAndCloseDialog(panel, QStringLiteral("退出登录"), QStringLiteral("退出登录")));
    EXPECT_EQ(topPath(), QStringLiteral("/")) << "\"取消\" keeps him signed in";

    // Settings, then the account page.
    app_test::clickAt(tileNamed(panel, QStringLiteral("设置")));
    account::SettingsCenterPage *settings = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (settings = visible<account::SettingsCenterPage>()); }));
    EXPECT_EQ(topPath(), QStringLiteral("/settings"));
    EXPECT_EQ(topOverlay(), nullptr) << "the sheet closed first";
    ASSERT_TRUE(waitUntil([&] { return settings->accountRow()->isVisible(); }));
    ASSERT_TRUE(scrollIntoView(settings->accountRow()));
    app_test::clickAt(settings->accountRow());
    account::EditAccountInfoPage *account = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        account = visible<account::EditAccountInfoPage>();
        return account && account->nameTile()->isVisible();
    })) << "at "
        << topPath().toStdString();
    EXPECT_EQ(topPath(), QStringLiteral("/account/edit"));
    EXPECT_FALSE(account->passwordButton()->isEnabled()) << "no e-mail address to reset by";
    // Back to the settings by the header's back button.
    app_test::clickAt(account->findChild<app::FBackButton *>()->button());
    ASSERT_TRUE(waitUntil([&] { return topPath() == QStringLiteral("/settings"); }));
}

}  // namespace
