/*
 * Runs the sign-in controller and the providers around it against a local fake server, and checks
 * what the error state, the UI state, the session, the log and the widgets make of each outcome. A
 * test chooses the server's reply, then logs in through the controller read from the root scope. A
 * failure becomes an event in the error provider; with a window open, the initializer shows that
 * event as a dialog or toast and clears it. A success puts the record in the session. Tests
 * without a window see the events stay in the provider.
 */
#include "app_fakes.h"
#include "auth_replies.h"
#include "features/auth/auth_error_rules.h"
#include "lib/ui/buttons.h"
#include "lib/ui/overlays.h"
#include "lib/ui/theme.h"
#include "lib/ui/toasts.h"
#include "protocol/auth_modules/sign_in_core/sign_in_core.h"
#include "protocol/auth_modules/sign_in_idp/sign_in_idp.h"
#include "protocol/client/client.h"
#include "protocol/serializer/protocol.h"
#include "protocol/values/json.h"
#include "services/core/core_providers.h"
#include "services/core/secure_store/file_secure_store.h"
#include "services/session/auth_session_manager.h"
#include "services/session/email_sign_in_exceptions.h"
#include "services/session/providers/auth_controller_provider.h"
#include "services/session/sign_in_record_storage.h"
#include "support/await_task.h"
#include "support/fake_clock.h"
#include "support/fake_server.h"
#include "support/temp_dir_fixture.h"
#include "widget_test_helpers.h"
#include "widgets/shared/auth_controller_initializer.h"

#include <QLabel>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

using app::AuthControllerErrorEvent;
using app::AuthControllerUiState;
using app::EmailSignInController;
using app::EmailSignInScreen;
using test_support::awaitTask;
using test_support::waitUntil;

using app_test::jsonText;
using auth_test::loginRefusal;

namespace {

// The log test spells this id out again in its expected line, so the two must change together.
const QUuid providerUserId =
    QUuid::fromString(QStringLiteral("00000000-0000-4000-8000-0000000000f2"));
const QString providerPassword = QStringLiteral("Pw#Provider-7731");
const QString providerAccessToken = QStringLiteral("access-tok-71aa");
const QString providerRefreshToken = QStringLiteral("refresh-tok-0c3b");

// The JSON body of a successful login. Its token and user id are the constants above, so a test
// can recognise them in the session and the log.
QByteArray providerRecordReply() {
    protocol::SignInRecord record;
    record.authStrategy = QStringLiteral("jwt");
    record.token = providerAccessToken;
    record.refreshToken = providerRefreshToken;
    record.authUserId = providerUserId;
    record.scopeNames = {QStringLiteral("user")};
    return jsonText(record.toJson());
}

using ErrorState = std::shared_ptr<const AuthControllerErrorEvent>;

// The providers in a root scope over the run's client, signed in through the session as
// start-up wires it; the controller's clock is a fake one.
class AuthControllerProviders : public test_support::TempDirTest {
protected:
    // The base class goes first, because the secure store file lives in its temporary directory.
    // The overrides put this fixture's client and a controller on the fake clock into the scope;
    // the controller is created only when something first reads its provider.
    void SetUp() override {
        TempDirTest::SetUp();
        auth::registerErrorRules();
        session =
            app_test::wireSessionOnFile(path(QStringLiteral("secure.json")), client.get(), clock);
        root = state::Container::root({app::clientProvider.overrideWithValue(client),
                                       app::authControllerProvider.overrideWith([this] {
                                           return std::make_shared<app::AuthController>(clock);
                                       })});
    }
    // Widgets go before the scope they read from, and the scope before the directory that holds
    // the session's file.
    void TearDown() override {
        window.reset();
        root->dispose();
        TempDirTest::TearDown();
    }

    // Reads through the scope on each call, so the first call creates the controller. The
    // reference is valid only while the scope keeps that controller.
    EmailSignInController &controller() { return *root->read(app::authControllerProvider); }
    // The refusal stands for every later login until another reply is set for the same endpoint,
    // so one call serves several logIn() calls.
    void refuseLogins(protocol::EmailLoginExceptionReason reason) {
        server.replyAlways(QStringLiteral("emailIdp"), QStringLiteral("login"),
                           {.status = 400, .body = loginRefusal(reason)});
    }
    // Runs the login to its end before returning, so callers can check the resulting state
    // directly.
    void logIn() {
        controller().email().setText(QStringLiteral("user@example.com"));
        controller().password().setText(providerPassword);
        awaitTask(controller().login());
    }

    // A shown window: a toast area around a page wrapped in the initializer.
    void openWindow() {
        // Call this before anything reads the controller; the check below expects the scope not to
        // hold one yet.
        window = std::make_unique<QWidget>();
        window->resize(800, 600);
        state::Container::attach(window.get(), root);
        new ui::ThemeHost(window.get());
        area = new ui::ToastArea();
        (new QVBoxLayout(window.get()))->addWidget(area);
        page = new QLabel(QStringLiteral("page"));
        // Built without a parent, the initializer has no way to the scope. Putting it into the
        // toast area, which is already under the window, gives it one.
        initializer = new app::AuthControllerInitializer(page);
        EXPECT_FALSE(root->holds(app::authControllerProvider)) << "read before it has a scope";
        area->setChild(initializer);
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    }
    QList<ui::Overlay *> overlays() const { return ui::Overlay::openOverlays(window.get()); }
    QStringList toastTitles() const { return app_test::toastTitles(area); }

    app_test::LogCapture log;
    // Declared before the client, whose initializer asks it for its address; members are built in
    // this order and destroyed in reverse.
    test_support::FakeServer server;
    test_support::FakeClock clock;
    // The session is wired with a plain pointer to this client, so the client is declared first
    // and outlives it.
    std::shared_ptr<protocol::Client> client = std::make_shared<protocol::Client>(server.url());
    app::AuthSession session;
    std::shared_ptr<state::Container> root;
    std::unique_ptr<QWidget> window;
    ui::ToastArea *area = nullptr;
    QLabel *page = nullptr;
    app::AuthControllerInitializer *initializer = nullptr;
};

// Every report is a new event: the same failure twice, or the very same error object twice,
// notifies twice.
TEST_F(AuthControllerProviders, EqualErrorsAreTwoEvents) {
    std::vector<ErrorState> events;
    auto subscription =
        root->listen(app::authControllerErrorProvider,
                     [&](const ErrorState *, const ErrorState &next) { events.push_back(next); });
    // No window is open here, so no initializer clears the events and the listener sees only what
    // the controller reports.
    refuseLogins(protocol::EmailLoginExceptionReason::invalidCredentials);
    logIn();
    logIn();
    // Exactly two also means that the second login did not reset the state to null first, which
    // would have been a third event.
    ASSERT_EQ(events.size(), 2u);
    ASSERT_NE(events[0], nullptr);
    ASSERT_NE(events[1], nullptr);
    // Compares addresses, not contents. The vector keeps both events alive, so the second cannot
    // reuse the first one's address.
    EXPECT_NE(events[0], events[1]);
    for (const ErrorState &event : events)
        EXPECT_EQ(app::ErrorHandler::classify(event->error)->code(),
                  app::AppErrorCode::invalidCredentials);

    // One exception object reported twice: the events share the error but are themselves distinct,
    // so the second still counts as a change.
    const auto error = std::make_exception_ptr(app::UserFacingAuthException(QStringLiteral("x")));
    root->notifier(app::authControllerErrorProvider).setError(error);
    root->notifier(app::authControllerErrorProvider).setError(error);
    ASSERT_EQ(events.size(), 4u);
    EXPECT_EQ(events[2]->error, events[3]->error);
    EXPECT_NE(events[2], events[3]);

    // Going from an event to null is a change and reaches the listener as a null event, the fifth;
    // going from null to null is not.
    root->notifier(app::authControllerErrorProvider).clear();
    ASSERT_EQ(events.size(), 5u);
    EXPECT_EQ(events.back(), nullptr);
    root->notifier(app::authControllerErrorProvider).clear();
    EXPECT_EQ(events.size(), 5u) << "clearing nothing is no change";
}

// The UI state follows the controller's screen and busy flag as they change.
TEST_F(AuthControllerProviders, UiStateMirrorsScreenAndLoading) {
    // The final argument of listen() delivers the current state at once, which accounts for the
    // first expected entry, the login screen at rest.
    std::vector<AuthControllerUiState> states;
    auto subscription = root->listen(
        app::authControllerUiProvider,
        [&](const AuthControllerUiState *, const AuthControllerUiState &next) {
            states.push_back(next);
        },
        true);
    controller().navigateTo(EmailSignInScreen::startRegistration);
    controller().email().setText(QStringLiteral("new@example.com"));
    // The reply is held back so that the request stays open and the busy flag can be seen; without
    // that it could be over before the check.
    server.replyAlways(QStringLiteral("emailIdp"), QStringLiteral("startRegistration"),
                       {.body = "\"6f9619ff-8b86-4011-b42d-00c04fc964ff\"", .held = true});
    auto running = controller().startRegistration();
    // Wait for the request to reach the server first, so that the busy state is read while the
    // reply is surely outstanding.
    ASSERT_TRUE(waitUntil([&] { return server.heldReplies() == 1; }));
    EXPECT_TRUE(root->read(app::authControllerUiProvider).isLoading);
    server.releaseHeld();
    awaitTask(std::move(running));

    // The move to the verification screen and the end of loading arrive as one state. An extra
    // entry, for instance from typing the address, would fail the comparison.
    const std::vector<AuthControllerUiState> expected{
        {EmailSignInScreen::login, false},
        {EmailSignInScreen::startRegistration, false},
        {EmailSignInScreen::startRegistration, true},
        {EmailSignInScreen::verifyRegistration, false},
    };
    EXPECT_EQ(states, expected);
}

// The UI provider's listener on the controller goes with it: a rebuild replaces it, a disposal
// removes it, and the controller is disposed with its provider.
TEST_F(AuthControllerProviders, ListenerAndControllerGoWithTheirProviders) {
    root->read(app::authControllerUiProvider);
    // Own a share of the controller, so that it can still be examined after the scope has let go
    // of it.
    const std::shared_ptr<EmailSignInController> held = root->read(app::authControllerProvider);
    EXPECT_EQ(held->listenerCount(), 1);
    // Invalidating drops the UI state and the next read rebuilds it. A count of two afterwards
    // would mean the first build's listener was left behind.
    root->invalidate(app::authControllerUiProvider);
    root->read(app::authControllerUiProvider);
    EXPECT_EQ(held->listenerCount(), 1);
    EXPECT_FALSE(held->disposed());

    // TearDown() disposes the same scope again, so a repeated dispose must stay harmless.
    root->dispose();
    EXPECT_EQ(held->listenerCount(), 0);
    EXPECT_TRUE(held->disposed());
    held->email().setText(QStringLiteral("user@example.com"));
    awaitTask(held->login());
    // Nothing earlier in this test contacts the server, so an empty list shows that a disposed
    // controller's login sends no request.
    EXPECT_TRUE(server.requests().isEmpty());
}

// A sign-in stores the record in the session and logs one line that names the auth user by
// id and carries nothing else of the record.
TEST_F(AuthControllerProviders, SignInIsLoggedByTheUserIdOnly) {
    server.replyAlways(QStringLiteral("emailIdp"), QStringLiteral("login"),
                       {.body = providerRecordReply()});
    logIn();
    EXPECT_EQ(controller().state(), app::EmailSignInState::authenticated);
    ASSERT_NE(session.manager->signInRecord(), nullptr);
    EXPECT_EQ(session.manager->signInRecord()->token, providerAccessToken);
    // The whole log is compared, not searched, so any further line, such as one carrying a token
    // or the address, fails the test.
    EXPECT_EQ(log.lines(), QStringList{QStringLiteral("[AuthController] authenticated, authUserId: "
                                                      "00000000-0000-4000-8000-0000000000f2")});
    EXPECT_EQ(root->read(app::authControllerErrorProvider), nullptr);
}

// The initializer keeps its child as it is, and reads the controller once it is in a scope.
TEST_F(AuthControllerProviders, InitializerWrapsItsChildUnchanged) {
    openWindow();
    EXPECT_EQ(initializer->child(), page);
    EXPECT_EQ(page->parentWidget(), initializer);
    EXPECT_EQ(page->text(), QStringLiteral("page"));
    EXPECT_TRUE(page->isVisible());
    // findChildren() searches all levels, so this rules out helper widgets anywhere below the
    // initializer, not just beside the page.
    EXPECT_EQ(initializer->findChildren<QWidget *>(), QList<QWidget *>{page});
    EXPECT_TRUE(root->holds(app::authControllerProvider));
}

// Too many attempts open the "提示" dialog; any other error is a toast; each event is shown once
// and cleared, and the same failure twice shows twice.
TEST_F(AuthControllerProviders, InitializerShowsTooManyAttemptsAsADialogOthersAsToasts) {
    openWindow();
    refuseLogins(protocol::EmailLoginExceptionReason::tooManyAttempts);
    logIn();
    ASSERT_TRUE(waitUntil([&] { return !overlays().isEmpty(); }));
    auto *dialog = qobject_cast<ui::Dialog *>(overlays().last());
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->titleLabel()->text(), QStringLiteral("提示"));
    auto *body = qobject_cast<QLabel *>(dialog->body());
    ASSERT_NE(body, nullptr);
    EXPECT_EQ(body->text(), QStringLiteral("操作过于频繁，请稍后再试"));
    EXPECT_TRUE(area->toasts().isEmpty());
    // The event is already cleared while the dialog is still open; it does not wait for the user
    // to dismiss it.
    EXPECT_EQ(root->read(app::authControllerErrorProvider), nullptr);
    EXPECT_TRUE(log.contains(QStringLiteral(
        "[AuthControllerInitializer] [AppError][tooManyAttempts] TooManyAttemptsException: Too "
        "many failed login attempts. Please try again later.")))
        << log.lines().join(u'\n').toStdString();
    // The dialog must be gone before the next part, which expects its errors to open no overlay.
    QTest::mouseClick(dialog->actions().first(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return overlays().isEmpty(); }));

    refuseLogins(protocol::EmailLoginExceptionReason::invalidCredentials);
    logIn();
    logIn();
    const QString wrong = QStringLiteral("邮箱或密码错误，请检查后重试");
    // Two equal titles show that toasts with the same text are not merged, and that clearing the
    // first event did not swallow the second.
    EXPECT_EQ(toastTitles(), (QStringList{wrong, wrong}));
    EXPECT_TRUE(overlays().isEmpty());
    EXPECT_EQ(root->read(app::authControllerErrorProvider), nullptr);

    // Gone with its widget: later errors stay in the state, unshown.
    delete initializer;
    initializer = nullptr;
    logIn();
    EXPECT_NE(root->read(app::authControllerErrorProvider), nullptr);
    // Still the two toasts from before: the third failure reached the provider but no widget.
    EXPECT_EQ(area->toasts().size(), 2);
}

}  // namespace
