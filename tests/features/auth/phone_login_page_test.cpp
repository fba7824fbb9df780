/*
 * Drives the SMS sign-in page with typed text and mouse presses against a fake server, and checks
 * the toasts, request bodies, routes, stored session and log that result. SetUp builds the session
 * and the provider container; open() or openConsented() must then create the router, window and
 * page before the page helpers can be used. Widgets follow the controller's state a turn later, so
 * tests wait on settled() before they read them. Replies are registered on the server before the
 * press that needs them, and a held reply keeps a request running until the test releases it.
 */
#include "app_fakes.h"
#include "auth_replies.h"
#include "features/auth/auth_error_rules.h"
#include "features/auth/phone/phone_code_form.h"
#include "features/auth/phone/phone_login_page.h"
#include "features/auth/phone/phone_login_page_notifier.h"
#include "features/auth/phone/phone_password_setup_draft_provider.h"
#include "features/auth/phone/phone_password_setup_page.h"
#include "features/auth/widgets/permission_agreement_section.h"
#include "lib/router/page_stack.h"
#include "lib/router/router.h"
#include "lib/ui/buttons.h"
#include "lib/ui/text_field.h"
#include "lib/ui/theme.h"
#include "lib/ui/toasts.h"
#include "lib/ui/toggles.h"
#include "protocol/auth_modules/sign_in_core/sign_in_core.h"
#include "protocol/auth_modules/sms_core/sms_core.h"
#include "protocol/client/client.h"
#include "protocol/serializer/protocol.h"
#include "protocol/values/json.h"
#include "services/core/core_providers.h"
#include "services/core/secure_store/file_secure_store.h"
#include "services/session/agreement_storage.h"
#include "services/session/auth_session_manager.h"
#include "services/session/sign_in_record_storage.h"
#include "support/await_task.h"
#include "support/drain_events.h"
#include "support/fake_clock.h"
#include "support/fake_server.h"
#include "support/temp_dir_fixture.h"
#include "widget_test_helpers.h"

#include <QDir>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <memory>
#include <optional>

using auth::PhoneLoginPage;
using auth::PhonePasswordSetupDraft;
using test_support::awaitTask;
using test_support::FakeServer;
using test_support::waitUntil;

using app_test::jsonText;
using app_test::retype;
using auth_test::agreementVersion;
using auth_test::loginRefusal;

namespace {

// The ids keep their JSON quotes because they are used unchanged as the body of a startLogin
// reply. sendCode() strips the quotes again when it compares the id with the state.
const QByteArray firstId = R"("00000000-0000-4000-8000-0000000000e1")";
const QByteArray secondId = R"("00000000-0000-4000-8000-0000000000e2")";
const QString consentTitle = QStringLiteral("请先同意权限协议");

// The refresh token is derived from the token, so "sms-tok" comes with "refresh-sms-tok". The
// record serves both as a session stored beforehand and as the body of a finishLogin reply.
protocol::SignInRecord smsSignInRecord(const QString &token) {
    protocol::SignInRecord record;
    record.authStrategy = QStringLiteral("jwt");
    record.token = token;
    record.refreshToken = QStringLiteral("refresh-") + token;
    record.authUserId = QUuid::fromString(QStringLiteral("00000000-0000-4000-8000-0000000000d4"));
    record.scopeNames = {QStringLiteral("user")};
    return record;
}

// `needsPassword` picks the branch after a verified code: false lets the page call finishLogin at
// once, true sends it to the password setup. The token must come back as `loginToken` in
// finishLogin, or end up in the draft.
QByteArray verifyReply(bool needsPassword) {
    protocol::SmsVerifyLoginResult result;
    result.token = QStringLiteral("login-tok-5");
    result.needsPassword = needsPassword;
    return jsonText(result.toJson());
}

// The SMS sign-in page on a router of its own, in a shown window with a toast area, over the
// run's client in a provider scope of the test.
class PhoneLoginPageTest : public test_support::TempDirTest {
protected:
    // The base runs first because the session file is placed in its temporary directory. The
    // agreement version goes into the config before the container is built from it, since an
    // acceptance counts by comparison with that version.
    void SetUp() override {
        TempDirTest::SetUp();
        auth::registerErrorRules();
        session =
            app_test::wireSessionOnFile(path(QStringLiteral("secure.json")), client.get(), clock);
        config.agreementVersion = agreementVersion;
        root = state::Container::root({app::clientProvider.overrideWithValue(client),
                                       app::appConfigProvider.overrideWithValue(config),
                                       app::clockProvider.overrideWithValue(&clock)});
    }
    // Widgets go first: the page stack was built on the router, and the window is attached to the
    // container. Disposing the container or the router earlier would leave live pages over objects
    // that are gone.
    void TearDown() override {
        window.reset();
        router.reset();
        root->dispose();
        TempDirTest::TearDown();
    }

    // Opens the page with the version in force accepted earlier, once it has read that.
    void openConsented() {
        // The acceptance has to be stored before open(), because the page reads it while opening.
        awaitTask(agreement.saveAcceptedVersion(agreementVersion));
        open();
        ASSERT_TRUE(waitUntil([&] { return state().agreementAccepted && settled(); }));
    }

    void open(ui::Brightness brightness = ui::Brightness::light) {
        // Makes a route builder whose page carries a name, so a test can recognise the page on top
        // by its objectName.
        const auto named = [](const char *name) {
            return [name](const router::RouteMatch &) {
                auto *page = new QWidget();
                page->setObjectName(QString::fromLatin1(name));
                return page;
            };
        };
        router = std::make_unique<router::Router>(
            QList<router::Route>{
                {"/phone-login", "phoneLogin",
                 [](const router::RouteMatch &) { return new PhoneLoginPage(); }},
                {"/phone-password-setup", "phonePasswordSetup",
                 [](const router::RouteMatch &) { return new auth::PhonePasswordSetupPage(); }},
                {"/phone-password-login", "phonePasswordLogin", named("passwordLogin")},
                {"/auth", "auth", named("auth")},
                {"/", "home", named("home")}},
            QStringLiteral("/phone-login"));
        window = std::make_unique<QWidget>();
        window->resize(560, 720);
        // The container and the theme are put on the window before the page stack is created, so
        // the first page is built for a window that already has both.
        state::Container::attach(window.get(), root);
        (new ui::ThemeHost(window.get()))
            ->setTheme(ui::themeFor(ui::PaletteName::zinc, brightness), false);
        window->setAutoFillBackground(true);
        area = new ui::ToastArea();
        auto *layout = new QVBoxLayout(window.get());
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(area);
        stack = new router::PageStack(router.get());
        area->setChild(stack);
        window->show();
        // Later checks use isVisible(), which in Qt is true only when every ancestor is shown too,
        // so the window has to be on screen first.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        // page() comes first in the condition: settled() dereferences the page and must not run
        // while there is none.
        ASSERT_TRUE(waitUntil([&] { return page() && settled(); }));
    }

    // Null when another kind of page is on top. form(), the field helpers and settled()
    // dereference the result unchecked, so after a navigation a test must wait for page() before
    // using them.
    PhoneLoginPage *page() const { return qobject_cast<PhoneLoginPage *>(stack->topPage()); }
    auth::PhoneCodeForm *form() const { return page()->form(); }
    QLineEdit *phoneEdit() const { return form()->phoneField()->lineEdit(); }
    QLineEdit *codeEdit() const { return form()->codeField()->lineEdit(); }
    // Reads the provider afresh on each call, so a kept result is a snapshot that can be compared
    // with a later state.
    auth::PhoneLoginUiState state() { return root->read(auth::phoneLoginControllerProvider); }
    std::optional<PhonePasswordSetupDraft> draft() {
        return root->read(auth::phonePasswordSetupDraftProvider);
    }
    // The page shows the state it watches (it follows on the next turn).
    bool settled() {
        // Compares three things the page displays with the state behind them. For example, when a
        // reply has just set loginRequestId but the form has no code row yet, codeRequested() is
        // false against true and the result is false until the page catches up.
        const auth::PhoneLoginUiState now = state();
        return page()->showsProgress() == now.isLoading &&
               form()->codeRequested() == now.loginRequestId.has_value() &&
               page()->agreementSection()->checkBox()->isChecked() == now.agreementAccepted;
    }
    // Expects an unticked box: the click toggles it, so on a page already accepted the wait for
    // agreementAccepted would fail.
    void tick() {
        QTest::mouseClick(page()->agreementSection()->checkBox(), Qt::LeftButton);
        ASSERT_TRUE(waitUntil([&] { return state().agreementAccepted && settled(); }));
    }
    // A click sent to a hidden button would prove nothing about what a user can do, hence the
    // visibility check. A failed ASSERT here leaves this helper, not the calling test.
    void press(ui::Button *button) {
        ASSERT_TRUE(button->isVisible());
        QTest::mouseClick(button, Qt::LeftButton);
    }
    // Sends a code for `number` and waits for the page to show the code row.
    void sendCode(const QString &number, const QByteArray &id = firstId) {
        server.replyAlways("smsIdp", "startLogin", {.body = id});
        retype(phoneEdit(), number);
        // Before the first code the form offers the send button, afterwards the resend button, so
        // the same helper covers both.
        press(form()->codeRequested() ? form()->resendButton() : form()->sendButton());
        ASSERT_TRUE(waitUntil([&] {
            // The wait compares the id itself, since on a resend an older id is already present.
            // mid(1, 36) skips the opening quote and takes the 36 characters of the UUID, leaving
            // out the closing quote.
            return state().loginRequestId ==
                       QUuid::fromString(QString::fromLatin1(id).mid(1, 36)) &&
                   !state().isLoading && settled();
        }));
    }
    QStringList toastTitles() const { return app_test::toastTitles(area); }
    void clearToasts() { app_test::clearToasts(area); }
    // Keeps the order in which the server lists its requests, so index 0 is the first call of that
    // method. Check the size, or wait for the call's effect, before indexing.
    QList<FakeServer::Request> calls(const char *method) const {
        QList<FakeServer::Request> found;
        for (const FakeServer::Request &request : server.requests())
            if (request.method == QLatin1String(method))
                found.push_back(request);
        return found;
    }

    app_test::LogCapture log;
    FakeServer server;
    test_support::FakeClock clock;
    // Needs the server's address, so `server` must stay declared above it: members are initialised
    // in declaration order.
    std::shared_ptr<protocol::Client> client = std::make_shared<protocol::Client>(server.url());
    app::AuthSession session;
    app::AppConfig config;
    app::PreferencesAgreementStorage agreement;
    std::shared_ptr<state::Container> root;
    std::unique_ptr<router::Router> router;
    std::unique_ptr<QWidget> window;
    // Set by open() and part of the window's widget tree, so this pointer and `stack` are stale
    // once the window is reset.
    ui::ToastArea *area = nullptr;
    router::PageStack *stack = nullptr;
};

TEST_F(PhoneLoginPageTest, WithoutConsentTheSendOnlyToasts) {
    open();
    press(form()->sendButton());
    ASSERT_TRUE(waitUntil([&] { return !area->toasts().isEmpty(); }));
    EXPECT_EQ(toastTitles(), QStringList{consentTitle});
    // Gives a request that was wrongly queued the chance to reach the server before the list is
    // checked for being empty.
    test_support::drainEvents();
    EXPECT_TRUE(server.requests().isEmpty());
    EXPECT_FALSE(state().loginRequestId);
}

// Calls the controller directly instead of pressing buttons, so that a verification can also be
// tried before any code was requested. Each row must give one toast, send nothing and leave the
// state untouched.
TEST_F(PhoneLoginPageTest, InputProblemsToastOneAtATimeInOrderAndSendNothing) {
    openConsented();
    auto &controller = root->notifier(auth::phoneLoginControllerProvider);
    const struct {
        const char *name;
        bool sent;  // a code was requested before
        QString code;
        QString phone;
        bool verify;
        QString shown;
    } rows[] = {
        {"SendBlankPhone", false, {}, QStringLiteral("   "), false, QStringLiteral("请输入手机号")},
        {"VerifyBeforeSending", false, {}, {}, true, QStringLiteral("请先发送验证码")},
        {"VerifyBlankPhone", true, {}, QStringLiteral(" "), true, QStringLiteral("请输入手机号")},
        {"VerifyBlankCode", true, QStringLiteral("  "), QStringLiteral("138"), true,
         QStringLiteral("请输入验证码")},
    };
    // The rows share one page, so their order matters. The first two run without a request; the
    // third has `sent` set and finds no id, so it sends a code; the fourth finds that id and sends
    // nothing more.
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        if (row.sent && !state().loginRequestId)
            sendCode(QStringLiteral("13800138000"));
        // sendCode() leaves its own success toast, which would otherwise end the wait below too
        // early and spoil the comparison.
        clearToasts();
        // Counted after the optional send: in the third row that send makes it 1, and it must
        // still be 1 after the refused verification.
        const qsizetype before = server.requests().size();
        const auth::PhoneLoginUiState was = state();
        if (row.verify)
            controller.verifyCode(row.code, page(), row.phone);
        else
            controller.startLogin(page(), row.phone);
        ASSERT_TRUE(waitUntil([&] { return !area->toasts().isEmpty(); }));
        EXPECT_EQ(toastTitles(), QStringList{row.shown});
        EXPECT_EQ(server.requests().size(), before);
        EXPECT_EQ(state(), was);
    }
}

TEST_F(PhoneLoginPageTest, ASendGoesTrimmedWithoutAuthorizationAndShowsTheCodeRow) {
    // A session is stored first so that there is a token which could be attached. Without it the
    // check for a missing authorization header would pass trivially.
    awaitTask(session.manager->storeSignInRecord(
        std::make_shared<protocol::SignInRecord>(smsSignInRecord(QStringLiteral("old-tok")))));
    open();
    tick();
    // Typed before the send to show that requesting a code empties whatever the code field held.
    retype(codeEdit(), QStringLiteral("111"));
    sendCode(QStringLiteral(" 13800138000 "));
    const auto sends = calls("startLogin");
    ASSERT_EQ(sends.size(), 1);
    EXPECT_EQ(sends[0].path, "/smsIdp");
    // Compared as raw text, so the key order counts as well as the trimmed number.
    EXPECT_EQ(sends[0].body, R"({"phone":"13800138000","method":"startLogin"})");
    EXPECT_FALSE(sends[0].headers.contains("authorization"));
    EXPECT_EQ(toastTitles(), QStringList{QStringLiteral("验证码已发送")});
    EXPECT_TRUE(form()->codeField()->isVisible());
    EXPECT_TRUE(form()->verifyButton()->isVisible());
    EXPECT_FALSE(form()->sendButton()->isVisible());
    EXPECT_TRUE(codeEdit()->text().isEmpty());
}

// The number is changed after the code was sent. finishLogin must carry the number in the field at
// verification, 13900139000, and not 13800138000, which the code went to.
TEST_F(PhoneLoginPageTest, AVerifiedCodeWithoutPasswordNeedFinishesWithTheEditedPhone) {
    openConsented();
    sendCode(QStringLiteral("13800138000"));
    // The consent is not asked again once a code was sent.
    QTest::mouseClick(page()->agreementSection()->checkBox(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return !state().agreementAccepted && settled(); }));
    retype(phoneEdit(), QStringLiteral(" 13900139000 "));
    retype(codeEdit(), QStringLiteral(" 2468 "));
    server.replyAlways("smsIdp", "verifyLoginCode", {.body = verifyReply(false)});
    server.replyAlways("smsIdp", "finishLogin",
                       {.body = jsonText(smsSignInRecord(QStringLiteral("sms-tok")).toJson())});
    press(form()->verifyButton());
    // Home is the end of the chain of verifyLoginCode, finishLogin and storing the record. Waiting
    // for it is what allows the first entry of both call lists to be read below.
    ASSERT_TRUE(waitUntil([&] { return router->top().location == u"/"; }));
    EXPECT_EQ(
        calls("verifyLoginCode")[0].body,
        R"({"loginRequestId":"00000000-0000-4000-8000-0000000000e1","verificationCode":"2468","method":"verifyLoginCode"})");
    EXPECT_EQ(
        calls("finishLogin")[0].body,
        R"({"loginToken":"login-tok-5","phone":"13900139000","password":null,"method":"finishLogin"})");
    for (const FakeServer::Request &request : server.requests())
        EXPECT_FALSE(request.headers.contains("authorization"));
    ASSERT_NE(session.manager->signInRecord(), nullptr);
    EXPECT_EQ(session.manager->signInRecord()->token, QStringLiteral("sms-tok"));
    EXPECT_EQ(draft(), std::nullopt);
}

// With needsPassword set, the page must stop after the verification: it saves a draft, opens the
// setup page and leaves finishLogin and the session alone.
TEST_F(PhoneLoginPageTest, AnAccountThatNeedsAPasswordGetsTheSetupWithADraft) {
    openConsented();
    sendCode(QStringLiteral("13800138000"));
    retype(phoneEdit(), QStringLiteral("13900139000 "));
    retype(codeEdit(), QStringLiteral(" 1357"));
    server.replyAlways("smsIdp", "verifyLoginCode", {.body = verifyReply(true)});
    press(form()->verifyButton());
    ASSERT_TRUE(waitUntil([&] { return router->top().location == u"/phone-password-setup"; }));
    // Two entries mean the setup was pushed over the sign-in page and did not replace it, so going
    // back can return there.
    EXPECT_EQ(router->stack().size(), 2);
    auto *setup = qobject_cast<auth::PhonePasswordSetupPage *>(stack->topPage());
    ASSERT_NE(setup, nullptr);
    ASSERT_TRUE(
        waitUntil([&] { return setup->display() == auth::PhonePasswordSetupPage::Display::form; }));
    EXPECT_EQ(setup->phoneField()->text(), QStringLiteral("13900139000"));
    EXPECT_EQ(setup->codeField()->text(), QStringLiteral("1357"));
    // The draft's fields are ordered phone, code, token. Phone and code are expected trimmed:
    // "13900139000 " and " 1357" were typed with a space each.
    EXPECT_EQ(draft(),
              (PhonePasswordSetupDraft{QStringLiteral("13900139000"), QStringLiteral("1357"),
                                       QStringLiteral("login-tok-5")}));
    EXPECT_TRUE(calls("finishLogin").isEmpty());
    EXPECT_EQ(session.manager->signInRecord(), nullptr);
}

TEST_F(PhoneLoginPageTest, ARefusedCodeKeepsTheRequestAndShowsTheReason) {
    openConsented();
    sendCode(QStringLiteral("13800138000"));
    // Removes the toast of the successful send, so the next one to appear is the refusal.
    clearToasts();
    retype(codeEdit(), QStringLiteral("0000"));
    server.replyAlways(
        "smsIdp", "verifyLoginCode",
        {.status = 400, .body = loginRefusal(protocol::SmsLoginExceptionReason::invalid)});
    press(form()->verifyButton());
    ASSERT_TRUE(waitUntil([&] { return !area->toasts().isEmpty() && settled(); }));
    EXPECT_EQ(toastTitles(), QStringList{QStringLiteral("验证码或手机号无效")});
    // The request id survives a refusal, so another code can be tried without a new message.
    EXPECT_TRUE(state().loginRequestId);
    EXPECT_FALSE(state().isLoading);
    bool tagged = false;
    // The prefix names the controller method, which shows that the failure was logged where it was
    // handled as well as shown to the user.
    for (const QString &line : log.lines())
        tagged = tagged || line.startsWith(QStringLiteral("[PhoneLoginController.verifyCode] "));
    EXPECT_TRUE(tagged);
}

TEST_F(PhoneLoginPageTest, AResendReplacesTheRequestEmptiesTheCodeAndDropsTheDraft) {
    openConsented();
    sendCode(QStringLiteral("13800138000"));
    // Planted by hand, since no verification ran here. save() takes token, phone, code, which is
    // not the order of the draft's own fields.
    root->notifier(auth::phonePasswordSetupDraftProvider)
        .save(QStringLiteral("t"), QStringLiteral("13800138000"), QStringLiteral("1"));
    retype(codeEdit(), QStringLiteral("9999"));
    // A different id is needed here: with firstId again, the wait in sendCode() could not tell the
    // new request from the old one.
    sendCode(QStringLiteral("13800138000"), secondId);
    EXPECT_EQ(calls("startLogin").size(), 2);
    EXPECT_TRUE(codeEdit()->text().isEmpty());
    EXPECT_EQ(draft(), std::nullopt);

    // A failed resend keeps the id it had, and still empties the code.
    retype(codeEdit(), QStringLiteral("1111"));
    server.replyAlways("smsIdp", "startLogin", {.status = 500, .body = "down"});
    press(form()->resendButton());
    // The id does not change on failure, so it cannot serve as the signal. The wait relies on
    // "1111" disappearing from the field instead.
    ASSERT_TRUE(waitUntil([&] { return codeEdit()->text().isEmpty() && settled(); }));
    EXPECT_EQ(state().loginRequestId,
              QUuid::fromString(QStringLiteral("00000000-0000-4000-8000-0000000000e2")));
}

TEST_F(PhoneLoginPageTest, ABusyPageShowsOnlyProgressAndIgnoresPresses) {
    openConsented();
    // Holding the reply keeps the controller loading for as long as the test needs to look at the
    // page.
    server.replyAlways("smsIdp", "startLogin", {.body = firstId, .held = true});
    retype(phoneEdit(), QStringLiteral("13800138000"));
    press(form()->sendButton());
    ASSERT_TRUE(waitUntil([&] { return server.heldReplies() == 1 && settled(); }));
    EXPECT_TRUE(page()->showsProgress());
    EXPECT_FALSE(form()->isVisible());
    // The form and its buttons are hidden now, so a second attempt can only be made on the
    // controller. It must be dropped while the first one runs, which leaves the call count at 1.
    root->notifier(auth::phoneLoginControllerProvider)
        .startLogin(page(), QStringLiteral("13800138000"));
    test_support::drainEvents();
    EXPECT_EQ(calls("startLogin").size(), 1);
    server.releaseHeld();
    ASSERT_TRUE(waitUntil([&] { return state().loginRequestId && settled(); }));
    // The form was hidden and not rebuilt, so the typed number is still there.
    EXPECT_EQ(phoneEdit()->text(), QStringLiteral("13800138000"));
}

TEST_F(PhoneLoginPageTest, LeavingMidRequestShowsNothingAndAFreshVisitHasNoRequest) {
    openConsented();
    server.replyAlways("smsIdp", "startLogin", {.body = firstId, .held = true});
    retype(phoneEdit(), QStringLiteral("13800138000"));
    press(form()->sendButton());
    ASSERT_TRUE(waitUntil([&] { return server.heldReplies() == 1; }));
    // Leaves while the request is still open. The reply released afterwards must neither show a
    // toast nor move the router.
    router->go(QStringLiteral("/auth"));
    ASSERT_TRUE(waitUntil([&] { return stack->topPage()->objectName() == u"auth"; }));
    server.releaseHeld();
    test_support::drainEvents();
    EXPECT_TRUE(area->toasts().isEmpty());
    EXPECT_EQ(router->top().location, QStringLiteral("/auth"));

    router->go(QStringLiteral("/phone-login"));
    ASSERT_TRUE(waitUntil([&] { return page() && settled(); }));
    // The id in the late reply must not show up on the new visit, which starts with the plain send
    // button again.
    EXPECT_FALSE(state().loginRequestId);
    EXPECT_TRUE(form()->sendButton()->isVisible());
}

TEST_F(PhoneLoginPageTest, TheLinksAndTheConsentRow) {
    open();
    EXPECT_FALSE(page()->agreementSection()->checkBox()->isChecked());
    tick();
    EXPECT_TRUE(awaitTask(agreement.getAcceptedVersion()) == agreementVersion);
    // Finds a button of the current page by its text and gives null when none matches. It looks up
    // page() on each call, so it also works for the new page after the return.
    const auto link = [&](const QString &text) {
        for (ui::Button *button : page()->findChildren<ui::Button *>())
            if (button->text() == text)
                return button;
        // The cast gives this return the same type as the one in the loop, which the lambda's
        // deduced return type requires.
        return static_cast<ui::Button *>(nullptr);
    };
    QTest::mouseClick(link(QStringLiteral("手机号密码登录")), Qt::LeftButton);
    EXPECT_EQ(router->top().location, QStringLiteral("/phone-password-login"));
    router->go(QStringLiteral("/phone-login"));
    ASSERT_TRUE(waitUntil([&] { return page() && settled(); }));
    // The stored acceptance is read when the page opens.
    EXPECT_TRUE(state().agreementAccepted);
    QTest::mouseClick(link(QStringLiteral("返回邮箱登录")), Qt::LeftButton);
    EXPECT_EQ(router->top().location, QStringLiteral("/auth"));
}

// Renders the page before and after a code was sent, in both themes, into the folder named by the
// GALLERY_DIR macro. The images are written, not compared; the test fails when a state is not
// reached or a file cannot be saved.
TEST_F(PhoneLoginPageTest, GalleryLightAndDark) {
    const QString folder = QStringLiteral(GALLERY_DIR);
    ASSERT_TRUE(QDir().mkpath(folder));
    awaitTask(agreement.saveAcceptedVersion(agreementVersion));
    for (const ui::Brightness brightness : {ui::Brightness::light, ui::Brightness::dark}) {
        const QString mode = brightness == ui::Brightness::dark ? "dark" : "light";
        open(brightness);
        ASSERT_TRUE(waitUntil([&] { return state().agreementAccepted && settled(); }));
        const auto shoot = [&](const QString &name) {
            // Twice the window size with a device pixel ratio of 2 gives a sharp image of the same
            // layout: 560 by 720 becomes 1120 by 1440 pixels.
            QImage image(window->size() * 2, QImage::Format_ARGB32_Premultiplied);
            image.setDevicePixelRatio(2);
            image.fill(Qt::transparent);
            window->render(&image);
            const QString file = QStringLiteral("%1/zinc-%2-%3.png").arg(folder, mode, name);
            ASSERT_TRUE(image.save(file)) << file.toStdString();
        };
        shoot(QStringLiteral("sms-login-page"));
        sendCode(QStringLiteral("13800138000"));
        clearToasts();
        retype(codeEdit(), QStringLiteral("246810"));
        shoot(QStringLiteral("sms-login-page-code-sent"));
        // The second theme needs a page without a request id, so the window and the container are
        // replaced. The window goes first, while its router still exists; open() then replaces the
        // router, and TearDown disposes the last container.
        window.reset();
        root->dispose();
        root = state::Container::root({app::clientProvider.overrideWithValue(client),
                                       app::appConfigProvider.overrideWithValue(config),
                                       app::clockProvider.overrideWithValue(&clock)});
    }
}

}  // namespace
