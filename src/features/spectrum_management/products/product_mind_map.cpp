#include "features/spectrum_management/products/product_mind_map.h"

#include "protocol/client/client.h"
#include "protocol/features/spectrum/general/general.h"
#include "protocol/features/spectrum/production/production.h"
#include "services/core/core_providers.h"
#include "shared/mindmap/model/non_edit_mind_map_state.h"

#include <stdexcept>

namespace spectrum_management {

QCoro::Task<ProductMindMap> ProductMindMapNotifier::buildAsync(state::Ref &ref) {
    auto client = ref.watch(app::clientProvider);
    const std::shared_ptr<protocol::SpectrumProduct> product =
        co_await client->spectrumProduct.findProductSpectrumNodes(spectrumProductId_);
    if (!product || !product->spectrum)
        throw std::runtime_error("未查到已发布题谱");
    co_return std::make_shared<const mindmap::NonEditMindMapState>(product, product->spectrum);
}

}  // namespace spectrum_management
