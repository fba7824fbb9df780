// The account centre as an author reaches it in the program's own window against the fake
// server: signed in on the login page, he opens the account panel from the spectrum tab's menu
// button, recharges up to the QR code, opens the settings and the account page, and the about,
// statement and sign-out dialogs, by clicks and keys only.

#include "app/app.h"
#include "author_window_data.h"
#include "author_window_fixture.h"
#include "author_window_steps.h"
#include "features/account/feedback/feedback_case_detail_page.h"
#include "features/account/feedback/feedback_center_page.h"
#include "features/account/settings/edit_account_info.h"
#include "features/account/settings/settings_center_page.h"
#include "features/account/transactions/balance_transaction_export_page.h"
#include "features/account/transactions/balance_transaction_export_state.h"
#include "features/account/transactions/balance_transaction_history.h"
#include "features/account/transactions/balance_transaction_page.h"
#include "features/account/widgets/busy_button.h"
#include "lib/ui/buttons.h"
#include "lib/ui/overlays.h"
#include "lib/ui/tile.h"
#include "protocol/features/feedback/feedback.h"
#include "protocol/features/payment/payment.h"
#include "protocol/features/socializes/socializes.h"
#include "shared/account_panel/account_view.h"
#include "shared/payment/qr_code.h"
#include "shared/payment/qr_recharge_dialog.h"
#include "shared/payment/recharge_dialog.h"
#include "widgets/shared/app_controls.h"
#include "window_walk_steps.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QLabel>
#include <QScrollBar>
#include <QTest>
#include <QTextEdit>
#include <QWheelEvent>

#include <functional>

namespace {

using test_support::waitUntil;

// Gives each test an author who has one spectrum with a single root node, and adds the steps that
// the account walks share. A failed ASSERT in a helper leaves only that helper, so callers wrap
// the void ones in ASSERT_NO_FATAL_FAILURE to stop the test as well.
class AccountWindowTest : public app_test::AuthorWindowTest {
protected:
    AccountWindowTest()
        : AuthorWindowTest(
              QUuid::fromString(QStringLiteral("3b0d6c1e-5a52-4e0b-9a43-6f1c7b2d8e11")),
              QUuid::fromString(QStringLiteral("00000000-0000-4000-8000-00000000a085")),
              app_test::authorsSpectrum(5, QStringLiteral("函数"),
                                        {app_test::serverNode(kRoot, "函数的概念")}, {kRoot})) {}

    // Used both as the node's id and in the list passed last, so the two can't differ. Being
    // static, it exists before a fixture is built, which the constructor needs: an ordinary member
    // of this class would still be unset while the base class is being constructed.
    static inline const QUuid kRoot =
        QUuid::fromString(QStringLiteral("9a6f0c1e-2b3d-4e5f-8a9b-0c1d2e3f4a5b"));

    // The panel, opened from the spectrum tab's menu button.
    account_panel::AccountView *openPanel() { return app_test::openAccountPanel(*running); }
    // Turns the wheel over the scroll area that holds the widget until the widget shows whole.
    bool scrollIntoView(QWidget *widget) {
        QAbstractScrollArea *area = nullptr;
        for (QWidget *at = widget; at && !area; at = at->parentWidget())
            area = qobject_cast<QAbstractScrollArea *>(at);
        // Also the answer for a null widget, since the loop above then never runs. A tile looked
        // up by a title that isn't there therefore fails the caller's ASSERT_TRUE before it is
        // clicked.
        if (!area)
            return false;
        QWidget *viewport = area->viewport();
        // The check comes before the turn, so a widget already in view gets no wheel event. The
        // wheel goes down only: a widget above the visible part, or one larger than the viewport,
        // uses up the 50 turns and gives false.
        for (int turn = 0; turn < 50; ++turn) {
            // The widget's rectangle in the viewport's coordinates, taken anew each turn because
            // scrolling moves the content. In a viewport 400 high, a tile 60 high at y 380 reaches
            // to 440 and is not contained; scrolling by 40 more brings it in.
            const QRect shown(widget->mapTo(viewport, QPoint(0, 0)), widget->size());
            if (viewport->rect().contains(shown))
                return true;
            const QPoint centre = viewport->rect().center();
            // An angle delta of -120 is one notch of an ordinary wheel turned towards the user,
            // which scrolls down. The event goes straight to the viewport, where a scroll area
            // takes its wheel input; the queue is then drained so that the new positions hold when
            // they are measured again.
            QWheelEvent wheel(centre, viewport->mapToGlobal(centre), QPoint(), QPoint(0, -120),
                              Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
            QApplication::sendEvent(viewport, &wheel);
            test_support::drainEvents();
        }
        return false;
    }
    // The title must match exactly. With two tiles of one title the first in the panel's order is
    // taken; with none the result is null.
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
        // The first action has to be the one that closes without effect. For the sign-out dialog
        // that matters most: its first action is "取消", and one that went through with it would
        // sign the author out in the middle of the walk.
        app_test::clickAt(dialog->actions().first());
        // The dialogs lie over the panel's sheet. Waiting for the sheet to be on top again keeps
        // the next tile's click from landing on a dialog that is still going.
        ASSERT_TRUE(waitUntil([&] { return topOverlay<ui::Sheet>() != nullptr; }));
    }
};

TEST_F(AccountWindowTest, TheAuthorReachesEveryAccountPageAndDialogFromTheHome) {
    // The replies are scripted before the launch, so that they are in place whenever the program
    // asks. The balance of 1234 is what the recharge tile must show below.
    protocol::AuthorBalance balance;
    balance.balance = 1234;
    server.replyAlways("user", "getAuthorBalance", {.body = app_test::jsonText(balance.toJson())});
    // The order the server answers with agrees with the preset chosen below: 5000 cents are
    // ¥50.00, the field reads "50", and the QR dialog shows ¥50.00 with the order's 500 points.
    // The reply is fixed, so another preset would need other numbers here.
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
    // Segments count from 0, so this is the third. The bar is one widget, and a click in its
    // middle need not meet the wanted segment; hence the centre of the segment's own rectangle.
    app_test::clickAt(recharge->presetBar(), Qt::LeftButton,
                      recharge->presetBar()->segmentRect(2).center());
    EXPECT_EQ(recharge->amountField()->text(), QStringLiteral("50"));
    QScrollBar *bar = recharge->contract()->verticalScrollBar();
    ASSERT_TRUE(bar->isVisible());
    // Clicks near the lower end of the bar, 24 pixels up, until the value reaches its maximum. The
    // limit of 40 ends the loop if the clicks have no effect, and the assertion after it then
    // fails instead of the test hanging.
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
    // It has to be the very dialog that was open before, not one of the same type built anew: the
    // pointer is used again below for its back button.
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
    // The page can be up before its account data. A visible name tile is taken as the sign that it
    // is filled, and only then do the checks below mean anything.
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

TEST_F(AccountWindowTest, TheAuthorReachesTheHistoryItsExportsAndTheFeedbackCentreFromTheHome) {
    protocol::AuthorBalance balance;
    balance.balance = 85;
    server.replyAlways("user", "getAuthorBalance", {.body = app_test::jsonText(balance.toJson())});
    // One body serves both requests, the history page's and the full export's. Its three records
    // are the 3 that the list, the selection count and the export page are checked against below.
    const QByteArray history =
        app_test::balanceHistoryJson(3, protocol::BalanceTransactionType::publishFee,
                                     protocol::Timestamp::parse("2025-03-07T09:05:00Z"));
    server.replyAlways("user", "getBalanceTransactions", {.body = history});
    server.replyAlways("user", "getAllBalanceTransactions", {.body = history});
    const QUuid caseId = QUuid::fromString(QStringLiteral("0a1b2c3d-0000-4000-8000-00000000abcd"));
    protocol::FeedbackCase feedbackCase;
    feedbackCase.id = caseId;
    feedbackCase.title = QStringLiteral("保存后节点丢失");
    feedbackCase.status = protocol::FeedbackCaseStatus::supportActive;
    feedbackCase.tagsCsv = QStringLiteral("bug");
    // The list answer is an array with one case, the detail answer that same case as a bare
    // object, so the path and the title on the detail page can both be checked against it.
    server.replyAlways(
        "feedback", "getMyCases",
        {.body = app_test::jsonText(protocol::Json::array({feedbackCase.toJson()}))});
    server.replyAlways("feedback", "getCaseDetail",
                       {.body = app_test::jsonText(feedbackCase.toJson())});
    server.replyAlways("feedback", "getLatestBrief", {.body = "null"});
    ASSERT_NO_FATAL_FAILURE(launch(QSize(1000, 760)));
    ASSERT_NO_FATAL_FAILURE(app_test::signInOnLoginPage(*running));
    ASSERT_NE(app_test::openAuthorsList(*running), nullptr);

    // The history, its select mode, then the full export, from the panel's tile.
    account_panel::AccountView *panel = openPanel();
    ASSERT_NE(panel, nullptr);
    ASSERT_TRUE(waitUntil([&] { return panel->historyTile() != nullptr; }));
    ASSERT_TRUE(scrollIntoView(panel->historyTile()));
    app_test::clickAt(panel->historyTile());
    account::BalanceTransactionPage *historyPage = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        historyPage = visible<account::BalanceTransactionPage>();
        return historyPage && historyPage->history().records().size() == 3;
    }));
    EXPECT_EQ(topPath(), QStringLiteral("/balance-transactions"));
    // Opens the export options and presses the action with the given text, then waits for the
    // dialog to go. The action is found by its text rather than its place, so the order of the
    // actions may change. The page is captured by reference and must have been found already.
    const auto chooseExport = [&](const QString &choice) {
        app_test::clickAt(historyPage->exportAction());
        ui::Dialog *options = nullptr;
        ASSERT_TRUE(waitUntil([&] {
            options = topOverlay<ui::Dialog>();
            return options && options->titleLabel()->text() == QStringLiteral("导出交易记录");
        }));
        test_support::finishAnimations(window());
        ui::Button *chosen = nullptr;
        for (ui::Button *action : options->actions())
            if (action->text() == choice)
                chosen = action;
        ASSERT_NE(chosen, nullptr);
        app_test::clickAt(chosen);
        ASSERT_TRUE(waitUntil([&] { return topOverlay<ui::Dialog>() == nullptr; }));
    };
    ASSERT_NO_FATAL_FAILURE(chooseExport(QStringLiteral("选择记录导出")));
    ASSERT_TRUE(waitUntil([&] { return historyPage->selectionBar()->isVisible(); }));
    app_test::clickAt(historyPage->selectAllAction());
    EXPECT_EQ(historyPage->selectionBar()->countLabel()->text(), QStringLiteral("已选 3 条"));
    app_test::clickAt(historyPage->cancelAction());
    ASSERT_TRUE(waitUntil([&] { return historyPage->exportAction()->isVisible(); }));
    ASSERT_NO_FATAL_FAILURE(chooseExport(QStringLiteral("全量导出")));
    account::BalanceTransactionExportPage *exportPage = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        exportPage = visible<account::BalanceTransactionExportPage>();
        return exportPage && exportPage->exportState().records().size() == 3;
    }));
    EXPECT_EQ(topPath(), QStringLiteral("/balance-transaction-export"));
    ASSERT_TRUE(waitUntil([&] { return exportPage->exportButton()->isEnabled(); }));
    app_test::clickAt(exportPage->findChild<app::FBackButton *>()->button());
    ASSERT_TRUE(waitUntil([&] { return topPath() == QStringLiteral("/balance-transactions"); }));
    // The history page stayed in the stack under the export page, so the pointer found earlier
    // still holds.
    app_test::clickAt(historyPage->findChild<app::FBackButton *>()->button());
    ASSERT_TRUE(waitUntil([&] { return topPath() == QStringLiteral("/"); }));

    // The feedback centre, its create dialog, and a case. The panel's sheet stayed under the
    // history and shows again on the way back.
    test_support::finishAnimations(window());
    panel = topOverlay<ui::Sheet>() ? visible<account_panel::AccountView>() : openPanel();
    ASSERT_NE(panel, nullptr);
    ASSERT_TRUE(scrollIntoView(tileNamed(panel, QStringLiteral("反馈中心"))));
    app_test::clickAt(tileNamed(panel, QStringLiteral("反馈中心")));
    account::FeedbackCenterPage *center = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        center = visible<account::FeedbackCenterPage>();
        return center && center->tiles().size() == 1;
    }));
    EXPECT_EQ(topPath(), QStringLiteral("/feedback"));
    // The panel's sheet closes as the centre opens; a press before it has gone meets its barrier.
    ASSERT_TRUE(waitUntil([&] { return topOverlay() == nullptr; }));
    test_support::finishAnimations(window());
    app_test::clickAt(center->createButton());
    account::CreateFeedbackDialog *create = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (create = topOverlay<account::CreateFeedbackDialog>()); }));
    test_support::finishAnimations(window());
    app_test::clickAt(create->actions().first());
    ASSERT_TRUE(waitUntil([&] { return topOverlay() == nullptr; }));
    app_test::clickAt(center->tiles().first());
    account::FeedbackCaseDetailPage *detail = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        detail = visible<account::FeedbackCaseDetailPage>();
        return detail && detail->titleLabel();
    }));
    EXPECT_EQ(topPath(), QStringLiteral("/feedback/") + caseId.toString(QUuid::WithoutBraces));
    EXPECT_EQ(detail->titleLabel()->text(), QStringLiteral("保存后节点丢失"));
    EXPECT_TRUE(detail->replyBar()->isVisible());
}

// The panel's sheet stays open under the history it opened, hidden by the page: it holds none of
// the ways back, which leave the history for the home with the sheet showing again.
TEST_F(AccountWindowTest, EveryWayBackLeavesTheHistoryOpenedFromThePanel) {
    protocol::AuthorBalance balance;
    balance.balance = 85;
    server.replyAlways("user", "getAuthorBalance", {.body = app_test::jsonText(balance.toJson())});
    server.replyAlways("user", "getBalanceTransactions", {.body = "[]"});
    ASSERT_NO_FATAL_FAILURE(launch(QSize(1000, 760)));
    ASSERT_NO_FATAL_FAILURE(app_test::signInOnLoginPage(*running));
    ASSERT_NE(app_test::openAuthorsList(*running), nullptr);

    // Keys go as the window system sends them: to whatever holds the window's focus.
    const auto key = [this](Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        // Copies the key and its modifiers: the returned function runs after this call has ended,
        // and references to the parameters would dangle.
        return [this, key, modifiers](QWidget *) {
            QTest::keyClick(window()->windowHandle(), key, modifiers);
        };
    };
    // Each way gets the history page, but only the mouse button uses it, to have a place to click;
    // the key ways send to the window. The shared signature lets one loop run them all.
    const struct {
        const char *name;
        std::function<void(QWidget *page)> goBack;
    } ways[] = {
        {"Escape", key(Qt::Key_Escape)},
        {"Alt+Left", key(Qt::Key_Left, Qt::AltModifier)},
        {"Back key", key(Qt::Key_Back)},
        {"mouse back button", [](QWidget *page) { app_test::clickAt(page, Qt::BackButton); }},
    };
    account_panel::AccountView *panel = openPanel();
    ASSERT_NE(panel, nullptr);
    // The laps share one panel and depend on each other: each must end at the home with the same
    // sheet showing, as the next presses the history tile of that same panel.
    for (const auto &way : ways) {
        SCOPED_TRACE(way.name);
        ASSERT_TRUE(waitUntil([&] { return panel->historyTile() != nullptr; }));
        ASSERT_TRUE(scrollIntoView(panel->historyTile()));
        app_test::clickAt(panel->historyTile());
        account::BalanceTransactionPage *historyPage = nullptr;
        ASSERT_TRUE(
            waitUntil([&] { return (historyPage = visible<account::BalanceTransactionPage>()); }));
        ASSERT_EQ(topPath(), QStringLiteral("/balance-transactions"));
        test_support::finishAnimations(window());
        test_support::drainEvents();
        ASSERT_FALSE(topOverlay<ui::Sheet>()->isVisible()) << "the page covers the sheet";

        way.goBack(historyPage);
        ASSERT_TRUE(waitUntil([&] { return topPath() == QStringLiteral("/"); }))
            << "still at " << topPath().toStdString();
        auto *sheet = topOverlay<ui::Sheet>();
        ASSERT_NE(sheet, nullptr) << "the way back closed the sheet rather than the page";
        ASSERT_TRUE(waitUntil([&] { return sheet->isVisible(); }));
        test_support::finishAnimations(window());
        // The same view as at the start, not one rebuilt, or the pointer used in the next lap
        // would be stale.
        EXPECT_EQ(visible<account_panel::AccountView>(), panel);
    }
    // Back at the home the sheet holds the keyboard again: Escape closes it.
    QTest::keyClick(window()->windowHandle(), Qt::Key_Escape);
    EXPECT_TRUE(waitUntil([&] { return topOverlay() == nullptr; }));
    EXPECT_EQ(topPath(), QStringLiteral("/"));
}

}  // namespace
