#pragma once

// The signed-in user's pending social requests: the friend requests received and sent, and the
// access requests (for an author the learners' requests waiting for review, for a learner the
// learner's own), kept current by the contact events.

#include "lib/state/async.h"

#include <QList>
#include <QSet>
#include <QString>

#include <cstdint>
#include <memory>
#include <stdexcept>

namespace app {
class ErrorDisplayContext;
}
namespace protocol {
class Client;
struct ContactEvent;
struct FriendRequest;
struct SpectrumAccessRequest;
}  // namespace protocol

namespace contacts {

using AccessRequestPtr = std::shared_ptr<protocol::SpectrumAccessRequest>;
using FriendRequestPtr = std::shared_ptr<protocol::FriendRequest>;

// "id:<id>", or for a request the server has not stored "fallback:<sender>|<ISO time>|<message>":
// the same request whichever way it arrived (fetched, live event, sent from here).
QString friendRequestEventKey(const protocol::FriendRequest &request);

class RequestState {
public:
    RequestState() = default;
    RequestState(QList<FriendRequestPtr> friendRequests, QList<AccessRequestPtr> accessRequests,
                 QSet<std::int64_t> acceptingSet = {}, QSet<int> expandedRequestIndexes = {})
        : friendRequests_(std::move(friendRequests))
        , accessRequests_(std::move(accessRequests))
        , acceptingSet_(std::move(acceptingSet))
        , expandedRequestIndexes_(std::move(expandedRequestIndexes)) {}

    const QList<FriendRequestPtr> &friendRequests() const { return friendRequests_; }
    const QList<AccessRequestPtr> &accessRequests() const { return accessRequests_; }
    // Ids of friend requests whose acceptance is in flight.
    const QSet<std::int64_t> &acceptingSet() const { return acceptingSet_; }
    // Positions in friendRequests() whose message shows in full.
    const QSet<int> &expandedRequestIndexes() const { return expandedRequestIndexes_; }
    // Always false: the loading state is the provider's.
    bool loading() const { return false; }

    RequestState withFriendRequests(QList<FriendRequestPtr> list) const;
    RequestState withAccessRequests(QList<AccessRequestPtr> list) const;
    RequestState withAcceptingSet(QSet<std::int64_t> set) const;
    RequestState withExpandedRequestIndexes(QSet<int> set) const;

    // Records compare by identity, lists in order.
    friend bool operator==(const RequestState &, const RequestState &) = default;

private:
    QList<FriendRequestPtr> friendRequests_;
    QList<AccessRequestPtr> accessRequests_;
    QSet<std::int64_t> acceptingSet_;
    QSet<int> expandedRequestIndexes_;
};

namespace detail {
// Incoming first, then existing, each key once; the first occurrence wins.
QList<FriendRequestPtr> mergeUniqueFriendRequests(const QList<FriendRequestPtr> &incoming,
                                                  const QList<FriendRequestPtr> &existing);

// The keys of a friend request list kept between merges: merging one request into the list this
// index last gave builds the key of that request alone, not of every listed one again. Gives what
// mergeUniqueFriendRequests({incoming}, existing) gives, whatever list it is handed.
class FriendRequestIndex {
public:
    QList<FriendRequestPtr> merge(const FriendRequestPtr &incoming,
                                  const QList<FriendRequestPtr> &existing);
    // Whether `list` is the one the keys describe (the last merge's result, unchanged).
    bool describes(const QList<FriendRequestPtr> &list) const;

private:
    QList<FriendRequestPtr> list_;  // each key once, no null
    QSet<QString> keys_;
};

// The access list as an event leaves it: a new request goes first, replacing any entry with its
// id; a review replaces its id in place, else goes first.
QList<AccessRequestPtr> accessRequestsAfter(QList<AccessRequestPtr> list,
                                            const protocol::ContactEvent &event);
}  // namespace detail

// Raised by the operations that need the loaded lists while they are loading or failed.
class RequestStateNotLoaded : public std::logic_error {
public:
    RequestStateNotLoaded()
        : std::logic_error("The request state is not loaded") {}
};

class Request : public state::AsyncNotifier<RequestState> {
public:
    // Merges the event's friend request, access request and review. Throws RequestStateNotLoaded
    // before the lists loaded.
    void recievedEvent(const protocol::ContactEvent &event);
    // A request this user just sent goes first. Throws RequestStateNotLoaded before the load.
    void addFriendRequest(FriendRequestPtr request);
    // One acceptance per request id at a time; the toast "操作成功，已添加对方为好友" on success,
    // the error handler (tag "Request.acceptFriendRequest") on a failure or a refusal.
    QCoro::Task<> acceptFriendRequest(FriendRequestPtr request,
                                      std::shared_ptr<app::ErrorDisplayContext> context);
    void toggleExpanded(int position);
    // Reloads the access requests only (pending reviews, else the user's own); failures are
    // only logged and leave the state as it was.
    QCoro::Task<> refreshAccessRequests();

protected:
    QCoro::Task<RequestState> buildAsync(state::Ref &ref) override;

private:
    const RequestState &loaded() const;
    std::shared_ptr<protocol::Client> client() const;
    void apply(RequestState next);

    detail::FriendRequestIndex friendRequestIndex_;
};

inline const state::NotifierProvider<Request> requestProvider("requestProvider",
                                                              state::Lifetime::keepAlive);

}  // namespace contacts
