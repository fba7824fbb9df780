/*
 * Builds the records that the fake server answers with and the environment in which a page loads
 * them. SetUp creates the client, the session and a root container with overridden providers;
 * showWindow then puts window, toast area, router and page stack on top of that container, and
 * TearDown removes them again. Replies have to be registered before the window is shown or a
 * reload is triggered, because pages fetch on their own. Tests then read the outcome from the top
 * page, the toasts, the server's recorded calls and the recorded recharge requests.
 */
#pragma once

// The social pages in a themed window over the fake server, on a fake clock: a signed-in user
// known at once, the routes of the notifications ("/"), the friend requests and the access
// review, a toast area, and a recharge dialog that records what it was asked.

#include "app_fakes.h"
#include "features/social/invites/invite_code_management_page.h"
#include "features/social/notifications/notification_list_view.h"
#include "features/social/requests/access_request_management_page.h"
#include "features/social/requests/add_friend_request_page.h"
#include "learning_records.h"
#include "lib/router/page_stack.h"
#include "lib/router/router.h"
#include "lib/ui/buttons.h"
#include "lib/ui/overlays.h"
#include "lib/ui/theme.h"
#include "lib/ui/toasts.h"
#include "protocol/auth_modules/sign_in_core/sign_in_core.h"
#include "protocol/client/client.h"
#include "protocol/features/socializes/socializes.h"
#include "protocol/features/spectrum/general/general.h"
#include "protocol/features/spectrum/production/production.h"
#include "protocol/features/user/user.h"
#include "services/contacts/notifications.h"
#include "services/contacts/request.h"
#include "services/core/core_providers.h"
#include "services/session/providers/session_providers.h"
#include "shared/authoring/sync/recharge_dialog_hook.h"
#include "support/await_task.h"
#include "support/drain_events.h"
#include "support/fake_clock.h"
#include "support/fake_server.h"
#include "support/user_records.h"
#include "support/widget_rendering.h"
#include "widget_test_helpers.h"
#include "widgets/shared/app_controls.h"

#include <QDir>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace social_test {

using test_support::FakeServer;
using test_support::waitUntil;

// The friend-request builders put meId on the signed-in user's side and senderId on the other
// person's, whichever of the two sent the request.
inline const QUuid meId{QStringLiteral("{00000000-0000-4000-8000-0000000000a1}")};
inline const QUuid senderId{QStringLiteral("{00000000-0000-4000-8000-0000000000c3}")};

using test_support::userRecord;

// The signed-in user, known at once.
class KnownUser : public app::UserState {
public:
    explicit KnownUser(std::shared_ptr<protocol::User> user)
        : user_(std::move(user)) {}

protected:
    // The value is returned as finished data, so the user has no loading phase and needs no reply
    // from the server.
    app::UserValue build(state::Ref &) override { return app::UserValue::data(user_); }

private:
    std::shared_ptr<protocol::User> user_;
};

// The sender gets a full record, because the tile shows that name, while the receiving side is
// given by id alone.
inline std::shared_ptr<protocol::FriendRequest> incomingRequest(std::int64_t id,
                                                                const QString &name,
                                                                const QString &message,
                                                                bool accepted = false) {
    auto request = std::make_shared<protocol::FriendRequest>();
    request->id = id;
    request->sendById = senderId;
    request->sendBy = userRecord(senderId, name);
    request->sendToId = meId;
    request->message = message;
    request->accepted = accepted;
    request->foundTime = protocol::Timestamp::fromMillisecondsSinceEpoch(1'767'000'000'000);
    return request;
}
// One request from a name and with a message of 100,000 characters, then twelve ordinary ones.
inline QList<std::shared_ptr<protocol::FriendRequest>> longRequestAmongTwelve() {
    // The name is 7 characters times 14,286, which makes 100,002; the message is 10 characters,
    // spaces included, times 10,000. The id 100 stays clear of the ids 1 to 12 used below.
    QList<std::shared_ptr<protocol::FriendRequest>> requests{
        incomingRequest(100, QStringLiteral("名字很长的同学").repeated(14'286),
                        QStringLiteral("很长的留言 abc ").repeated(10'000))};
    // The long request takes position 0, so request n also stands at position n: tile 1 is "同学1".
    for (int index = 1; index <= 12; ++index)
        requests.append(incomingRequest(index, QStringLiteral("同学%1").arg(index),
                                        QStringLiteral("你好，一起学习吧")));
    return requests;
}
// Starts from an incoming request and then overwrites both sides, so the name given here belongs
// to the receiver, not the sender. accepted keeps its default of false.
inline std::shared_ptr<protocol::FriendRequest> sentRequest(std::int64_t id, const QString &name) {
    auto request = incomingRequest(id, QStringLiteral("我"), QStringLiteral("加个好友"));
    request->sendById = meId;
    request->sendBy = userRecord(meId, QStringLiteral("我"));
    request->sendToId = senderId;
    request->sendTo = userRecord(senderId, name);
    return request;
}

// Each optional part can be left out separately, so that a test can exercise the fallbacks in a
// row's text. The learner is attached as the viewer's user.
inline std::shared_ptr<protocol::SpectrumAccessRequest>
reviewRecord(std::int64_t id, const QString &learner, const QString &spectrumName,
             const QString &productName, std::optional<QString> message,
             protocol::AccessRequestStatus status = protocol::AccessRequestStatus::pending) {
    auto request = learning_records::accessRequest(id, 40 + id, status, std::move(message));
    auto viewer = std::make_shared<protocol::Viewer>();
    viewer->user = userRecord(senderId, learner);
    request->viewer = viewer;
    auto product = std::make_shared<protocol::SpectrumProduct>();
    product->name = productName;
    // The test is for a null string, not an empty one: QString() leaves the product without a
    // spectrum, while an empty literal would attach one with an empty name.
    if (!spectrumName.isNull()) {
        auto spectrum = std::make_shared<protocol::Spectrum>();
        spectrum->spectrumName = spectrumName;
        product->spectrum = spectrum;
    }
    request->spectrumProduct = product;
    // The time is built in local time, so a page that formats in local time shows 03:04 in
    // whatever zone the test runs.
    request->requestedAt =
        protocol::Timestamp::fromDateTime(QDateTime(QDate(2024, 1, 2), QTime(3, 4), Qt::LocalTime));
    return request;
}

// The id is optional, so a notification without one can be built as well. createdMs counts
// milliseconds since the epoch.
inline std::shared_ptr<protocol::AppNotification>
noticeRecord(std::optional<std::int64_t> id, protocol::NotificationType type, const QString &title,
             const QString &body, bool read, std::int64_t createdMs) {
    auto item = std::make_shared<protocol::AppNotification>();
    item->id = id;
    item->recipientId = meId;
    item->type = type;
    item->title = title;
    item->body = body;
    item->read = read;
    item->createdAt = protocol::Timestamp::fromMillisecondsSinceEpoch(createdMs);
    return item;
}

// Callers that pass a braced list must name T themselves, since such a list gives the compiler
// nothing to deduce it from.
template <class T>
QByteArray listBody(const QList<std::shared_ptr<T>> &items) {
    return learning_records::listJson<T>(items);
}

inline QString modeName(ui::Brightness brightness) {
    return brightness == ui::Brightness::dark ? QStringLiteral("dark") : QStringLiteral("light");
}

// Holds the arguments of one recharge request. Both amounts are optional, as they are in the hook
// that fills them in.
struct RechargeCall {
    std::optional<int> requiredPoints;
    std::optional<std::int64_t> currentBalance;
    QString reason;
};

class SocialFixture : public ::testing::Test {
protected:
    void SetUp() override {
        client = std::make_shared<protocol::Client>(server.url());
        session = std::make_shared<app_test::FakeSessionManager>();
        session->signIn(meId);
        // These defaults let a page finish its first load without a test preparing anything.
        // Registering the same service and method again replaces the answer.
        server.replyAlways("socialize", "findMyFriendRequests", {.body = "[]"});
        server.replyAlways("spectrumAccess", "getPendingAccessRequests", {.body = "[]"});
        server.replyAlways("notification", "getNotifications", {.body = "[]"});
        server.replyAlways("notification", "getUnreadCount", {.body = "0"});
        root = state::Container::root({
            app::clientProvider.overrideWithValue(client),
            app::sessionManagerProvider.overrideWithValue(
                std::shared_ptr<app::SessionManager>(session)),
            app::clockProvider.overrideWithValue(&clock),
            app::userStateProvider.overrideWith(
                [this] { return std::make_shared<KnownUser>(signedIn); }),
            authoring::showRechargeDialogProvider.overrideWithValue(
                [this](QPointer<QWidget>, std::optional<int> required,
                       std::optional<std::int64_t> balance,
                       QString reason) -> QCoro::Task<std::optional<bool>> {
                    // The request is recorded and answered with false at once, so a decision that
                    // asks for a recharge runs on without a dialog for the test to close.
                    recharges.push_back({required, balance, reason});
                    co_return false;
                }),
        });
    }
    // The order follows who uses whom: the window holds the page stack, which was given a raw
    // router pointer, and is itself attached to the container. So the window goes first, then the
    // router, then the container. Draining between the steps lets queued events and deferred
    // deletions run while what they use still exists.
    void TearDown() override {
        test_support::drainEvents();
        window.reset();
        router.reset();
        test_support::drainEvents();
        root->dispose();
        test_support::drainEvents();
    }

    void showWindow(const QString &start, ui::Brightness brightness = ui::Brightness::light,
                    QSize size = {720, 560}) {
        window = std::make_unique<QWidget>();
        // The container and the theme are attached before any page is created, so pages have both
        // when they are built.
        state::Container::attach(window.get(), root);
        (new ui::ThemeHost(window.get()))
            ->setTheme(ui::themeFor(ui::PaletteName::zinc, brightness), false);
        window->setAutoFillBackground(true);
        auto *layout = new QVBoxLayout(window.get());
        layout->setContentsMargins(0, 0, 0, 0);
        area = new ui::ToastArea();
        // The long default keeps toasts up until a test has read them.
        area->setDefaultDuration(600'000);
        layout->addWidget(area);
        router = std::make_unique<router::Router>(
            QList<router::Route>{
                {QStringLiteral("/"), QStringLiteral("home"),
                 [this](const router::RouteMatch &) {
                     // homePage is looked at when the route is built; an empty function counts as
                     // false and gives the notification list.
                     return homePage ? homePage() : new social::NotificationListView();
                 }},
                {QStringLiteral("/friend-requests"), QStringLiteral("friendRequests"),
                 [](const router::RouteMatch &) { return new social::AddFriendRequestPage(); }},
                {QStringLiteral("/invite-code-management"), QStringLiteral("inviteCodes"),
                 [](const router::RouteMatch &) { return new social::InviteCodeManagementPage(); }},
                {QStringLiteral("/access-request-management"),
                 QStringLiteral("accessRequestManagement"),
                 [](const router::RouteMatch &) {
                     return new social::AccessRequestManagementPage();
                 }},
            },
            start);
        stack = new router::PageStack(router.get());
        area->setChild(stack);
        window->resize(size);
        window->show();
        // Clicks and geometry checks need a window that is really exposed. A failure here returns
        // from showWindow only, not from the calling test.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    }

    template <class Page>
    Page *top() const {
        // The result is null before a window is shown and also when a page of another type is on
        // top, which is how a test notices that a page has been left.
        return stack ? qobject_cast<Page *>(stack->topPage()) : nullptr;
    }
    QString location() const { return router->stack().last().location; }
    QStringList toasts() const { return app_test::toastTitles(area); }
    // Counts by method name over everything the server has recorded, replies still held included.
    // Tests that act repeatedly therefore compare with an earlier count.
    int calls(const char *method) const {
        int count = 0;
        for (const auto &request : server.requests())
            count += request.method == QLatin1String(method) ? 1 : 0;
        return count;
    }
    // The bodies keep the order of the server's record, so an index picks out a particular call.
    QList<QByteArray> bodies(const char *method) const {
        QList<QByteArray> result;
        for (const auto &request : server.requests())
            if (request.method == QLatin1String(method))
                result << request.body;
        return result;
    }
    // The first drain delivers queued events, which may start animations; those are then brought
    // to their end, and the second drain delivers what that caused. Sizes and texts are read after
    // this.
    void settle() {
        test_support::drainEvents();
        test_support::finishAnimations(window.get());
        test_support::drainEvents();
    }
    // Settles first so that no animation is caught half way. A name of "list" in dark mode is
    // saved as "social-list-dark".
    void renderGallery(const QString &name, ui::Brightness brightness) {
        settle();
        const QString file = QStringLiteral("social-%1-%2").arg(name, modeName(brightness));
        EXPECT_TRUE(test_support::saveRendering(window.get(), QStringLiteral(GALLERY_DIR), file))
            << file.toStdString();
    }

    // The signed-in user and the page of "/" (the notifications when none), set before SetUp.
    std::shared_ptr<protocol::User> signedIn = userRecord(meId, QStringLiteral("我"));
    std::function<QWidget *()> homePage;

    // Members are destroyed in reverse order, so the server and the clock, which the container
    // holds by plain pointer, outlive the client and the container.
    FakeServer server;
    test_support::FakeClock clock;
    std::shared_ptr<protocol::Client> client;
    std::shared_ptr<app_test::FakeSessionManager> session;
    std::shared_ptr<state::Container> root;
    std::vector<RechargeCall> recharges;
    std::unique_ptr<QWidget> window;
    ui::ToastArea *area = nullptr;
    std::unique_ptr<router::Router> router;
    router::PageStack *stack = nullptr;
};

}  // namespace social_test
