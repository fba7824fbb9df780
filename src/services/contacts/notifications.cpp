/*
 * Holds the notification list and the unread count of the signed-in user as two notifiers. The
 * list grows page by page, with its current length as the next offset. Marking as read changes
 * list and count at once, then tells the server; on failure the old list is put back and the count
 * is read again. The public methods run across waits, so they hold a reference to themselves and
 * check mounted() before setting state afterwards. `refreshes_` lets loadMore notice that the list
 * it started from was replaced.
 */
#include "services/contacts/notifications.h"

#include "protocol/client/client.h"
#include "protocol/features/socializes/socializes.h"
#include "protocol/values/value_codec.h"
#include "services/contacts/signed_in_user.h"
#include "services/core/core_providers.h"
#include "services/core/errors/error_text.h"
#include "services/session/providers/session_providers.h"
#include "services/session/session_manager.h"

#include <QSet>

namespace contacts {

namespace {

using ListValue = NotificationListValue;
using CountValue = state::AsyncValue<std::int64_t>;

bool signedInOf(const state::Ref &ref) {
    // The cast lets callers pass a const Ref, since read() is called through a non-const one.
    return const_cast<state::Ref &>(ref).read(app::sessionManagerProvider)->isSignedIn();
}

// The notification is shared with the list kept for restoring, so setting the flag in place would
// change that list as well.
NotificationPtr readCopy(const NotificationPtr &notification) {
    auto copy = std::make_shared<protocol::AppNotification>(*notification);
    copy->read = true;
    return copy;
}

}  // namespace

// With id 42 the key is "id:42". Without one, type, creation time, title and product stand in for
// it, with "-" for no product; the prefixes keep the two kinds from colliding.
QString detail::notificationKey(const protocol::AppNotification &notification) {
    if (notification.id)
        return QStringLiteral("id:") + QString::number(*notification.id);
    const std::string_view type = protocol::enumName(notification.type);
    return QStringLiteral("fallback:") + QString::fromLatin1(type.data(), qsizetype(type.size())) +
           u':' + notification.createdAt.toIso8601() + u':' + notification.title + u':' +
           (notification.relatedProductId ? QString::number(*notification.relatedProductId)
                                          : QStringLiteral("-"));
}

// ---- UnreadNotificationCount -----------------------------------------------------------------

QCoro::Task<std::int64_t> UnreadNotificationCount::buildAsync(state::Ref &ref) {
    rebuildForEachUser(ref, *this);
    // Each reload of the user reads the count again; without a user there is nothing to count.
    const app::UserValue &user = ref.watch(app::userStateProvider);
    // A user still loading, failed or absent gives 0 without a request.
    if (!signedInOf(ref) || !user.hasValue() || !*user.value())
        co_return 0;
    const std::shared_ptr<protocol::Client> client = ref.read(app::clientProvider);
    co_return co_await client->notification.getUnreadCount();
}

QCoro::Task<> UnreadNotificationCount::refresh() {
    // Keeps the notifier alive while this coroutine is suspended, even if its owner lets go of it.
    const auto self = shared_from_this();
    if (!mounted())
        co_return;
    if (!signedInOf(ref())) {
        setState(CountValue::data(0));
        co_return;
    }
    const std::shared_ptr<protocol::Client> client = ref().read(app::clientProvider);
    try {
        const std::int64_t count = co_await client->notification.getUnreadCount();
        if (mounted())
            setState(CountValue::data(count));
    } catch (...) {
        // The last count stays in place, and the caller is not told of the failure.
        app::logFailure(QStringLiteral("notification unread refresh failed: "),
                        std::current_exception());
    }
}

void UnreadNotificationCount::setZero() {
    setState(CountValue::data(0));
}

void UnreadNotificationCount::decrement() {
    // A count that is not loaded reads as 0 and is left alone, so this neither replaces a loading
    // state nor goes below zero.
    const std::int64_t value = state().value().value_or(0);
    if (value > 0)
        setState(CountValue::data(value - 1));
}

// ---- NotificationList ------------------------------------------------------------------------

QList<NotificationPtr> detail::mergeUniqueNotifications(const QList<NotificationPtr> &list) {
    QList<NotificationPtr> kept;
    kept.reserve(list.size());
    QSet<QString> seen;
    seen.reserve(list.size());
    // The first of several equal notifications wins and the order is kept: ids 5, 4, 4, 3 become
    // 5, 4, 3. Null entries are dropped.
    for (const NotificationPtr &notification : list) {
        if (!notification)
            continue;
        QString key = detail::notificationKey(*notification);
        if (seen.contains(key))
            continue;
        seen.insert(std::move(key));
        kept.push_back(notification);
    }
    return kept;
}

bool NotificationList::signedIn() const {
    // mounted() is tested first, so ref() is used only while the notifier is mounted.
    return mounted() && signedInOf(ref());
}

std::shared_ptr<protocol::Client> NotificationList::client() const {
    return ref().read(app::clientProvider);
}

UnreadNotificationCount &NotificationList::unreadCount() const {
    return ref().notifier(unreadNotificationCountProvider);
}

void NotificationList::setList(QList<NotificationPtr> list) {
    setState(ListValue::data(std::move(list)));
}

QCoro::Task<QList<NotificationPtr>> NotificationList::_fetchPage(std::int64_t offset) {
    const std::shared_ptr<protocol::Client> client = this->client();
    co_return co_await client->notification.getNotifications(offset);
}

QCoro::Task<QList<NotificationPtr>> NotificationList::buildAsync(state::Ref &ref) {
    rebuildForEachUser(ref, *this);
    // A rebuild starts paging over; a flag left set by an earlier load would block loadMore.
    isLoadingMore_ = false;
    if (!signedInOf(ref)) {
        hasMore_ = false;
        co_return QList<NotificationPtr>{};
    }
    QList<NotificationPtr> page = co_await _fetchPage(0);
    // A full page is taken to mean that more may follow. If the total is an exact multiple of the
    // page size, one further, empty page ends the paging.
    hasMore_ = page.size() >= pageSize;
    co_return page;
}

QCoro::Task<> NotificationList::refresh() {
    const auto self = shared_from_this();
    if (!mounted())
        co_return;
    if (!signedIn()) {
        hasMore_ = false;
        // Also counted at sign-out, so that a loadMore still waiting does not put its old list
        // back.
        ++refreshes_;
        setList({});
        co_return;
    }
    try {
        QList<NotificationPtr> page = co_await _fetchPage(0);
        if (!mounted())
            co_return;
        hasMore_ = page.size() >= pageSize;
        ++refreshes_;
        setList(std::move(page));
    } catch (...) {
        // The list and `hasMore_` keep their values from before the failed attempt.
        app::logFailure(QStringLiteral("notification refresh failed: "), std::current_exception());
    }
}

QCoro::Task<bool> NotificationList::loadMore() {
    const auto self = shared_from_this();
    if (!signedIn()) {
        hasMore_ = false;
        co_return false;
    }
    // An overlapping call fetches nothing and just reports what is known, so the same offset is
    // not requested twice.
    if (!state().hasData() || isLoadingMore_ || !hasMore_)
        co_return hasMore_;
    isLoadingMore_ = true;
    const QList<NotificationPtr> before = *state().value();
    const std::uint64_t refreshesBefore = refreshes_;
    try {
        QList<NotificationPtr> page = co_await _fetchPage(before.size());
        if (!mounted())
            co_return false;
        // After a refresh the page belongs to an offset of the old list, so it is dropped and the
        // `hasMore_` set by the refresh stands.
        if (refreshes_ == refreshesBefore) {
            hasMore_ = page.size() >= pageSize;
            // Pages can overlap: with 9, 8, 7 held and a new 10 on top at the server, offset 3
            // returns 7 again, hence a merge by key rather than plain appending.
            if (!page.isEmpty())
                setList(_mergeUnique(before + page));
        }
    } catch (...) {
        app::logFailure(QStringLiteral("notification loadMore failed: "), std::current_exception());
    }
    // Reached after a failure too, so a later call can try the same offset again.
    isLoadingMore_ = false;
    co_return hasMore_;
}

QCoro::Task<> NotificationList::markAsRead(std::int64_t notificationId) {
    const auto self = shared_from_this();
    if (!signedIn() || !state().hasData() || state().value()->isEmpty())
        co_return;
    const QList<NotificationPtr> before = *state().value();
    QList<NotificationPtr> next;
    next.reserve(before.size());
    bool changed = false;
    for (const NotificationPtr &notification : before) {
        // One already read does not count as a change, so marking it twice lowers the unread count
        // only once.
        if (notification && notification->id == notificationId && !notification->read) {
            next.push_back(readCopy(notification));
            changed = true;
        } else {
            next.push_back(notification);
        }
    }
    if (changed) {
        setList(next);
        unreadCount().decrement();
    }
    // The server is told even when nothing changed here, since the id may belong to a page that is
    // not loaded.
    const std::shared_ptr<protocol::Client> client = this->client();
    std::exception_ptr failure;
    try {
        co_await client->notification.markAsRead(notificationId);
    } catch (...) {
        // C++ does not allow co_await inside a catch block, so the exception is carried out to
        // where the count can be refreshed.
        failure = std::current_exception();
    }
    if (!failure || !mounted())
        co_return;
    app::logFailure(QStringLiteral("notification markAsRead failed: "), failure);
    if (changed)
        setList(before);
    co_await unreadCount().refresh();
}

QCoro::Task<> NotificationList::markAllAsRead() {
    const auto self = shared_from_this();
    if (!signedIn())
        co_return;
    // Stays empty unless the list was changed below, so a failure restores only what this call
    // replaced.
    std::optional<QList<NotificationPtr>> before;
    if (state().hasData()) {
        const QList<NotificationPtr> &current = *state().value();
        QList<NotificationPtr> next;
        next.reserve(current.size());
        bool anyUnread = false;
        for (const NotificationPtr &notification : current) {
            const bool unread = notification && !notification->read;
            anyUnread = anyUnread || unread;
            // Only unread entries are copied; the others, nulls included, stay shared with the old
            // list.
            next.push_back(unread ? readCopy(notification) : notification);
        }
        if (anyUnread) {
            before = current;
            setList(std::move(next));
            unreadCount().setZero();
        }
    }
    const std::shared_ptr<protocol::Client> client = this->client();
    std::exception_ptr failure;
    try {
        // Sent even if no loaded entry is unread, since unread ones may lie on later pages.
        co_await client->notification.markAllAsRead();
    } catch (...) {
        failure = std::current_exception();
    }
    if (!failure || !mounted())
        co_return;
    app::logFailure(QStringLiteral("notification markAllAsRead failed: "), failure);
    if (before)
        setList(*before);
    // setZero() discarded the old count, so the server is asked for it.
    co_await unreadCount().refresh();
}

}  // namespace contacts
