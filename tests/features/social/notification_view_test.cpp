// The notification list view against the fake server on a fake clock in 2026: relative times,
// the footer and paging by scrolling, "全部标记已读", the tap of each type, and pull-to-refresh.

#include "features/social/notifications/notification_list_view.h"
#include "services/learner/viewer_client_state.h"
#include "shared/moderation/moderation_status_dialog.h"
#include "social_fixture.h"

#include <QListView>
#include <QScrollBar>

namespace {

using namespace social_test;
using protocol::NotificationType;

// Built in local time, so the calendar dates expected below hold in whatever zone the tests run.
QDateTime local(int year, int month, int day, int hour = 12, int minute = 0, int second = 0) {
    return QDateTime(QDate(year, month, day), QTime(hour, minute, second), Qt::LocalTime);
}

// Units are cut down, not rounded: 59 minutes 59 seconds is still 59 minutes, and 6 days 23 hours
// is 6 days. From seven days on the date shows, as for 5 March seen from 12 March, with the year
// added when it differs from the current one. A time in the future, such as one from a clock
// running ahead, reads as "刚刚".
TEST(RelativeTime, SecondsMinutesHoursDaysThenTheDate) {
    const QDateTime now = local(2026, 3, 12, 12, 0, 0);
    struct Row {
        QDateTime created;
        QString shown;
    };
    const QList<Row> rows{
        {now.addSecs(-59), QStringLiteral("刚刚")},
        {now.addSecs(-60), QStringLiteral("1 分钟前")},
        {now.addSecs(-(59 * 60 + 59)), QStringLiteral("59 分钟前")},
        {now.addSecs(-(23 * 3600 + 59 * 60)), QStringLiteral("23 小时前")},
        {now.addSecs(-(6 * 86400 + 23 * 3600)), QStringLiteral("6 天前")},
        {local(2026, 3, 5, 12), QStringLiteral("3/5")},
        {local(2025, 12, 31, 23, 59), QStringLiteral("2025/12/31")},
        {now.addSecs(3600), QStringLiteral("刚刚")},
    };
    for (const Row &row : rows)
        EXPECT_EQ(social::detail::formatRelativeTime(row.created, now), row.shown)
            << row.created.toString(Qt::ISODate).toStdString();
}

// The view runs as a page on the router's stack, at "/". open() sets the replies, shows the window
// and waits for the list; scrollToEnd() and tap() then act on the real list widget. The model has
// one row more than there are notifications, the last being the footer, so row counts below are
// the items plus one.
class NotificationViewTest : public SocialFixture {
protected:
    // Null before the window exists and while another page is on top. Tests call it afresh each
    // time, and after a pop wait for it to be non-null again.
    social::NotificationListView *view() const {
        auto *page = stack ? stack->topPage() : nullptr;
        return page ? qobject_cast<social::NotificationListView *>(page) : nullptr;
    }
    // The unread count is a reply of its own and is not worked out from the items, so the caller
    // passes a number that agrees with them.
    void open(const QList<std::shared_ptr<protocol::AppNotification>> &items, int unread = 0,
              QSize size = {720, 560}) {
        server.replyAlways("notification", "getNotifications",
                           {.body = listBody<protocol::AppNotification>(items)});
        server.replyAlways("notification", "getUnreadCount", {.body = QByteArray::number(unread)});
        showWindow(QStringLiteral("/"), ui::Brightness::light, size);
        // The footer is empty until the list shows, so a text in it marks the end of the first
        // load. After a failed load this wait would run out.
        ASSERT_TRUE(waitUntil([&] { return view() && !view()->footer().isEmpty(); }));
        settle();
    }
    // Rows of one line each so that a page overflows the window.
    static QList<std::shared_ptr<protocol::AppNotification>> page(int first, int count) {
        // Ids follow on from first, so page(21, 5) continues page(1, 20) without repeating one.
        // The records are already read, so these pages need no unread count.
        QList<std::shared_ptr<protocol::AppNotification>> items;
        for (int index = 0; index < count; ++index)
            items << noticeRecord(first + index, NotificationType::becomeFriends,
                                  QStringLiteral("新的好友 %1").arg(first + index), QString(), true,
                                  1'767'000'000'000);
        return items;
    }
    // Moves the scroll bar itself, which is what the view's paging reacts to, then lets the
    // reaction run. The maximum is read anew on each call, as it grows with the rows.
    void scrollToEnd() {
        QScrollBar *bar = view()->list()->verticalScrollBar();
        bar->setValue(bar->maximum());
        test_support::drainEvents();
    }
    // Clicks where the row is now, without scrolling to it: the row must be in view and the layout
    // settled, or the click lands elsewhere.
    void tap(int row) {
        QListView *list = view()->list();
        const QRect rect = list->visualRect(list->model()->index(row, 0));
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, rect.center());
    }
};

TEST_F(NotificationViewTest, AShortPageEndsTheListAndScrollingAsksNothing) {
    // One fewer than the 20 asked for per page, which tells the view that nothing follows.
    open(page(1, 19));
    EXPECT_EQ(view()->footer(), QStringLiteral("end"));
    bool ended = false;
    // footer() gives the view's state; this looks for the text that the user sees.
    for (auto *label : view()->list()->findChildren<QLabel *>())
        ended |= label->isVisible() && label->text() == QStringLiteral("没有更多通知");
    EXPECT_TRUE(ended);
    scrollToEnd();
    EXPECT_EQ(calls("getNotifications"), 1);
}

TEST_F(NotificationViewTest, NearTheEndTheNextPageLoadsWithASpinnerUntilItArrives) {
    // A full page of 20 may have more behind it, so the footer is blank room and not the end text.
    open(page(1, 20));
    EXPECT_EQ(view()->footer(), QStringLiteral("space"));
    server.replyAlways("notification", "getNotifications",
                       {.body = listBody<protocol::AppNotification>(page(21, 5)), .held = true});
    scrollToEnd();
    // A held reply means that the request has reached the server and is still unanswered, which is
    // when the spinner must show.
    ASSERT_TRUE(waitUntil([&] { return server.heldReplies() == 1; }));
    EXPECT_EQ(view()->footer(), QStringLiteral("spinner"));
    // Scrolling again during the wait must not ask for the same page twice: the total stays at 2,
    // the first load and this one.
    scrollToEnd();
    EXPECT_EQ(calls("getNotifications"), 2);
    server.releaseHeld();
    // The footer and the rows follow the list in turns of their own.
    ASSERT_TRUE(waitUntil([&] {
        // 20 rows, 5 more and the footer make 26. Five is short of a full page, so the footer goes
        // straight to the end text.
        return view()->footer() == QStringLiteral("end") &&
               view()->list()->model()->rowCount() == 26;
    }));
    EXPECT_EQ(bodies("getNotifications").last(),
              QByteArray(R"({"limit":20,"offset":20,"method":"getNotifications"})"));
}

TEST_F(NotificationViewTest, MarkAllReadShowsWhileSomethingIsUnread) {
    open({noticeRecord(1, NotificationType::friendRequest, QStringLiteral("好友"), QString(), false,
                       1'767'000'000'000)},
         1);
    // The button depends on the unread count, which comes in a reply of its own and may arrive
    // after the list.
    ASSERT_TRUE(waitUntil([&] { return view()->markAllButton()->isVisible(); }));
    server.replyAlways("notification", "markAllAsRead", {.body = "null"});
    QTest::mouseClick(view()->markAllButton(), Qt::LeftButton);
    // The marks change at once; the request reaches the server a moment later.
    ASSERT_TRUE(waitUntil([&] { return !view()->markAllButton()->isVisible(); }));
    ASSERT_TRUE(waitUntil([&] { return calls("markAllAsRead") == 1; }));
    // Gives a second request the chance to show up before the count is checked again.
    test_support::drainEvents();
    EXPECT_EQ(calls("markAllAsRead"), 1);
}

// The rows are tapped one after another, and each tap must both lead to the right place and mark
// its notification as read. The list order gives the row numbers: 0 and 1 are the moderation
// results, 2 the friend request, 3 the access request, 4 the approved review and 5 the refused
// one.
TEST_F(NotificationViewTest, EachTypeLeadsWhereItIsAbout) {
    using protocol::AccessRequestStatus;
    auto moderationWithProduct = noticeRecord(10, NotificationType::moderationResult,
                                              QStringLiteral("审核结果"), QString(), false, 0);
    moderationWithProduct->relatedProductId = 4;
    // No status is set here; the title with "已通过" is what sets this review apart from the next
    // one, and it is expected to count as approved.
    auto approved = noticeRecord(13, NotificationType::accessRequestReview,
                                 QStringLiteral("申请 已通过 "), QString(), false, 0);
    auto refused = noticeRecord(14, NotificationType::accessRequestReview, QStringLiteral("申请"),
                                QString(), false, 0);
    refused->accessRequestStatus = AccessRequestStatus::rejected;
    open({moderationWithProduct,
          noticeRecord(11, NotificationType::moderationResult, QStringLiteral("无产品"), QString(),
                       false, 0),
          noticeRecord(12, NotificationType::friendRequest, QStringLiteral("好友"), QString(),
                       false, 0),
          noticeRecord(15, NotificationType::accessRequest, QStringLiteral("申请访问"), QString(),
                       false, 0),
          approved, refused},
         6);
    server.replyAlways("notification", "markAsRead", {.body = "null"});
    // The dialog's query may fail, since just its opening and the request's body are checked.
    server.replyAlways("moderationQuery", "getProductModerationStatus",
                       {.status = 500, .body = "{}"});

    // A moderation result with a product opens its status; without one nothing opens.
    tap(0);
    ASSERT_TRUE(waitUntil([&] { return !ui::Overlay::openOverlays(window.get()).isEmpty(); }));
    // value(0) gives an empty body while no request has come, so the polling does not read past
    // the end of the list.
    EXPECT_TRUE(waitUntil([&] {
        return bodies("getProductModerationStatus").value(0) ==
               QByteArray(R"({"spectrumProductId":4,"method":"getProductModerationStatus"})");
    }));
    // Closed before the next tap, whose check is that no overlay is open.
    ui::Overlay::openOverlays(window.get()).first()->done();
    ASSERT_TRUE(waitUntil([&] { return ui::Overlay::openOverlays(window.get()).isEmpty(); }));
    tap(1);
    // The second mark shows that the tap was handled; without this wait, finding nothing open
    // would prove little.
    ASSERT_TRUE(waitUntil([&] { return calls("markAsRead") == 2; }));
    test_support::drainEvents();
    EXPECT_TRUE(ui::Overlay::openOverlays(window.get()).isEmpty());
    EXPECT_EQ(location(), QStringLiteral("/"));

    tap(2);
    ASSERT_TRUE(waitUntil([&] { return location() == QStringLiteral("/friend-requests"); }));
    router->pop();
    ASSERT_TRUE(waitUntil([&] { return view() != nullptr; }));
    // The list is shown again after the pop, and tap() needs its rows at their final places.
    settle();
    tap(3);
    ASSERT_TRUE(
        waitUntil([&] { return location() == QStringLiteral("/access-request-management"); }));
    router->pop();
    ASSERT_TRUE(waitUntil([&] { return view() != nullptr; }));
    settle();

    // Not approved: a toast and no jump.
    tap(5);
    ASSERT_TRUE(waitUntil([&] { return toasts().contains(QStringLiteral("访问申请未通过")); }));
    EXPECT_EQ(location(), QStringLiteral("/"));

    // Approved: the learner's spectrums tab, its list loaded again.
    root->notifier(app::isAuthorProvider).setState(true);
    root->notifier(app::signedHomePageIndexProvider).setState(2);
    server.replyAlways("viewerAccess", "getAccesses", {.body = "[]"});
    // Listening brings about the first getAccesses call. With that one counted beforehand, the
    // second can come from the tap alone.
    auto copies = root->listen(learner::viewerClientProvider, [](auto *, auto &) {});
    ASSERT_TRUE(waitUntil([&] { return calls("getAccesses") == 1; }));
    tap(4);
    ASSERT_TRUE(waitUntil([&] { return calls("getAccesses") == 2; }));
    EXPECT_FALSE(root->read(app::isAuthorProvider));
    EXPECT_EQ(root->read(app::signedHomePageIndexProvider), 1);
    // The jump switches tabs on the home page and pushes no page.
    EXPECT_EQ(router->stack().size(), 1);
    EXPECT_EQ(location(), QStringLiteral("/"));
    // Six taps, six marks: the moderation result without a product and the refused review are
    // marked as well.
    EXPECT_EQ(calls("markAsRead"), 6);
}

// A first load the server refuses shows the user's message with "重试" in place of the list;
// "重试" asks again and the rows show, the failure's view gone.
TEST_F(NotificationViewTest, AFailedLoadShowsTheMessageAndRetryLoadsTheRows) {
    server.replyAlways("notification", "getNotifications", {.status = 500, .body = "{}"});
    server.replyAlways("notification", "getUnreadCount", {.body = "0"});
    showWindow(QStringLiteral("/"));
    app::OnErrorWidget *error = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        // The window may not have its page yet, so view() is checked before it is searched.
        error = view() ? view()->findChild<app::OnErrorWidget *>() : nullptr;
        return error && error->isVisible() && error->retryButton() &&
               error->retryButton()->isVisible();
    }));
    EXPECT_EQ(error->errorText(), QStringLiteral("请求失败，请稍后重试"));
    EXPECT_EQ(error->retryButton()->text(), QStringLiteral("重试"));
    EXPECT_TRUE(view()->footer().isEmpty()) << "no list while the failure shows";
    // Taken after the failure, so the check for one more call holds however many the failed load
    // made.
    const int asked = calls("getNotifications");

    server.replyAlways("notification", "getNotifications",
                       {.body = listBody<protocol::AppNotification>(page(1, 3))});
    QTest::mouseClick(error->retryButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil(
        [&] { return view()->footer() == QStringLiteral("end") && view()->list()->isVisible(); }));
    EXPECT_EQ(calls("getNotifications"), asked + 1);
    EXPECT_EQ(view()->list()->model()->rowCount(), 4) << "three rows and the footer";
    test_support::drainEvents();
    // A failure's view may still exist as a child, so what is checked is that none is visible.
    const auto left = view()->findChildren<app::OnErrorWidget *>();
    EXPECT_TRUE(std::none_of(left.begin(), left.end(),
                             [](const QWidget *shown) { return shown->isVisible(); }));
}

// Room kept after the last row: scrolled to the end, the last row ends that far above the
// list's bottom, and the footer still reads "没有更多通知" right under the row.
TEST_F(NotificationViewTest, TheEndRoomLeavesFreeSpaceUnderTheLastRow) {
    // 19 items take rows 0 to 18, which makes row 19 the footer.
    open(page(1, 19));
    QListView *list = view()->list();
    const int room = 84;
    view()->setEndRoom(room);
    scrollToEnd();
    const QRect last = list->visualRect(list->model()->index(18, 0));
    const QRect footer = list->visualRect(list->model()->index(19, 0));
    // QRect's bottom is the last pixel inside it, so rows that touch differ by one.
    EXPECT_EQ(footer.top(), last.bottom() + 1);
    // Counts the pixels below the last row: in a viewport 500 high, a row ending at 415 leaves 500
    // - 1 - 415 = 84.
    EXPECT_GE(list->viewport()->height() - 1 - last.bottom(), room);
    QLabel *end = nullptr;
    for (auto *label : list->findChildren<QLabel *>())
        if (label->isVisible() && label->text() == QStringLiteral("没有更多通知"))
            end = label;
    ASSERT_NE(end, nullptr);
    // Mapped into the viewport's coordinates, the same that visualRect uses, so the two can be
    // compared.
    const QRect endBox(end->mapTo(list->viewport(), QPoint(0, 0)), end->size());
    // The room of 84 lies below the text. Text centred in so tall a footer would end past 40 and
    // fail here.
    EXPECT_LT(endBox.bottom(), footer.top() + 40) << "the text stays at the footer's top";
}

TEST_F(NotificationViewTest, F5RefreshesTheListAndTheCountOnce) {
    open(page(1, 3));
    // Both counts are taken after the first load, so what follows measures the refresh alone.
    const int lists = calls("getNotifications");
    const int counts = calls("getUnreadCount");
    server.replyAlways("notification", "getNotifications",
                       {.body = listBody<protocol::AppNotification>(page(1, 4)), .held = true});
    view()->list()->setFocus();
    QTest::keyClick(view()->list(), Qt::Key_F5);
    // Pressed again while the first refresh is still running; it must start no second one.
    QTest::keyClick(view()->list(), Qt::Key_F5);
    ASSERT_TRUE(waitUntil([&] { return server.heldReplies() == 1; }));
    // Checked while the list's reply is still held, so the unread count must not wait for the
    // list.
    ASSERT_TRUE(waitUntil([&] { return calls("getUnreadCount") == counts + 1; }));
    server.releaseHeld();
    ASSERT_TRUE(waitUntil([&] { return view()->list()->model()->rowCount() == 5; }));
    EXPECT_EQ(calls("getNotifications"), lists + 1);
}

}  // namespace

namespace {

// Where no height is given, the view takes what its rows need, up to 72 % of the window.
TEST_F(NotificationViewTest, UnboundedItTakesItsRowsHeightUpToAShareOfTheWindow) {
    server.replyAlways("notification", "getUnreadCount", {.body = "0"});
    // Two rows fit below the limit and forty go past it, so both sides of the minimum are tried.
    // For a window 800 high the limit is 576.
    for (const int count : {2, 40}) {
        SCOPED_TRACE(count);
        server.replyAlways("notification", "getNotifications",
                           {.body = listBody<protocol::AppNotification>(page(1, count))});
        // Drops the list kept from the round before; otherwise the second round could show two
        // rows instead of forty.
        root->invalidate(contacts::notificationListProvider);
        // Opened on another route, so the view under test is the one made by hand below and not
        // the router's page.
        showWindow(QStringLiteral("/friend-requests"), ui::Brightness::light, {720, 800});
        auto *view =
            new social::NotificationListView(social::NotificationListView::Height::unbounded);
        view->setParent(window.get());
        // A child added to a window that is already visible stays hidden until it is shown.
        view->show();
        ASSERT_TRUE(waitUntil([&] { return view->list()->model()->rowCount() == count + 1; }));
        test_support::drainEvents();
        int rows = 0;
        // The footer is a row of the model as well, so its height is part of the sum.
        for (int row = 0; row < view->list()->model()->rowCount(); ++row)
            rows += view->list()->sizeHintForRow(row);
        EXPECT_EQ(view->sizeHint().height(), std::min(rows, int(800 * 0.72)));
        // Window and router both go, so the next round's showWindow() starts from nothing.
        window.reset();
        router.reset();
        test_support::drainEvents();
    }
}

}  // namespace
