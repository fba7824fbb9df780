// The QR payment dialog of an order: the payment stream and the status query through real
// calls and streams of the fake server, how both dialogs close, and the painted code.

#include "payment_fixture.h"
#include "shared/payment/qr_code.h"
#include "shared/payment/qr_recharge_controller.h"

#include <qrencode.h>

namespace payment_test {
namespace {

using QrRechargeTest = PaymentFixture;

// Follows the payment stream from its opening to its end: a notification for another order is
// ignored, the matching one closes the QR dialog and the recharge dialog below it, and the client
// then cancels the subscription.
TEST_F(QrRechargeTest, ANotificationOfTheOrderToastsItsPointsAndClosesBothDialogs) {
    payment::QrRechargeDialog *dialog = openQrForT1();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->titleLabel()->text(), QStringLiteral("支付宝扫码支付"));
    EXPECT_EQ(dialog->statusLabel()->text(), QStringLiteral("等待付款"));
    EXPECT_TRUE(dialog->codeView()->encoded());
    const std::optional<QJsonObject> open = paymentStreamOpen();
    ASSERT_TRUE(open);
    EXPECT_EQ((*open)["en"].toString(), QStringLiteral("payment"));
    // The subscription names no order, so notifications of the user's other payments can arrive on
    // it too. The dialog has to compare the order number itself, which the "T0" message below
    // tries.
    EXPECT_EQ((*open)["args"].toString(), QStringLiteral("{}"));

    // Another order's payment changes nothing.
    server.sendValue(*open, notificationEnvelope(QStringLiteral("T0"), 900));
    test_support::drainEvents();
    EXPECT_EQ(qr(), dialog);
    EXPECT_EQ(dialog->statusLabel()->text(), QStringLiteral("等待付款"));
    EXPECT_FALSE(closed);

    // The notification says 300 points while the order was made for 250, so the "+300" in the
    // toast shows that the number comes from the notification. The list holding just that toast
    // also shows that "T0" raised none.
    server.sendValue(*open, notificationEnvelope(QStringLiteral("T1"), 300));
    ASSERT_TRUE(test_support::waitUntil([&] { return closed; }));
    EXPECT_EQ(result, true);
    EXPECT_EQ(qr(), nullptr);
    EXPECT_EQ(recharge(), nullptr);
    EXPECT_EQ(globalToasts(), QStringList{QStringLiteral("支付成功，积分 +300")});
    // Disposal cancels the subscription: the server sees it closed.
    ASSERT_TRUE(test_support::waitUntil([&] { return !server.sent("cmsc").isEmpty(); }));
    // The close carries the "cid" of the open, which proves that it was this subscription that
    // ended and not another stream.
    EXPECT_EQ(server.sent("cmsc").last()["cid"], (*open)["cid"]);
}

// The user presses refresh before a notification has come. The query answer knows that the order
// is paid but not how many points it gave, so the toast leaves them out; both dialogs close with
// the same answer as for a notification.
TEST_F(QrRechargeTest, AQueryThatFindsThePaymentFirstToastsWithoutPoints) {
    server.reply("payment", "queryAlipayOrderStatus", {.body = statusJson(true)});
    payment::QrRechargeDialog *dialog = openQrForT1();
    ASSERT_NE(dialog, nullptr);
    dialog->refreshButton()->click();
    ASSERT_TRUE(test_support::waitUntil([&] { return closed; }));
    EXPECT_EQ(result, true);
    // Compares the whole list, so it checks the request's exact text and also that a single query
    // was sent.
    EXPECT_EQ(
        bodiesOf("queryAlipayOrderStatus"),
        QStringList{QStringLiteral(R"({"outTradeNo":"T1","method":"queryAlipayOrderStatus"})")});
    EXPECT_EQ(globalToasts(), QStringList{QStringLiteral("支付成功")});
}

// Four answers that do not mean "paid" are given to one dialog in turn. The row order matters:
// "等待付款" is also the text a new dialog starts with, so that row comes after another status, where
// seeing the text proves a change.
TEST_F(QrRechargeTest, EachQueryAnswerSetsTheStatusLineAndTheDialogStays) {
    const struct {
        const char *name;
        test_support::FakeServer::Reply reply;
        const char *status;
    } rows[] = {
        {"closed order",
         {.body = statusJson(false, QStringLiteral("TRADE_CLOSED"))},
         "订单已关闭，请重新发起支付"},
        {"other status",
         {.body = statusJson(false, QStringLiteral("WAIT_BUYER_PAY"))},
         "支付状态：WAIT_BUYER_PAY"},
        {"unpaid without status", {.body = statusJson(false)}, "等待付款"},
        {"server error", {.status = 500, .body = "{}"}, "查询失败，请点击刷新重试"},
    };
    payment::QrRechargeDialog *dialog = openQrForT1();
    ASSERT_NE(dialog, nullptr);
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        // Replaces the standing answer of the row before. The wait below is for the text, because
        // the query finishes some time after the click returns.
        server.replyAlways("payment", "queryAlipayOrderStatus", row.reply);
        dialog->refreshButton()->click();
        ASSERT_TRUE(test_support::waitUntil(
            [&] { return dialog->statusLabel()->text() == QString::fromUtf8(row.status); }));
        test_support::drainEvents();
        EXPECT_EQ(qr(), dialog);
        EXPECT_TRUE(dialog->refreshButton()->isEnabled());
        EXPECT_TRUE(dialog->closeButton()->isEnabled());
    }
    EXPECT_FALSE(closed);
}

// A closed order's code goes from the dialog; its status says why. While the order is open the
// code stands in the window.
TEST_F(QrRechargeTest, AClosedOrderTakesItsCodeOffTheScreen) {
    payment::QrRechargeDialog *dialog = openQrForT1();
    ASSERT_NE(dialog, nullptr);
    QWidget *window = dialog->window();
    // Visible alone is not enough, since another widget could cover the code. The check asks the
    // window which widget lies at the code's centre and accepts the code view or something inside
    // it.
    const auto codeShown = [&] {
        const QWidget *code = dialog->codeView();
        if (!code->isVisible())
            return false;
        // childAt() takes coordinates of the widget it is called on, so the centre is mapped from
        // the code view to the window first.
        const QPoint centre = code->mapTo(window, code->rect().center());
        const QWidget *at = window->childAt(centre);
        return at == code || code->isAncestorOf(at);
    };
    // The open order is queried first, so that the later disappearance can be put down to the
    // closed status and not to the query as such.
    server.replyAlways("payment", "queryAlipayOrderStatus",
                       {.body = statusJson(false, QStringLiteral("WAIT_BUYER_PAY"))});
    dialog->refreshButton()->click();
    ASSERT_TRUE(test_support::waitUntil([&] {
        return dialog->statusLabel()->text() == QStringLiteral("支付状态：WAIT_BUYER_PAY");
    }));
    test_support::drainEvents();
    EXPECT_TRUE(codeShown()) << "an open order keeps its code";

    server.replyAlways("payment", "queryAlipayOrderStatus",
                       {.body = statusJson(false, QStringLiteral("TRADE_CLOSED"))});
    dialog->refreshButton()->click();
    ASSERT_TRUE(test_support::waitUntil([&] {
        return dialog->statusLabel()->text() == QStringLiteral("订单已关闭，请重新发起支付");
    }));
    test_support::drainEvents();
    EXPECT_FALSE(codeShown());
    EXPECT_TRUE(dialog->statusLabel()->isVisible());
    EXPECT_EQ(qr(), dialog) << "the dialog stays until the user closes it";
}

TEST_F(QrRechargeTest, AQueryThatCannotReachTheServerOrGetsNoAnswerIsAFailedQuery) {
    // Set before openQrForT1(), which shows the window and builds the client with these limits.
    // Two seconds are less than the 2100 ms the clock is advanced below.
    timeouts.connection = 2s;
    timeouts.replyStart = 2s;
    payment::QrRechargeDialog *dialog = openQrForT1();
    ASSERT_NE(dialog, nullptr);
    // With the stream already open, the clock's jump below does not fall into the making of the
    // connection.
    ASSERT_TRUE(paymentStreamOpen());

    // The request arrives and is recorded but gets no reply, so it can end by the timeout alone.
    server.replyAlways("payment", "queryAlipayOrderStatus", {.silent = true});
    app_test::LogCapture log;
    dialog->refreshButton()->click();
    // The clock may move only after the request has reached the server; advanced earlier, it would
    // not measure the wait for the reply.
    ASSERT_TRUE(
        test_support::waitUntil([&] { return !bodiesOf("queryAlipayOrderStatus").isEmpty(); }));
    EXPECT_FALSE(dialog->refreshButton()->isEnabled());
    EXPECT_FALSE(dialog->closeButton()->isEnabled());
    EXPECT_TRUE(dialog->refreshButton()->text().isEmpty()) << "a spinner in place of the label";
    // No real time has to pass: 2100 ms on the fake clock exceed the two-second limit, and the
    // query fails with the same text as a server error.
    clock.advance(2100ms);
    ASSERT_TRUE(test_support::waitUntil([&] {
        return dialog->statusLabel()->text() == QStringLiteral("查询失败，请点击刷新重试");
    }));
    bool logged = false;
    for (const QString &line : log.lines())
        logged |= line.startsWith(QStringLiteral("[QrRechargeController.checkStatus]"));
    EXPECT_TRUE(logged);

    // The server gone: a refused connection fails the same way.
    server.replyAlways("payment", "queryAlipayOrderStatus", {.body = statusJson(false)});
    // Brings the line back to "等待付款" first. Otherwise the failure text of the timeout would still
    // stand there, and the wait after the refused connection would succeed without a new query.
    dialog->refreshButton()->click();
    ASSERT_TRUE(test_support::waitUntil(
        [&] { return dialog->statusLabel()->text() == QStringLiteral("等待付款"); }));
    server.stopListening();
    dialog->refreshButton()->click();
    ASSERT_TRUE(test_support::waitUntil([&] {
        return dialog->statusLabel()->text() == QStringLiteral("查询失败，请点击刷新重试");
    }));
    server.resumeListening();
    EXPECT_TRUE(dialog->refreshButton()->isEnabled());
}

// A second query is tried in two ways while the first is held by the server: by a direct call to
// the controller and by the button. The request count at the end must still be one.
TEST_F(QrRechargeTest, ARefreshWhileAQueryRunsAsksNothingMore) {
    server.reply("payment", "queryAlipayOrderStatus", {.body = statusJson(false), .held = true});
    payment::QrRechargeDialog *dialog = openQrForT1();
    ASSERT_NE(dialog, nullptr);
    dialog->refreshButton()->click();
    // Looked up with the dialog's own order as key, which gives the controller the dialog is using
    // and not a new one.
    auto &controller = root->notifier(payment::qrRechargeControllerProvider(dialog->order()));
    // Checked straight after the click with no events run between, so the flag is set as part of
    // the click and guards the very next call.
    ASSERT_TRUE(controller.state()->checking);
    // The first query cannot finish until the reply is released, so this task's ending now shows
    // that an overlapping check returns at once and does not wait for the running one.
    test_support::awaitTask(controller.checkStatus());
    dialog->refreshButton()->click();
    ASSERT_TRUE(test_support::waitUntil([&] { return server.heldReplies() == 1; }));
    test_support::drainEvents();
    EXPECT_EQ(bodiesOf("queryAlipayOrderStatus").size(), 1);
    server.releaseHeld();
    // The first query is let finish here, so the test does not end with a call still running.
    ASSERT_TRUE(test_support::waitUntil([&] { return !controller.state()->checking; }));
}

// A paid answer is ready from the start, yet the end of the stream leaves the dialogs open with a
// hint to refresh. The payment is found when the user presses the button, and the dialogs then
// close as usual.
TEST_F(QrRechargeTest, AStreamThatEndsLeavesTheRefreshToTheUser) {
    server.reply("payment", "queryAlipayOrderStatus", {.body = statusJson(true)});
    payment::QrRechargeDialog *dialog = openQrForT1();
    ASSERT_NE(dialog, nullptr);
    const std::optional<QJsonObject> open = paymentStreamOpen();
    ASSERT_TRUE(open);
    endStream(*open);
    ASSERT_TRUE(test_support::waitUntil(
        [&] { return dialog->statusLabel()->text() == QStringLiteral("连接已断开，请手动刷新"); }));
    EXPECT_FALSE(closed);
    dialog->refreshButton()->click();
    ASSERT_TRUE(test_support::waitUntil([&] { return closed; }));
    EXPECT_EQ(result, true);
}

// Uses the controller without a dialog, because a dialog closes on payment and the state
// afterwards could not be watched. Once paid, losing the socket must not replace "支付成功" with the
// disconnected text.
TEST_F(QrRechargeTest, AStreamLostAfterThePaymentKeepsItPaid) {
    showWindow();
    auto order = std::make_shared<protocol::AlipayPrecreateOrderInfo>();
    // The number is enough here: the controller compares it with the notification, and nothing
    // draws a code from this order.
    order->outTradeNo = QStringLiteral("T1");
    const payment::QrOrder key = order;
    std::vector<QString> statuses;
    state::Subscription watching = root->listen(
        payment::qrRechargeControllerProvider(key),
        [&](const auto *, const payment::QrRechargeStatePtr &next) {
            statuses.push_back(next->statusText);
        },
        true);
    const std::optional<QJsonObject> open = paymentStreamOpen();
    ASSERT_TRUE(open);
    server.sendValue(*open, notificationEnvelope(QStringLiteral("T1"), 50));
    // The payment must be in the state before the socket closes; were the loss seen first, the
    // test would cover a different order of events.
    ASSERT_TRUE(test_support::waitUntil(
        [&] { return root->read(payment::qrRechargeControllerProvider(key))->paid; }));
    server.closeSocket();
    ASSERT_TRUE(test_support::waitUntil([&] { return !server.socketOpen(); }));
    // The socket's closing is seen on the server's side first. The drain gives the client its turn
    // to handle the loss before the state is read.
    test_support::drainEvents();
    const payment::QrRechargeStatePtr last = root->read(payment::qrRechargeControllerProvider(key));
    EXPECT_TRUE(last->paid);
    EXPECT_EQ(last->statusText, QStringLiteral("支付成功"));
    EXPECT_EQ(last->paidPoints, 50);
    watching.close();

    // Unpaid, the same loss is shown.
    auto other = std::make_shared<protocol::AlipayPrecreateOrderInfo>();
    other->outTradeNo = QStringLiteral("T2");
    const payment::QrOrder otherKey = other;
    // The listener does nothing; the subscription is there to keep the second order's controller
    // in use while the socket is closed.
    state::Subscription second = root->listen(payment::qrRechargeControllerProvider(otherKey),
                                              [](const auto *, const auto &) {});
    // The first part closed the socket, so the second needs a new one. Closing before it is open
    // would cut nothing.
    ASSERT_TRUE(test_support::waitUntil([&] { return server.socketOpen(); }));
    server.closeSocket();
    ASSERT_TRUE(test_support::waitUntil([&] {
        return root->read(payment::qrRechargeControllerProvider(otherKey))->statusText ==
               QStringLiteral("连接已断开，请手动刷新");
    }));
}

// Pays twice from the same recharge dialog, closing the first QR dialog with its button and the
// second by a click outside. After both, the recharge dialog must be the same object, usable and
// unanswered, and the next payment must ask for an order of its own.
TEST_F(QrRechargeTest, ClosingOrDismissingTheQrDialogReturnsToTheRechargeDialogForANewOrder) {
    const struct {
        const char *name;
        bool dismiss;
    } rows[] = {{"关闭", false}, {"click outside", true}};
    server.reply("payment", "createAlipayQrRechargeOrder", {.body = orderJson("T1", 2500, 250)});
    server.reply("payment", "createAlipayQrRechargeOrder", {.body = orderJson("T2", 2500, 250)});
    // A third answer is ready although two are expected. If closing or dismissing asked for
    // another order, it would be served and the count at the end would be three.
    server.reply("payment", "createAlipayQrRechargeOrder", {.body = orderJson("T3", 2500, 250)});
    payment::RechargeDialog *dialog = openRecharge();
    QString number = QStringLiteral("T1");
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        // Opens pile up over the rows, so the second row has to compare with the count before its
        // payment; a check for "not empty" would be met by the first row's stream.
        const qsizetype opensBefore = paymentOpens().size();
        payFor(dialog, QStringLiteral("25"));
        ASSERT_TRUE(test_support::waitUntil([&] { return qr() != nullptr; }));
        EXPECT_EQ(qr()->order()->outTradeNo, number);
        // The contract takes the order's number in a turn of its own.
        EXPECT_TRUE(test_support::waitUntil([&] {
            return dialog->contract()->toPlainText().contains(QStringLiteral("合同编号：") +
                                                              number);
        }));
        EXPECT_FALSE(dialog->payButton()->isEnabled());
        // The stream has to be open before the dialog closes, or there would be no subscription
        // whose end could be seen.
        ASSERT_TRUE(test_support::waitUntil([&] { return paymentOpens().size() > opensBefore; }));
        const int closesBefore = int(server.sent("cmsc").size());
        if (row.dismiss) {
            QWidget *card = qr()->card();
            // Halfway between the overlay's corner and the card's: a card at (200, 300) is missed
            // by a click at (100, 150). The card must stand clear of the top and left edges for
            // this to lie outside it.
            const QPoint outside(card->geometry().left() / 2, card->geometry().top() / 2);
            QTest::mouseClick(qr(), Qt::LeftButton, {}, outside);
        } else {
            qr()->closeButton()->click();
        }
        ASSERT_TRUE(test_support::waitUntil([&] { return qr() == nullptr; }));
        EXPECT_EQ(recharge(), dialog);
        ASSERT_TRUE(test_support::waitUntil([&] { return dialog->payButton()->isEnabled(); }));
        EXPECT_TRUE(dialog->backButton()->isEnabled());
        EXPECT_FALSE(closed);
        ASSERT_TRUE(test_support::waitUntil([&] {
            return int(server.sent("cmsc").size()) > closesBefore;
        })) << "the closed dialog's subscription ends";
        // The replies are used in the order they were queued, so the second row's order is "T2".
        number = QStringLiteral("T2");
    }
    EXPECT_EQ(bodiesOf("createAlipayQrRechargeOrder").size(), 2);
}

// Renders the view and compares it, module by module, with a matrix made directly by libqrencode
// from the same bytes, then samples the white border. Agreement shows that the picture is neither
// shifted, mirrored nor inverted.
TEST(QrCode, ThePaintedCodeIsTheEncodersMatrixInsideAWhiteQuietZone) {
    const QString text = QStringLiteral("https://qr.alipay.example/bax04821xyz");
    payment::QrCodeView view(text);
    ASSERT_TRUE(view.encoded());
    QImage image(view.size(), QImage::Format_RGB32);
    // Red is neither of the code's colours, so a border pixel the view leaves unpainted fails the
    // check for white.
    image.fill(Qt::red);
    view.render(&image);

    // Version 0 lets the library choose the smallest size that fits, and level L is the lowest
    // error correction. Other settings could give a different matrix for the same text.
    QRcode *reference = QRcode_encodeString8bit(text.toUtf8().constData(), 0, QR_ECLEVEL_L);
    ASSERT_NE(reference, nullptr);
    const int width = reference->width;
    EXPECT_EQ(view.matrix()->width, width);
    const double module = view.moduleSize();
    // The 200 pixels are shared by the code and four modules of border on both sides. With a width
    // of 29, a module is 200 / 37, about 5.4 pixels.
    EXPECT_DOUBLE_EQ(module, 200.0 / (width + 8));
    int mismatches = 0;
    for (int y = 0; y < width; ++y)
        for (int x = 0; x < width; ++x) {
            // Samples the middle of each module, away from edges where rounding or smoothing could
            // mix colours. At 5.4 pixels a module, the first centre is at int(4.5 * 5.4) = 24.
            const QPoint centre(int((4 + x + 0.5) * module), int((4 + y + 0.5) * module));
            // The lowest bit of a module's byte says whether it is dark; the higher bits describe
            // its role in the code and must be masked off.
            const bool dark = (reference->data[y * width + x] & 1) != 0;
            mismatches += (image.pixelColor(centre) == QColor(Qt::black)) != dark;
        }
    QRcode_free(reference);
    EXPECT_EQ(mismatches, 0);
    // The quiet zone: four modules of white on every side.
    const int quiet = int(4 * module) - 1;
    // Walks along the middle of the four border strips in steps of three pixels. With modules of
    // 5.4 pixels `quiet` is 20, so the strips are sampled 10 pixels in, at 10 and 189.
    for (int i = 0; i < 200; i += 3)
        for (const QPoint at : {QPoint(i, quiet / 2), QPoint(quiet / 2, i),
                                QPoint(i, 199 - quiet / 2), QPoint(199 - quiet / 2, i)})
            ASSERT_EQ(image.pixelColor(at), QColor(Qt::white)) << at.x() << "," << at.y();
}

TEST(QrCode, TextThatCannotBeEncodedShowsTheFailureAndLogsNoText) {
    const QString tooLong(3000, u'x');
    // Covers both ends: a text with nothing to encode and one over the limit. The two show the
    // same failure name and write one log line.
    for (const QString &text : {QString(), tooLong}) {
        app_test::LogCapture log;
        payment::QrCodeView view(text);
        EXPECT_FALSE(view.encoded());
        EXPECT_EQ(view.accessibleName(), QStringLiteral("二维码生成失败"));
        ASSERT_EQ(log.lines().size(), 1);
        // The log must not repeat the text, because a payment code's content does not belong
        // there. The empty text is left out, as every string contains an empty one.
        EXPECT_FALSE(!text.isEmpty() && log.lines()[0].contains(text.left(20)));
    }
    EXPECT_TRUE(payment::encodeQr(QString(2900, u'x')).matrix.has_value())
        << "a large code still fits";
}

// Texts that no code holds are refused before the encoder, which would spend seconds on
// megabytes; a NUL would end the encoder's text early and lose the rest without a word.
TEST(QrCode, TextsPastTheLargestCodeOrWithANulAreRefusedWithTheirReason) {
    using payment::QrFailure;
    // Tells bytes from characters: 985 of these are 2955 bytes and too long, while 984 are 2952
    // bytes and still fit under 2953.
    const QString hanzi(1, QChar(0x4E2D));  // three bytes of UTF-8
    struct Row {
        const char *name;
        QString text;
        QrFailure failure;
        const char *size;  // as the log line gives it
    };
    const Row rows[] = {
        {"empty", QString(), QrFailure::empty, "0 bytes"},
        {"one byte past the largest code", QString(payment::maxQrTextBytes + 1, u'x'),
         QrFailure::tooLong, "more than 2953 bytes"},
        {"past it in UTF-8 though not in characters", hanzi.repeated(985), QrFailure::tooLong,
         "more than 2953 bytes"},
        {"ten megabytes", QString(10'000'000, u'x'), QrFailure::tooLong, "more than 2953 bytes"},
        {"a NUL inside", QStringLiteral("https://qr.example/pay") + QChar(0) + QStringLiteral("x"),
         QrFailure::containsNul, "24 bytes"},
        {"a NUL first", QChar(0) + QStringLiteral("https://qr.example/pay"), QrFailure::containsNul,
         "23 bytes"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        // Called before the log is captured, so the single line expected below is the one the view
        // writes.
        EXPECT_EQ(payment::encodeQr(row.text).failure, row.failure);
        app_test::LogCapture log;
        payment::QrCodeView view(row.text);
        EXPECT_FALSE(view.encoded());
        EXPECT_EQ(view.failure(), row.failure);
        EXPECT_EQ(view.accessibleName(), QStringLiteral("二维码生成失败"));
        ASSERT_EQ(log.lines().size(), 1);
        EXPECT_TRUE(log.lines()[0].contains(
            QStringLiteral("(%1: %2)")
                .arg(QString::fromLatin1(row.size), payment::describeQrFailure(row.failure))))
            << log.lines()[0].toStdString();
        // Checks that the address is not logged; among these rows it occurs in the two with a NUL.
        EXPECT_FALSE(!row.text.isEmpty() && log.lines()[0].contains(QStringLiteral("qr.example")));
    }

    // The largest texts that fit make the largest code (177 modules a side).
    for (const QString &text : {QString(payment::maxQrTextBytes, u'x'), hanzi.repeated(984)}) {
        const payment::QrEncoding encoding = payment::encodeQr(text);
        ASSERT_TRUE(encoding.matrix.has_value()) << text.size();
        EXPECT_EQ(encoding.failure, QrFailure::none);
        // The largest QR version is 40, and its side is 17 + 4 * 40 = 177 modules.
        EXPECT_EQ(encoding.matrix->width, 177);
    }
}

// The log gives a failed text's size in UTF-8 without converting it: megabytes are counted only
// up to what a code holds.
TEST(QrCode, Utf8SizeIsTheConvertersAndStopsPastTheBound) {
    // A surrogate pair takes two QChars but four bytes in UTF-8, so the size cannot be had by
    // adding up the QChars one by one. The rows below also use the halves alone and in the wrong
    // order.
    const QChar high(0xD83D), low(0xDE00);
    const QString emoji = QString(high) + low;  // one character, four bytes
    const struct Row {
        const char *name;
        QString text;
    } rows[] = {
        {"empty", QString()},
        {"ASCII", QStringLiteral("https://qr.example/pay?x=1")},
        {"two-byte characters at both ends of their range",
         QString(QChar(0x80)) + QChar(0xE9) + QChar(0x7FF)},
        {"three-byte characters, CJK and the last of the plane",
         QStringLiteral("支付二维码") + QChar(0x800) + QChar(0xFFFF)},
        {"emoji", emoji + QStringLiteral("ok") + emoji},
        {"a lone high surrogate at the end", QStringLiteral("a") + high},
        {"a lone high surrogate before ASCII", QString(high) + QStringLiteral("a")},
        {"a lone low surrogate", QString(low) + QStringLiteral("a")},
        {"two high surrogates", QString(high) + high},
        {"a low surrogate before a pair", QString(low) + emoji},
        {"a high surrogate before a pair", QString(high) + emoji},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        // The expected size comes from Qt's own conversion, so a lone surrogate must count as
        // whatever toUtf8() writes in its place. The bound of 1000 is above every row's size, so
        // no count is cut short.
        EXPECT_EQ(payment::utf8SizeUpTo(row.text, 1000), row.text.toUtf8().size());
    }

    // Past the bound the answer is the bound plus one, not the true size: "xxx" and an emoji are 7
    // bytes, but with a bound of 5 the answer is 6. Five CJK characters are 15 bytes, one more
    // than their bound of 14.
    const struct Bound {
        const char *name;
        QString text;
        qsizetype bound;
        qsizetype size;
    } bounds[] = {
        {"exactly the bound", QString(5, u'x'), 5, 5},
        {"one past it", QString(6, u'x'), 5, 6},
        {"a character that crosses it", QStringLiteral("xxx") + emoji, 5, 6},
        {"a CJK text past it", QStringLiteral("支付二维码"), 14, 15},
        {"ten million characters", QString(10'000'000, QChar(0x4E2D)), payment::maxQrTextBytes,
         payment::maxQrTextBytes + 1},
    };
    for (const Bound &row : bounds) {
        SCOPED_TRACE(row.name);
        // A caller can therefore test for "too long" by comparing the answer with the bound,
        // without learning how long the text really is.
        EXPECT_EQ(payment::utf8SizeUpTo(row.text, row.bound), row.size);
    }
}

}  // namespace
}  // namespace payment_test
