/*
 * Drives the e-mail sign-in controller against a fake server and checks what it sends, which
 * screen and state it ends in, and what it reports. A test types into the controller's fields,
 * sets the server's reply for a method, awaits the operation, then looks at the requests received,
 * the controller and the two callback lists. The fixture joins client, session, clock and
 * controller, and a successful sign-in is read back both from the session and from the file
 * beneath it. Replies have to be set before the operation that needs them. Time-based behaviour is
 * driven by advancing the fake clock, apart from the reply timeout of the client. Table-driven
 * tests keep one controller over their rows, so what a row leaves behind is the start of the next.
 */
#include "app_fakes.h"
#include "features/auth/auth_error_rules.h"
#include "protocol/auth_modules/sign_in_core/sign_in_core.h"
#include "protocol/auth_modules/sign_in_idp/sign_in_idp.h"
#include "protocol/client/client.h"
#include "protocol/serializer/protocol.h"
#include "protocol/values/json.h"
#include "services/core/errors/error_handler.h"
#include "services/core/secure_store/file_secure_store.h"
#include "services/session/auth_session_manager.h"
#include "services/session/crash_reporter.h"
#include "services/session/email_sign_in_controller.h"
#include "services/session/email_sign_in_exceptions.h"
#include "services/session/sign_in_record_storage.h"
#include "support/await_task.h"
#include "support/fake_clock.h"
#include "support/fake_server.h"
#include "support/temp_dir_fixture.h"
#include "widget_test_helpers.h"

#include <QDir>
#include <QFile>
#include <QUuid>

#include <gtest/gtest.h>

#include <functional>
#include <vector>

using namespace std::chrono_literals;
using app::EmailSignInController;
using app::EmailSignInScreen;
using app::EmailSignInState;
using test_support::awaitTask;
using test_support::FakeServer;

using app_test::jsonText;

namespace {

// Put into the record the server returns, then expected in the stored record and in the success
// callback.
const QUuid emailUserId = QUuid::fromString(QStringLiteral("00000000-0000-4000-8000-0000000000e1"));
// The expected bodies of the two code checks spell this id out again as literal text, so a change
// here has to be made there too.
const QUuid emailRequestId =
    QUuid::fromString(QStringLiteral("6f9619ff-8b86-4011-b42d-00c04fc964ff"));

// What the user types and what the server hands out; none may reach a log line, an error text
// or a crash report.
const QString emailPassword = QStringLiteral("Pw#Secret-4431");
// Differs from the first password, so the log-in that follows a reset shows which of the two was
// sent.
const QString newPassword = QStringLiteral("Pw#Renewed-8812");
// Digits alone, so the expected bodies can take it in without any JSON escaping.
const QString emailCode = QStringLiteral("804413");
const QString emailAccessToken = QStringLiteral("access-tok-5c1e");
const QString emailRefreshToken = QStringLiteral("refresh-tok-99a0");
// The registration and reset tokens differ, so a token sent in the wrong flow would show up in the
// request body.
const QString registrationToken = QStringLiteral("reg-tok-2b7f");
const QString resetToken = QStringLiteral("reset-tok-e3d1");

// Builds a new record on each call, so a test that changes one cannot affect another.
std::shared_ptr<protocol::SignInRecord> emailSignInRecord() {
    auto record = std::make_shared<protocol::SignInRecord>();
    record->authStrategy = QStringLiteral("jwt");
    record->token = emailAccessToken;
    record->refreshToken = emailRefreshToken;
    record->authUserId = emailUserId;
    record->scopeNames = {QStringLiteral("user")};
    return record;
}

// One body serves both the end of a registration and a log-in, since each is answered with a whole
// sign-in record.
QByteArray emailRecordReply() {
    return jsonText(emailSignInRecord()->toJson());
}

// The exception type comes first because it cannot be deduced from the argument. A direct call
// names just that type and lets Reason follow from the value.
template <class E, class Reason>
QByteArray refusal(Reason reason) {
    // The two e-mail flows and the log-in each have their own exception type, but all carry their
    // cause in a field named reason, which is what lets one template serve them.
    E refused;
    refused.reason = reason;
    return jsonText(protocol::Protocol::instance().wrapInEnvelope(refused));
}

// Makes a JSON string by adding the quotes alone. Nothing is escaped, so the text must hold no
// quote, backslash or control character, which is true of the ids and tokens passed here.
QByteArray quoted(const QString &text) {
    return '"' + text.toUtf8() + '"';
}

// The controller on a client of the fake server, signing in through the session as start-up
// wires it, over a file store in a temporary folder and a fake clock.
class EmailSignInControllerTest : public test_support::TempDirTest {
protected:
    // The base set-up runs first, because the path of the session's store is asked of the base
    // class further down.
    void SetUp() override {
        TempDirTest::SetUp();
        // The tests that classify errors expect the sign-in codes and the Chinese texts, so the
        // rules are registered before any test body runs.
        auth::registerErrorRules();
        // Session and controller share one client, so the calls of both go to the same fake
        // server.
        session =
            app_test::wireSessionOnFile(path(QStringLiteral("secure.json")), client.get(), clock);
        EmailSignInController::Callbacks callbacks;
        // Keeps the user id alone, in call order. Comparing the whole list with one id then proves
        // that the callback ran exactly once.
        callbacks.onAuthenticated = [this](const protocol::SignInRecord &record) {
            authenticated.push_back(record.authUserId);
        };
        // The exception pointer keeps the exception alive after the operation has ended, so a test
        // can rethrow it later to see its type.
        callbacks.onError = [this](const std::exception_ptr &error) { errors.push_back(error); };
        controller = EmailSignInController::create(client, session.manager, callbacks, clock);
        // Added after the controller is created, so the count starts with the changes a test
        // itself causes.
        controller->addListener([this] { ++notifications; });
    }

    // What a fresh start finds in storage.
    std::shared_ptr<const protocol::SignInRecord> storedRecord() {
        // Opens a second store on the same file and so passes by the record the session holds in
        // memory. A record that was never written to the file comes back as null. The storage is a
        // temporary that lives until the whole expression ends, and so outlasts the awaited read.
        return awaitTask(app::createSignInRecordStorage(std::make_shared<app::FileSecureStore>(
                                                            path(QStringLiteral("secure.json"))))
                             ->get());
    }
    // Gives an empty text when nothing was reported, and the fixed text at the end when the last
    // error has no message of its own, so a failed comparison tells the two apart.
    QString lastErrorMessage() const {
        if (errors.empty())
            return {};
        // An exception pointer does not show its type, so it has to be thrown again and sorted by
        // the catch clauses.
        try {
            std::rethrow_exception(errors.back());
        } catch (const protocol::MessageException &error) {
            return error.message();
        } catch (...) {
        }
        return QStringLiteral("(not a message exception)");
    }

    // Members are built in the order written and destroyed in reverse. The log capture stands
    // first, so it is in place before the server and client exist and stays until they are gone.
    app_test::LogCapture log;
    FakeServer server;
    // Handed to both the session and the controller, so one advance moves time for both.
    test_support::FakeClock clock;
    // Takes the server's address in its initialiser, so the server has to be declared above it.
    std::shared_ptr<protocol::Client> client = std::make_shared<protocol::Client>(server.url());
    app::AuthSession session;
    // Declared after the session, client, clock and server it works with, so the fixture lets go
    // of it before them.
    std::shared_ptr<EmailSignInController> controller;
    std::vector<QUuid> authenticated;
    std::vector<std::exception_ptr> errors;
    // Tests compare this with a value noted earlier, not with a fixed total, because typing and
    // set-up may raise it as well.
    int notifications = 0;
};

using Operation = std::function<QCoro::Task<>(EmailSignInController &)>;

// Every operation through both flows and the log-in, in the order a user goes: each step's
// request body byte for byte, where it leaves the controller, and the field it empties.
TEST_F(EmailSignInControllerTest, OperationsSendTheirBodiesAndMoveOn) {
    // QUuid writes braces unless told otherwise, while the id travels as a plain JSON string
    // without them.
    const QByteArray requestIdJson = quoted(emailRequestId.toString(QUuid::WithoutBraces));
    // The steps form one continuous story: ids, tokens and field texts left by one are used by the
    // next, so the rows cannot be reordered or run alone.
    const struct Step {
        const char *name;
        // Runs before the request count is noted. It changes just the fields this step is about,
        // and the others keep what earlier steps left.
        std::function<void(EmailSignInController &)> type;
        Operation run;
        std::vector<std::pair<const char *, QByteArray>> replies;  // method → reply body
        // Expected bodies in the order of sending. Their number is also the exact number of
        // requests the step may make.
        QList<QByteArray> bodies;
        EmailSignInScreen screen;
        EmailSignInState state;
        bool signedIn;
        // Field texts after the operation. The empty initialiser stands for an emptied field,
        // since a null QString equals an empty one.
        QString codeAfter;
        QString passwordAfter;
    } steps[] = {
        {"start registration",
         [](EmailSignInController &c) {
             c.email().setText(QStringLiteral("  New.User@Example.com "));
             // A leftover code has to vanish when the code screen opens. The resend step that
             // follows types 80 and expects it to stay, because a resend keeps the user on that
             // same screen.
             c.verificationCode().setText(QStringLiteral("stale"));
         },
         [](EmailSignInController &c) { return c.startRegistration(); },
         {{"startRegistration", requestIdJson}},
         {R"({"email":"New.User@Example.com","method":"startRegistration"})"},
         EmailSignInScreen::verifyRegistration,
         EmailSignInState::idle,
         false,
         {},
         {}},
        {"resend the registration code",
         [](EmailSignInController &c) { c.verificationCode().setText(QStringLiteral("80")); },
         [](EmailSignInController &c) { return c.resendVerificationCode(); },
         {{"startRegistration", requestIdJson}},
         {R"({"email":"New.User@Example.com","method":"startRegistration"})"},
         EmailSignInScreen::verifyRegistration,
         EmailSignInState::idle,
         false,
         QStringLiteral("80"),
         {}},
        {"verify the registration code",
         [](EmailSignInController &c) {
             // The code goes out without its outer spaces, yet the field still shows them
             // afterwards, so trimming applies to the value sent and not to the text typed.
             c.verificationCode().setText(QStringLiteral(" ") + emailCode + QStringLiteral(" "));
             // Has to be gone after the step, because a verified code opens the screen on which
             // the password is chosen.
             c.password().setText(QStringLiteral("typed too early"));
         },
         [](EmailSignInController &c) { return c.verifyRegistrationCode(); },
         {{"verifyRegistrationCode", quoted(registrationToken)}},
         {R"({"accountRequestId":"6f9619ff-8b86-4011-b42d-00c04fc964ff","verificationCode":")" +
          emailCode.toUtf8() + R"(","method":"verifyRegistrationCode"})"},
         EmailSignInScreen::completeRegistration,
         EmailSignInState::idle,
         false,
         QStringLiteral(" ") + emailCode + QStringLiteral(" "),
         {}},
        {"finish the registration",
         [](EmailSignInController &c) { c.password().setText(emailPassword); },
         [](EmailSignInController &c) { return c.finishRegistration(); },
         {{"finishRegistration", emailRecordReply()}},
         {R"({"registrationToken":")" + registrationToken.toUtf8() + R"(","password":")" +
          emailPassword.toUtf8() + R"(","method":"finishRegistration"})"},
         EmailSignInScreen::completeRegistration,
         EmailSignInState::authenticated,
         true,
         QStringLiteral(" ") + emailCode + QStringLiteral(" "),
         emailPassword},
        {"request a password reset",
         [](EmailSignInController &c) {
             // The registration ended signed in on its last screen, so the reset begins with a
             // navigation. That does not empty the password, which is why the old one is still
             // expected after this step.
             c.navigateTo(EmailSignInScreen::requestPasswordReset);
             c.email().setText(QStringLiteral("reset@example.com"));
         },
         [](EmailSignInController &c) { return c.startPasswordReset(); },
         {{"startPasswordReset", requestIdJson}},
         {R"({"email":"reset@example.com","method":"startPasswordReset"})"},
         EmailSignInScreen::verifyPasswordReset,
         EmailSignInState::idle,
         false,
         {},
         emailPassword},
        {"resend the reset code",
         [](EmailSignInController &) {},
         [](EmailSignInController &c) { return c.resendVerificationCode(); },
         {{"startPasswordReset", requestIdJson}},
         {R"({"email":"reset@example.com","method":"startPasswordReset"})"},
         EmailSignInScreen::verifyPasswordReset,
         EmailSignInState::idle,
         false,
         {},
         emailPassword},
        {"verify the reset code",
         [](EmailSignInController &c) { c.verificationCode().setText(emailCode); },
         [](EmailSignInController &c) { return c.verifyPasswordResetCode(); },
         {{"verifyPasswordResetCode", quoted(resetToken)}},
         {R"({"passwordResetRequestId":"6f9619ff-8b86-4011-b42d-00c04fc964ff","verificationCode":")" +
          emailCode.toUtf8() + R"(","method":"verifyPasswordResetCode"})"},
         EmailSignInScreen::completePasswordReset,
         EmailSignInState::idle,
         false,
         emailCode,
         {}},
        {"finish the reset, then sign in with the new password",
         [](EmailSignInController &c) { c.password().setText(newPassword); },
         [](EmailSignInController &c) { return c.finishPasswordReset(); },
         {{"finishPasswordReset", "null"}, {"login", emailRecordReply()}},
         {R"({"finishPasswordResetToken":")" + resetToken.toUtf8() + R"(","newPassword":")" +
              newPassword.toUtf8() + R"(","method":"finishPasswordReset"})",
          R"({"email":"reset@example.com","password":")" + newPassword.toUtf8() +
              R"(","method":"login"})"},
         EmailSignInScreen::completePasswordReset,
         EmailSignInState::authenticated,
         true,
         emailCode,
         newPassword},
        {"log in",
         [](EmailSignInController &c) {
             // A successful sign-in leaves the screen where it was, here at the end of the reset,
             // so the log-in screen has to be opened by hand.
             c.navigateTo(EmailSignInScreen::login);
             // Tab and line break count as outer white space too, and the body holds the bare
             // address.
             c.email().setText(QStringLiteral("\tuser@example.com\n"));
             // A password is sent exactly as typed: the leading space is expected in the body as
             // well as in the field, unlike the trimmed address and code.
             c.password().setText(QStringLiteral(" ") + emailPassword);
         },
         [](EmailSignInController &c) { return c.login(); },
         {{"login", emailRecordReply()}},
         {R"({"email":"user@example.com","password":" )" + emailPassword.toUtf8() +
          R"(","method":"login"})"},
         EmailSignInScreen::login,
         EmailSignInState::authenticated,
         true,
         emailCode,
         QStringLiteral(" ") + emailPassword},
    };
    // One controller lives through all steps, which is what carries the request id and the tokens
    // from one call to the next.
    for (const Step &step : steps) {
        SCOPED_TRACE(step.name);
        // Clears the record of an earlier step, so a record found below was stored by this one,
        // and a step that should not sign in can be checked for null.
        awaitTask(session.manager->storeSignInRecord(nullptr));
        authenticated.clear();
        // The end of a reset needs two replies set in advance, because that single operation makes
        // the reset call and then a log-in.
        for (const auto &[method, body] : step.replies)
            server.replyAlways(QStringLiteral("emailIdp"), QString::fromUtf8(method),
                               {.body = body});
        step.type(*controller);
        // The server keeps the requests of earlier steps, so this step's own begin at this index.
        const qsizetype before = server.requests().size();
        awaitTask(step.run(*controller));

        // Stops the test on a wrong count, since the loop below would otherwise read past the
        // list. Finishing the reset, for example, must add two requests, the other steps one.
        ASSERT_EQ(server.requests().size(), before + step.bodies.size());
        for (qsizetype i = 0; i < step.bodies.size(); ++i) {
            const auto &request = server.requests()[before + i];
            // The path names the endpoint alone; which of its methods is called stands in the
            // body.
            EXPECT_EQ(request.path, QByteArray("/emailIdp"));
            // Compared as bytes, so the order of the keys counts as well: the arguments come first
            // and the method last.
            EXPECT_EQ(request.body, step.bodies[i]);
        }
        // The list is not cleared between steps, so it also shows that no earlier step reported
        // anything late.
        EXPECT_TRUE(errors.empty()) << lastErrorMessage().toStdString();
        EXPECT_EQ(controller->screen(), step.screen);
        EXPECT_EQ(controller->state(), step.state);
        EXPECT_EQ(controller->verificationCode().text(), step.codeAfter);
        EXPECT_EQ(controller->password().text(), step.passwordAfter);
        // Read from the file again, so the checks below cover what would survive a restart.
        const auto stored = storedRecord();
        if (step.signedIn) {
            // Ends the test here if there is no record, as the next lines dereference it.
            ASSERT_NE(stored, nullptr);
            EXPECT_EQ(stored->token, emailAccessToken);
            EXPECT_EQ(stored->refreshToken, emailRefreshToken);
            EXPECT_EQ(stored->authUserId, emailUserId);
            // The session must hold the record in memory as well; the file alone would leave the
            // running program signed out.
            ASSERT_NE(session.manager->signInRecord(), nullptr);
            EXPECT_EQ(session.manager->signInRecord()->token, emailAccessToken);
            // Exactly one entry: a sign-in reported twice would fail here, even with the right
            // user.
            EXPECT_EQ(authenticated, std::vector<QUuid>{emailUserId});
        } else {
            // Starting a flow or checking a code must not sign the user in, neither in the file
            // nor through the callback.
            EXPECT_EQ(stored, nullptr);
            EXPECT_TRUE(authenticated.empty());
        }
    }
}

// Navigation empties the field the next screen fills, resets the registration consent and
// leaves an error behind.
TEST_F(EmailSignInControllerTest, NavigationEmptiesTheFieldOfTheNextScreen) {
    // The rows must stand in the order of the enum values, because the row's index is compared
    // with the screen's number below.
    const struct Row {
        EmailSignInScreen screen;
        bool codeEmptied;
        bool passwordEmptied;
        bool consentReset;
    } rows[] = {
        {EmailSignInScreen::login, false, false, false},
        {EmailSignInScreen::startRegistration, false, false, true},
        {EmailSignInScreen::verifyRegistration, true, false, false},
        {EmailSignInScreen::completeRegistration, false, true, false},
        {EmailSignInScreen::requestPasswordReset, false, false, false},
        {EmailSignInScreen::verifyPasswordReset, true, false, false},
        {EmailSignInScreen::completePasswordReset, false, true, false},
    };
    // Bound by reference on purpose: the index of a row is worked out from its address, which a
    // copy would not have.
    for (const Row &row : rows) {
        SCOPED_TRACE(int(row.screen));
        // Every field is filled again for each row, because an earlier row may have emptied it and
        // the emptiness checks would then prove nothing.
        controller->email().setText(QStringLiteral("a@b.co"));
        controller->password().setText(emailPassword);
        controller->verificationCode().setText(emailCode);
        // Set to true each time, so that a reset to false can be seen. Among the screens, the
        // start of registration is the one that resets it.
        controller->setLegalNoticeAccepted(true);
        // An error state to leave: an address refused before any call.
        controller->email().setText(QStringLiteral("nope"));
        // The address nope has no host, so the log-in fails at once and gives the navigation an
        // error state to clear.
        awaitTask(controller->login());
        ASSERT_EQ(controller->state(), EmailSignInState::error);
        // Put back before navigating, so the last check of the row can show that the address
        // outlives every change of screen.
        controller->email().setText(QStringLiteral("a@b.co"));

        // Noted after the failed log-in, whose own notifications would otherwise satisfy the check
        // below.
        const int before = notifications;
        controller->navigateTo(row.screen);
        EXPECT_EQ(controller->screen(), row.screen);
        // Pins the numeric values of the screens: login is 0, startRegistration 1, and so on up to
        // completePasswordReset at 6. Inserting or moving an enum value breaks this check.
        EXPECT_EQ(int(controller->screen()), int(&row - rows));
        EXPECT_EQ(controller->state(), EmailSignInState::idle);
        // Asks for at least one notification and leaves the number open, since a navigation can
        // change several things.
        EXPECT_GT(notifications, before);
        EXPECT_EQ(controller->verificationCode().text().isEmpty(), row.codeEmptied);
        EXPECT_EQ(controller->password().text().isEmpty(), row.passwordEmptied);
        // Consent was given above, so it is still true for each row that does not reset it.
        EXPECT_EQ(controller->legalNoticeAccepted(), !row.consentReset);
        EXPECT_EQ(controller->email().text(), QStringLiteral("a@b.co"));
    }
    // Covers all rows together: neither the refused log-ins nor the navigation sent anything.
    EXPECT_TRUE(server.requests().isEmpty());
}

// Each refusal of the e-mail module, and the transport's failures, reach the error callback as
// one fixed English message, which the classifier turns into the user's Chinese message.
TEST_F(EmailSignInControllerTest, FailuresBecomeFixedMessagesThatClassifyToTheirRows) {
    using LoginReason = protocol::EmailLoginExceptionReason;
    using RequestReason = protocol::EmailAccountRequestExceptionReason;
    using ResetReason = protocol::EmailPasswordResetExceptionReason;
    // Takes the address of one instance of the template. Both arguments must be named here,
    // because without a call there is no value to deduce Reason from.
    const auto login = refusal<protocol::EmailLoginException, LoginReason>;
    const auto request = refusal<protocol::EmailAccountRequestException, RequestReason>;
    const auto reset = refusal<protocol::EmailPasswordResetException, ResetReason>;
    // The operations get names because several rows share them; logIn alone serves the refusals,
    // the bare statuses and the dropped connection.
    const Operation logIn = [](EmailSignInController &c) { return c.login(); };
    const Operation startRegistration = [](EmailSignInController &c) {
        return c.startRegistration();
    };
    const Operation verifyRegistration = [](EmailSignInController &c) {
        return c.verifyRegistrationCode();
    };
    const Operation finishRegistration = [](EmailSignInController &c) {
        return c.finishRegistration();
    };
    const Operation startReset = [](EmailSignInController &c) { return c.startPasswordReset(); };
    const Operation verifyReset = [](EmailSignInController &c) {
        return c.verifyPasswordResetCode();
    };
    const Operation finishReset = [](EmailSignInController &c) { return c.finishPasswordReset(); };
    // Starts from a well-formed refusal and swaps the name of the reason for one the client cannot
    // know. The row that uses it expects the general log-in message, the same as for the reason
    // unknown. Had the swap found nothing, the wrong-credentials message would appear and the row
    // would fail.
    QByteArray unknownLoginReason = login(LoginReason::invalidCredentials);
    unknownLoginReason.replace("invalidCredentials", "somethingNewer");

    const QString invalidCredentials =
        QStringLiteral("Invalid email or password. Please check your credentials and try again.");
    // Shared by registration and reset: a wrong code reads the same in both flows, whereas an
    // expired code has its own English text in each.
    const QString invalidCode =
        QStringLiteral("Invalid verification code. Please check and try again.");
    const QString weak = QStringLiteral(
        "The password does not meet the requirements. Please choose a different password.");
    const QString loginFailed = QStringLiteral("An error occurred during login. Please try again.");
    const QString registrationFailed =
        QStringLiteral("An error occurred during registration. Please try again later. If the "
                       "problem persists, please contact support.");
    const QString resetFailed =
        QStringLiteral("An error occurred during password reset. Please try again later. If the "
                       "problem persists, please contact support.");
    // Expected for statuses 500 and 403 with an empty body, where there is no reason to read and
    // so no text about the log-in itself.
    const QString requestFailed =
        QStringLiteral("An error occurred while processing your request. Please try again later. "
                       "If the problem persists, please contact support.");
    const QString connection = QStringLiteral(
        "A connection error occurred. Please check your internet connection and try again.");
    // Three different English texts, for log-in, registration and reset, all lead to this one.
    const QString tooMany = QStringLiteral("操作过于频繁，请稍后再试");
    // The two English texts for an expired code meet here, though both keep the general validation
    // code and not the one for a wrong code.
    const QString expiredAgain = QStringLiteral("验证码已过期，请重新获取");

    // A row runs a single operation against a single reply, then follows the error from the
    // exception through its classification to the text the user sees.
    const struct Row {
        const char *name;
        Operation run;
        // Used twice: to set the reply and to check that the last request received was for this
        // method.
        const char *method;
        FakeServer::Reply reply;
        // Expected both in the exception and in the classified error, whose own message stays
        // English even when the user's text is Chinese.
        QString english;
        app::AppErrorCode code;
        QString chinese;  // empty: the English message shown unchanged
    } rows[] = {
        {"log-in: wrong credentials",
         logIn,
         "login",
         {.status = 400, .body = login(LoginReason::invalidCredentials)},
         invalidCredentials,
         app::AppErrorCode::invalidCredentials,
         QStringLiteral("邮箱或密码错误，请检查后重试")},
        {"log-in: too many",
         logIn,
         "login",
         {.status = 400, .body = login(LoginReason::tooManyAttempts)},
         QStringLiteral("Too many failed login attempts. Please try again later."),
         app::AppErrorCode::tooManyAttempts,
         tooMany},
        {"log-in: unknown",
         logIn,
         "login",
         {.status = 400, .body = login(LoginReason::unknown)},
         loginFailed,
         app::AppErrorCode::validation,
         {}},
        {"log-in: a reason this client does not know",
         logIn,
         "login",
         {.status = 400, .body = unknownLoginReason},
         loginFailed,
         app::AppErrorCode::validation,
         {}},
        {"registration: too many",
         startRegistration,
         "startRegistration",
         {.status = 400, .body = request(RequestReason::tooManyAttempts)},
         QStringLiteral("Too many failed registration attempts. Please try again later."),
         app::AppErrorCode::tooManyAttempts,
         tooMany},
        {"registration: unknown",
         startRegistration,
         "startRegistration",
         {.status = 400, .body = request(RequestReason::unknown)},
         registrationFailed,
         app::AppErrorCode::validation,
         {}},
        {"registration code: invalid",
         verifyRegistration,
         "verifyRegistrationCode",
         {.status = 400, .body = request(RequestReason::invalid)},
         invalidCode,
         app::AppErrorCode::invalidVerificationCode,
         QStringLiteral("验证码错误，请检查后重试")},
        {"registration code: expired",
         verifyRegistration,
         "verifyRegistrationCode",
         {.status = 400, .body = request(RequestReason::expired)},
         QStringLiteral("The verification code has expired. Please request a new one."),
         app::AppErrorCode::validation,
         expiredAgain},
        {"registration password: policy",
         finishRegistration,
         "finishRegistration",
         {.status = 400, .body = request(RequestReason::policyViolation)},
         weak,
         app::AppErrorCode::validation,
         QStringLiteral("密码不符合要求，请修改后重试")},
        {"reset: too many",
         startReset,
         "startPasswordReset",
         {.status = 400, .body = reset(ResetReason::tooManyAttempts)},
         QStringLiteral("Too many failed password reset attempts. Please try again later."),
         app::AppErrorCode::tooManyAttempts,
         tooMany},
        {"reset code: invalid",
         verifyReset,
         "verifyPasswordResetCode",
         {.status = 400, .body = reset(ResetReason::invalid)},
         invalidCode,
         app::AppErrorCode::invalidVerificationCode,
         QStringLiteral("验证码错误，请检查后重试")},
        {"reset code: expired",
         verifyReset,
         "verifyPasswordResetCode",
         {.status = 400, .body = reset(ResetReason::expired)},
         QStringLiteral("The password reset code has expired. Please request a new one."),
         app::AppErrorCode::validation,
         expiredAgain},
        {"reset password: policy",
         finishReset,
         "finishPasswordReset",
         {.status = 400, .body = reset(ResetReason::policyViolation)},
         weak,
         app::AppErrorCode::validation,
         QStringLiteral("密码不符合要求，请修改后重试")},
        {"reset: unknown",
         finishReset,
         "finishPasswordReset",
         {.status = 400, .body = reset(ResetReason::unknown)},
         resetFailed,
         app::AppErrorCode::validation,
         {}},
        {"log-in: server failure",
         logIn,
         "login",
         {.status = 500, .body = ""},
         requestFailed,
         app::AppErrorCode::validation,
         {}},
        {"log-in: refused credential",
         logIn,
         "login",
         {.status = 403, .body = ""},
         requestFailed,
         app::AppErrorCode::validation,
         {}},
        {"log-in: connection dropped",
         logIn,
         "login",
         {.drop = true},
         connection,
         app::AppErrorCode::validation,
         {}},
    };
    // The address is typed once, as nothing in the loop changes it; a refused address would end
    // some rows before their call.
    controller->email().setText(QStringLiteral("user@example.com"));
    controller->password().setText(emailPassword);
    controller->verificationCode().setText(emailCode);
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        // Emptied for each row, so the single error expected below belongs to this one.
        errors.clear();
        // Leaves the error state of the previous row, so an error found afterwards is new. It also
        // gives each row the same screen to start from.
        controller->navigateTo(EmailSignInScreen::login);
        controller->password().setText(emailPassword);
        controller->verificationCode().setText(emailCode);
        server.replyAlways(QStringLiteral("emailIdp"), QString::fromUtf8(row.method), row.reply);
        awaitTask(row.run(*controller));

        // Shows that the failure came from the server's reply and not from a check made before
        // sending. For the end of a reset it also shows that no log-in followed the refusal.
        EXPECT_EQ(server.requests().last().method, QString::fromUtf8(row.method));
        // Holds for the dropped connection as well, because the clock is not advanced here and the
        // return to idle is not yet due.
        EXPECT_EQ(controller->state(), EmailSignInState::error);
        // A failure must not move the user on. Operations of the other flows are started from the
        // log-in screen too, so any move would be seen.
        EXPECT_EQ(controller->screen(), EmailSignInScreen::login);
        // Checked before the first element is read, which would be undefined on an empty list.
        ASSERT_EQ(errors.size(), 1u);
        try {
            std::rethrow_exception(errors.front());
        } catch (const app::UserFacingAuthException &error) {
            EXPECT_EQ(error.message(), row.english);
            // The cause has to stay attached, since the fixed message no longer tells what the
            // server or the transport reported.
            EXPECT_NE(error.originalException(), nullptr);
        } catch (...) {
            ADD_FAILURE() << "not a user-facing exception";
        }
        const auto classified = app::ErrorHandler::classify(errors.front());
        // Compared by name, so a failed check prints a readable word and not a number.
        EXPECT_EQ(app::appErrorCodeName(classified->code()), app::appErrorCodeName(row.code));
        EXPECT_EQ(classified->message(), row.english);
        // With no Chinese text in the row, the user gets the English one: for the reason unknown,
        // for example, both messages are the same.
        EXPECT_EQ(classified->userMessage(), row.chinese.isEmpty() ? row.english : row.chinese);
    }
    // Checked once after all rows, as no failure may leave a record behind or report a sign-in.
    EXPECT_EQ(storedRecord(), nullptr);
    EXPECT_TRUE(authenticated.empty());
}

// Needs no fixture, as the check is called directly with a text. The rejected rows mostly differ
// from an accepted one in a single point, so a failure points to the rule concerned.
TEST(EmailAddressSyntax, AcceptsNameAtHostDotTopLevel) {
    // The longest local part accepted. A later row adds one more character, making 65, and expects
    // a refusal.
    const QString longLocal = QString(64, u'a');
    // The longest host label accepted; the last row makes it 64 and expects a refusal.
    const QString longLabel = QString(63, u'b');
    const struct Row {
        QString address;
        bool accepted;
    } rows[] = {
        {QStringLiteral("a@b.co"), true},
        {QStringLiteral("first.last@example.com"), true},
        {QStringLiteral("user+tag@mail.example.org"), true},
        {QStringLiteral("o'brien@example.ie"), true},
        {QStringLiteral("UPPER_case-1@Sub-Domain.Example.COM"), true},
        {QStringLiteral("{odd}!#$%&*/=?^`|~@example.com"), true},
        {QStringLiteral("x@123.example.xn--p1ai"), true},
        {longLocal + QStringLiteral("@example.com"), true},
        {QStringLiteral("a@") + longLabel + QStringLiteral(".com"), true},
        {QString(), false},
        {QStringLiteral("plain"), false},
        {QStringLiteral("@example.com"), false},
        {QStringLiteral("a@"), false},
        {QStringLiteral("a@localhost"), false},
        {QStringLiteral("a@example.c"), false},
        {QStringLiteral("a@example.123"), false},
        {QStringLiteral("a@example.-com"), false},
        {QStringLiteral("a..b@example.com"), false},
        {QStringLiteral(".a@example.com"), false},
        {QStringLiteral("a.@example.com"), false},
        {QStringLiteral("a@-example.com"), false},
        {QStringLiteral("a@example-.com"), false},
        {QStringLiteral("a@example..com"), false},
        {QStringLiteral("a@.example.com"), false},
        {QStringLiteral("a@example.com."), false},
        {QStringLiteral("a@@example.com"), false},
        {QStringLiteral("a@b@example.com"), false},
        {QStringLiteral("a b@example.com"), false},
        {QStringLiteral(" a@example.com"), false},
        {QStringLiteral("a@example.com "), false},
        {QStringLiteral("a@exa_mple.com"), false},
        {QStringLiteral("\"quoted\"@example.com"), false},
        {QStringLiteral("a(comment)@example.com"), false},
        {QStringLiteral("a@[127.0.0.1]"), false},
        {QStringLiteral("用户@example.com"), false},
        {QStringLiteral("a@例子.com"), false},
        {QStringLiteral("ä@example.com"), false},
        {longLocal + QStringLiteral("a@example.com"), false},
        {QStringLiteral("a@") + longLabel + QStringLiteral("b.com"), false},
    };
    // Prints the address on failure, since the rows carry no names.
    for (const Row &row : rows)
        EXPECT_EQ(app::isValidEmailAddress(row.address), row.accepted) << row.address.toStdString();
    // The longest address accepted: 254 characters.
    const QString at254 = QString(64, u'x') + u'@' + QString(63, u'a') + u'.' + QString(63, u'b') +
                          u'.' + QString(58, u'c') + QStringLiteral(".io");
    // Guards the sum the next two checks rest on: 64 + 1 + 63 + 1 + 63 + 1 + 58 + 3 = 254. Each
    // part stays within its own limit, so the total length is the one thing under test.
    ASSERT_EQ(at254.size(), 254);
    EXPECT_TRUE(app::isValidEmailAddress(at254));
    // One more letter turns .io into .ioo, still a well-formed ending, so the refusal can come
    // from the length of 255 alone.
    EXPECT_FALSE(app::isValidEmailAddress(at254 + u'o'));
}

// An address the check refuses never reaches the server: the operation ends in the error state
// with the invalid-address exception, shown to the user unchanged.
TEST_F(EmailSignInControllerTest, RefusedAddressesFailBeforeAnyCall) {
    // The operations that need the address. Finishing a reset is among them because it logs in
    // afterwards, and it must fail before the reset call, not between the two.
    const Operation operations[] = {
        [](EmailSignInController &c) { return c.login(); },
        [](EmailSignInController &c) { return c.startRegistration(); },
        [](EmailSignInController &c) { return c.startPasswordReset(); },
        [](EmailSignInController &c) { return c.finishPasswordReset(); },
    };
    // Refused for want of a top-level part: the host example has no dot.
    controller->email().setText(QStringLiteral("user@example"));
    controller->password().setText(emailPassword);
    // No navigation between the rounds, so from the second on each operation starts in the error
    // state left by the one before.
    for (const Operation &operation : operations) {
        errors.clear();
        awaitTask(operation(*controller));
        EXPECT_EQ(controller->state(), EmailSignInState::error);
        ASSERT_EQ(errors.size(), 1u);
        try {
            // A different type from the one used for server and transport failures, so a caller
            // can tell a refused address from a refused request.
            std::rethrow_exception(errors.front());
        } catch (const app::EmailValidationException &error) {
            EXPECT_EQ(error.message(), QStringLiteral("Invalid email address"));
        } catch (...) {
            ADD_FAILURE() << "not the invalid-address exception";
        }
        const auto classified = app::ErrorHandler::classify(errors.front());
        EXPECT_EQ(classified->code(), app::AppErrorCode::validation);
        EXPECT_EQ(classified->userMessage(), QStringLiteral("Invalid email address"));
    }
    // Counts over all four operations, so a single request from any of them would show.
    EXPECT_TRUE(server.requests().isEmpty());
    // Without an e-mail, the code and password steps still go to the server.
    server.replyAlways(QStringLiteral("emailIdp"), QStringLiteral("verifyRegistrationCode"),
                       {.body = quoted(registrationToken)});
    controller->verificationCode().setText(emailCode);
    // The field still holds the refused address. The call goes out all the same, because its body
    // carries the request id and the code but no address.
    awaitTask(controller->verifyRegistrationCode());
    // The first request of the whole test, which confirms again that the four operations above
    // sent none.
    EXPECT_EQ(server.requests().size(), 1);
    EXPECT_EQ(controller->screen(), EmailSignInScreen::completeRegistration);
}

// After a failure with no reply at all the controller goes back to idle one second later, and
// not before; a failure with a reply stays in the error state.
TEST_F(EmailSignInControllerTest, IdleOneSecondAfterAConnectionFailure) {
    // A valid address is needed, or the log-in would end before it reached the connection.
    controller->email().setText(QStringLiteral("user@example.com"));
    controller->password().setText(emailPassword);
    server.replyAlways(QStringLiteral("emailIdp"), QStringLiteral("login"), {.drop = true});
    awaitTask(controller->login());
    ASSERT_EQ(controller->state(), EmailSignInState::error);
    ASSERT_EQ(errors.size(), 1u);
    // Noted after the failure, so the return to idle can be counted by itself.
    const int before = notifications;
    // One millisecond short of the delay, to pin the boundary from below; the next advance brings
    // it to exactly 1000 ms.
    clock.advance(999ms);
    EXPECT_EQ(controller->state(), EmailSignInState::error);
    clock.advance(1ms);
    EXPECT_EQ(controller->state(), EmailSignInState::idle);
    // Going back to idle tells the listeners once, and as the next line shows, it reports no
    // second error.
    EXPECT_EQ(notifications, before + 1);
    EXPECT_EQ(errors.size(), 1u);

    // A refusal with a status keeps the error.
    server.replyAlways(QStringLiteral("emailIdp"), QStringLiteral("login"),
                       {.status = 500, .body = ""});
    awaitTask(controller->login());
    ASSERT_EQ(controller->state(), EmailSignInState::error);
    // Five times the delay, so a return to idle that had been scheduled would have happened by
    // now.
    clock.advance(5s);
    EXPECT_EQ(controller->state(), EmailSignInState::error);

    // A new operation before the second is up cancels the return to idle of the earlier one.
    server.replyAlways(QStringLiteral("emailIdp"), QStringLiteral("login"), {.drop = true});
    awaitTask(controller->login());
    // Half of the delay: the first failure's return to idle is still pending when the next log-in
    // begins.
    clock.advance(500ms);
    server.replyAlways(QStringLiteral("emailIdp"), QStringLiteral("login"),
                       {.status = 500, .body = ""});
    awaitTask(controller->login());
    // Brings the clock to 2500 ms after the dropped connection, well past the 1000 ms at which its
    // return was due. Had it not been cancelled, the state would be idle here, and the user would
    // lose the newer error.
    clock.advance(2s);
    EXPECT_EQ(controller->state(), EmailSignInState::error);
}

// A server that takes the request and never answers counts as no connection too.
TEST_F(EmailSignInControllerTest, NoAnswerInTimeIsAConnectionFailure) {
    // The fixture's client keeps its default timeouts, so a client of its own is built to keep the
    // wait short.
    protocol::ClientTimeouts timeouts;
    // The client is not given the fake clock, so this wait passes in real time; a long value would
    // slow the test by as much.
    timeouts.replyStart = 50ms;
    auto impatient = std::make_shared<protocol::Client>(server.url(), timeouts);
    // A second controller on the same session and clock. Its errors go to the fixture's list, so
    // lastErrorMessage can read them, while the success callback stays empty because no sign-in is
    // expected.
    auto waiting = EmailSignInController::create(
        impatient, session.manager,
        {.onAuthenticated = {},
         .onError = [this](const std::exception_ptr &error) { errors.push_back(error); }},
        clock);
    waiting->email().setText(QStringLiteral("user@example.com"));
    server.replyAlways(QStringLiteral("emailIdp"), QStringLiteral("login"), {.silent = true});
    // Returns once the client has given up waiting, so no advance of the fake clock is needed up
    // to this point.
    awaitTask(waiting->login());
    ASSERT_EQ(waiting->state(), EmailSignInState::error);
    EXPECT_EQ(lastErrorMessage(),
              QStringLiteral("A connection error occurred. Please check your internet connection "
                             "and try again."));
    // The delay before idle does run on the fake clock, and it is the same second as after a
    // dropped connection.
    clock.advance(1s);
    EXPECT_EQ(waiting->state(), EmailSignInState::idle);
}

// While a call runs the controller is loading and takes no second operation; an answer that
// arrives after the user has moved on changes nothing and reports nothing.
TEST_F(EmailSignInControllerTest, OneOperationAtATimeAndLateAnswersAreDropped) {
    // No password is typed, as starting a registration sends the address alone.
    controller->email().setText(QStringLiteral("user@example.com"));
    server.replyAlways(QStringLiteral("emailIdp"), QStringLiteral("startRegistration"),
                       {.status = 400,
                        .body = refusal<protocol::EmailAccountRequestException>(
                            protocol::EmailAccountRequestExceptionReason::tooManyAttempts),
                        .held = true});
    // The task is kept and not awaited: awaiting it here would block, since the reply is held back
    // until it is released below.
    auto first = controller->startRegistration();
    // Waits until the server has the request, so that the checks below surely fall in the middle
    // of the call.
    ASSERT_TRUE(test_support::waitUntil([&] { return server.heldReplies() == 1; }));
    EXPECT_TRUE(controller->isLoading());
    awaitTask(controller->startRegistration());  // ignored
    // Still one: the second start ended without sending anything and without waiting for the held
    // reply.
    EXPECT_EQ(server.requests().size(), 1);

    // Must come before the release, so that the answer finds the user already on another screen.
    controller->navigateTo(EmailSignInScreen::login);
    server.releaseHeld();
    // A QCoro task can be moved but not copied. Awaiting it makes sure the late answer has been
    // dealt with before the state is checked.
    awaitTask(std::move(first));
    // The held answer is a refusal, which would normally give the error state and one reported
    // error. Idle and an empty list show that it was dropped.
    EXPECT_EQ(controller->state(), EmailSignInState::idle);
    EXPECT_EQ(controller->screen(), EmailSignInScreen::login);
    EXPECT_TRUE(errors.empty());
}

// No password, code, token or record text reaches a log line, an error's text or a crash report,
// whatever the operations do.
TEST_F(EmailSignInControllerTest, NoSecretInLogsErrorsOrCrashReports) {
    using LoginReason = protocol::EmailLoginExceptionReason;
    // The exact text the server sends, so the search below also finds a reply written out whole.
    const QByteArray record = emailRecordReply();
    // One list for all three searches, in error texts, crash reports and log lines. A new secret
    // used in the steps has to be added here to be looked for.
    const QStringList secrets{
        emailPassword,     newPassword,       emailCode,  emailAccessToken,
        emailRefreshToken, registrationToken, resetToken, QString::fromUtf8(record)};
    const QByteArray requestIdJson = quoted(emailRequestId.toString(QUuid::WithoutBraces));
    // Bad-request replies that echo what was sent, as a careless server might.
    const QByteArray echo = "echo " + emailPassword.toUtf8() + " " + emailCode.toUtf8();
    // Failing and succeeding replies alternate, so that the flows get far enough to hold real
    // tokens and still pass through their error paths. The order matters, as each token comes from
    // the step before.
    const struct Step {
        const char *method;
        FakeServer::Reply reply;
        Operation run;
    } steps[] = {
        {"startRegistration",
         {.body = requestIdJson},
         [](EmailSignInController &c) { return c.startRegistration(); }},
        {"verifyRegistrationCode",
         {.status = 400, .body = echo},
         [](EmailSignInController &c) { return c.verifyRegistrationCode(); }},
        {"verifyRegistrationCode",
         {.body = quoted(registrationToken)},
         [](EmailSignInController &c) { return c.verifyRegistrationCode(); }},
        {"finishRegistration",
         {.status = 400, .body = echo},
         [](EmailSignInController &c) { return c.finishRegistration(); }},
        {"finishRegistration",
         {.body = record},
         [](EmailSignInController &c) { return c.finishRegistration(); }},
        {"login",
         {.status = 400,
          .body = refusal<protocol::EmailLoginException>(LoginReason::invalidCredentials)},
         [](EmailSignInController &c) { return c.login(); }},
        {"login", {.drop = true}, [](EmailSignInController &c) { return c.login(); }},
        {"login", {.body = record}, [](EmailSignInController &c) { return c.login(); }},
        {"startPasswordReset",
         {.body = requestIdJson},
         [](EmailSignInController &c) { return c.startPasswordReset(); }},
        {"verifyPasswordResetCode",
         {.body = quoted(resetToken)},
         [](EmailSignInController &c) { return c.verifyPasswordResetCode(); }},
        {"finishPasswordReset",
         {.status = 400, .body = echo},
         [](EmailSignInController &c) { return c.finishPasswordReset(); }},
        {"finishPasswordReset",
         {.body = "null"},
         [](EmailSignInController &c) { return c.finishPasswordReset(); }},
    };
    // A default answer, so the log-in made inside the end of a reset has a record to receive. The
    // log-in steps replace it in turn, and the last of them sets the same record again.
    server.replyAlways(QStringLiteral("emailIdp"), QStringLiteral("login"), {.body = record});
    controller->email().setText(QStringLiteral("user@example.com"));
    for (const Step &step : steps) {
        SCOPED_TRACE(step.method);
        // Typed afresh for each step, because moving to a new screen empties one of the two
        // fields, and an empty secret could not leak.
        controller->password().setText(emailPassword);
        controller->verificationCode().setText(emailCode);
        server.replyAlways(QStringLiteral("emailIdp"), QString::fromUtf8(step.method), step.reply);
        awaitTask(step.run(*controller));
        // Longer than the one-second delay, so the return to idle after the dropped connection
        // runs too and anything it logs is captured.
        clock.advance(2s);
    }
    // Five steps are answered with a refusal or a dropped connection. The lower bound keeps the
    // loop below from passing on an empty list.
    EXPECT_GE(errors.size(), 4u);
    for (const std::exception_ptr &error : errors) {
        // The text of what() is copied into a string inside the catch, because the reference to
        // the exception is not to be used after it.
        const QString text = QString::fromUtf8([&] {
            try {
                std::rethrow_exception(error);
            } catch (const std::exception &e) {
                return std::string(e.what());
            }
        }());
        // Handled and recorded as an uncaught error would be.
        app::ErrorHandler::handle(error, std::nullopt, QStringLiteral("Test.operation"));
        // Writes the report that is read back below. The second argument is a made-up stack trace,
        // so no real one is needed.
        app::CrashReporter::recordError(error, QStringLiteral("#0 EmailSignInController"));
        for (const QString &secret : secrets)
            EXPECT_FALSE(text.contains(secret)) << text.toStdString();
    }
    const QDir reports(app::CrashReporter::crashDirectory());
    const QStringList files = reports.entryList(QDir::Files);
    // One report for each error, which shows both that the reports were written and that handling
    // an error adds none of its own here.
    EXPECT_EQ(files.size(), qsizetype(errors.size()));
    for (const QString &name : files) {
        QFile file(reports.filePath(name));
        // A report that cannot be read would look empty and pass the search, so the test stops
        // instead.
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const QString content = QString::fromUtf8(file.readAll());
        for (const QString &secret : secrets)
            EXPECT_FALSE(content.contains(secret)) << content.toStdString();
    }
    // Without any captured line the loop below would pass having checked nothing.
    EXPECT_FALSE(log.lines().isEmpty());
    // Covers the whole test, from the first request to the recording of the errors, since the
    // capture is as old as the fixture.
    for (const QString &line : log.lines())
        for (const QString &secret : secrets)
            EXPECT_FALSE(line.contains(secret)) << line.toStdString();
}

}  // namespace
