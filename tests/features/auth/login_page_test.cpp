/*
 * Drives the log-in page through its real controller, credential storage and protocol client,
 * against a fake server and with simulated clicks and typing. A test first stores accounts and
 * consent, then opens the page, and then acts and waits, because state, widgets and network
 * replies follow on later turns of the event loop. The provider container ties the parts together:
 * the page under test and the checks read the same controller, so a test can compare the field,
 * the page's state and what was stored or sent. The last tests render the page to image files
 * instead of checking its texts.
 */
#include "app_fakes.h"
#include "auth_replies.h"
#include "features/auth/auth_error_rules.h"
#include "features/auth/pages/login_page.h"
#include "features/auth/pages/login_page_controller.h"
#include "features/auth/pages/login_password_view.h"
#include "features/auth/widgets/password_submit_button.h"
#include "features/auth/widgets/password_text_field.h"
#include "features/auth/widgets/permission_agreement_section.h"
#include "lib/ui/buttons.h"
#include "lib/ui/overlays.h"
#include "lib/ui/plain_label.h"
#include "lib/ui/select.h"
#include "lib/ui/text_field.h"
#include "lib/ui/theme.h"
#include "lib/ui/toasts.h"
#include "lib/ui/toggles.h"
#include "protocol/auth_modules/sign_in_idp/sign_in_idp.h"
#include "protocol/auth_modules/wechat_core/wechat_core.h"
#include "protocol/client/client.h"
#include "protocol/serializer/protocol.h"
#include "protocol/values/json.h"
#include "services/core/core_providers.h"
#include "services/core/external_url_provider.h"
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
#include "support/qt_printers.h"
#include "support/shown_error_view.h"
#include "support/temp_dir_fixture.h"
#include "support/widget_rendering.h"
#include "widget_test_helpers.h"
#include "widgets/shared/app_controls.h"
#include "widgets/shared/auth_controller_initializer.h"

#include <QApplication>
#include <QComboBox>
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

using app::CredentialsStorage;
using auth::LoginPage;
using auth::LoginPageUiState;
using test_support::awaitTask;
using test_support::FakeServer;
using test_support::waitUntil;

using app_test::jsonText;
using app_test::retype;
using auth_test::agreementVersion;
using auth_test::loginRefusal;
using auth_test::strongPassword;

namespace {

const QString otherPassword = QStringLiteral("Zyxwvut987#");
// The toast title expected when the server refuses a log-in with invalidCredentials; the tests of
// a failed sign-in compare against it.
const QString wrongCredentials = QStringLiteral("邮箱或密码错误，请检查后重试");

// The body of a successful log-in. The sign-in test looks for this same access token in the
// session's record, so the two literals must stay equal.
QByteArray loginRecordReply() {
    protocol::SignInRecord record;
    record.authStrategy = QStringLiteral("jwt");
    record.token = QStringLiteral("access-tok-9d1e");
    record.refreshToken = QStringLiteral("refresh-tok-51c0");
    record.authUserId = QUuid::fromString(QStringLiteral("00000000-0000-4000-8000-0000000000a7"));
    record.scopeNames = {QStringLiteral("user")};
    return jsonText(record.toJson());
}

// The request body as the client is expected to send it, compared byte by byte, so field order and
// spacing count. The values are pasted in without JSON escaping: an e-mail or password with a
// quote or a backslash would not give the text a serializer writes.
QByteArray loginBody(const QString &email, const QString &password) {
    return R"({"email":")" + email.toUtf8() + R"(","password":")" + password.toUtf8() +
           R"(","method":"login"})";
}

// One account to store before the page opens. With remember false the e-mail is still listed, but
// its password is not kept, so the page opens with an empty password field for it.
struct Remembered {
    QString email;
    QString password;
    bool remember = false;
};

// The log-in page in a shown window of its own provider scope, over the run's client signed
// out, with the accounts a test remembered and a toast area; errors of the e-mail controller
// are shown by the initializer around the page, as on the real route.
class LoginPageTest : public test_support::TempDirTest {
protected:
    // The base set-up runs first because the session's file lies in the test's temporary
    // directory. The container comes last, since its overrides hand out the client, credentials
    // and clock prepared by then.
    void SetUp() override {
        TempDirTest::SetUp();
        auth::registerErrorRules();
        // The session keeps its sign-in record in a file, while the remembered accounts go to the
        // in-memory secure store. Checks on that store's entries therefore concern the accounts
        // and not the session.
        session =
            app_test::wireSessionOnFile(path(QStringLiteral("secure.json")), client.get(), clock);
        app::AppConfig config;
        // The same version that consent() stores. The page counts consent as given when the two
        // agree, so a test that calls consent() first opens with the box ticked.
        config.agreementVersion = agreementVersion;
        root = state::Container::root(
            {app::clientProvider.overrideWithValue(client),
             app::appConfigProvider.overrideWithValue(config),
             app::credentialsStorageProvider.overrideWithValue(credentials),
             app::clockProvider.overrideWithValue(&clock),
             app::externalUrlOpenerProvider.overrideWithValue([this](const QUrl &url) {
                 // Records the link and reports success, so no browser opens and a test can check
                 // which address was asked for and how often.
                 openedUrls.push_back(url);
                 return true;
             }),
             app::authControllerProvider.overrideWith(
                 [this] { return std::make_shared<app::AuthController>(clock); })});
    }
    // The scope the galleries draw in: the run's client and stores, no clock or link opener.
    void newGalleryRoot() {
        app::AppConfig config;
        config.agreementVersion = agreementVersion;
        root =
            state::Container::root({app::clientProvider.overrideWithValue(client),
                                    app::appConfigProvider.overrideWithValue(config),
                                    app::credentialsStorageProvider.overrideWithValue(credentials),
                                    app::authControllerProvider.overrideWith([this] {
                                        // The controller still runs on the fixture's clock,
                                        // although this scope does not override the clock provider
                                        // itself.
                                        return std::make_shared<app::AuthController>(clock);
                                    })});
    }
    // The widgets and the container go before the base class clears up, while the stores and the
    // client they use still exist.
    void TearDown() override {
        close();
        TempDirTest::TearDown();
    }

    // Saves one account after the other and waits for each, so the order of the list is the order
    // of use: the last entry becomes the newest account, the one the page opens with.
    void remember(const std::vector<Remembered> &accounts) {
        for (const Remembered &account : accounts)
            awaitTask(
                credentials->saveLoginAttempt(account.email, account.password, account.remember));
    }
    // To open with consent already given, call this before open(), as the tests that sign in do.
    void consent() { awaitTask(agreement.saveAcceptedVersion(agreementVersion)); }

    // The e-mail field is null until the remembered accounts are loaded, so its presence marks the
    // form as ready. As with other googletest helpers, a failed ASSERT leaves this function but
    // not the calling test, unless the call is wrapped in ASSERT_NO_FATAL_FAILURE.
    void open(ui::Brightness brightness = ui::Brightness::light) {
        showPage(brightness);
        ASSERT_TRUE(waitUntil([&] { return page->emailField() != nullptr; }));
        QApplication::processEvents();
    }
    // The page in its window, whatever it shows yet.
    void showPage(ui::Brightness brightness = ui::Brightness::light) {
        // A fresh window replaces an earlier one. The container is attached to the window itself,
        // and the page sits further down in it, so the page reads the same providers as the
        // helpers of this fixture.
        window = std::make_unique<QWidget>();
        window->resize(560, 760);
        state::Container::attach(window.get(), root);
        (new ui::ThemeHost(window.get()))
            ->setTheme(ui::themeFor(ui::PaletteName::zinc, brightness), false);
        window->setAutoFillBackground(true);
        area = new ui::ToastArea();
        auto *layout = new QVBoxLayout(window.get());
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(area);
        // The raw pointers to the page and the toast area belong to the window's widget tree. They
        // are valid until close() and must not be used again before the next showPage().
        page = new LoginPage();
        area->setChild(new app::AuthControllerInitializer(page));
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    }
    // The window goes first, so no widget is left listening to a container that is being disposed.
    // A second call does nothing, which matters because the gallery tests close after each picture
    // and TearDown closes once more.
    void close() {
        window.reset();
        if (root)
            root->dispose();
        root.reset();
    }

    app::EmailSignInController &controller() { return *root->read(app::authControllerProvider); }
    // Dereferences the loaded value, so it needs a page whose load has succeeded. The result is a
    // copy: call it again inside a wait, or the wait would look at an old state.
    LoginPageUiState state() { return *root->read(auth::loginPageControllerProvider).value(); }
    QLineEdit *emailEdit() const { return page->emailField()->lineEdit(); }
    // Reaches through the password view, which belongs to the loaded form; use it and the helpers
    // below after open().
    QLineEdit *passwordEdit() const { return page->passwordView()->field()->lineEdit(); }
    bool switchOn() const {
        return page->passwordView()->rememberSwitch()->checkBox()->isChecked();
    }
    auth::PasswordSubmitButton *confirm() const { return page->passwordView()->submitButton(); }
    QStringList toastTitles() const { return app_test::toastTitles(area); }
    // The page follows its state on the next turn of the event loop.
    bool pageShowsState() {
        // Compares the widgets with one snapshot of the state: the remember switch, the consent
        // box and, if there is a select, its chosen row. The texts of the fields are not compared,
        // so tests check those themselves.
        const LoginPageUiState now = state();
        if (switchOn() != now.rememberPassword ||
            page->agreementSection()->checkBox()->isChecked() != now.agreementAccepted)
            return false;
        if (!page->accountSelect())
            return true;
        // The row expected in the select. With saved accounts plain and kept, a selected kept
        // gives 1; an address outside the list gives -1 from indexOf, the same value as no
        // selection, and Qt uses -1 for an empty choice.
        const int index =
            now.selectedEmail ? int(now.savedAccounts.indexOf(*now.selectedEmail)) : -1;
        return page->accountSelect()->comboBox()->currentIndex() == index;
    }
    // Call it after a change to the state and before looking at the switch, the consent box or the
    // select. If the page already agrees with the state it returns at once, so it cannot show that
    // a change has happened.
    void settle() {
        ASSERT_TRUE(waitUntil([&] { return pageShowsState(); }));
    }
    QList<ui::Overlay *> overlays() const { return ui::Overlay::openOverlays(window.get()); }
    // Enters the credentials by typing, which also evaluates the password's rules.
    void typeCredentials(const QString &email, const QString &password) {
        // The e-mail goes first: changing to another address empties the password, so the reverse
        // order would lose what was typed.
        retype(emailEdit(), email);
        retype(passwordEdit(), password);
        QApplication::processEvents();
    }
    void pressConfirm() {
        // A click on a disabled button is ignored by Qt, and the test would fail later in some
        // wait. Checking here names the real cause.
        ASSERT_TRUE(confirm()->isEnabled());
        QTest::mouseClick(confirm(), Qt::LeftButton);
    }

    app_test::LogCapture log;
    // Declared before the client, whose initializer asks the server for its address; members are
    // built in the order they are declared.
    FakeServer server;
    // One clock for the session, the controller and the clock provider, so the times a test
    // computes from it agree with what they see.
    test_support::FakeClock clock;
    std::shared_ptr<protocol::Client> client = std::make_shared<protocol::Client>(server.url());
    app::AuthSession session;
    // Kept as a member of its own, beside the storage built on it, so tests can make a read fail
    // or look at the raw entries.
    std::shared_ptr<app_test::FakeSecureStore> secure =
        std::make_shared<app_test::FakeSecureStore>();
    std::shared_ptr<CredentialsStorage> credentials = std::make_shared<CredentialsStorage>(secure);
    app::PreferencesAgreementStorage agreement;
    QList<QUrl> openedUrls;
    std::shared_ptr<state::Container> root;
    std::unique_ptr<QWidget> window;
    ui::ToastArea *area = nullptr;
    LoginPage *page = nullptr;
};

// ---- Opening ---------------------------------------------------------------------------------

// The remembered accounts cannot be read: the page shows the user's message, not the error's own
// text, with "重试", which reads them again and shows the form with the newest account.
TEST_F(LoginPageTest, AFailedLoadShowsTheMessageAndRetryShowsTheForm) {
    remember({{QStringLiteral("lin@example.com"), strongPassword, true}});
    // Armed after the account is saved, so the failure hits the page's load and not the
    // preparation. It names the read of this account's password and is used up by it, which is why
    // the retry below succeeds without any reset.
    secure->failNext = QStringLiteral("read ") +
                       CredentialsStorage::passwordKey(QStringLiteral("lin@example.com"));
    ASSERT_NO_FATAL_FAILURE(showPage());
    app::OnErrorWidget *error = test_support::shownErrorView(page);
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(error->errorText(), QStringLiteral("发生错误，请稍后重试"));
    ASSERT_NE(error->retryButton(), nullptr);
    EXPECT_EQ(error->retryButton()->text(), QStringLiteral("重试"));
    // While the message is shown there is no form behind it, not even a hidden one.
    EXPECT_EQ(page->emailField(), nullptr);

    QTest::mouseClick(error->retryButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return page->emailField() && page->emailField()->isVisible(); }));
    settle();
    EXPECT_EQ(emailEdit()->text(), QStringLiteral("lin@example.com"));
    EXPECT_EQ(passwordEdit()->text(), strongPassword);
    EXPECT_TRUE(switchOn());
    QApplication::processEvents();
    // An error view may still exist as a child widget after the retry; what counts is that none
    // can be seen.
    for (const app::OnErrorWidget *left : page->findChildren<app::OnErrorWidget *>())
        EXPECT_FALSE(left->isVisible());
}

// One way to open the page: the accounts stored beforehand and what the form must then show. Empty
// strings stand for empty fields, and the select's items are listed newest first, the reverse of
// the remembered list.
struct OpeningCase {
    const char *name;
    std::vector<Remembered> remembered;  // oldest first
    QString email;
    QString password;
    bool rememberPassword;
    QStringList selectItems;  // empty: no select
};

class LoginPageOpening : public LoginPageTest, public ::testing::WithParamInterface<OpeningCase> {};

TEST_P(LoginPageOpening, FillsInTheNewestAccount) {
    const OpeningCase &row = GetParam();
    remember(row.remembered);
    // Left over from an earlier visit: opening replaces both.
    controller().email().setText(QStringLiteral("typed@before.com"));
    controller().password().setText(otherPassword);
    open();
    EXPECT_EQ(emailEdit()->text(), row.email);
    EXPECT_EQ(passwordEdit()->text(), row.password);
    // Checked beside the field, because the controller is what signs in: a field filled without it
    // would look right and send the old password.
    EXPECT_EQ(controller().password().text(), row.password);
    EXPECT_EQ(switchOn(), row.rememberPassword);
    EXPECT_EQ(state().rememberPassword, row.rememberPassword);
    // No account is an absent value in the state, not an empty string, hence the mapping of the
    // empty e-mail.
    EXPECT_EQ(state().selectedEmail,
              row.email.isEmpty() ? std::nullopt : std::optional<QString>(row.email));
    if (row.selectItems.isEmpty()) {
        EXPECT_EQ(page->accountSelect(), nullptr);
        // The accessor could return null while a select is still in the page, so the widget tree
        // is searched as well.
        EXPECT_TRUE(page->findChildren<ui::Select *>().isEmpty());
    } else {
        ASSERT_NE(page->accountSelect(), nullptr);
        QComboBox *combo = page->accountSelect()->comboBox();
        QStringList items;
        for (int i = 0; i < combo->count(); ++i)
            items.push_back(combo->itemText(i));
        EXPECT_EQ(items, row.selectItems);
        EXPECT_EQ(combo->placeholderText(), LoginPage::switchAccountHint);
        EXPECT_EQ(combo->currentText(), row.email);
    }
    // A remembered password is not judged until the field changes.
    EXPECT_FALSE(confirm()->isEnabled());
}

INSTANTIATE_TEST_SUITE_P(, LoginPageOpening,
                         ::testing::Values(OpeningCase{"NoAccount", {}, {}, {}, false, {}},
                                           OpeningCase{"OneAccountWithItsPassword",
                                                       {{"One@Example.com ", strongPassword, true}},
                                                       "one@example.com",
                                                       strongPassword,
                                                       true,
                                                       {}},
                                           OpeningCase{"NewestOfTwoWithoutPassword",
                                                       {{"old@example.com", otherPassword, true},
                                                        {"new@example.com", strongPassword, false}},
                                                       "new@example.com",
                                                       {},
                                                       false,
                                                       {"new@example.com", "old@example.com"}},
                                           OpeningCase{"NewestOfTwoWithPassword",
                                                       {{"old@example.com", otherPassword, false},
                                                        {"new@example.com", strongPassword, true}},
                                                       "new@example.com",
                                                       strongPassword,
                                                       true,
                                                       {"new@example.com", "old@example.com"}}),
                         [](const auto &row) { return std::string(row.param.name); });

// ---- Editing the e-mail and choosing an account ----------------------------------------------

TEST_F(LoginPageTest, TypingAnotherEmailEmptiesThePasswordAndTakesItsRememberFlag) {
    // The account stored last is the one without a remembered password, so the page opens with the
    // switch off and the later change to on can be seen.
    remember(
        {{"kept@example.com", otherPassword, true}, {"plain@example.com", strongPassword, false}});
    open();
    ASSERT_FALSE(switchOn());
    retype(passwordEdit(), strongPassword);
    ASSERT_EQ(controller().password().text(), strongPassword);

    // A remembered account in other letter case: selected, its flag taken, its password not.
    retype(emailEdit(), QStringLiteral("KEPT@Example.com"));
    ASSERT_TRUE(waitUntil([&] { return state().selectedEmail == "kept@example.com"; }));
    settle();
    EXPECT_TRUE(state().rememberPassword);
    EXPECT_TRUE(switchOn());
    EXPECT_EQ(passwordEdit()->text(), QString());
    EXPECT_EQ(controller().password().text(), QString());
    EXPECT_EQ(page->accountSelect()->comboBox()->currentText(), "kept@example.com");
    // Matching ignores letter case, but the field keeps what the user typed and is not rewritten
    // to the stored spelling.
    EXPECT_EQ(emailEdit()->text(), QStringLiteral("KEPT@Example.com"));

    // An unknown address: the switch goes off, nothing is selected in the list.
    retype(passwordEdit(), strongPassword);
    retype(emailEdit(), QStringLiteral("someone@else.org"));
    ASSERT_TRUE(waitUntil([&] { return state().selectedEmail == "someone@else.org"; }));
    settle();
    EXPECT_FALSE(state().rememberPassword);
    EXPECT_FALSE(switchOn());
    EXPECT_EQ(passwordEdit()->text(), QString());
    EXPECT_EQ(page->accountSelect()->comboBox()->currentIndex(), -1);

    // Spaces and letter case alone are no other e-mail: the typed password stays.
    retype(passwordEdit(), strongPassword);
    emailEdit()->setText(QStringLiteral(" SomeOne@else.org "));
    settle();
    EXPECT_EQ(passwordEdit()->text(), strongPassword);

    // An emptied field stands for no account.
    emailEdit()->clear();
    ASSERT_TRUE(waitUntil([&] { return !state().selectedEmail.has_value(); }));
    EXPECT_EQ(passwordEdit()->text(), QString());
}

// An address of 100,000 characters set from outside (the account's, as a password reset from
// the account page sets it): the field holds its start, the controller the whole address until
// the user types.
TEST_F(LoginPageTest, ALongAddressFromOutsideShowsItsStartAndStaysWholeUntilTyped) {
    open();
    // 100,000 letters and the 12 characters of the domain, far more than the field is expected to
    // show.
    const QString address = QString(100'000, QLatin1Char('a')) + QStringLiteral("@example.com");
    controller().email().setText(address);
    test_support::drainEvents();
    // The shortened text may be one character longer than the limit, for the mark at its end. The
    // next check chops that last character off and compares the rest with the start of the
    // address.
    EXPECT_LE(emailEdit()->text().size(), ui::labelTextLength + 1);
    EXPECT_TRUE(address.startsWith(emailEdit()->text().chopped(1))) << "a start of the address";
    // Compared inside EXPECT_TRUE, since EXPECT_EQ would print both long texts on a failure.
    EXPECT_TRUE(controller().email().text() == address) << "kept whole";

    emailEdit()->setFocus();
    emailEdit()->end(false);
    // A single key makes the field's content the user's own: from here the controller holds the
    // shortened text with the x and no longer the whole address.
    QTest::keyClicks(emailEdit(), QStringLiteral("x"));
    test_support::drainEvents();
    EXPECT_EQ(controller().email().text(), emailEdit()->text()) << "the user's own address";
}

TEST_F(LoginPageTest, ChoosingAnAccountFillsItsPasswordAndJudgesItAtOnce) {
    remember(
        {{"keep@example.com", strongPassword, true}, {"bare@example.com", otherPassword, false}});
    open();
    QComboBox *combo = page->accountSelect()->comboBox();
    ASSERT_EQ(combo->itemText(1), "keep@example.com");
    emit combo->activated(1);
    ASSERT_TRUE(waitUntil([&] { return state().selectedEmail == "keep@example.com"; }));
    settle();
    EXPECT_EQ(emailEdit()->text(), "keep@example.com");
    EXPECT_EQ(passwordEdit()->text(), strongPassword);
    EXPECT_TRUE(switchOn());
    EXPECT_EQ(combo->currentIndex(), 1);
    EXPECT_TRUE(confirm()->isEnabled());

    // Back to the account without a remembered password.
    emit combo->activated(0);
    ASSERT_TRUE(waitUntil([&] { return state().selectedEmail == "bare@example.com"; }));
    settle();
    EXPECT_EQ(passwordEdit()->text(), QString());
    EXPECT_FALSE(switchOn());
    EXPECT_FALSE(confirm()->isEnabled());
}

// A remembered password is judged once the caret is placed in it; one from before the rules
// keeps "确认" disabled, chosen from the list or typed.
TEST_F(LoginPageTest, ConfirmFollowsThePasswordRules) {
    // Eight characters, fewer than the eleven that are still refused at the end of this test.
    const QString olderPassword = QStringLiteral("short1A!");
    remember({{"old@example.com", olderPassword, true}, {"new@example.com", strongPassword, true}});
    open();
    ASSERT_EQ(passwordEdit()->text(), strongPassword);
    ASSERT_FALSE(confirm()->isEnabled());
    // The click places the caret and leaves the text as it is, so it is the focus that starts the
    // check of the password.
    QTest::mouseClick(passwordEdit(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return confirm()->isEnabled(); }));

    emit page->accountSelect()->comboBox()->activated(1);
    ASSERT_TRUE(waitUntil([&] { return passwordEdit()->text() == olderPassword; }));
    // The button was enabled before the choice, so this waits for a real change. It comes after
    // the wait for the text because the verdict belongs to the new password.
    ASSERT_TRUE(waitUntil([&] { return !confirm()->isEnabled(); }));
    retype(passwordEdit(), strongPassword.left(11));
    settle();
    EXPECT_FALSE(confirm()->isEnabled()) << "eleven characters";
    // The twelfth character: eleven were refused above, and with this one the password meets the
    // rules.
    QTest::keyClicks(passwordEdit(), QStringLiteral("!"));
    EXPECT_TRUE(waitUntil([&] { return confirm()->isEnabled(); }));
}

TEST_F(LoginPageTest, TheRememberTextAndBoxToggleTheSwitch) {
    open();
    auto *box = page->passwordView()->rememberSwitch()->checkBox();
    QTest::mouseClick(box, Qt::LeftButton);
    settle();
    EXPECT_TRUE(state().rememberPassword);
    EXPECT_TRUE(switchOn());
    // The first click lands in the middle, where QTest clicks by default; this one lands 4 pixels
    // from the right edge, at half height. Both must toggle, so the whole width of the control
    // reacts and not just the box.
    QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(box->width() - 4, box->height() / 2));
    settle();
    EXPECT_FALSE(state().rememberPassword);
    EXPECT_FALSE(switchOn());
}

// ---- Signing in ------------------------------------------------------------------------------

TEST_F(LoginPageTest, WithoutConsentAToastAndNothingRecordedOrSent) {
    open();
    ASSERT_FALSE(state().agreementAccepted);
    typeCredentials(QStringLiteral("user@example.com"), strongPassword);
    pressConfirm();
    ASSERT_TRUE(waitUntil([&] { return !area->toasts().isEmpty(); }));
    EXPECT_EQ(toastTitles(), QStringList{QStringLiteral("请先同意权限协议")});
    // Gathers the texts of the labels in the toast, because the explanation is checked as well as
    // the title.
    const QStringList texts = [&] {
        QStringList all;
        for (QLabel *label : area->toasts().first()->findChildren<QLabel *>())
            all.push_back(label->text());
        return all;
    }();
    EXPECT_TRUE(texts.contains(QStringLiteral("需要同意权限与用户协议后才能登录")));
    // Gives a request or a save that was wrongly started time to arrive; without it the checks for
    // nothing sent and nothing stored could pass too early.
    test_support::drainEvents();
    EXPECT_TRUE(server.requests().isEmpty());
    EXPECT_TRUE(secure->entries.empty());
    EXPECT_TRUE(awaitTask(credentials->getSavedAccounts()).isEmpty());
}

TEST_F(LoginPageTest, TheConsentRowStoresTheVersionInForce) {
    open();
    QTest::mouseClick(page->agreementSection()->checkBox(), Qt::LeftButton);
    // The click starts a save that ends later, so the test waits for the stored version and not
    // just for the ticked box.
    ASSERT_TRUE(waitUntil([&] { return awaitTask(agreement.getAcceptedVersion()).has_value(); }));
    settle();
    EXPECT_TRUE(state().agreementAccepted);
    EXPECT_EQ(awaitTask(agreement.getAcceptedVersion()), agreementVersion);
    EXPECT_TRUE(page->agreementSection()->checkBox()->isChecked());
}

TEST_F(LoginPageTest, TheAttemptIsRecordedBeforeTheCallAlsoWhenItFails) {
    consent();
    remember({{"first@example.com", otherPassword, false}});
    open();
    ASSERT_TRUE(state().agreementAccepted);
    typeCredentials(QStringLiteral(" Second@Example.com"), strongPassword);
    // Clicked after the e-mail is typed, because an address that is not remembered switches this
    // off again.
    QTest::mouseClick(page->passwordView()->rememberSwitch()->checkBox(), Qt::LeftButton);
    ASSERT_TRUE(state().rememberPassword);
    settle();
    // The reply is held back, which keeps the call open long enough to look at the storage before
    // the result is known. With an immediate refusal the test could not tell whether the record
    // was made before or after the call.
    server.replyAlways(
        QStringLiteral("emailIdp"), QStringLiteral("login"),
        {.status = 400,
         .body = loginRefusal(protocol::EmailLoginExceptionReason::invalidCredentials),
         .held = true});
    pressConfirm();
    ASSERT_TRUE(waitUntil([&] { return server.heldReplies() == 1; }));
    // While the call is out, the attempt is already stored with its password.
    EXPECT_EQ(awaitTask(credentials->getSavedAccounts()),
              (QStringList{"second@example.com", "first@example.com"}));
    const auto entry = awaitTask(credentials->getAccountCredentials("second@example.com"));
    ASSERT_TRUE(entry.has_value());
    EXPECT_TRUE(entry->rememberPassword);
    EXPECT_EQ(entry->password, strongPassword);

    server.releaseHeld();
    ASSERT_TRUE(waitUntil([&] { return !area->toasts().isEmpty(); }));
    EXPECT_EQ(toastTitles(), QStringList{wrongCredentials});
    ASSERT_EQ(server.requests().size(), 1);
    const FakeServer::Request &request = server.requests().first();
    EXPECT_EQ(request.endpoint, "emailIdp");
    EXPECT_EQ(request.body, loginBody("Second@Example.com", strongPassword));
    // Signing in happens without a session, so the request must carry no token.
    EXPECT_FALSE(request.headers.contains("authorization"));
    // The failure leaves the record in place.
    EXPECT_EQ(awaitTask(credentials->getAccountCredentials("second@example.com")), entry);
}

TEST_F(LoginPageTest, WrongCredentialsTwiceAreTwoToasts) {
    consent();
    open();
    server.replyAlways(
        QStringLiteral("emailIdp"), QStringLiteral("login"),
        {.status = 400,
         .body = loginRefusal(protocol::EmailLoginExceptionReason::invalidCredentials)});
    typeCredentials(QStringLiteral("user@example.com"), strongPassword);
    pressConfirm();
    ASSERT_TRUE(waitUntil([&] { return area->toasts().size() == 1; }));
    // The second press has to wait until the first attempt has ended, or it would fall into a
    // running call and not count as a second one.
    ASSERT_TRUE(waitUntil([&] { return !controller().isLoading() && page->isVisible(); }));
    pressConfirm();
    // The same message twice must give two toasts, so that the user sees that the second attempt
    // failed too; they are not merged into one.
    ASSERT_TRUE(waitUntil([&] { return area->toasts().size() == 2; }));
    EXPECT_EQ(toastTitles(), (QStringList{wrongCredentials, wrongCredentials}));
    ASSERT_EQ(server.requests().size(), 2);
    for (const FakeServer::Request &request : server.requests()) {
        EXPECT_EQ(request.body, loginBody("user@example.com", strongPassword));
        EXPECT_FALSE(request.headers.contains("authorization"));
    }
    EXPECT_TRUE(overlays().isEmpty());
}

TEST_F(LoginPageTest, TooManyAttemptsOpenTheDialog) {
    consent();
    open();
    // The same status 400 as for wrong credentials: the reason in the body alone decides between a
    // toast and a dialog.
    server.replyAlways(
        QStringLiteral("emailIdp"), QStringLiteral("login"),
        {.status = 400,
         .body = loginRefusal(protocol::EmailLoginExceptionReason::tooManyAttempts)});
    typeCredentials(QStringLiteral("user@example.com"), strongPassword);
    pressConfirm();
    ASSERT_TRUE(waitUntil([&] { return !overlays().isEmpty(); }));
    auto *dialog = qobject_cast<ui::Dialog *>(overlays().last());
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->titleLabel()->text(), QStringLiteral("提示"));
    // The body is a general widget, so the cast is checked before its text is read; the same holds
    // for the overlay above, which need not be a dialog.
    auto *body = qobject_cast<QLabel *>(dialog->body());
    ASSERT_NE(body, nullptr);
    EXPECT_EQ(body->text(), QStringLiteral("操作过于频繁，请稍后再试"));
    EXPECT_TRUE(area->toasts().isEmpty());
}

TEST_F(LoginPageTest, ASuccessfulSignInStoresTheRecord) {
    consent();
    open();
    server.replyAlways(QStringLiteral("emailIdp"), QStringLiteral("login"),
                       {.body = loginRecordReply()});
    typeCredentials(QStringLiteral("user@example.com"), strongPassword);
    pressConfirm();
    // The record is null while signed out, so its appearance marks the end of the sign-in, and the
    // token can be read from it afterwards.
    ASSERT_TRUE(waitUntil([&] { return session.manager->signInRecord() != nullptr; }));
    EXPECT_EQ(session.manager->signInRecord()->token, QStringLiteral("access-tok-9d1e"));
    EXPECT_EQ(controller().state(), app::EmailSignInState::authenticated);
    // Not remembered: the account is listed, its password is not kept.
    EXPECT_EQ(awaitTask(credentials->getSavedAccounts()), QStringList{"user@example.com"});
    // The switch was left off, so the entry exists without a password: an absent value and not an
    // empty text.
    EXPECT_EQ(awaitTask(credentials->getAccountCredentials("user@example.com"))->password,
              std::nullopt);
}

TEST_F(LoginPageTest, TheLinksMoveTheFlowAndNameTheRoute) {
    QStringList routes;
    // Builds its own window because the page needs a navigate callback here. There is no toast
    // area and no initializer around it, so the area pointer stays null and toastTitles() cannot
    // be used in this test.
    window = std::make_unique<QWidget>();
    state::Container::attach(window.get(), root);
    new ui::ThemeHost(window.get());
    page = new LoginPage({.navigate = [&](const QString &path) { routes.push_back(path); }});
    (new QVBoxLayout(window.get()))->addWidget(page);
    window->show();
    ASSERT_TRUE(waitUntil([&] { return page->emailField() != nullptr; }));
    QTest::mouseClick(page->button(QStringLiteral("短信登录")), Qt::LeftButton);
    // The text-message link leaves this flow by naming a route, while the two links below change
    // the controller's screen.
    EXPECT_EQ(routes, QStringList{"/phone-login"});
    QTest::mouseClick(page->button(QStringLiteral("注册")), Qt::LeftButton);
    EXPECT_EQ(controller().screen(), app::EmailSignInScreen::startRegistration);
    // Back to the log-in screen, so the last link starts from the same place as the one before it.
    controller().navigateTo(app::EmailSignInScreen::login);
    QTest::mouseClick(page->button(QStringLiteral("找回密码")), Qt::LeftButton);
    EXPECT_EQ(controller().screen(), app::EmailSignInScreen::requestPasswordReset);
}

TEST_F(LoginPageTest, TheWechatButtonStartsOneAttemptWithThePagesConsent) {
    open();
    ui::Button *wechat = page->button(QStringLiteral("微信一键登录"));
    ASSERT_NE(wechat, nullptr);
    // The first click comes without consent and must end in the toast. The count of one request
    // further down covers this click too.
    QTest::mouseClick(wechat, Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return !area->toasts().isEmpty(); }));
    EXPECT_EQ(toastTitles(), QStringList{QStringLiteral("请先同意权限协议")});

    QTest::mouseClick(page->agreementSection()->checkBox(), Qt::LeftButton);
    settle();
    protocol::WechatWebLoginSessionInit init;
    init.sessionSecret = QStringLiteral("s");
    init.qrConnectUrl = QStringLiteral("https://open.example.com/qr");
    // The expiry is taken from the fake clock, five minutes or 300,000 milliseconds ahead. Taken
    // from the system's time it could already be past for the controller, which lives on the fake
    // clock.
    init.expiresAt = protocol::Timestamp::fromMillisecondsSinceEpoch(
        std::chrono::duration_cast<std::chrono::milliseconds>(
            (clock.now() + std::chrono::minutes(5)).time_since_epoch())
            .count());
    server.replyAlways(QStringLiteral("wechatIdp"), QStringLiteral("createWechatWebLoginSession"),
                       {.body = jsonText(init.toJson())});
    QTest::mouseClick(wechat, Qt::LeftButton);
    // Clicked again while the session is still being requested, and once more below when the event
    // stream is open. Neither may start a second attempt: one request is counted and one link
    // opened.
    QTest::mouseClick(wechat, Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return server.streamOpens().size() == 1; }));
    QTest::mouseClick(wechat, Qt::LeftButton);
    test_support::drainEvents();
    EXPECT_EQ(server.requests().size(), 1);
    EXPECT_EQ(openedUrls, QList<QUrl>{QUrl(init.qrConnectUrl)});

    protocol::WechatWebLoginEvent expired;
    expired.status = QStringLiteral("expired");
    // The outcome arrives over the stream that the attempt opened, in the envelope that names the
    // value's class, and not as a reply to the request.
    server.sendValue(server.streamOpens()[0],
                     jsonText(protocol::Protocol::instance().wrapInEnvelope(expired)));
    // Looks for the title among the toasts instead of comparing the whole list, since the consent
    // toast from the first click may still be there.
    ASSERT_TRUE(waitUntil(
        [&] { return toastTitles().contains(QStringLiteral("登录会话已过期，请重试")); }));
}

// ---- Gallery ---------------------------------------------------------------------------------

TEST_F(LoginPageTest, GalleryLightAndDark) {
    // GALLERY_DIR is set by the build and must be a string literal, as QStringLiteral needs one.
    const QString folder = QStringLiteral(GALLERY_DIR);
    ASSERT_TRUE(QDir().mkpath(folder));
    // The pass without accounts has to come first: the accounts are saved at the end of the loop
    // body and stay in the store for the second pass.
    for (const bool withAccounts : {false, true}) {
        for (const ui::Brightness brightness : {ui::Brightness::light, ui::Brightness::dark}) {
            newGalleryRoot();
            open(brightness);
            // Drawn once the password block has its full height.
            ASSERT_TRUE(waitUntil([&] {
                return page->passwordView()->height() >= page->passwordView()->sizeHint().height();
            }));
            // Rendered at double density: a window of 560 by 760 gives an image of 1120 by 1520
            // pixels, and the ratio set next keeps the drawing in the window's own coordinates.
            QImage image(window->size() * 2, QImage::Format_ARGB32_Premultiplied);
            image.setDevicePixelRatio(2);
            image.fill(Qt::transparent);
            window->render(&image);
            // The dark picture with accounts, for example, is
            // zinc-dark-login-page-saved-accounts.png. Brightness and accounts are both part of
            // the name, so the four pictures do not overwrite each other.
            const QString file =
                QStringLiteral("%1/zinc-%2-login-page%3.png")
                    .arg(folder, brightness == ui::Brightness::dark ? "dark" : "light",
                         withAccounts ? "-saved-accounts" : "");
            ASSERT_TRUE(image.save(file)) << file.toStdString();
            close();
        }
        remember({{"first.account@example.com", otherPassword, false},
                  {"second.account@example.com", strongPassword, true}});
    }
}

// The remembered accounts could not be read: the message and "重试".
TEST_F(LoginPageTest, GalleryOfAFailedLoadLightAndDark) {
    const QString folder = QStringLiteral(GALLERY_DIR);
    ASSERT_TRUE(QDir().mkpath(folder));
    remember({{QStringLiteral("lin@example.com"), strongPassword, true}});
    for (const ui::Brightness brightness : {ui::Brightness::light, ui::Brightness::dark}) {
        // The first pass uses the container from SetUp; close() has dropped it by the second,
        // which needs a new one.
        if (!root)
            newGalleryRoot();
        // Armed again for each picture, because one load uses the failure up and the next would
        // show the form instead of the message.
        secure->failNext = QStringLiteral("read ") +
                           CredentialsStorage::passwordKey(QStringLiteral("lin@example.com"));
        ASSERT_NO_FATAL_FAILURE(showPage(brightness));
        ASSERT_NE(test_support::shownErrorView(page), nullptr);
        const QString file = QStringLiteral("zinc-%1-login-page-failed")
                                 .arg(brightness == ui::Brightness::dark ? "dark" : "light");
        ASSERT_TRUE(test_support::saveRendering(window.get(), folder, file)) << file.toStdString();
        close();
    }
}

}  // namespace
