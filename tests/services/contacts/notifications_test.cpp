// The notification list and the unread count against the fake server: the calls byte for byte,
// paging, the merge, read marks with their rollbacks, a refresh racing a page load, and what a
// sign-out and a second user see.

#include "contacts_fixture.h"
#include "services/contacts/notification_helpers.h"

namespace {

using namespace contacts_fixture;
using protocol::NotificationType;

// Each test gets its own scope, so the server's request log, the session and the providers start
// fresh. Tests call open() first, then change the staged replies for the step they are about. A
// later replyAlways for the same call takes the place of the earlier one.
class NotificationsTest : public ::testing::Test {
protected:
    // Loads the list from `firstPage` and the count from `unread`.
    void open(const QList<contacts::NotificationPtr> &firstPage, int unread = 0) {
        // Both replies are staged before the providers are kept, so the first fetch already finds
        // them.
        scope.server.replyAlways("notification", "getNotifications",
                                 {.body = listBody<protocol::AppNotification>(firstPage)});
        scope.server.replyAlways("notification", "getUnreadCount",
                                 {.body = QByteArray::number(unread)});
        scope.keep(contacts::notificationListProvider);
        scope.keep(contacts::unreadNotificationCountProvider);
        // ASSERT_TRUE returns from the enclosing function, so open() has to return void. It leaves
        // open() only, not the test that called it.
        ASSERT_TRUE(waitUntil([&] { return scope.list().hasData() && scope.unread().hasData(); }));
        // Having data is not enough here. The count must also equal the staged number, because
        // tests go on to check steps such as 2 to 1 from that starting point.
        ASSERT_TRUE(waitUntil([&] { return scope.unread().value() == unread; }));
    }
    // A missing count reads as -1, so it can't pass for a real zero in the checks that expect 0.
    std::int64_t unread() { return scope.unread().value().value_or(-1); }

    ContactsScope scope;
};

// Bodies are compared as bytes, so the order of the keys counts as well as their values. Paging
// goes by limit and offset: the first page asks from 0 and the next from 20.
TEST_F(NotificationsTest, TheCallsAsTheServerReadsThem) {
    // A full page of 20 is needed here: after a shorter one loadMore() would send nothing and the
    // second body would be missing.
    open(notificationRecords(1, 20), 4);
    scope.server.replyAlways("notification", "getNotifications", {.body = "[]"});
    test_support::awaitTask(scope.listNotifier().loadMore());
    scope.server.replyAlways("notification", "markAsRead", {.body = "null"});
    scope.server.replyAlways("notification", "markAllAsRead", {.body = "null"});
    test_support::awaitTask(scope.listNotifier().markAsRead(7));
    test_support::awaitTask(scope.listNotifier().markAllAsRead());
    EXPECT_EQ(scope.bodies(QStringLiteral("getNotifications")),
              (QList<QByteArray>{R"({"limit":20,"offset":0,"method":"getNotifications"})",
                                 R"({"limit":20,"offset":20,"method":"getNotifications"})"}));
    // Only the first count request is compared, so the test does not depend on how often the count
    // is fetched after the marks.
    EXPECT_EQ(scope.bodies(QStringLiteral("getUnreadCount")).first(),
              QByteArray(R"({"method":"getUnreadCount"})"));
    EXPECT_EQ(scope.bodies(QStringLiteral("markAsRead")),
              QList<QByteArray>{R"({"notificationId":7,"method":"markAsRead"})"});
    EXPECT_EQ(scope.bodies(QStringLiteral("markAllAsRead")),
              QList<QByteArray>{R"({"method":"markAllAsRead"})"});
}

// A page counts as full at 20 items, the limit sent in the request. A full page means there may be
// more; a shorter one ends the paging, and after that loadMore() answers false without a request.
TEST_F(NotificationsTest, PagingEndsAtAShortPageAndAnEmptyOneChangesNothing) {
    struct Row {
        const char *name;
        int firstPage;
        int secondPage;  // -1: no second request expected
        bool hasMoreAfter;
        int shownAfter;
    };
    const QList<Row> rows{
        {"19 items: no more, and no request", 19, -1, false, 19},
        {"20 then an empty page", 20, 0, false, 20},
        {"20 then 20", 20, 20, true, 40},
        {"20 then 3", 20, 3, false, 23},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        // Every row needs its own server and list, since the request count of 1 or 2 would
        // otherwise include the rows before it.
        ContactsScope local;
        local.server.replyAlways(
            "notification", "getNotifications",
            {.body = listBody<protocol::AppNotification>(notificationRecords(1, row.firstPage))});
        local.keep(contacts::notificationListProvider);
        ASSERT_TRUE(waitUntil([&] { return local.list().hasData(); }));
        // This is decided by the first page alone: 19 items give false, 20 give true even if the
        // next page turns out empty.
        EXPECT_EQ(local.listNotifier().hasMore(), row.firstPage >= 20);
        // Restaged only now, after the first page has loaded. The ids start at 100, clear of 1 to
        // 20, so the merge drops nothing and 20 + 3 shows 23.
        if (row.secondPage >= 0)
            local.server.replyAlways("notification", "getNotifications",
                                     {.body = listBody<protocol::AppNotification>(
                                          notificationRecords(100, row.secondPage))});
        // The result of loadMore() says whether yet another page may follow, not whether this one
        // brought anything: 20 then 3 adds three rows and still gives false.
        const bool more = test_support::awaitTask(local.listNotifier().loadMore());
        EXPECT_EQ(more, row.hasMoreAfter);
        EXPECT_EQ(local.calls(QStringLiteral("getNotifications")), row.secondPage >= 0 ? 2 : 1);
        EXPECT_EQ(local.list().value()->size(), row.shownAfter);
        // The loading flag must be down on both paths, including the one that returned without a
        // request.
        EXPECT_FALSE(local.listNotifier().isLoadingMore());
    }
}

// Offsets shift when new notifications arrive at the top, so a page can repeat rows already shown.
// The merge compares keys and appends only rows whose key is not in the list yet.
TEST_F(NotificationsTest, ANextPageThatRepeatsShownItemsAddsOnlyTheNewOnes) {
    auto page = notificationRecords(1, 20);
    open(page);
    // Two new ones arrived at the top: the next page starts with the last two shown.
    auto next = notificationRecords(19, 4);
    // Without an id a row is known by its type, time, title and product. These two records are
    // alike in all of them, so the second is a repeat of the first, although both are in the same
    // page.
    const auto noId = notificationRecord(std::nullopt, false, NotificationType::becomeFriends);
    next << noId << notificationRecord(std::nullopt, false, NotificationType::becomeFriends);
    scope.server.replyAlways("notification", "getNotifications",
                             {.body = listBody<protocol::AppNotification>(next)});
    test_support::awaitTask(scope.listNotifier().loadMore());
    const QStringList shown = scope.listShown();
    // Six records arrive: 19 and 20 are repeats, 21 and 22 are new, and the two without an id
    // count once. That makes 20 + 2 + 1 = 23.
    EXPECT_EQ(shown.size(), 23);
    // The check starts at the nineteenth row, to show that 19 and 20 keep their places and the new
    // rows follow in page order. A row without an id is shown as "-".
    EXPECT_EQ(shown.mid(18), (QStringList{"19", "20", "21", "22", "-"}));
}

// The merge relies on these keys. An id alone decides when there is one; otherwise the parts are
// joined with colons, with the type by name, the time in UTC with milliseconds, and "-" for a
// missing product.
TEST(NotificationKeys, AnIdElseTypeTimeTitleAndProduct) {
    // The time is in milliseconds since the epoch: 1,767,225,600,000 is midnight UTC on 1 January
    // 2026.
    auto withProduct = notificationRecord(std::nullopt, false, NotificationType::moderationResult,
                                          QStringLiteral("审核结果"), 1'767'225'600'000);
    withProduct->relatedProductId = 4;
    // This title has a colon of its own, which goes into the key as it is, without escaping.
    const auto withoutProduct =
        notificationRecord(std::nullopt, false, NotificationType::accessRequestReview,
                           QStringLiteral("申请:已通过"), 1'767'225'600'000);
    EXPECT_EQ(contacts::detail::notificationKey(*notificationRecord(7)), QStringLiteral("id:7"));
    EXPECT_EQ(contacts::detail::notificationKey(*withProduct),
              QStringLiteral("fallback:moderationResult:2026-01-01T00:00:00.000Z:审核结果:4"));
    EXPECT_EQ(
        contacts::detail::notificationKey(*withoutProduct),
        QStringLiteral("fallback:accessRequestReview:2026-01-01T00:00:00.000Z:申请:已通过:-"));
}

TEST_F(NotificationsTest, MarkingOneReadShowsAtOnceAndIsUndoneWhenTheServerRefuses) {
    open({notificationRecord(6), notificationRecord(7), notificationRecord(8, true)}, 2);
    // The held reply keeps the server silent, so what the next checks see can only come from the
    // local change.
    scope.server.replyAlways("notification", "markAsRead", {.body = "null", .held = true});
    auto marking = scope.listNotifier().markAsRead(7);
    // No event loop has run since the call, so markAsRead() must change the list before it first
    // waits. The "r" marks a read row.
    EXPECT_EQ(scope.listShown(), (QStringList{"6", "7r", "8r"}));
    EXPECT_EQ(unread(), 1);
    // The request has to reach the server first, or releaseHeld() would have nothing to release
    // and the task would stay open.
    ASSERT_TRUE(waitUntil([&] { return scope.server.heldReplies() == 1; }));
    scope.server.releaseHeld();
    test_support::awaitTask(std::move(marking));
    EXPECT_EQ(scope.listShown(), (QStringList{"6", "7r", "8r"}));

    // Refused: the row turns unread again and the count comes from the server.
    scope.server.replyAlways("notification", "markAsRead", {.status = 500, .body = "{}"});
    // The 9 tells the sources apart: the local change would leave 0 and a plain undo 1, so only a
    // fresh fetch can give 9.
    scope.server.replyAlways("notification", "getUnreadCount", {.body = "9"});
    test_support::awaitTask(scope.listNotifier().markAsRead(6));
    // The undo touches the refused row alone: 6 is unread again, while 7, accepted earlier, stays
    // read.
    EXPECT_EQ(scope.listShown(), (QStringList{"6", "7r", "8r"}));
    EXPECT_EQ(unread(), 9);
}

// Marking a row that is already read still tells the server, but must not lower the count: 1 would
// wrongly become 0 while row 8 is unread.
TEST_F(NotificationsTest, AReadRowIsSentAgainAndTheCountStays) {
    open({notificationRecord(7, true), notificationRecord(8)}, 1);
    scope.server.replyAlways("notification", "markAsRead", {.body = "null"});
    test_support::awaitTask(scope.listNotifier().markAsRead(7));
    EXPECT_EQ(scope.calls(QStringLiteral("markAsRead")), 1);
    EXPECT_EQ(unread(), 1);
    EXPECT_EQ(scope.listShown(), (QStringList{"7r", "8"}));
}

TEST_F(NotificationsTest, MarkingAllReadSetsZeroAndARefusalPutsEverythingBack) {
    open({notificationRecord(1), notificationRecord(2, true), notificationRecord(3)}, 2);
    scope.server.replyAlways("notification", "markAllAsRead", {.status = 500, .body = "{}"});
    scope.server.replyAlways("notification", "markAllAsRead",
                             {.status = 500, .body = "{}", .held = true});
    // The call is still waiting for its held refusal when the next two checks look at the list and
    // the count.
    auto marking = scope.listNotifier().markAllAsRead();
    EXPECT_EQ(scope.listShown(), (QStringList{"1r", "2r", "3r"}));
    EXPECT_EQ(unread(), 0);
    ASSERT_TRUE(waitUntil([&] { return scope.server.heldReplies() == 1; }));
    scope.server.releaseHeld();
    test_support::awaitTask(std::move(marking));
    // The undo restores each row's former state instead of turning all of them unread, so row 2,
    // which was read before, is still read.
    EXPECT_EQ(scope.listShown(), (QStringList{"1", "2r", "3"}));
    // The staged count is still 2, so this holds whether the old count is put back or fetched
    // again.
    EXPECT_EQ(unread(), 2);

    // Nothing unread here: the call still goes, the list stays.
    scope.server.replyAlways("notification", "markAllAsRead", {.body = "null"});
    scope.server.replyAlways(
        "notification", "getNotifications",
        {.body = listBody<protocol::AppNotification>({notificationRecord(2, true)})});
    test_support::awaitTask(scope.listNotifier().refresh());
    // The refused call is already in the log, so the check looks for one more than before, not for
    // a total.
    const int before = scope.calls(QStringLiteral("markAllAsRead"));
    test_support::awaitTask(scope.listNotifier().markAllAsRead());
    EXPECT_EQ(scope.calls(QStringLiteral("markAllAsRead")), before + 1);
    EXPECT_EQ(scope.listShown(), QStringList{"2r"});
}

// The slow page was asked for against a list that the refresh has since replaced. Its answer must
// be dropped, or rows 21 to 40 would be appended under 99.
TEST_F(NotificationsTest, ARefreshDuringAPageLoadIsNotOverwrittenByThatPage) {
    open(notificationRecords(1, 20));
    scope.server.replyAlways(
        "notification", "getNotifications",
        {.body = listBody<protocol::AppNotification>(notificationRecords(21, 20)), .held = true});
    auto paging = scope.listNotifier().loadMore();
    // The page request must be at the server before the reply is restaged; otherwise it could be
    // answered with the refresh's single row.
    ASSERT_TRUE(waitUntil([&] { return scope.server.heldReplies() == 1; }));
    scope.server.replyAlways(
        "notification", "getNotifications",
        {.body = listBody<protocol::AppNotification>({notificationRecord(99)})});
    test_support::awaitTask(scope.listNotifier().refresh());
    EXPECT_EQ(scope.listShown(), QStringList{"99"});
    scope.server.releaseHeld();
    // A dropped page makes loadMore() answer false, and the loading flag below must still be
    // cleared, so that later paging is not blocked.
    EXPECT_FALSE(test_support::awaitTask(std::move(paging)));
    EXPECT_EQ(scope.listShown(), QStringList{"99"});
    EXPECT_FALSE(scope.listNotifier().isLoadingMore());
}

TEST_F(NotificationsTest, SignedOutTheListIsEmptyTheCountZeroAndNothingIsAsked) {
    open({notificationRecord(1)}, 1);
    scope.session->signOut();
    // The providers settle on signed-out values some time after the sign-out. Both must have data,
    // an empty list and a zero, rather than stay loading or fail.
    ASSERT_TRUE(waitUntil([&] {
        return scope.list().hasData() && scope.list().value()->isEmpty() &&
               scope.unread().hasData() && unread() == 0;
    }));
    // Taken only after the state has settled, and over all endpoints, so any request from the five
    // calls below would show.
    const int calls = int(scope.server.requests().size());
    EXPECT_FALSE(test_support::awaitTask(scope.listNotifier().loadMore()));
    test_support::awaitTask(scope.listNotifier().markAsRead(1));
    test_support::awaitTask(scope.listNotifier().markAllAsRead());
    test_support::awaitTask(scope.listNotifier().refresh());
    test_support::awaitTask(scope.unreadNotifier().refresh());
    EXPECT_EQ(int(scope.server.requests().size()), calls);
    EXPECT_TRUE(scope.list().value()->isEmpty());
    EXPECT_EQ(unread(), 0);
}

TEST_F(NotificationsTest, ASecondUserNeverSeesTheFirstUsersNotificationsOrRequests) {
    // The first user has something in each of the three states, so a leak from any of them would
    // show.
    scope.server.replyAlways(
        "socialize", "findMyFriendRequests",
        {.body = listBody<protocol::FriendRequest>({friendRequestRecord(1, friendId, meId)})});
    scope.keep(contacts::requestProvider);
    open({notificationRecord(1), notificationRecord(2)}, 2);
    ASSERT_TRUE(scope.requestsLoaded());

    // The second user's answers are held, so whatever shows meanwhile is visible to the test.
    scope.session->signOut();
    scope.server.replyAlways("socialize", "findMyFriendRequests", {.body = "[]", .held = true});
    scope.server.replyAlways("notification", "getNotifications", {.body = "[]", .held = true});
    scope.server.replyAlways("notification", "getUnreadCount", {.body = "0", .held = true});
    scope.session->signIn(otherUserId);
    // The second user's staged answers are all empty, so any row or a count above 0 must be left
    // over from the first. The values are read without asking for hasData(), since a loading state
    // could still carry an old value.
    const auto firstUsersData = [&] {
        const auto &requests = scope.requests();
        return (requests.value() && !requests.value()->friendRequests().isEmpty()) ||
               (scope.list().value() && !scope.list().value()->isEmpty()) ||
               scope.unread().value().value_or(0) > 0;
    };
    // Three held replies mean the requests, the list and the count have all been asked for again;
    // before that the check below would prove little.
    ASSERT_TRUE(waitUntil([&] { return scope.server.heldReplies() >= 3; }));
    EXPECT_FALSE(firstUsersData());
    scope.server.releaseHeld();
    ASSERT_TRUE(waitUntil([&] { return scope.requests().hasData() && scope.list().hasData(); }));
    EXPECT_FALSE(firstUsersData());
    // This call names its user in the body, unlike the notification calls, so the last one has to
    // carry the second user's id.
    EXPECT_TRUE(scope.bodies(QStringLiteral("findMyFriendRequests"))
                    .last()
                    .contains("00000000-0000-4000-8000-0000000000b2"));
}

// A status, when present, decides alone, and the first three rows give it a title that says the
// opposite. Without one the title is read: 已通过 counts even with blanks around it, while 未通过 and an
// empty title do not.
TEST(NotificationHelpers, ApprovedByStatusElseByTheTitle) {
    using protocol::AccessRequestStatus;
    struct Row {
        std::optional<AccessRequestStatus> status;
        QString title;
        bool approved;
    };
    const QList<Row> rows{
        {AccessRequestStatus::approved, QStringLiteral("申请未通过"), true},
        {AccessRequestStatus::rejected, QStringLiteral("申请已通过"), false},
        {AccessRequestStatus::pending, QStringLiteral("已通过"), false},
        {std::nullopt, QStringLiteral("  您的申请 已通过  "), true},
        {std::nullopt, QStringLiteral("申请未通过"), false},
        {std::nullopt, QString(), false},
    };
    for (const Row &row : rows) {
        auto item = notificationRecord(1, false, NotificationType::accessRequestReview, row.title);
        item->accessRequestStatus = row.status;
        EXPECT_EQ(contacts::isAccessRequestApproved(*item), row.approved)
            << row.title.toStdString();
    }
}

// Both ids are needed. The four rows are the four combinations, so neither id alone can be enough.
TEST(NotificationHelpers, TheManifestoIsForAuthorsWithAnId) {
    struct Row {
        const char *name;
        bool id;
        bool author;
        bool shown;
    };
    const QList<Row> rows{
        {"an author", true, true, true},
        {"a learner", true, false, false},
        {"an author without an id", false, true, false},
        {"neither", false, false, false},
    };
    for (const Row &row : rows) {
        // A new user for each row, with neither id set until the row asks for it.
        protocol::User user;
        if (row.id)
            user.id = meId;
        if (row.author)
            user.authorId = otherUserId;
        EXPECT_EQ(contacts::shouldShowManifesto(user), row.shown) << row.name;
    }
}

}  // namespace
