// The gallery's pictures of the recharge and QR payment dialogs, light and dark.

#include "payment_fixture.h"

namespace payment_test {
namespace {

// Adds the brightness as parameter to the payment fixture, so each test body below runs once in
// light and once in dark and writes a picture for both.
class PaymentGalleryTest : public PaymentFixture,
                           public ::testing::WithParamInterface<ui::Brightness> {};

// Takes three states of the recharge dialog in one window. Each dialog is closed before the next
// opens, because recharge() returns the first one it finds.
TEST_P(PaymentGalleryTest, RechargeDialogs) {
    showWindow(GetParam());
    payment::RechargeDialog *fresh = openRecharge();
    ASSERT_NE(fresh, nullptr);
    renderGallery(QStringLiteral("recharge-fresh"), GetParam());
    fresh->backButton()->click();
    ASSERT_TRUE(test_support::waitUntil([&] { return closed; }));

    // Asks for 120 points with a balance of 35, which is 85 short, and gives the reason text as
    // well.
    payment::RechargeDialog *warned = openRecharge(
        120, 35,
        QStringLiteral("同步需要消耗制作积分（每月免费 200 积分，超出部分按最终定价收取）"));
    ASSERT_NE(warned, nullptr);
    renderGallery(QStringLiteral("recharge-warned"), GetParam());
    warned->backButton()->click();
    ASSERT_TRUE(test_support::waitUntil([&] { return closed; }));

    server.replyAlways("user", "checkFirstRechargeBonus", {.body = "0.15"});
    payment::RechargeDialog *preset = openRecharge();
    // The rate arrives by a server call after the dialog has opened; without this wait the picture
    // could be taken before the bonus is known.
    ASSERT_TRUE(test_support::waitUntil([&] { return preset->bonusRate().has_value(); }));
    QTest::mouseClick(preset->presetBar(), Qt::LeftButton, {},
                      preset->presetBar()->segmentRect(2).center());
    // The assertion inside scrollContract() returns from the helper alone; this wrapper makes its
    // failure stop the test too.
    ASSERT_NO_FATAL_FAILURE(scrollContract(preset, 0));
    renderGallery(QStringLiteral("recharge-preset-bonus"), GetParam());
}

// Walks a single QR dialog through waiting, checking, closed and disconnected, so each picture
// starts from the state the previous step left.
TEST_P(PaymentGalleryTest, QrDialogs) {
    showWindow(GetParam());
    payment::QrRechargeDialog *dialog = openQrForT1();
    ASSERT_NE(dialog, nullptr);
    renderGallery(QStringLiteral("qr-waiting"), GetParam());

    // The held reply keeps the query running for as long as the picture of the checking state
    // needs.
    server.reply("payment", "queryAlipayOrderStatus", {.body = statusJson(false), .held = true});
    dialog->refreshButton()->click();
    ASSERT_TRUE(test_support::waitUntil([&] { return server.heldReplies() == 1; }));
    renderGallery(QStringLiteral("qr-checking"), GetParam());
    // Set before the release, so the next query finds the closed order, while the held one still
    // answers "unpaid". The button must be enabled again before the second click, as a refresh
    // during a query asks nothing.
    server.replyAlways("payment", "queryAlipayOrderStatus",
                       {.body = statusJson(false, QStringLiteral("TRADE_CLOSED"))});
    server.releaseHeld();
    ASSERT_TRUE(test_support::waitUntil([&] { return dialog->refreshButton()->isEnabled(); }));
    dialog->refreshButton()->click();
    ASSERT_TRUE(test_support::waitUntil([&] {
        return dialog->statusLabel()->text() == QStringLiteral("订单已关闭，请重新发起支付");
    }));
    renderGallery(QStringLiteral("qr-closed"), GetParam());

    // The subscription is still open after the order was reported closed, and its end replaces the
    // status text.
    const std::optional<QJsonObject> open = paymentStreamOpen();
    ASSERT_TRUE(open);
    endStream(*open);
    ASSERT_TRUE(test_support::waitUntil(
        [&] { return dialog->statusLabel()->text() == QStringLiteral("连接已断开，请手动刷新"); }));
    renderGallery(QStringLiteral("qr-disconnected"), GetParam());
}

// A negative rate shows no bonus row; a closed order leaves the contract without its number.
TEST_P(PaymentGalleryTest, RechargeWithoutBonusOrOrder) {
    showWindow(GetParam());
    server.replyAlways("user", "checkFirstRechargeBonus", {.body = "-0.5"});
    payment::RechargeDialog *negative = openRecharge();
    // Waits for the request itself, not for a rate in the dialog, since a negative rate gives no
    // bonus row to look for. The drain then lets the answer be handled.
    ASSERT_TRUE(
        test_support::waitUntil([&] { return !bodiesOf("checkFirstRechargeBonus").isEmpty(); }));
    test_support::drainEvents();
    QTest::mouseClick(negative->presetBar(), Qt::LeftButton, {},
                      negative->presetBar()->segmentRect(2).center());
    renderGallery(QStringLiteral("recharge-negative-bonus"), GetParam());
    negative->backButton()->click();
    ASSERT_TRUE(test_support::waitUntil([&] { return closed; }));

    payment::QrRechargeDialog *dialog = openQrForT1();
    ASSERT_NE(dialog, nullptr);
    server.replyAlways("payment", "queryAlipayOrderStatus",
                       {.body = statusJson(false, QStringLiteral("TRADE_CLOSED"))});
    dialog->refreshButton()->click();
    ASSERT_TRUE(test_support::waitUntil([&] {
        return dialog->statusLabel()->text() == QStringLiteral("订单已关闭，请重新发起支付");
    }));
    dialog->closeButton()->click();
    ASSERT_TRUE(test_support::waitUntil([&] { return qr() == nullptr; }));
    // The QR dialog disappears first and the recharge dialog becomes usable a moment later; the
    // enabled button marks that second step, and the picture waits for it.
    ASSERT_TRUE(test_support::waitUntil([&] { return recharge()->payButton()->isEnabled(); }));
    renderGallery(QStringLiteral("recharge-after-closed-order"), GetParam());
}

TEST_P(PaymentGalleryTest, QrEncodingFailure) {
    showWindow(GetParam());
    // 3000 characters are more than the 2953 bytes a code can hold, so the order succeeds and the
    // dialog opens, but its code cannot be drawn.
    server.reply("payment", "createAlipayQrRechargeOrder",
                 {.body = orderJson("T9", 1000, 100, QString(3000, u'x'))});
    payment::RechargeDialog *dialog = openRecharge();
    payFor(dialog, QStringLiteral("10"));
    ASSERT_TRUE(test_support::waitUntil([&] { return qr() != nullptr; }));
    EXPECT_FALSE(qr()->codeView()->encoded());
    renderGallery(QStringLiteral("qr-encoding-failure"), GetParam());
}

// The test names end in "light" or "dark", the same words renderGallery() puts in the file names.
INSTANTIATE_TEST_SUITE_P(Gallery, PaymentGalleryTest,
                         ::testing::Values(ui::Brightness::light, ui::Brightness::dark),
                         [](const auto &row) { return modeName(row.param).toStdString(); });

}  // namespace
}  // namespace payment_test
