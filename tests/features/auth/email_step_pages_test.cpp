/*
 * Drives the registration and password-reset pages as real widgets against a fake server and
 * checks the requests sent, the toasts, the dialogs and the screen the controller ends on. A test
 * scripts the replies, moves the controller to a screen, opens the page for that screen, then
 * types and clicks. The controller lives in the container and not in the page, so its screen and
 * texts survive when open() replaces the window with the next page. Clicks start asynchronous
 * work, so tests wait for a visible result before they check, and drain events before they claim
 * that nothing was sent. The last test renders the pages to image files.
 */
#include "app_fakes.h"
#include "auth_replies.h"
#include "features/auth/auth_error_rules.h"
#include "features/auth/pages/email_step_pages.h"
#include "features/auth/pages/register_agreements.h"
#include "features/auth/widgets/password_submit_button.h"
#include "features/auth/widgets/password_text_field.h"
#include "features/auth/widgets/permission_agreement_section.h"
#include "features/auth/widgets/register_password_view.h"
#include "lib/ui/buttons.h"
#include "lib/ui/overlays.h"
#include "lib/ui/text_field.h"
#include "lib/ui/theme.h"
#include "lib/ui/toasts.h"
#include "lib/ui/toggles.h"
#include "protocol/auth_modules/sign_in_core/sign_in_core.h"
#include "protocol/auth_modules/sign_in_idp/sign_in_idp.h"
#include "protocol/client/client.h"
#include "protocol/values/json.h"
#include "services/core/core_providers.h"
#include "services/core/secure_store/file_secure_store.h"
#include "services/session/agreement_storage.h"
#include "services/session/auth_session_manager.h"
#include "services/session/credentials_storage.h"
#include "services/session/providers/auth_controller_provider.h"
#include "services/session/sign_in_record_storage.h"
#include "support/await_task.h"
#include "support/drain_events.h"
#include "support/fake_clock.h"
#include "support/fake_server.h"
#include "support/temp_dir_fixture.h"
#include "widget_test_helpers.h"
#include "widgets/shared/auth_controller_initializer.h"

#include <QApplication>
#include <QDir>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

using app::EmailSignInScreen;
using test_support::awaitTask;
using test_support::FakeServer;
using test_support::waitUntil;

using app_test::jsonText;
using app_test::retype;
using auth_test::agreementVersion;
using auth_test::strongPassword;

namespace {

// The inner quotes belong to the value: the reply body is a JSON string, not bare text. Later
// steps must send this id back, as accountRequestId when registering and as passwordResetRequestId
// when resetting.
const QByteArray requestIdReply = R"("00000000-0000-4000-8000-00000000c0de")";

// Goes through the record's own toJson(), so the scripted body follows the type's format. It
// answers both finishRegistration and login, and the tests see that it was accepted when the
// session's signInRecord() stops being null.
QByteArray stepRecordReply() {
    protocol::SignInRecord record;
    record.authStrategy = QStringLiteral("jwt");
    record.token = QStringLiteral("access-tok-77aa");
    record.refreshToken = QStringLiteral("refresh-tok-77bb");
    record.authUserId = QUuid::fromString(QStringLiteral("00000000-0000-4000-8000-0000000000b3"));
    record.scopeNames = {QStringLiteral("user")};
    return jsonText(record.toJson());
}

// One page of the registration or reset flow in a shown window of its own provider scope,
// over the run's client signed out, with a toast area and the initializer that shows the
// controller's failures, as on the real route.
class EmailStepPagesTest : public test_support::TempDirTest {
protected:
    // The base comes first because path() is used here for the session file. The session is wired
    // to the client before makeRoot() hands that client to the container.
    void SetUp() override {
        TempDirTest::SetUp();
        auth::registerErrorRules();
        session =
            app_test::wireSessionOnFile(path(QStringLiteral("secure.json")), client.get(), clock);
        makeRoot();
    }
    // The window goes before the container, since its widgets are attached to that scope and may
    // still use it while they are destroyed. The base is torn down last, after the users of its
    // directory.
    void TearDown() override {
        close();
        // The container is still null if SetUp() stopped before makeRoot().
        if (root)
            root->dispose();
        TempDirTest::TearDown();
    }
    // Replaces only what the pages need from outside: the client, the config, the credentials
    // storage and the controller. The config carries the same agreementVersion that consent()
    // stores, which is what makes a stored consent count as current.
    void makeRoot() {
        app::AppConfig config;
        config.agreementVersion = agreementVersion;
        root =
            state::Container::root({app::clientProvider.overrideWithValue(client),
                                    app::appConfigProvider.overrideWithValue(config),
                                    app::credentialsStorageProvider.overrideWithValue(credentials),
                                    app::authControllerProvider.overrideWith([this] {
                                        // The controller gets the fixture's fake clock. The clock
                                        // is declared before root, so it outlives the container
                                        // that holds the controller.
                                        return std::make_shared<app::AuthController>(clock);
                                    })});
    }

    // Shows a new page of the given type and returns once it is built. The controller must already
    // be on the matching screen, because a page such as PasswordResetPage picks its fields by it.
    // The pointer is good only until the next open() or close(), which destroys the window and the
    // page in it.
    template <class Page>
    Page *open(ui::Brightness brightness = ui::Brightness::light) {
        close();
        window = std::make_unique<QWidget>();
        window->resize(560, 760);
        // The scope and the theme are put on the window before the page is created, so they are in
        // place when the page joins the window and builds itself.
        state::Container::attach(window.get(), root);
        (new ui::ThemeHost(window.get()))
            ->setTheme(ui::themeFor(ui::PaletteName::zinc, brightness), false);
        window->setAutoFillBackground(true);
        area = new ui::ToastArea();
        auto *layout = new QVBoxLayout(window.get());
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(area);
        auto *page = new Page();
        area->setChild(new app::AuthControllerInitializer(page));
        window->show();
        // EXPECT and not ASSERT, because a fatal assertion can only be used in a function that
        // returns void.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        // Being exposed is not enough: the fields and buttons that tests reach for exist only
        // after the page has built itself.
        EXPECT_TRUE(waitUntil([&] { return page->isBuilt(); }));
        QApplication::processEvents();
        return page;
    }
    // The toast area is a child of the window and dies with it, so the pointer is cleared as well.
    // The toast helpers use that pointer and therefore need an open page.
    void close() {
        window.reset();
        area = nullptr;
    }

    // Reads the controller from the container on each call, so a test can use it before a page is
    // open and between two pages.
    app::EmailSignInController &controller() { return *root->read(app::authControllerProvider); }
    QStringList toastTitles() const { return app_test::toastTitles(area); }
    // Collects the text of every label in every toast, titles included, so callers look for a
    // message with contains() and do not compare the whole list.
    QStringList toastTexts() const {
        QStringList texts;
        for (QWidget *toast : area->toasts())
            for (QLabel *label : toast->findChildren<QLabel *>())
                texts.push_back(label->text());
        return texts;
    }
    QList<ui::Overlay *> overlays() const { return ui::Overlay::openOverlays(window.get()); }
    // Finds the button by its shown text. The assertion leaves only this helper: with a missing
    // button the test is marked as failed but goes on to its next line.
    void press(auth::EmailStepPage *page, const QString &text) {
        ui::Button *button = page->button(text);
        ASSERT_NE(button, nullptr) << text.toStdString();
        QTest::mouseClick(button, Qt::LeftButton);
    }
    // Stores the accepted version directly, without a click. Called before open(), it lets the
    // page load the consent as already given.
    void consent() { awaitTask(agreement.saveAcceptedVersion(agreementVersion)); }
    // Returns copies in the order of the server's list, so last() is the newest call of that
    // method and size() tells how often it was made.
    QList<FakeServer::Request> requestsFor(const QString &method) const {
        QList<FakeServer::Request> found;
        for (const FakeServer::Request &request : server.requests())
            if (request.method == method)
                found.push_back(request);
        return found;
    }
    // Screen 6 after a reset request for the e-mail and its code.
    void reachResetFinish(const QString &email) {
        // Both replies are scripted before the controller makes its first call. The token in the
        // second one is what finishPasswordReset must send later.
        server.replyAlways(QStringLiteral("emailIdp"), QStringLiteral("startPasswordReset"),
                           {.body = requestIdReply});
        server.replyAlways(QStringLiteral("emailIdp"), QStringLiteral("verifyPasswordResetCode"),
                           {.body = R"("reset-token-1")"});
        // Works on the controller alone, with no window open, so the caller opens ResetFinishPage
        // itself. The code can be any text, since the fake server gives the scripted reply
        // whatever it is sent.
        controller().navigateTo(EmailSignInScreen::requestPasswordReset);
        controller().email().setText(email);
        awaitTask(controller().startPasswordReset());
        controller().verificationCode().setText(QStringLiteral("123456"));
        awaitTask(controller().verifyPasswordResetCode());
        // A failure here ends this helper but not the calling test.
        ASSERT_EQ(controller().screen(), EmailSignInScreen::completePasswordReset);
    }
    // The body is a bare JSON boolean. True leads the page on to ask for the banner, false to
    // finishing the reset.
    void scriptSame(bool same) {
        server.replyAlways(QStringLiteral("passwordReset"), QStringLiteral("isSameAsOldPassword"),
                           {.body = same ? "true" : "false"});
    }
    // Takes a whole reply and not just a body, so a test can also script a failing status such as
    // 500.
    void scriptBanner(FakeServer::Reply reply) {
        server.replyAlways(QStringLiteral("smsAuthUi"), QStringLiteral("getSamePasswordBanner"),
                           std::move(reply));
    }

    // Declared first, so it is built before the other members and destroyed after them.
    app_test::LogCapture log;
    FakeServer server;
    test_support::FakeClock clock;
    // Must stay below the server, whose url() it needs: members are initialized in the order of
    // declaration. The same holds for credentials, which is built from secure.
    std::shared_ptr<protocol::Client> client = std::make_shared<protocol::Client>(server.url());
    app::AuthSession session;
    std::shared_ptr<app_test::FakeSecureStore> secure =
        std::make_shared<app_test::FakeSecureStore>();
    std::shared_ptr<app::CredentialsStorage> credentials =
        std::make_shared<app::CredentialsStorage>(secure);
    app::PreferencesAgreementStorage agreement;
    std::shared_ptr<state::Container> root;
    std::unique_ptr<QWidget> window;
    ui::ToastArea *area = nullptr;
};

// ---- Registration ----------------------------------------------------------------------------

TEST_F(EmailStepPagesTest, RegistrationWithoutConsentOnlyToasts) {
    controller().navigateTo(EmailSignInScreen::startRegistration);
    auto *page = open<auth::EmailRegisterPage>();
    // The address is well formed, so the missing consent is the only thing left to stop the
    // submit.
    retype(page->emailField()->lineEdit(), QStringLiteral("a@b.com"));
    press(page, QStringLiteral("确定"));
    ASSERT_TRUE(waitUntil([&] { return !area->toasts().isEmpty(); }));
    EXPECT_EQ(toastTitles(), QStringList{QStringLiteral("请先同意权限协议")});
    EXPECT_TRUE(toastTexts().contains(QStringLiteral("需要同意权限与用户协议后才能注册")));
    // Lets pending events run first, so that a request sent late would still be seen by the next
    // check.
    test_support::drainEvents();
    EXPECT_TRUE(server.requests().isEmpty());
}

TEST_F(EmailStepPagesTest, ALeadingSpaceIsRefusedOnRegistrationAndTrimmedByTheReset) {
    consent();
    controller().navigateTo(EmailSignInScreen::startRegistration);
    auto *page = open<auth::EmailRegisterPage>();
    // The stored consent is loaded asynchronously. Pressing before it arrives would give the
    // consent toast in place of the address one.
    ASSERT_TRUE(waitUntil([&] { return page->agreementSection()->value(); }));
    retype(page->emailField()->lineEdit(), QStringLiteral(" a@b.com"));
    press(page, QStringLiteral("确定"));
    ASSERT_TRUE(waitUntil([&] { return !area->toasts().isEmpty(); }));
    EXPECT_EQ(toastTitles(), QStringList{QStringLiteral("邮箱格式错误")});
    EXPECT_TRUE(toastTexts().contains(QStringLiteral("邮箱格式应该为******@***.***")));
    test_support::drainEvents();
    EXPECT_TRUE(server.requests().isEmpty());
    EXPECT_EQ(controller().screen(), EmailSignInScreen::startRegistration);

    // The same text on the reset page: sent trimmed, with the password and code emptied.
    server.replyAlways(QStringLiteral("emailIdp"), QStringLiteral("startPasswordReset"),
                       {.body = requestIdReply});
    controller().navigateTo(EmailSignInScreen::requestPasswordReset);
    // Filled in beforehand so that the empty password checked at the end shows that the request
    // cleared it.
    controller().password().setText(strongPassword);
    controller().verificationCode().setText(QStringLiteral("999"));
    auto *reset = open<auth::PasswordResetPage>();
    // PasswordResetPage serves two screens. On this one it has an e-mail field, and on the code
    // screen emailField() is null and codeField() is set.
    ASSERT_NE(reset->emailField(), nullptr);
    EXPECT_EQ(reset->emailField()->lineEdit()->text(), QStringLiteral(" a@b.com"));
    press(reset, QStringLiteral("发送验证码"));
    ASSERT_TRUE(
        waitUntil([&] { return controller().screen() == EmailSignInScreen::verifyPasswordReset; }));
    // One request in total also proves that the refused registration sent nothing.
    ASSERT_EQ(server.requests().size(), 1);
    const FakeServer::Request &request = server.requests().first();
    EXPECT_EQ(request.endpoint, "emailIdp");
    EXPECT_EQ(request.body, R"({"email":"a@b.com","method":"startPasswordReset"})");
    EXPECT_FALSE(request.headers.contains("authorization"));
    EXPECT_EQ(controller().password().text(), QString());
    // Opening the reset page made a new toast area, so the toast of the registration part is not
    // counted here.
    EXPECT_EQ(toastTitles().size(), 0);
}

TEST_F(EmailStepPagesTest, TheResetRefusesABadAddress) {
    controller().navigateTo(EmailSignInScreen::requestPasswordReset);
    auto *page = open<auth::PasswordResetPage>();
    retype(page->emailField()->lineEdit(), QStringLiteral("a@b"));
    press(page, QStringLiteral("发送验证码"));
    ASSERT_TRUE(waitUntil([&] { return !area->toasts().isEmpty(); }));
    EXPECT_EQ(toastTitles(), QStringList{QStringLiteral("邮箱格式错误")});
    test_support::drainEvents();
    EXPECT_TRUE(server.requests().isEmpty());
}

// Each reply feeds the next step: the request id goes out with the code, the registration token
// with the password, and the final record signs the user in. The test opens each next page itself
// once the controller has changed screen.
TEST_F(EmailStepPagesTest, RegistrationRunsThroughTheThreeScreens) {
    server.replyAlways(QStringLiteral("emailIdp"), QStringLiteral("startRegistration"),
                       {.body = requestIdReply});
    server.replyAlways(QStringLiteral("emailIdp"), QStringLiteral("verifyRegistrationCode"),
                       {.body = R"("reg-token-1")"});
    server.replyAlways(QStringLiteral("emailIdp"), QStringLiteral("finishRegistration"),
                       {.body = stepRecordReply()});
    controller().navigateTo(EmailSignInScreen::startRegistration);
    auto *first = open<auth::EmailRegisterPage>();
    // Consent given here, on the first screen.
    ASSERT_FALSE(first->agreementSection()->value());
    QTest::mouseClick(first->agreementSection()->checkBox(), Qt::LeftButton);
    // The click saves the version asynchronously, so the storage is polled until it holds one, and
    // then the section until it shows the consent. Only then can the submit pass.
    ASSERT_TRUE(waitUntil([&] { return awaitTask(agreement.getAcceptedVersion()).has_value(); }));
    ASSERT_TRUE(waitUntil([&] { return first->agreementSection()->value(); }));
    retype(first->emailField()->lineEdit(), QStringLiteral("new@example.com"));
    press(first, QStringLiteral("确定"));
    ASSERT_TRUE(
        waitUntil([&] { return controller().screen() == EmailSignInScreen::verifyRegistration; }));

    auto *second = open<auth::ValidatePage>();
    // Unlike the code screen of the reset, this one offers no button to send the code again.
    EXPECT_EQ(second->button(QStringLiteral("重新发送")), nullptr);
    retype(second->codeField()->lineEdit(), QStringLiteral("424242"));
    press(second, QStringLiteral("确定"));
    ASSERT_TRUE(waitUntil(
        [&] { return controller().screen() == EmailSignInScreen::completeRegistration; }));

    // The consent given before shows on the last screen.
    auto *third = open<auth::RegisterFinishPage>();
    ASSERT_TRUE(waitUntil([&] { return third->agreementSection()->checkBox()->isChecked(); }));
    retype(third->passwordView()->field()->lineEdit(), strongPassword);
    ASSERT_TRUE(waitUntil([&] { return third->passwordView()->submitButton()->isEnabled(); }));
    QTest::mouseClick(third->passwordView()->submitButton(), Qt::LeftButton);
    // A record in the session means that the reply of finishRegistration was taken as a sign-in.
    ASSERT_TRUE(waitUntil([&] { return session.manager->signInRecord() != nullptr; }));

    const QList<FakeServer::Request> &sent = server.requests();
    // Exactly three requests, one for each screen: registration needs no separate login call,
    // unlike the reset.
    ASSERT_EQ(sent.size(), 3);
    EXPECT_EQ(sent[0].body, R"({"email":"new@example.com","method":"startRegistration"})");
    EXPECT_EQ(sent[1].body, R"({"accountRequestId":"00000000-0000-4000-8000-00000000c0de",)"
                            R"("verificationCode":"424242","method":"verifyRegistrationCode"})");
    EXPECT_EQ(sent[2].body, R"({"registrationToken":"reg-token-1","password":"Abcdefgh123!",)"
                            R"("method":"finishRegistration"})");
    for (const FakeServer::Request &request : sent)
        EXPECT_FALSE(request.headers.contains("authorization"));
}

TEST_F(EmailStepPagesTest, FinishingWithoutConsentKeepsThePassword) {
    controller().navigateTo(EmailSignInScreen::completeRegistration);
    auto *page = open<auth::RegisterFinishPage>();
    QLineEdit *edit = page->passwordView()->field()->lineEdit();
    // A policy-breaking password keeps the button disabled.
    retype(edit, QStringLiteral("short"));
    // There is no change to wait for when a button should stay disabled, so the events of the
    // typing are processed before the check.
    QApplication::processEvents();
    EXPECT_FALSE(page->passwordView()->submitButton()->isEnabled());
    retype(edit, strongPassword);
    ASSERT_TRUE(waitUntil([&] { return page->passwordView()->submitButton()->isEnabled(); }));
    QTest::mouseClick(page->passwordView()->submitButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return !area->toasts().isEmpty(); }));
    EXPECT_EQ(toastTitles(), QStringList{QStringLiteral("请先同意权限协议")});
    EXPECT_TRUE(toastTexts().contains(QStringLiteral("需要同意权限与用户协议后才能完成注册")));
    // The refused submit must leave the text both in the field and in the controller, so the user
    // need not type it again after consenting.
    EXPECT_EQ(edit->text(), strongPassword);
    EXPECT_EQ(controller().password().text(), strongPassword);
    test_support::drainEvents();
    EXPECT_TRUE(server.requests().isEmpty());
}

TEST_F(EmailStepPagesTest, TheConsentRowsStoreAndForgetTheVersion) {
    controller().navigateTo(EmailSignInScreen::startRegistration);
    auto *page = open<auth::EmailRegisterPage>();
    QTest::mouseClick(page->agreementSection()->checkBox(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return awaitTask(agreement.getAcceptedVersion()).has_value(); }));
    EXPECT_EQ(awaitTask(agreement.getAcceptedVersion()), agreementVersion);
    // The provider must follow the storage. It is read from the container, so this checks the
    // shared value and not only the box on the page.
    EXPECT_TRUE(root->read(auth::emailRegisterAgreementProvider));
    // The second click flips what the box shows, so the first consent has to be visible before it.
    ASSERT_TRUE(waitUntil([&] { return page->agreementSection()->checkBox()->isChecked(); }));
    QTest::mouseClick(page->agreementSection()->checkBox(), Qt::LeftButton);
    // Unchecking removes the stored version altogether: the storage returns no value, not some
    // other version.
    ASSERT_TRUE(waitUntil([&] { return !awaitTask(agreement.getAcceptedVersion()).has_value(); }));
    EXPECT_FALSE(root->read(auth::emailRegisterAgreementProvider));
}

TEST_F(EmailStepPagesTest, TheBackLinksReturnToLogIn) {
    // One screen, the way to open its page and the text of its link. The function returns the base
    // type, so pages of different classes fit in one table.
    struct Row {
        EmailSignInScreen screen;
        std::function<auth::EmailStepPage *()> open;
        QString text;
    };
    // PasswordResetPage appears twice because it serves both the request and the code screen. The
    // registration start is the only row with a different link text.
    const Row rows[] = {
        {EmailSignInScreen::startRegistration, [&] { return open<auth::EmailRegisterPage>(); },
         QStringLiteral("前往登录")},
        {EmailSignInScreen::verifyRegistration, [&] { return open<auth::ValidatePage>(); },
         QStringLiteral("返回登录")},
        {EmailSignInScreen::completeRegistration, [&] { return open<auth::RegisterFinishPage>(); },
         QStringLiteral("返回登录")},
        {EmailSignInScreen::requestPasswordReset, [&] { return open<auth::PasswordResetPage>(); },
         QStringLiteral("返回登录")},
        {EmailSignInScreen::verifyPasswordReset, [&] { return open<auth::PasswordResetPage>(); },
         QStringLiteral("返回登录")},
        {EmailSignInScreen::completePasswordReset, [&] { return open<auth::ResetFinishPage>(); },
         QStringLiteral("返回登录")},
    };
    for (const Row &row : rows) {
        // The screen is set before the page opens, and this also undoes the move to login made by
        // the row before.
        controller().navigateTo(row.screen);
        auth::EmailStepPage *page = row.open();
        press(page, row.text);
        // Prints the screen's number, since the same check runs for every row and would not tell
        // which one failed.
        EXPECT_EQ(controller().screen(), EmailSignInScreen::login) << int(row.screen);
    }
}

TEST_F(EmailStepPagesTest, TheCodeScreenOfTheResetVerifiesAndResends) {
    server.replyAlways(QStringLiteral("emailIdp"), QStringLiteral("startPasswordReset"),
                       {.body = requestIdReply});
    server.replyAlways(QStringLiteral("emailIdp"), QStringLiteral("verifyPasswordResetCode"),
                       {.body = R"("reset-token-1")"});
    controller().navigateTo(EmailSignInScreen::requestPasswordReset);
    controller().email().setText(QStringLiteral("u@example.com"));
    // This direct call is the first startPasswordReset, so the button for sending again must bring
    // the count to 2.
    awaitTask(controller().startPasswordReset());
    auto *page = open<auth::PasswordResetPage>();
    ASSERT_NE(page->codeField(), nullptr);
    EXPECT_EQ(page->emailField(), nullptr);
    press(page, QStringLiteral("重新发送"));
    ASSERT_TRUE(waitUntil([&] { return requestsFor("startPasswordReset").size() == 2; }));
    // The server can have recorded the request before its reply is handled. Confirming waits until
    // the controller is idle again.
    ASSERT_TRUE(waitUntil([&] { return !controller().isLoading(); }));
    retype(page->codeField()->lineEdit(), QStringLiteral("135790"));
    press(page, QStringLiteral("确认"));
    ASSERT_TRUE(waitUntil(
        [&] { return controller().screen() == EmailSignInScreen::completePasswordReset; }));
    // Both scripted replies to startPasswordReset carry the same id, and the code must go out with
    // it.
    EXPECT_EQ(requestsFor("verifyPasswordResetCode").last().body,
              R"({"passwordResetRequestId":"00000000-0000-4000-8000-00000000c0de",)"
              R"("verificationCode":"135790","method":"verifyPasswordResetCode"})");
}

// ---- Reset finish ----------------------------------------------------------------------------

TEST_F(EmailStepPagesTest, ADifferentPasswordIsSetThenSignsIn) {
    reachResetFinish(QStringLiteral(" u@example.com "));
    scriptSame(false);
    // The default reply is enough here. The record that signs the user in comes from the login
    // call that follows.
    server.replyAlways(QStringLiteral("emailIdp"), QStringLiteral("finishPasswordReset"), {});
    server.replyAlways(QStringLiteral("emailIdp"), QStringLiteral("login"),
                       {.body = stepRecordReply()});
    auto *page = open<auth::ResetFinishPage>();
    // Not gated by the rules: the server decides.
    retype(page->passwordField()->lineEdit(), QStringLiteral("short"));
    EXPECT_TRUE(page->button(QStringLiteral("确认修改密码"))->isEnabled());
    retype(page->passwordField()->lineEdit(), strongPassword);
    press(page, QStringLiteral("确认修改密码"));
    ASSERT_TRUE(waitUntil([&] { return session.manager->signInRecord() != nullptr; }));
    const QList<FakeServer::Request> same = requestsFor("isSameAsOldPassword");
    ASSERT_EQ(same.size(), 1);
    EXPECT_EQ(same[0].endpoint, "passwordReset");
    EXPECT_EQ(
        same[0].body,
        R"({"email":"u@example.com","newPassword":"Abcdefgh123!","method":"isSameAsOldPassword"})");
    EXPECT_FALSE(same[0].headers.contains("authorization"));
    EXPECT_TRUE(requestsFor("getSamePasswordBanner").isEmpty());
    ASSERT_EQ(requestsFor("finishPasswordReset").size(), 1);
    EXPECT_EQ(requestsFor("finishPasswordReset")[0].body,
              R"({"finishPasswordResetToken":"reset-token-1","newPassword":"Abcdefgh123!",)"
              R"("method":"finishPasswordReset"})");
    ASSERT_EQ(requestsFor("login").size(), 1);
    // Lists the methods of all requests as they came in. The first two, startPasswordReset and
    // verifyPasswordResetCode, come from reachResetFinish(), so mid() starts at index 2 and leaves
    // the three calls made by the submit.
    const QStringList order = [&] {
        QStringList methods;
        for (const FakeServer::Request &request : server.requests())
            methods.push_back(request.method);
        return methods;
    }();
    EXPECT_EQ(order.mid(order.indexOf("isSameAsOldPassword")),
              (QStringList{"isSameAsOldPassword", "finishPasswordReset", "login"}));
}

TEST_F(EmailStepPagesTest, TheSamePasswordWithTheBannerDisabledOnlyToasts) {
    reachResetFinish(QStringLiteral("u@example.com"));
    scriptSame(true);
    // The texts are filled in although the banner is disabled, so the toast title checked below
    // shows that "T" is not used.
    scriptBanner({.body = R"({"enabled":false,"title":"T","body":"B"})"});
    auto *page = open<auth::ResetFinishPage>();
    retype(page->passwordField()->lineEdit(), strongPassword);
    press(page, QStringLiteral("确认修改密码"));
    ASSERT_TRUE(waitUntil([&] { return !area->toasts().isEmpty(); }));
    EXPECT_EQ(toastTitles(), QStringList{QStringLiteral("新密码不能与旧密码相同")});
    EXPECT_TRUE(overlays().isEmpty());
    const QList<FakeServer::Request> banner = requestsFor("getSamePasswordBanner");
    ASSERT_EQ(banner.size(), 1);
    EXPECT_EQ(banner[0].endpoint, "smsAuthUi");
    EXPECT_EQ(banner[0].body, R"({"method":"getSamePasswordBanner"})");
    EXPECT_FALSE(banner[0].headers.contains("authorization"));
    // The same password stops the submit: no finish is sent and the user stays on the page to
    // choose another.
    EXPECT_TRUE(requestsFor("finishPasswordReset").isEmpty());
    EXPECT_EQ(controller().screen(), EmailSignInScreen::completePasswordReset);
}

// One banner reply with the title and body the dialog must then show. The name becomes the last
// part of the test's name, so it must be unique and use only letters and digits.
struct DialogCase {
    const char *name;
    FakeServer::Reply banner;
    QString title;
    QString body;
};

// Adds the parameter to the page fixture, so each case runs with its own server, container and
// window.
class SamePasswordDialog : public EmailStepPagesTest,
                           public ::testing::WithParamInterface<DialogCase> {};

TEST_P(SamePasswordDialog, AsksAndGoesBackToLogInWithoutAFinish) {
    const DialogCase &row = GetParam();
    reachResetFinish(QStringLiteral("u@example.com"));
    scriptSame(true);
    scriptBanner(row.banner);
    auto *page = open<auth::ResetFinishPage>();
    retype(page->passwordField()->lineEdit(), strongPassword);
    press(page, QStringLiteral("确认修改密码"));
    ASSERT_TRUE(waitUntil([&] { return !overlays().isEmpty(); }));
    // The cast gives null if the overlay on top is not a dialog, which the next line turns into a
    // failure before anything is read from it.
    auto *dialog = qobject_cast<ui::Dialog *>(overlays().last());
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->titleLabel()->text(), row.title);
    auto *body = qobject_cast<QLabel *>(dialog->body());
    ASSERT_NE(body, nullptr);
    EXPECT_EQ(body->text(), row.body);
    EXPECT_TRUE(area->toasts().isEmpty());
    QStringList actions;
    for (ui::Button *action : dialog->actions())
        actions.push_back(action->text());
    EXPECT_EQ(actions, (QStringList{"继续修改", "去登录"}));

    // "继续修改" leaves the page as it is; a second try asks again.
    QTest::mouseClick(dialog->actions()[0], Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return overlays().isEmpty(); }));
    EXPECT_EQ(controller().screen(), EmailSignInScreen::completePasswordReset);
    // Nothing is typed again: the password is still in the field, and the second press runs the
    // check and the banner request afresh.
    press(page, QStringLiteral("确认修改密码"));
    ASSERT_TRUE(waitUntil([&] { return !overlays().isEmpty(); }));
    // The first dialog was closed, so the pointer has to be taken again from the open overlays.
    dialog = qobject_cast<ui::Dialog *>(overlays().last());
    QTest::mouseClick(dialog->actions()[1], Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return controller().screen() == EmailSignInScreen::login; }));
    EXPECT_TRUE(requestsFor("finishPasswordReset").isEmpty());
    // Going to login only changes the screen. It does not sign in with the password that was just
    // typed.
    EXPECT_TRUE(requestsFor("login").isEmpty());
    EXPECT_EQ(session.manager->signInRecord(), nullptr);
}

// The empty first argument means no prefix, giving names that end in "/Failing" and the like. A
// null title, an empty body and a 500 reply all lead to the page's own sameTitle and sameBody, and
// only filled texts replace them.
INSTANTIATE_TEST_SUITE_P(
    , SamePasswordDialog,
    ::testing::Values(DialogCase{"EnabledWithoutTexts",
                                 {.body = R"({"enabled":true,"title":null,"body":""})"},
                                 auth::ResetFinishPage::sameTitle,
                                 auth::ResetFinishPage::sameBody},
                      DialogCase{"Failing",
                                 {.status = 500},
                                 auth::ResetFinishPage::sameTitle,
                                 auth::ResetFinishPage::sameBody},
                      DialogCase{
                          "EnabledWithTexts",
                          {.body = R"({"enabled":true,"title":"别原地踏步","body":"换一个吧"})"},
                          QStringLiteral("别原地踏步"),
                          QStringLiteral("换一个吧")}),
    [](const auto &row) { return std::string(row.param.name); });

// A failure of the check itself stops the submit, whereas a failing banner request still opens the
// dialog with the default texts. Without an answer to the check, neither the banner nor the finish
// is requested.
TEST_F(EmailStepPagesTest, AFailingSameCheckToastsAndChangesNothing) {
    reachResetFinish(QStringLiteral("u@example.com"));
    server.replyAlways(QStringLiteral("passwordReset"), QStringLiteral("isSameAsOldPassword"),
                       {.status = 500});
    auto *page = open<auth::ResetFinishPage>();
    retype(page->passwordField()->lineEdit(), strongPassword);
    press(page, QStringLiteral("确认修改密码"));
    ASSERT_TRUE(waitUntil([&] { return !area->toasts().isEmpty(); }));
    EXPECT_EQ(area->toasts().size(), 1);
    EXPECT_TRUE(overlays().isEmpty());
    EXPECT_TRUE(requestsFor("getSamePasswordBanner").isEmpty());
    EXPECT_TRUE(requestsFor("finishPasswordReset").isEmpty());
    EXPECT_EQ(controller().screen(), EmailSignInScreen::completePasswordReset);
    EXPECT_EQ(controller().password().text(), strongPassword);
    // The failure must also reach the log under this name. If it does not, the whole captured log
    // is printed with the failed check.
    EXPECT_FALSE(log.lines().filter(QStringLiteral("ResetFinishPage.submit")).isEmpty())
        << log.lines().join(u'\n').toStdString();
}

// ---- Gallery ---------------------------------------------------------------------------------

TEST_F(EmailStepPagesTest, GalleryLightAndDark) {
    // GALLERY_DIR has to be a string literal for QStringLiteral to accept it. The folder is
    // created if it does not exist.
    const QString folder = QStringLiteral(GALLERY_DIR);
    ASSERT_TRUE(QDir().mkpath(folder));
    // Draws the current window to a file such as "zinc-light-validate-page.png". It checks only
    // that the file was written and compares no pixels. The assertion leaves just this lambda, so
    // the remaining pictures are still made.
    const auto save = [&](const QString &name, ui::Brightness brightness) {
        // Twice the window's size with a pixel ratio of 2: a window of 560 by 760 gives an image
        // of 1120 by 1520 pixels with sharp text.
        QImage image(window->size() * 2, QImage::Format_ARGB32_Premultiplied);
        image.setDevicePixelRatio(2);
        // A new QImage holds undefined pixels, so it is filled before the window is drawn on it.
        image.fill(Qt::transparent);
        window->render(&image);
        const QString file =
            QStringLiteral("%1/zinc-%2-%3.png")
                .arg(folder, brightness == ui::Brightness::dark ? "dark" : "light", name);
        ASSERT_TRUE(image.save(file)) << file.toStdString();
    };
    scriptSame(true);
    // The failing banner makes the dialog at the end appear with its default texts.
    scriptBanner({.status = 500});
    for (const ui::Brightness brightness : {ui::Brightness::light, ui::Brightness::dark}) {
        controller().navigateTo(EmailSignInScreen::startRegistration);
        open<auth::EmailRegisterPage>(brightness);
        save(QStringLiteral("email-register-page"), brightness);
        controller().navigateTo(EmailSignInScreen::verifyRegistration);
        open<auth::ValidatePage>(brightness);
        save(QStringLiteral("validate-page"), brightness);
        controller().navigateTo(EmailSignInScreen::completeRegistration);
        open<auth::RegisterFinishPage>(brightness);
        // Brings running animations to their end, so the picture shows the final state and does
        // not depend on timing.
        test_support::finishAnimations(window.get());
        save(QStringLiteral("register-finish-page"), brightness);
        controller().navigateTo(EmailSignInScreen::requestPasswordReset);
        open<auth::PasswordResetPage>(brightness);
        save(QStringLiteral("password-reset-page"), brightness);
        controller().navigateTo(EmailSignInScreen::verifyPasswordReset);
        open<auth::PasswordResetPage>(brightness);
        save(QStringLiteral("password-reset-code-page"), brightness);
        controller().navigateTo(EmailSignInScreen::completePasswordReset);
        auto *page = open<auth::ResetFinishPage>(brightness);
        save(QStringLiteral("reset-finish-page"), brightness);
        // The controller was moved straight to this screen, so the address that the same-password
        // check sends is set by hand.
        controller().email().setText(QStringLiteral("u@example.com"));
        retype(page->passwordField()->lineEdit(), strongPassword);
        press(page, QStringLiteral("确认修改密码"));
        ASSERT_TRUE(waitUntil([&] { return !overlays().isEmpty(); }));
        test_support::finishAnimations(window.get());
        save(QStringLiteral("same-password-dialog"), brightness);
    }
}

}  // namespace
