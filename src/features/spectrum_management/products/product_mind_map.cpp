/*
 * Loads one product with its spectrum nodes through the protocol client and wraps both in a
 * shared, read-only mind map state.
 */
#include "features/spectrum_management/products/product_mind_map.h"

#include "protocol/client/client.h"
#include "protocol/features/spectrum/general/general.h"
#include "protocol/features/spectrum/production/production.h"
#include "services/core/core_providers.h"
#include "services/core/errors/exceptions.h"
#include "shared/mindmap/model/non_edit_mind_map_state.h"

namespace spectrum_management {

QCoro::Task<ProductMindMap> ProductMindMapNotifier::buildAsync(state::Ref &ref) {
    // Watched rather than read, so a changed client rebuilds the map.
    auto client = ref.watch(app::clientProvider);
    const std::shared_ptr<protocol::SpectrumProduct> product =
        co_await client->spectrumProduct.findProductSpectrumNodes(spectrumProductId_);
    // Checked before the state is built, which takes the spectrum from the product.
    if (!product || !product->spectrum) {
        // Told to the user as it is: the product is simply not there.
        const QString missing = QStringLiteral("未查到已发布题谱");
        throw app::ApiException(app::AppErrorCode::notFound, missing, missing);
    }
    co_return std::make_shared<const mindmap::NonEditMindMapState>(product, product->spectrum);
}

}  // namespace spectrum_management
