// An author recharges from the account panel in the program's own window against the fake
// server, which answers the order with a QR text a million characters long. The dialog shows
// that no code could be made, and the log gives the text's size only as bounded, never the text.
// Clicks and keys only.

#include "app/app.h"
#include "author_window_fixture.h"
#include "author_window_steps.h"
#include "lib/ui/buttons.h"
#include "lib/ui/tile.h"
#include "protocol/features/payment/payment.h"
#include "shared/account_panel/account_view.h"
#include "shared/payment/qr_code.h"
#include "shared/payment/qr_recharge_dialog.h"
#include "shared/payment/recharge_dialog.h"
#include "support/app_fakes.h"
#include "widgets/shared/app_controls.h"
#include "window_walk_steps.h"

#include <QScrollBar>
#include <QTextEdit>

namespace {

using test_support::waitUntil;

// Takes one order from the account panel to the QR dialog with a code text far too long to encode,
// then checks both what the dialog shows and what the log says. The fixture supplies the signed-in
// author with one small spectrum; the test queues the order and captures the log before the window
// is launched. The failure must leave the dialog closable, with the recharge dialog beneath it.
class RechargeOversizedCodeWindowTest : public app_test::AuthorWindowTest {
protected:
    RechargeOversizedCodeWindowTest()
        : AuthorWindowTest(
              QUuid::fromString(QStringLiteral("3b0d6c1e-5a52-4e0b-9a43-6f1c7b2d8e74")),
              QUuid::fromString(QStringLiteral("00000000-0000-4000-8000-00000000a174")),
              app_test::authorsSpectrum(5, QStringLiteral("函数"),
                                        {app_test::serverNode(kOversizedRoot, "函数的概念")},
                                        {kOversizedRoot})) {}

    static inline const QUuid kOversizedRoot =
        QUuid::fromString(QStringLiteral("9a6f0c1e-2b3d-4e5f-8a9b-0c1d2e3f4a74"));
};

TEST_F(RechargeOversizedCodeWindowTest, AnOrderWhoseCodeCannotFitLogsOnlyABoundedSize) {
    const QString secret = QStringLiteral("secret-");
    protocol::AlipayPrecreateOrderInfo order;
    // Seven characters repeated 150,000 times make 1,050,000, with the short address in front. The
    // repeated word doubles as a marker: finding it once in the log line proves that payment text
    // leaked.
    order.qrCode = QStringLiteral("https://qr.alipay.example/") + secret.repeated(150'000);
    order.outTradeNo = QStringLiteral("T174");
    order.amountCents = 3000;
    order.points = 300;
    server.reply("payment", "createAlipayQrRechargeOrder",
                 {.body = app_test::jsonText(order.toJson())});
    app_test::LogCapture log;
    ASSERT_NO_FATAL_FAILURE(launch(QSize(1000, 760)));
    ASSERT_NO_FATAL_FAILURE(app_test::signInOnLoginPage(*running));
    ASSERT_NE(app_test::openAuthorsList(*running), nullptr);

    account_panel::AccountView *panel = app_test::openAccountPanel(*running);
    ASSERT_NE(panel, nullptr);
    app_test::clickAt(panel->rechargeTile());
    payment::RechargeDialog *recharge = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (recharge = topOverlay<payment::RechargeDialog>()); }));
    test_support::finishAnimations(window());
    app_test::clickAt(recharge->presetBar(), Qt::LeftButton,
                      recharge->presetBar()->segmentRect(1).center());
    // "扫码支付" waits for the contract read to its end.
    QScrollBar *bar = recharge->contract()->verticalScrollBar();
    // Stops at the end of the contract, or after 40 clicks if the bar does not move; a contract
    // short enough to hide the bar skips the loop.
    for (int click = 0; click < 40 && bar->isVisible() && bar->value() < bar->maximum(); ++click)
        app_test::clickAt(bar, Qt::LeftButton, QPoint(bar->width() / 2, bar->height() - 24));
    ASSERT_TRUE(waitUntil([&] { return recharge->payButton()->isEnabled(); }));
    app_test::clickAt(recharge->payButton());
    payment::QrRechargeDialog *qr = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (qr = topOverlay<payment::QrRechargeDialog>()); }));

    EXPECT_FALSE(qr->codeView()->encoded());
    EXPECT_EQ(qr->codeView()->accessibleName(), QStringLiteral("二维码生成失败"));
    QStringList failures;
    for (const QString &line : log.lines())
        if (line.contains(QStringLiteral("QR code could not be generated")))
            failures.append(line);
    // Exactly one line, so a repaint or a retry that logged the failure again would be noticed.
    // The messages are cut to 400 characters, or a leaked text would flood the test's output.
    ASSERT_EQ(failures.size(), 1) << failures.join(u'\n').left(400).toStdString();
    // 2953 bytes is the most a QR code can hold in byte mode, at its largest size and lowest error
    // correction. The line names that limit and not the real length of over a million.
    EXPECT_TRUE(failures[0].contains(
        QStringLiteral("(more than 2953 bytes: longer than the 2953 bytes a code holds)")))
        << failures[0].left(400).toStdString();
    EXPECT_FALSE(failures[0].contains(secret)) << "the payment's text stays out of the log";

    // A code that could not be made must not trap the author: the close button becomes usable and
    // leads back to the same recharge dialog.
    ASSERT_TRUE(waitUntil([&] { return qr->closeButton()->isEnabled(); }));
    app_test::clickAt(qr->closeButton());
    ASSERT_TRUE(waitUntil([&] { return topOverlay<payment::RechargeDialog>() == recharge; }));
}

}  // namespace
