/*
 * Fetches the drill-down statistics of one spectrum id: buildAsync() reads the shared client from
 * its provider, then awaits a single request and returns its result unchanged.
 */
#include "features/spectrum_management/statistics/author_data_drill_stats.h"

#include "protocol/client/client.h"
#include "protocol/features/spectrum/analytics/analytics.h"
#include "services/core/core_providers.h"

namespace spectrum_management {

QCoro::Task<std::shared_ptr<protocol::DrillDownStats>>
AuthorDataDrillStats::buildAsync(state::Ref &ref) {
    const auto client = ref.read(app::clientProvider);
    co_return co_await client->spectrumProduct.getDrillDownStats(spectrumId_);
}

}  // namespace spectrum_management
