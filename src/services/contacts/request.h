#pragma once

// The signed-in user's access requests: for an author the learners' requests waiting for
// review, for a learner the learner's own; kept current by the contact events.

#include "lib/state/async.h"

#include <QList>

#include <memory>

namespace protocol {
struct ContactEvent;
struct SpectrumAccessRequest;
}  // namespace protocol

namespace contacts {

using AccessRequestPtr = std::shared_ptr<protocol::SpectrumAccessRequest>;

class RequestState {
public:
    RequestState() = default;
    explicit RequestState(QList<AccessRequestPtr> accessRequests)
        : accessRequests_(std::move(accessRequests)) {}

    const QList<AccessRequestPtr> &accessRequests() const { return accessRequests_; }

    // Records compare by identity, in order.
    friend bool operator==(const RequestState &, const RequestState &) = default;

private:
    QList<AccessRequestPtr> accessRequests_;
};

class Request : public state::AsyncNotifier<RequestState> {
public:
    // Merges the access parts of one contact event; an event before the lists loaded is
    // dropped, since the load that follows brings the server's current lists.
    void recievedEvent(const protocol::ContactEvent &event);

    // The list as an event leaves it: a new request goes first, replacing any entry with its id;
    // a review replaces its id in place, else goes first.
    static QList<AccessRequestPtr> withEvent(QList<AccessRequestPtr> list,
                                             const protocol::ContactEvent &event);

protected:
    QCoro::Task<RequestState> buildAsync(state::Ref &ref) override;
};

inline const state::NotifierProvider<Request> requestProvider("requestProvider",
                                                              state::Lifetime::keepAlive);

}  // namespace contacts
