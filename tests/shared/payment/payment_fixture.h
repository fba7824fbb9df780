/*
 * Gives a dialog test a client on a fake server and clock, a container whose providers are
 * overridden with fakes, and a window to show the dialogs in. A test first sets `timeouts`,
 * `profile` or `signedIn`, since showWindow() reads them when it builds the client and the user.
 * openRecharge() shows the window if there is none and opens the dialog; payFor() takes it on to
 * the QR dialog. The dialog's answer comes back through `result` and `closed`. TearDown() undoes
 * this in reverse: overlays, window, container, client.
 */
#pragma once

// The recharge and QR dialogs against the fake server, in a themed window with the global
// toast layer: a signed-in user the test describes, time from a fake clock, and the lookups the
// tests make in the window.

#include "app_fakes.h"
#include "lib/ui/buttons.h"
#include "lib/ui/overlays.h"
#include "lib/ui/text_field.h"
#include "lib/ui/theme.h"
#include "lib/ui/toasts.h"
#include "protocol/auth_modules/sign_in_core/sign_in_core.h"
#include "protocol/client/client.h"
#include "protocol/features/payment/payment.h"
#include "protocol/features/user/user.h"
#include "protocol/serializer/protocol.h"
#include "services/core/core_providers.h"
#include "services/session/providers/session_providers.h"
#include "shared/payment/qr_code.h"
#include "shared/payment/qr_recharge_dialog.h"
#include "shared/payment/recharge_dialog.h"
#include "support/await_task.h"
#include "support/drain_events.h"
#include "support/fake_clock.h"
#include "support/fake_server.h"
#include "support/fake_session.h"
#include "widget_test_helpers.h"

#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QScrollBar>
#include <QTest>
#include <QTextEdit>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <chrono>
#include <optional>

namespace payment_test {

using namespace std::chrono_literals;

inline const QUuid kPayerId =
    QUuid::fromString(QStringLiteral("00000000-0000-4000-8000-0000000000a1"));

// The user the dialogs see; a test may change it before the window shows.
struct PayerProfile {
    std::optional<QString> userName = QStringLiteral("小林");
    std::optional<QString> fullName;
    std::optional<QString> email = QStringLiteral("lin@example.com");
};

// Puts one id in the user, auth, author and profile fields, the same id showWindow() signs in, so
// a lookup by one of them cannot disagree with another.
inline std::shared_ptr<protocol::User> payer(const PayerProfile &given) {
    auto user = std::make_shared<protocol::User>();
    user->id = kPayerId;
    user->authUserId = kPayerId;
    user->authorId = kPayerId;
    user->userProfile = std::make_shared<protocol::SignInUserProfile>();
    user->userProfile->authUserId = kPayerId;
    user->userProfile->userName = given.userName;
    user->userProfile->fullName = given.fullName;
    user->userProfile->email = given.email;
    return user;
}

class PayerState : public app::UserState {
public:
    explicit PayerState(std::shared_ptr<protocol::User> user)
        : user_(std::move(user)) {}

protected:
    // Answers with a finished value, so a test has no loading phase of the user to wait for. A
    // null `user_` stands for nobody signed in.
    app::UserValue build(state::Ref &) override { return app::UserValue::data(user_); }

private:
    std::shared_ptr<protocol::User> user_;
};

inline QByteArray orderJson(const QString &outTradeNo, std::int64_t amountCents,
                            std::int64_t points, const QString &qrCode = {}) {
    protocol::AlipayPrecreateOrderInfo order;
    order.qrCode =
        qrCode.isEmpty() ? QStringLiteral("https://qr.alipay.example/") + outTradeNo : qrCode;
    order.outTradeNo = outTradeNo;
    order.amountCents = amountCents;
    order.points = points;
    return app_test::jsonText(order.toJson());
}

// The answer is for order "T1" whatever order was asked about. It has no field for points, which
// is why a payment found by a query is announced without them.
inline QByteArray statusJson(bool paid, std::optional<QString> tradeStatus = {}) {
    protocol::AlipayOrderStatus status;
    status.outTradeNo = QStringLiteral("T1");
    status.paid = paid;
    status.tradeStatus = std::move(tradeStatus);
    return app_test::jsonText(status.toJson());
}

// Wraps the notification as the protocol sends it over a stream. The balance follows from the
// points: 300 points give a new balance of 1300.
inline QByteArray notificationEnvelope(const QString &outTradeNo, std::int64_t points) {
    protocol::PaymentNotification notification;
    notification.outTradeNo = outTradeNo;
    notification.points = points;
    notification.newBalance = 1000 + points;
    return app_test::jsonText(protocol::Protocol::instance().wrapInEnvelope(notification));
}

inline QString modeName(ui::Brightness brightness) {
    return brightness == ui::Brightness::dark ? QStringLiteral("dark") : QStringLiteral("light");
}

class PaymentFixture : public ::testing::Test {
protected:
    void SetUp() override { timeouts = {}; }

    // The overlays close while their window exists, the window goes while its container exists,
    // and the container is disposed before the client is let go. The drains between the steps run
    // what one step has queued before the next step removes more.
    void TearDown() override {
        if (window)
            for (ui::Overlay *overlay : ui::Overlay::openOverlays(window.get()))
                overlay->done();
        test_support::drainEvents();
        window.reset();
        test_support::drainEvents();
        if (root)
            root->dispose();
        test_support::drainEvents();
        // Calls left running hold the client, and with it this test's clock: they must end
        // while the clock is here.
        root.reset();
        // A weak pointer shows whether something besides the fixture still owns the client. If the
        // window was not shown there is no client, and the wait ends at once.
        const std::weak_ptr<protocol::Client> held = client;
        client.reset();
        EXPECT_TRUE(test_support::waitUntil([&] { return held.expired(); }))
            << "the client outlives the test";
    }

    // The container and the window; the client runs on the fake clock.
    void showWindow(ui::Brightness brightness = ui::Brightness::light, QSize size = {760, 900}) {
        client = std::make_shared<protocol::Client>(server.url(), timeouts);
        client->setClock(clock);
        client->setAuthKeyProvider(std::make_shared<test_support::FakeSession>());
        sessions = std::make_shared<app_test::FakeSessionManager>();
        sessions->signIn(kPayerId);
        // `signedIn` decides just the user value: when it is false the user is null, while the
        // session manager above is signed in either way. The profile is read here, so later
        // changes to it do not reach the window.
        std::shared_ptr<protocol::User> user = signedIn ? payer(profile) : nullptr;
        // The providers get the same client and clock the test holds, so advancing `clock` moves
        // both the client and the code that reads time from its provider. The clock is passed by
        // address and must outlive the container.
        root = state::Container::root({
            app::clientProvider.overrideWithValue(client),
            app::sessionManagerProvider.overrideWithValue(
                std::shared_ptr<app::SessionManager>(sessions)),
            app::userStateProvider.overrideWith(
                [user] { return std::make_shared<PayerState>(user); }),
            app::clockProvider.overrideWithValue(&clock),
        });
        window = std::make_unique<QWidget>();
        state::Container::attach(window.get(), root);
        (new ui::ThemeHost(window.get()))
            ->setTheme(ui::themeFor(ui::PaletteName::zinc, brightness), false);
        window->setAutoFillBackground(true);
        auto *layout = new QVBoxLayout(window.get());
        layout->setContentsMargins(0, 0, 0, 0);
        // The area's empty child is the widget openRecharge() opens the dialog from. The toast
        // layer made below belongs to the whole window and is the one globalToasts() reads.
        area = new ui::ToastArea();
        area->setChild(new QWidget());
        layout->addWidget(area);
        toasts = new ui::ToastLayer(window.get());
        window->resize(size);
        window->show();
        // A failed assertion returns from showWindow() but not from its caller, which goes on with
        // the window as it is.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    }

    // Opens the recharge dialog as its openers do; `result` holds its answer once it closes.
    payment::RechargeDialog *openRecharge(std::optional<int> requiredPoints = {},
                                          std::optional<std::int64_t> currentBalance = {},
                                          const QString &reason = {}) {
        if (!window)
            showWindow();
        // Cleared on each opening, because a test may open the dialog several times and would
        // otherwise see the previous answer in its wait for `closed`.
        result.reset();
        closed = false;
        // The window is the context of the continuation: if it is destroyed before the dialog
        // answers, the lambda, which writes to the fixture, is not run.
        QCoro::connect(
            payment::showRechargeDialog(area->child(), requiredPoints, currentBalance, reason),
            window.get(), [this](std::optional<bool> answer) {
                result = answer;
                closed = true;
            });
        test_support::drainEvents();
        // Null when no recharge dialog is open after the drain, so callers check the pointer
        // first.
        return recharge();
    }

    // Searches the window's open overlays instead of keeping a pointer, so it gives null once the
    // dialog is gone. With both dialogs open the cast tells them apart.
    payment::RechargeDialog *recharge() const {
        for (ui::Overlay *overlay : ui::Overlay::openOverlays(window.get()))
            if (auto *dialog = qobject_cast<payment::RechargeDialog *>(overlay))
                return dialog;
        return nullptr;
    }
    payment::QrRechargeDialog *qr() const {
        for (ui::Overlay *overlay : ui::Overlay::openOverlays(window.get()))
            if (auto *dialog = qobject_cast<payment::QrRechargeDialog *>(overlay))
                return dialog;
        return nullptr;
    }

    // Scrolls the contract to `fromEnd` pixels above its end, as a wheel would leave it.
    static void scrollContract(payment::RechargeDialog *dialog, int fromEnd) {
        // A contract short enough to fit would leave nothing to scroll, and the reading step would
        // go untested. With a maximum of 800, a `fromEnd` of 20 sets the bar to 780.
        QScrollBar *bar = dialog->contract()->verticalScrollBar();
        ASSERT_GT(bar->maximum(), 0) << "the contract scrolls";
        bar->setValue(bar->maximum() - fromEnd);
        test_support::drainEvents();
    }

    // Types the amount, reads the contract and presses "扫码支付".
    void payFor(payment::RechargeDialog *dialog, const QString &amount) {
        app_test::retype(dialog->amountField()->lineEdit(), amount);
        // The contract is scrolled just when the button is still disabled; on a second payment
        // from the same dialog it may already be enabled.
        if (!dialog->payButton()->isEnabled())
            scrollContract(dialog, 0);
        dialog->payButton()->click();
        test_support::drainEvents();
    }

    // Opens the recharge dialog and pays 25 yuan into the order "T1"; the QR dialog once open.
    payment::QrRechargeDialog *openQrForT1() {
        // The reply is queued before the click that asks for it. 25 yuan are 2500 cents, and the
        // order grants 250 points.
        server.reply("payment", "createAlipayQrRechargeOrder",
                     {.body = orderJson("T1", 2500, 250)});
        payment::RechargeDialog *dialog = openRecharge();
        if (!dialog)
            return nullptr;
        payFor(dialog, QStringLiteral("25"));
        // The wait's outcome is not checked here: if the dialog does not open in time the result
        // is null, and the caller's assertion reports it.
        test_support::waitUntil([&] { return qr() != nullptr; });
        return qr();
    }

    // The stream open of the payment notifications, once it arrived.
    std::optional<QJsonObject> paymentStreamOpen() {
        test_support::waitUntil([&] { return !paymentOpens().isEmpty(); });
        const QList<QJsonObject> opens = paymentOpens();
        // The latest open is taken, as earlier subscriptions of the same test stay in the list.
        return opens.isEmpty() ? std::nullopt : std::optional<QJsonObject>(opens.last());
    }
    QList<QJsonObject> paymentOpens() const {
        QList<QJsonObject> found;
        for (const QJsonObject &open : server.streamOpens())
            if (open.value("m").toString() == QStringLiteral("subscribePaymentNotification"))
                found.push_back(open);
        return found;
    }
    // Repeats the open's own "en", "m" and "cid", so that the end reaches that one subscription.
    void endStream(const QJsonObject &open) {
        server.sendMessage(
            "cmsc", {{"en", open["en"]}, {"m", open["m"]}, {"cid", open["cid"]}, {"cr", "done"}});
    }

    // Matches by method name alone and includes requests the server has left unanswered, so the
    // size of the list counts the calls made.
    QStringList bodiesOf(const QString &method) const {
        QStringList bodies;
        for (const auto &request : server.requests())
            if (request.method == method)
                bodies.push_back(QString::fromUtf8(request.body));
        return bodies;
    }
    QStringList globalToasts() const {
        QStringList texts;
        for (QWidget *toast : toasts->toasts())
            texts.push_back(toast->accessibleName());
        return texts;
    }

    // Writes the window to the gallery as "<name>-light.png" or "<name>-dark.png".
    void renderGallery(const QString &name, ui::Brightness brightness) const {
        ASSERT_TRUE(QDir().mkpath(QStringLiteral(GALLERY_DIR)));
        // Running transitions are brought to their end, or the picture could catch a dialog
        // halfway through its entrance.
        test_support::finishAnimations(window.get());
        test_support::drainEvents();
        // Twice the pixels at a ratio of 2: a 760 by 900 window gives a sharp 1520 by 1800 picture
        // with an unchanged layout.
        QImage image(window->size() * 2, QImage::Format_ARGB32_Premultiplied);
        image.setDevicePixelRatio(2);
        image.fill(Qt::transparent);
        QPainter painter(&image);
        window->render(&painter);
        painter.end();
        const QString file =
            QStringLiteral(GALLERY_DIR "/%1-%2.png").arg(name, modeName(brightness));
        EXPECT_TRUE(image.save(file)) << file.toStdString();
    }

    // Declared first and so destroyed last: the server and the clock outlast the client, container
    // and window below, which use them.
    test_support::FakeServer server;
    test_support::FakeClock clock;
    protocol::ClientTimeouts timeouts;
    PayerProfile profile;
    bool signedIn = true;
    std::shared_ptr<protocol::Client> client;
    std::shared_ptr<app_test::FakeSessionManager> sessions;
    std::shared_ptr<state::Container> root;
    std::unique_ptr<QWidget> window;
    // Not owned here: the window's layout makes it a child of the window, so the pointer is dead
    // once TearDown() resets the window.
    ui::ToastArea *area = nullptr;
    ui::ToastLayer *toasts = nullptr;
    // An empty value may mean that the dialog is still open or that it closed without an answer;
    // `closed` tells the two apart.
    std::optional<bool> result;
    bool closed = false;
};

}  // namespace payment_test
