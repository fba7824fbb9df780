/*
 * Puts a signed-in application window together for one test and takes it apart again. A test calls
 * signIn to store a sign-in record and set the server's answer for the user, then showWindow to
 * build the state container, the window and the router; open pushes a page and calls showWindow
 * itself when there is no window yet. The client, the session and the clock provider share one
 * fake clock, and the server's recorded requests are read back through calls and bodiesOf.
 * TearDown works from the window down to the client and waits until nothing holds the client any
 * more.
 */
#pragma once

// The settings centre and the account page against the fake server, routed as the application
// routes them: a real session over a file of a temporary folder, the real signed-in user state,
// the theme choice on temporary preferences.

#include "app_fakes.h"
#include "features/account/feedback/feedback_case_detail_page.h"
#include "features/account/feedback/feedback_center_page.h"
#include "features/account/settings/edit_account_info.h"
#include "features/account/settings/settings_center_page.h"
#include "features/account/transactions/balance_transaction_export_page.h"
#include "features/account/transactions/balance_transaction_page.h"
#include "lib/router/page_stack.h"
#include "lib/router/router.h"
#include "lib/ui/alert.h"
#include "lib/ui/buttons.h"
#include "lib/ui/overlays.h"
#include "lib/ui/text_field.h"
#include "lib/ui/theme.h"
#include "lib/ui/tile.h"
#include "lib/ui/toasts.h"
#include "protocol/auth_modules/sign_in_core/sign_in_core.h"
#include "protocol/client/client.h"
#include "protocol/features/user/user.h"
#include "services/core/app_theme_settings.h"
#include "services/core/core_providers.h"
#include "services/session/auth_session_manager.h"
#include "services/session/providers/auth_controller_provider.h"
#include "services/session/providers/session_providers.h"
#include "support/await_task.h"
#include "support/drain_events.h"
#include "support/fake_clock.h"
#include "support/fake_server.h"
#include "support/temp_dir_fixture.h"
#include "support/widget_rendering.h"
#include "widget_test_helpers.h"

#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QSettings>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace account_test {

using namespace std::chrono_literals;

// The same id fills the user, auth user and author ids of the findSelf reply and the stored
// sign-in record, so session and reply agree on who is signed in.
inline const QUuid kAccountId =
    QUuid::fromString(QStringLiteral("00000000-0000-4000-8000-0000000000b7"));

// The fields are filled by position in the gallery's rows, so their order matters. std::nullopt
// leaves a field out; the defaults give a name and an address but no picture.
struct AccountProfile {
    std::optional<QString> userName = QStringLiteral("小林");
    std::optional<QString> email = QStringLiteral("lin@example.com");
    std::optional<QString> imageUrl;
};

// Goes through the protocol's own User type and its toJson, so the reply follows that type when
// its fields change.
inline QByteArray accountJson(const AccountProfile &given) {
    protocol::User user;
    user.id = kAccountId;
    user.authUserId = kAccountId;
    user.authorId = kAccountId;
    user.userProfile = std::make_shared<protocol::SignInUserProfile>();
    user.userProfile->authUserId = kAccountId;
    user.userProfile->userName = given.userName;
    user.userProfile->email = given.email;
    user.userProfile->imageUrl = given.imageUrl;
    return app_test::jsonText(user.toJson());
}

// Used in the picture file names and as the suffix of the parameterised test names, so it must
// stay distinct for each mode and free of characters a test name can't hold.
inline QString modeName(ui::Brightness brightness) {
    return brightness == ui::Brightness::dark ? QStringLiteral("dark") : QStringLiteral("light");
}

class AccountFixture : public test_support::TempDirTest {
protected:
    void SetUp() override {
        TempDirTest::SetUp();
        client = std::make_shared<protocol::Client>(server.url());
        client->setClock(clock);
        session =
            app_test::wireSessionOnFile(path(QStringLiteral("secure.json")), client.get(), clock);
        // These two answers are set for all tests of the fixture, so a page that signs out or
        // starts a password reset gets a reply without further scripting.
        server.replyAlways("sign_in_core_module.status", "signOutDevice", {.body = "null"});
        server.replyAlways("emailIdp", "startPasswordReset",
                           {.body = R"("00000000-0000-4000-8000-0000000000c1")"});
    }

    void TearDown() override {
        // A test may end without having shown a window, and then there are no overlays to close.
        if (window)
            for (ui::Overlay *overlay : ui::Overlay::openOverlays(window.get()))
                overlay->done();
        test_support::drainEvents();
        // The window goes before the router because the page stack inside it was given a plain
        // pointer to the router.
        window.reset();
        router.reset();
        test_support::drainEvents();
        if (root)
            root->dispose();
        test_support::drainEvents();
        // Calls left running hold the client, and with it this test's clock: they must end
        // while the clock is here.
        root.reset();
        // The session was wired with a plain pointer to the client, so it is let go before the
        // client is.
        session = {};
        // Watches the client without keeping it alive: after the reset below, it expires when the
        // last running call drops its share.
        const std::weak_ptr<protocol::Client> held = client;
        client.reset();
        // A call still waiting for its answer ends at its time limit, on this test's clock.
        EXPECT_TRUE(test_support::waitUntil([&] {
            // Each poll moves the fake clock on by a second, so a time limit runs out without the
            // test waiting that long in real time.
            clock.advance(std::chrono::seconds(1));
            return held.expired();
        })) << "the client outlives the test";
        TempDirTest::TearDown();
    }

    // Waits until the record is stored, so a window shown afterwards starts signed in. It may be
    // called again with another profile, but a window already shown needs its user state
    // invalidated to fetch the new one.
    void signIn(const AccountProfile &given = {}) {
        server.replyAlways("user", "findSelf", {.body = accountJson(given)});
        auto record = std::make_shared<protocol::SignInRecord>();
        record->authStrategy = QStringLiteral("jwt");
        record->token = QStringLiteral("token");
        record->authUserId = kAccountId;
        test_support::awaitTask(session.manager->storeSignInRecord(record));
    }

    // Opens the same file as the theme settings in showWindow, so a test can seed a choice
    // beforehand or read what was written. QSettings can't be copied; returning it unnamed builds
    // it directly in the caller.
    QSettings preferences() const {
        return QSettings(path(QStringLiteral("prefs.ini")), QSettings::IniFormat);
    }

    // The assertion at the end leaves only this function when it fails, and the calling test
    // carries on.
    void showWindow(ui::Brightness brightness = ui::Brightness::light, QSize size = {900, 760}) {
        const QString prefs = path(QStringLiteral("prefs.ini"));
        // Works on a copy, so the test's own list stays as given; the fixture's overrides are
        // added behind it.
        std::vector<state::Override> overrides = extraOverrides;
        overrides.insert(overrides.end(),
                         {
                             app::clientProvider.overrideWithValue(client),
                             app::sessionManagerProvider.overrideWithValue(
                                 std::shared_ptr<app::SessionManager>(session.manager)),
                             app::clockProvider.overrideWithValue(&clock),
                             app::appThemeSettingsProvider.overrideWith([prefs] {
                                 // The path is captured by value because the settings are opened
                                 // later, after this function's locals may be gone.
                                 return std::make_shared<app::AppThemeSettingsNotifier>([prefs] {
                                     return std::make_unique<QSettings>(prefs,
                                                                        QSettings::IniFormat);
                                 });
                             }),
                         });
        root = state::Container::root(std::move(overrides));
        // Counts the changes of the application key from here on; the subscription is kept in a
        // member so that it outlasts this function.
        keyChanges =
            root->listen(app::appKeyProvider, [this](const auto *, const auto &) { ++resets; });
        window = std::make_unique<QWidget>();
        // The container and the theme are on the window before the router and the page stack are
        // made, so pages are built beneath both.
        state::Container::attach(window.get(), root);
        (new ui::ThemeHost(window.get()))
            ->setTheme(ui::themeFor(ui::PaletteName::zinc, brightness), false);
        window->setAutoFillBackground(true);
        auto *layout = new QVBoxLayout(window.get());
        layout->setContentsMargins(0, 0, 0, 0);
        area = new ui::ToastArea();
        layout->addWidget(area);
        new ui::ToastLayer(window.get());
        router = std::make_unique<router::Router>(
            QList<router::Route>{
                {QStringLiteral("/"), QStringLiteral("home"),
                 [](const router::RouteMatch &) { return new QWidget(); }},
                {QStringLiteral("/settings"), QStringLiteral("settings"),
                 [](const router::RouteMatch &) { return new account::SettingsCenterPage(); }},
                {QStringLiteral("/account/edit"), QStringLiteral("editAccount"),
                 [](const router::RouteMatch &) { return new account::EditAccountInfoPage(); }},
                {QStringLiteral("/balance-transactions"), QStringLiteral("balanceTransactions"),
                 [](const router::RouteMatch &) { return new account::BalanceTransactionPage(); }},
                {QStringLiteral("/balance-transaction-export"),
                 QStringLiteral("balanceTransactionExport"),
                 [](const router::RouteMatch &) {
                     return new account::BalanceTransactionExportPage();
                 }},
                {QStringLiteral("/feedback"), QStringLiteral("feedbackCenter"),
                 [](const router::RouteMatch &) { return new account::FeedbackCenterPage(); }},
                {QStringLiteral("/feedback/:caseId"), QStringLiteral("feedbackDetail"),
                 [](const router::RouteMatch &match) {
                     // The path segment after /feedback/ becomes the argument: /feedback/42 opens
                     // the page for case "42".
                     return new account::FeedbackCaseDetailPage(
                         match.pathParameters.value(QStringLiteral("caseId")));
                 }},
            },
            QStringLiteral("/"));
        stack = new router::PageStack(router.get());
        area->setChild(stack);
        window->resize(size);
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    }

    // Pushes the page over the home, as the panel and the settings do.
    template <class Page>
    Page *open(const QString &location) {
        // Lets a test that needs no special size or brightness skip showWindow; overrides must be
        // set before this point.
        if (!window)
            showWindow();
        router->push(location);
        Page *page = nullptr;
        test_support::waitUntil([&] {
            // The cast gives null while another kind of page is on top, so the wait ends only for
            // the requested type. If it never comes, null is returned, and the caller has to check
            // for it.
            page = qobject_cast<Page *>(stack->topPage());
            return page != nullptr;
        });
        test_support::drainEvents();
        return page;
    }
    account::EditAccountInfoPage *openAccountPage() {
        account::EditAccountInfoPage *page =
            open<account::EditAccountInfoPage>(QStringLiteral("/account/edit"));
        // The name tile marks the page as filled. The result of the wait is not passed on, so a
        // page whose tile stays hidden is still returned once the wait gives up.
        test_support::waitUntil([&] { return page && page->nameTile()->isVisible(); });
        return page;
    }

    QList<ui::Overlay *> overlays() const { return ui::Overlay::openOverlays(window.get()); }
    // Takes the last open overlay as the top one. Null means either that none is open or that the
    // top one is of another type.
    template <class T>
    T *topOverlay() const {
        const auto open = overlays();
        return open.isEmpty() ? nullptr : qobject_cast<T *>(open.last());
    }
    // Matches the method name alone, whichever endpoint it was sent to; each match adds one to the
    // count.
    int calls(const QString &method) const {
        int count = 0;
        for (const auto &request : server.requests())
            count += request.method == method;
        return count;
    }
    QStringList bodiesOf(const QString &method) const {
        QStringList bodies;
        for (const auto &request : server.requests())
            if (request.method == method)
                bodies.push_back(QString::fromUtf8(request.body));
        return bodies;
    }

    void renderGallery(const QString &name, ui::Brightness brightness) const {
        // Animations are brought to their end first, so the picture shows the resting state and
        // not a frame that depends on timing.
        test_support::finishAnimations(window.get());
        test_support::drainEvents();
        // For example, "settings-zinc" in dark mode is saved as "settings-zinc-dark".
        const QString file = QStringLiteral("%1-%2").arg(name, modeName(brightness));
        EXPECT_TRUE(test_support::saveRendering(window.get(), QStringLiteral(GALLERY_DIR), file))
            << file.toStdString();
    }

    // Given before showWindow, such as a scripted file saver.
    std::vector<state::Override> extraOverrides;
    // The server and the clock are declared ahead of the client and so are destroyed after it.
    test_support::FakeServer server;
    test_support::FakeClock clock;
    std::shared_ptr<protocol::Client> client;
    app::AuthSession session;
    std::shared_ptr<state::Container> root;
    state::Subscription keyChanges;
    int resets = 0;
    std::unique_ptr<QWidget> window;
    // Belongs to the window through its layout, so this pointer must not be used once the window
    // is reset.
    ui::ToastArea *area = nullptr;
    std::unique_ptr<router::Router> router;
    router::PageStack *stack = nullptr;
};

}  // namespace account_test
