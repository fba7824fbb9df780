// The contact stream against the fake server's socialize stream, on a fake clock: the reconnect
// waits and their log lines, the throttled notification refresh, what reaches the requests and
// the listeners, and the run's life across request changes, a slow first load and sign-out.

#include "contacts_fixture.h"

#include <QJsonObject>

namespace {

using namespace contacts_fixture;
using namespace std::chrono_literals;

QStringList waitLines(const QStringList &lines) {
    return lines.filter(QStringLiteral("EventStream 重连"));
}

TEST(EventStreamRetry, FiveFailuresWaitFourEightSixteenThirtyThirtyThenTheRunEnds) {
    app_test::LogCapture log;
    ContactsScope scope;
    scope.startStream();
    const QList<std::pair<int, QString>> waits{
        {4, QStringLiteral("EventStream 重连 (1/5)，等待 4s")},
        {8, QStringLiteral("EventStream 重连 (2/5)，等待 8s")},
        {16, QStringLiteral("EventStream 重连 (3/5)，等待 16s")},
        {30, QStringLiteral("EventStream 重连 (4/5)，等待 30s")},
        {30, QStringLiteral("EventStream 重连 (5/5)，等待 30s")},
    };
    for (int attempt = 0; attempt < waits.size(); ++attempt) {
        SCOPED_TRACE(attempt + 1);
        ASSERT_TRUE(scope.waitForOpens(attempt + 1));
        EXPECT_EQ(scope.server.streamOpens().last()["args"].toString(),
                  QStringLiteral(R"({"showOnline":true})"));
        scope.closeStream(QStringLiteral("error"));
        const std::chrono::seconds wait{waits[attempt].first};
        ASSERT_TRUE(waitUntil([&] { return scope.clock.pendingDueIn(wait) == 1; }));
        EXPECT_EQ(waitLines(log.lines()).last(), waits[attempt].second);
        // Not a moment early.
        scope.clock.advance(wait - 1ms);
        test_support::drainEvents();
        EXPECT_EQ(scope.server.streamOpens().size(), attempt + 1);
        scope.clock.advance(1ms);
    }
    test_support::drainEvents();
    scope.clock.advance(10min);
    test_support::drainEvents();
    EXPECT_EQ(scope.server.streamOpens().size(), 5);
    EXPECT_EQ(waitLines(log.lines()).size(), 5);
    const auto &value = scope.root->read(contacts::eventStreamProvider);
    EXPECT_FALSE(value.hasError());
}

TEST(EventStreamRetry, AnAttemptThatDeliveredReconnectsAtOnceAndStartsCountingAgain) {
    app_test::LogCapture log;
    ContactsScope scope;
    scope.startStream();
    ASSERT_TRUE(scope.waitForOpens(1));
    // A failed attempt first, so that the count has something to reset.
    scope.closeStream(QStringLiteral("error"));
    ASSERT_TRUE(waitUntil([&] { return scope.clock.pendingDueIn(4s) == 1; }));
    scope.clock.advance(4s);
    ASSERT_TRUE(scope.waitForOpens(2));

    scope.settle();
    scope.closeStream(QStringLiteral("done"));
    ASSERT_TRUE(scope.waitForOpens(3)) << "no wait after an attempt that delivered";
    EXPECT_EQ(waitLines(log.lines()).size(), 1);

    // A normal close without any event counts as a failure, the first of a new count.
    scope.closeStream(QStringLiteral("done"));
    ASSERT_TRUE(waitUntil([&] { return scope.clock.pendingDueIn(4s) == 1; }));
    EXPECT_EQ(waitLines(log.lines()).last(), QStringLiteral("EventStream 重连 (1/5)，等待 4s"));
    EXPECT_EQ(scope.server.streamOpens().size(), 3);
}

TEST(EventStreamRetry, SigningOutEndsTheRunAndClosesTheServerStream) {
    ContactsScope scope;
    scope.startStream();
    ASSERT_TRUE(scope.waitForOpens(1));
    scope.session->signOut();
    ASSERT_TRUE(waitUntil([&] { return scope.server.sent(QStringLiteral("cmsc")).size() == 1; }));
    scope.clock.advance(10min);
    test_support::drainEvents();
    EXPECT_EQ(scope.server.streamOpens().size(), 1);
    EXPECT_EQ(scope.clock.pendingAlarms(), 0);
}

// The notifications are refreshed by the events that concern them, at most once per window and
// then once more at its end.
class EventStreamRefresh : public ::testing::Test {
protected:
    void SetUp() override {
        scope.keep(contacts::notificationListProvider);
        scope.keep(contacts::unreadNotificationCountProvider);
        scope.startStream();
        ASSERT_TRUE(scope.requestsLoaded());
        ASSERT_TRUE(scope.waitForOpens(1));
        ASSERT_TRUE(waitUntil([&] { return scope.list().hasData() && scope.unread().hasData(); }));
        listCalls = scope.calls(QStringLiteral("getNotifications"));
        countCalls = scope.calls(QStringLiteral("getUnreadCount"));
    }
    // Refreshes since set-up. A probe of each call goes after what the stream asked for, on
    // the same client, and comes back after it: by then every earlier call has arrived.
    int refreshes() {
        test_support::drainEvents();
        test_support::awaitTask(scope.listNotifier().refresh());
        test_support::awaitTask(scope.unreadNotifier().refresh());
        ++probes;
        const int list = scope.calls(QStringLiteral("getNotifications")) - listCalls - probes;
        const int count = scope.calls(QStringLiteral("getUnreadCount")) - countCalls - probes;
        EXPECT_EQ(list, count) << "a refresh asks for both";
        return list;
    }

    ContactsScope scope;
    int listCalls = 0;
    int countCalls = 0;
    int probes = 0;
};

TEST_F(EventStreamRefresh, ThreeEventsInOneWindowRefreshAtOnceAndOnceMoreAtItsEnd) {
    for (std::int64_t id : {1, 2, 3})
        scope.deliver(friendEventRecord(friendRequestRecord(id)));
    scope.settle();
    EXPECT_EQ(refreshes(), 1);
    scope.clock.advance(299ms);
    EXPECT_EQ(refreshes(), 1);
    scope.clock.advance(1ms);
    EXPECT_EQ(refreshes(), 2);
    // The trailing refresh opened a window of its own, with nothing pending in it.
    scope.clock.advance(1s);
    EXPECT_EQ(refreshes(), 2);
    EXPECT_EQ(scope.received.size(), 4u);
}

TEST_F(EventStreamRefresh, WhichPartsRefreshAndWhichChangeTheRequests) {
    struct Row {
        const char *name;
        protocol::ContactEvent event;
        int refreshes;
        bool requestsChange;
    };
    protocol::ContactEvent online = contactEventRecord();
    online.online = true;
    protocol::ContactEvent chat = contactEventRecord();
    chat.chatMessage = std::make_shared<protocol::ChatMessage>();
    protocol::ContactEvent friends = contactEventRecord();
    friends.becomeFriends = QStringLiteral("小明");
    protocol::ContactEvent moderation = contactEventRecord();
    moderation.moderationResult = std::make_shared<protocol::ModerationNotification>();
    protocol::ContactEvent access = contactEventRecord();
    access.accessRequest =
        learning_records::accessRequest(5, 50, protocol::AccessRequestStatus::pending);
    const QList<Row> rows{
        {"presence only", online, 0, false},
        {"a chat message", chat, 0, false},
        {"new friends", friends, 1, false},
        {"a moderation result", moderation, 1, false},
        {"an access request", access, 1, true},
        {"a friend request", friendEventRecord(friendRequestRecord(77)), 1, true},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        const contacts::RequestState before = *scope.requests().value();
        const int refreshedBefore = refreshes();
        const auto receivedBefore = scope.received.size();
        scope.deliver(row.event);
        ASSERT_TRUE(waitUntil([&] { return scope.received.size() == receivedBefore + 1; }));
        EXPECT_EQ(refreshes() - refreshedBefore, row.refreshes);
        EXPECT_EQ(!(*scope.requests().value() == before), row.requestsChange);
        // Each row in a window of its own.
        scope.clock.advance(1s);
    }
}

TEST_F(EventStreamRefresh, ASignOutDropsThePendingTrailingRefresh) {
    scope.deliver(friendEventRecord(friendRequestRecord(3)));
    scope.settle();
    ASSERT_EQ(refreshes(), 1);
    scope.deliver(friendEventRecord(friendRequestRecord(4)));
    scope.settle();
    scope.session->signOut();
    scope.clock.advance(1s);
    // No trailing refresh reaches the server: a call sent now arrives after any sent before.
    test_support::awaitTask(scope.client->notification.getNotifications(0));
    EXPECT_EQ(scope.calls(QStringLiteral("getNotifications")) - listCalls - probes, 2);
}

// What the run does while the request state changes under it, and before it loaded.
TEST(EventStreamRun, RequestChangesKeepOneOpenAndEachEventIsDispatchedOnce) {
    ContactsScope scope;
    scope.startStream();
    ASSERT_TRUE(scope.waitForOpens(1));
    for (std::int64_t id = 1; id <= 4; ++id)
        scope.deliver(friendEventRecord(friendRequestRecord(id)));
    scope.settle();
    test_support::drainEvents();
    EXPECT_EQ(scope.server.streamOpens().size(), 1);
    EXPECT_TRUE(scope.server.sent(QStringLiteral("cmsc")).isEmpty());
    ASSERT_EQ(scope.received.size(), 5u);
    QStringList ids;
    for (const auto &request : scope.requests().value()->friendRequests())
        ids << QString::number(*request->id);
    EXPECT_EQ(ids, (QStringList{"4", "3", "2", "1"}));
}

TEST(EventStreamRun, TheRunOpensOnlyOnceTheRequestsHaveLoaded) {
    ContactsScope scope;
    scope.server.replyAlways(
        "socialize", "findMyFriendRequests",
        {.body = listBody<protocol::FriendRequest>({friendRequestRecord(9)}), .held = true});
    scope.startStream();
    ASSERT_TRUE(waitUntil([&] { return scope.server.heldReplies() == 1; }));
    test_support::drainEvents();
    EXPECT_TRUE(scope.server.streamOpens().isEmpty());
    scope.server.releaseHeld();
    ASSERT_TRUE(scope.waitForOpens(1));
    scope.deliver(friendEventRecord(friendRequestRecord(10)));
    scope.settle();
    QStringList ids;
    for (const auto &request : scope.requests().value()->friendRequests())
        ids << QString::number(*request->id);
    EXPECT_EQ(ids, (QStringList{"10", "9"}));
    EXPECT_EQ(scope.server.streamOpens().size(), 1);
}

TEST(EventStreamRun, AnEventTheRequestsRejectEndsTheAttemptBeforeItsListenersHearIt) {
    ContactsScope scope;
    // A failed load: the requests reject every event.
    scope.server.replyAlways("socialize", "findMyFriendRequests", {.status = 500, .body = "{}"});
    scope.startStream();
    ASSERT_TRUE(scope.waitForOpens(1));
    ASSERT_TRUE(scope.requests().hasError());
    scope.deliver(friendEventRecord(friendRequestRecord(1)));
    ASSERT_TRUE(waitUntil([&] { return scope.clock.pendingDueIn(4s) == 1; }));
    EXPECT_TRUE(scope.received.empty());
    EXPECT_TRUE(waitUntil([&] { return scope.server.sent(QStringLiteral("cmsc")).size() == 1; }));
}

}  // namespace

namespace {

// As at a start whose stored token is refused: the stream is rebuilt in the turn its run's
// requests settle (refused), and the abandoned run's frame goes on the next turn, before the
// run's queued resumption. A destroyed run must never be resumed.
TEST(EventStreamRun, ARunAbandonedAsItsRequestsSettleIsNotResumedOnceDestroyed) {
    ContactsScope scope;
    scope.server.replyAlways("socialize", "findMyFriendRequests",
                             {.status = 401, .body = "{}", .held = true});
    bool rebuilt = false;
    // Listens before the run does, so it hears the settling first.
    scope.subscriptions.push_back(scope.root->listen(
        contacts::requestProvider, [&](const state::AsyncValue<contacts::RequestState> *,
                                       const state::AsyncValue<contacts::RequestState> &next) {
            if (next.isLoading() || rebuilt)
                return;
            rebuilt = true;
            scope.root->invalidate(contacts::eventStreamProvider);
            (void)scope.root->read(contacts::eventStreamProvider);
        }));
    scope.startStream();
    ASSERT_TRUE(waitUntil([&] { return scope.server.heldReplies() == 1; }));
    test_support::drainEvents();
    scope.server.releaseHeld();
    ASSERT_TRUE(waitUntil([&] { return rebuilt; }));
    test_support::drainEvents();
    ASSERT_TRUE(scope.requests().hasError());
    // The new run found the requests settled and went on: one stream, opened by it alone.
    EXPECT_TRUE(scope.waitForOpens(1));
}

}  // namespace
