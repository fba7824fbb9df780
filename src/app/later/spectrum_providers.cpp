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

const state::FutureProvider<LearningSpectrumList>
    studentDataAccessesProvider("studentDataAccessesProvider",
                                [](state::Ref &ref) -> QCoro::Task<LearningSpectrumList> {
                                    auto client = ref.watch(clientProvider);
                                    co_return co_await client->viewerAccess.getAccesses();
                                });

}  // namespace app
