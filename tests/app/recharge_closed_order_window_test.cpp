// An author recharges from the account panel in the program's own window against the fake
// server; the order he was shown closes unpaid. The contract of the recharge dialog must stop
// naming it, and the next order brings its own number. Clicks and keys only.

#include "app/app.h"
#include "author_window_fixture.h"
#include "author_window_steps.h"
#include "lib/ui/buttons.h"
#include "lib/ui/overlays.h"
#include "lib/ui/tile.h"
#include "protocol/features/payment/payment.h"
#include "shared/payment/qr_code.h"
#include "shared/payment/qr_recharge_dialog.h"
#include "shared/payment/recharge_dialog.h"
#include "widgets/shared/app_controls.h"
#include "window_walk_steps.h"

#include <QLabel>
#include <QScrollBar>
#include <QTextEdit>

namespace {

using test_support::waitUntil;

// Pays twice from one recharge dialog and follows the order number in its contract: T131 appears,
// gives way to the placeholder once the order is closed, and T132 takes its place. The two
// create-order answers are queued ahead, while each status query gets the same closed answer for
// T131. pay() takes the dialog from contract to QR code, and contractNumberLine() reads what the
// contract says at that moment. The QR dialog has to be closed before the recharge dialog can be
// used again.
QByteArray closedOrderJson(const QString &outTradeNo) {
    protocol::AlipayPrecreateOrderInfo order;
    order.qrCode = QStringLiteral("https://qr.alipay.example/") + outTradeNo;
    order.outTradeNo = outTradeNo;
    // 3000 cents are the 30 yuan of the preset the test clicks.
    order.amountCents = 3000;
    order.points = 300;
    return app_test::jsonText(order.toJson());
}

class RechargeClosedOrderWindowTest : public app_test::AuthorWindowTest {
protected:
    RechargeClosedOrderWindowTest()
        : AuthorWindowTest(
              QUuid::fromString(QStringLiteral("3b0d6c1e-5a52-4e0b-9a43-6f1c7b2d8e31")),
              QUuid::fromString(QStringLiteral("00000000-0000-4000-8000-00000000a131")),
              app_test::authorsSpectrum(5, QStringLiteral("函数"),
                                        {app_test::serverNode(kRoot, "函数的概念")}, {kRoot})) {}

    static inline const QUuid kRoot =
        QUuid::fromString(QStringLiteral("9a6f0c1e-2b3d-4e5f-8a9b-0c1d2e3f4a31"));

    // "扫码支付" once the contract's scroll bar was clicked down to its end; the QR dialog.
    payment::QrRechargeDialog *pay(payment::RechargeDialog *recharge) {
        QScrollBar *bar = recharge->contract()->verticalScrollBar();
        // Each click lands in the bar's lower part, 24 px above its bottom edge, and moves the
        // text on. A contract that fits has no visible bar and needs no click; the limit of 40
        // keeps a bar that does not move from looping forever.
        for (int click = 0; click < 40 && bar->isVisible() && bar->value() < bar->maximum();
             ++click)
            app_test::clickAt(bar, Qt::LeftButton, QPoint(bar->width() / 2, bar->height() - 24));
        // EXPECT and not ASSERT, since gtest's fatal assertions need a function returning void. A
        // QR dialog that never opened comes back as null, which the callers check.
        EXPECT_TRUE(waitUntil([&] { return recharge->payButton()->isEnabled(); }));
        app_test::clickAt(recharge->payButton());
        payment::QrRechargeDialog *qr = nullptr;
        // The assignment inside the condition keeps the pointer that ended the wait.
        EXPECT_TRUE(waitUntil([&] { return (qr = topOverlay<payment::QrRechargeDialog>()); }));
        test_support::finishAnimations(window());
        return qr;
    }

    static QString contractNumberLine(payment::RechargeDialog *recharge) {
        // The number stands on the contract's third line; value(2) gives an empty string for a
        // shorter text, so a comparison fails without an index out of range.
        return recharge->contract()->toPlainText().split(u'\n').value(2);
    }
};

TEST_F(RechargeClosedOrderWindowTest, AClosedOrderLeavesTheContractAndTheNextOrderNamesIt) {
    // Answers are used up in the order queued: the first payment gets T131, the second T132.
    server.reply("payment", "createAlipayQrRechargeOrder", {.body = closedOrderJson("T131")});
    server.reply("payment", "createAlipayQrRechargeOrder", {.body = closedOrderJson("T132")});
    protocol::AlipayOrderStatus closedStatus;
    closedStatus.outTradeNo = QStringLiteral("T131");
    // Unpaid together with TRADE_CLOSED is what sets this order apart from one still waiting for
    // its payment.
    closedStatus.paid = false;
    closedStatus.tradeStatus = QStringLiteral("TRADE_CLOSED");
    server.replyAlways("payment", "queryAlipayOrderStatus",
                       {.body = app_test::jsonText(closedStatus.toJson())});
    ASSERT_NO_FATAL_FAILURE(launch(QSize(1000, 760)));
    ASSERT_NO_FATAL_FAILURE(app_test::signInOnLoginPage(*running));
    ASSERT_NE(app_test::openAuthorsList(*running), nullptr);

    payment::RechargeDialog *recharge = app_test::openRechargeDialog(*running);
    ASSERT_NE(recharge, nullptr);
    app_test::clickAt(recharge->presetBar(), Qt::LeftButton,
                      recharge->presetBar()->segmentRect(1).center());
    ASSERT_EQ(recharge->amountField()->text(), QStringLiteral("30"));
    payment::QrRechargeDialog *qr = pay(recharge);
    ASSERT_NE(qr, nullptr);
    ASSERT_TRUE(waitUntil(
        [&] { return contractNumberLine(recharge) == QStringLiteral("合同编号：T131"); }));

    // The order expires; "刷新状态" learns it.
    app_test::clickAt(qr->refreshButton());
    ASSERT_TRUE(waitUntil(
        [&] { return qr->statusLabel()->text() == QStringLiteral("订单已关闭，请重新发起支付"); }));
    EXPECT_FALSE(qr->codeView()->isVisible());
    // The button may still be disabled while the status request ends, and a click on it then would
    // be lost.
    ASSERT_TRUE(waitUntil([&] { return qr->closeButton()->isEnabled(); }));
    app_test::clickAt(qr->closeButton());
    ASSERT_TRUE(waitUntil([&] { return topOverlay<payment::RechargeDialog>() == recharge; }));
    // The pay button coming back shows that the dialog has finished with the first order, so the
    // contract line can be read at once without a wait.
    ASSERT_TRUE(waitUntil([&] { return recharge->payButton()->isEnabled(); }));
    EXPECT_EQ(contractNumberLine(recharge), QStringLiteral("合同编号：下单后自动生成"))
        << "the closed order's number stays behind";

    // A new order, a new number.
    qr = pay(recharge);
    ASSERT_NE(qr, nullptr);
    EXPECT_TRUE(waitUntil([&] {
        return contractNumberLine(recharge) == QStringLiteral("合同编号：T132");
    })) << contractNumberLine(recharge).toStdString();
    app_test::clickAt(qr->closeButton());
    ASSERT_TRUE(waitUntil([&] { return recharge->backButton()->isEnabled(); }));
    app_test::clickAt(recharge->backButton());
    // With the recharge dialog gone, the account panel's sheet is on top again.
    ASSERT_TRUE(waitUntil([&] { return topOverlay<ui::Sheet>() != nullptr; }));
}

}  // namespace
