/*
 * Runs the real account panel in one window, with the client, session and state container joined
 * the way a test needs them. SetUp builds the client and session on the fake clock; signIn scripts
 * the user's answer and stores a record; showWindow builds the container, router and page stack;
 * openPanel shows the sheet and waits for the user state. Tests then read the outcome through the
 * overlay, route and request helpers. signIn works before showWindow, but root, router, stack and
 * the overlay helpers need a window. TearDown takes the pieces down in order and then waits until
 * nothing holds the client.
 */
#pragma once

// The account panel in a sheet over a routed window, against the fake server: a real session
// over a file of a temporary folder, the real signed-in user state, and routes that stand for
// the pages the panel opens.

#include "app_fakes.h"
#include "lib/router/page_stack.h"
#include "lib/router/router.h"
#include "lib/ui/buttons.h"
#include "lib/ui/overlays.h"
#include "lib/ui/theme.h"
#include "lib/ui/tile.h"
#include "lib/ui/toasts.h"
#include "protocol/auth_modules/sign_in_core/sign_in_core.h"
#include "protocol/client/client.h"
#include "protocol/features/socializes/socializes.h"
#include "protocol/features/user/user.h"
#include "services/core/core_providers.h"
#include "services/session/auth_session_manager.h"
#include "services/session/providers/auth_controller_provider.h"
#include "services/session/providers/session_providers.h"
#include "shared/account_panel/account_view.h"
#include "shared/account_panel/author_balance.h"
#include "support/await_task.h"
#include "support/drain_events.h"
#include "support/fake_clock.h"
#include "support/fake_server.h"
#include "support/temp_dir_fixture.h"
#include "widget_test_helpers.h"
#include "widgets/shared/app_dialogs.h"

#include <QDir>
#include <QLabel>
#include <QPainter>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace account_panel_test {

using namespace std::chrono_literals;

// n must stay within 0 to 99, because it is padded to two digits that complete the last group of
// twelve: 1 ends the id in 01 and 12 ends it in 12.
inline QUuid userIdOf(int n) {
    return QUuid::fromString(
        QStringLiteral("00000000-0000-4000-8000-0000000000%1").arg(n, 2, 10, QChar(u'0')));
}

// One id fills the user, the sign-in user and the role, and exactly one of authorId and viewerId
// is set. That choice is what makes the panel treat the user as an author or a learner.
inline QByteArray userJson(const QUuid &id, bool author) {
    protocol::User user;
    user.id = id;
    user.authUserId = id;
    if (author)
        user.authorId = id;
    else
        user.viewerId = id;
    return app_test::jsonText(user.toJson());
}

// The author id is that of user 1 whoever is signed in, so tests tell balances apart by their
// points.
inline QByteArray balanceJson(std::int64_t points) {
    protocol::AuthorBalance balance;
    balance.authorId = userIdOf(1);
    balance.balance = points;
    return app_test::jsonText(balance.toJson());
}

// Serves both as the suffix of a picture's name and as the name of a parameterized test, so it
// must stay plain letters that gtest accepts.
inline QString modeName(ui::Brightness brightness) {
    return brightness == ui::Brightness::dark ? QStringLiteral("dark") : QStringLiteral("light");
}

class AccountPanelFixture : public test_support::TempDirTest {
protected:
    void SetUp() override {
        TempDirTest::SetUp();
        client = std::make_shared<protocol::Client>(server.url());
        client->setClock(clock);
        session =
            app_test::wireSessionOnFile(path(QStringLiteral("secure.json")), client.get(), clock);
        // A default answer for tests that sign out without caring how. The sign-out test replaces
        // it with a held one.
        server.replyAlways("sign_in_core_module.status", "signOutDevice", {.body = "null"});
    }

    // Events are drained between the steps so that work queued by closing one object runs before
    // the next one goes.
    void TearDown() override {
        if (window)
            for (ui::Overlay *overlay : ui::Overlay::openOverlays(window.get()))
                overlay->done();
        test_support::drainEvents();
        // The window goes before the router because the page stack inside it was built on a raw
        // pointer to that router.
        window.reset();
        router.reset();
        test_support::drainEvents();
        // Checked apart from the window: a test may have dropped its window and disposed this
        // container already, in which case dispose runs a second time here.
        if (root)
            root->dispose();
        test_support::drainEvents();
        // Calls left running hold the client, and with it this test's clock: they must end
        // while the clock is here.
        root.reset();
        session = {};
        // A weak pointer watches the client without keeping it alive, so it expires exactly when
        // the last owner lets go.
        const std::weak_ptr<protocol::Client> held = client;
        client.reset();
        // A call still waiting for its answer ends at its time limit, on this test's clock.
        EXPECT_TRUE(test_support::waitUntil([&] {
            // Each poll moves the fake time by one second, so a long time limit passes in a few
            // real moments.
            clock.advance(std::chrono::seconds(1));
            return held.expired();
        })) << "the client outlives the test";
        TempDirTest::TearDown();
    }

    // The answer for findSelf must be in place before the record is stored, since a container that
    // is already running reacts to the new sign-in by loading the user. Calling it again later in
    // a test switches to another user.
    void signIn(const QUuid &id, bool author) {
        server.replyAlways("user", "findSelf", {.body = userJson(id, author)});
        auto record = std::make_shared<protocol::SignInRecord>();
        record->authStrategy = QStringLiteral("jwt");
        record->token = QStringLiteral("token-") + id.toString(QUuid::WithoutBraces);
        record->authUserId = id;
        test_support::awaitTask(session.manager->storeSignInRecord(record));
    }

    // The ASSERT inside ends only this function, so a caller carries on after a window that was
    // not exposed. It may be called again once the previous window is reset; it then replaces the
    // container, router and stack.
    void showWindow(ui::Brightness brightness = ui::Brightness::light, QSize size = {900, 700}) {
        app::AppConfig config;
        // Two lines of text, the first starting with the words the agreement test waits for.
        config.agreementText = QStringLiteral("第一条 用户应遵守本协议。\n第二条 隐私受保护。");
        root = state::Container::root({
            app::clientProvider.overrideWithValue(client),
            app::appConfigProvider.overrideWithValue(config),
            app::sessionManagerProvider.overrideWithValue(
                std::shared_ptr<app::SessionManager>(session.manager)),
            app::clockProvider.overrideWithValue(&clock),
            app::agreementStorageProvider.overrideWithValue(
                std::make_shared<app_test::FakeAgreementStorage>()),
        });
        // Counts the changes of the app key. The sign-out test expects 0 until the server has
        // answered and 1 afterwards.
        keyChanges =
            root->listen(app::appKeyProvider, [this](const auto *, const auto &) { ++resets; });
        window = std::make_unique<QWidget>();
        state::Container::attach(window.get(), root);
        (new ui::ThemeHost(window.get()))
            ->setTheme(ui::themeFor(ui::PaletteName::zinc, brightness), false);
        window->setAutoFillBackground(true);
        auto *layout = new QVBoxLayout(window.get());
        layout->setContentsMargins(0, 0, 0, 0);
        area = new ui::ToastArea();
        layout->addWidget(area);
        new ui::ToastLayer(window.get());
        // Builds a factory for blank pages, enough for tests that look at the route and not at its
        // content. The captured name points to a string literal, so it stays valid for as long as
        // the router keeps the factory.
        const auto page = [](const char *name) {
            return [name](const router::RouteMatch &) {
                auto *made = new QWidget();
                made->setObjectName(QString::fromLatin1(name));
                return made;
            };
        };
        router = std::make_unique<router::Router>(
            QList<router::Route>{
                {QStringLiteral("/"), QStringLiteral("home"), page("home")},
                {QStringLiteral("/settings"), QStringLiteral("settings"), page("settings")},
                {QStringLiteral("/feedback"), QStringLiteral("feedbackCenter"), page("feedback")},
                {QStringLiteral("/balance-transactions"), QStringLiteral("balanceTransactions"),
                 page("transactions")},
            },
            QStringLiteral("/"));
        stack = new router::PageStack(router.get());
        area->setChild(stack);
        window->resize(size);
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    }

    // Opens the panel in its sheet as the home's menu does; the panel once its user is known.
    account_panel::AccountView *openPanel() {
        // A test that needs another theme or size, or a listener in place before the panel, calls
        // showWindow itself first.
        if (!window)
            showWindow();
        // The task lasts as long as the sheet is open, so its result is dropped here; waiting for
        // it would block the test.
        QCoro::connect(app::showAppSheet([] { return new account_panel::AccountView(); },
                                         stack->topPage(), ui::SheetSide::left),
                       window.get(), [](const QVariant &) {});
        test_support::drainEvents();
        account_panel::AccountView *found = nullptr;
        // The wait's result is not checked, so the panel is null if it did not appear in time.
        // findChild gives the first match, which is why tests that open the panel repeatedly wait
        // for the old sheet to go first.
        test_support::waitUntil([&] {
            found = window->findChild<account_panel::AccountView *>();
            return found && !root->read(app::userStateProvider).isLoading();
        });
        test_support::drainEvents();
        return found;
    }

    QList<ui::Overlay *> overlays() const { return ui::Overlay::openOverlays(window.get()); }
    // Takes the last overlay in the list as the top one. The result is null both when nothing is
    // open and when the top overlay is of another type.
    template <class T>
    T *topOverlay() const {
        const auto open = overlays();
        return open.isEmpty() ? nullptr : qobject_cast<T *>(open.last());
    }
    // Looks through the whole list, not just the top, and gives null when no overlay has the name
    // or the one that has it is not a dialog.
    ui::Dialog *dialogNamed(const QString &name) const {
        for (ui::Overlay *overlay : overlays())
            if (overlay->objectName() == name)
                return qobject_cast<ui::Dialog *>(overlay);
        return nullptr;
    }
    QString topRoute() const { return router->top().path; }
    // Counts by method name over the whole test, so a test that repeats a step compares with the
    // count taken before it.
    int calls(const QString &method) const {
        int count = 0;
        for (const auto &request : server.requests())
            count += request.method == method;
        return count;
    }

    void renderGallery(const QString &name, ui::Brightness brightness) const {
        ASSERT_TRUE(QDir().mkpath(QStringLiteral(GALLERY_DIR)));
        // Finished animations keep a half-open sheet or dialog out of the picture.
        test_support::finishAnimations(window.get());
        test_support::drainEvents();
        // Twice the window's size at a pixel ratio of 2: a 900 by 700 window gives 1800 by 1400
        // pixels with the same layout.
        QImage image(window->size() * 2, QImage::Format_ARGB32_Premultiplied);
        image.setDevicePixelRatio(2);
        image.fill(Qt::transparent);
        QPainter painter(&image);
        window->render(&painter);
        // The painter must let go of the image before it is saved.
        painter.end();
        const QString file =
            QStringLiteral(GALLERY_DIR "/%1-%2.png").arg(name, modeName(brightness));
        EXPECT_TRUE(image.save(file)) << file.toStdString();
    }

    // The server and clock are declared before the client, so they are destroyed after it.
    test_support::FakeServer server;
    test_support::FakeClock clock;
    std::shared_ptr<protocol::Client> client;
    app::AuthSession session;
    std::shared_ptr<state::Container> root;
    state::Subscription keyChanges;
    int resets = 0;
    std::unique_ptr<QWidget> window;
    // This pointer and stack point into the window's widget tree, so neither may be used after
    // window is reset until showWindow sets them again.
    ui::ToastArea *area = nullptr;
    std::unique_ptr<router::Router> router;
    router::PageStack *stack = nullptr;
};

}  // namespace account_panel_test
