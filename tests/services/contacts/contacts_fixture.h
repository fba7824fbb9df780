/*
 * Builds protocol records and a state container in which client, session manager and clock are
 * replaced, so a test drives the contact providers through scripted replies and pushed stream
 * events. ContactsScope signs in and scripts quiet default answers before it creates the
 * container, and its destructor takes things down in the opposite direction. Events go out on the
 * most recently opened stream, so a test calls startStream and waitForOpens before deliver,
 * closeStream or settle. What arrives is gathered in `received`, while the remaining accessors
 * read the providers' current state or the requests the server has logged.
 */
#pragma once

// One signed-in user's social state over the fake server on a fake clock: the contact stream,
// the requests and the notifications as the root scope holds them, with builders of the records
// the server sends.

#include "app_fakes.h"
#include "learning_records.h"
#include "protocol/auth_modules/sign_in_core/sign_in_core.h"
#include "protocol/features/moderation/moderation.h"
#include "protocol/features/socializes/socializes.h"
#include "protocol/features/user/user.h"
#include "services/contacts/event_stream.h"
#include "services/contacts/notifications.h"
#include "services/contacts/request.h"
#include "services/core/core_providers.h"
#include "services/session/session_manager.h"
#include "support/await_task.h"
#include "support/drain_events.h"
#include "support/fake_clock.h"
#include "support/fake_server.h"
#include "support/user_records.h"

#include <QJsonObject>
#include <QUuid>

#include <gtest/gtest.h>

namespace contacts_fixture {

using test_support::FakeServer;
using test_support::waitUntil;

// ContactsScope signs in as meId, and the builders use it as the default receiver, so a record
// built without further arguments belongs to the signed-in user and comes from friendId.
inline const QUuid meId{QStringLiteral("{00000000-0000-4000-8000-0000000000a1}")};
inline const QUuid otherUserId{QStringLiteral("{00000000-0000-4000-8000-0000000000b2}")};
inline const QUuid friendId{QStringLiteral("{00000000-0000-4000-8000-0000000000c3}")};

using test_support::userRecord;

// A request from `from` to `to`; without an id it is told apart by sender, time and message.
inline std::shared_ptr<protocol::FriendRequest>
friendRequestRecord(std::optional<std::int64_t> id, const QUuid &from = friendId,
                    const QUuid &to = meId, const QString &message = QStringLiteral("你好"),
                    std::int64_t foundMs = 1'700'000'000'000) {
    auto request = std::make_shared<protocol::FriendRequest>();
    request->id = id;
    request->sendById = from;
    // Filled from the same id as sendById so that the two agree. The receiver is given by id
    // alone, without a user record.
    request->sendBy = userRecord(from, QStringLiteral("小明"));
    request->sendToId = to;
    request->message = message;
    request->foundTime = protocol::Timestamp::fromMillisecondsSinceEpoch(foundMs);
    return request;
}

inline std::shared_ptr<protocol::AppNotification>
notificationRecord(std::optional<std::int64_t> id, bool read = false,
                   protocol::NotificationType type = protocol::NotificationType::friendRequest,
                   const QString &title = QStringLiteral("新的好友请求"),
                   std::int64_t createdMs = 1'767'225'000'000) {
    // The receiver is always meId. Items built with the default createdMs share one creation time,
    // so a test about order by time has to pass its own.
    auto item = std::make_shared<protocol::AppNotification>();
    item->id = id;
    item->recipientId = meId;
    item->type = type;
    item->title = title;
    item->read = read;
    item->createdAt = protocol::Timestamp::fromMillisecondsSinceEpoch(createdMs);
    return item;
}

// Ids first..first+count-1, unread.
inline QList<std::shared_ptr<protocol::AppNotification>> notificationRecords(std::int64_t first,
                                                                             int count) {
    // notificationRecords(5, 3) gives the ids 5, 6 and 7 in that order, and a count of 0 gives an
    // empty page.
    QList<std::shared_ptr<protocol::AppNotification>> page;
    for (int index = 0; index < count; ++index)
        page << notificationRecord(first + index);
    return page;
}

// Names only the friend; callers set the one field their event is about, as friendEventRecord and
// settle do.
inline protocol::ContactEvent contactEventRecord() {
    protocol::ContactEvent result;
    result.userId = friendId;
    return result;
}
inline protocol::ContactEvent friendEventRecord(std::shared_ptr<protocol::FriendRequest> request) {
    protocol::ContactEvent result = contactEventRecord();
    result.friendRequest = std::move(request);
    return result;
}

// Cannot be copied, because the stream listener captures `this` and the container holds the
// address of `clock`; a copy would leave both pointing at the first object.
class ContactsScope {
public:
    // The members are ready before this body runs, although they are declared at the end of the
    // class. Signing in comes before the container exists, so no provider starts from a signed-out
    // session, and the empty lists and zero count are scripted before anything can ask for them.
    ContactsScope() {
        session->signIn(meId);
        server.replyAlways("socialize", "findMyFriendRequests", {.body = "[]"});
        server.replyAlways("spectrumAccess", "getPendingAccessRequests", {.body = "[]"});
        server.replyAlways("notification", "getNotifications", {.body = "[]"});
        server.replyAlways("notification", "getUnreadCount", {.body = "0"});
        server.replyAlways(
            "user", "findSelf",
            {.body = app_test::jsonText(userRecord(meId, QStringLiteral("我"))->toJson())});
        root = state::Container::root({app::clientProvider.overrideWithValue(client),
                                       app::sessionManagerProvider.overrideWithValue(session),
                                       app::clockProvider.overrideWithValue(&clock)});
    }
    ~ContactsScope() {
        // Listeners go first, so that disposal cannot call one that still writes to `received`.
        // Draining comes last and handles events left over by the disposal while the server, the
        // client and the clock are still alive, since members are destroyed only after this body.
        subscriptions.clear();
        root->dispose();
        test_support::drainEvents();
    }
    ContactsScope(const ContactsScope &) = delete;
    ContactsScope &operator=(const ContactsScope &) = delete;

    template <class P>
    void keep(const P &provider) {
        // The callback is empty on purpose: what counts is the stored subscription, which keeps
        // the provider listened to until the destructor clears the list.
        subscriptions.push_back(root->listen(provider, [](const auto *, const auto &) {}));
    }

    // The stream as the home holds it, with every event its listeners receive.
    void startStream() {
        subscriptions.push_back(
            root->listen(contacts::eventStreamProvider, [this](const auto *, const auto &value) {
                // Three steps for one event: the state must have data, the pointer to it must be
                // set, and the event pointer inside must not be null. Loading and error states
                // without data therefore leave no entry, and tests can dereference each element.
                if (value.hasData() && value.value() && *value.value())
                    received.push_back(*value.value());
            }));
    }
    bool waitForOpens(int count) {
        // Waits for at least `count` opens and then insists on exactly that many, counted from the
        // start of the scope. With three opens, waitForOpens(2) returns false at once, which
        // exposes a needless reconnect.
        return waitUntil([&] { return server.streamOpens().size() >= count; }) &&
               server.streamOpens().size() == count;
    }
    void deliver(const protocol::ContactEvent &contactEvent) {
        // A failed ASSERT leaves only this function, not the calling test, so the caller goes on
        // without the event having been sent.
        ASSERT_FALSE(server.streamOpens().isEmpty());
        server.sendValue(server.streamOpens().last(),
                         learning_records::eventEnvelope(contactEvent));
    }
    // Ends the last opened stream: "done" normally, "error" as a failure.
    void closeStream(const QString &reason) {
        // Needs an opened stream, since last() on an empty list is not allowed. The identifying
        // fields are copied from the open message so that the end applies to that very stream.
        const QJsonObject open = server.streamOpens().last();
        server.sendMessage(
            QStringLiteral("cmsc"),
            {{"en", open["en"]}, {"m", open["m"]}, {"cid", open["cid"]}, {"cr", reason}});
    }
    // Delivers an event that changes nothing and waits until the listeners have it: every event
    // sent before it was handled by then.
    void settle() {
        // Counted before the marker is sent, so its arrival shows as growth. Only the listener
        // from startStream fills `received`; without it this wait would run out and fail.
        const auto before = received.size();
        protocol::ContactEvent marker = contactEventRecord();
        marker.online = true;
        deliver(marker);
        ASSERT_TRUE(waitUntil([&] { return received.size() > before; }));
    }

    // Matches the method name alone, whatever the endpoint, and counts from the start of the
    // scope, so a test about a single step compares the numbers before and after it.
    int calls(const QString &method) const {
        int count = 0;
        for (const auto &request : server.requests())
            count += request.method == method ? 1 : 0;
        return count;
    }
    QList<QByteArray> bodies(const QString &method) const {
        QList<QByteArray> result;
        for (const auto &request : server.requests())
            if (request.method == method)
                result << request.body;
        return result;
    }

    const state::AsyncValue<contacts::RequestState> &requests() {
        return root->read(contacts::requestProvider);
    }
    contacts::Request &requestNotifier() { return root->notifier(contacts::requestProvider); }
    bool requestsLoaded() {
        // Reads the provider again on every check. A load that ends in an error without data does
        // not satisfy it, so the result is then false once the wait runs out.
        return waitUntil([&] { return requests().hasData(); });
    }
    const contacts::NotificationListValue &list() {
        return root->read(contacts::notificationListProvider);
    }
    contacts::NotificationList &listNotifier() {
        return root->notifier(contacts::notificationListProvider);
    }
    const state::AsyncValue<std::int64_t> &unread() {
        return root->read(contacts::unreadNotificationCountProvider);
    }
    contacts::UnreadNotificationCount &unreadNotifier() {
        return root->notifier(contacts::unreadNotificationCountProvider);
    }
    // The list's ids in order, "r" after a read one.
    QStringList listShown() {
        // A read item 3, an unread item 2 and an unread item without an id give "3r", "2", "-". A
        // list that has no value yet gives the same empty result as a loaded empty one, so check
        // list() where that matters.
        QStringList shown;
        if (list().value())
            for (const auto &item : *list().value())
                shown << (item->id ? QString::number(*item->id) : QStringLiteral("-")) +
                             (item->read ? QStringLiteral("r") : QString());
        return shown;
    }

    // The order of these members matters: the client is built from server.url(), so the server has
    // to be declared first. Destruction runs backwards, which lets the container go before the
    // session, client, clock and server it uses.
    FakeServer server;
    test_support::FakeClock clock;
    std::shared_ptr<protocol::Client> client = std::make_shared<protocol::Client>(server.url());
    std::shared_ptr<app_test::FakeSessionManager> session =
        std::make_shared<app_test::FakeSessionManager>();
    std::shared_ptr<state::Container> root;
    std::vector<state::Subscription> subscriptions;
    std::vector<contacts::ContactEventPtr> received;
};

template <class T>
QByteArray listBody(const QList<std::shared_ptr<T>> &items) {
    return learning_records::listJson<T>(items);
}

}  // namespace contacts_fixture
