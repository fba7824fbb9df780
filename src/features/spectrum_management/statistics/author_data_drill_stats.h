#pragma once

// How learners drilled between the nodes of one published spectrum, fetched afresh for each
// visit of the product's statistics page.

#include "lib/state/async.h"

#include <QCoro/QCoroTask>

#include <cstdint>
#include <memory>

namespace protocol {
struct DrillDownStats;
}

namespace spectrum_management {

// Keyed by the spectrum id of the product's published copy (the product's `spectrumId`).
class AuthorDataDrillStats
    : public state::AsyncNotifier<std::shared_ptr<protocol::DrillDownStats>> {
public:
    explicit AuthorDataDrillStats(std::int64_t spectrumId)
        : spectrumId_(spectrumId) {}

protected:
    QCoro::Task<std::shared_ptr<protocol::DrillDownStats>> buildAsync(state::Ref &ref) override;

private:
    std::int64_t spectrumId_;
};

inline const auto authorDataDrillStatsProvider =
    state::notifierFamily<std::int64_t, AuthorDataDrillStats>(
        "authorDataDrillStatsProvider",
        [](const std::int64_t &id) { return std::make_shared<AuthorDataDrillStats>(id); });

}  // namespace spectrum_management
