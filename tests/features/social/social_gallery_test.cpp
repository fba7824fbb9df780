// The social pages in the component gallery, light and dark: the friend requests (received,
// sent, accepted, accepting, expanded; none), the access review (items, busy; none) and the
// notifications (unread and read rows with both footers, none, a failed load).

#include "features/social/notifications/notification_list_view.h"
#include "social_fixture.h"

#include <QScrollBar>

namespace {

using namespace social_test;
using protocol::NotificationType;

// Runs every test twice, once per brightness. A test takes one page through its states in stages:
// set the server's replies, show the window, wait for the state, render, then reset. Since reset()
// leaves the server alone, a reply set with replyAlways carries over into the next stage, and a
// stage that needs another answer has to set it first.
class SocialGallery : public SocialFixture, public ::testing::WithParamInterface<ui::Brightness> {
protected:
    // Router and window go first, so the old page is gone before its providers are invalidated.
    // The container behind root lives on between stages, so without the invalidation the next page
    // could start from the lists already loaded.
    void reset() {
        router.reset();
        window.reset();
        test_support::drainEvents();
        root->invalidate(contacts::requestProvider);
        root->invalidate(contacts::notificationListProvider);
        root->invalidate(contacts::unreadNotificationCountProvider);
        test_support::drainEvents();
    }
};

TEST_P(SocialGallery, FriendRequests) {
    // Five rows put the states into one picture: the third is already accepted, the fourth is left
    // in the middle of being accepted, the fifth was sent by the user, and the second has a
    // message long enough to be cut or wrapped.
    server.replyAlways(
        "socialize", "findMyFriendRequests",
        {.body = listBody<protocol::FriendRequest>(
             {incomingRequest(1, QStringLiteral("小明"), QStringLiteral("你好，我是你的同学小明")),
              incomingRequest(
                  2, QStringLiteral("李老师"),
                  QStringLiteral("我是数学组的李老师，想把你加入高一函数专题的学习小组，"
                                 "以后的作业和讲评都会在这里发给你，请同意。")),
              incomingRequest(3, QStringLiteral("小红"), QStringLiteral("一起学习吧"), true),
              incomingRequest(4, QStringLiteral("张三"), QStringLiteral("在吗")),
              sentRequest(5, QStringLiteral("老王"))})});
    // Held back, so the accept is still running when the picture is taken.
    server.replyAlways("socialize", "acceptFriendRequest", {.body = "true", .held = true});
    showWindow(QStringLiteral("/friend-requests"), GetParam());
    auto *page = top<social::AddFriendRequestPage>();
    ASSERT_TRUE(waitUntil([&] { return page->tiles().size() == 5; }));
    // The notifier keeps which request is expanded, so it is toggled there and needs no click on
    // the page.
    root->notifier(contacts::requestProvider).toggleExpanded(1);
    QTest::mouseClick(page->tiles()[3]->findChild<ui::Button *>(QStringLiteral("acceptButton")),
                      Qt::LeftButton);
    // Once the server holds the reply, the request has surely been sent, and releaseHeld() below
    // has something to release.
    ASSERT_TRUE(waitUntil([&] { return server.heldReplies() == 1; }));
    renderGallery(QStringLiteral("friend-requests"), GetParam());
    // Replaced before the release, so a list fetched after the accept finishes is answered with an
    // empty one, and so is the first load of a later stage that sets no other reply.
    server.replyAlways("socialize", "findMyFriendRequests", {.body = "[]"});
    server.releaseHeld();
    reset();

    // One request from a 100,000-character name among twelve, its message expanded.
    server.replyAlways("socialize", "findMyFriendRequests",
                       {.body = listBody<protocol::FriendRequest>(longRequestAmongTwelve())});
    showWindow(QStringLiteral("/friend-requests"), GetParam(), {1024, 700});
    // Thirteen tiles: the long-named request and the twelve others.
    ASSERT_TRUE(
        waitUntil([&] { return top<social::AddFriendRequestPage>()->tiles().size() == 13; }));
    root->notifier(contacts::requestProvider).toggleExpanded(0);
    renderGallery(QStringLiteral("friend-requests-long-name"), GetParam());
    server.replyAlways("socialize", "findMyFriendRequests", {.body = "[]"});
    reset();

    showWindow(QStringLiteral("/friend-requests"), GetParam());
    ASSERT_TRUE(waitUntil([&] {
        return top<social::AddFriendRequestPage>()->findChild<QLabel *>(
                   QStringLiteral("friendRequestsNotice")) != nullptr;
    }));
    // There is no reset after this picture: the empty page stays up and the toasts are laid over
    // it.
    renderGallery(QStringLiteral("friend-requests-empty"), GetParam());
    // Two friend-request toasts as the home shows them: "点击查看" in one place for both names.
    for (const QString &name :
         {QStringLiteral("小明"), QStringLiteral("一位名字非常非常非常非常非常非常长的同学")})
        app::showThemedToast(
            area, QStringLiteral("新的好友"),
            QStringLiteral("您收到了来自 ") + name + QStringLiteral(" 的好友请求"),
            QStringLiteral("点击查看"), [] {}, ui::ButtonVariant::quiet);
    renderGallery(QStringLiteral("friend-request-toasts"), GetParam());
    reset();

    // Loaded while the server is down: the error and "重试".
    server.stopListening();
    showWindow(QStringLiteral("/friend-requests"), GetParam());
    // Waits for the button as well as the error view, so the picture cannot show one without the
    // other.
    ASSERT_TRUE(waitUntil([&] {
        auto *error = top<social::AddFriendRequestPage>()->findChild<app::OnErrorWidget *>();
        return error && error->retryButton();
    }));
    renderGallery(QStringLiteral("friend-requests-error"), GetParam());
    server.resumeListening();
}

TEST_P(SocialGallery, AccessReview) {
    // The records differ in which texts are missing: the first has only the third argument, the
    // second only the fourth, the third neither. The last argument is a text, nullopt and a null
    // string in turn, so both ways of having no message are drawn.
    server.replyAlways(
        "spectrumAccess", "getPendingAccessRequests",
        {.body = listBody<protocol::SpectrumAccessRequest>(
             {reviewRecord(1, QStringLiteral("小明"), QStringLiteral("函数与导数"), QString(),
                           QStringLiteral("老师好，想学习这个题谱")),
              reviewRecord(2, QStringLiteral("小红"), QString(), QStringLiteral("立体几何专题"),
                           std::nullopt),
              reviewRecord(3, QStringLiteral("小刚"), QString(), QString(), QString())})});
    server.replyAlways("spectrumAccess", "reviewAccessRequest", {.body = "null", .held = true});
    showWindow(QStringLiteral("/access-request-management"), GetParam());
    auto *page = top<social::AccessRequestManagementPage>();
    ASSERT_TRUE(waitUntil([&] {
        return page->findChildren<QWidget *>(QStringLiteral("accessRequestItem")).size() == 3;
    }));
    // value(1) is the second item; the wait for three items above ensures that it exists.
    QTest::mouseClick(page->findChildren<QWidget *>(QStringLiteral("accessRequestItem"))
                          .value(1)
                          ->findChild<ui::Button *>(QStringLiteral("approveButton")),
                      Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return server.heldReplies() == 1; }));
    renderGallery(QStringLiteral("access-review"), GetParam());
    server.replyAlways("spectrumAccess", "getPendingAccessRequests", {.body = "[]"});
    // Unlike in the friend requests, the page is torn down before the held reply is released. The
    // drain afterwards lets the late reply be dealt with before the next window opens.
    reset();
    server.releaseHeld();
    test_support::drainEvents();

    showWindow(QStringLiteral("/access-request-management"), GetParam());
    ASSERT_TRUE(waitUntil([&] {
        return top<social::AccessRequestManagementPage>()->findChild<QLabel *>(
                   QStringLiteral("accessRequestsNotice")) != nullptr;
    }));
    renderGallery(QStringLiteral("access-review-empty"), GetParam());
}

TEST_P(SocialGallery, Notifications) {
    // The fake clock stands at 2026-01-01 00:00 UTC.
    const std::int64_t now = 1'767'225'600'000;
    // The ages are 30 seconds, 5 minutes, 3 hours, 2 days and 40 days, to show times of different
    // size. The last needs the LL: 40 * 86,400,000 is 3,456,000,000, more than a 32-bit int holds.
    QList<std::shared_ptr<protocol::AppNotification>> items{
        noticeRecord(
            1, NotificationType::moderationResult, QStringLiteral("题谱「函数」审核未通过"),
            QStringLiteral("  发现 2 处违规内容，请修改后重新发布  "), false, now - 30'000),
        noticeRecord(2, NotificationType::friendRequest, QStringLiteral("新的好友请求"),
                     QStringLiteral("小明 请求添加你为好友"), false, now - 5 * 60'000),
        noticeRecord(3, NotificationType::accessRequest, QStringLiteral("新的访问申请"), QString(),
                     true, now - 3 * 3'600'000),
        noticeRecord(4, NotificationType::accessRequestReview, QStringLiteral("访问申请已通过"),
                     QStringLiteral("你可以开始学习「立体几何」了"), true, now - 2 * 86'400'000),
        noticeRecord(5, NotificationType::becomeFriends, QStringLiteral("你和小红已成为好友"),
                     QString(), true, now - 40LL * 86'400'000),
    };
    server.replyAlways("notification", "getNotifications",
                       {.body = listBody<protocol::AppNotification>(items)});
    // The count has its own endpoint, so it must be kept in step by hand with the two unread rows
    // above.
    server.replyAlways("notification", "getUnreadCount", {.body = "2"});
    showWindow(QStringLiteral("/"), GetParam());
    auto *view = top<social::NotificationListView>();
    ASSERT_TRUE(waitUntil([&] { return view->footer() == QStringLiteral("end"); }));
    // A separate wait, since the button depends on the unread count, which arrives by another
    // request than the rows.
    ASSERT_TRUE(waitUntil([&] { return view->markAllButton()->isVisible(); }));
    renderGallery(QStringLiteral("notifications"), GetParam());
    reset();

    QList<std::shared_ptr<protocol::AppNotification>> full;
    // Twenty rows give the footer "space", from which more can be loaded, where the five rows
    // above gave "end". Rows 0, 3, 6 and so on to 18 are unread, seven in all.
    for (int index = 0; index < 20; ++index)
        full << noticeRecord(100 + index, NotificationType::becomeFriends,
                             QStringLiteral("你和同学 %1 已成为好友").arg(index + 1), QString(),
                             index % 3 != 0, now - index * 3'600'000LL);
    server.replyAlways("notification", "getNotifications",
                       {.body = listBody<protocol::AppNotification>(full)});
    server.replyAlways("notification", "getUnreadCount", {.body = "0"});
    showWindow(QStringLiteral("/"), GetParam());
    view = top<social::NotificationListView>();
    ASSERT_TRUE(waitUntil([&] { return view->footer() == QStringLiteral("space"); }));
    // Held only now that the first rows are in; set earlier, it would have held the first load
    // too. Scrolling to the bottom then asks for more and leaves the spinner up.
    server.replyAlways("notification", "getNotifications", {.body = "[]", .held = true});
    view->list()->verticalScrollBar()->setValue(view->list()->verticalScrollBar()->maximum());
    ASSERT_TRUE(waitUntil([&] { return view->footer() == QStringLiteral("spinner"); }));
    // The maximum is read again because the spinner can make the content longer; the second scroll
    // brings it into view.
    view->list()->verticalScrollBar()->setValue(view->list()->verticalScrollBar()->maximum());
    renderGallery(QStringLiteral("notifications-loading-more"), GetParam());
    server.replyAlways("notification", "getNotifications", {.body = "[]"});
    server.releaseHeld();
    reset();

    showWindow(QStringLiteral("/"), GetParam());
    // The label can exist while hidden, so its visibility is checked too. The view is looked up
    // anew in every poll.
    ASSERT_TRUE(waitUntil([&] {
        auto *shown = top<social::NotificationListView>();
        auto *empty = shown->findChild<QLabel *>(QStringLiteral("notificationsEmptyText"));
        return empty && empty->isVisible();
    }));
    renderGallery(QStringLiteral("notifications-empty"), GetParam());
    reset();

    server.replyAlways("notification", "getNotifications", {.status = 500, .body = "{}"});
    showWindow(QStringLiteral("/"), GetParam());
    ASSERT_TRUE(waitUntil([&] {
        return top<social::NotificationListView>()->findChild<app::OnErrorWidget *>() != nullptr;
    }));
    renderGallery(QStringLiteral("notifications-error"), GetParam());
}

INSTANTIATE_TEST_SUITE_P(Themes, SocialGallery,
                         ::testing::Values(ui::Brightness::light, ui::Brightness::dark),
                         [](const auto &row) {
                             // Names the runs by theme instead of by index, as in
                             // Themes/SocialGallery.AccessReview/Dark.
                             return row.param == ui::Brightness::dark ? "Dark" : "Light";
                         });

}  // namespace
