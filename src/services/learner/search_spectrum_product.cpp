/*
 * Searches products for the learner and works out which access each row has. A search runs the
 * product query and the access snapshot side by side and replaces the state once both have
 * succeeded; refreshes, new requests and approvals then change the access data and leave the rows
 * alone. Searches and refreshes compare searchGeneration_ after their waits, so a reply overtaken
 * by a newer search is dropped. State changes go through apply, which ignores them once the
 * notifier is unmounted.
 */
#include "services/learner/search_spectrum_product.h"

#include "lib/async/clock.h"
#include "protocol/client/client.h"
#include "protocol/features/spectrum/production/production.h"
#include "services/core/app_log.h"
#include "services/core/core_providers.h"
#include "services/core/errors/error_handler.h"
#include "services/core/errors/error_text.h"
#include "services/learner/viewer_client_state.h"

#include <exception>

namespace learner {

using SearchState = SearchSpectrumProductState;

// One reading of the learner's requests and copies, indexed for row lookups. A spectrum can be in
// accessibleSpectrumIds without an entry in accessIdBySpectrumId: that is a copy that came without
// an id.
struct SearchSpectrumProductNotifier::AccessSnapshot {
    QMap<std::int64_t, AccessRequestPtr> accessRequestMap;
    QSet<std::int64_t> accessibleSpectrumIds;
    QMap<std::int64_t, std::int64_t> accessIdBySpectrumId;
};

namespace {

// Awaits a task that is already running and keeps its failure, so that a second task started
// beside it is always awaited too before anything is thrown.
template <class T>
QCoro::Task<std::optional<T>> settle(QCoro::Task<T> task, std::exception_ptr &failure) {
    // The failure is written through a reference into the caller's frame, so the caller must await
    // this task before it returns or throws. An empty result means that failure is set; check it
    // before dereferencing.
    try {
        co_return co_await std::move(task);
    } catch (...) {
        // When both tasks fail, the one that fails first is reported and the other is discarded.
        if (!failure)
            failure = std::current_exception();
    }
    co_return std::nullopt;
}

}  // namespace

SearchState SearchState::withLoading(bool isLoading) const {
    SearchState next = *this;
    next.isLoading_ = isLoading;
    return next;
}

SearchState SearchState::withFailure(std::exception_ptr failure) const {
    SearchState next = *this;
    next.failure_ = std::move(failure);
    return next;
}

SearchState
SearchState::withAccessRequestMap(QMap<std::int64_t, AccessRequestPtr> accessRequestMap) const {
    SearchState next = *this;
    // Rows, loading flag and any earlier failure stay as they are, so recording a request does not
    // hide a failed search.
    next.accessRequestMap_ = std::move(accessRequestMap);
    return next;
}

ProductAccessView productAccessOf(const SearchState &state,
                                  const protocol::SpectrumProductSearchResult &result) {
    AccessRequestPtr request;
    // A product without a request yields a null pointer here, which the test further down treats
    // as no request.
    if (result.productId)
        request = state.accessRequestMap().value(*result.productId);
    const bool hasAccess =
        result.spectrumId && state.accessibleSpectrumIds().contains(*result.spectrumId);
    // A held copy outranks the request: with spectrum 7 accessible and 7 mapped to copy 42, the
    // row is enter with 42 even if its request was rejected. Without the mapping it is
    // approvedOpening and has nothing to open yet.
    if (hasAccess) {
        const auto found = state.accessIdBySpectrumId().constFind(*result.spectrumId);
        if (found != state.accessIdBySpectrumId().constEnd())
            return {ProductAccess::enter, *found};
        return {ProductAccess::approvedOpening, std::nullopt};
    }
    if (request) {
        switch (request->status) {
        case protocol::AccessRequestStatus::approved:
            return {ProductAccess::approvedOpening, std::nullopt};
        case protocol::AccessRequestStatus::pending:
            return {ProductAccess::pending, std::nullopt};
        case protocol::AccessRequestStatus::rejected:
            return {ProductAccess::rejected, std::nullopt};
        }
    }
    return {ProductAccess::none, std::nullopt};
}

state::AsyncValue<SearchState> SearchSpectrumProductNotifier::build(state::Ref &ref) {
    client_ = ref.read(app::clientProvider);
    clock_ = ref.read(app::clockProvider);
    return state::AsyncValue<SearchState>::data(SearchState());
}

bool SearchSpectrumProductNotifier::mounted() const {
    try {
        return ref().mounted();
    } catch (const state::StateError &) {
        // A StateError counts as unmounted, so code resuming after a wait can ask without a try
        // block of its own.
        return false;
    }
}

SearchState SearchSpectrumProductNotifier::current() const {
    const auto &value = state();
    // Before a value exists this is the empty, idle state, so callers can always derive the next
    // state from it.
    return value.value() ? *value.value() : SearchState();
}

void SearchSpectrumProductNotifier::apply(SearchState next) {
    // A page left meanwhile keeps nothing of a late reply.
    if (mounted())
        setState(state::AsyncValue<SearchState>::data(std::move(next)));
}

QCoro::Task<SearchSpectrumProductNotifier::AccessSnapshot>
SearchSpectrumProductNotifier::_fetchAccessSnapshot() {
    // The local pointer keeps the client alive over both waits; no member is used after this line.
    const std::shared_ptr<protocol::Client> client = client_;
    std::exception_ptr failure;
    // Both requests leave before either answer is awaited.
    auto requestsTask = settle(client->spectrumAccess.getMyAccessRequests(), failure);
    auto accessesTask = settle(client->viewerAccess.getAccesses(), failure);
    const auto requests = co_await std::move(requestsTask);
    const auto accesses = co_await std::move(accessesTask);
    // Thrown only after both tasks have ended, because each holds a reference to failure in this
    // frame. Past this point both results are present.
    if (failure)
        std::rethrow_exception(failure);
    AccessSnapshot snapshot;
    // Inserting replaces an earlier entry, so of several requests for one product the last in the
    // reply counts.
    for (const AccessRequestPtr &request : *requests)
        if (request)
            snapshot.accessRequestMap.insert(request->spectrumProductId, request);
    for (const auto &copy : *accesses) {
        if (!copy)
            continue;
        snapshot.accessibleSpectrumIds.insert(copy->spectrumId);
        if (copy->id)
            snapshot.accessIdBySpectrumId.insert(copy->spectrumId, *copy->id);
    }
    co_return snapshot;
}

void SearchSpectrumProductNotifier::followGrants(const AccessSnapshot &snapshot) {
    if (!mounted())
        return;
    // Both providers live in the scope that holds the search; a list nobody holds there is
    // loaded anew by the next view that shows it.
    const std::shared_ptr<state::Container> container = ref().container();
    if (!container || !container->holds(viewerClientProvider))
        return;
    const state::AsyncValue<ViewerClientState> &copies = container->read(viewerClientProvider);
    // A list that failed is loaded again now that the copies could be read: the learning page
    // opened from a row looks for its copy there. One loading now brings what the server holds.
    if (copies.hasError()) {
        container->invalidate(viewerClientProvider);
        return;
    }
    // A list without data gives nothing to compare with.
    if (!copies.hasData())
        return;
    QSet<std::int64_t> listed;
    for (const LearningSpectrumPtr &copy : copies.value()->learningSpectrums())
        if (copy && copy->id)
            listed.insert(*copy->id);
    // Iterating the map yields its values, the copy ids. With 7 mapped to 42, 9 mapped to 50 and
    // only 42 listed, 50 is missing and the list is reloaded. One missing copy is enough, since
    // the reload covers the whole list.
    for (const std::int64_t accessId : snapshot.accessIdBySpectrumId)
        if (!listed.contains(accessId)) {
            container->invalidate(viewerClientProvider);
            return;
        }
}

QCoro::Task<> SearchSpectrumProductNotifier::searchSpectrumProducts(
    QString query, std::shared_ptr<app::ErrorDisplayContext> context) {
    const auto self = shared_from_this();
    // Taking a new number makes any earlier search, and any refresh still waiting, stale.
    const int generation = ++searchGeneration_;
    // The previous rows stay in the state while the new search loads; only the old failure is
    // cleared.
    apply(current().withLoading(true).withFailure(nullptr));

    std::exception_ptr failure;
    const std::shared_ptr<protocol::Client> client = client_;
    auto resultsTask = settle(client->spectrumProduct.searchSpectrumProducts(query), failure);
    auto snapshotTask = settle(_fetchAccessSnapshot(), failure);
    auto results = co_await std::move(resultsTask);
    auto snapshot = co_await std::move(snapshotTask);

    // The loading flag is left alone here, because a newer search has set it and will clear it. A
    // failure of the overtaken search is dropped as well.
    if (searchGeneration_ != generation || !mounted())
        co_return;
    if (failure) {
        // Kept in the state as well, for the page to show with a way to search again.
        apply(current().withLoading(false).withFailure(failure));
        if (context && context->mounted())
            app::ErrorHandler::handle(
                failure, app::stackTraceOf(failure),
                QStringLiteral("SearchSpectrumProductNotifier.searchSpectrumProducts"),
                context.get());
        co_return;
    }
    // Must come before the next statement, which moves the maps out of the snapshot.
    followGrants(*snapshot);
    apply(SearchState(false, std::move(*results), std::move(snapshot->accessRequestMap),
                      std::move(snapshot->accessibleSpectrumIds),
                      std::move(snapshot->accessIdBySpectrumId)));
}

QCoro::Task<> SearchSpectrumProductNotifier::refreshAccessSnapshot(bool isRetry) {
    const auto self = shared_from_this();
    // Read, not incremented: a refresh gives way to a search but never cancels one.
    const int generation = searchGeneration_;
    try {
        AccessSnapshot snapshot = co_await _fetchAccessSnapshot();
        if (searchGeneration_ != generation || !mounted())
            co_return;
        followGrants(snapshot);
        // Taken after the wait, so the current rows and loading flag are kept. The state built
        // from them has no failure, which clears an earlier one.
        const SearchState now = current();
        apply(SearchState(
            now.isLoading(), now.searchResults(), std::move(snapshot.accessRequestMap),
            std::move(snapshot.accessibleSpectrumIds), std::move(snapshot.accessIdBySpectrumId)));
    } catch (...) {
        const std::exception_ptr failure = std::current_exception();
        app::logLine(QStringLiteral("refreshAccessSnapshot failed: ") + app::errorText(failure));
        // Rows that still say "审批中" after an approval would be wrong without a word.
        if (searchGeneration_ == generation && mounted())
            apply(current().withFailure(failure));
        co_return;
    }
    // The flag limits the recursion to one further pass.
    if (isRetry || !clock_)
        co_return;
    // The server may grant the learning copy a moment after it approves the request.
    co_await state::delay(retryDelay, *clock_);
    if (searchGeneration_ != generation || !mounted())
        co_return;
    co_await refreshAccessSnapshot(true);
}

QCoro::Task<AccessRequestPtr>
SearchSpectrumProductNotifier::requestAccess(std::int64_t productId,
                                             std::shared_ptr<app::ErrorDisplayContext> context,
                                             std::optional<QString> message) {
    const auto self = shared_from_this();
    AccessRequestPtr request;
    std::exception_ptr failure;
    try {
        request = co_await client_->spectrumAccess.requestAccess(productId, std::move(message));
    } catch (...) {
        failure = std::current_exception();
    }
    // A null reply without an exception ends the same way, but nothing is handed to the error
    // handler.
    if (failure || !request) {
        if (failure && context && context->mounted())
            app::ErrorHandler::handle(failure, app::stackTraceOf(failure),
                                      QStringLiteral("SearchSpectrumProductNotifier.requestAccess"),
                                      context.get());
        co_return AccessRequestPtr();
    }
    // The map is read after the wait, so entries changed meanwhile survive. If the page has gone,
    // apply does nothing and the caller still receives the request.
    QMap<std::int64_t, AccessRequestPtr> map = current().accessRequestMap();
    map.insert(request->spectrumProductId, request);
    apply(current().withAccessRequestMap(std::move(map)));
    co_return request;
}

void SearchSpectrumProductNotifier::followApprovals(const QList<AccessRequestPtr> &approved) {
    QMap<std::int64_t, AccessRequestPtr> map = current().accessRequestMap();
    // Entries that are null or not approved are skipped, so they cannot overwrite what the map
    // already says about a product.
    for (const AccessRequestPtr &request : approved)
        if (request && request->status == protocol::AccessRequestStatus::approved)
            map.insert(request->spectrumProductId, request);
    apply(current().withAccessRequestMap(std::move(map)));
}

}  // namespace learner
