// The signed-in home against the fake server: the role page and its registration, the tabs
// under the bottom bar, the contact-event toasts from the socialize stream, the first-use
// manifesto per user and device, the per-user reset, and the gallery of the home.

#include "app/app_router.h"
#include "app/home/first_use_manifesto.h"
#include "app/home/pick_user_type_view.h"
#include "app/home/signed_home_page.h"
#include "app_fakes.h"
#include "features/social/socializes.h"
#include "features/spectrum_management/spectrum_list/spectrums_edit_pageview.h"
#include "lib/router/page_stack.h"
#include "lib/router/router.h"
#include "lib/ui/buttons.h"
#include "lib/ui/navigation_bar.h"
#include "lib/ui/overlays.h"
#include "lib/ui/text_field.h"
#include "lib/ui/theme.h"
#include "lib/ui/toasts.h"
#include "lib/ui/toggles.h"
#include "protocol/auth_modules/sign_in_core/sign_in_core.h"
#include "protocol/client/client.h"
#include "protocol/features/moderation/moderation.h"
#include "protocol/features/socializes/socializes.h"
#include "protocol/features/user/user.h"
#include "protocol/serializer/protocol.h"
#include "protocol/values/json.h"
#include "services/contacts/event_stream.h"
#include "services/contacts/request.h"
#include "services/core/core_providers.h"
#include "services/core/preferences.h"
#include "services/session/crash_reporter.h"
#include "services/session/providers/session_providers.h"
#include "shared/account_panel/account_view.h"
#include "support/await_task.h"
#include "support/crash_file_checks.h"
#include "support/drain_events.h"
#include "support/fake_clock.h"
#include "support/fake_server.h"
#include "support/temp_dir_fixture.h"
#include "widget_test_helpers.h"
#include "widgets/commands/menu/app_menu_host.h"
#include "widgets/shared/app_controls.h"
#include "widgets/shared/client_switch.h"

#include <QApplication>
#include <QDir>
#include <QImage>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <memory>

using app_test::jsonText;

namespace {

using test_support::crashFiles;
using test_support::FakeServer;
using test_support::waitUntil;

// Drives the signed-in home in one window against a fake server, a fake clock and a fake session
// manager. A test scripts the answers to user.findSelf, calls open(), and then steers the run by
// sign-ins, clicks and events pushed through deliver(). The root container holds the state for the
// whole test, while rebuild() replaces the scope, router and page stack beneath it. Effects mostly
// arrive in a later turn of the event loop, so the tests wait with waitUntil before they look.
const QUuid authUserId = QUuid::fromString(QStringLiteral("00000000-0000-4000-8000-0000000001a1"));
const QUuid learnerId = QUuid::fromString(QStringLiteral("00000000-0000-4000-8000-0000000001b1"));
const QUuid authorA = QUuid::fromString(QStringLiteral("00000000-0000-4000-8000-0000000001c1"));
const QUuid authorB = QUuid::fromString(QStringLiteral("00000000-0000-4000-8000-0000000001c2"));
const QUuid sender = QUuid::fromString(QStringLiteral("00000000-0000-4000-8000-0000000001d1"));

enum class AccountRole { none, learner, author };

// The role is expressed by which id is filled in: authorId for an author, viewerId for a learner,
// neither for none. The user's id and authUserId are the same value, so waitForUser can compare
// against the id a test signed in with.
QByteArray userJson(const QUuid &id, AccountRole role) {
    protocol::User user;
    user.id = id;
    user.authUserId = id;
    if (role == AccountRole::author)
        user.authorId = QUuid::fromString(QStringLiteral("00000000-0000-4000-8000-00000000a000"));
    if (role == AccountRole::learner)
        user.viewerId = QUuid::fromString(QStringLiteral("00000000-0000-4000-8000-00000000b000"));
    return jsonText(user.toJson());
}

// The user is the fixed sender whatever the name, so requests built with it differ by id, time or
// message and not by who sent them.
std::shared_ptr<protocol::User> userNamed(const QString &name) {
    auto user = std::make_shared<protocol::User>();
    user->id = sender;
    user->authUserId = sender;
    user->userProfile = std::make_shared<protocol::SignInUserProfile>();
    user->userProfile->userName = name;
    return user;
}

// Friend-request ids, and times, that no request of the run had before: the keys of toasted
// requests are kept for the whole run, repeated runs in one process included.
std::int64_t freshRequestId() {
    // Counts up before returning, so the first value is 900001. Tests also add it to a base time
    // to get a time not used before.
    static std::int64_t last = 900'000;
    return ++last;
}

// Passing nullopt as the id leaves sender, time and message as the identity of the request. The
// default time ends in 123 milliseconds, which appear as .123Z in the key test.
std::shared_ptr<protocol::FriendRequest>
friendRequest(std::optional<std::int64_t> id, const QString &message = QStringLiteral("你好"),
              std::int64_t foundMs = 1'700'000'000'123) {
    auto request = std::make_shared<protocol::FriendRequest>();
    request->id = id;
    request->sendById = sender;
    request->sendBy = userNamed(QStringLiteral("林一"));
    request->sendToId = authUserId;
    request->message = message;
    request->foundTime = protocol::Timestamp::fromMillisecondsSinceEpoch(foundMs);
    return request;
}

// The product's name is fixed, so two results with the same status read alike in a toast; the
// product id is what tells them apart.
std::shared_ptr<protocol::ModerationNotification> moderation(protocol::ModerationStatus status,
                                                             std::int64_t productId = 77) {
    auto result = std::make_shared<protocol::ModerationNotification>();
    result->spectrumProductId = productId;
    result->spectrumName = QStringLiteral("函数与导数");
    result->moderationStatus = status;
    return result;
}

// Either part may be null, and one event can carry both. It is addressed to authUserId even when a
// test has signed in with another id.
protocol::ContactEvent contactEvent(std::shared_ptr<protocol::FriendRequest> request,
                                    std::shared_ptr<protocol::ModerationNotification> result = {}) {
    protocol::ContactEvent event;
    event.userId = authUserId;
    event.friendRequest = std::move(request);
    event.moderationResult = std::move(result);
    return event;
}

// What a reader sees of one toast. Whole lists of these are compared, so a missing, extra or
// misplaced toast fails the test as well as a wrong text.
struct ToastText {
    QString title;
    QString description;
    QString action;  // empty: no button
    friend bool operator==(const ToastText &, const ToastText &) = default;
    // googletest finds this by argument-dependent lookup and uses it in failure messages; without
    // it a mismatch would be printed as raw bytes.
    friend void PrintTo(const ToastText &toast, std::ostream *out) {
        *out << '{' << toast.title.toStdString() << " | " << toast.description.toStdString()
             << " | " << toast.action.toStdString() << '}';
    }
};

// The home on "/" of the app's routes in a window, signed in, under a scope rebuilt at each new
// app key as the application window does; the toast area sits inside that scope, as in the app.
class SignedHomeTest : public test_support::TempDirTest {
protected:
    void SetUp() override {
        TempDirTest::SetUp();
        // Signed in before the container exists, so the first read of the user state already finds
        // a session.
        session->signIn(authUserId);
        // The fakes are set on the root and not on the scope, so they survive a rebuild of the
        // scope.
        root = state::Container::root({
            app::clientProvider.overrideWithValue(client),
            app::appConfigProvider.overrideWithValue(app::AppConfig{}),
            app::sessionManagerProvider.overrideWithValue(session),
            app::clockProvider.overrideWithValue(&clock),
            // As the application wires it: each sign-in subscribes to the contact events again.
            app::userStateProvider.overrideWith([this] {
                // The real user state runs on the fake clock, which lets a test reach the load
                // limit with clock.advance() instead of waiting.
                return std::make_shared<app::UserState>(
                    std::vector<const state::ProviderBase *>{&contacts::eventStreamProvider},
                    clock);
            }),
        });
        window = std::make_unique<QWidget>();
        window->resize(1000, 720);
        themeHost = new ui::ThemeHost(window.get());
        themeHost->setTheme(ui::themeFor(ui::PaletteName::zinc, ui::Brightness::light), false);
        auto *layout = new QVBoxLayout(window.get());
        layout->setContentsMargins(0, 0, 0, 0);
        // The rebuild is queued because it deletes the page and disposes the scope, and the code
        // that reset the key may still be running in them. With the window as context, Qt drops
        // the call if the window is gone first.
        keyWatch = root->listen(app::appKeyProvider, [this](const auto *, const auto &) {
            QMetaObject::invokeMethod(
                window.get(), [this] { rebuild(); }, Qt::QueuedConnection);
        });
        // Taken before any page exists, so it counts the fixture's own pointer and the copies held
        // by the setup. TearDown compares with at most this number, since disposing the root may
        // release some of those copies too.
        clientUsesAtStart = client.use_count();
    }
    // The order matters. The subscription closes first so that no rebuild starts during the
    // teardown; the window with its pages goes before the router that the page stack points to;
    // the scope goes before its parent, the root.
    void TearDown() override {
        EXPECT_EQ(crashFiles(), 0) << "something escaped an event handler";
        keyWatch.close();
        window.reset();
        router.reset();
        // A test that ends before open() has no scope yet.
        if (scope)
            scope->dispose();
        root->dispose();
        // The home's requests end once its pages are gone: one still holding the client at the
        // process's exit keeps its network thread connecting while Qt is torn down, a crash.
        EXPECT_TRUE(waitUntil([&] { return client.use_count() <= clientUsesAtStart; }))
            << "a request of a page gone still holds the client";
        TempDirTest::TearDown();
    }

    // Shows "/" once the test has scripted the server.
    void open(int unread = 0) {
        // The body is the bare number as JSON: open(3) answers "3".
        server.replyAlways("notification", "getUnreadCount", {.body = QByteArray::number(unread)});
        // The contact events pass through the request state, which loads first.
        server.replyAlways("socialize", "findMyFriendRequests", {.body = "[]"});
        server.replyAlways("spectrumAccess", "getPendingAccessRequests", {.body = "[]"});
        server.replyAlways("notification", "getNotifications", {.body = "[]"});
        // This is the first build, so builds is 1 after open(). The server is scripted above it
        // because the new pages may send their requests at once.
        rebuild();
        window->show();
        // The helpers below ask isVisible(), which is false for any child while the window is not
        // shown.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    }
    // The old holder is deleted at once, so no page is left when its scope is disposed. The new
    // scope is attached to the holder before the page stack is created beneath it, and the old
    // router is replaced after the stack that used it has gone. Both the first call and a reset of
    // the app key end on "/".
    void rebuild() {
        delete holder;
        if (scope)
            scope->dispose();
        scope = root->child();
        holder = new QWidget();
        state::Container::attach(holder, scope);
        area = new ui::ToastArea();
        // Long enough that toasts stay until a test clears or clicks them, so their number does
        // not depend on how fast the run is.
        area->setDefaultDuration(600'000);
        router = std::make_unique<router::Router>(app::appRoutes(), QStringLiteral("/"));
        stack = new router::PageStack(router.get(), app::appRouteErrorPage);
        area->setChild(stack);
        auto *inner = new QVBoxLayout(holder);
        inner->setContentsMargins(0, 0, 0, 0);
        inner->addWidget(area);
        window->layout()->addWidget(holder);
        ++builds;
    }

    // Null before the first build and while another page is on top, so the helpers built on it can
    // be polled at any time.
    app::SignedHomePage *home() const {
        return stack ? qobject_cast<app::SignedHomePage *>(stack->topPage()) : nullptr;
    }
    // The role page shown by the home, or none.
    app::PickUserTypeView *rolePage() const {
        app::SignedHomePage *page = home();
        if (!page)
            return nullptr;
        // Looks for a visible view, since a hidden one may still be among the home's children.
        for (auto *view : page->findChildren<app::PickUserTypeView *>())
            if (view->isVisible())
                return view;
        return nullptr;
    }
    // The bar is absent or hidden while the home shows loading, an error or the role page, so
    // tests take this as the sign that a user with a role has been drawn.
    bool tabsShown() const {
        return home() && home()->navigationBar() && home()->navigationBar()->isVisible();
    }
    // The name of the view the current tab shows ("DataPage", "ViewerClient", ...).
    QString tabView() const {
        // An empty name means that no known view is on show, which a polling test treats as not
        // yet.
        if (!tabsShown() || !home()->tabContent())
            return {};
        // AuthorClient and ViewerClient are searched for among the children of the tab's content,
        // while DataPage and Socializes are the content itself. AuthorClient is tried first, so it
        // wins if both lists are visible for a moment.
        QWidget *content = home()->tabContent();
        for (auto *author : content->findChildren<spectrum_management::AuthorClient *>())
            if (author->isVisible())
                return QStringLiteral("AuthorClient");
        for (auto *learner : content->findChildren<QWidget *>(QStringLiteral("ViewerClient")))
            if (learner->isVisible())
                return learner->objectName();
        if (content->objectName() == QStringLiteral("DataPage"))
            return content->objectName();
        if (qobject_cast<social::Socializes *>(content))
            return QStringLiteral("Socializes");
        return {};
    }
    // Null for a learner as well as before the tab is drawn. Tests wait for a non-null switch to
    // know that an author's home is up.
    app::ClientSwitch *clientSwitch() const {
        if (!tabsShown() || !home()->tabContent())
            return nullptr;
        for (auto *found : home()->tabContent()->findChildren<app::ClientSwitch *>())
            if (found->isVisible())
                return found;
        return nullptr;
    }

    // Waits for a subscription, since an event cannot be sent without one, and uses the newest,
    // because earlier ones are dead after a reconnect. The event travels in the protocol's
    // envelope as JSON text. A failed wait ends this helper and marks the test as failed, but the
    // caller goes on.
    void deliver(const protocol::ContactEvent &event) {
        ASSERT_TRUE(waitUntil([&] { return !server.streamOpens().isEmpty(); }));
        server.sendValue(server.streamOpens().last(),
                         jsonText(protocol::Protocol::instance().wrapInEnvelope(event)));
    }
    // Events come in order: once this one shows, every event sent before it was handled.
    void deliverMarker() {
        // Only the title of the last toast is compared, so a passed result already at the end
        // would satisfy the wait at once. A caller clears such a toast first.
        deliver(contactEvent(nullptr, moderation(protocol::ModerationStatus::passed, 1)));
        ASSERT_TRUE(waitUntil([&] {
            return !toasts().isEmpty() && toasts().last().title == marker.title;
        })) << "the marker did not arrive";
    }
    // Equal to the toast of any passed result, because moderation() uses one product name. The
    // moderation test uses it as the expected text of its passed row.
    const ToastText marker{
        QStringLiteral("审核通过"), QStringLiteral("题谱「函数与导数」已通过内容审核"), {}};

    // Reads direct child labels only, so text nested deeper in a toast is not mistaken for its
    // title or description. A missing label or button becomes an empty string, which is how a
    // toast without a button compares equal to an empty action.
    QList<ToastText> toasts() const {
        QList<ToastText> result;
        for (QWidget *toast : area->toasts()) {
            const auto labels = toast->findChildren<QLabel *>(Qt::FindDirectChildrenOnly);
            auto *button = toast->findChild<ui::Button *>();
            result.push_back({labels.value(0) ? labels.value(0)->text() : QString(),
                              labels.value(1) ? labels.value(1)->text() : QString(),
                              button ? button->text() : QString()});
        }
        return result;
    }
    void clearToasts() { app_test::clearToasts(area); }
    // The index must belong to an open toast, since the toast is dereferenced. A toast without a
    // button gives null.
    ui::Button *toastButton(int index) const {
        return area->toasts().value(index)->findChild<ui::Button *>();
    }

    // Other overlays such as sheets and dialogs share the same list, so the cast picks out the
    // manifestos.
    QList<app::FirstUseManifestoDialog *> manifestos() const {
        QList<app::FirstUseManifestoDialog *> result;
        for (ui::Overlay *overlay : ui::Overlay::openOverlays(window.get()))
            if (auto *dialog = qobject_cast<app::FirstUseManifestoDialog *>(overlay))
                result.append(dialog);
        return result;
    }
    // Clicks the dialog's single button as a user would. The dialog's end and the stored mark may
    // follow later, so callers wait for them.
    static void closeManifesto(app::FirstUseManifestoDialog *dialog) {
        ASSERT_EQ(dialog->actions().size(), 1);
        QTest::mouseClick(dialog->actions().first(), Qt::LeftButton);
    }
    // An invalid value means the key was never written, which is different from a stored false.
    // The preferences are opened anew on each call, so the answer is not a copy kept by the test.
    static QVariant manifestoShown(const QUuid &id) {
        return app::openPreferences()->value(
            app::firstUseManifestoShownKey(id.toString(QUuid::WithoutBraces)));
    }

    // Returns a copy in the order of arrival, matched by method name alone. Taking its size before
    // an action gives a baseline to tell new requests from earlier ones.
    QList<FakeServer::Request> calls(const QString &method) const {
        QList<FakeServer::Request> found;
        for (const FakeServer::Request &request : server.requests())
            if (request.method == method)
                found.push_back(request);
        return found;
    }
    // Waits until the user state holds a user with this id, and the home has drawn it.
    bool waitForUser(const QUuid &id) {
        // The checks run from left to right so that nothing empty is dereferenced: first a loaded
        // value, then a user that is not null, then its id. The last condition waits for the home,
        // which is drawn after the state has changed.
        return waitUntil([&] {
            const app::UserValue &value = root->read(app::userStateProvider);
            return value.hasData() && *value.value() && (*value.value())->id == id &&
                   (rolePage() || tabsShown());
        });
    }

    // The theme is part of the file name, so a loop over light and dark can use one name for both
    // pictures. Pending events are handled first so that the picture shows the current state.
    void saveShot(const QString &name) {
        const QString folder = QStringLiteral(GALLERY_DIR);
        ASSERT_TRUE(QDir().mkpath(folder));
        QApplication::processEvents();
        // Twice the logical size with a matching pixel ratio: a 1000×720 window becomes 2000×1440
        // pixels.
        QImage image(window->size() * 2, QImage::Format_ARGB32_Premultiplied);
        image.setDevicePixelRatio(2);
        image.fill(Qt::transparent);
        window->render(&image);
        const bool dark = themeHost->current().dark;
        const QString file =
            QStringLiteral("%1/zinc-%2-home-%3.png").arg(folder, dark ? "dark" : "light", name);
        ASSERT_TRUE(image.save(file)) << file.toStdString();
    }

    // Declared before the client, which needs its URL for construction. Members are destroyed in
    // reverse order, so the server outlives the client.
    FakeServer server;
    test_support::FakeClock clock;
    std::shared_ptr<protocol::Client> client = std::make_shared<protocol::Client>(server.url());
    long clientUsesAtStart = 0;
    std::shared_ptr<app_test::FakeSessionManager> session =
        std::make_shared<app_test::FakeSessionManager>();
    std::shared_ptr<state::Container> root;
    std::shared_ptr<state::Container> scope;
    state::Subscription keyWatch;
    std::unique_ptr<QWidget> window;
    ui::ThemeHost *themeHost = nullptr;
    // Becomes null by itself when the window deletes it. The area and the stack below are plain
    // pointers to its descendants and are valid only as long as it lives.
    QPointer<QWidget> holder;
    ui::ToastArea *area = nullptr;
    std::unique_ptr<router::Router> router;
    router::PageStack *stack = nullptr;
    // Counts the calls of rebuild(): 0 before open(), 1 after it, 2 after one reset of the app
    // key.
    int builds = 0;
};

// ---- Roles and tabs ------------------------------------------------------------------------

TEST_F(SignedHomeTest, ALearnerSeesTheTabsAndTheLearnersListWithoutTheSwitch) {
    // A learner is known by the viewerId in this answer, and no switch is expected for him.
    server.reply("user", "findSelf", {.body = userJson(learnerId, AccountRole::learner)});
    open();
    ASSERT_TRUE(waitUntil([&] { return tabView() == QStringLiteral("ViewerClient"); }));
    EXPECT_EQ(rolePage(), nullptr);
    ui::NavigationBar *bar = home()->navigationBar();
    ASSERT_EQ(bar->count(), 3);
    const QStringList labels{QStringLiteral("数据界面"), QStringLiteral("题谱"),
                             QStringLiteral("社交")};
    const ui::IconKind icons[] = {ui::IconKind::analytics, ui::IconKind::books,
                                  ui::IconKind::people};
    // Item 1 is the selected one at the start although no test code chose it: the list is the
    // home's first tab.
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(bar->item(i)->text(), labels[i]);
        EXPECT_EQ(bar->item(i)->icon(), icons[i]);
        EXPECT_EQ(bar->item(i)->isSelected(), i == 1) << i;
    }
    // The cast gives null for content of another class, so this comparison checks the class of the
    // tab's content itself and not of a child.
    EXPECT_EQ(qobject_cast<app::EduClient *>(home()->tabContent()), home()->tabContent());
    EXPECT_EQ(clientSwitch(), nullptr);
    // The tabs sit under the workspace menu bar.
    EXPECT_NE(home()->findChild<commands::AppMenuHost *>(), nullptr);
}

TEST_F(SignedHomeTest, AnAuthorsSwitchChoosesBetweenTheLearnersListAndTheWorkspace) {
    // The manifesto was seen on this device already: it stays out of the way.
    app::openPreferences()->setValue(
        app::firstUseManifestoShownKey(authorA.toString(QUuid::WithoutBraces)), true);
    server.reply("user", "findSelf", {.body = userJson(authorA, AccountRole::author)});
    open();
    ASSERT_TRUE(waitUntil([&] { return clientSwitch() != nullptr; }));
    EXPECT_EQ(tabView(), QStringLiteral("ViewerClient")) << "the switch starts off";
    EXPECT_FALSE(clientSwitch()->value());

    // The tap asks the owner; the switch moves when the home passes the new value back, and
    // it is the same switch that slides.
    const QPointer<app::ClientSwitch> shown = clientSwitch();
    QTest::mouseClick(clientSwitch(), Qt::LeftButton);
    EXPECT_TRUE(root->read(app::isAuthorProvider));
    EXPECT_FALSE(shown->value()) << "not before the owner has passed it";
    ASSERT_TRUE(waitUntil([&] { return tabView() == QStringLiteral("AuthorClient"); }));
    // Compares with the pointer taken before the click. A rebuilt switch would be another object,
    // and the guarded pointer would have turned null.
    ASSERT_EQ(clientSwitch(), shown.data());
    EXPECT_TRUE(clientSwitch()->value());
    // Brings the slide to its end, so the knob is measured at rest: 1.0 is the on side.
    test_support::finishAnimations(window.get());
    EXPECT_EQ(clientSwitch()->knobPosition(), 1.0);

    // The second click goes back to the learner's list, which shows that the switch works in both
    // directions.
    QTest::mouseClick(clientSwitch(), Qt::LeftButton);
    EXPECT_FALSE(root->read(app::isAuthorProvider));
    ASSERT_TRUE(waitUntil([&] { return tabView() == QStringLiteral("ViewerClient"); }));
}

TEST_F(SignedHomeTest, ChoosingABarItemSetsTheTabAndTheDotFollowsTheUnreadCount) {
    server.reply("user", "findSelf", {.body = userJson(learnerId, AccountRole::learner)});
    open(3);
    ASSERT_TRUE(waitUntil([&] { return tabsShown(); }));
    ui::NavigationBar *bar = home()->navigationBar();
    // A wait of its own, because the count is a separate request and may be answered after the
    // tabs are shown.
    ASSERT_TRUE(waitUntil([&] { return bar->item(2)->hasDot(); }));
    EXPECT_FALSE(bar->item(0)->hasDot());
    EXPECT_FALSE(bar->item(1)->hasDot());

    // The home starts on item 1, so each of the four clicks really changes the tab, and item 2 is
    // opened from two different tabs.
    const std::pair<int, const char *> tabs[] = {
        {2, "Socializes"}, {0, "DataPage"}, {1, "ViewerClient"}, {2, "Socializes"}};
    for (const auto &[index, view] : tabs) {
        QTest::mouseClick(bar->item(index), Qt::LeftButton);
        // The provider changes during the click itself, while the view and the bar follow in a
        // later turn and are waited for below.
        EXPECT_EQ(root->read(app::signedHomePageIndexProvider), index);
        EXPECT_FALSE(bar->item(index)->hasFocus()) << "a click left a focus ring";
        // The view's name is bound again in the capture because not all compilers let a lambda
        // capture a structured binding.
        ASSERT_TRUE(waitUntil([&, tabName = view] { return tabView() == QLatin1String(tabName); }))
            << view;
        EXPECT_EQ(bar->currentIndex(), index);
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(bar->item(i)->isSelected(), i == index) << view << ' ' << i;
    }

    // Each reload of the user reads the count again.
    for (const int unread : {0, 5, 0}) {
        // The baseline makes the wait below ask for a new request, so an answer given before the
        // refresh cannot satisfy it.
        const auto asked = calls(QStringLiteral("getUnreadCount")).size();
        server.replyAlways("notification", "getUnreadCount", {.body = QByteArray::number(unread)});
        // The dot is on from the 3 above, so the counts 0, 5 and 0 turn it off, on and off again;
        // no round passes just by leaving it as it was.
        session->refresh(QStringLiteral("t") + QString::number(unread));
        ASSERT_TRUE(waitUntil([&] {
            return calls(QStringLiteral("getUnreadCount")).size() > asked &&
                   bar->item(2)->hasDot() == (unread > 0);
        })) << unread;
    }
    EXPECT_EQ(calls(QStringLiteral("getUnreadCount")).first().body,
              QByteArray(R"({"method":"getUnreadCount"})"));
}

TEST_F(SignedHomeTest, AResetOfTheAppKeyKeepsTheTabTheSwitchAndTheUser) {
    app::openPreferences()->setValue(
        app::firstUseManifestoShownKey(authorA.toString(QUuid::WithoutBraces)), true);
    server.reply("user", "findSelf", {.body = userJson(authorA, AccountRole::author)});
    open();
    ASSERT_TRUE(waitUntil([&] { return clientSwitch() != nullptr; }));
    // The switch is turned on and the first tab chosen, both different from the starting state of
    // off and item 1. A reset that fell back to the defaults would therefore show.
    QTest::mouseClick(clientSwitch(), Qt::LeftButton);
    QTest::mouseClick(home()->navigationBar()->item(0), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return tabView() == QStringLiteral("DataPage"); }));
    // The user object is kept to compare pointers later: an equal user loaded again would be a
    // different object.
    const std::shared_ptr<protocol::User> user = *root->read(app::userStateProvider).value();
    const QPointer<app::SignedHomePage> before = home();

    root->notifier(app::appKeyProvider).reset();
    // Needs both: the scope was built a second time, and the old page was really destroyed and not
    // just hidden.
    ASSERT_TRUE(waitUntil([&] { return builds == 2 && before.isNull(); }));
    ASSERT_TRUE(waitUntil([&] { return tabView() == QStringLiteral("DataPage"); }));
    EXPECT_EQ(home()->navigationBar()->currentIndex(), 0);
    EXPECT_EQ(*root->read(app::userStateProvider).value(), user) << "the user was reloaded";
    // The request count confirms it from the server's side: the load at the start is still the
    // only one.
    EXPECT_EQ(calls(QStringLiteral("findSelf")).size(), 1);

    QTest::mouseClick(home()->navigationBar()->item(1), Qt::LeftButton);
    // The list tab opens as the author's workspace, so the switch has kept its value across the
    // rebuild.
    ASSERT_TRUE(waitUntil([&] { return tabView() == QStringLiteral("AuthorClient"); }));
    ASSERT_NE(clientSwitch(), nullptr);
    EXPECT_TRUE(clientSwitch()->value());
    EXPECT_TRUE(manifestos().isEmpty());
}

TEST_F(SignedHomeTest, AUserStateInErrorShowsTheErrorWidget) {
    server.reply("user", "findSelf", {.body = userJson(learnerId, AccountRole::learner)});
    open();
    ASSERT_TRUE(waitUntil([&] { return tabsShown(); }));
    // The error is put straight into the state, without a failing request, so this test covers
    // just how the home draws it.
    root->notifier(app::userStateProvider)
        .setState(app::UserValue::error(std::make_exception_ptr(std::runtime_error("无法加载")),
                                        QStringLiteral("#0 frame")));
    ASSERT_TRUE(waitUntil([&] {
        auto *error = home()->findChild<app::OnErrorWidget *>();
        return error && error->isVisible();
    }));
    // The user reads the error handler's message, not the error's own text.
    EXPECT_EQ(home()->findChild<app::OnErrorWidget *>()->errorText(),
              QStringLiteral("发生错误，请稍后重试"));
    EXPECT_FALSE(tabsShown());
}

// The session restored at start while the server is out of reach: the user's role is not
// known, so the home shows the failure with "重试" and never the role page, which would register a
// second role; only the server's answer that there is no user opens the role page.
TEST_F(SignedHomeTest, AFailedLoadOffersRetryInsteadOfTheRolePage) {
    enum class Fault { refused, serverError, timeOut, noRole };
    const struct Row {
        const char *name;
        Fault fault;
        QString message;
    } rows[] = {
        // First: the port refuses only while no connection of an earlier row is kept alive.
        {"connection refused", Fault::refused,
         QStringLiteral("网络连接出现问题，请检查网络后重试")},
        {"server error", Fault::serverError, QStringLiteral("请求失败，请稍后重试")},
        {"time-out", Fault::timeOut, QStringLiteral("发生错误，请稍后重试")},
        {"no role answered", Fault::noRole, {}},
    };
    // Gives null for a hidden error view as well, so the same lambda can check that the error has
    // gone after a retry.
    const auto errorView = [&]() -> app::OnErrorWidget * {
        auto *found = home() ? home()->findChild<app::OnErrorWidget *>() : nullptr;
        return found && found->isVisible() ? found : nullptr;
    };
    // SetUp has already signed in. Signing out before open() keeps a first load from succeeding or
    // failing before the first row has set its fault.
    session->signOut();
    open();
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        // The fault is in place before the sign-in below starts the load. A refused connection is
        // made by closing the port, a time-out by holding the answer back.
        switch (row.fault) {
        case Fault::refused:
            server.stopListening();
            break;
        case Fault::serverError:
            server.replyAlways("user", "findSelf", {.status = 500, .body = ""});
            break;
        case Fault::timeOut:
            server.replyAlways("user", "findSelf", {.held = true});
            break;
        case Fault::noRole:
            server.replyAlways("user", "findSelf",
                               {.body = userJson(authUserId, AccountRole::none)});
            break;
        }
        // The earlier row left a loaded author. Signing out and in again makes the user load anew
        // under this row's fault.
        session->signOut();
        session->signIn(authUserId);
        if (row.fault == Fault::timeOut) {
            // The clock may move only after the request has arrived; advanced earlier, it could
            // run ahead of a time limit that has not been set yet.
            ASSERT_TRUE(waitUntil([&] { return server.heldReplies() == 1; }));
            clock.advance(app::UserState::loadLimit);
        }
        // The contrast to the failures: the server did answer, with a user without a role, so the
        // role page is right here. There is no error and no retry to test, and the rest of the
        // loop is skipped.
        if (row.fault == Fault::noRole) {
            ASSERT_TRUE(waitUntil([&] { return rolePage() != nullptr; }));
            EXPECT_EQ(errorView(), nullptr);
            continue;
        }
        ASSERT_TRUE(waitUntil([&] { return errorView() != nullptr; }));
        EXPECT_EQ(rolePage(), nullptr);
        EXPECT_FALSE(tabsShown());
        EXPECT_EQ(errorView()->errorText(), row.message);
        ui::Button *retry = errorView()->retryButton();
        ASSERT_NE(retry, nullptr);
        EXPECT_EQ(retry->text(), QStringLiteral("重试"));
        EXPECT_TRUE(retry->isVisible());
        // Pictures are taken for the first fault, in both themes. The light theme is then restored
        // for the later rows, and the port must be open again before the retry is clicked.
        if (row.fault == Fault::refused) {
            for (ui::Brightness brightness : {ui::Brightness::light, ui::Brightness::dark}) {
                themeHost->setTheme(ui::themeFor(ui::PaletteName::zinc, brightness), false);
                saveShot(QStringLiteral("load-error"));
            }
            themeHost->setTheme(ui::themeFor(ui::PaletteName::zinc, ui::Brightness::light), false);
            server.resumeListening();
        }

        // The server is back: "重试" loads the author's home. The view may have been built
        // again meanwhile (a theme change, a reconnect), so its button is taken afresh.
        server.replyAlways("user", "findSelf", {.body = userJson(authorA, AccountRole::author)});
        // Waits again instead of using the earlier view, which may have been replaced since the
        // checks above.
        ASSERT_TRUE(waitUntil([&] { return errorView() != nullptr; }));
        retry = errorView()->retryButton();
        ASSERT_NE(retry, nullptr);
        QTest::mouseClick(retry, Qt::LeftButton);
        // The switch is part of the condition because it shows that the loaded user is the author
        // and not just somebody with tabs.
        ASSERT_TRUE(waitUntil([&] { return tabsShown() && clientSwitch() != nullptr; }));
        EXPECT_EQ(errorView(), nullptr);
        EXPECT_EQ(rolePage(), nullptr);
        // The author's home may have opened a manifesto. It is closed here so that it does not lie
        // over the window in the next row.
        for (app::FirstUseManifestoDialog *dialog : manifestos())
            closeManifesto(dialog);
    }
}

TEST_F(SignedHomeTest, EachTabsMenuOpensTheAccountPanelFromTheLeft) {
    server.reply("user", "findSelf", {.body = userJson(learnerId, AccountRole::learner)});
    open();
    ASSERT_TRUE(waitUntil([&] { return tabView() == QStringLiteral("ViewerClient"); }));
    ui::NavigationBar *bar = home()->navigationBar();
    const std::pair<int, const char *> tabs[] = {
        {1, "ViewerClient"}, {0, "DataPage"}, {2, "Socializes"}};
    for (const auto &[index, view] : tabs) {
        SCOPED_TRACE(view);
        QTest::mouseClick(bar->item(index), Qt::LeftButton);
        ASSERT_TRUE(waitUntil([&, tabName = view] { return tabView() == QLatin1String(tabName); }));
        // The tab's page may show a turn after the switch.
        ui::IconButton *menu = nullptr;
        // The button is found by its accessible name and must be visible, since pages that are not
        // on show may hold one with the same name.
        ASSERT_TRUE(waitUntil([&] {
            for (auto *button : home()->tabContent()->findChildren<ui::IconButton *>())
                if (button->accessibleName() == QStringLiteral("账户") && button->isVisible())
                    menu = button;
            return menu != nullptr;
        }));
        QTest::mouseClick(menu, Qt::LeftButton);
        ui::Sheet *sheet = nullptr;
        // The pointer is declared inside the loop, so each tab has to open a sheet of its own.
        ASSERT_TRUE(waitUntil([&] {
            for (ui::Overlay *overlay : ui::Overlay::openOverlays(window.get()))
                if (auto *found = qobject_cast<ui::Sheet *>(overlay))
                    sheet = found;
            return sheet != nullptr;
        }));
        EXPECT_EQ(sheet->side(), ui::SheetSide::left);
        EXPECT_EQ(sheet->findChildren<account_panel::AccountView *>().size(), 1);
        sheet->done();
        // The next round searches the open overlays again and would take a sheet that is still
        // closing for the new one.
        ASSERT_TRUE(waitUntil([&] { return ui::Overlay::openOverlays(window.get()).isEmpty(); }));
    }
}

// ---- The role page ---------------------------------------------------------------------------

TEST_F(SignedHomeTest, TheRolePageSaysWhatEachRoleIsFor) {
    server.reply("user", "findSelf", {.body = userJson(authUserId, AccountRole::none)});
    open();
    ASSERT_TRUE(waitUntil([&] { return rolePage() != nullptr; }));
    app::PickUserTypeView *page = rolePage();
    QStringList labels;
    for (QLabel *label : page->findChildren<QLabel *>())
        labels << label->text();
    EXPECT_TRUE(labels.contains(QStringLiteral("请选择您的身份")));
    EXPECT_EQ(page->authorCard()->title(), QStringLiteral("作者"));
    EXPECT_EQ(page->authorCard()->caption(), QStringLiteral("创建与发布题谱"));
    EXPECT_EQ(page->learnerCard()->title(), QStringLiteral("用户"));
    EXPECT_EQ(page->learnerCard()->caption(), QStringLiteral("浏览与学习题谱"));
    EXPECT_EQ(page->inviteField()->labelWidget()->text(), QStringLiteral("邀请码（选填）"));
    EXPECT_EQ(page->inviteField()->lineEdit()->placeholderText(),
              QStringLiteral("如有邀请码请输入"));
    // The author's card above the learner's, both above the code and the button.
    EXPECT_LT(page->authorCard()->mapTo(page, QPoint()).y(),
              page->learnerCard()->mapTo(page, QPoint()).y());
    EXPECT_LT(page->learnerCard()->mapTo(page, QPoint()).y(),
              page->inviteField()->mapTo(page, QPoint()).y());
    EXPECT_LT(page->inviteField()->mapTo(page, QPoint()).y(),
              page->confirmButton()->mapTo(page, QPoint()).y());

    auto *help = page->findChild<app::QuestionHelpButton *>();
    ASSERT_NE(help, nullptr);
    EXPECT_EQ(help->sizeHint(), QSize(18, 18));
    QTest::mouseClick(help, Qt::LeftButton);
    ui::Dialog *dialog = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        // Keeps the first dialog found, whatever other overlays are open or follow it in the list.
        for (ui::Overlay *overlay : ui::Overlay::openOverlays(window.get()))
            dialog = dialog ? dialog : qobject_cast<ui::Dialog *>(overlay);
        return dialog != nullptr;
    }));
    EXPECT_EQ(dialog->titleLabel()->text(), QStringLiteral("作者与用户的区别"));
    QStringList shown;
    // findChildren does not return the widget it is called on, so a body that is itself a label is
    // added separately below.
    for (QLabel *label : dialog->body()->findChildren<QLabel *>())
        shown << label->text();
    if (auto *body = qobject_cast<QLabel *>(dialog->body()))
        shown << body->text();
    EXPECT_TRUE(shown.contains(QStringLiteral(
        "作者：可创建和编辑题谱、管理节点内容、发布题谱供他人学习。\n\n用户：可浏览和学习已发布的"
        "题谱。\n\n两种身份均可通过邀请码建立邀请关系。选择后不可自行更改，请根据实际需求谨慎选择"
        "。")))
        << shown.join(" / ").toStdString();

    // A click on a card selects it without a focus ring; the keyboard still reaches the cards.
    QTest::mouseClick(dialog->actions().first(), Qt::LeftButton);
    // The click on the card has to reach the page, so the help dialog must be gone first.
    ASSERT_TRUE(waitUntil([&] { return ui::Overlay::openOverlays(window.get()).isEmpty(); }));
    QTest::mouseClick(page->learnerCard(), Qt::LeftButton);
    EXPECT_FALSE(page->learnerCard()->hasFocus());
    EXPECT_TRUE(page->learnerCard()->focusPolicy() & Qt::TabFocus);
}

// The body of user.addUser as the client sends it, byte for byte.
QByteArray addUserBody(bool author, const char *inviteCode) {
    // The code is put between quotes as it is, so a test may pass only characters that need no
    // escaping in JSON. For an author with INV-7 the body starts with
    // {"isAuthor":true,"initialAuthorId":null,"inviteCode":"INV-7"; a null code gives a bare null.
    const QByteArray code =
        inviteCode ? QByteArray("\"") + inviteCode + QByteArray("\"") : QByteArray("null");
    return QByteArray(R"({"isAuthor":)") + (author ? "true" : "false") +
           R"(,"initialAuthorId":null,"inviteCode":)" + code +
           R"(,"utmSource":null,"utmCampaign":null,"utmContent":null,"schoolTag":null,)"
           R"("teacherTag":null,"trialBatch":null,"pilotEnrollmentToken":null,"method":"addUser"})";
}

// Runs the registration three times in one window: pick a card, type a code, confirm, look at the
// loading state while the answer is held, then release it and check what was sent. The rows cover
// a missing user and one without a role, both roles, and a code that is blank, absent or padded.
TEST_F(SignedHomeTest, WithoutARoleTheRolePageRegistersThePickedRole) {
    const struct Row {
        const char *name;
        QByteArray self;  // what user.findSelf answers before the role is registered
        bool author;
        QString typed;
        const char *sent;
    } rows[] = {
        {"no user yet, learner, blank code", "null", false, QStringLiteral("   "), nullptr},
        {"a user without a role, author, no code",
         userJson(authUserId, AccountRole::none),
         true,
         {},
         nullptr},
        {"learner with a padded code", userJson(authUserId, AccountRole::none), false,
         QStringLiteral("  INV-7 "), "INV-7"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        // The rows share one server, so the calls of this row are counted from here.
        const auto before = calls(QStringLiteral("addUser")).size();
        const QByteArray registered =
            userJson(authUserId, row.author ? AccountRole::author : AccountRole::learner);
        // No role at first; the registered user once the session has been restored.
        server.replyAlways("user", "findSelf", {.body = row.self});
        server.reply("user", "findSelf", {.body = registered});
        // The held answer freezes the registration halfway, which gives the test time to look at
        // the loading state.
        server.replyAlways("user", "addUser", {.body = registered, .held = true});
        // The choice outlives a registration, as checked below, so without this the next row would
        // start with a card already selected.
        root->notifier(app::registerAuthorSelectionProvider).setState(std::nullopt);
        // The window is opened in the first row only. Later rows reload the user through a
        // refresh, which brings the role page back.
        if (builds == 0)
            open();
        else
            session->refresh(QStringLiteral("again"));
        ASSERT_TRUE(waitUntil([&] { return rolePage() != nullptr; }));
        app::PickUserTypeView *page = rolePage();
        EXPECT_FALSE(tabsShown());
        EXPECT_FALSE(page->confirmButton()->isEnabled());
        EXPECT_EQ(page->confirmButton()->text(), QStringLiteral("确定"));
        // Pressed while disabled: nothing is sent.
        QTest::mouseClick(page->confirmButton(), Qt::LeftButton);

        app::RoleCard *card = row.author ? page->authorCard() : page->learnerCard();
        app::RoleCard *other = row.author ? page->learnerCard() : page->authorCard();
        QTest::mouseClick(card, Qt::LeftButton);
        // The choice is stored during the click, whereas the cards and the button follow it in a
        // later turn.
        EXPECT_EQ(root->read(app::registerAuthorSelectionProvider), row.author);
        ASSERT_TRUE(waitUntil([&] { return page->confirmButton()->isEnabled(); }));
        EXPECT_TRUE(card->isSelected());
        EXPECT_FALSE(other->isSelected());
        // The scale is animated, so its final value is waited for. The card not chosen stays at
        // 1.0.
        ASSERT_TRUE(waitUntil([&] { return card->scale() == app::RoleCard::selectedScale; }));
        EXPECT_EQ(other->scale(), 1.0);

        // Spaces around the code are dropped before it is sent: "  INV-7 " goes out as "INV-7",
        // and three spaces leave nothing and go out as null.
        page->inviteField()->lineEdit()->setText(row.typed);
        QTest::mouseClick(page->confirmButton(), Qt::LeftButton);
        // A held reply means the request has reached the server and its answer is waiting, so the
        // state below is certain to be the loading one.
        ASSERT_TRUE(waitUntil([&] { return server.heldReplies() == 1; }));
        // While the role is registered the home shows its loading indicator.
        QApplication::processEvents();
        EXPECT_EQ(rolePage(), nullptr);
        EXPECT_FALSE(tabsShown());
        EXPECT_TRUE(root->read(app::userStateProvider).isLoading());
        // Counts the loaded values from here on. The listener is added before the answer is
        // released, so neither of the two expected values can slip by.
        int settled = 0;
        auto watch = root->listen(app::userStateProvider, [&](const auto *, const auto &value) {
            settled += value.hasData() ? 1 : 0;
        });
        server.releaseHeld();
        ASSERT_TRUE(waitUntil([&] { return tabsShown(); }));
        const auto sent = calls(QStringLiteral("addUser"));
        // Exactly one more than before, which also proves that the click on the disabled button
        // sent nothing.
        ASSERT_EQ(sent.size(), before + 1);
        EXPECT_EQ(sent.last().body, addUserBody(row.author, row.sent));
        EXPECT_EQ(root->read(app::registerAuthorSelectionProvider), row.author)
            << "the choice stays";
        EXPECT_TRUE(toasts().isEmpty());
        // The registered user, then the same user again once the session has been restored.
        ASSERT_TRUE(waitUntil([&] { return settled == 2; }));
        EXPECT_TRUE(tabsShown());
    }
}

TEST_F(SignedHomeTest, ARefusedRegistrationToastsTheServersMessageAndKeepsTheRole) {
    server.reply("user", "findSelf", {.body = userJson(authUserId, AccountRole::none)});
    server.reply(
        "user", "addUser",
        {.status = 500,
         .body =
             R"({"className":"ServerException","data":{"message":"邀请码无效","errorType":"InvalidOperationError"}})"});
    open();
    ASSERT_TRUE(waitUntil([&] { return rolePage() != nullptr; }));
    QTest::mouseClick(rolePage()->authorCard(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return rolePage()->confirmButton()->isEnabled(); }));
    rolePage()->inviteField()->lineEdit()->setText(QStringLiteral(" BAD "));
    // Starts just before the click, so lines written earlier in the test are not in it.
    app_test::LogCapture log;
    QTest::mouseClick(rolePage()->confirmButton(), Qt::LeftButton);

    ASSERT_TRUE(waitUntil([&] { return !toasts().isEmpty(); }));
    // Title and description with an empty action: the toast has no button.
    EXPECT_EQ(toasts(),
              (QList<ToastText>{{QStringLiteral("注册失败"), QStringLiteral("邀请码无效")}}));
    // The role page comes back as a new page.
    ASSERT_TRUE(waitUntil([&] { return rolePage() != nullptr; }));
    // The typed code lived in the old page and is gone, unlike the choice of role, which is kept
    // outside the page.
    EXPECT_TRUE(rolePage()->inviteField()->text().isEmpty());
    // The choice is kept: the new page shows it selected once it has read it.
    EXPECT_TRUE(waitUntil([&] {
        return rolePage()->authorCard()->isSelected() && rolePage()->confirmButton()->isEnabled();
    }));
    EXPECT_FALSE(rolePage()->learnerCard()->isSelected());
    // " BAD " was trimmed to "BAD" before it was sent, as for a code that is accepted.
    EXPECT_EQ(calls(QStringLiteral("addUser")).last().body, addUserBody(true, "BAD"));
    // The session is restored after a successful registration; a refused one must leave it alone.
    EXPECT_EQ(session->restores, 0);
    // The server's refusal is told to the user but not logged as an error of the submit step.
    EXPECT_TRUE(log.lines().filter(QStringLiteral("PickUserTypeView.submit")).isEmpty());
}

// Failures without a message from the server get the error handler's general text, by kind: an
// empty 500 is logged as api, a dropped connection as network. Both rows use one window, so the
// second starts from the role page that the first failure brought back.
TEST_F(SignedHomeTest, AFailedRegistrationGoesToTheErrorHandlerAndTheRolePageReturns) {
    const struct Row {
        const char *name;
        FakeServer::Reply reply;
        QString toast;
        QString logged;
    } rows[] = {
        {"server error",
         {.status = 500, .body = ""},
         QStringLiteral("请求失败，请稍后重试"),
         QStringLiteral("[PickUserTypeView.submit] [AppError][api] ")},
        {"dropped connection",
         {.drop = true},
         QStringLiteral("网络连接出现问题，请检查网络后重试"),
         QStringLiteral("[PickUserTypeView.submit] [AppError][network] ")},
    };
    server.reply("user", "findSelf", {.body = userJson(authUserId, AccountRole::none)});
    open();
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        // A toast left from the row before would end the wait below before this row's answer has
        // come.
        clearToasts();
        server.replyAlways("user", "addUser", row.reply);
        ASSERT_TRUE(waitUntil([&] { return rolePage() != nullptr; }));
        // In the second row the learner is already chosen. Clicking the card again must not take
        // the choice back, and the button stays usable.
        QTest::mouseClick(rolePage()->learnerCard(), Qt::LeftButton);
        ASSERT_TRUE(waitUntil([&] { return rolePage()->confirmButton()->isEnabled(); }));
        rolePage()->inviteField()->lineEdit()->setText(QStringLiteral("X1"));
        app_test::LogCapture log;
        QTest::mouseClick(rolePage()->confirmButton(), Qt::LeftButton);
        ASSERT_TRUE(waitUntil([&] { return !toasts().isEmpty(); }));
        EXPECT_EQ(toasts(), (QList<ToastText>{{row.toast, {}, {}}}));
        ASSERT_FALSE(log.lines().isEmpty());
        // Only the start of the line is compared, up to the kind of the error; what follows is
        // left open.
        EXPECT_TRUE(log.lines().first().startsWith(row.logged))
            << log.lines().first().toStdString();
        ASSERT_TRUE(waitUntil([&] { return rolePage() != nullptr; }));
        // The returned page reads the kept choice after it has been built, hence the wait.
        EXPECT_TRUE(waitUntil([&] { return rolePage()->learnerCard()->isSelected(); }));
        EXPECT_FALSE(tabsShown());
    }
}

// ---- Contact-event toasts --------------------------------------------------------------------

TEST(FriendRequestToastKeys, AnIdOrElseTheSenderTimeAndMessage) {
    // With an id the key consists of the id alone, so sender, time and message play no part.
    EXPECT_EQ(contacts::friendRequestEventKey(*friendRequest(930001)), QStringLiteral("id:930001"));
    // Without an id the key is made of the sender, the time with its milliseconds and the message,
    // joined by bars. A bar inside the message stays as it is; it is the last part, so the parts
    // before it remain readable.
    EXPECT_EQ(
        contacts::friendRequestEventKey(*friendRequest(std::nullopt, QStringLiteral("在吗|?"))),
        QStringLiteral("fallback:00000000-0000-4000-8000-0000000001d1|"
                       "2023-11-14T22:13:20.123Z|在吗|?"));
}

TEST(FriendRequestToastKeys, TheLast200AreRememberedAndTheOldestGoesFirst) {
    // Keys of their own: the set lives for the whole run.
    const std::int64_t base = freshRequestId();
    // Sets aside base + 1 to base + 200. Together with base itself that makes the 201 ids this
    // test uses, and no later test can draw one of them.
    for (int n = 0; n < 200; ++n)
        freshRequestId();
    const auto keyed = [base](int n) { return friendRequest(base + n); };
    EXPECT_TRUE(app::shouldShowFriendRequestToast(*keyed(0)));
    // The first question for a key answers yes and remembers it in the same step, so asking again
    // gives no.
    EXPECT_FALSE(app::shouldShowFriendRequestToast(*keyed(0)));
    // Together with request 0 this brings the memory to exactly 200 keys.
    for (int n = 1; n < 200; ++n)
        ASSERT_TRUE(app::shouldShowFriendRequestToast(*keyed(n))) << n;
    // The refusal here does not renew request 0: it is still the first to be dropped below. The
    // order is that of insertion, not of last use.
    EXPECT_FALSE(app::shouldShowFriendRequestToast(*keyed(0))) << "200 keys are kept";
    EXPECT_TRUE(app::shouldShowFriendRequestToast(*keyed(200)));
    // The 201st pushed the first out.
    EXPECT_TRUE(app::shouldShowFriendRequestToast(*keyed(0)));
    // After request 0 came back, the memory holds 2 to 200 and 0. Request 200 is still known,
    // while request 1 has gone.
    EXPECT_FALSE(app::shouldShowFriendRequestToast(*keyed(200)));
    // Bringing the first back pushed out the second.
    EXPECT_TRUE(app::shouldShowFriendRequestToast(*keyed(1)));
}

// The toast for any request made by friendRequest() with its default sender, whatever its id, time
// or message.
const ToastText friendToast{QStringLiteral("新的好友"),
                            QStringLiteral("您收到了来自 林一 的好友请求"),
                            QStringLiteral("点击查看")};

// Duplicates are shown by what does not appear: four requests, two of them repeats, are sent and
// then a marker. Once the marker shows, the repeats have been handled, so two friend toasts and
// the marker are the complete result.
TEST_F(SignedHomeTest, AFriendRequestToastsOnceAndItsButtonOpensTheRequests) {
    server.reply("user", "findSelf", {.body = userJson(learnerId, AccountRole::learner)});
    open();
    ASSERT_TRUE(waitUntil([&] { return tabsShown(); }));
    const std::int64_t id = freshRequestId();
    // The times come from the counter too, so the keys of the requests without an id are also new
    // when the test is repeated in one process.
    const std::int64_t found = 1'700'000'000'000 + freshRequestId();
    const std::int64_t later = 1'700'000'000'000 + freshRequestId();
    deliver(contactEvent(friendRequest(id)));
    // Same id with another message: the id alone decides, so this is a repeat.
    deliver(contactEvent(friendRequest(id, QStringLiteral("又一次"))));
    // Without an id: sender, time and message tell requests apart.
    deliver(contactEvent(friendRequest(std::nullopt, QStringLiteral("无编号"), found)));
    deliver(contactEvent(friendRequest(std::nullopt, QStringLiteral("无编号"), found)));
    deliverMarker();
    EXPECT_EQ(toasts(), (QList<ToastText>{friendToast, friendToast, marker}));
    clearToasts();

    // Differs from the request shown before in its time only, and the next one in its message
    // only. Either difference is enough for a new toast.
    deliver(contactEvent(friendRequest(std::nullopt, QStringLiteral("无编号"), later)));
    deliver(contactEvent(friendRequest(std::nullopt, QStringLiteral("无编号!"), found)));
    auto unnamed = friendRequest(freshRequestId());
    // Without a sender there is no name to show, and the toast uses a fixed text for an account
    // that has been closed.
    unnamed->sendBy = nullptr;
    deliver(contactEvent(unnamed));
    ASSERT_TRUE(waitUntil([&] { return toasts().size() == 3; }));
    EXPECT_EQ(toasts()[2].description, QStringLiteral("您收到了来自 该用户已注销 的好友请求"));

    // "点击查看" is a quiet text button in the muted colour.
    ASSERT_NE(toastButton(0), nullptr);
    EXPECT_EQ(toastButton(0)->variant(), ui::ButtonVariant::quiet);
    EXPECT_EQ(toastButton(0)->colors().text, themeHost->current().mutedForeground);

    // Above the bottom bar, which they would otherwise cover.
    const int barTop = home()->navigationBar()->mapTo(area, QPoint(0, 0)).y();
    for (QWidget *toast : area->toasts())
        EXPECT_LT(toast->geometry().bottom(), barTop);

    ASSERT_NE(toastButton(0), nullptr);
    // Clicks one of three toasts. The route changes during the click, while the toast closes in a
    // later turn and leaves two.
    QTest::mouseClick(toastButton(0), Qt::LeftButton);
    EXPECT_EQ(router->top().path, QStringLiteral("/friend-requests"));
    ASSERT_TRUE(waitUntil([&] { return toasts().size() == 2; })) << "the toast closes";
    // Without the bar on screen the newest toast goes down to the corner.
    ASSERT_TRUE(waitUntil([&] {
        const QRect newest = area->toasts().last()->geometry();
        // The toast's lower edge rests 16 above the area's: in an area 720 high it ends at 704. y
        // plus height is used because QRect::bottom() is one less.
        return newest.y() + newest.height() == area->height() - 16;
    }));
}

// Sends one result per status. Only passed counts as a success and has no button; pending,
// rejected and suspiciousPass share one text and a button, which is followed into the dialog and
// its request.
TEST_F(SignedHomeTest, ModerationResultsAreAnnouncedAndTheFailedOnesOpenTheStatus) {
    server.reply("user", "findSelf", {.body = userJson(learnerId, AccountRole::learner)});
    open();
    ASSERT_TRUE(waitUntil([&] { return tabsShown(); }));
    const struct Row {
        protocol::ModerationStatus status;
        ToastText shown;
    } rows[] = {
        {protocol::ModerationStatus::passed, marker},
        {protocol::ModerationStatus::pending,
         {QStringLiteral("审核未通过"), QStringLiteral("题谱「函数与导数」内容审核未通过"),
          QStringLiteral("查看详情")}},
        {protocol::ModerationStatus::rejected,
         {QStringLiteral("审核未通过"), QStringLiteral("题谱「函数与导数」内容审核未通过"),
          QStringLiteral("查看详情")}},
        {protocol::ModerationStatus::suspiciousPass,
         {QStringLiteral("审核未通过"), QStringLiteral("题谱「函数与导数」内容审核未通过"),
          QStringLiteral("查看详情")}},
    };
    // The rows get the ids 601 to 604, so the request a dialog sends can be matched to the toast
    // that was clicked.
    std::int64_t productId = 600;
    for (const Row &row : rows) {
        ++productId;
        SCOPED_TRACE(productId);
        clearToasts();
        deliver(contactEvent(nullptr, moderation(row.status, productId)));
        ASSERT_TRUE(waitUntil([&] { return toasts().size() == 1; }));
        EXPECT_EQ(toasts().first(), row.shown);
        // A passed result offers nothing to open, so the row ends here.
        if (row.shown.action.isEmpty())
            continue;
        ASSERT_NE(toastButton(0), nullptr);
        QTest::mouseClick(toastButton(0), Qt::LeftButton);
        ui::Dialog *dialog = nullptr;
        ASSERT_TRUE(waitUntil([&] {
            // Found by object name, so another overlay that happens to be a dialog would not be
            // taken for it.
            for (ui::Overlay *overlay : ui::Overlay::openOverlays(window.get()))
                if (overlay->objectName() == QStringLiteral("ModerationStatusDialog"))
                    dialog = qobject_cast<ui::Dialog *>(overlay);
            return dialog != nullptr;
        }));
        EXPECT_EQ(dialog->titleLabel()->text(), QStringLiteral("审核状态"));
        // The dialog asks for this product's status.
        ASSERT_TRUE(waitUntil([&] {
            // Compares the last request, because earlier rows have already asked for their own
            // products. The row for pending expects the id 602.
            const auto asked = calls(QStringLiteral("getProductModerationStatus"));
            return !asked.isEmpty() &&
                   asked.last().body == QByteArray(R"({"spectrumProductId":)") +
                                            QByteArray::number(productId) +
                                            R"(,"method":"getProductModerationStatus"})";
        }));
        ui::Button *close = nullptr;
        for (auto *button : dialog->findChildren<ui::Button *>())
            if (button->text() == QStringLiteral("关闭"))
                close = button;
        ASSERT_NE(close, nullptr);
        QTest::mouseClick(close, Qt::LeftButton);
        // The next row searches the overlays again, so this dialog has to be gone.
        ASSERT_TRUE(waitUntil([&] { return ui::Overlay::openOverlays(window.get()).isEmpty(); }));
    }
}

TEST_F(SignedHomeTest, ADuplicateRequestSilencesItsModerationResultToo) {
    server.reply("user", "findSelf", {.body = userJson(learnerId, AccountRole::learner)});
    open();
    ASSERT_TRUE(waitUntil([&] { return tabsShown(); }));
    const std::int64_t id = freshRequestId();
    deliver(contactEvent(friendRequest(id)));
    // The first toast must be up before the repeat is sent, which proves that its key is already
    // remembered.
    ASSERT_TRUE(waitUntil([&] { return toasts().size() == 1; }));
    // One event carries a known request and a new result. The whole event is dropped, not just the
    // request, so the rejected result never shows; the marker proves that the event was handled.
    deliver(contactEvent(friendRequest(id), moderation(protocol::ModerationStatus::rejected, 961)));
    deliverMarker();
    EXPECT_EQ(toasts(), (QList<ToastText>{friendToast, marker}));

    // A new request with a result shows both.
    clearToasts();
    // The friend request is announced first, then the result. A passed result reads the same as
    // the marker.
    deliver(contactEvent(friendRequest(freshRequestId()),
                         moderation(protocol::ModerationStatus::passed)));
    ASSERT_TRUE(waitUntil([&] { return toasts().size() == 2; }));
    EXPECT_EQ(toasts(), (QList<ToastText>{friendToast, marker}));
}

TEST_F(SignedHomeTest, EventsWhileTheHomeIsNotShownShowNothingAndAreNotRemembered) {
    server.reply("user", "findSelf", {.body = userJson(learnerId, AccountRole::learner)});
    open();
    ASSERT_TRUE(waitUntil([&] { return tabsShown(); }));
    ASSERT_TRUE(waitUntil([&] { return !server.streamOpens().isEmpty(); }));
    std::vector<std::optional<std::int64_t>> seen;
    // Listens on the root, which is still there when the home is not. Without this proof of
    // arrival, the absence of a toast would say nothing.
    auto events = root->listen(contacts::eventStreamProvider, [&](const auto *, const auto &value) {
        // A loaded value can still hold no event, and an event need not hold a request, so each
        // step is checked before it is used.
        if (value.hasData() && value.value() && *value.value() && (*value.value())->friendRequest)
            seen.push_back((*value.value())->friendRequest->id);
    });

    const QPointer<app::SignedHomePage> away = home();
    router->go(QStringLiteral("/settings"));
    // Waits until the home is destroyed, since a page that was merely covered might still react to
    // the event.
    ASSERT_TRUE(waitUntil([&] { return away.isNull(); }));
    const std::int64_t id = freshRequestId();
    deliver(contactEvent(friendRequest(id)));
    ASSERT_TRUE(waitUntil([&] { return seen.size() == 1; })) << "the event did not arrive";
    EXPECT_TRUE(toasts().isEmpty());

    router->go(QStringLiteral("/"));
    ASSERT_TRUE(waitUntil([&] { return tabsShown(); }));
    // The same id once more. It toasts now, so the event that arrived while the home was away did
    // not use up its key.
    deliver(contactEvent(friendRequest(id)));
    ASSERT_TRUE(waitUntil([&] { return !toasts().isEmpty(); }));
    EXPECT_EQ(toasts(), QList<ToastText>{friendToast});
}

TEST_F(SignedHomeTest, TheStreamIsTakenUpAgainAfterABreakAndAtEachSignIn) {
    server.reply("user", "findSelf", {.body = userJson(learnerId, AccountRole::learner)});
    open();
    // Waits for the first subscription as well as for the tabs, so the count of opens starts from
    // a known 1.
    ASSERT_TRUE(waitUntil([&] { return tabsShown() && server.streamOpens().size() == 1; }));
    const QJsonObject first = server.streamOpens().first();
    EXPECT_EQ(first["en"].toString(), QStringLiteral("socialize"));
    EXPECT_EQ(first["m"].toString(), QStringLiteral("subscribe"));
    // The arguments travel as JSON text inside the message, so they are compared as a string.
    EXPECT_EQ(first["args"].toString(), QStringLiteral(R"({"showOnline":true})"));

    // A broken subscription is taken up again after a pause.
    server.closeSocket();
    // The new attempt hangs on a timer of the fake clock. Advancing before that timer exists would
    // miss it, so the test first waits until one is due in 4 seconds.
    ASSERT_TRUE(waitUntil([&] { return clock.pendingDueIn(std::chrono::seconds(4)) == 1; }));
    // Still one: the client waits for the pause and does not reconnect at once.
    EXPECT_EQ(server.streamOpens().size(), 1);
    clock.advance(std::chrono::seconds(4));
    ASSERT_TRUE(waitUntil([&] { return server.streamOpens().size() == 2; }));
    // An event over the second subscription shows that the new stream really reaches the home and
    // is not just open.
    deliver(contactEvent(friendRequest(freshRequestId())));
    ASSERT_TRUE(waitUntil([&] { return toasts().size() == 1; }));

    // Signed out, the subscription ends; the next sign-in subscribes again.
    const auto closes = server.sent(QStringLiteral("cmsc")).size();
    session->signOut();
    ASSERT_TRUE(waitUntil([&] { return server.sent(QStringLiteral("cmsc")).size() > closes; }));
    // Counted after the old subscription has ended, so the single additional open belongs to the
    // sign-in.
    const auto opens = server.streamOpens().size();
    session->signIn(learnerId);
    ASSERT_TRUE(waitUntil([&] { return server.streamOpens().size() == opens + 1; }));
    ASSERT_TRUE(waitUntil([&] { return tabsShown(); }));
    deliver(contactEvent(friendRequest(freshRequestId())));
    ASSERT_TRUE(waitUntil([&] { return toasts().size() == 2; }));
    // Two toasts, since the one from before the sign-out is still open.
    EXPECT_EQ(toasts(), (QList<ToastText>{friendToast, friendToast}));
}

// ---- The first-use manifesto -----------------------------------------------------------------

TEST_F(SignedHomeTest, TheManifestoShowsOncePerAuthorAndDeviceAndOnlyOnAChangeOfUser) {
    // The four answers are meant for the four loads in turn: the learner at the start, author A,
    // author A again and then author B. A further load in between would shift them.
    server.reply("user", "findSelf", {.body = userJson(learnerId, AccountRole::learner)});
    server.reply("user", "findSelf", {.body = userJson(authorA, AccountRole::author)});
    server.reply("user", "findSelf", {.body = userJson(authorA, AccountRole::author)});
    server.reply("user", "findSelf", {.body = userJson(authorB, AccountRole::author)});
    open();
    ASSERT_TRUE(waitForUser(learnerId));

    // The learner never; the author once the home has appeared.
    session->signIn(authorA);
    ASSERT_TRUE(waitUntil([&] { return manifestos().size() == 1; }));
    EXPECT_TRUE(tabsShown());
    // The mark is written when the dialog is closed, not when it opens, so a manifesto nobody has
    // closed would be shown again.
    EXPECT_FALSE(manifestoShown(authorA).isValid()) << "remembered before it was closed";
    closeManifesto(manifestos().first());
    ASSERT_TRUE(waitUntil([&] { return manifestoShown(authorA) == QVariant(true); }));
    EXPECT_FALSE(manifestoShown(learnerId).isValid());

    // A again after a sign-out: remembered on this device.
    session->signOut();
    session->signIn(authorA);
    // The state may still hold author A from before the sign-out, which would satisfy waitForUser
    // at once. The third request shows that a new load has begun.
    ASSERT_TRUE(waitUntil([&] { return calls(QStringLiteral("findSelf")).size() == 3; }));
    ASSERT_TRUE(waitForUser(authorA));
    // B is another author: his own manifesto, and only his.
    session->signIn(authorB);
    ASSERT_TRUE(waitUntil([&] { return manifestos().size() == 1; }));
    ASSERT_TRUE(waitForUser(authorB));
    closeManifesto(manifestos().first());
    ASSERT_TRUE(waitUntil([&] { return manifestoShown(authorB) == QVariant(true); }));

    // The preferences cleared: a reload of B (same id) checks nothing, the next author does.
    app::openPreferences()->clear();
    server.replyAlways("user", "findSelf", {.body = userJson(authorB, AccountRole::author)});
    const auto asked = calls(QStringLiteral("findSelf")).size();
    session->refresh(QStringLiteral("t2"));
    // The reload of B must have been requested before the next author signs in, otherwise this
    // step would test nothing.
    ASSERT_TRUE(waitUntil([&] { return calls(QStringLiteral("findSelf")).size() > asked; }));
    server.replyAlways("user", "findSelf", {.body = userJson(authorA, AccountRole::author)});
    session->signIn(authorA);
    ASSERT_TRUE(waitUntil([&] { return manifestos().size() == 1; }));
    ASSERT_TRUE(waitForUser(authorA));
    // Gives a second dialog that might be queued the chance to open before the dialogs are
    // counted.
    QApplication::processEvents();
    EXPECT_EQ(manifestos().size(), 1) << "the reload of B showed it too";
    closeManifesto(manifestos().first());
    ASSERT_TRUE(waitUntil([&] { return manifestoShown(authorA) == QVariant(true); }));
    // B's mark was cleared above and is still missing, so no manifesto of his was closed after the
    // reload.
    EXPECT_FALSE(manifestoShown(authorB).isValid());
}

TEST_F(SignedHomeTest, RegisteringAsAnAuthorShowsTheManifestoOnlyAtTheNextChangeOfUser) {
    // The first load finds no role; the load after the registration finds the author. Both carry
    // the same id, and so does the answer to addUser.
    server.reply("user", "findSelf", {.body = userJson(authUserId, AccountRole::none)});
    server.reply("user", "findSelf", {.body = userJson(authUserId, AccountRole::author)});
    server.reply("user", "addUser", {.body = userJson(authUserId, AccountRole::author)});
    open();
    ASSERT_TRUE(waitUntil([&] { return rolePage() != nullptr; }));
    QTest::mouseClick(rolePage()->authorCard(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return rolePage()->confirmButton()->isEnabled(); }));
    QTest::mouseClick(rolePage()->confirmButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return tabsShown(); }));
    // The restored session reloads the user, and the count is read again: both answers came
    // back long after a check would have shown its dialog.
    ASSERT_TRUE(waitUntil([&] {
        return calls(QStringLiteral("findSelf")).size() == 2 &&
               calls(QStringLiteral("getUnreadCount")).size() >= 3;
    }));
    ASSERT_TRUE(waitForUser(authUserId));
    QApplication::processEvents();
    EXPECT_TRUE(manifestos().isEmpty());

    // Signing out and in again counts as a change of user although the id is the same, and the
    // mark has not been set yet, so the manifesto opens now.
    session->signOut();
    session->signIn(authUserId);
    ASSERT_TRUE(waitUntil([&] { return manifestos().size() == 1; }));
    closeManifesto(manifestos().first());
    ASSERT_TRUE(waitUntil([&] { return manifestoShown(authUserId) == QVariant(true); }));
}

// ---- Gallery -----------------------------------------------------------------------------------

TEST_F(SignedHomeTest, GalleryRendersTheRolePageTheTabsTheToastsAndTheManifesto) {
    const QUuid galleryAuthor =
        QUuid::fromString(QStringLiteral("00000000-0000-4000-8000-0000000001e1"));
    const QUuid galleryLearner =
        QUuid::fromString(QStringLiteral("00000000-0000-4000-8000-0000000001e2"));
    // This author's manifesto is marked as seen so that it does not cover his tabs. The manifesto
    // has its picture taken later with another user.
    app::openPreferences()->setValue(
        app::firstUseManifestoShownKey(galleryAuthor.toString(QUuid::WithoutBraces)), true);
    server.replyAlways("user", "findSelf", {.body = userJson(authUserId, AccountRole::none)});
    // Two unread notifications put the dot on the bar's third item in the pictures.
    open(2);
    for (ui::Brightness brightness : {ui::Brightness::light, ui::Brightness::dark}) {
        themeHost->setTheme(ui::themeFor(ui::PaletteName::zinc, brightness), false);
        clearToasts();

        // The first round ends with a role chosen; cleared here, the card is drawn unselected
        // again.
        root->notifier(app::registerAuthorSelectionProvider).setState(std::nullopt);
        server.replyAlways("user", "findSelf", {.body = userJson(authUserId, AccountRole::none)});
        session->signIn(authUserId);
        ASSERT_TRUE(waitUntil([&] { return rolePage() != nullptr; }));
        // Waits for the card to be back at its plain size, so the picture does not catch it in the
        // middle of its animation.
        ASSERT_TRUE(waitUntil([&] { return rolePage()->authorCard()->scale() == 1.0; }));
        saveShot(QStringLiteral("role-none"));
        // The choice is set in the state and not by a click, so the picture shows the selection
        // alone, without hover or press marks.
        root->notifier(app::registerAuthorSelectionProvider).setState(true);
        ASSERT_TRUE(waitUntil(
            [&] { return rolePage()->authorCard()->scale() == app::RoleCard::selectedScale; }));
        saveShot(QStringLiteral("role-author"));

        const std::pair<QUuid, const char *> users[] = {{galleryAuthor, "author"},
                                                        {galleryLearner, "learner"}};
        server.replyAlways("spectrum", "findSpectrums", {.body = "[]"});
        for (const auto &[id, kind] : users) {
            // The answer is set before the sign-in, because the sign-in is what starts the load.
            server.replyAlways("user", "findSelf",
                               {.body = userJson(id, id == galleryAuthor ? AccountRole::author
                                                                         : AccountRole::learner)});
            session->signIn(id);
            ASSERT_TRUE(waitForUser(id));
            ASSERT_TRUE(waitUntil([&] { return tabsShown(); }));
            // The author with the switch on: his workspace.
            const bool author = id == galleryAuthor;
            // Set for both users: the author's round leaves the switch on, and the learner must
            // start with it off.
            root->notifier(app::isAuthorProvider).setState(author);
            const QString views[] = {QStringLiteral("DataPage"),
                                     author ? QStringLiteral("AuthorClient")
                                            : QStringLiteral("ViewerClient"),
                                     QStringLiteral("Socializes")};
            for (int tab = 0; tab < 3; ++tab) {
                QTest::mouseClick(home()->navigationBar()->item(tab), Qt::LeftButton);
                // Waits for the view and for the bar's index, since the picture shows both and
                // they need not change in the same turn.
                ASSERT_TRUE(waitUntil([&] {
                    return tabView() == views[tab] &&
                           home()->navigationBar()->currentIndex() == tab;
                })) << kind
                    << ' ' << tab;
                saveShot(QStringLiteral("%1-tab%2").arg(QLatin1String(kind)).arg(tab));
            }
        }

        // The learner is the last user of the loop, so the toasts are drawn over the learner's
        // list.
        QTest::mouseClick(home()->navigationBar()->item(1), Qt::LeftButton);
        ASSERT_TRUE(waitUntil([&] { return tabView() == QStringLiteral("ViewerClient"); }));
        deliver(contactEvent(friendRequest(freshRequestId())));
        ASSERT_TRUE(waitUntil([&] { return toasts().size() == 1; }));
        saveShot(QStringLiteral("toast-friend-request"));
        // The moderation toast is photographed alone, and its wait counts exactly one toast.
        clearToasts();
        deliver(contactEvent(nullptr, moderation(protocol::ModerationStatus::rejected)));
        ASSERT_TRUE(waitUntil([&] { return toasts().size() == 1; }));
        saveShot(QStringLiteral("toast-moderation"));
        clearToasts();

        // A random id has no mark in the preferences, so the manifesto opens in both rounds and in
        // repeated runs.
        const QUuid fresh = QUuid::createUuid();
        server.replyAlways("user", "findSelf", {.body = userJson(fresh, AccountRole::author)});
        session->signIn(fresh);
        ASSERT_TRUE(waitUntil([&] { return manifestos().size() == 1; }));
        QApplication::processEvents();
        saveShot(QStringLiteral("manifesto"));
        closeManifesto(manifestos().first());
        // Waits for the dialog to go, so that it does not lie over the role page of the next
        // round.
        ASSERT_TRUE(waitUntil([&] { return manifestos().isEmpty(); }));
    }
}

}  // namespace
