/*
 * Holds the signed-in user's friend and access requests as one state that is replaced, not edited.
 * The build loads both lists; afterwards events, requests sent from here, acceptances and
 * refreshes copy the current state, change parts of it and hand the copy to apply(). Friend
 * requests are merged by key through an index that the notifier keeps, access requests by id.
 * Operations that wait for the server read the state again after the wait, since it may have
 * changed meanwhile.
 */
#include "services/contacts/request.h"

#include "protocol/auth_modules/sign_in_core/sign_in_core.h"
#include "protocol/client/client.h"
#include "protocol/features/socializes/socializes.h"
#include "protocol/features/spectrum/production/production.h"
#include "services/contacts/signed_in_user.h"
#include "services/contacts/socializes.h"
#include "services/core/app_log.h"
#include "services/core/core_providers.h"
#include "services/core/errors/error_handler.h"
#include "services/core/errors/error_text.h"
#include "services/session/session_manager.h"

#include <QHash>

namespace contacts {

namespace {

using RequestValue = state::AsyncValue<RequestState>;

// Who may review is the server's to say: an author's pending reviews, else the learner's own
// requests; both failures are returned to the caller.
struct AccessFetch {
    // Empty only when both calls failed; a list without entries from the first call is still an
    // answer, so the second is not made.
    std::optional<QList<AccessRequestPtr>> list;
    std::exception_ptr pendingFailure;
    // Set only along with pendingFailure, as the own requests are asked for only after the pending
    // ones failed.
    std::exception_ptr ownFailure;
};

QCoro::Task<AccessFetch> fetchAccessRequests(std::shared_ptr<protocol::Client> client) {
    AccessFetch fetch;
    try {
        fetch.list = co_await client->spectrumAccess.getPendingAccessRequests();
        co_return fetch;
    } catch (...) {
        fetch.pendingFailure = std::current_exception();
    }
    // Stands after the catch block, not in it, because C++ allows no co_await inside a handler.
    try {
        fetch.list = co_await client->spectrumAccess.getMyAccessRequests();
    } catch (...) {
        fetch.ownFailure = std::current_exception();
    }
    co_return fetch;
}

// Copies the matching record instead of changing it: states share these pointers and compare
// records by identity, so an edit in place would leave the old and new states equal. Entries
// without an id never match.
QList<FriendRequestPtr> withAccepted(const QList<FriendRequestPtr> &list, std::int64_t id) {
    QList<FriendRequestPtr> next;
    next.reserve(list.size());
    for (const FriendRequestPtr &entry : list) {
        if (entry && entry->id == id) {
            auto accepted = std::make_shared<protocol::FriendRequest>(*entry);
            accepted->accepted = true;
            next.push_back(std::move(accepted));
        } else {
            next.push_back(entry);
        }
    }
    return next;
}

}  // namespace

QString friendRequestEventKey(const protocol::FriendRequest &request) {
    // An id of 0 still counts as an id; only an absent one leads to the fallback key.
    if (request.id)
        return QStringLiteral("id:") + QString::number(*request.id);
    return QStringLiteral("fallback:") + request.sendById.toString(QUuid::WithoutBraces) + u'|' +
           request.foundTime.toIso8601() + u'|' + request.message;
}

// Like the three below, copies the whole state and replaces one field, so states already handed
// out stay as they were. Qt containers share their data, which keeps the copy cheap.
RequestState RequestState::withFriendRequests(QList<FriendRequestPtr> list) const {
    RequestState next = *this;
    next.friendRequests_ = std::move(list);
    return next;
}
RequestState RequestState::withAccessRequests(QList<AccessRequestPtr> list) const {
    RequestState next = *this;
    next.accessRequests_ = std::move(list);
    return next;
}
RequestState RequestState::withAcceptingSet(QSet<std::int64_t> set) const {
    RequestState next = *this;
    next.acceptingSet_ = std::move(set);
    return next;
}
RequestState RequestState::withExpandedRequestIndexes(QSet<int> set) const {
    RequestState next = *this;
    next.expandedRequestIndexes_ = std::move(set);
    return next;
}

QList<FriendRequestPtr> detail::mergeUniqueFriendRequests(const QList<FriendRequestPtr> &incoming,
                                                          const QList<FriendRequestPtr> &existing) {
    QList<FriendRequestPtr> merged;
    merged.reserve(incoming.size() + existing.size());
    QSet<QString> seen;
    // With incoming [new 7] and existing [5, old 7] the result is [new 7, 5]: the old 7 finds its
    // key already seen.
    for (const QList<FriendRequestPtr> *part : {&incoming, &existing}) {
        for (const FriendRequestPtr &request : *part) {
            if (!request)
                continue;
            const QString key = friendRequestEventKey(*request);
            if (seen.contains(key))
                continue;
            seen.insert(key);
            merged.push_back(request);
        }
    }
    return merged;
}

namespace {

// Whether two requests have the same key, without building keys for the usual case of ids.
bool sameFriendRequestKey(const protocol::FriendRequest &a, const protocol::FriendRequest &b) {
    // An id key and a fallback key never match, and comparing the optionals gives just that: one
    // set and one empty are unequal.
    if (a.id || b.id)
        return a.id == b.id;
    // Sender and message go first, so keys are built only for pairs where both agree.
    return a.sendById == b.sendById && a.message == b.message &&
           friendRequestEventKey(a) == friendRequestEventKey(b);
}

}  // namespace

bool detail::FriendRequestIndex::describes(const QList<FriendRequestPtr> &list) const {
    // The index holds its list: a list that shares its data and size holds the same entries,
    // since a change to either would have copied the data first.
    return list.size() == list_.size() && list.constData() == list_.constData();
}

QList<FriendRequestPtr> detail::FriendRequestIndex::merge(const FriendRequestPtr &incoming,
                                                          const QList<FriendRequestPtr> &existing) {
    // A load or an acceptance can put in a list that this index did not produce; the keys are then
    // rebuilt once, and later merges reuse them.
    if (!describes(existing)) {
        // Merging with nothing drops nulls and duplicates, which lets the loops below dereference
        // entries unchecked.
        list_ = mergeUniqueFriendRequests({}, existing);
        keys_.clear();
        keys_.reserve(list_.size());
        for (const FriendRequestPtr &request : list_)
            keys_.insert(friendRequestEventKey(*request));
    }
    if (!incoming)
        return list_;
    QList<FriendRequestPtr> merged;
    merged.reserve(list_.size() + 1);
    merged.push_back(incoming);
    const QString key = friendRequestEventKey(*incoming);
    // A known key leaves keys_ as it is, since one entry with that key replaces another. With [5,
    // 7] listed, a new 7 gives [7, 5] and a 9 gives [9, 5, 7].
    if (keys_.contains(key)) {
        // The incoming copy takes the listed one's place at the front.
        for (const FriendRequestPtr &request : list_)
            if (!sameFriendRequestKey(*request, *incoming))
                merged.push_back(request);
    } else {
        merged.append(list_);
        keys_.insert(key);
    }
    // The index and the caller now share one data block, which is what describes() recognises at
    // the next merge.
    list_ = merged;
    return merged;
}

QList<AccessRequestPtr> detail::accessRequestsAfter(QList<AccessRequestPtr> list,
                                                    const protocol::ContactEvent &event) {
    if (const AccessRequestPtr &request = event.accessRequest) {
        QList<AccessRequestPtr> next{request};
        for (const AccessRequestPtr &entry : list)
            if (!entry || entry->id != request->id)
                next.push_back(entry);
        list = std::move(next);
    }
    // Looked at after the request, so an event carrying both for one id ends with the review in
    // that place. With ids [5, 7], a review of 7 gives [5, reviewed 7], and a review of 9 gives
    // [9, 5, 7].
    if (const AccessRequestPtr &review = event.accessRequestReview) {
        bool replaced = false;
        for (AccessRequestPtr &entry : list) {
            if (entry && entry->id == review->id) {
                entry = review;
                replaced = true;
            }
        }
        if (!replaced)
            list.prepend(review);
    }
    return list;
}

// Gives a reference into the current state, so callers must finish with it before apply() replaces
// that state.
const RequestState &Request::loaded() const {
    const RequestValue &current = state();
    if (!current.hasData())
        throw RequestStateNotLoaded();
    return *current.value();
}

std::shared_ptr<protocol::Client> Request::client() const {
    return ref().read(app::clientProvider);
}

void Request::apply(RequestState next) {
    setState(RequestValue::data(std::move(next)));
}

// Throws before the index or the state is touched. Both kinds of change are gathered in one copy
// and applied together, so an event leads to a single state change.
void Request::recievedEvent(const protocol::ContactEvent &event) {
    RequestState next = loaded();
    if (event.friendRequest)
        next = next.withFriendRequests(
            friendRequestIndex_.merge(event.friendRequest, next.friendRequests()));
    if (event.accessRequest || event.accessRequestReview)
        next = next.withAccessRequests(detail::accessRequestsAfter(next.accessRequests(), event));
    apply(std::move(next));
}

void Request::addFriendRequest(FriendRequestPtr request) {
    const RequestState &current = loaded();
    apply(current.withFriendRequests(friendRequestIndex_.merge(request, current.friendRequests())));
}

void Request::toggleExpanded(int position) {
    const RequestState &current = loaded();
    QSet<int> expanded = current.expandedRequestIndexes();
    // remove() tells whether the position was there: {1, 3} toggled at 3 becomes {1}, and toggled
    // again {1, 3}.
    if (!expanded.remove(position))
        expanded.insert(position);
    apply(current.withExpandedRequestIndexes(std::move(expanded)));
}

QCoro::Task<> Request::acceptFriendRequest(FriendRequestPtr request,
                                           std::shared_ptr<app::ErrorDisplayContext> context) {
    // The notifier outlives the call only if someone holds it.
    const auto self = shared_from_this();
    // Without an id there is nothing to mark as in flight, so the call ends with neither toast nor
    // error.
    if (!request || !request->id)
        co_return;
    const std::int64_t id = *request->id;
    {
        // Checked and marked before the first co_await, so a second call made during the server's
        // answer finds the id and returns. The block also ends the reference, which apply()
        // outdates.
        const RequestState &current = loaded();
        if (current.acceptingSet().contains(id))
            co_return;
        QSet<std::int64_t> accepting = current.acceptingSet();
        accepting.insert(id);
        apply(current.withAcceptingSet(std::move(accepting)));
    }
    const std::shared_ptr<protocol::Client> client = this->client();
    const std::shared_ptr<state::Container> container = ref().container();
    std::exception_ptr failure;
    try {
        // The server is addressed by the sender; the request id serves only the local marks.
        const bool accepted = co_await client->socialize.acceptFriendRequest(request->sendById);
        // A refusal is thrown so that it takes the same path as a failed call.
        if (!accepted)
            throw app::ApiException(app::AppErrorCode::api,
                                    QStringLiteral("acceptFriendRequest answered false"),
                                    QStringLiteral("添加好友失败，请稍后重试"));
    } catch (...) {
        // Kept for later, as the in-flight mark must go first on either outcome; if it stayed,
        // this id could not be accepted again.
        failure = std::current_exception();
    }
    if (!mounted())
        co_return;
    // There may be no data by now, for example while the lists of another user load; then no mark
    // is changed.
    const RequestValue &now = state();
    if (now.hasData()) {
        RequestState next = *now.value();
        QSet<std::int64_t> accepting = next.acceptingSet();
        accepting.remove(id);
        next = next.withAcceptingSet(std::move(accepting));
        // Matched by id, not by pointer, because an event may have put in a newer copy of the
        // record during the wait.
        if (!failure)
            next = next.withFriendRequests(withAccepted(next.friendRequests(), id));
        apply(std::move(next));
    }
    if (failure) {
        app::logFailure(QStringLiteral("acceptFriendRequest failed: "), failure);
        app::ErrorHandler::handle(failure, std::nullopt,
                                  QStringLiteral("Request.acceptFriendRequest"), context.get());
        co_return;
    }
    // Contacts nobody shows are fetched afresh by their next viewer anyway.
    if (container && !container->disposed() && container->holds(socializesProvider))
        container->notifier(socializesProvider).resetContacts();
    // The context may be null, or its display may be gone by the time the server answers.
    if (context && context->mounted())
        context->showToast(QStringLiteral("操作成功，已添加对方为好友"));
}

QCoro::Task<> Request::refreshAccessRequests() {
    const auto self = shared_from_this();
    const AccessFetch fetch = co_await fetchAccessRequests(client());
    if (!mounted())
        co_return;
    // A list from either call is enough; the failure of the first alone is not logged.
    if (!fetch.list) {
        app::logLine(QStringLiteral("refreshAccessRequests failed: ") +
                     app::errorText(fetch.pendingFailure) + QStringLiteral(" / ") +
                     app::errorText(fetch.ownFailure));
        co_return;
    }
    // Taken after the wait, so friend requests and in-flight marks that changed meanwhile are
    // kept.
    const RequestValue &current = state();
    const RequestState base = current.hasData() ? *current.value() : RequestState();
    apply(base.withAccessRequests(*fetch.list));
}

QCoro::Task<RequestState> Request::buildAsync(state::Ref &ref) {
    // Registered before the sign-in check, so a build that fails because nobody is signed in runs
    // again once someone signs in.
    rebuildForEachUser(ref, *this);
    const std::shared_ptr<protocol::Client> client = ref.read(app::clientProvider);
    const auto record = ref.read(app::sessionManagerProvider)->signInRecord();
    if (!record)
        throw app::ApiException(app::AppErrorCode::unauthorized,
                                QStringLiteral("No user is signed in"),
                                QStringLiteral("登录状态已过期，请重新登录"));
    // A failure here fails the whole build, whereas failed access calls below only give an empty
    // access list.
    QList<FriendRequestPtr> friendRequests =
        co_await client->socialize.findMyFriendRequests(record->authUserId);
    const AccessFetch fetch = co_await fetchAccessRequests(client);
    co_return RequestState(std::move(friendRequests),
                           fetch.list.value_or(QList<AccessRequestPtr>{}));
}

}  // namespace contacts
