/*
 * Loads the author's products through the current client; watching the client lets a new one start
 * a fresh load, and a null answer becomes an empty list.
 */
#include "app/later/spectrum_pages.h"
#include "protocol/client/client.h"
#include "services/core/core_providers.h"

namespace app {

const state::FutureProvider<SpectrumProductList> authorDataProductsProvider(
    "authorDataProductsProvider", [](state::Ref &ref) -> QCoro::Task<SpectrumProductList> {
        auto client = ref.watch(clientProvider);
        auto products = co_await client->spectrumProduct.getOnesProducts();
        co_return products ? products->spectrumProducts : SpectrumProductList();
    });

}  // namespace app
