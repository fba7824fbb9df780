/*
 * Checks the two password pages of the phone sign-in, one signing in with an existing password and
 * one setting a first password after a verified code. Both run on a real router and provider
 * container against a fake server. consent() and saveDraft() prepare what the pages read, so they
 * come before openLogin() and open(); openSetup() saves the draft itself. The login and setup
 * pointers follow the page that open() put on top and must be fetched again after a later
 * navigation. Held replies let a test look at a page, or leave it, while its request is running.
 */
#include "app_fakes.h"
#include "auth_replies.h"
#include "features/auth/auth_error_rules.h"
#include "features/auth/phone/phone_password_login_page.h"
#include "features/auth/phone/phone_password_login_page_notifier.h"
#include "features/auth/phone/phone_password_setup_draft_provider.h"
#include "features/auth/phone/phone_password_setup_page.h"
#include "features/auth/phone/phone_password_setup_page_notifier.h"
#include "features/auth/widgets/password_rules.h"
#include "features/auth/widgets/password_submit_button.h"
#include "features/auth/widgets/password_text_field.h"
#include "features/auth/widgets/permission_agreement_section.h"
#include "features/auth/widgets/register_password_view.h"
#include "lib/router/page_stack.h"
#include "lib/router/router.h"
#include "lib/ui/buttons.h"
#include "lib/ui/layout.h"
#include "lib/ui/progress.h"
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
#include "widgets/shared/app_controls.h"

#include <QApplication>
#include <QDir>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <vector>

using auth::PhonePasswordLoginPage;
using auth::PhonePasswordSetupPage;
using test_support::awaitTask;
using test_support::FakeServer;
using test_support::waitUntil;

using app_test::jsonText;
using app_test::retype;
using auth_test::agreementVersion;
using auth_test::loginRefusal;
using auth_test::phone;
using auth_test::strongPassword;

namespace {

// The token a verified code would have given. It goes into the draft, and each finishLogin must
// send it back unchanged.
const QString loginToken = QStringLiteral("login-tok-5e2a");
const QString smsCode = QStringLiteral("246810");

// Answers loginWithPassword as well as finishLogin, since both end in the same kind of record. The
// tests recognise the stored session by its token.
QByteArray smsRecordReply() {
    protocol::SignInRecord record;
    record.authStrategy = QStringLiteral("jwt");
    record.token = QStringLiteral("sms-access-tok");
    record.refreshToken = QStringLiteral("sms-refresh-tok");
    record.authUserId = QUuid::fromString(QStringLiteral("00000000-0000-4000-8000-0000000000d4"));
    record.scopeNames = {QStringLiteral("user")};
    return jsonText(record.toJson());
}

// Builds the exact text the server should receive, key order included. Nothing is escaped, so it
// suits values without quotes or backslashes.
QByteArray passwordLoginBody(const QString &sentPhone, const QString &password) {
    return R"({"phone":")" + sentPhone.toUtf8() + R"(","password":")" + password.toUtf8() +
           R"(","method":"loginWithPassword"})";
}

// The argument order matches the order of the keys in the body. As above, the values are inserted
// without JSON escaping.
QByteArray finishLoginBody(const QString &token, const QString &sentPhone,
                           const QString &password) {
    return R"({"loginToken":")" + token.toUtf8() + R"(","phone":")" + sentPhone.toUtf8() +
           R"(","password":")" + password.toUtf8() + R"(","method":"finishLogin"})";
}

// Which parts of a page would show while the page does.
struct ShownParts {
    int progress = 0;
    int lineEdits = 0;
    int headers = 0;
    int buttons = 0;
};

// isVisibleTo(page) asks whether a part would be visible if the page were, so the counts hold even
// when the page itself is not on screen. Each true adds 1; parts inside a hidden container count
// as hidden.
ShownParts shownParts(QWidget *page) {
    ShownParts parts;
    for (auto *each : page->findChildren<ui::CircularProgress *>())
        parts.progress += each->isVisibleTo(page);
    for (auto *each : page->findChildren<QLineEdit *>())
        parts.lineEdits += each->isVisibleTo(page);
    for (auto *each : page->findChildren<ui::Header *>())
        parts.headers += each->isVisibleTo(page);
    for (auto *each : page->findChildren<QAbstractButton *>())
        parts.buttons += each->isVisibleTo(page);
    return parts;
}

// Both pages on a router inside a toast area, in a provider scope over the run's client signed
// out. The router's other routes are plain pages.
class PhonePasswordPagesTest : public test_support::TempDirTest {
protected:
    // The base comes first because the session file lives in its temporary directory. No page
    // exists yet: a test can still store a consent or a draft before opening one.
    void SetUp() override {
        TempDirTest::SetUp();
        auth::registerErrorRules();
        session =
            app_test::wireSessionOnFile(path(QStringLiteral("secure.json")), client.get(), clock);
        app::AppConfig config;
        config.agreementVersion = agreementVersion;
        root = state::Container::root({app::clientProvider.overrideWithValue(client),
                                       app::appConfigProvider.overrideWithValue(config)});
    }
    // Pages, router and container go before the temporary directory that holds the session file.
    void TearDown() override {
        close();
        TempDirTest::TearDown();
    }

    // Stores the acceptance and notes it in `consented`, which openLogin() uses to know what to
    // wait for. It has to be called before the page opens.
    void consent() {
        awaitTask(agreement.saveAcceptedVersion(agreementVersion));
        consented = true;
    }
    // Mind the order: save() takes token, phone, code, whereas a draft is written as phone, code,
    // token. All three are strings, so a mix-up compiles.
    void saveDraft() {
        root->notifier(auth::phonePasswordSetupDraftProvider).save(loginToken, phone, smsCode);
    }
    std::optional<auth::PhonePasswordSetupDraft> draft() {
        return root->read(auth::phonePasswordSetupDraftProvider);
    }
    // A snapshot of the provider, readable even when the sign-in page is no longer on top.
    auth::PhonePasswordLoginUiState loginState() {
        return root->read(auth::phonePasswordLoginControllerProvider);
    }

    // `locations` are navigated in turn: the first is the initial one, the others are pushed.
    void open(const QStringList &locations, ui::Brightness brightness = ui::Brightness::light) {
        const auto plain = [](const router::RouteMatch &) { return new QWidget(); };
        router = std::make_unique<router::Router>(
            QList<router::Route>{
                {"/", "home", plain},
                {"/auth", "auth", plain},
                {"/phone-login", "phoneLogin", plain},
                {"/phone-password-login", "phonePasswordLogin",
                 [](const router::RouteMatch &) { return new PhonePasswordLoginPage(); }},
                {"/phone-password-setup", "phonePasswordSetup",
                 [](const router::RouteMatch &) { return new PhonePasswordSetupPage(); }}},
            locations.first());
        // With "/phone-login" and "/phone-password-setup" the router starts on the first and the
        // loop pushes the second, which gives two entries with the setup on top. A single location
        // skips the loop.
        for (qsizetype index = 1; index < locations.size(); ++index)
            router->push(locations[index]);
        // What the setup page showed when the router moved on.
        QObject::connect(router.get(), &router::Router::stackChanged, router.get(), [this] {
            // Only the first change with a live setup page is kept. Later navigations must not
            // overwrite what the page showed at the moment it was left.
            if (setup && !setupOnLeaving)
                setupOnLeaving = shownParts(setup);
        });

        window = std::make_unique<QWidget>();
        window->resize(560, 760);
        // The container and the theme are put on the window before the stack creates pages for it.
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
        // At most one of the two casts succeeds, depending on the page on top; the other pointer
        // becomes null. Tests therefore assert the pointer they need.
        login = qobject_cast<PhonePasswordLoginPage *>(stack->topPage());
        setup = qobject_cast<PhonePasswordSetupPage *>(stack->topPage());
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    }
    // Returns once the state agrees with the stored consent and the page agrees with the state.
    // Without the first wait a test could press the button before the acceptance had been read and
    // get the consent toast.
    void openLogin() {
        open({QStringLiteral("/phone-password-login")});
        ASSERT_NE(login, nullptr);
        // The stored consent has been read.
        ASSERT_TRUE(waitUntil([&] { return loginState().agreementAccepted == consented; }));
        settleLogin();
    }
    // The draft is saved first, because without one the page leaves for the phone sign-in instead
    // of showing its form. The SMS sign-in lies below it, as after a real verification.
    void openSetup() {
        saveDraft();
        open({QStringLiteral("/phone-login"), QStringLiteral("/phone-password-setup")});
        ASSERT_NE(setup, nullptr);
        ASSERT_TRUE(
            waitUntil([&] { return setup->display() == PhonePasswordSetupPage::Display::form; }));
    }
    // Widgets first, then the router they use, then the container. Calling it twice is fine: the
    // smart pointers are already empty and the check on `root` skips the dispose, which the
    // gallery test relies on when TearDown follows.
    void close() {
        window.reset();
        router.reset();
        if (root)
            root->dispose();
        root.reset();
    }

    // The sign-in page follows its state on the next turn.
    void settleLogin() {
        ASSERT_TRUE(waitUntil([&] {
            const auto now = loginState();
            return login->showsProgress() == now.isLoading &&
                   login->agreementSection()->checkBox()->isChecked() == now.agreementAccepted;
        }));
    }
    // Meant for an unticked box. The click toggles, so a second call would withdraw the consent
    // and fail the last check.
    void tickConsent() {
        QTest::mouseClick(login->agreementSection()->checkBox(), Qt::LeftButton);
        settleLogin();
        ASSERT_TRUE(loginState().agreementAccepted);
    }
    // Events are processed once after typing, so whatever the page derives from the text is up to
    // date when the test goes on.
    void typeSignIn(const QString &typedPhone, const QString &password) {
        retype(login->phoneField()->lineEdit(), typedPhone);
        retype(login->passwordField()->lineEdit(), password);
        QApplication::processEvents();
    }
    // Asserts that the button exists and is enabled before the click, so that a toast or request
    // missing afterwards cannot be blamed on a dead press. It does not wait for the result.
    void pressSignIn() {
        ui::Button *button = login->button(QStringLiteral("登录"));
        ASSERT_NE(button, nullptr);
        ASSERT_TRUE(button->isEnabled());
        QTest::mouseClick(button, Qt::LeftButton);
    }
    QLineEdit *newPasswordEdit() const { return setup->passwordView()->field()->lineEdit(); }
    auth::PasswordSubmitButton *setupButton() const {
        return setup->passwordView()->submitButton();
    }
    // The submit button follows the text, so pending events are run before a test looks at it.
    void typeNewPassword(const QString &password) {
        retype(newPasswordEdit(), password);
        QApplication::processEvents();
    }

    QStringList toastTitles() const { return app_test::toastTitles(area); }
    // Collects the text of every label in one toast, title and description alike, so a test can
    // look for the description. `index` must be valid: wait for a toast first.
    QStringList toastTexts(int index) const {
        QStringList texts;
        for (QLabel *label : area->toasts().at(index)->findChildren<QLabel *>())
            texts.push_back(label->text());
        return texts;
    }
    QString location() const { return router->top().location; }
    // Matches anywhere in a line, so a controller method's name is enough.
    bool logMentions(const QString &text) const {
        for (const QString &line : log.lines())
            if (line.contains(text))
                return true;
        return false;
    }

    app_test::LogCapture log;
    FakeServer server;
    test_support::FakeClock clock;
    // Takes the server's address, so it has to stay declared after `server`.
    std::shared_ptr<protocol::Client> client = std::make_shared<protocol::Client>(server.url());
    app::AuthSession session;
    app::PreferencesAgreementStorage agreement;
    // What openLogin() expects the page to read from storage; consent() sets it together with the
    // stored version.
    bool consented = false;
    std::shared_ptr<state::Container> root;
    std::unique_ptr<router::Router> router;
    std::unique_ptr<QWidget> window;
    // `area` and `stack` belong to the window's widget tree and are stale once close() has reset
    // the window.
    ui::ToastArea *area = nullptr;
    router::PageStack *stack = nullptr;
    // These become null by themselves when the page is destroyed. Tests use that to wait until a
    // page is really gone, as in `!setup`.
    QPointer<PhonePasswordLoginPage> login;
    QPointer<PhonePasswordSetupPage> setup;
    // Empty until the router first moves away from a live setup page; the tests check has_value()
    // before reading the counts.
    std::optional<ShownParts> setupOnLeaving;
};

// ---- Phone password sign-in ------------------------------------------------------------------

struct PasswordSignInCase {
    const char *name;
    bool consent;
    QString phone;
    QString password;
    QString title;
    QString description;  // empty: none checked
};

class PhonePasswordSignInInput : public PhonePasswordPagesTest,
                                 public ::testing::WithParamInterface<PasswordSignInCase> {};

TEST_P(PhonePasswordSignInInput, OneToastAndNothingSent) {
    const PasswordSignInCase &row = GetParam();
    if (row.consent)
        consent();
    openLogin();
    ASSERT_EQ(loginState().agreementAccepted, row.consent);
    // Taken before typing and pressing: the refused attempt must leave the whole state equal to
    // this, including the loading flag.
    const auth::PhonePasswordLoginUiState before = loginState();
    typeSignIn(row.phone, row.password);
    pressSignIn();
    ASSERT_TRUE(waitUntil([&] { return !area->toasts().isEmpty(); }));
    // One toast ends the wait above. Draining the events lets a second toast or a stray request
    // turn up before both are ruled out.
    test_support::drainEvents();
    EXPECT_EQ(toastTitles(), QStringList{row.title});
    if (!row.description.isEmpty()) {
        EXPECT_TRUE(toastTexts(0).contains(row.description));
    }
    EXPECT_TRUE(server.requests().isEmpty());
    EXPECT_EQ(loginState(), before);
    EXPECT_FALSE(login->showsProgress());
    EXPECT_EQ(location(), QStringLiteral("/phone-password-login"));
}

// The rows fix the order of the checks: consent, then phone, then password. "EmptyPhone" leaves
// the password empty too and still expects the phone message, and "NoConsent" has both fields
// empty yet asks for the consent.
INSTANTIATE_TEST_SUITE_P(
    Order, PhonePasswordSignInInput,
    ::testing::Values(
        // The consent comes first, even with both fields empty.
        PasswordSignInCase{"NoConsent", false, "", "", "请先同意权限协议",
                           "需要同意权限与用户协议后才能登录"},
        PasswordSignInCase{"NoConsentWithInput", false, phone, strongPassword, "请先同意权限协议",
                           "需要同意权限与用户协议后才能登录"},
        PasswordSignInCase{"EmptyPhone", true, "", "", "请输入手机号", ""},
        PasswordSignInCase{"BlankPhone", true, "   ", strongPassword, "请输入手机号", ""},
        PasswordSignInCase{"EmptyPassword", true, phone, "", "请输入密码", ""}),
    [](const ::testing::TestParamInfo<PasswordSignInCase> &caseInfo) {
        // GoogleTest builds the test name from this text, so the names must be unique within the
        // suite and free of spaces.
        return std::string(caseInfo.param.name);
    });

// The phone number is trimmed but the password is not: its spaces can be part of it, and dropping
// them would send a different password.
TEST_F(PhonePasswordPagesTest, SignInSendsTheTrimmedPhoneAndThePasswordAsTypedThenGoesHome) {
    consent();
    openLogin();
    ASSERT_TRUE(loginState().agreementAccepted);
    EXPECT_TRUE(login->agreementSection()->checkBox()->isChecked());
    server.replyAlways(QStringLiteral("smsIdp"), QStringLiteral("loginWithPassword"),
                       {.body = smsRecordReply()});
    // Not a password the policy would accept: the sign-in does not judge it.
    const QString password = QStringLiteral("  pass word ");
    typeSignIn(QStringLiteral("  ") + phone + QStringLiteral(" "), password);
    pressSignIn();
    ASSERT_TRUE(waitUntil([&] { return location() == u"/"; }));
    ASSERT_NE(session.manager->signInRecord(), nullptr);
    EXPECT_EQ(session.manager->signInRecord()->token, QStringLiteral("sms-access-tok"));
    // Asserted before first() is used, since that needs a list with at least one entry.
    ASSERT_EQ(server.requests().size(), 1);
    const FakeServer::Request &request = server.requests().first();
    EXPECT_EQ(request.endpoint, QStringLiteral("smsIdp"));
    EXPECT_EQ(request.body, passwordLoginBody(phone, password));
    EXPECT_FALSE(request.headers.contains("authorization"));
    EXPECT_TRUE(area->toasts().isEmpty());
    EXPECT_FALSE(loginState().isLoading);
}

// Holds a refusal so that the running state can be looked at first and the failure afterwards, in
// one attempt.
TEST_F(PhonePasswordPagesTest, SignInIsOnlyAProgressWhileRunningAndKeepsTheFieldsAfterAFailure) {
    openLogin();
    tickConsent();
    server.replyAlways(QStringLiteral("smsIdp"), QStringLiteral("loginWithPassword"),
                       {.status = 400,
                        .body = loginRefusal(protocol::SmsLoginExceptionReason::passwordRequired),
                        .held = true});
    typeSignIn(phone, strongPassword);
    pressSignIn();
    ASSERT_TRUE(waitUntil([&] { return server.heldReplies() == 1; }));
    // The server already holds the request, but the page redraws a turn later, so the parts are
    // counted after this wait.
    settleLogin();
    EXPECT_TRUE(loginState().isLoading);
    EXPECT_TRUE(login->showsProgress());
    const ShownParts shown = shownParts(login);
    EXPECT_EQ(shown.progress, 1);
    EXPECT_EQ(shown.lineEdits, 0);
    EXPECT_EQ(shown.buttons, 0);
    // A second attempt while one runs is ignored.
    awaitTask(root->notifier(auth::phonePasswordLoginControllerProvider)
                  .submit(login, strongPassword, phone));
    test_support::drainEvents();
    EXPECT_EQ(server.requests().size(), 1);

    server.releaseHeld();
    ASSERT_TRUE(waitUntil([&] { return !area->toasts().isEmpty(); }));
    // The reason passwordRequired is turned into its own message. A refusal of the sign-in is
    // reported on this page, and the location checked below stays the same.
    EXPECT_EQ(toastTitles(), QStringList{QStringLiteral("请设置短信密码后继续")});
    settleLogin();
    EXPECT_FALSE(login->showsProgress());
    // Both inputs survive the failure, so the user can correct one of them and press again.
    EXPECT_EQ(login->phoneField()->lineEdit()->text(), phone);
    EXPECT_EQ(login->passwordField()->text(), strongPassword);
    EXPECT_EQ(session.manager->signInRecord(), nullptr);
    EXPECT_EQ(location(), QStringLiteral("/phone-password-login"));
    EXPECT_TRUE(logMentions(QStringLiteral("PhonePasswordLoginController.submit")));
}

// Unlike the button of the setup page, this one does not depend on the input: problems are
// reported by a toast after the press. It is checked untouched, with a one-letter password and
// with both fields emptied.
TEST_F(PhonePasswordPagesTest, SignInButtonIsAlwaysEnabled) {
    openLogin();
    ui::Button *button = login->button(QStringLiteral("登录"));
    ASSERT_NE(button, nullptr);
    EXPECT_TRUE(button->isEnabled());
    typeSignIn(phone, QStringLiteral("a"));
    EXPECT_TRUE(button->isEnabled());
    typeSignIn(QString(), QString());
    EXPECT_TRUE(button->isEnabled());
}

// The refusal arrives after the page was left. The controller must still finish its loading state,
// but without a toast on the other page and without navigating.
TEST_F(PhonePasswordPagesTest, SignInEndingAfterThePageWasLeftShowsNothingAndStaysAway) {
    openLogin();
    tickConsent();
    server.replyAlways(QStringLiteral("smsIdp"), QStringLiteral("loginWithPassword"),
                       {.status = 400,
                        .body = loginRefusal(protocol::SmsLoginExceptionReason::invalid),
                        .held = true});
    typeSignIn(phone, strongPassword);
    pressSignIn();
    ASSERT_TRUE(waitUntil([&] { return server.heldReplies() == 1; }));
    router->go(QStringLiteral("/auth"));
    server.releaseHeld();
    // Read from the provider and not from the page, which may be gone by now. It marks the point
    // where the controller has handled the reply.
    ASSERT_TRUE(waitUntil([&] { return !loginState().isLoading; }));
    test_support::drainEvents();
    EXPECT_TRUE(area->toasts().isEmpty());
    EXPECT_EQ(location(), QStringLiteral("/auth"));
}

// Follows one consent through three steps: ticking stores the version, a new visit shows it
// ticked, and unticking removes it from storage.
TEST_F(PhonePasswordPagesTest, TheConsentOfTheSignInLastsBetweenVisitsAndIsStored) {
    openLogin();
    ASSERT_FALSE(loginState().agreementAccepted);
    tickConsent();
    // Storing finishes some time after the click, so the stored value is polled before it is
    // compared with the version.
    ASSERT_TRUE(waitUntil([&] { return awaitTask(agreement.getAcceptedVersion()).has_value(); }));
    EXPECT_EQ(awaitTask(agreement.getAcceptedVersion()), agreementVersion);

    router->go(QStringLiteral("/auth"));
    test_support::drainEvents();
    router->go(QStringLiteral("/phone-password-login"));
    // The second visit has a page of its own, so the pointer must be taken from the stack again;
    // the old one no longer refers to the page on top.
    login = qobject_cast<PhonePasswordLoginPage *>(stack->topPage());
    ASSERT_NE(login, nullptr);
    settleLogin();
    EXPECT_TRUE(login->agreementSection()->checkBox()->isChecked());

    // Clicks directly because tickConsent() asserts an accepted state at its end, and this click
    // withdraws it.
    QTest::mouseClick(login->agreementSection()->checkBox(), Qt::LeftButton);
    settleLogin();
    EXPECT_FALSE(loginState().agreementAccepted);
    ASSERT_TRUE(waitUntil([&] { return !awaitTask(agreement.getAcceptedVersion()).has_value(); }));
}

TEST_F(PhonePasswordPagesTest, TheLinksOfTheSignInGoToTheOtherSignIns) {
    openLogin();
    QTest::mouseClick(login->button(QStringLiteral("短信登录")), Qt::LeftButton);
    EXPECT_EQ(location(), QStringLiteral("/phone-login"));
    // The first link left the page, so the second one needs a new visit and a fresh pointer before
    // it can be tried.
    router->go(QStringLiteral("/phone-password-login"));
    login = qobject_cast<PhonePasswordLoginPage *>(stack->topPage());
    ASSERT_NE(login, nullptr);
    QTest::mouseClick(login->button(QStringLiteral("返回邮箱登录")), Qt::LeftButton);
    EXPECT_EQ(location(), QStringLiteral("/auth"));
}

// ---- Password setup --------------------------------------------------------------------------

TEST_F(PhonePasswordPagesTest, SetupWithoutDraftIsOnlyAProgressThenThePhoneSignIn) {
    open({QStringLiteral("/phone-password-setup")});
    ASSERT_NE(setup, nullptr);
    // Checked straight after opening, before the wait below lets the redirect run.
    EXPECT_EQ(setup->display(), PhonePasswordSetupPage::Display::progress);
    ASSERT_TRUE(waitUntil([&] { return location() == u"/phone-login"; }));
    // The location alone would not show whether a form flashed up on the way. The counts taken
    // when the router moved on settle that.
    ASSERT_TRUE(setupOnLeaving.has_value());
    EXPECT_EQ(setupOnLeaving->progress, 1);
    EXPECT_EQ(setupOnLeaving->lineEdits, 0);
    EXPECT_EQ(setupOnLeaving->headers, 0);
    EXPECT_EQ(setupOnLeaving->buttons, 0);
    // A further turn shows that the redirect happens once and brings no toast or request after it.
    test_support::drainEvents();
    EXPECT_EQ(location(), QStringLiteral("/phone-login"));
    EXPECT_TRUE(area->toasts().isEmpty());
    EXPECT_TRUE(server.requests().isEmpty());
}

// The page starts with its form visible and loses the draft while open. It must fall back to bare
// progress before leaving, so the emptied data is not seen in the form.
TEST_F(PhonePasswordPagesTest, SetupLeavesOnceTheDraftIsGone) {
    openSetup();
    root->notifier(auth::phonePasswordSetupDraftProvider).clear();
    ASSERT_TRUE(waitUntil([&] { return location() == u"/phone-login"; }));
    ASSERT_TRUE(setupOnLeaving.has_value());
    EXPECT_EQ(setupOnLeaving->progress, 1);
    EXPECT_EQ(setupOnLeaving->lineEdits, 0);
    EXPECT_EQ(setupOnLeaving->headers, 0);
    EXPECT_TRUE(area->toasts().isEmpty());
}

TEST_F(PhonePasswordPagesTest, SetupShowsTheVerifiedPhoneAndCodeReadOnly) {
    openSetup();
    EXPECT_EQ(setup->phoneField()->lineEdit()->text(), phone);
    EXPECT_EQ(setup->codeField()->lineEdit()->text(), smsCode);
    for (ui::TextField *field : {setup->phoneField(), setup->codeField()}) {
        EXPECT_TRUE(field->lineEdit()->isReadOnly());
        // Read-only fields would still take the focus by click or tab. NoFocus leaves the password
        // as the one field to type in.
        EXPECT_EQ(field->lineEdit()->focusPolicy(), Qt::NoFocus);
    }
    EXPECT_EQ(setup->phoneField()->labelWidget()->text(), QStringLiteral("手机号"));
    EXPECT_EQ(setup->codeField()->labelWidget()->text(), QStringLiteral("验证码"));
    EXPECT_EQ(setup->passwordView()->field()->textField()->labelWidget()->text(),
              QStringLiteral("设置短信密码"));
    EXPECT_EQ(newPasswordEdit()->placeholderText(), QStringLiteral("请输入短信密码"));
    EXPECT_EQ(setupButton()->text(), QStringLiteral("设置密码并继续"));
    // A new draft shows at once.
    root->notifier(auth::phonePasswordSetupDraftProvider)
        .save(QStringLiteral("other-token"), QStringLiteral("13900000000"), QStringLiteral("1357"));
    // The page watches the draft, so a replacement reaches both fields without reopening. The code
    // is waited for, and the phone must have changed with it.
    ASSERT_TRUE(waitUntil(
        [&] { return setup->codeField()->lineEdit()->text() == QStringLiteral("1357"); }));
    EXPECT_EQ(setup->phoneField()->lineEdit()->text(), QStringLiteral("13900000000"));
}

// One password and whether the submit button should accept it.
struct PolicyCase {
    const char *name;
    QString password;
    bool enabled;
};

class SetupPasswordPolicy : public PhonePasswordPagesTest,
                            public ::testing::WithParamInterface<PolicyCase> {};

// Presses the button in both cases. A disabled button ignores the click, so a rejected password
// must leave the server without a request, while an accepted one sends exactly one.
TEST_P(SetupPasswordPolicy, TheSubmitButtonFollowsThePolicy) {
    const PolicyCase &row = GetParam();
    openSetup();
    EXPECT_FALSE(setupButton()->isEnabled());
    typeNewPassword(row.password);
    ASSERT_TRUE(waitUntil([&] { return setupButton()->isEnabled() == row.enabled; }));
    QTest::mouseClick(setupButton(), Qt::LeftButton);
    // The wait is for the enabled case alone. The other case has nothing to wait for and relies on
    // the drained events below to reveal a request that should not exist.
    if (row.enabled) {
        ASSERT_TRUE(waitUntil([&] { return server.requests().size() == 1; }));
    }
    test_support::drainEvents();
    EXPECT_EQ(server.requests().size(), row.enabled ? 1 : 0);
}

// Each rejected password after "Empty" breaks a single rule, so a failing row points at that rule.
// "Ab1!x" has upper and lower case, a digit and a special character but just five characters,
// while "Abcdefgh1234" is long enough and lacks the special one.
INSTANTIATE_TEST_SUITE_P(Rules, SetupPasswordPolicy,
                         ::testing::Values(PolicyCase{"Empty", "", false},
                                           PolicyCase{"TooShort", "Ab1!x", false},
                                           PolicyCase{"NoUppercase", "abcdefgh123!", false},
                                           PolicyCase{"NoLowercase", "ABCDEFGH123!", false},
                                           PolicyCase{"NoDigit", "Abcdefghijk!", false},
                                           PolicyCase{"NoSpecial", "Abcdefgh1234", false},
                                           PolicyCase{"AllRules", strongPassword, true}),
                         [](const ::testing::TestParamInfo<PolicyCase> &caseInfo) {
                             return std::string(caseInfo.param.name);
                         });

// Runs two attempts on one draft: the first is refused, the second succeeds with the same token,
// phone and password. The draft has to outlive the failure and be gone after the success.
TEST_F(PhonePasswordPagesTest, AFailedSetupKeepsTheDraftAndTheNextTryReusesTheToken) {
    openSetup();
    // Two single replies for the same method are used in the order they were added: first the held
    // refusal, then the record.
    server.reply(QStringLiteral("smsIdp"), QStringLiteral("finishLogin"),
                 {.status = 400,
                  .body = loginRefusal(protocol::SmsLoginExceptionReason::expired),
                  .held = true});
    server.reply(QStringLiteral("smsIdp"), QStringLiteral("finishLogin"),
                 {.body = smsRecordReply()});
    // Spaces around the password are sent as typed.
    const QString password = QStringLiteral(" ") + strongPassword + QStringLiteral("  ");
    typeNewPassword(password);
    ASSERT_TRUE(setupButton()->isEnabled());
    QTest::mouseClick(setupButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return server.heldReplies() == 1; }));
    // The request can reach the server before the page has redrawn, so the display is waited for
    // separately.
    ASSERT_TRUE(
        waitUntil([&] { return setup->display() == PhonePasswordSetupPage::Display::submitting; }));
    const ShownParts submitting = shownParts(setup);
    // While submitting, the header and the back button stay and the fields give way to one
    // progress ring, so the user can still leave.
    EXPECT_EQ(submitting.headers, 1);
    EXPECT_EQ(submitting.progress, 1);
    EXPECT_EQ(submitting.lineEdits, 0);
    EXPECT_TRUE(setup->backButton()->isVisibleTo(setup));
    // A second press while one runs is ignored.
    awaitTask(root->notifier(auth::phonePasswordSetupControllerProvider)
                  .finishPasswordSetup(setup, password));

    server.releaseHeld();
    ASSERT_TRUE(waitUntil([&] { return !area->toasts().isEmpty(); }));
    EXPECT_EQ(toastTitles(), QStringList{QStringLiteral("验证码已过期，请重新发送")});
    ASSERT_TRUE(
        waitUntil([&] { return setup->display() == PhonePasswordSetupPage::Display::form; }));
    EXPECT_EQ(draft(), (auth::PhonePasswordSetupDraft{phone, smsCode, loginToken}));
    EXPECT_EQ(setup->phoneField()->lineEdit()->text(), phone);
    EXPECT_EQ(setup->codeField()->lineEdit()->text(), smsCode);
    // The password is still in the field exactly as typed, so the retry below needs no new input.
    EXPECT_EQ(newPasswordEdit()->text(), password);
    EXPECT_EQ(location(), QStringLiteral("/phone-password-setup"));
    EXPECT_TRUE(logMentions(QStringLiteral("PhonePasswordSetupController.finishPasswordSetup")));

    QTest::mouseClick(setupButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return location() == u"/"; }));
    ASSERT_EQ(server.requests().size(), 2);
    // Both requests must have the same body. This shows that the token was reused and that the
    // spaces around the password were sent both times.
    for (const FakeServer::Request &request : server.requests()) {
        EXPECT_EQ(request.endpoint, QStringLiteral("smsIdp"));
        EXPECT_EQ(request.body, finishLoginBody(loginToken, phone, password));
        EXPECT_FALSE(request.headers.contains("authorization"));
    }
    ASSERT_NE(session.manager->signInRecord(), nullptr);
    EXPECT_EQ(session.manager->signInRecord()->token, QStringLiteral("sms-access-tok"));
    EXPECT_EQ(draft(), std::nullopt);
    test_support::drainEvents();
    EXPECT_EQ(location(), QStringLiteral("/"));
    // Still the one toast of the failed attempt: the success adds none.
    EXPECT_EQ(area->toasts().size(), 1);
}

TEST_F(PhonePasswordPagesTest, SetupSubmittedWithoutADraftSaysItExpired) {
    openSetup();
    // The draft goes between the page's last look and the press.
    auto &controller = root->notifier(auth::phonePasswordSetupControllerProvider);
    // No event loop turn lies between clearing the draft and the call, so the page has not yet
    // reacted and the controller is the one to notice the loss. It reports the expiry, goes to the
    // phone sign-in and sends nothing.
    root->notifier(auth::phonePasswordSetupDraftProvider).clear();
    awaitTask(controller.finishPasswordSetup(setup, strongPassword));
    EXPECT_EQ(toastTitles(), QStringList{QStringLiteral("验证已过期，请重新验证验证码")});
    EXPECT_EQ(location(), QStringLiteral("/phone-login"));
    EXPECT_TRUE(server.requests().isEmpty());
}

// `locations` is the stack to open, bottom first. `keepsBottom` tells whether the page shown after
// going back is the very widget that lay at the bottom before.
struct BackCase {
    const char *name;
    QStringList locations;
    bool keepsBottom;
};

class SetupBack : public PhonePasswordPagesTest, public ::testing::WithParamInterface<BackCase> {};

// Going back must drop the draft and end on the phone sign-in with one entry, whether or not that
// page was already below the setup.
TEST_P(SetupBack, AbandonsTheDraftAndReturnsToThePhoneSignIn) {
    const BackCase &row = GetParam();
    saveDraft();
    open(row.locations);
    ASSERT_NE(setup, nullptr);
    ASSERT_TRUE(
        waitUntil([&] { return setup->display() == PhonePasswordSetupPage::Display::form; }));
    // With one location this is the setup page itself, which is destroyed on leaving, so the
    // pointer turns null and the comparison below is false. With two it is the sign-in page
    // underneath, which survives the pop. A QPointer is used because a plain address could be
    // reused by the new page.
    const QPointer<QWidget> bottom = stack->layout()->itemAt(0)->widget();
    QTest::mouseClick(setup->backButton()->button(), Qt::LeftButton);
    // Waits for the old page to be destroyed as well as for the location, so that `bottom` is
    // already null in the case where it was the setup page.
    ASSERT_TRUE(waitUntil([&] { return location() == u"/phone-login" && !setup; }));
    EXPECT_EQ(draft(), std::nullopt);
    EXPECT_EQ(router->stack().size(), 1);
    // A pop keeps the SMS sign-in below as it was; otherwise it is a new page.
    EXPECT_EQ(stack->topPage() == bottom.data(), row.keepsBottom);
    test_support::drainEvents();
    EXPECT_EQ(location(), QStringLiteral("/phone-login"));
    EXPECT_TRUE(area->toasts().isEmpty());
}

INSTANTIATE_TEST_SUITE_P(
    Stack, SetupBack,
    ::testing::Values(BackCase{"NothingToPop", {"/phone-password-setup"}, false},
                      BackCase{
                          "PopsToTheSmsSignIn", {"/phone-login", "/phone-password-setup"}, true}),
    [](const ::testing::TestParamInfo<BackCase> &caseInfo) {
        return std::string(caseInfo.param.name);
    });

// Leaving does not cancel a finishLogin that is already running. The draft is dropped at once, the
// reply still signs the user in, and the router stays where the user went.
TEST_F(PhonePasswordPagesTest, BackWhileSubmittingLeavesAndTheSignInStillLands) {
    openSetup();
    server.replyAlways(QStringLiteral("smsIdp"), QStringLiteral("finishLogin"),
                       {.body = smsRecordReply(), .held = true});
    typeNewPassword(strongPassword);
    QTest::mouseClick(setupButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return server.heldReplies() == 1; }));
    ASSERT_TRUE(
        waitUntil([&] { return setup->display() == PhonePasswordSetupPage::Display::submitting; }));
    QTest::mouseClick(setup->backButton()->button(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return !setup; }));
    EXPECT_EQ(draft(), std::nullopt);
    server.releaseHeld();
    // The record is stored before the submission counts as finished, so both are waited for. Only
    // then does the unchanged location show that the completed sign-in did not navigate home.
    ASSERT_TRUE(waitUntil([&] { return session.manager->signInRecord() != nullptr; }));
    ASSERT_TRUE(waitUntil(
        [&] { return !root->read(auth::phonePasswordSetupControllerProvider).isSubmitting; }));
    test_support::drainEvents();
    EXPECT_EQ(location(), QStringLiteral("/phone-login"));
    EXPECT_TRUE(area->toasts().isEmpty());
}

// ---- Gallery ---------------------------------------------------------------------------------

TEST_F(PhonePasswordPagesTest, GalleryLightAndDark) {
    const QString folder = QStringLiteral(GALLERY_DIR);
    ASSERT_TRUE(QDir().mkpath(folder));
    for (const bool setupPage : {false, true}) {
        for (const ui::Brightness brightness : {ui::Brightness::light, ui::Brightness::dark}) {
            app::AppConfig config;
            config.agreementVersion = agreementVersion;
            // Each pass starts with its own container, because close() at the end of a pass
            // disposes the one before. A draft or typed state thus does not carry over.
            root = state::Container::root({app::clientProvider.overrideWithValue(client),
                                           app::appConfigProvider.overrideWithValue(config)});
            if (setupPage) {
                saveDraft();
                open({QStringLiteral("/phone-password-setup")}, brightness);
                ASSERT_TRUE(waitUntil(
                    [&] { return setup->display() == PhonePasswordSetupPage::Display::form; }));
                // Has upper and lower case and digits but no special character, so the picture
                // shows a rule list that is not fully ticked. The wait below expects exactly four
                // ticked items.
                typeNewPassword(QStringLiteral("Abcdef12"));
                // Drawn once the ticks have settled.
                ASSERT_TRUE(waitUntil([&] {
                    int ticked = 0;
                    for (const auto *item : setup->passwordView()->rulesList()->items()) {
                        // A value strictly between 0 and 1 means a tick is still moving, and the
                        // whole check is tried again. Just counting the finished ones could accept
                        // a picture with a half-drawn tick.
                        if (item->tickProgress() != 0.0 && item->tickProgress() != 1.0)
                            return false;
                        ticked += item->tickProgress() == 1.0;
                    }
                    return ticked == 4;
                }));
            } else {
                open({QStringLiteral("/phone-password-login")}, brightness);
                ASSERT_TRUE(waitUntil([&] { return !login->showsProgress(); }));
                retype(login->phoneField()->lineEdit(), phone);
            }
            QApplication::processEvents();
            // Brings the remaining animations to their end, so repeated runs do not catch them at
            // different moments.
            test_support::finishAnimations(window.get());
            // Drawn at double resolution: a window of 560 by 760 gives 1120 by 1520 pixels, and
            // the device pixel ratio keeps the layout the same.
            QImage image(window->size() * 2, QImage::Format_ARGB32_Premultiplied);
            image.setDevicePixelRatio(2);
            image.fill(Qt::transparent);
            window->render(&image);
            const QString file =
                QStringLiteral("%1/zinc-%2-%3.png")
                    .arg(folder, brightness == ui::Brightness::dark ? "dark" : "light",
                         setupPage ? "phone-password-setup-page" : "phone-password-login-page");
            ASSERT_TRUE(image.save(file)) << file.toStdString();
            // Ends the pass completely before the next one builds its container and window. After
            // the last pass TearDown calls close() again and finds nothing left to do.
            close();
        }
    }
}

}  // namespace
