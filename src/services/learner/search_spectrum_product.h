#pragma once

// The learner's product search: the rows of the last search and, beside them, an access
// snapshot (the learner's own requests and learning copies) that tells each row's access state.
// Stale replies are dropped by the search generation; a request applies to whatever is current.

#include "lib/state/async.h"

#include <QList>
#include <QMap>
#include <QSet>
#include <QString>

#include <cstdint>
#include <exception>
#include <memory>
#include <optional>

namespace async {
class Clock;
}
namespace app {
class ErrorDisplayContext;
}
namespace protocol {
class Client;
struct SpectrumAccessRequest;
struct SpectrumProductSearchResult;
}  // namespace protocol

namespace learner {

using SearchResultPtr = std::shared_ptr<protocol::SpectrumProductSearchResult>;
using AccessRequestPtr = std::shared_ptr<protocol::SpectrumAccessRequest>;

class SearchSpectrumProductState {
public:
    SearchSpectrumProductState() = default;
    SearchSpectrumProductState(bool isLoading, QList<SearchResultPtr> searchResults,
                               QMap<std::int64_t, AccessRequestPtr> accessRequestMap,
                               QSet<std::int64_t> accessibleSpectrumIds,
                               QMap<std::int64_t, std::int64_t> accessIdBySpectrumId)
        : isLoading_(isLoading)
        , searchResults_(std::move(searchResults))
        , accessRequestMap_(std::move(accessRequestMap))
        , accessibleSpectrumIds_(std::move(accessibleSpectrumIds))
        , accessIdBySpectrumId_(std::move(accessIdBySpectrumId)) {}

    bool isLoading() const { return isLoading_; }
    const QList<SearchResultPtr> &searchResults() const { return searchResults_; }
    // The learner's request for each product id.
    const QMap<std::int64_t, AccessRequestPtr> &accessRequestMap() const {
        return accessRequestMap_;
    }
    // The spectrums of which the learner holds a learning copy.
    const QSet<std::int64_t> &accessibleSpectrumIds() const { return accessibleSpectrumIds_; }
    // The learning copy to open for a spectrum.
    const QMap<std::int64_t, std::int64_t> &accessIdBySpectrumId() const {
        return accessIdBySpectrumId_;
    }

    // The last search or access refresh that failed, until the next one answers.
    const std::exception_ptr &failure() const { return failure_; }

    SearchSpectrumProductState withLoading(bool isLoading) const;
    SearchSpectrumProductState withFailure(std::exception_ptr failure) const;
    SearchSpectrumProductState
    withAccessRequestMap(QMap<std::int64_t, AccessRequestPtr> accessRequestMap) const;

    friend bool operator==(const SearchSpectrumProductState &,
                           const SearchSpectrumProductState &) = default;

private:
    bool isLoading_ = false;
    QList<SearchResultPtr> searchResults_;
    QMap<std::int64_t, AccessRequestPtr> accessRequestMap_;
    QSet<std::int64_t> accessibleSpectrumIds_;
    QMap<std::int64_t, std::int64_t> accessIdBySpectrumId_;
    std::exception_ptr failure_;
};

// The access of a row, tested in this order.
enum class ProductAccess {
    enter,            // a learning copy to open
    approvedOpening,  // access granted or approved, the copy not there yet
    pending,
    rejected,
    none,
};

// What a row shows for `result` under `state`, and the copy it opens (for `enter` only).
struct ProductAccessView {
    ProductAccess access = ProductAccess::none;
    std::optional<std::int64_t> accessId;
};
ProductAccessView productAccessOf(const SearchSpectrumProductState &state,
                                  const protocol::SpectrumProductSearchResult &result);

class SearchSpectrumProductNotifier
    : public state::Notifier<state::AsyncValue<SearchSpectrumProductState>>,
      public std::enable_shared_from_this<SearchSpectrumProductNotifier> {
public:
    // How long the second pass of an access refresh waits after the first.
    static constexpr std::chrono::milliseconds retryDelay{2'000};

    // The number of searches started.
    int searchGeneration() const { return searchGeneration_; }

    // The query goes as typed. A failure reaches the error handler only while the context is
    // mounted; the outcome of a search overtaken by a later one is dropped, failure included.
    QCoro::Task<> searchSpectrumProducts(QString query,
                                         std::shared_ptr<app::ErrorDisplayContext> context);
    // Fetches the access snapshot again and, after a first pass that applied, once more
    // `retryDelay` later unless a search started meanwhile. Failures are only logged.
    QCoro::Task<> refreshAccessSnapshot(bool isRetry = false);
    // The created request, or none after a failure (handed to the error handler while the
    // context is mounted). The reply is applied whatever searches ran meanwhile.
    QCoro::Task<AccessRequestPtr> requestAccess(std::int64_t productId,
                                                std::shared_ptr<app::ErrorDisplayContext> context,
                                                std::optional<QString> message);
    // Requests the live events report approved, put in place at once whatever searches run:
    // the rows tell the approval without waiting for, or after a failure of, the access refresh,
    // whose snapshot replaces them when it arrives.
    void followApprovals(const QList<AccessRequestPtr> &approved);

protected:
    state::AsyncValue<SearchSpectrumProductState> build(state::Ref &ref) override;

private:
    struct AccessSnapshot;

    QCoro::Task<AccessSnapshot> _fetchAccessSnapshot();
    // A copy the snapshot grants that the learner's list, while someone holds it, lacks, or a
    // list that failed to load: the list is loaded again, so that the home and the learning page
    // find the copy.
    void followGrants(const AccessSnapshot &snapshot);
    bool mounted() const;
    SearchSpectrumProductState current() const;
    void apply(SearchSpectrumProductState next);

    int searchGeneration_ = 0;
    std::shared_ptr<protocol::Client> client_;
    async::Clock *clock_ = nullptr;
};

inline const state::NotifierProvider<SearchSpectrumProductNotifier>
    searchSpectrumProductProvider("searchSpectrumProductProvider", state::Lifetime::autoDispose);

}  // namespace learner
