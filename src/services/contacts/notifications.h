#pragma once

// The signed-in user's notifications: the paged list with its read marks, and the unread count
// that the home shows as the social tab's dot. Read marks change the local state first and are
// undone when the server refuses them.

#include "lib/state/async.h"

#include <QList>
#include <QString>

#include <cstdint>
#include <memory>

namespace protocol {
class Client;
struct AppNotification;
}  // namespace protocol

namespace contacts {

using NotificationPtr = std::shared_ptr<protocol::AppNotification>;
using NotificationListValue = state::AsyncValue<QList<NotificationPtr>>;

namespace detail {
// "id:<id>", else "fallback:<type>:<ISO time>:<title>:<product id or ->".
QString notificationKey(const protocol::AppNotification &notification);
// The first occurrence of each key, in order.
QList<NotificationPtr> mergeUniqueNotifications(const QList<NotificationPtr> &list);
}  // namespace detail

class UnreadNotificationCount : public state::AsyncNotifier<std::int64_t> {
public:
    // The server's count; a failure is logged and leaves the count as it was.
    QCoro::Task<> refresh();
    void setZero();
    // One less, never below 0.
    void decrement();

protected:
    QCoro::Task<std::int64_t> buildAsync(state::Ref &ref) override;
};

class NotificationList : public state::AsyncNotifier<QList<NotificationPtr>> {
public:
    static constexpr int pageSize = 20;

    // Whether another page may follow; plain fields that notify nobody.
    bool hasMore() const { return hasMore_; }
    bool isLoadingMore() const { return isLoadingMore_; }

    // The first page again, replacing everything; never fails to the caller.
    QCoro::Task<> refresh();
    // Appends the next page; returns hasMore() afterwards.
    QCoro::Task<bool> loadMore();
    QCoro::Task<> markAsRead(std::int64_t notificationId);
    QCoro::Task<> markAllAsRead();

protected:
    QCoro::Task<QList<NotificationPtr>> buildAsync(state::Ref &ref) override;

private:
    static QList<NotificationPtr> _mergeUnique(const QList<NotificationPtr> &list) {
        return detail::mergeUniqueNotifications(list);
    }
    QCoro::Task<QList<NotificationPtr>> _fetchPage(std::int64_t offset);
    bool signedIn() const;
    std::shared_ptr<protocol::Client> client() const;
    UnreadNotificationCount &unreadCount() const;
    void setList(QList<NotificationPtr> list);

    bool hasMore_ = true;
    bool isLoadingMore_ = false;
    // Counts completed refreshes: a page whose load began before one completed is dropped, as
    // it was built on the list that the refresh replaced.
    std::uint64_t refreshes_ = 0;
};

inline const state::NotifierProvider<NotificationList>
    notificationListProvider("notificationListProvider", state::Lifetime::keepAlive);
inline const state::NotifierProvider<UnreadNotificationCount>
    unreadNotificationCountProvider("unreadNotificationCountProvider", state::Lifetime::keepAlive);

}  // namespace contacts
