// The recharge dialog on the fake server: presets and typing, the bonus, the warning box, the
// contract that must be read, and the creation of the order.

#include "lib/ui/alert.h"
#include "payment_fixture.h"
#include "shared/payment/recharge_dialog_controller.h"

namespace payment_test {
namespace {

using RechargeDialogTest = PaymentFixture;

// Gathers the text of each label under the alert's body, nested ones included. Callers compare the
// whole list, so an extra, missing or reordered label fails the test.
QStringList alertLines(const ui::Alert *alert) {
    QStringList lines;
    for (const QLabel *label : alert->body()->findChildren<QLabel *>())
        lines.push_back(label->text());
    return lines;
}

TEST_F(RechargeDialogTest, AFreshDialogAsksForAnAmountAndWaitsForTheContract) {
    payment::RechargeDialog *dialog = openRecharge();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->titleLabel()->text(), QStringLiteral("充值"));
    EXPECT_EQ(dialog->warning(), nullptr) << "no amounts given, no warning";
    EXPECT_TRUE(dialog->amountField()->text().isEmpty());
    EXPECT_EQ(dialog->presetBar()->highlightedIndex(), std::nullopt);
    EXPECT_EQ(dialog->pointsLabel()->text(), QStringLiteral("1 积分 = ¥0.1"));
    EXPECT_TRUE(
        dialog->contract()->toPlainText().contains(QStringLiteral("合同编号：下单后自动生成")));
    EXPECT_TRUE(dialog->contract()->toPlainText().contains(
        QStringLiteral("乙方（用户）：小林 / lin@example.com / ID: ")));
    EXPECT_FALSE(dialog->payButton()->isEnabled());
    EXPECT_TRUE(dialog->backButton()->isEnabled());
    // The bonus is asked once, byte for byte; its failure (nothing scripted) shows no bonus.
    ASSERT_TRUE(
        test_support::waitUntil([&] { return !bodiesOf("checkFirstRechargeBonus").isEmpty(); }));
    // The request having arrived does not mean its failure has been handled. Draining first gives
    // a second request or a wrongly shown bonus row the chance to appear before the checks.
    test_support::drainEvents();
    // Comparing the whole list checks the count and the bytes together: a second call would make
    // it two entries long.
    EXPECT_EQ(bodiesOf("checkFirstRechargeBonus"),
              QStringList{QStringLiteral(R"({"method":"checkFirstRechargeBonus"})")});
    EXPECT_FALSE(dialog->bonusRow()->isVisible());

    dialog->backButton()->click();
    ASSERT_TRUE(test_support::waitUntil([&] { return closed; }));
    EXPECT_EQ(result, false) << "\"返回\" answers false";
}

TEST_F(RechargeDialogTest, APresetKeepsItsHighlightAndTypingClearsIt) {
    server.reply("user", "checkFirstRechargeBonus", {.body = "0.15"});
    payment::RechargeDialog *dialog = openRecharge();
    // The rate arrives with an asynchronous reply, so the row and its label are read only once it
    // is there.
    ASSERT_TRUE(test_support::waitUntil([&] { return dialog->bonusRate().has_value(); }));
    EXPECT_TRUE(dialog->bonusRow()->isVisible());
    EXPECT_EQ(dialog->bonusLabel()->text(), QStringLiteral("尊享首充特权：额外赠送 15%"));

    payment::RechargePresetTabBar *bar = dialog->presetBar();
    // Segments count from zero, so index 2 is the third preset, the one that fills in 50.
    QTest::mouseClick(bar, Qt::LeftButton, {}, bar->segmentRect(2).center());
    test_support::drainEvents();
    EXPECT_EQ(dialog->amountField()->text(), QStringLiteral("50"));
    // Position 2 is the end of "50". The key press further down relies on it: typed at the front,
    // the 0 would make "050" instead of "500".
    EXPECT_EQ(dialog->amountField()->lineEdit()->cursorPosition(), 2);
    EXPECT_EQ(bar->highlightedIndex(), 2);
    // One point costs ¥0.1, so 50 yuan buys 50 × 10 = 500 points; 15% of that is 75, and the total
    // is 575.
    EXPECT_EQ(dialog->pointsLabel()->text(),
              QStringLiteral("可获得 500 积分 + 赠送 75 积分 = 575 积分"));

    dialog->amountField()->lineEdit()->setFocus();
    // A real key press, not a set text, because it is the user's typing that must drop the
    // highlight. The bonus stays in force: 500 yuan gives 5000 points plus 750.
    QTest::keyClick(dialog->amountField()->lineEdit(), Qt::Key_0);
    test_support::drainEvents();
    EXPECT_EQ(dialog->amountField()->text(), QStringLiteral("500"));
    EXPECT_EQ(bar->highlightedIndex(), std::nullopt) << "typing removes the highlight";
    EXPECT_EQ(dialog->pointsLabel()->text(),
              QStringLiteral("可获得 5000 积分 + 赠送 750 积分 = 5750 积分"));

    // Letters never reach the field; only "0" gives the rate line.
    app_test::retype(dialog->amountField()->lineEdit(), QStringLiteral("a0b"));
    EXPECT_EQ(dialog->amountField()->text(), QStringLiteral("0"));
    EXPECT_EQ(dialog->pointsLabel()->text(), QStringLiteral("1 积分 = ¥0.1"));
}

// A negative rate ("-50% 额外赠送") or one past what an order can pay is logged and the dialog
// goes on without a bonus; a usable rate after it still shows. (JSON carries no NaN or infinity:
// those are refused in the unit table.)
TEST_F(RechargeDialogTest, ARefusedBonusRateShowsNoBonus) {
    const struct {
        const char *body;
        const char *logged;  // null: the bonus shows
        const char *points;
        // Stays null in the refused rows; only the branch for a usable rate reads it.
        const char *bonus = nullptr;
    } rows[] = {
        {"-0.5", "negative", "可获得 500 积分"},
        {"-2", "negative", "可获得 500 积分"},
        {"1e16", "past what an order can pay", "可获得 500 积分"},
        {"1e9", "past what an order can pay", "可获得 500 积分"},
        {"0.2", nullptr, "可获得 500 积分 + 赠送 100 积分 = 600 积分",
         "尊享首充特权：额外赠送 20%"},
        {"0.29", nullptr, "可获得 500 积分 + 赠送 145 积分 = 645 积分",
         "尊享首充特权：额外赠送 29%"},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.body);
        // Scripted before the dialog opens, since opening is what sends the bonus request.
        server.replyAlways("user", "checkFirstRechargeBonus", {.body = row.body});
        // Requests from earlier rows stay in the list, so waiting for a non-empty list would pass
        // at once from the second row on. The wait below looks for growth past this count instead.
        const qsizetype asked = bodiesOf("checkFirstRechargeBonus").size();
        // Created before the dialog so that the refusal's log line cannot slip by, and anew for
        // each row so that the count of lines starts from zero.
        app_test::LogCapture log;
        payment::RechargeDialog *dialog = openRecharge();
        ASSERT_NE(dialog, nullptr);
        ASSERT_TRUE(test_support::waitUntil(
            [&] { return bodiesOf("checkFirstRechargeBonus").size() > asked; }));
        // The reply is read after the request reached the server: wait for its outcome.
        ASSERT_TRUE(test_support::waitUntil(
            [&] { return row.logged ? !log.lines().isEmpty() : dialog->bonusRate().has_value(); }));
        test_support::drainEvents();
        payment::RechargePresetTabBar *bar = dialog->presetBar();
        // Picks 50 yuan, hence 500 points in every row. A rate of 0.2 adds 100 for 600, and 0.29
        // adds 145 for 645; a refused rate leaves the plain 500.
        QTest::mouseClick(bar, Qt::LeftButton, {}, bar->segmentRect(2).center());
        test_support::drainEvents();
        EXPECT_EQ(dialog->pointsLabel()->text(), QString::fromUtf8(row.points));
        if (row.logged) {
            EXPECT_FALSE(dialog->bonusRow()->isVisible());
            EXPECT_EQ(dialog->bonusRate(), std::nullopt);
            // Exactly one line: the refusal is reported once and nothing else is logged. Being an
            // ASSERT, it also guards the index 0 used next.
            ASSERT_EQ(log.lines().size(), 1) << log.lines().join('\n').toStdString();
            EXPECT_TRUE(log.lines()[0].contains(QLatin1String(row.logged)))
                << log.lines()[0].toStdString();
        } else {
            EXPECT_TRUE(dialog->bonusRow()->isVisible());
            EXPECT_EQ(dialog->bonusLabel()->text(), QString::fromUtf8(row.bonus));
            EXPECT_TRUE(log.lines().isEmpty()) << log.lines().join('\n').toStdString();
        }
        dialog->backButton()->click();
        // The next row opens its own dialog, so this one has to be gone first.
        ASSERT_TRUE(test_support::waitUntil([&] { return closed; }));
    }
}

TEST_F(RechargeDialogTest, ABonusThatArrivesAfterTheDialogClosedIsDropped) {
    // A held reply stays at the server until releaseHeld(), which lets the test choose the order:
    // request, close, then answer.
    server.reply("user", "checkFirstRechargeBonus", {.body = "0.2", .held = true});
    payment::RechargeDialog *dialog = openRecharge();
    // Closing before the request got this far would test a different case, one where there is no
    // answer left to come.
    ASSERT_TRUE(test_support::waitUntil([&] { return server.heldReplies() == 1; }));
    dialog->backButton()->click();
    ASSERT_TRUE(test_support::waitUntil([&] { return closed; }));
    // The answer now reaches a client whose dialog is gone. It must neither bring the dialog back
    // nor lead to another request.
    server.releaseHeld();
    test_support::drainEvents();
    EXPECT_EQ(recharge(), nullptr);
    EXPECT_EQ(bodiesOf("checkFirstRechargeBonus").size(), 1);
}

TEST_F(RechargeDialogTest, TheWarningBoxShowsOnlyWithAmountsAndADashForAMissingOne) {
    // Each row leaves out one of the two amounts; the missing one shows as "-". An empty reason
    // adds no line, while a given one comes before the balance and the required amount.
    const struct {
        std::optional<int> required;
        std::optional<std::int64_t> balance;
        const char *reason;
        QStringList lines;
    } rows[] = {
        {120,
         std::nullopt,
         "",
         {QStringLiteral("当前余额：- 积分"), QStringLiteral("本次操作需要：120 积分")}},
        {std::nullopt,
         35,
         "媒体上传需要消耗积分",
         {QStringLiteral("媒体上传需要消耗积分"), QStringLiteral("当前余额：35 积分"),
          QStringLiteral("本次操作需要：- 积分")}},
    };
    for (const auto &row : rows) {
        payment::RechargeDialog *dialog =
            openRecharge(row.required, row.balance, QString::fromUtf8(row.reason));
        ASSERT_NE(dialog, nullptr);
        ASSERT_NE(dialog->warning(), nullptr);
        EXPECT_EQ(dialog->warning()->title(), QStringLiteral("余额不足"));
        EXPECT_EQ(dialog->warning()->tone(), ui::AlertTone::warning);
        // The title is checked apart from these lines, which hold only the labels in the body.
        EXPECT_EQ(alertLines(dialog->warning()), row.lines);
        dialog->backButton()->click();
        ASSERT_TRUE(test_support::waitUntil([&] { return closed; }));
    }
}

TEST_F(RechargeDialogTest, TheContractCountsAsReadWithinFourPixelsOfItsEnd) {
    payment::RechargeDialog *dialog = openRecharge();
    // The second argument is the distance from the end in pixels; 5 and 3 lie on either side of
    // the limit. A failed ASSERT inside a helper leaves only the helper, so the macro is needed to
    // stop the test here.
    ASSERT_NO_FATAL_FAILURE(scrollContract(dialog, 5));
    EXPECT_FALSE(dialog->payButton()->isEnabled()) << "5 px above the end";
    ASSERT_NO_FATAL_FAILURE(scrollContract(dialog, 3));
    EXPECT_TRUE(dialog->payButton()->isEnabled()) << "3 px above the end";
    // Read once, read for good.
    dialog->contract()->verticalScrollBar()->setValue(0);
    test_support::drainEvents();
    EXPECT_TRUE(dialog->payButton()->isEnabled());
    // The parent widget is the box around the text. It must have been laid out, hence more than 0,
    // and must keep to its maximum height.
    EXPECT_GT(dialog->contract()->parentWidget()->height(), 0);
    EXPECT_LE(dialog->contract()->parentWidget()->height(),
              payment::RechargeDialog::contractBlockMaxHeight);
}

TEST_F(RechargeDialogTest, AContractThatFitsItsBoxCountsAsRead) {
    payment::RechargeDialog *dialog = openRecharge();
    // The starting point matters: at the normal font size the contract is still unread, so the
    // enabled button at the end can only come from the change of size.
    EXPECT_FALSE(dialog->payButton()->isEnabled());
    // Small enough type that the whole contract fits: nothing to scroll, nothing to wait for.
    QFont tiny = dialog->contract()->font();
    tiny.setPixelSize(3);
    dialog->contract()->setFont(tiny);
    // A scroll bar maximum of 0 means that the whole text is visible. The new font takes effect
    // through a layout, so the test waits for that before going on.
    ASSERT_TRUE(test_support::waitUntil(
        [&] { return dialog->contract()->verticalScrollBar()->maximum() == 0; }));
    // One pixel less is a real change of size and so brings a resize event, with the small type
    // already in place. The text must still fit for the button to come on.
    dialog->contract()->resize(dialog->contract()->width(), dialog->contract()->height() - 1);
    ASSERT_TRUE(test_support::waitUntil([&] { return dialog->payButton()->isEnabled(); }));
}

TEST_F(RechargeDialogTest, PayingRefusesAnUnreadContractAndAnInvalidAmountWithoutACall) {
    payment::RechargeDialog *dialog = openRecharge();
    auto &controller = root->notifier(payment::rechargeDialogControllerProvider);
    // A valid amount, so that the unread contract is the only reason left to refuse.
    app_test::retype(dialog->amountField()->lineEdit(), QStringLiteral("25"));
    // The pay button is disabled while the contract is unread, and a click on a disabled button
    // does nothing. Calling the controller directly reaches its own check, which answers with a
    // null order and a toast.
    EXPECT_EQ(test_support::awaitTask(controller.createQrOrder(QStringLiteral("25"))), nullptr);
    EXPECT_TRUE(globalToasts().contains(QStringLiteral("请阅读交易合同后再继续")));

    app_test::retype(dialog->amountField()->lineEdit(), QString());
    // Now the reverse: the contract is read to its very end and the empty amount is the only
    // obstacle.
    ASSERT_NO_FATAL_FAILURE(scrollContract(dialog, 0));
    dialog->payButton()->click();
    test_support::drainEvents();
    EXPECT_TRUE(globalToasts().contains(QStringLiteral("请输入有效充值金额")));
    // Covers both attempts: neither the unread contract nor the empty amount got as far as the
    // server.
    EXPECT_TRUE(bodiesOf("createAlipayQrRechargeOrder").isEmpty());
    // An invalid amount does not disable the button. It is refused on the press, and the user can
    // correct it and press again.
    EXPECT_TRUE(dialog->payButton()->isEnabled());
    EXPECT_EQ(qr(), nullptr);
}

TEST_F(RechargeDialogTest, An25YuanOrderIsSentOnceAndNamesTheContract) {
    // 25 yuan is 2500 cents and, at ten points to the yuan, 250 points. Holding the reply keeps
    // the order in the making while the buttons are checked.
    server.reply("payment", "createAlipayQrRechargeOrder",
                 {.body = orderJson("T1", 2500, 250), .held = true});
    payment::RechargeDialog *dialog = openRecharge();
    app_test::retype(dialog->amountField()->lineEdit(), QStringLiteral("25"));
    ASSERT_NO_FATAL_FAILURE(scrollContract(dialog, 0));
    dialog->payButton()->click();
    test_support::drainEvents();
    // While the order is being made both buttons are off; a second press makes nothing.
    EXPECT_FALSE(dialog->payButton()->isEnabled());
    EXPECT_FALSE(dialog->backButton()->isEnabled());
    // The disabled button swallows this click, so it shows nothing about the controller. The
    // direct call below does: with an order under way it must return null and not send a second
    // one.
    dialog->payButton()->click();
    auto &controller = root->notifier(payment::rechargeDialogControllerProvider);
    EXPECT_EQ(test_support::awaitTask(controller.createQrOrder(QStringLiteral("25"))), nullptr);
    ASSERT_TRUE(test_support::waitUntil([&] { return server.heldReplies() == 1; }));
    // Leaves time for a second request to turn up, so that the count of one below means something.
    test_support::drainEvents();
    EXPECT_EQ(server.heldReplies(), 1);
    EXPECT_EQ(bodiesOf("createAlipayQrRechargeOrder"),
              QStringList{QStringLiteral(
                  R"({"amountCents":2500,"method":"createAlipayQrRechargeOrder"})")});

    server.releaseHeld();
    ASSERT_TRUE(test_support::waitUntil([&] { return qr() != nullptr; }));
    // The fake clock's start, 2026-01-01T00:00:00Z, in local fields.
    const QString signedAt = QDateTime(QDate(2026, 1, 1), QTime(0, 0), Qt::UTC)
                                 .toLocalTime()
                                 .toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    // The contract takes the order's number in a turn of its own, which may come after the QR
    // dialog's.
    QStringList lines;
    EXPECT_TRUE(test_support::waitUntil([&] {
        lines = dialog->contract()->toPlainText().split(u'\n');
        return lines.value(2) == QStringLiteral("合同编号：T1");
    })) << lines.value(2).toStdString();
    EXPECT_EQ(lines.value(3), QStringLiteral("签署时间：") + signedAt);
    EXPECT_EQ(dialog->contract()->textCursor().position(), 0)
        << "the new text shows from its start";
    EXPECT_EQ(qr()->amountLabel()->text(), QStringLiteral("金额：¥25.00（250 积分）"));
}

// The contract names an order only while that order can be paid: once the server reports it
// closed, the number and its signing time leave, and the next order brings its own.
TEST_F(RechargeDialogTest, AClosedOrderTakesItsContractNumberAlong) {
    payment::QrRechargeDialog *qrDialog = openQrForT1();
    ASSERT_NE(qrDialog, nullptr);
    payment::RechargeDialog *dialog = recharge();
    // Reads the contract afresh on each call, so it can be used inside the waits while the text
    // changes.
    const auto contractLine = [&](int index) {
        return dialog->contract()->toPlainText().split(u'\n').value(index);
    };
    ASSERT_TRUE(
        test_support::waitUntil([&] { return contractLine(2) == QStringLiteral("合同编号：T1"); }));
    // Kept for comparison: after the closing this line must no longer read the same.
    const QString firstSigned = contractLine(3);

    // Another order's closing leaves this one alone.
    auto &controller = root->notifier(payment::rechargeDialogControllerProvider);
    controller.forgetClosedOrder(QStringLiteral("T0"));
    test_support::drainEvents();
    EXPECT_EQ(contractLine(2), QStringLiteral("合同编号：T1"));

    // Without this step a time line written afresh from the clock could equal firstSigned, and the
    // EXPECT_NE below could not tell the two apart.
    clock.advance(std::chrono::minutes(90));
    // The closed status comes from the server; the click on refresh makes the QR dialog ask for
    // it, and the recharge dialog's contract must follow.
    server.replyAlways("payment", "queryAlipayOrderStatus",
                       {.body = statusJson(false, QStringLiteral("TRADE_CLOSED"))});
    qrDialog->refreshButton()->click();
    ASSERT_TRUE(test_support::waitUntil([&] {
        return qrDialog->statusLabel()->text() == QStringLiteral("订单已关闭，请重新发起支付");
    }));
    // Already under the QR dialog, not only once it goes.
    EXPECT_TRUE(test_support::waitUntil([&] {
        return contractLine(2) == QStringLiteral("合同编号：下单后自动生成");
    })) << contractLine(2).toStdString();
    EXPECT_NE(contractLine(3), firstSigned) << "the closed order's signing time left too";
    // Checks the state as well as the text, so that the old time is not merely hidden from view.
    EXPECT_FALSE(controller.state()->contractSignedAt.has_value());

    qrDialog->closeButton()->click();
    ASSERT_TRUE(test_support::waitUntil([&] { return qr() == nullptr; }));
    // The recharge dialog gets its button back only after the QR dialog has gone, and the second
    // payment below needs it enabled.
    ASSERT_TRUE(test_support::waitUntil([&] { return dialog->payButton()->isEnabled(); }));
    EXPECT_EQ(contractLine(2), QStringLiteral("合同编号：下单后自动生成"));

    server.replyAlways("payment", "createAlipayQrRechargeOrder",
                       {.body = orderJson("T2", 2500, 250)});
    // No scrolling in between: the contract read for T1 still counts as read, although its text
    // has changed since.
    dialog->payButton()->click();
    ASSERT_TRUE(test_support::waitUntil([&] { return qr() != nullptr; }));
    EXPECT_TRUE(test_support::waitUntil([&] {
        return contractLine(2) == QStringLiteral("合同编号：T2");
    })) << contractLine(2).toStdString();
}

TEST_F(RechargeDialogTest, AFailedOrderIsToastedAndTheButtonsComeBack) {
    // Two failures with the same status 500: one with an empty object, one with a named exception
    // whose message is meant for the user.
    const struct {
        const char *name;
        test_support::FakeServer::Reply reply;
    } rows[] = {
        {"server error", {.status = 500, .body = "{}"}},
        {"refusal",
         {.status = 500,
          .body =
              R"({"className":"ServerException","data":{"message":"充值通道维护中","errorType":"InvalidOperationError"}})"}},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        server.replyAlways("payment", "createAlipayQrRechargeOrder", row.reply);
        payment::RechargeDialog *dialog = openRecharge();
        // Other lines may be captured as well, such as one about the bonus request, so the check
        // below searches for the controller's prefix instead of counting.
        app_test::LogCapture log;
        payFor(dialog, QStringLiteral("10"));
        // The button coming back marks the end of the failed attempt; only then are the toast and
        // the log worth reading.
        ASSERT_TRUE(test_support::waitUntil([&] { return dialog->payButton()->isEnabled(); }));
        EXPECT_TRUE(dialog->backButton()->isEnabled());
        EXPECT_EQ(qr(), nullptr);
        EXPECT_FALSE(globalToasts().isEmpty());
        bool logged = false;
        for (const QString &line : log.lines())
            logged |= line.startsWith(QStringLiteral("[RechargeDialogController.createQrOrder]"));
        EXPECT_TRUE(logged) << log.lines().join(u'\n').toStdString();
        dialog->backButton()->click();
        ASSERT_TRUE(test_support::waitUntil([&] { return closed; }));
    }
    // Only the refusal carries a message, and it must reach the user word for word. For the plain
    // server error the loop asks merely that some toast exists.
    EXPECT_TRUE(globalToasts().contains(QStringLiteral("充值通道维护中")));
}

}  // namespace
}  // namespace payment_test
