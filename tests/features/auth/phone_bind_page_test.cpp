/*
 * Runs the phone binding page against a scripted server, from sending a code through its
 * verification to a finish that is either direct or confirmed in a conflict dialog. The fixture
 * supplies a signed-in session, a gate that has found the phone unbound and a router that holds
 * the page. Tests press the page's buttons, then compare the requests byte for byte along with the
 * controller's state, the toasts, the stored token and the route. Requests complete
 * asynchronously, so each step waits for its effect before the next one.
 */
#include "app_fakes.h"
#include "auth_replies.h"
#include "features/auth/auth_error_rules.h"
#include "features/auth/phone/phone_bind_page.h"
#include "features/auth/phone/phone_bind_page_notifier.h"
#include "features/auth/phone/phone_code_form.h"
#include "lib/router/page_stack.h"
#include "lib/router/router.h"
#include "lib/ui/buttons.h"
#include "lib/ui/overlays.h"
#include "lib/ui/text_field.h"
#include "lib/ui/theme.h"
#include "lib/ui/toasts.h"
#include "protocol/auth_modules/sign_in_core/sign_in_core.h"
#include "protocol/auth_modules/sms_core/sms_core.h"
#include "protocol/client/client.h"
#include "protocol/serializer/protocol.h"
#include "protocol/values/json.h"
#include "services/core/core_providers.h"
#include "services/core/secure_store/file_secure_store.h"
#include "services/session/auth_session_manager.h"
#include "services/session/providers/auth_gate_provider.h"
#include "services/session/sign_in_record_storage.h"
#include "support/await_task.h"
#include "support/drain_events.h"
#include "support/fake_clock.h"
#include "support/fake_server.h"
#include "support/temp_dir_fixture.h"
#include "widget_test_helpers.h"

#include <QApplication>
#include <QDir>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <ostream>

using auth::PhoneBindController;
using auth::PhoneBindPage;
using auth::PhoneBindUiState;
using protocol::SmsBindAndLoginDisabledReason;
using protocol::SmsPhoneBindExceptionReason;
using test_support::awaitTask;
using test_support::FakeServer;
using test_support::waitUntil;

using app_test::jsonText;
using app_test::retype;
using auth_test::phone;

namespace {

// The same id is written out in the replies to startBindPhone and in verifyBody(), so the three
// have to change together.
const QUuid requestId = QUuid::fromString(QStringLiteral("00000000-0000-4000-8000-00000000b1d0"));
const QUuid signedInUser =
    QUuid::fromString(QStringLiteral("00000000-0000-4000-8000-0000000000a1"));
// The account that already holds the phone in the conflict cases. It differs from the signed-in
// user, so a switch of accounts can be seen in the stored record.
const QUuid ownerUser = QUuid::fromString(QStringLiteral("00000000-0000-4000-8000-0000000000e2"));
const QString codeSentTitle = QStringLiteral("验证码已发送");
// The part of the dialog text that each conflict shows. The reason for a disabled action is
// appended to it after a blank line.
const QString twoLines =
    QStringLiteral("该手机号已绑定到其他账号。\n若继续，将切换到该手机号对应的原账号，并保留手机号"
                   "在原账号下。");

// Serves both as the session's first record and as the server's answer to a finish. The token
// tells the two apart later.
std::shared_ptr<protocol::SignInRecord> record(const QString &token, const QUuid &user) {
    auto made = std::make_shared<protocol::SignInRecord>();
    made->authStrategy = QStringLiteral("jwt");
    made->token = token;
    made->refreshToken = token + QStringLiteral("-refresh");
    made->authUserId = user;
    made->scopeNames = {QStringLiteral("user")};
    return made;
}

// The defaults describe a verification without a conflict, after which the page finishes by
// itself. Tests name only the fields that differ.
struct Verified {
    bool hasConflict = false;
    bool enabled = true;
    std::optional<SmsBindAndLoginDisabledReason> reason;
    std::optional<QUuid> owner;
};

// Built through the protocol's own class, so the reply has the shape the client parses. The bind
// token is the one finishBody() expects to come back.
QByteArray verifyReply(const Verified &verified) {
    protocol::SmsVerifyBindResultV2 result;
    result.bindToken = QStringLiteral("bind-tok-3c");
    result.hasConflict = verified.hasConflict;
    result.bindAndLoginEnabled = verified.enabled;
    result.bindAndLoginDisabledReason = verified.reason;
    result.expectedConflictOwnerAuthUserId = verified.owner;
    return jsonText(result.toJson());
}

// A refusal is a typed exception in the protocol's envelope with status 400. That lets the page
// tell the reasons apart, which the bare status 500 used elsewhere does not.
FakeServer::Reply refusal(SmsPhoneBindExceptionReason reason) {
    protocol::SmsPhoneBindException refused;
    refused.reason = reason;
    return {.status = 400,
            .body = jsonText(protocol::Protocol::instance().wrapInEnvelope(refused))};
}

// Compared as bytes, so the order of the members counts as well as their values.
QByteArray verifyBody(const QString &code) {
    return R"({"bindRequestId":"00000000-0000-4000-8000-00000000b1d0","verificationCode":")" +
           code.toUtf8() + R"(","method":"verifyBindCodeV2"})";
}

// The owner is pasted in as raw JSON: pass null, or an id with its quotes.
QByteArray finishBody(const QByteArray &owner) {
    return R"({"bindToken":"bind-tok-3c","phone":"13800138000","decision":"bindAndLogin",)"
           R"("expectedConflictOwnerAuthUserId":)" +
           owner + R"(,"method":"finishBindPhoneV2"})";
}

// The page on a router of its own, in a shown window of a provider scope whose session is
// signed in with an unbound phone. The router's redirect stands in for the application's: a
// signed-in user goes to "/" only once the gate says the phone is bound.
class PhoneBindPageTest : public test_support::TempDirTest {
protected:
    // The order matters. The session is signed in and the replies are in place before the gate is
    // watched, because watching it starts the first check of the binding.
    void SetUp() override {
        TempDirTest::SetUp();
        auth::registerErrorRules();
        session =
            app_test::wireSessionOnFile(path(QStringLiteral("secure.json")), client.get(), clock);
        awaitTask(session.manager->storeSignInRecord(record(beforeToken, signedInUser)));
        // The two answers are given in this order: the gate's first check gets false, and the
        // check after a finish gets true.
        server.reply(QStringLiteral("phoneBind"), QStringLiteral("isPhoneBound"),
                     {.body = "false"});
        server.reply(QStringLiteral("phoneBind"), QStringLiteral("isPhoneBound"), {.body = "true"});
        // Each send gets this same request id, so a resend cannot be recognised by the id and has
        // to be counted in the requests.
        server.replyAlways(QStringLiteral("phoneBind"), QStringLiteral("startBindPhone"),
                           {.body = R"("00000000-0000-4000-8000-00000000b1d0")"});
        server.replyAlways(QStringLiteral("phoneBind"), QStringLiteral("finishBindPhoneV2"),
                           {.body = jsonText(record(afterToken, signedInUser)->toJson())});
        root = state::Container::root({app::clientProvider.overrideWithValue(client),
                                       app::appConfigProvider.overrideWithValue(app::AppConfig{}),
                                       app::sessionManagerProvider.overrideWithValue(
                                           std::shared_ptr<app::SessionManager>(session.manager))});
        // Held for the run, as the application's redirect holds it; its first check finds the
        // phone unbound.
        gateWatch = root->listen(app::authGateProvider, [](const auto *, const auto &) {});
        // The first check has to be over before a test begins; otherwise it could still be running
        // during the finish and upset the order of the two answers.
        ASSERT_TRUE(
            waitUntil([&] { return root->read(app::authGateProvider)->phoneBound == false; }));
    }
    // Takes things down from the outside in: the window with its page, the watch on the gate, the
    // container, and the temporary folder last.
    void TearDown() override {
        close();
        gateWatch.close();
        if (root)
            root->dispose();
        root.reset();
        TempDirTest::TearDown();
    }

    // Starts by closing a window that is still open, so a test can call it again, as the gallery
    // does for its second brightness. The container and its session are kept.
    void open(ui::Brightness brightness = ui::Brightness::light) {
        close();
        router = std::make_unique<router::Router>(
            QList<router::Route>{
                {"/bind-phone", "bindPhone",
                 [](const router::RouteMatch &) { return new PhoneBindPage(); }},
                {"/", "home", [](const router::RouteMatch &) { return new QWidget(); }},
                {"/elsewhere", "elsewhere",
                 [](const router::RouteMatch &) { return new QWidget(); }}},
            QStringLiteral("/bind-phone"),
            [this](const router::RouteMatch &target) -> std::optional<QString> {
                // Sends the user back until the gate reports the phone as bound, so arriving at
                // "/" proves that the gate was refreshed first. Other paths pass freely, which the
                // tests that leave the page need.
                if (target.path == u"/" && root->read(app::authGateProvider)->phoneBound != true)
                    return QStringLiteral("/bind-phone");
                return std::nullopt;
            });
        window = std::make_unique<QWidget>();
        window->resize(560, 720);
        state::Container::attach(window.get(), root);
        (new ui::ThemeHost(window.get()))
            ->setTheme(ui::themeFor(ui::PaletteName::zinc, brightness), false);
        window->setAutoFillBackground(true);
        area = new ui::ToastArea();
        // Long enough that a toast does not vanish on its own while a test is still waiting. Tests
        // remove toasts with clearToasts().
        area->setDefaultDuration(600'000);
        auto *layout = new QVBoxLayout(window.get());
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(area);
        area->setChild(new router::PageStack(router.get()));
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        page = qobject_cast<PhoneBindPage *>(area->findChild<router::PageStack *>()->topPage());
        ASSERT_NE(page, nullptr);
        // The page has no form at first, and the helpers below go through form() without a check,
        // so nothing may touch the page before this.
        ASSERT_TRUE(waitUntil([&] { return page->form() != nullptr; }));
        QApplication::processEvents();
    }
    // The page stack inside the window uses the router, so the window goes before it. The area and
    // the page belonged to the window, and their pointers are cleared with it.
    void close() {
        window.reset();
        area = nullptr;
        page = nullptr;
        router.reset();
    }

    PhoneBindUiState state() { return root->read(auth::phoneBindControllerProvider); }
    PhoneBindController &controller() { return root->notifier(auth::phoneBindControllerProvider); }
    auth::PhoneCodeForm *form() const { return page->form(); }
    QLineEdit *phoneEdit() const { return form()->phoneField()->lineEdit(); }
    QLineEdit *codeEdit() const { return form()->codeField()->lineEdit(); }
    // Insisting on a visible button keeps a test from passing by way of a control the user could
    // not reach.
    void press(ui::Button *button) {
        ASSERT_TRUE(button->isVisible()) << button->text().toStdString();
        QTest::mouseClick(button, Qt::LeftButton);
    }
    // No request running, and the page shows what its state says.
    bool settled() {
        // Once a test has left the page there is no form to compare, and that counts as settled.
        if (!page)
            return true;
        // The state changes first and the page re-renders later. Besides the end of loading, this
        // therefore asks that the indicator is gone and that the form shows the code row exactly
        // when a request id exists.
        const PhoneBindUiState now = state();
        return !now.isLoading && !page->showsProgress() &&
               form()->codeRequested() == now.bindRequestId.has_value();
    }
    void settle() {
        ASSERT_TRUE(waitUntil([&] { return settled(); }));
    }

    // Types the phone and sends a code; the page then asks for the code.
    void sendCode() {
        retype(phoneEdit(), phone);
        press(form()->sendButton());
        // Waits for the id first, because the page already counts as settled before a send and
        // settle() alone might return too early.
        ASSERT_TRUE(waitUntil([&] { return state().bindRequestId.has_value(); }));
        settle();
        // Removes the notice about the sent code, so later checks see only the toasts of the step
        // under test.
        clearToasts();
    }
    // Only presses the button. What follows may be a finish, a dialog or a toast, so the caller
    // waits for the one it expects.
    void verify(const QString &code) {
        retype(codeEdit(), code);
        press(form()->verifyButton());
    }
    // Gives null on a timeout, or when the newest overlay is no dialog. Callers assert on the
    // result before using it.
    ui::Dialog *awaitDialog() {
        if (!waitUntil([&] { return !overlays().isEmpty(); }))
            return nullptr;
        return qobject_cast<ui::Dialog *>(overlays().last());
    }
    // Finds the action by its caption and leaves the loop right after the click, because the click
    // may close the dialog that owns the buttons. A missing caption is recorded as a failure.
    void choose(ui::Dialog *dialog, const QString &action) {
        for (ui::Button *button : dialog->actions())
            if (button->text() == action) {
                QTest::mouseClick(button, Qt::LeftButton);
                return;
            }
        ADD_FAILURE() << "no action " << action.toStdString();
    }
    // Sends a code and verifies one that conflicts; the dialog is open.
    ui::Dialog *reachConflict(const Verified &verified) {
        // The reply is scripted before the code is sent, so it is ready whenever the verification
        // arrives.
        server.reply(QStringLiteral("phoneBind"), QStringLiteral("verifyBindCodeV2"),
                     {.body = verifyReply(verified)});
        sendCode();
        verify(QStringLiteral("123456"));
        return awaitDialog();
    }

    QList<ui::Overlay *> overlays() const { return ui::Overlay::openOverlays(window.get()); }
    QStringList toastTitles() const { return app_test::toastTitles(area); }
    void clearToasts() { app_test::clearToasts(area); }
    // Copies the matching requests in the order they arrived, so index 1 is the second call of
    // that method.
    QList<FakeServer::Request> calls(const QString &method) const {
        QList<FakeServer::Request> found;
        for (const FakeServer::Request &request : server.requests())
            if (request.method == method)
                found.push_back(request);
        return found;
    }
    // Gives a position in the list of requests of every method, so the order of different calls
    // can be compared; -1 means none was found.
    qsizetype indexOfFirst(const QString &method, qsizetype from = 0) const {
        for (qsizetype i = from; i < server.requests().size(); ++i)
            if (server.requests()[i].method == method)
                return i;
        return -1;
    }
    // An empty string stands for no stored record.
    QString token() const {
        const auto current = session.manager->signInRecord();
        return current ? current->token : QString();
    }

    const QString beforeToken = QStringLiteral("access-tok-before");
    // The standing reply to a finish carries this token, so finding it in the session means that
    // the reply was stored.
    const QString afterToken = QStringLiteral("access-tok-after");
    app_test::LogCapture log;
    // Declared before the client, which reads the server's address during its construction.
    FakeServer server;
    test_support::FakeClock clock;
    std::shared_ptr<protocol::Client> client = std::make_shared<protocol::Client>(server.url());
    app::AuthSession session;
    std::shared_ptr<state::Container> root;
    state::Subscription gateWatch;
    std::unique_ptr<router::Router> router;
    std::unique_ptr<QWidget> window;
    ui::ToastArea *area = nullptr;
    PhoneBindPage *page = nullptr;
};

// ---- The state ------------------------------------------------------------------------------

TEST(PhoneBindUiStateTest, CopyWithReplacesGivenFieldsAndClearFlagsWin) {
    auto pending = std::make_shared<protocol::SmsVerifyBindResultV2>();
    PhoneBindUiState full;
    full.bindRequestId = requestId;
    full.pendingConflictVerifyResult = pending;
    full.pendingConflictPhone = phone;

    // Without arguments the copy has to equal the source. The pending result is a shared pointer,
    // so the same object is carried over and not duplicated.
    EXPECT_EQ(full.copyWith({}), full);
    const PhoneBindUiState loading = full.copyWith({.isLoading = true});
    EXPECT_TRUE(loading.isLoading);
    EXPECT_EQ(loading.copyWith({}).bindRequestId, requestId);
    EXPECT_EQ(loading.pendingConflictVerifyResult, pending);

    // Gives each field a new value and its clear flag together. The flag has to win, which leaves
    // the default state.
    const PhoneBindUiState cleared = full.copyWith({.bindRequestId = ownerUser,
                                                    .clearBindRequestId = true,
                                                    .clearPendingConflictPhone = true,
                                                    .clearPendingConflictVerifyResult = true,
                                                    .pendingConflictPhone = QStringLiteral("1"),
                                                    .pendingConflictVerifyResult = pending});
    EXPECT_EQ(cleared, PhoneBindUiState{});

    const PhoneBindUiState replaced =
        PhoneBindUiState{}.copyWith({.bindRequestId = ownerUser,
                                     .pendingConflictPhone = phone,
                                     .pendingConflictVerifyResult = pending});
    EXPECT_EQ(replaced.bindRequestId, ownerUser);
    EXPECT_EQ(replaced.pendingConflictPhone, phone);
    EXPECT_EQ(replaced.pendingConflictVerifyResult, pending);
    EXPECT_FALSE(replaced.isLoading);
}

// ---- Without a conflict -----------------------------------------------------------------------

struct DirectCase {
    const char *name;
    std::optional<QUuid> owner;
    // The owner as it must appear in the finish request, already in JSON form.
    QByteArray ownerJson;
};

void PrintTo(const DirectCase &row, std::ostream *out) {
    *out << row.name;
}

class DirectFinish : public PhoneBindPageTest, public ::testing::WithParamInterface<DirectCase> {};

// A verification without a conflict leads to the finish with no further press. The spaces around
// the typed phone and code must not show up in the request bodies.
TEST_P(DirectFinish, SendsTheOwnerItGotStoresTheRecordAndGoesHomeOnceTheGateAnswers) {
    const DirectCase &row = GetParam();
    server.reply(QStringLiteral("phoneBind"), QStringLiteral("verifyBindCodeV2"),
                 {.body = verifyReply({.owner = row.owner})});
    open();
    EXPECT_TRUE(form()->sendButton()->isVisible());
    EXPECT_FALSE(form()->codeField()->isVisible());

    retype(phoneEdit(), QStringLiteral(" 13800138000 "));
    press(form()->sendButton());
    ASSERT_TRUE(waitUntil([&] { return toastTitles() == QStringList{codeSentTitle}; }));
    settle();
    EXPECT_TRUE(form()->codeField()->isVisible());
    EXPECT_FALSE(form()->sendButton()->isVisible());
    EXPECT_EQ(state().bindRequestId, requestId);

    verify(QStringLiteral(" 123456 "));
    // The redirect lets "/" through only after the gate has answered true, so this one condition
    // covers the finish, the stored record and the second check of the binding.
    ASSERT_TRUE(waitUntil([&] { return router->top().location == u"/"; }));

    ASSERT_EQ(calls(QStringLiteral("startBindPhone")).size(), 1);
    EXPECT_EQ(calls(QStringLiteral("startBindPhone"))[0].body,
              R"({"phone":"13800138000","method":"startBindPhone"})");
    ASSERT_EQ(calls(QStringLiteral("verifyBindCodeV2")).size(), 1);
    EXPECT_EQ(calls(QStringLiteral("verifyBindCodeV2"))[0].body,
              verifyBody(QStringLiteral("123456")));
    ASSERT_EQ(calls(QStringLiteral("finishBindPhoneV2")).size(), 1);
    EXPECT_EQ(calls(QStringLiteral("finishBindPhoneV2"))[0].body, finishBody(row.ownerJson));
    // These three calls were made before the new record was stored, so they carry the old token.
    for (const QString &method :
         QStringList{"startBindPhone", "verifyBindCodeV2", "finishBindPhoneV2"})
        EXPECT_EQ(calls(method)[0].headers.value("authorization"), "Bearer " + beforeToken.toUtf8())
            << method.toStdString();

    // One check of the binding after the finish, asked with the new record: the one the
    // stored record started, awaited by the refresh.
    const qsizetype finish = indexOfFirst(QStringLiteral("finishBindPhoneV2"));
    // The search starts at the finish, so the check made during the set-up is not mistaken for
    // this one.
    const qsizetype check = indexOfFirst(QStringLiteral("isPhoneBound"), finish);
    // Also fails when no check was found, since -1 is below a valid index. The position is used as
    // an index right afterwards.
    ASSERT_GT(check, finish);
    // One check from the set-up and one after the finish. A third would mean that storing the
    // record and refreshing the gate had each asked the server.
    EXPECT_EQ(calls(QStringLiteral("isPhoneBound")).size(), 2);
    EXPECT_EQ(server.requests()[check].headers.value("authorization"),
              "Bearer " + afterToken.toUtf8());
    EXPECT_EQ(root->read(app::authGateProvider)->phoneBound, true);
    EXPECT_EQ(token(), afterToken);
    EXPECT_TRUE(overlays().isEmpty());
    EXPECT_EQ(toastTitles(), QStringList{codeSentTitle});
}

// An owner is sent back even when there is no conflict, and a missing one is sent as an explicit
// null instead of being left out.
INSTANTIATE_TEST_SUITE_P(, DirectFinish,
                         ::testing::Values(DirectCase{"WithoutOwnerSendsNull", std::nullopt,
                                                      "null"},
                                           DirectCase{"WithOwnerEchoesIt", ownerUser,
                                                      R"("00000000-0000-4000-8000-0000000000e2")"}),
                         [](const auto &row) { return std::string(row.param.name); });

TEST_F(PhoneBindPageTest, WhileARequestRunsOnlyTheIndicatorShowsAndPressesAreIgnored) {
    // A held reply is kept back until releaseHeld(), which freezes the page in the middle of the
    // request.
    server.replyAlways(QStringLiteral("phoneBind"), QStringLiteral("startBindPhone"),
                       {.body = R"("00000000-0000-4000-8000-00000000b1d0")", .held = true});
    open();
    retype(phoneEdit(), phone);
    press(form()->sendButton());
    ASSERT_TRUE(waitUntil([&] { return server.heldReplies() == 1; }));
    ASSERT_TRUE(waitUntil([&] { return page->showsProgress(); }));
    EXPECT_TRUE(state().isLoading);
    EXPECT_FALSE(form()->isVisible());

    // The buttons are hidden now, so the controller is called directly. Both calls have to end on
    // their own while the first request still runs, without sending a request or showing a toast.
    awaitTask(controller().startBind(page, phone));
    awaitTask(controller().verifyCode(QStringLiteral("123456"), page, phone));
    EXPECT_EQ(calls(QStringLiteral("startBindPhone")).size(), 1);
    EXPECT_TRUE(calls(QStringLiteral("verifyBindCodeV2")).isEmpty());
    EXPECT_TRUE(toastTitles().isEmpty());

    server.releaseHeld();
    settle();
    EXPECT_EQ(phoneEdit()->text(), phone) << "the typed phone survives the indicator";
    EXPECT_TRUE(form()->codeField()->isVisible());
    EXPECT_EQ(toastTitles(), QStringList{codeSentTitle});
}

// ---- Input problems -------------------------------------------------------------------------

enum class Press { send, verify, verifyWithoutPage };

struct InputCase {
    const char *name;
    // Whether a code has been sent before the faulty input, which decides which buttons the page
    // shows.
    bool sendFirst;
    QString phone;
    QString code;
    Press press;
    QString toast;
};

void PrintTo(const InputCase &row, std::ostream *out) {
    *out << row.name;
}

class InputProblems : public PhoneBindPageTest, public ::testing::WithParamInterface<InputCase> {};

TEST_P(InputProblems, ToastOneProblemAndChangeNothing) {
    const InputCase &row = GetParam();
    open();
    if (row.sendFirst)
        sendCode();
    // Replaces the phone after the send, because sendCode() types a valid one of its own.
    retype(phoneEdit(), row.phone);
    // The snapshot and the request count are taken after the typing, so only the press itself can
    // change them.
    const PhoneBindUiState before = state();
    const qsizetype requests = server.requests().size();
    switch (row.press) {
    case Press::send:
        // The first send and the resend are different buttons, and only the one that fits the
        // current stage is visible.
        press(form()->codeRequested() ? form()->resendButton() : form()->sendButton());
        break;
    case Press::verify:
        retype(codeEdit(), row.code);
        press(form()->verifyButton());
        break;
    case Press::verifyWithoutPage:
        // The code row is hidden before a send; the controller still refuses.
        controller().verifyCode(row.code, page, row.phone);
        break;
    }
    ASSERT_TRUE(waitUntil([&] { return !toastTitles().isEmpty(); }));
    // Gives a second toast the chance to appear before the list is compared as a whole.
    QApplication::processEvents();
    EXPECT_EQ(toastTitles(), QStringList{row.toast});
    EXPECT_EQ(state(), before);
    EXPECT_EQ(server.requests().size(), requests);
    EXPECT_TRUE(overlays().isEmpty());
}

// The row with both phone and code blank expects the phone's message. It fixes the order of the
// checks and shows that one problem is reported at a time.
INSTANTIATE_TEST_SUITE_P(
    , InputProblems,
    ::testing::Values(InputCase{"SendWithABlankPhone",
                                false,
                                QStringLiteral("   "),
                                {},
                                Press::send,
                                QStringLiteral("请输入手机号")},
                      InputCase{"ResendWithABlankPhone",
                                true,
                                QString(),
                                {},
                                Press::send,
                                QStringLiteral("请输入手机号")},
                      InputCase{"VerifyWithABlankPhoneBeforeTheCode", true, QStringLiteral(" "),
                                QString(), Press::verify, QStringLiteral("请输入手机号")},
                      InputCase{"VerifyBeforeSending", false, phone, QStringLiteral("123456"),
                                Press::verifyWithoutPage, QStringLiteral("请先发送验证码")},
                      InputCase{"VerifyWithABlankCode", true, phone, QStringLiteral("  "),
                                Press::verify, QStringLiteral("请输入验证码")}),
    [](const auto &row) { return std::string(row.param.name); });

// ---- The conflict dialog --------------------------------------------------------------------

struct ConflictDialogCase {
    const char *name;
    bool enabled;
    std::optional<SmsBindAndLoginDisabledReason> reason;
    QString body;
};

void PrintTo(const ConflictDialogCase &row, std::ostream *out) {
    *out << row.name;
}

class ConflictDialog : public PhoneBindPageTest,
                       public ::testing::WithParamInterface<ConflictDialogCase> {};

// Runs into a conflict, compares the whole dialog and then cancels it. The cancel action works in
// each row, whether or not the other one is enabled.
TEST_P(ConflictDialog, SaysWhyAndOffersOnlyWhatIsAllowed) {
    const ConflictDialogCase &row = GetParam();
    open();
    ui::Dialog *dialog = reachConflict(
        {.hasConflict = true, .enabled = row.enabled, .reason = row.reason, .owner = ownerUser});
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->titleLabel()->text(), QStringLiteral("手机号已绑定其他账号"));
    auto *body = qobject_cast<QLabel *>(dialog->body());
    ASSERT_NE(body, nullptr);
    EXPECT_EQ(body->text(), row.body);
    // As plain text the label keeps the line breaks and shows any markup literally.
    EXPECT_EQ(body->textFormat(), Qt::PlainText);
    QStringList actions;
    for (ui::Button *action : dialog->actions())
        actions.push_back(action->text());
    // Fatal, because the buttons are picked by index below.
    ASSERT_EQ(actions, (QStringList{"取消", "绑定并登录"}));
    EXPECT_EQ(dialog->actions()[0]->variant(), ui::ButtonVariant::outline);
    EXPECT_EQ(dialog->actions()[1]->variant(), ui::ButtonVariant::primary);
    EXPECT_EQ(dialog->actions()[1]->isEnabled(), row.enabled);
    // While the dialog is open the state holds the verification and the phone it was made for. It
    // is not loading, since the page is waiting for the user and not for the server.
    EXPECT_EQ(state().pendingConflictPhone, phone);
    ASSERT_NE(state().pendingConflictVerifyResult, nullptr);
    EXPECT_EQ(state().pendingConflictVerifyResult->bindToken, QStringLiteral("bind-tok-3c"));
    EXPECT_FALSE(state().isLoading);

    if (!row.enabled) {
        // A disabled action does not close the dialog.
        QTest::mouseClick(dialog->actions()[1], Qt::LeftButton);
        QApplication::processEvents();
        EXPECT_EQ(overlays().size(), 1);
    }
    choose(dialog, QStringLiteral("取消"));
    // The closing of the dialog and the controller's clean-up are separate steps, so both are
    // awaited.
    ASSERT_TRUE(
        waitUntil([&] { return overlays().isEmpty() && !state().pendingConflictVerifyResult; }));
    EXPECT_EQ(state().pendingConflictPhone, std::nullopt);
    // Cancelling drops the conflict but keeps the request, so the code row stays and another code
    // can be tried.
    EXPECT_EQ(state().bindRequestId, requestId);
    EXPECT_TRUE(calls(QStringLiteral("finishBindPhoneV2")).isEmpty());
    EXPECT_EQ(token(), beforeToken);
    EXPECT_TRUE(toastTitles().isEmpty());
}

// A reason is shown only when the action is disabled, so the enabled row with a reason has just
// the two lines. Disabled without a reason adds nothing either, while an unknown reason gets a
// general wording.
INSTANTIATE_TEST_SUITE_P(
    , ConflictDialog,
    ::testing::Values(
        ConflictDialogCase{"EnabledWithoutReason", true, std::nullopt, twoLines},
        ConflictDialogCase{"EnabledLeavesAReasonOut", true,
                           SmsBindAndLoginDisabledReason::policyRejected, twoLines},
        ConflictDialogCase{
            "PolicyRejected", false, SmsBindAndLoginDisabledReason::policyRejected,
            QStringLiteral("该手机号已绑定到其他账号。\n若继续，将切换到该手机号对应的原账号，"
                           "并保留手机号在原账号下。\n\n“绑定并登录”当前不可用：当前策略不允"
                           "许执行此操作\n请改用旧账号登录，或先找回旧账号后再处理。")},
        ConflictDialogCase{
            "OldAccountHasDifferentWechat", false,
            SmsBindAndLoginDisabledReason::oldAccountHasDifferentWechat,
            twoLines + QStringLiteral("\n\n“绑定并登录”当前不可用：旧账号已绑定其他微信\n请改"
                                      "用旧账号登录，或先找回旧账号后再处理。")},
        ConflictDialogCase{"UnknownReason", false, SmsBindAndLoginDisabledReason::unknown,
                           twoLines +
                               QStringLiteral("\n\n“绑定并登录”当前不可用：状态暂不可用\n请改用旧账"
                                              "号登录，或先找回旧账号后再处理。")},
        ConflictDialogCase{"DisabledWithoutReason", false, std::nullopt, twoLines}),
    [](const auto &row) { return std::string(row.param.name); });

TEST_F(PhoneBindPageTest, CancelKeepsTheRequestSoAnotherCodeIsVerified) {
    open();
    ui::Dialog *dialog = reachConflict({.hasConflict = true, .owner = ownerUser});
    ASSERT_NE(dialog, nullptr);
    choose(dialog, QStringLiteral("取消"));
    ASSERT_TRUE(
        waitUntil([&] { return overlays().isEmpty() && !state().pendingConflictVerifyResult; }));
    settle();
    EXPECT_TRUE(form()->verifyButton()->isVisible());

    verify(QStringLiteral("654321"));
    ASSERT_TRUE(waitUntil([&] { return calls(QStringLiteral("verifyBindCodeV2")).size() == 2; }));
    // The expected body holds the same request id with the new code, so the second verification
    // continues the first request. The single startBindPhone call below confirms it.
    EXPECT_EQ(calls(QStringLiteral("verifyBindCodeV2"))[1].body,
              verifyBody(QStringLiteral("654321")));
    ASSERT_NE(awaitDialog(), nullptr) << "the server still reports the conflict";
    EXPECT_EQ(calls(QStringLiteral("startBindPhone")).size(), 1);
}

TEST_F(PhoneBindPageTest, AfterAFailedFinishVerifyAsksAgainWithoutAnotherVerification) {
    // Every attempt drops, as the network stack may send a dropped request once more.
    server.replyAlways(QStringLiteral("phoneBind"), QStringLiteral("finishBindPhoneV2"),
                       {.drop = true});
    open();
    ui::Dialog *dialog = reachConflict({.hasConflict = true, .owner = ownerUser});
    ASSERT_NE(dialog, nullptr);
    choose(dialog, QStringLiteral("绑定并登录"));
    // However often the network stack repeats the request, the user sees one message.
    ASSERT_TRUE(waitUntil([&] { return toastTitles().size() == 1; }));
    settle();
    EXPECT_FALSE(log.lines().filter(PhoneBindController::finishTag).isEmpty())
        << log.lines().join(u'\n').toStdString();
    // The verification is kept after the failure. That is what lets the next press on verify open
    // the dialog again.
    EXPECT_NE(state().pendingConflictVerifyResult, nullptr);
    EXPECT_EQ(state().pendingConflictPhone, phone);
    EXPECT_EQ(token(), beforeToken);
    EXPECT_EQ(router->top().location, QStringLiteral("/bind-phone"));
    // The number of attempts is not fixed, so it is remembered and the later count is compared
    // with it.
    const qsizetype droppedFinishes = calls(QStringLiteral("finishBindPhoneV2")).size();
    ASSERT_GE(droppedFinishes, 1);

    server.replyAlways(QStringLiteral("phoneBind"), QStringLiteral("finishBindPhoneV2"),
                       {.body = jsonText(record(afterToken, ownerUser)->toJson())});
    // An empty code is normally refused. Here a decision is still pending, so the press has to
    // open the dialog before the code is looked at.
    codeEdit()->clear();
    press(form()->verifyButton());
    dialog = awaitDialog();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(calls(QStringLiteral("verifyBindCodeV2")).size(), 1);
    choose(dialog, QStringLiteral("绑定并登录"));
    ASSERT_TRUE(waitUntil([&] { return router->top().location == u"/"; }));

    const auto finishes = calls(QStringLiteral("finishBindPhoneV2"));
    // Exactly one more finish after the dropped ones, and each carried the same token and owner.
    ASSERT_EQ(finishes.size(), droppedFinishes + 1);
    for (const FakeServer::Request &finish : finishes)
        EXPECT_EQ(finish.body, finishBody(R"("00000000-0000-4000-8000-0000000000e2")"));
    // The session is now the owner's.
    ASSERT_NE(session.manager->signInRecord(), nullptr);
    // The reply held a record for the phone's owner, so storing it has switched the session to
    // another account.
    EXPECT_EQ(session.manager->signInRecord()->authUserId, ownerUser);
    EXPECT_EQ(root->read(app::authGateProvider)->phoneBound, true);
}

struct RefusalCase {
    const char *name;
    SmsPhoneBindExceptionReason reason;
    QString toast;
    // True when the server no longer accepts the verification, so the page has to start again from
    // the send.
    bool forgetsTheRequest;
};

void PrintTo(const RefusalCase &row, std::ostream *out) {
    *out << row.name;
}

class FinishRefusals : public PhoneBindPageTest,
                       public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(FinishRefusals, ToastAndForgetWhatTheServerNoLongerAccepts) {
    const RefusalCase &row = GetParam();
    server.replyAlways(QStringLiteral("phoneBind"), QStringLiteral("finishBindPhoneV2"),
                       refusal(row.reason));
    open();
    ui::Dialog *dialog = reachConflict({.hasConflict = true, .owner = ownerUser});
    ASSERT_NE(dialog, nullptr);
    choose(dialog, QStringLiteral("绑定并登录"));
    ASSERT_TRUE(waitUntil([&] { return !toastTitles().isEmpty(); }));
    settle();
    // Lets a late second toast or a route change surface before the comparisons.
    QApplication::processEvents();
    EXPECT_EQ(toastTitles(), QStringList{row.toast});
    EXPECT_EQ(token(), beforeToken);
    EXPECT_EQ(router->top().location, QStringLiteral("/bind-phone"));
    if (row.forgetsTheRequest) {
        // Nothing survives here, not even the request id, so the form falls back to the send
        // button.
        EXPECT_EQ(state(), PhoneBindUiState{});
        EXPECT_TRUE(form()->sendButton()->isVisible());
        EXPECT_FALSE(form()->verifyButton()->isVisible());
    } else {
        // Here the refusal keeps both the request and the verification, so the user can decide
        // again without a new code.
        EXPECT_EQ(state().bindRequestId, requestId);
        EXPECT_NE(state().pendingConflictVerifyResult, nullptr);
        EXPECT_TRUE(form()->verifyButton()->isVisible());
    }
}

INSTANTIATE_TEST_SUITE_P(
    , FinishRefusals,
    ::testing::Values(
        RefusalCase{"ConflictStateChanged", SmsPhoneBindExceptionReason::conflictStateChanged,
                    QStringLiteral("账号状态已变化，请重新发送验证码"), true},
        RefusalCase{"BindAndLoginDisabled", SmsPhoneBindExceptionReason::bindAndLoginDisabled,
                    QStringLiteral("当前无法直接切到旧账号，请改用旧账号登录或先找回旧账号"), true},
        // Other reasons are worded by the classifier and keep the decision open.
        RefusalCase{"PhoneAlreadyBound", SmsPhoneBindExceptionReason::phoneAlreadyBound,
                    QStringLiteral("手机号已被绑定"), false}),
    [](const auto &row) { return std::string(row.param.name); });

TEST_F(PhoneBindPageTest, AResendForgetsTheConflict) {
    // The failed finish leaves a pending conflict behind, which is what the resend has to remove.
    server.replyAlways(QStringLiteral("phoneBind"), QStringLiteral("finishBindPhoneV2"),
                       {.status = 500});
    open();
    ui::Dialog *dialog = reachConflict({.hasConflict = true, .owner = ownerUser});
    ASSERT_NE(dialog, nullptr);
    choose(dialog, QStringLiteral("绑定并登录"));
    ASSERT_TRUE(waitUntil([&] { return !toastTitles().isEmpty(); }));
    settle();
    ASSERT_NE(state().pendingConflictVerifyResult, nullptr);
    clearToasts();

    // Something has to stand in the code field for its emptying to be noticed.
    retype(codeEdit(), QStringLiteral("111111"));
    press(form()->resendButton());
    ASSERT_TRUE(waitUntil([&] { return toastTitles() == QStringList{codeSentTitle}; }));
    settle();
    EXPECT_EQ(calls(QStringLiteral("startBindPhone")).size(), 2);
    EXPECT_EQ(state().pendingConflictVerifyResult, nullptr);
    EXPECT_EQ(state().pendingConflictPhone, std::nullopt);
    // The fake server repeats the id, so this shows only that one is present. The two
    // startBindPhone calls above show that it was asked for again.
    EXPECT_EQ(state().bindRequestId, requestId);
    EXPECT_TRUE(codeEdit()->text().isEmpty()) << "the send empties the code field";

    // With a conflict still pending, this press would have reopened the dialog. A second
    // verification on the server shows that it was forgotten.
    verify(QStringLiteral("222222"));
    ASSERT_TRUE(waitUntil([&] { return calls(QStringLiteral("verifyBindCodeV2")).size() == 2; }));
    EXPECT_EQ(calls(QStringLiteral("verifyBindCodeV2"))[1].body,
              verifyBody(QStringLiteral("222222")));
}

// ---- Leaving the page -----------------------------------------------------------------------

enum class Stage { nothingSent, codeSent };

struct LeaveCase {
    const char *name;
    Stage stage;
    // The call that is running when the page is left. For finishBindPhoneV2 the verification
    // before it is answered normally and leads on by itself.
    QString heldMethod;
    // Made when the test runs, not when the table is registered.
    FakeServer::Reply (*reply)();
    // A finish that succeeds is stored even though the page has gone.
    bool recordStored;
};

void PrintTo(const LeaveCase &row, std::ostream *out) {
    *out << row.name;
}

class LeavingMidRequest : public PhoneBindPageTest,
                          public ::testing::WithParamInterface<LeaveCase> {};

TEST_P(LeavingMidRequest, ShowsNothingAndGoesNowhere) {
    const LeaveCase &row = GetParam();
    // No conflict, so a verification goes straight on to the finish. The rows that hold the
    // verification itself replace this reply below.
    server.reply(QStringLiteral("phoneBind"), QStringLiteral("verifyBindCodeV2"),
                 {.body = verifyReply({})});
    open();
    if (row.stage == Stage::codeSent)
        sendCode();
    // Set after the first send, so getting to the wanted stage is not held up; only the call under
    // test waits.
    FakeServer::Reply held = row.reply();
    held.held = true;
    server.replyAlways(QStringLiteral("phoneBind"), row.heldMethod, held);
    if (row.stage == Stage::codeSent)
        verify(QStringLiteral("123456"));
    else {
        retype(phoneEdit(), phone);
        press(form()->sendButton());
    }
    ASSERT_TRUE(waitUntil([&] { return server.heldReplies() == 1; }));
    // Makes sure that the page is left during the intended request and not an earlier one.
    ASSERT_EQ(server.requests().last().method, row.heldMethod);

    // The controller lives on in the running request; it is gone once that has ended.
    std::weak_ptr<PhoneBindController> running = controller().shared_from_this();
    const QPointer<PhoneBindPage> left = page;
    // The reply is released only after the page has been destroyed, so the controller continues
    // without its page. The QPointer turns null by itself when that happens.
    router->go(QStringLiteral("/elsewhere"));
    ASSERT_TRUE(waitUntil([&] { return left.isNull(); }));
    page = nullptr;
    server.releaseHeld();
    // The controller going away marks the end of its work. Checking earlier could miss a toast or
    // a dialog that was still to come.
    ASSERT_TRUE(waitUntil([&] { return running.expired(); }));
    QApplication::processEvents();

    EXPECT_TRUE(toastTitles().isEmpty()) << toastTitles().join(u'|').toStdString();
    EXPECT_TRUE(overlays().isEmpty());
    EXPECT_EQ(router->top().location, QStringLiteral("/elsewhere"));
    EXPECT_EQ(token(), row.recordStored ? afterToken : beforeToken);
    // Failures that arrive after the page was left are not logged under the controller's name
    // either.
    EXPECT_TRUE(log.lines().filter(QStringLiteral("PhoneBindController")).isEmpty())
        << log.lines().join(u'\n').toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    , LeavingMidRequest,
    ::testing::Values(
        LeaveCase{
            "SendSucceeds", Stage::nothingSent, QStringLiteral("startBindPhone"),
            [] { return FakeServer::Reply{.body = R"("00000000-0000-4000-8000-00000000b1d0")"}; },
            false},
        LeaveCase{"SendFails", Stage::nothingSent, QStringLiteral("startBindPhone"),
                  [] { return FakeServer::Reply{.status = 500}; }, false},
        LeaveCase{"VerifyConflicts", Stage::codeSent, QStringLiteral("verifyBindCodeV2"),
                  [] {
                      return FakeServer::Reply{
                          .body = verifyReply({.hasConflict = true, .owner = ownerUser})};
                  },
                  false},
        LeaveCase{"VerifyFails", Stage::codeSent, QStringLiteral("verifyBindCodeV2"),
                  [] { return refusal(SmsPhoneBindExceptionReason::invalid); }, false},
        LeaveCase{"FinishFails", Stage::codeSent, QStringLiteral("finishBindPhoneV2"),
                  [] { return FakeServer::Reply{.status = 500}; }, false},
        LeaveCase{"FinishRefused", Stage::codeSent, QStringLiteral("finishBindPhoneV2"),
                  [] { return refusal(SmsPhoneBindExceptionReason::conflictStateChanged); }, false},
        LeaveCase{"FinishSucceeds", Stage::codeSent, QStringLiteral("finishBindPhoneV2"),
                  [] {
                      // Written out because the table has no fixture to ask. The token must stay
                      // equal to afterToken, which the test compares with.
                      return FakeServer::Reply{
                          .body = jsonText(
                              record(QStringLiteral("access-tok-after"), signedInUser)->toJson())};
                  },
                  true}),
    [](const auto &row) { return std::string(row.param.name); });

TEST_F(PhoneBindPageTest, ComingBackToThePageStartsAfresh) {
    open();
    sendCode();
    ASSERT_TRUE(form()->verifyButton()->isVisible());
    router->go(QStringLiteral("/elsewhere"));
    // Waits for the old controller's state to be released. Coming back sooner could find the old
    // request id still there.
    ASSERT_TRUE(waitUntil([&] { return !root->holds(auth::phoneBindControllerProvider); }));
    router->go(QStringLiteral("/bind-phone"));
    // The router has built another page and open() is not involved, so the test fetches the
    // pointer and waits for the form itself.
    page = qobject_cast<PhoneBindPage *>(area->findChild<router::PageStack *>()->topPage());
    ASSERT_NE(page, nullptr);
    ASSERT_TRUE(waitUntil([&] { return page->form() != nullptr; }));
    settle();
    EXPECT_EQ(state(), PhoneBindUiState{});
    EXPECT_TRUE(form()->sendButton()->isVisible());
    EXPECT_TRUE(phoneEdit()->text().isEmpty());
}

// ---- Gallery ---------------------------------------------------------------------------------

TEST_F(PhoneBindPageTest, GalleryLightAndDark) {
    const QString folder = QStringLiteral(GALLERY_DIR);
    ASSERT_TRUE(QDir().mkpath(folder));
    // Draws the window at double density: 560 by 720 units become 1120 by 1440 pixels. The pixel
    // ratio lets the window paint in its usual units.
    const auto save = [&](const QString &name, ui::Brightness brightness) {
        QImage image(window->size() * 2, QImage::Format_ARGB32_Premultiplied);
        image.setDevicePixelRatio(2);
        // A new QImage has undefined contents, so it is cleared before the window is drawn over
        // it.
        image.fill(Qt::transparent);
        window->render(&image);
        const QString file =
            QStringLiteral("%1/zinc-%2-%3.png")
                .arg(folder, brightness == ui::Brightness::dark ? "dark" : "light", name);
        ASSERT_TRUE(image.save(file)) << file.toStdString();
    };
    server.replyAlways(QStringLiteral("phoneBind"), QStringLiteral("verifyBindCodeV2"),
                       {.body = verifyReply({.hasConflict = true, .owner = ownerUser})});
    for (const ui::Brightness brightness : {ui::Brightness::light, ui::Brightness::dark}) {
        open(brightness);
        save(QStringLiteral("phone-bind-page"), brightness);
        sendCode();
        retype(codeEdit(), QStringLiteral("123456"));
        QApplication::processEvents();
        save(QStringLiteral("phone-bind-code-page"), brightness);

        press(form()->verifyButton());
        ui::Dialog *dialog = awaitDialog();
        ASSERT_NE(dialog, nullptr);
        // The dialog would otherwise be caught in the middle of its opening animation.
        test_support::finishAnimations(window.get());
        save(QStringLiteral("phone-bind-conflict-dialog"), brightness);
        choose(dialog, QStringLiteral("取消"));
        ASSERT_TRUE(waitUntil(
            [&] { return overlays().isEmpty() && !state().pendingConflictVerifyResult; }));
        settle();

        // Changes only the reply. The request and the typed code outlast the cancelled dialog, so
        // pressing verify again is enough to get the disabled variant.
        server.replyAlways(
            QStringLiteral("phoneBind"), QStringLiteral("verifyBindCodeV2"),
            {.body = verifyReply({.hasConflict = true,
                                  .enabled = false,
                                  .reason = SmsBindAndLoginDisabledReason::policyRejected,
                                  .owner = ownerUser})});
        press(form()->verifyButton());
        dialog = awaitDialog();
        ASSERT_NE(dialog, nullptr);
        test_support::finishAnimations(window.get());
        save(QStringLiteral("phone-bind-conflict-dialog-disabled"), brightness);
        choose(dialog, QStringLiteral("取消"));
        ASSERT_TRUE(waitUntil(
            [&] { return overlays().isEmpty() && !state().pendingConflictVerifyResult; }));
        settle();
        // Puts the enabled variant back, because the next brightness begins with it.
        server.replyAlways(QStringLiteral("phoneBind"), QStringLiteral("verifyBindCodeV2"),
                           {.body = verifyReply({.hasConflict = true, .owner = ownerUser})});
    }
}

}  // namespace
