// The friend requests of the request state against the fake server: the fetch, the keys and the
// merge, live requests and sent ones, acceptance with its guard and its failures, the expanded
// messages, and the access-request refresh while nothing is loaded.

#include "contacts_fixture.h"
#include "services/contacts/socializes.h"

namespace {

using namespace contacts_fixture;

// Gives the keys in list order, so comparing two results checks both which requests are listed and
// where they stand. It dereferences every element, so it must not be given a list that still holds
// nulls.
QStringList keysOf(const QList<contacts::FriendRequestPtr> &list) {
    QStringList keys;
    for (const auto &request : list)
        keys << contacts::friendRequestEventKey(*request);
    return keys;
}

TEST(FriendRequestMerge, IncomingFirstAndEachKeyOnce) {
    const auto a = friendRequestRecord(1);
    // Shares the id of a but has another sender and message. Merging the two shows that a request
    // with an id is keyed by that id alone.
    const auto aAgain = friendRequestRecord(1, otherUserId, meId, QStringLiteral("改过的留言"));
    const auto b = friendRequestRecord(2);
    const auto loose = friendRequestRecord(std::nullopt);
    const auto looseTwin = friendRequestRecord(std::nullopt);
    // One millisecond later than the default time, which is 1'700'000'000'000 ms and shows as
    // 22:13:20.000Z in the fallback key below. That is enough to make it a different request.
    const auto looseOtherTime = friendRequestRecord(std::nullopt, friendId, meId,
                                                    QStringLiteral("你好"), 1'700'000'000'001);
    // The lists hold pointers, so comparing them tells which record survived, not merely that an
    // equal one did. That is why loose and looseTwin, alike in every field, can still show that
    // the incoming one wins.
    struct Row {
        const char *name;
        QList<contacts::FriendRequestPtr> incoming;
        QList<contacts::FriendRequestPtr> existing;
        QList<contacts::FriendRequestPtr> expected;
    };
    // Incoming requests are taken first, then the existing ones, and the first holder of a key
    // stays. In the last row a, b, aAgain, b yields a, b: aAgain repeats id 1 and the second b
    // repeats id 2.
    const QList<Row> rows{
        {"a new request goes first", {b}, {a}, {b, a}},
        {"an incoming copy replaces the listed one at the front", {aAgain}, {b, a}, {aAgain, b}},
        {"without ids, sender, time and message tell them apart", {loose}, {looseTwin}, {loose}},
        {"another time is another request", {looseOtherTime}, {loose}, {looseOtherTime, loose}},
        {"duplicates inside one list go too", {}, {a, b, aAgain, b}, {a, b}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(contacts::detail::mergeUniqueFriendRequests(row.incoming, row.existing),
                  row.expected)
            << keysOf(contacts::detail::mergeUniqueFriendRequests(row.incoming, row.existing))
                   .join(u' ')
                   .toStdString();
    }
    // Without an id the key is built from the sender, the UTC time to the millisecond and the
    // message, joined by bars after a fallback prefix. Requests with an id use the form id:N, so
    // the two kinds cannot collide here.
    EXPECT_EQ(contacts::friendRequestEventKey(*loose),
              QStringLiteral("fallback:00000000-0000-4000-8000-0000000000c3|"
                             "2023-11-14T22:13:20.000Z|你好"));
}

// The index kept between events merges each one as the merge of the whole list would: a run of
// events, each merged into what the one before left, and lists the index has not seen.
TEST(FriendRequestMerge, TheKeptIndexMergesEachEventAsTheWholeListMerge) {
    const auto a = friendRequestRecord(1);
    const auto aAgain = friendRequestRecord(1, otherUserId, meId, QStringLiteral("改过的留言"));
    const auto b = friendRequestRecord(2);
    const auto c = friendRequestRecord(3);
    const auto d = friendRequestRecord(4);
    const auto loose = friendRequestRecord(std::nullopt);
    const auto looseTwin = friendRequestRecord(std::nullopt);
    const auto looseOtherTime = friendRequestRecord(std::nullopt, friendId, meId,
                                                    QStringLiteral("你好"), 1'700'000'000'001);
    const auto looseOtherMessage =
        friendRequestRecord(std::nullopt, friendId, meId, QStringLiteral("再见"));
    // Deliberately untidy: a null, a second record with id 1 and a repeated b. The first merge has
    // to clean all of this up, leaving a and b behind the incoming request.
    const QList<contacts::FriendRequestPtr> loaded{a, nullptr, b, aAgain, b};
    struct Step {
        const char *name;
        contacts::FriendRequestPtr incoming;
        QList<contacts::FriendRequestPtr> expected;
    };
    // The steps form one sequence, each expected list being the starting point of the next, so
    // they cannot be reordered or dropped singly. For example, aAgain goes to the front of d, c,
    // a, b and pushes out a, which gives aAgain, d, c, b.
    const QList<Step> steps{
        {"the loaded list loses its duplicates and nulls", c, {c, a, b}},
        {"a new key goes first", d, {d, c, a, b}},
        {"another record of a listed key replaces it at the front", aAgain, {aAgain, d, c, b}},
        {"the same record again changes nothing", aAgain, {aAgain, d, c, b}},
        {"a repeat from further down moves to the front", b, {b, aAgain, d, c}},
        {"a request without an id is new", loose, {loose, b, aAgain, d, c}},
        {"its twin (same sender, time, message) replaces it",
         looseTwin,
         {looseTwin, b, aAgain, d, c}},
        {"another time is another key",
         looseOtherTime,
         {looseOtherTime, looseTwin, b, aAgain, d, c}},
        {"another message is another key",
         looseOtherMessage,
         {looseOtherMessage, looseOtherTime, looseTwin, b, aAgain, d, c}},
        {"no request leaves the list",
         nullptr,
         {looseOtherMessage, looseOtherTime, looseTwin, b, aAgain, d, c}},
    };
    // One index lives through all the steps. A fresh one per step would read the keys anew each
    // time and never exercise what it keeps between merges.
    contacts::detail::FriendRequestIndex index;
    QList<contacts::FriendRequestPtr> list = loaded;
    for (const Step &step : steps) {
        SCOPED_TRACE(step.name);
        // Computed before list is reassigned, so that both ways of merging start from the same
        // input.
        const QList<contacts::FriendRequestPtr> whole =
            contacts::detail::mergeUniqueFriendRequests({step.incoming}, list);
        // The list passed in is the very one the previous merge returned, except at the first
        // step, where the index has seen nothing yet.
        list = index.merge(step.incoming, list);
        EXPECT_EQ(list, step.expected) << keysOf(list).join(u' ').toStdString();
        EXPECT_EQ(list, whole);
        EXPECT_TRUE(index.describes(list));
    }

    // A list the index did not give (an equal copy, one changed elsewhere) has its keys read
    // afresh.
    const QList<contacts::FriendRequestPtr> copy(list.begin(), list.end());
    // Building the copy from iterators gives it storage of its own, whereas a plain QList copy
    // would share it. The elements are equal, yet the index does not take the list for its own.
    EXPECT_FALSE(index.describes(copy));
    EXPECT_EQ(index.merge(a, copy), contacts::detail::mergeUniqueFriendRequests({a}, copy));
    // The index last worked on other lists, so its kept keys must not leak in. Here looseTwin
    // falls out as a repeat of loose, and c goes first.
    const QList<contacts::FriendRequestPtr> elsewhere{d, loose, looseTwin};
    EXPECT_EQ(index.merge(c, elsewhere), (QList<contacts::FriendRequestPtr>{c, d, loose}));
    // d was in the list merged just before, but an empty list has no keys, so d must come back as
    // new.
    EXPECT_EQ(index.merge(d, {}), QList<contacts::FriendRequestPtr>{d});
}

TEST(FriendRequests, TheFetchAsksForTheSignedInUsersRequestsNewestFirst) {
    ContactsScope scope;
    scope.server.replyAlways("socialize", "findMyFriendRequests",
                             {.body = listBody<protocol::FriendRequest>(
                                  {friendRequestRecord(2), friendRequestRecord(1)})});
    scope.keep(contacts::requestProvider);
    ASSERT_TRUE(scope.requestsLoaded());
    // The body is compared byte for byte, including the order of its fields, and the one-element
    // list also proves that loading sent a single fetch.
    EXPECT_EQ(
        scope.bodies(QStringLiteral("findMyFriendRequests")),
        QList<QByteArray>{QByteArray(R"({"myUserId":"00000000-0000-4000-8000-0000000000a1",)"
                                     R"("descending":true,"method":"findMyFriendRequests"})")});
    EXPECT_EQ(keysOf(scope.requests().value()->friendRequests()), (QStringList{"id:2", "id:1"}));

    // A live copy of a listed request moves to the front; a sent one goes first too.
    scope.requestNotifier().recievedEvent(friendEventRecord(friendRequestRecord(1)));
    // The state held 2, 1. The live copy of 1 goes first and the old one is dropped, leaving 1, 2
    // and not three entries.
    EXPECT_EQ(keysOf(scope.requests().value()->friendRequests()), (QStringList{"id:1", "id:2"}));
    scope.requestNotifier().addFriendRequest(friendRequestRecord(3, meId, friendId));
    EXPECT_EQ(keysOf(scope.requests().value()->friendRequests()),
              (QStringList{"id:3", "id:1", "id:2"}));
}

// A failed load leaves the state in error, with no list to merge into. The event, the sent request
// and the toggle each throw then, and the error stays as it was.
TEST(FriendRequests, OperationsOnAStateNotLoadedRaiseAndChangeNothing) {
    ContactsScope scope;
    scope.server.replyAlways("socialize", "findMyFriendRequests", {.status = 500, .body = "{}"});
    scope.keep(contacts::requestProvider);
    ASSERT_TRUE(waitUntil([&] { return scope.requests().hasError(); }));
    EXPECT_THROW(scope.requestNotifier().recievedEvent(friendEventRecord(friendRequestRecord(1))),
                 contacts::RequestStateNotLoaded);
    EXPECT_THROW(scope.requestNotifier().addFriendRequest(friendRequestRecord(1)),
                 contacts::RequestStateNotLoaded);
    EXPECT_THROW(scope.requestNotifier().toggleExpanded(0), contacts::RequestStateNotLoaded);
    EXPECT_TRUE(scope.requests().hasError());

    // A refresh of the access requests still gives a state: theirs alone.
    scope.server.replyAlways(
        "spectrumAccess", "getPendingAccessRequests",
        {.body = listBody<protocol::SpectrumAccessRequest>(
             {learning_records::accessRequest(4, 40, protocol::AccessRequestStatus::pending)})});
    test_support::awaitTask(scope.requestNotifier().refreshAccessRequests());
    ASSERT_TRUE(scope.requests().hasData());
    // The friend requests are empty in the new state because their fetch failed and this refresh
    // does not fill them. The error has given way to data all the same.
    EXPECT_TRUE(scope.requests().value()->friendRequests().isEmpty());
    ASSERT_EQ(scope.requests().value()->accessRequests().size(), 1);
    EXPECT_EQ(scope.requests().value()->accessRequests().first()->id, 4);
}

TEST(FriendRequests, ARefreshThatFailsTwiceIsLoggedAndLeavesTheState) {
    app_test::LogCapture log;
    ContactsScope scope;
    scope.keep(contacts::requestProvider);
    ASSERT_TRUE(scope.requestsLoaded());
    // A copy, not a reference, because the state is read again after the refresh and compared with
    // how it was.
    const contacts::RequestState before = *scope.requests().value();
    scope.server.replyAlways("spectrumAccess", "getPendingAccessRequests",
                             {.status = 403, .body = "{}"});
    scope.server.replyAlways("spectrumAccess", "getMyAccessRequests",
                             {.status = 500, .body = "{}"});
    test_support::awaitTask(scope.requestNotifier().refreshAccessRequests());
    EXPECT_TRUE(*scope.requests().value() == before);
    // Two calls fail, but they share a single log line, with the two errors separated by a slash.
    EXPECT_EQ(log.lines().filter(QStringLiteral("refreshAccessRequests failed: ")).size(), 1);
    EXPECT_TRUE(log.lines()
                    .filter(QStringLiteral("refreshAccessRequests failed: "))
                    .first()
                    .contains(QStringLiteral(" / ")));
}

// Starts each test with two loaded requests, neither accepted: 5 at position 0 from the default
// sender and 6 at position 1 from another user. Tests pick a request by position, so the order of
// the reply matters.
class Acceptance : public ::testing::Test {
protected:
    void SetUp() override {
        scope.server.replyAlways(
            "socialize", "findMyFriendRequests",
            {.body = listBody<protocol::FriendRequest>(
                 {friendRequestRecord(5), friendRequestRecord(6, otherUserId)})});
        scope.keep(contacts::requestProvider);
        ASSERT_TRUE(scope.requestsLoaded());
    }
    // Reads the current state on each call, since an acceptance or an event can replace the
    // record. It also gives false for an id that is not listed, so a false result alone does not
    // prove the request is still there.
    bool accepted(std::int64_t id) {
        for (const auto &request : scope.requests().value()->friendRequests())
            if (request->id == id)
                return request->accepted;
        return false;
    }

    ContactsScope scope;
    std::shared_ptr<app_test::FakeDisplayContext> display =
        std::make_shared<app_test::FakeDisplayContext>();
};

TEST_F(Acceptance, TwoPressesSendOneCallAndTheRequestTurnsAccepted) {
    // The reply is held so that the first call is still under way when the second press comes.
    scope.server.replyAlways("socialize", "acceptFriendRequest", {.body = "true", .held = true});
    const auto request = scope.requests().value()->friendRequests().first();
    auto first = scope.requestNotifier().acceptFriendRequest(request, display);
    ASSERT_TRUE(waitUntil([&] { return scope.server.heldReplies() == 1; }));
    // The id is in the accepting set for as long as the call runs. This is the guard that the
    // second press meets.
    EXPECT_EQ(scope.requests().value()->acceptingSet(), QSet<std::int64_t>{5});
    // Awaited while the first reply is still held, so it can finish only by returning without
    // waiting for the server.
    test_support::awaitTask(scope.requestNotifier().acceptFriendRequest(request, display));
    scope.server.releaseHeld();
    test_support::awaitTask(std::move(first));

    EXPECT_EQ(
        scope.bodies(QStringLiteral("acceptFriendRequest")),
        QList<QByteArray>{QByteArray(R"({"fromUserId":"00000000-0000-4000-8000-0000000000c3",)"
                                     R"("method":"acceptFriendRequest"})")});
    EXPECT_TRUE(accepted(5));
    EXPECT_FALSE(accepted(6));
    EXPECT_TRUE(scope.requests().value()->acceptingSet().isEmpty());
    // One toast for two presses: the ignored press tells the user nothing.
    EXPECT_EQ(display->toasts, QStringList{QStringLiteral("操作成功，已添加对方为好友")});
}

TEST_F(Acceptance, ARefusalOrAFailureLeavesItNotAcceptedAndReachesTheHandler) {
    struct Row {
        const char *name;
        FakeServer::Reply reply;
        QString toast;
    };
    // A refusal is a successful call whose answer is false, while a failure is an HTTP error. Both
    // must end alike, but only the refusal has its exact wording checked; the failure need only
    // show something other than the success text.
    const QList<Row> rows{
        {"the server answers false", {.body = "false"}, QStringLiteral("添加好友失败，请稍后重试")},
        {"the call fails", {.status = 500, .body = "{}"}, QString()},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        // Captured anew for each row, so the line logged by the first cannot satisfy the check of
        // the second. The toasts are cleared for the same reason, as the display is shared.
        app_test::LogCapture log;
        display->toasts.clear();
        scope.server.replyAlways("socialize", "acceptFriendRequest", row.reply);
        test_support::awaitTask(scope.requestNotifier().acceptFriendRequest(
            scope.requests().value()->friendRequests().first(), display));
        EXPECT_FALSE(accepted(5));
        // The guard has to be released on failure too. If 5 stayed in the set, the next row's
        // press on the same request would be ignored, and so would a user's retry.
        EXPECT_TRUE(scope.requests().value()->acceptingSet().isEmpty());
        ASSERT_EQ(display->toasts.size(), 1);
        EXPECT_NE(display->toasts.first(), QStringLiteral("操作成功，已添加对方为好友"));
        if (!row.toast.isEmpty()) {
            EXPECT_EQ(display->toasts.first(), row.toast);
        }
        EXPECT_FALSE(log.lines().filter(QStringLiteral("[Request.acceptFriendRequest]")).isEmpty())
            << log.lines().join(u'\n').toStdString();
    }
}

// An acceptance changes the list between two events: the next event merges into the list with
// the accepted request, not into the one the event before left.
TEST_F(Acceptance, AnEventAfterAnAcceptanceKeepsTheAcceptedRequest) {
    scope.server.replyAlways("socialize", "acceptFriendRequest", {.body = "true"});
    // Puts 7 in front of 5 and 6, which moves request 5 to position 1, where the acceptance below
    // picks it up.
    scope.requestNotifier().recievedEvent(friendEventRecord(friendRequestRecord(7)));
    test_support::awaitTask(scope.requestNotifier().acceptFriendRequest(
        scope.requests().value()->friendRequests().at(1), display));
    ASSERT_TRUE(accepted(5));
    scope.requestNotifier().recievedEvent(friendEventRecord(friendRequestRecord(8)));
    EXPECT_EQ(keysOf(scope.requests().value()->friendRequests()),
              (QStringList{"id:8", "id:7", "id:5", "id:6"}));
    // Had the second event merged into the list kept from the first, 5 would be back as the record
    // from before the acceptance.
    EXPECT_TRUE(accepted(5));
    // A live copy of the accepted request takes its place, as a copy of any listed one does.
    scope.requestNotifier().recievedEvent(friendEventRecord(friendRequestRecord(5)));
    EXPECT_EQ(keysOf(scope.requests().value()->friendRequests()),
              (QStringList{"id:5", "id:8", "id:7", "id:6"}));
    // The incoming record replaces the listed one whole. The accepted mark is not carried over
    // from the old record to the new.
    EXPECT_FALSE(accepted(5));
}

TEST_F(Acceptance, TheContactsShownAreMarkedStale) {
    scope.server.replyAlways("socialize", "getContactsFromDatabase", {.body = "[]"});
    scope.server.replyAlways("socialize", "acceptFriendRequest", {.body = "true"});
    scope.keep(contacts::socializesProvider);
    // Waits until the contacts count as initialised. Without this the false expected at the end
    // could simply mean that they had never loaded.
    ASSERT_TRUE(waitUntil([&] {
        const auto &value = scope.root->read(contacts::socializesProvider);
        return value.hasData() && value.value()->contactInited();
    }));
    test_support::awaitTask(scope.requestNotifier().acceptFriendRequest(
        scope.requests().value()->friendRequests().first(), display));
    const auto &contactsValue = scope.root->read(contacts::socializesProvider);
    // Marking them stale only clears the flag; the provider still holds data, so the contacts do
    // not fall back to loading or error.
    ASSERT_TRUE(contactsValue.hasData());
    EXPECT_FALSE(contactsValue.value()->contactInited());
}

TEST(FriendRequests, AnExpandedMessageStaysWithItsPosition) {
    ContactsScope scope;
    scope.server.replyAlways("socialize", "findMyFriendRequests",
                             {.body = listBody<protocol::FriendRequest>(
                                  {friendRequestRecord(1), friendRequestRecord(2)})});
    scope.keep(contacts::requestProvider);
    ASSERT_TRUE(scope.requestsLoaded());
    // Position 1 is request 2 at this moment. The event then makes the list 3, 1, 2, so the same
    // position shows request 1 while the set still holds 1: expansion follows the index, not the
    // request.
    scope.requestNotifier().toggleExpanded(1);
    scope.requestNotifier().recievedEvent(friendEventRecord(friendRequestRecord(3)));
    const contacts::RequestState &now = *scope.requests().value();
    EXPECT_EQ(now.expandedRequestIndexes(), QSet<int>{1});
    EXPECT_EQ(now.friendRequests().at(1)->id, 1) << "position 1 now holds the request moved there";
    scope.requestNotifier().toggleExpanded(1);
    EXPECT_TRUE(scope.requests().value()->expandedRequestIndexes().isEmpty());
}

}  // namespace
