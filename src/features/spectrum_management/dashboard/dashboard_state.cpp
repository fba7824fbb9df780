/*
 * Fetches the dashboard's data through the protocol client; errors are not caught here, so they
 * leave through the returned task.
 */
#include "features/spectrum_management/dashboard/dashboard_state.h"

#include "protocol/client/client.h"
#include "protocol/features/spectrum/analytics/analytics.h"
#include "protocol/features/spectrum/production/production.h"
#include "services/core/core_providers.h"

namespace spectrum_management {

QCoro::Task<AuthorDashboardStatsPtr> AuthorDashboard::buildAsync(state::Ref &ref) {
    const auto client = ref.read(app::clientProvider);
    co_return co_await client->authorAnalytics.getDashboardStats();
}

QCoro::Task<SpectrumProductList> AuthorDataProducts::buildAsync(state::Ref &ref) {
    const auto client = ref.read(app::clientProvider);
    const auto products = co_await client->spectrumProduct.getOnesProducts();
    // A null response becomes an empty list, so watchers need no null check on the response
    // itself.
    co_return products ? products->spectrumProducts : SpectrumProductList();
}

}  // namespace spectrum_management
