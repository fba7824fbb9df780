#include "services/contacts/request.h"

#include "protocol/client/client.h"
#include "protocol/features/socializes/socializes.h"
#include "protocol/features/spectrum/production/production.h"
#include "services/contacts/event_stream.h"
#include "services/core/core_providers.h"

namespace contacts {

namespace {

// Who may review is the server's to say: an author's pending reviews, else the learner's own
// requests, else nothing rather than a failed state.
QCoro::Task<QList<AccessRequestPtr>> loadAccessRequests(std::shared_ptr<protocol::Client> client) {
    try {
        co_return co_await client->spectrumAccess.getPendingAccessRequests();
    } catch (...) {
    }
    try {
        co_return co_await client->spectrumAccess.getMyAccessRequests();
    } catch (...) {
    }
    co_return QList<AccessRequestPtr>{};
}

}  // namespace

QList<AccessRequestPtr> Request::withEvent(QList<AccessRequestPtr> list,
                                           const protocol::ContactEvent &event) {
    if (const AccessRequestPtr &request = event.accessRequest) {
        QList<AccessRequestPtr> next{request};
        for (const AccessRequestPtr &entry : list)
            if (!entry || entry->id != request->id)
                next.push_back(entry);
        list = std::move(next);
    }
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

void Request::recievedEvent(const protocol::ContactEvent &event) {
    if (!event.accessRequest && !event.accessRequestReview)
        return;
    const auto &current = state();
    if (!current.hasData())
        return;
    setState(state::AsyncValue<RequestState>::data(
        RequestState(withEvent(current.value()->accessRequests(), event))));
}

QCoro::Task<RequestState> Request::buildAsync(state::Ref &ref) {
    ref.listen(eventStreamProvider, [this](const auto *, const auto &value) {
        if (value.hasData() && value.value() && *value.value())
            recievedEvent(**value.value());
    });
    const std::shared_ptr<protocol::Client> client = ref.read(app::clientProvider);
    co_return RequestState(co_await loadAccessRequests(client));
}

}  // namespace contacts
