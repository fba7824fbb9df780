// The signed-in user's access requests against the fake server: where the list comes from
// (the author's pending reviews, else the learner's own, else none) and how each kind of contact
// event, arriving on the real socialize stream, changes it.

#include "app_fakes.h"
#include "learning_records.h"
#include "services/contacts/event_stream.h"
#include "services/contacts/request.h"
#include "services/core/core_providers.h"
#include "services/session/session_manager.h"
#include "support/await_task.h"
#include "support/drain_events.h"
#include "support/fake_clock.h"
#include "support/fake_server.h"

#include <gtest/gtest.h>

namespace {

using learning_records::accessEvent;
using learning_records::accessRequest;
using learning_records::listJson;
using protocol::AccessRequestStatus;
using test_support::FakeServer;
using test_support::waitUntil;

// What a list holds, as "id:status" in order.
QStringList describe(const QList<contacts::AccessRequestPtr> &list) {
    // The status is written as its enum number and a missing id as "-", so order, ids and states
    // can be compared as one list of strings.
    QStringList result;
    for (const auto &request : list)
        result << QStringLiteral("%1:%2").arg(request->id ? QString::number(*request->id)
                                                          : QStringLiteral("-"),
                                              QString::number(int(request->status)));
    return result;
}

// One signed-in user's request state over the fake server.
struct RequestScope {
    // The sign-in comes before the container exists, so the providers find a user on their first
    // read. Friend requests are part of the same state and are answered with an empty list,
    // leaving only the access requests to vary.
    RequestScope() {
        session->signIn(QUuid(QStringLiteral("{00000000-0000-4000-8000-000000000007}")));
        server.replyAlways("socialize", "findMyFriendRequests", {.body = "[]"});
        root = state::Container::root({app::clientProvider.overrideWithValue(client),
                                       app::sessionManagerProvider.overrideWithValue(session),
                                       app::clockProvider.overrideWithValue(&clock)});
    }
    // The subscriptions close before the container is disposed, and pending events are drained
    // last, while the server, client and clock that they may use still exist.
    ~RequestScope() {
        watch.close();
        events.close();
        root->dispose();
        test_support::drainEvents();
    }
    const state::AsyncValue<contacts::RequestState> &value() {
        return root->read(contacts::requestProvider);
    }
    // Replies must be staged before this call, because listening starts the load. The
    // subscriptions are kept in members, so both providers stay alive until the scope ends.
    QStringList load() {
        watch = root->listen(contacts::requestProvider, [](auto *, auto &) {});
        // The events reach the requests through the contact stream.
        events = root->listen(contacts::eventStreamProvider, [](auto *, auto &) {});
        // EXPECT is used because ASSERT can't be used in a function that returns a value. After a
        // timeout the empty list is returned, but the test has already been marked as failed.
        EXPECT_TRUE(waitUntil([&] { return value().hasData(); }));
        return value().hasData() ? describe(value().value()->accessRequests()) : QStringList{};
    }
    // Needs load() first, since that is what opens the event stream. The wait covers the time
    // until the connection reaches the server, and the event goes to the stream opened last.
    void deliver(const protocol::ContactEvent &event) {
        ASSERT_TRUE(waitUntil([&] { return !server.streamOpens().isEmpty(); }));
        server.sendValue(server.streamOpens().last(), learning_records::eventEnvelope(event));
    }

    // The server is declared before the client because the client's initializer asks it for its
    // url, and members are initialized in the order of declaration.
    FakeServer server;
    std::shared_ptr<protocol::Client> client = std::make_shared<protocol::Client>(server.url());
    std::shared_ptr<app_test::FakeSessionManager> session =
        std::make_shared<app_test::FakeSessionManager>();
    std::shared_ptr<state::Container> root;
    state::Subscription watch;
    state::Subscription events;
    // The container holds only a pointer to this clock. As the last member it is destroyed first,
    // so the container has to be disposed in the destructor body.
    test_support::FakeClock clock;
};

// Plain numbers, to match what describe() writes.
const auto pendingA = int(AccessRequestStatus::pending);
const auto approvedA = int(AccessRequestStatus::approved);
const auto rejectedA = int(AccessRequestStatus::rejected);

// The pending reviews are asked for first, and the learner's own requests only when that call
// fails. If both fail, the result is an empty list with data, not an error, since load() insists
// on hasData().
TEST(RequestState, TheListComesFromPendingReviewsElseTheLearnersOwnElseIsEmpty) {
    struct Row {
        const char *name;
        bool pendingAnswers;
        bool ownAnswers;
        QStringList expected;
        int calls;
    };
    // In the author row the learner's call would answer too. The single request shows that it is
    // never made once the reviews have come.
    const QList<Row> rows{
        {"author", true, true, {QStringLiteral("1:%1").arg(pendingA)}, 1},
        {"learner", false, true, {QStringLiteral("2:%1").arg(approvedA)}, 2},
        {"neither", false, false, {}, 2},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        RequestScope scope;
        scope.server.reply(
            "spectrumAccess", "getPendingAccessRequests",
            row.pendingAnswers
                ? FakeServer::Reply{.body = listJson<protocol::SpectrumAccessRequest>(
                                        {accessRequest(1, 10, AccessRequestStatus::pending)})}
                : FakeServer::Reply{.status = 500, .body = "{}"});
        scope.server.reply(
            "spectrumAccess", "getMyAccessRequests",
            row.ownAnswers
                ? FakeServer::Reply{.body = listJson<protocol::SpectrumAccessRequest>(
                                        {accessRequest(2, 20, AccessRequestStatus::approved)})}
                : FakeServer::Reply{.status = 403, .body = "{}"});
        EXPECT_EQ(scope.load(), row.expected);
        int calls = 0;
        // Only the access calls are counted, because the friend requests of the same load go to
        // another endpoint.
        for (const auto &request : scope.server.requests())
            calls += request.endpoint == QStringLiteral("spectrumAccess") ? 1 : 0;
        EXPECT_EQ(calls, row.calls);
    }
}

// An event can carry a request, a review or both. A request goes to the front and removes an older
// entry with its id; a review takes the place of the entry with its id, or goes to the front when
// there is none.
TEST(RequestState, ContactEventsPrependNewRequestsAndReplaceReviewsInPlace) {
    using learning_records::accessEvent;
    struct Row {
        const char *name;
        protocol::ContactEvent event;
        QStringList expected;
    };
    const auto p = [](std::int64_t id) { return QStringLiteral("%1:%2").arg(id).arg(pendingA); };
    // All rows start from 1, 2, 3, all pending. A request for 2 gives 2, 1, 3, while a review of 2
    // leaves it in the middle with its new status. In the last row 8 goes to the front and 3 is
    // changed where it stands.
    const QList<Row> rows{
        {"a new request goes first",
         accessEvent(accessRequest(9, 90, AccessRequestStatus::pending)),
         {p(9), p(1), p(2), p(3)}},
        {"a request for a listed id moves first and drops the old entry",
         accessEvent(accessRequest(2, 20, AccessRequestStatus::rejected)),
         {QStringLiteral("2:%1").arg(rejectedA), p(1), p(3)}},
        {"a review of a listed id replaces it in place",
         accessEvent(nullptr, accessRequest(2, 20, AccessRequestStatus::approved)),
         {p(1), QStringLiteral("2:%1").arg(approvedA), p(3)}},
        {"a review of an unknown id goes first",
         accessEvent(nullptr, accessRequest(7, 70, AccessRequestStatus::approved)),
         {QStringLiteral("7:%1").arg(approvedA), p(1), p(2), p(3)}},
        {"both parts: the request first, then the review",
         accessEvent(accessRequest(8, 80, AccessRequestStatus::pending),
                     accessRequest(3, 30, AccessRequestStatus::rejected)),
         {p(8), p(1), p(2), QStringLiteral("3:%1").arg(rejectedA)}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        RequestScope scope;
        scope.server.reply("spectrumAccess", "getPendingAccessRequests",
                           {.body = listJson<protocol::SpectrumAccessRequest>(
                                {accessRequest(1, 10, AccessRequestStatus::pending),
                                 accessRequest(2, 20, AccessRequestStatus::pending),
                                 accessRequest(3, 30, AccessRequestStatus::pending)})});
        // Fatal on purpose: the wait below reads the value without checking it, so the list has to
        // be loaded before the event is sent.
        ASSERT_EQ(scope.load(), (QStringList{p(1), p(2), p(3)}));
        scope.deliver(row.event);
        // The event travels over the stream, so the list changes some time after deliver()
        // returns. On a timeout the message shows the list as it was then.
        ASSERT_TRUE(waitUntil([&] {
            return describe(scope.value().value()->accessRequests()) == row.expected;
        })) << describe(scope.value().value()->accessRequests()).join(u' ').toStdString();
    }
}

TEST(RequestState, EventsWithoutAccessPartsLeaveTheStateAsItWas) {
    RequestScope scope;
    scope.server.reply("spectrumAccess", "getPendingAccessRequests",
                       {.body = listJson<protocol::SpectrumAccessRequest>(
                            {accessRequest(1, 10, AccessRequestStatus::pending)})});
    scope.load();
    // The counter starts after the load, so the first load's own changes are not in it.
    int changes = 0;
    auto counting =
        scope.root->listen(contacts::requestProvider, [&](auto *, auto &) { ++changes; });
    // An event with neither a request nor a review; the online flag is all it carries.
    protocol::ContactEvent online = accessEvent(nullptr);
    online.online = true;
    scope.deliver(online);
    // Events come in order: once this one is in, the first was handled, and changed nothing.
    scope.deliver(accessEvent(accessRequest(5, 50, AccessRequestStatus::pending)));
    // One change for two events means that the first made none. The list is compared as well,
    // because a change made by the first event could end this wait early, before 5 has arrived.
    ASSERT_TRUE(waitUntil([&] { return changes == 1; }));
    EXPECT_EQ(
        describe(scope.value().value()->accessRequests()),
        (QStringList{QStringLiteral("5:%1").arg(pendingA), QStringLiteral("1:%1").arg(pendingA)}));
}

}  // namespace
