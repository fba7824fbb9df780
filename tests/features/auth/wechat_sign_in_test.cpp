/*
 * Drives WeChat sign-in from a press on the auth page to its toast, server requests, stored record
 * and route, then tests the code provider and the bridge of the app path on their own. The fixture
 * joins a fake server, a fake clock and a provider container; open() builds the container and
 * window, and press() starts an attempt that the test then follows by polling. Without an SDK the
 * attempt creates a session, opens a browser page and listens to a stream of events for a ticket.
 * With a FakeWechatSdk it asks the SDK for a code and sends that to the server. Tests set config
 * before open(), and script the server and SDK before the press that needs them.
 */
#include "app_fakes.h"
#include "features/auth/auth_error_rules.h"
#include "features/auth/wechat/wechat_auth_code_provider.h"
#include "features/auth/wechat/wechat_login_notifier.h"
#include "features/auth/wechat/wechat_sign_in_bridge.h"
#include "features/auth/wechat/wechat_sign_in_exception.h"
#include "lib/router/page_stack.h"
#include "lib/router/router.h"
#include "lib/ui/toasts.h"
#include "protocol/auth_modules/sign_in_core/sign_in_core.h"
#include "protocol/auth_modules/wechat_core/wechat_core.h"
#include "protocol/client/client.h"
#include "protocol/serializer/protocol.h"
#include "protocol/values/json.h"
#include "services/core/core_providers.h"
#include "services/core/external_url_provider.h"
#include "services/core/secure_store/file_secure_store.h"
#include "services/session/auth_session_manager.h"
#include "services/session/sign_in_record_storage.h"
#include "support/await_task.h"
#include "support/drain_events.h"
#include "support/fake_clock.h"
#include "support/fake_server.h"
#include "support/temp_dir_fixture.h"
#include "widget_test_helpers.h"

#include <QLabel>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <optional>
#include <vector>

using auth::WechatLoginController;
using auth::WechatSdkResponse;
using auth::WechatSignInErrorCode;
using auth::WechatSignInException;
using test_support::awaitTask;
using test_support::FakeClock;
using test_support::FakeServer;
using test_support::waitUntil;
using namespace std::chrono_literals;

using app_test::jsonText;

namespace {

// Its state matches the one scriptSession() puts in the session. Tests compare the opened address
// with this string as a whole, so the controller has to pass it on unchanged.
const QString qrPage = QStringLiteral("https://open.example.com/connect/qrconnect?state=st-1");
// The expected request bodies repeat this value inside raw JSON literals, so a change here has to
// be made there too.
const QString secret = QStringLiteral("sess-secret-7f");
// This and the next two are compared with the toast titles exactly, punctuation included, so a
// changed wording in the controller has to be changed here as well.
const QString opened = QStringLiteral("已打开微信登录页面，请完成扫码确认");
const QString timedOut = QStringLiteral("微信登录超时，请重试");
const QString notOpened = QStringLiteral("无法打开微信登录页面，请手动重试");

// Serves as the server's answer to both ways of signing in, and as the record the bridge test
// passes around. The success test looks for this token in the session manager afterwards.
protocol::SignInRecord wechatSignInRecord() {
    protocol::SignInRecord record;
    record.authStrategy = QStringLiteral("jwt");
    record.token = QStringLiteral("wx-access-tok");
    record.refreshToken = QStringLiteral("wx-refresh-tok");
    record.authUserId = QUuid::fromString(QStringLiteral("00000000-0000-4000-8000-0000000000c3"));
    record.scopeNames = {QStringLiteral("user")};
    return record;
}

// One server event in short form. A member left out stays nullopt, which lets the tables tell a
// missing ticket or message from a blank one such as "  ".
struct Event {
    QString status;
    std::optional<QString> ticketId;
    std::optional<QString> message;
};

// A WeChat SDK that records what it is asked and answers as the test scripts it.
class FakeWechatSdk : public auth::WechatSdkBridge {
public:
    // The three switches refuse one step each: registration, the installed check and the sending
    // of the request. With the defaults the fake goes along with all three, and if answers is
    // empty too, the request is sent and no reply comes.
    bool acceptsRegistration = true;
    bool installed = true;
    bool sends = true;
    // Delivered to the subscribers as soon as the request is sent.
    std::vector<WechatSdkResponse> answers;

    // Counts refused registrations as well as accepted ones, since it goes up before the result is
    // given.
    int registrations = 0;
    QStringList sent;  // "scope|state|nonAutomatic"

    QCoro::Task<bool> registerApp(QString appId, std::optional<QString> universalLink) override {
        ++registrations;
        lastAppId = appId;
        lastUniversalLink = universalLink;
        co_return acceptsRegistration;
    }
    QCoro::Task<bool> isInstalled() override { co_return installed; }
    // Ids start at 1 and go up with each subscription, so an id given back by unsubscribe() is not
    // handed out again and cannot hit a later handler.
    int subscribe(ResponseHandler handler) override {
        handlers[++lastSubscription] = std::move(handler);
        return lastSubscription;
    }
    // Erasing by key does nothing when the id is already gone, so a second unsubscribe is
    // harmless.
    void unsubscribe(int subscription) override { handlers.erase(subscription); }
    QCoro::Task<bool> sendAuth(QString scope, QString state, bool nonAutomatic) override {
        sent.push_back(scope + u'|' + state + u'|' +
                       (nonAutomatic ? QStringLiteral("true") : QStringLiteral("false")));
        // The answers go out before the result of sendAuth() is returned, so code that subscribes
        // only after a successful send would miss them. A refused send delivers nothing.
        if (sends)
            for (const WechatSdkResponse &answer : answers)
                deliver(answer);
        co_return sends;
    }
    void deliver(const WechatSdkResponse &response) {
        // Erasing a map entry while the loop stands on it would invalidate the iterator and
        // destroy the function being run. The copy has one side effect: a handler removed by an
        // earlier one in the same round still gets this response.
        const auto current = handlers;  // a handler may unsubscribe itself
        for (const auto &[id, handler] : current)
            handler(response);
    }

    // Public so that tests can check it is empty once an attempt has ended, which shows that the
    // subscription was given back.
    std::map<int, ResponseHandler> handlers;
    QString lastAppId;
    std::optional<QString> lastUniversalLink;

private:
    int lastSubscription = 0;
};

// Builds a reply that belongs to the request under test, since it carries the shared state label.
// An errCode of 0 with a code stands for success; the helpers further down change one member each
// to make replies that must be passed over.
WechatSdkResponse authResponse(int errCode, std::optional<QString> code = {},
                               std::optional<QString> errStr = {}) {
    return {.isAuthorization = true,
            .errCode = errCode,
            .errStr = std::move(errStr),
            .code = std::move(code),
            .state = auth::WechatAuthOptions::stateLabel};
}

// The controller of a provider scope over a signed-out client, on a router whose "/auth" page
// is the context the sign-in reports to; the browser and the clock are the test's.
class WechatSignInTest : public test_support::TempDirTest {
protected:
    // The session is wired to the same Client object that open() later puts into the container, so
    // session.manager shows what a sign-in has stored. The base set-up comes first because the
    // file for the secure store lies under path().
    void SetUp() override {
        TempDirTest::SetUp();
        auth::registerErrorRules();
        session =
            app_test::wireSessionOnFile(path(QStringLiteral("secure.json")), client.get(), clock);
    }
    void TearDown() override {
        // The subscription is released before the container it listens to is disposed, and the
        // window goes while the router its PageStack was given still exists. root is null if a
        // test never called open().
        subscription.reset();
        window.reset();
        if (root)
            root->dispose();
        root.reset();
        TempDirTest::TearDown();
    }

    // Passing no SDK selects the web path and passing one selects the app path. The ASSERTs in
    // here leave only this function when they fail, not the calling test. An old window must be
    // gone before a second call, because the call replaces the router that the window's PageStack
    // points to.
    void open(std::shared_ptr<auth::WechatSdkBridge> sdk = nullptr) {
        root = state::Container::root(
            {app::clientProvider.overrideWithValue(client),
             app::appConfigProvider.overrideWithValue(config),
             app::clockProvider.overrideWithValue(&clock),
             auth::wechatSdkBridgeProvider.overrideWithValue(std::move(sdk)),
             app::externalUrlOpenerProvider.overrideWithValue([this](const QUrl &url) {
                 // Notes the address before answering, so a refused page is recorded too. Because
                 // the lambda holds this, browserOpens is read at the time of the call.
                 openedUrls.push_back(url.toString());
                 return browserOpens;
             })});
        // The callback is empty on purpose: what counts is that a listener on the controller's
        // provider exists for as long as the test runs, while controller() only reads it.
        subscription = std::make_unique<state::Subscription>(
            root->listen(auth::wechatLoginControllerProvider, [](const auto *, const auto &) {}));

        router = std::make_unique<router::Router>(
            QList<router::Route>{
                {"/auth", "auth", [](const router::RouteMatch &) { return new QWidget(); }},
                {"/", "home", [](const router::RouteMatch &) { return new QWidget(); }}},
            QStringLiteral("/auth"));
        window = std::make_unique<QWidget>();
        window->resize(480, 640);
        // The layout gives area to the window as a child, so window.reset() deletes it and leaves
        // both area and page dangling until the next open().
        area = new ui::ToastArea();
        auto *layout = new QVBoxLayout(window.get());
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(area);
        area->setChild(new router::PageStack(router.get()));
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        // Taken once, after the window is exposed, and not updated on navigation. It stays the
        // auth page that press() passes as context, even when the router has moved on.
        page = area->findChild<router::PageStack *>()->topPage();
        ASSERT_NE(page, nullptr);
    }

    std::shared_ptr<WechatLoginController> controller() {
        return root->read(auth::wechatLoginControllerProvider);
    }
    // Returns without waiting for the outcome, so a test has to poll for a toast, a stream, a
    // route or settled() before it checks anything.
    void press(bool agreementAccepted = true) { controller()->signIn(agreementAccepted, page); }

    // The expiry is worked out from the fake clock at the time of this call, as milliseconds since
    // the epoch. A negative expiresIn gives a session that has already run out: -2min puts
    // expiresAt 120000 ms before clock.now().
    void scriptSession(std::chrono::milliseconds expiresIn, const QString &url = qrPage) {
        protocol::WechatWebLoginSessionInit init;
        init.state = QStringLiteral("st-1");
        init.sessionSecret = secret;
        init.qrConnectUrl = url;
        init.expiresAt = protocol::Timestamp::fromMillisecondsSinceEpoch(
            std::chrono::duration_cast<std::chrono::milliseconds>(
                (clock.now() + expiresIn).time_since_epoch())
                .count());
        server.replyAlways("wechatIdp", "createWechatWebLoginSession",
                           {.body = jsonText(init.toJson())});
    }
    // To the stream opened after `earlier` others.
    void sendEvents(const std::vector<Event> &events, qsizetype earlier = 0) {
        // The index is valid only once more than `earlier` streams are open: with earlier = 1 this
        // waits for the second one and sends to streamOpens()[1]. On failure only this helper
        // returns, and the test runs on.
        ASSERT_TRUE(waitUntil([&] { return server.streamOpens().size() > earlier; }));
        for (const Event &sent : events) {
            protocol::WechatWebLoginEvent event;
            event.status = sent.status;
            event.ticketId = sent.ticketId;
            event.message = sent.message;
            server.sendValue(server.streamOpens()[earlier],
                             jsonText(protocol::Protocol::instance().wrapInEnvelope(event)));
        }
    }

    QStringList toastTitles() const { return app_test::toastTitles(area); }
    // Looks for one title among those on show. Tests that must rule out extra toasts compare the
    // whole toastTitles() list instead.
    bool toastShown(const QString &title) { return toastTitles().contains(title); }
    void clearToasts() { app_test::clearToasts(area); }
    // Also true before the first press, so on its own it does not prove that an attempt has run.
    // Tests pair it with a toast or check it after one.
    bool settled() { return !controller()->inFlight(); }
    // Picks the requests by method name and keeps the order in which the server lists them, so
    // index 0 is the first call of that method.
    QList<FakeServer::Request> calls(const QString &method) const {
        QList<FakeServer::Request> found;
        for (const FakeServer::Request &request : server.requests())
            if (request.method == method)
                found.push_back(request);
        return found;
    }
    // Does not tell which stream was closed, so it is used only in tests that open a single one.
    bool streamClosed() { return !server.sent("cmsc").isEmpty(); }

    app_test::LogCapture log;
    // Has to stay above client, whose initialiser calls server.url(); members are initialised in
    // the order they are declared.
    FakeServer server;
    FakeClock clock;
    std::shared_ptr<protocol::Client> client = std::make_shared<protocol::Client>(server.url());
    app::AuthSession session;
    app::AppConfig config;
    QStringList openedUrls;
    bool browserOpens = true;
    std::shared_ptr<state::Container> root;
    std::unique_ptr<state::Subscription> subscription;
    std::unique_ptr<router::Router> router;
    std::unique_ptr<QWidget> window;
    ui::ToastArea *area = nullptr;
    QWidget *page = nullptr;
};

// ---- The web QR path ------------------------------------------------------------------------

TEST_F(WechatSignInTest, ASuccessExchangesTheTrimmedTicketStoresTheRecordAndGoesHome) {
    open();
    scriptSession(5min);
    server.reply("wechatIdp", "consumeWechatWebLoginTicket",
                 {.body = jsonText(wechatSignInRecord().toJson())});
    press();
    sendEvents({{QStringLiteral("waiting")},
                {QStringLiteral("scanned"), QStringLiteral("ignored-ticket")},
                {QStringLiteral("success"), QStringLiteral("  tk-42 ")}});
    // Going home is the sign of success to wait for, since a successful attempt adds no toast of
    // its own. By then the record must be stored, as the checks below read it without waiting.
    ASSERT_TRUE(waitUntil([&] { return router->top().location == u"/"; }));

    EXPECT_EQ(openedUrls, QStringList{qrPage});
    EXPECT_EQ(toastTitles(), QStringList{opened});
    ASSERT_EQ(server.streamOpens().size(), 1);
    // The stream is opened with the session secret alone. The session's state is not sent back,
    // and neither the stream nor the requests carry credentials, because the user is still signed
    // out.
    EXPECT_EQ(server.streamOpens()[0]["args"].toString(), R"({"sessionSecret":"sess-secret-7f"})");
    EXPECT_FALSE(server.streamOpens()[0].contains("auth"));
    const auto consumed = calls(QStringLiteral("consumeWechatWebLoginTicket"));
    ASSERT_EQ(consumed.size(), 1);
    EXPECT_EQ(
        consumed[0].body,
        R"({"sessionSecret":"sess-secret-7f","ticketId":"tk-42","method":"consumeWechatWebLoginTicket"})");
    EXPECT_EQ(calls(QStringLiteral("createWechatWebLoginSession"))[0].body,
              R"({"method":"createWechatWebLoginSession"})");
    for (const FakeServer::Request &request : server.requests())
        EXPECT_FALSE(request.headers.contains("authorization")) << request.method.toStdString();
    ASSERT_NE(session.manager->signInRecord(), nullptr);
    EXPECT_EQ(session.manager->signInRecord()->token, QStringLiteral("wx-access-tok"));
    // Polled, because the close may reach the server later than the change of route.
    EXPECT_TRUE(waitUntil([&] { return streamClosed(); }));
    EXPECT_TRUE(settled());
}

// The name becomes part of the test's name in GoogleTest, so it has to be unique in its table and
// made of letters, digits and underscores. shown is the exact text of the toast that ends the
// attempt.
struct OutcomeCase {
    const char *name;
    std::vector<Event> events;
    QString shown;
};

// GoogleTest does not let TEST_F and TEST_P share one fixture name, so each table gets a class of
// its own that inherits the whole set-up.
class WechatTerminalEvents : public WechatSignInTest,
                             public ::testing::WithParamInterface<OutcomeCase> {};

TEST_P(WechatTerminalEvents, EndTheWaitWithTheirMessage) {
    open();
    scriptSession(5min);
    press();
    sendEvents(GetParam().events);
    ASSERT_TRUE(waitUntil([&] { return toastShown(GetParam().shown); }));
    ASSERT_TRUE(waitUntil([&] { return settled(); }));
    // Comparing the full list also proves that intermediate events, even one with a message such
    // as "scanned" in the first row, show nothing.
    EXPECT_EQ(toastTitles(), (QStringList{opened, GetParam().shown}));
    EXPECT_TRUE(calls(QStringLiteral("consumeWechatWebLoginTicket")).isEmpty());
    EXPECT_EQ(session.manager->signInRecord(), nullptr);
    EXPECT_EQ(router->top().location, QStringLiteral("/auth"));
    EXPECT_TRUE(waitUntil([&] { return streamClosed(); }));
}

// A message counts as missing when it is blank, but is shown untrimmed otherwise: "  " falls back
// to the default text, while the frozen-account message keeps its trailing space. A ticket that is
// blank or absent ends a "success" as a failure before the ticket is sent to the server.
INSTANTIATE_TEST_SUITE_P(
    Table, WechatTerminalEvents,
    ::testing::Values(
        OutcomeCase{"FailedWithABlankMessageAfterIntermediateOnes",
                    {{QStringLiteral("waiting")},
                     {QStringLiteral("scanned"), std::nullopt, QStringLiteral("已扫码")},
                     {QStringLiteral("failed"), std::nullopt, QStringLiteral("  ")}},
                    QStringLiteral("微信登录失败，请重试")},
        OutcomeCase{"FailedWithAMessageShowsItAsSent",
                    {{QStringLiteral("failed"), std::nullopt, QStringLiteral("账号已被冻结 ")}},
                    QStringLiteral("账号已被冻结 ")},
        OutcomeCase{"ExpiredWithoutAMessage",
                    {{QStringLiteral("expired")}},
                    QStringLiteral("登录会话已过期，请重试")},
        OutcomeCase{"ExpiredWithAMessage",
                    {{QStringLiteral("expired"), std::nullopt, QStringLiteral("二维码已过期")}},
                    QStringLiteral("二维码已过期")},
        OutcomeCase{"SuccessWithABlankTicket",
                    {{QStringLiteral("success"), QStringLiteral("  ")}},
                    QStringLiteral("微信登录失败：缺少登录票据，请重试")},
        OutcomeCase{"SuccessWithoutATicket",
                    {{QStringLiteral("success")}},
                    QStringLiteral("微信登录失败：缺少登录票据，请重试")}),
    [](const auto &row) { return std::string(row.param.name); });

struct WaitCase {
    const char *name;
    // How far the session's expiry lies from the fake clock's present; limit is how long the
    // controller is expected to wait. They differ when the expiry is not in the future.
    std::chrono::milliseconds expiresIn;
    std::chrono::milliseconds limit;
};

class WechatWaitLimit : public WechatSignInTest, public ::testing::WithParamInterface<WaitCase> {};

// Pins the limit to the millisecond. For a session expiring in 90s nothing may show at 89999 ms,
// and the time-out must show at 90000 ms.
TEST_P(WechatWaitLimit, EndsTheStreamWithTheTimeOutMessage) {
    open();
    scriptSession(GetParam().expiresIn);
    press();
    // The clock stands still until the stream is open. Moving it earlier could change the
    // remaining time the controller works out from the session's expiry.
    ASSERT_TRUE(waitUntil([&] { return server.streamOpens().size() == 1; }));
    clock.advance(GetParam().limit - 1ms);
    // Lets pending work run first; without it a toast that came too early might not be there yet
    // and the check would pass for nothing.
    test_support::drainEvents();
    EXPECT_FALSE(toastShown(timedOut));
    clock.advance(1ms);
    ASSERT_TRUE(waitUntil([&] { return toastShown(timedOut); }));
    EXPECT_TRUE(waitUntil([&] { return streamClosed(); }));
    EXPECT_TRUE(settled());
    // An event after the time-out changes nothing.
    sendEvents({{QStringLiteral("success"), QStringLiteral("late")}});
    test_support::drainEvents();
    EXPECT_TRUE(calls(QStringLiteral("consumeWechatWebLoginTicket")).isEmpty());
    EXPECT_EQ(toastTitles(), (QStringList{opened, timedOut}));
}

// A session that has already expired, or expires right now, still gets a wait of one second
// instead of a zero or negative one. A later expiry is used as it is.
INSTANTIATE_TEST_SUITE_P(Table, WechatWaitLimit,
                         ::testing::Values(WaitCase{"ExpiredLongAgo", -2min, 1s},
                                           WaitCase{"ExpiringNow", 0ms, 1s},
                                           WaitCase{"ExpiringLater", 90s, 90s}),
                         [](const auto &row) { return std::string(row.param.name); });

TEST_F(WechatSignInTest, OnlyAWebPageWithAHostIsHandedToTheBrowser) {
    const struct {
        QString url;
        bool handedOver;
    } rows[] = {
        {qrPage, true},
        {QStringLiteral("HTTP://open.example.com/qr"), true},
        {QStringLiteral("file:///etc/passwd"), false},
        {QStringLiteral("javascript:alert(1)"), false},
        {QStringLiteral("https:///connect/qrconnect"), false},
        {QStringLiteral("open.example.com/qr"), false},
        {QStringLiteral("weixin://dl/business"), false},
        {QString(), false},
    };
    open();
    for (const auto &row : rows) {
        SCOPED_TRACE(row.url.toStdString());
        openedUrls.clear();
        clearToasts();
        // Streams of earlier rows stay in the server's list. The second row starts with opens = 1,
        // so its event goes to index 1; the refused rows expect the count to remain as it was.
        const qsizetype opens = server.streamOpens().size();
        scriptSession(5min, row.url);
        press();
        ASSERT_TRUE(waitUntil([&] { return !area->toasts().isEmpty(); }));
        if (row.handedOver) {
            EXPECT_EQ(openedUrls.size(), 1);
            EXPECT_EQ(toastTitles(), QStringList{opened});
            // Ends the attempt so that the next row's press is not ignored as a second one. The
            // toast it causes is cleared at the start of that row.
            sendEvents({{QStringLiteral("expired")}}, opens);
            ASSERT_TRUE(waitUntil([&] { return settled(); }));
        } else {
            ASSERT_TRUE(waitUntil([&] { return settled(); }));
            EXPECT_TRUE(openedUrls.isEmpty());
            EXPECT_EQ(toastTitles(), QStringList{notOpened});
            test_support::drainEvents();
            EXPECT_EQ(server.streamOpens().size(), opens);
        }
    }
}

// The address is handed over all the same, but a browser that reports failure leads to the same
// toast as an unfit address, and no stream is opened to wait on.
TEST_F(WechatSignInTest, ABrowserThatDoesNotOpenStopsTheAttempt) {
    browserOpens = false;
    open();
    scriptSession(5min);
    press();
    ASSERT_TRUE(waitUntil([&] { return settled() && !area->toasts().isEmpty(); }));
    EXPECT_EQ(openedUrls, QStringList{qrPage});
    EXPECT_EQ(toastTitles(), QStringList{notOpened});
    test_support::drainEvents();
    EXPECT_TRUE(server.streamOpens().isEmpty());
}

TEST_F(WechatSignInTest, APressDuringAnAttemptIsIgnoredAndTheNextOneStartsAfresh) {
    open();
    scriptSession(5min);
    press();
    // Comes before the first attempt has got its session, while the press further down comes when
    // the stream is already open. Neither may create a second session.
    press();
    ASSERT_TRUE(waitUntil([&] { return server.streamOpens().size() == 1; }));
    press();
    EXPECT_EQ(calls(QStringLiteral("createWechatWebLoginSession")).size(), 1);
    // A failed attempt must free the controller again; the press after it has to create a new
    // session and open a second stream, not reuse the old ones.
    sendEvents({{QStringLiteral("failed")}});
    ASSERT_TRUE(waitUntil([&] { return settled(); }));

    press();
    ASSERT_TRUE(waitUntil([&] { return server.streamOpens().size() == 2; }));
    EXPECT_EQ(calls(QStringLiteral("createWechatWebLoginSession")).size(), 2);
}

TEST_F(WechatSignInTest, WithoutConsentNothingIsCreated) {
    open();
    // Scripted although it should not be used: a press that slipped past the consent check would
    // then get a session and show up in the requests and opened pages.
    scriptSession(5min);
    press(false);
    ASSERT_TRUE(waitUntil([&] { return !area->toasts().isEmpty(); }));
    EXPECT_EQ(toastTitles(), QStringList{QStringLiteral("请先同意权限协议")});
    EXPECT_FALSE(controller()->inFlight());
    test_support::drainEvents();
    EXPECT_TRUE(server.requests().isEmpty());
    EXPECT_TRUE(openedUrls.isEmpty());
}

TEST_F(WechatSignInTest, ServerFailuresGoToTheErrorHandlerUnderTheControllersTag) {
    open();
    server.reply("wechatIdp", "createWechatWebLoginSession", {.status = 500, .body = "oops"});
    press();
    ASSERT_TRUE(waitUntil([&] { return settled() && !area->toasts().isEmpty(); }));
    EXPECT_TRUE(openedUrls.isEmpty());
    // The error toast's wording is left open here; what is pinned is the tag at the start of the
    // log line, which names the controller and its method.
    bool logged = false;
    for (const QString &line : log.lines())
        logged = logged || line.startsWith(QStringLiteral("[WechatLoginController.signIn] "));
    EXPECT_TRUE(logged) << log.lines().join('\n').toStdString();

    // A refused ticket too: nothing stored, no navigation.
    clearToasts();
    scriptSession(5min);
    server.reply("wechatIdp", "consumeWechatWebLoginTicket", {.status = 500, .body = "oops"});
    press();
    sendEvents({{QStringLiteral("success"), QStringLiteral("tk")}});
    // Two toasts are expected: the notice that the page was opened, then the one for the refused
    // ticket. Waiting for the count avoids stopping at the first.
    ASSERT_TRUE(waitUntil([&] { return settled() && area->toasts().size() == 2; }));
    EXPECT_EQ(toastTitles()[0], opened);
    EXPECT_EQ(calls(QStringLiteral("consumeWechatWebLoginTicket")).size(), 1);
    EXPECT_EQ(session.manager->signInRecord(), nullptr);
    EXPECT_EQ(router->top().location, QStringLiteral("/auth"));
}

// Leaving the page does not cancel the attempt, which still has to take the "failed" event and
// settle. Only its message must be dropped, since the page it would be shown for has gone.
TEST_F(WechatSignInTest, NothingIsShownOnceThePageIsGone) {
    open();
    scriptSession(5min);
    press();
    ASSERT_TRUE(waitUntil([&] { return server.streamOpens().size() == 1; }));
    // Removes the notice about the opened page, so that the final check for an empty area concerns
    // only what comes after leaving.
    clearToasts();
    router->go(QStringLiteral("/"));
    ASSERT_TRUE(waitUntil(
        [&] { return area->findChildren<router::PageStack *>().first()->topPage() != page; }));
    QApplication::processEvents();
    sendEvents({{QStringLiteral("failed"), std::nullopt, QStringLiteral("不该显示")}});
    ASSERT_TRUE(waitUntil([&] { return settled(); }));
    test_support::drainEvents();
    EXPECT_TRUE(area->toasts().isEmpty());
}

// ---- The app path of builds with the WeChat SDK ----------------------------------------------

struct NativeCase {
    const char *name;
    // Delivered in this order within a single request, so a row can hold several replies to test
    // which one is taken.
    std::vector<WechatSdkResponse> answers;
    QString shown;
};

class WechatNativeAnswers : public WechatSignInTest,
                            public ::testing::WithParamInterface<NativeCase> {};

// Each row fails before a usable code is there, so the server must see no request at all. The
// exact match on sent also shows that one press asks the SDK once, however many replies come.
TEST_P(WechatNativeAnswers, BecomeTheirMessages) {
    config.wechatAppId = QStringLiteral("wx-app-1");
    auto sdk = std::make_shared<FakeWechatSdk>();
    sdk->answers = GetParam().answers;
    open(sdk);
    press();
    ASSERT_TRUE(waitUntil([&] { return settled() && !area->toasts().isEmpty(); }));
    EXPECT_EQ(toastTitles(), QStringList{GetParam().shown});
    EXPECT_TRUE(server.requests().isEmpty());
    EXPECT_TRUE(sdk->handlers.empty());
    EXPECT_EQ(sdk->sent,
              QStringList{QStringLiteral("snsapi_userinfo|") + auth::WechatAuthOptions::stateLabel +
                          QStringLiteral("|false")});
}

// A complete success apart from its state. If it were taken, its code would be sent to the server
// and the check for no requests would fail.
WechatSdkResponse otherState() {
    WechatSdkResponse response = authResponse(0, QStringLiteral("stolen"));
    response.state = QStringLiteral("another-request");
    return response;
}

// Carries the right state, so only the isAuthorization flag can rule it out.
WechatSdkResponse notAnAuthorization() {
    WechatSdkResponse response = authResponse(0, QStringLiteral("share"));
    response.isAuthorization = false;
    return response;
}

// Codes -2, -4 and -6 have texts of their own; others show the number and the SDK's text, which is
// left empty when there is none. In the last row the first two replies are skipped and -2 decides;
// had -4 been taken, the text for a denied request would appear.
INSTANTIATE_TEST_SUITE_P(
    Table, WechatNativeAnswers,
    ::testing::Values(
        NativeCase{"Cancelled", {authResponse(-2)}, QStringLiteral("已取消微信授权")},
        NativeCase{"Denied", {authResponse(-4)}, QStringLiteral("微信授权被拒绝")},
        NativeCase{"Unavailable", {authResponse(-6)}, QStringLiteral("未安装微信或微信不可用")},
        NativeCase{"OtherCode",
                   {authResponse(-5, std::nullopt, QStringLiteral("unsupported"))},
                   QStringLiteral("微信授权失败: errCode=-5 errStr=unsupported")},
        NativeCase{"OtherCodeWithoutText",
                   {authResponse(-1)},
                   QStringLiteral("微信授权失败: errCode=-1 errStr=")},
        NativeCase{"BlankCode",
                   {authResponse(0, QStringLiteral("  "))},
                   QStringLiteral("微信未返回有效授权码，请重试")},
        NativeCase{"OnlyTheFirstAnswerOfThisRequestCounts",
                   {otherState(), notAnAuthorization(), authResponse(-2), authResponse(-4)},
                   QStringLiteral("已取消微信授权")}),
    [](const auto &row) { return std::string(row.param.name); });

// Blanks around the app id and the code are trimmed, so "  wx-app-1 " registers as "wx-app-1" and
// " code-9 " is sent as "code-9". A universal link of blanks only is passed on as no link at all.
TEST_F(WechatSignInTest, TheAppPathSignsInWithTheTrimmedCode) {
    config.wechatAppId = QStringLiteral("  wx-app-1 ");
    config.wechatUniversalLink = QStringLiteral("   ");
    auto sdk = std::make_shared<FakeWechatSdk>();
    sdk->answers = {authResponse(0, QStringLiteral(" code-9 "))};
    server.reply("wechatIdp", "loginByCode", {.body = jsonText(wechatSignInRecord().toJson())});
    open(sdk);
    press();
    ASSERT_TRUE(waitUntil([&] { return router->top().location == u"/"; }));
    EXPECT_EQ(sdk->lastAppId, QStringLiteral("wx-app-1"));
    EXPECT_EQ(sdk->lastUniversalLink, std::nullopt);
    // The code is exchanged in one request; no web session is created on this path.
    ASSERT_EQ(server.requests().size(), 1);
    EXPECT_EQ(server.requests()[0].body, R"({"code":"code-9","method":"loginByCode"})");
    EXPECT_FALSE(server.requests()[0].headers.contains("authorization"));
    ASSERT_NE(session.manager->signInRecord(), nullptr);
    EXPECT_TRUE(area->toasts().isEmpty());
}

TEST_F(WechatSignInTest, TheAppPathsOwnFailures) {
    const struct {
        const char *name;
        std::optional<QString> appId;
        // May be empty, in which case the SDK keeps its defaults; calling an empty std::function
        // would throw, hence the check in the loop.
        std::function<void(FakeWechatSdk &)> script;
        // Zero when the failure comes without the clock moving. Otherwise it is the exact time
        // after which the missing answer is reported.
        std::chrono::milliseconds wait;
        // Empty for a refused login: that failure must show some toast, but its wording is not
        // pinned here.
        QString shown;
    } rows[] = {
        {"NoAppId",
         QStringLiteral("  "),
         {},
         0ms,
         QStringLiteral("缺少微信登录配置，请检查 WECHAT_APP_ID 或 config.json")},
        {"RegistrationRefused", QStringLiteral("wx"),
         [](FakeWechatSdk &sdk) { sdk.acceptsRegistration = false; }, 0ms,
         QStringLiteral("微信 SDK 拒绝注册应用，请检查 AppID 与 Universal Link 配置")},
        {"NotInstalled", QStringLiteral("wx"), [](FakeWechatSdk &sdk) { sdk.installed = false; },
         0ms, QStringLiteral("未安装微信或微信不可用")},
        {"NotSent", QStringLiteral("wx"), [](FakeWechatSdk &sdk) { sdk.sends = false; }, 0ms,
         QStringLiteral("无法发起微信授权，请确认配置是否正确")},
        {"NoAnswer", QStringLiteral("wx"), {}, 20s, QStringLiteral("微信授权超时，请重试")},
        {"LoginRefused", QStringLiteral("wx"),
         [](FakeWechatSdk &sdk) { sdk.answers = {authResponse(0, QStringLiteral("c"))}; }, 0ms,
         QString()},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        config.wechatAppId = row.appId;
        auto sdk = std::make_shared<FakeWechatSdk>();
        if (row.script)
            row.script(*sdk);
        server.replyAlways("wechatIdp", "loginByCode", {.status = 500, .body = "oops"});
        // Each row gets a new container, router and window, so neither a registration nor an
        // attempt from an earlier row carries over.
        open(sdk);
        press();
        if (row.wait > 0ms) {
            // Waits until the SDK has been asked before moving the clock. Then 19999 ms must pass
            // without a toast, and the next millisecond must bring the time-out.
            ASSERT_TRUE(waitUntil([&] { return sdk->sent.size() == 1; }));
            clock.advance(row.wait - 1ms);
            test_support::drainEvents();
            EXPECT_TRUE(area->toasts().isEmpty());
            clock.advance(1ms);
        }
        ASSERT_TRUE(waitUntil([&] { return settled() && !area->toasts().isEmpty(); }));
        if (!row.shown.isEmpty()) {
            EXPECT_EQ(toastTitles(), QStringList{row.shown});
        }
        // Matters most for the rows where the request was refused or stayed unanswered: no reply
        // arrived to end the subscription, so the failure itself must lead to its removal.
        EXPECT_TRUE(sdk->handlers.empty());
        EXPECT_EQ(session.manager->signInRecord(), nullptr);
        EXPECT_EQ(router->top().location, QStringLiteral("/auth"));
        // Takes the row's scene down in the order TearDown() uses, because the next open()
        // replaces the router while an old window would still point to it.
        subscription.reset();
        window.reset();
        root->dispose();
    }
}

// ---- The parts of the app path ---------------------------------------------------------------

TEST(WechatSdkAuthCodeProvider, RegistersOnceAndFailsWithoutAnAppId) {
    auto sdk = std::make_shared<FakeWechatSdk>();
    sdk->answers = {authResponse(0, QStringLiteral("c1"))};
    FakeClock clock;
    auth::WechatSdkAuthCodeProvider codes(
        {.appId = QStringLiteral("wx"), .universalLink = QStringLiteral("https://u.example/")}, sdk,
        clock);
    EXPECT_EQ(awaitTask(codes.requestAuthCode()), QStringLiteral("c1"));
    EXPECT_EQ(awaitTask(codes.requestAuthCode()), QStringLiteral("c1"));
    EXPECT_EQ(sdk->registrations, 1);
    EXPECT_TRUE(codes.registered());
    EXPECT_EQ(sdk->lastUniversalLink, QStringLiteral("https://u.example/"));
    // The alarm for the time-out must be cancelled when an answer arrives, not left to run out on
    // the clock.
    EXPECT_EQ(clock.pendingAlarms(), 0);
    EXPECT_EQ(auth::WechatAuthOptions::stateLabel.size(), 24);

    // A fresh provider that shares the SDK, so the registration count carries over. It must still
    // be 1 at the end, which shows that a blank app id fails before the SDK is asked.
    auth::WechatSdkAuthCodeProvider blank({.appId = QStringLiteral(" ")}, sdk, clock);
    try {
        awaitTask(blank.requestAuthCode());
        ADD_FAILURE() << "no failure";
    } catch (const WechatSignInException &failure) {
        EXPECT_EQ(failure.code(), WechatSignInErrorCode::unknown);
        EXPECT_TRUE(failure.message().contains(QStringLiteral("AppID 为空")));
    }
    EXPECT_FALSE(blank.registered());
    EXPECT_EQ(sdk->registrations, 1);
}

// Gives a code at once, so that whatever fails in the bridge test comes from the login or the
// session update.
class StaticCodes : public auth::WechatAuthCodeProvider {
public:
    QCoro::Task<QString> requestAuthCode() override { co_return QStringLiteral("code"); }
};

TEST(WechatSignInBridge, WrapsTheFailuresAfterTheCodeKeepingTheirCause) {
    const auto record = std::make_shared<protocol::SignInRecord>(wechatSignInRecord());
    // The co_return after the rethrow is never reached, but it makes the lambda a coroutine. The
    // error is therefore kept in the task and appears when that is awaited, not when the lambda is
    // called. storeFails below works the same way.
    const auto fails = [](std::exception_ptr error) {
        return [error](auto &&...) -> QCoro::Task<std::shared_ptr<protocol::SignInRecord>> {
            std::rethrow_exception(error);
            co_return std::shared_ptr<protocol::SignInRecord>();
        };
    };
    const auto stored = [](std::shared_ptr<const protocol::SignInRecord>) -> QCoro::Task<> {
        co_return;
    };
    const auto storeFails = [](std::shared_ptr<const protocol::SignInRecord>) -> QCoro::Task<> {
        throw std::runtime_error("disk full");
        co_return;
    };
    // The captured record lives in the closure and not in the coroutine's frame, so the closure
    // must outlive the task. Here it does, as both the rows and the bridge live until awaitTask()
    // returns.
    const auto loginOk = [record](QString) -> QCoro::Task<std::shared_ptr<protocol::SignInRecord>> {
        co_return record;
    };
    // Already a sign-in exception, so the bridge must let it through as it is; wrapping it would
    // replace its code with backendFailed and give it a cause.
    const auto denied = std::make_exception_ptr(
        WechatSignInException(WechatSignInErrorCode::authDenied, QStringLiteral("拒绝")));
    // Other errors are wrapped under a code that names the step, and their what() text ends up as
    // the cause: "502" from the login, "disk full" from the update. The failure that passes
    // through has no cause, which prints as null.
    const struct {
        const char *name;
        auth::WechatSignInBridge::BackendLogin login;
        auth::WechatSignInBridge::SessionUpdate update;
        WechatSignInErrorCode code;
        QString text;
    } rows[] = {
        {"BackendFails", fails(std::make_exception_ptr(std::runtime_error("502"))), stored,
         WechatSignInErrorCode::backendFailed,
         QStringLiteral("WechatSignInException(code: WechatSignInErrorCode.backendFailed, "
                        "message: 服务端微信登录失败, cause: 502)")},
        {"BackendsOwnFailurePassesThrough", fails(denied), stored,
         WechatSignInErrorCode::authDenied,
         QStringLiteral("WechatSignInException(code: WechatSignInErrorCode.authDenied, "
                        "message: 拒绝, cause: null)")},
        {"SessionFails", loginOk, storeFails, WechatSignInErrorCode::sessionUpdateFailed,
         QStringLiteral("WechatSignInException(code: WechatSignInErrorCode.sessionUpdateFailed, "
                        "message: 登录成功，但写入本地会话失败, cause: disk full)")},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        auth::WechatSignInBridge bridge(std::make_shared<StaticCodes>(), row.login, row.update);
        try {
            awaitTask(bridge.signIn());
            ADD_FAILURE() << "no failure";
        } catch (const WechatSignInException &failure) {
            EXPECT_EQ(failure.code(), row.code);
            EXPECT_EQ(failure.toString(), row.text);
            EXPECT_EQ(QString::fromUtf8(failure.what()), row.text);
        }
    }
    auth::WechatSignInBridge bridge(std::make_shared<StaticCodes>(), loginOk, stored);
    // Comparing shared pointers compares addresses, so the bridge has to return the very record
    // that the login gave, not an equal copy.
    EXPECT_EQ(awaitTask(bridge.signIn()), record);
}

}  // namespace
