/*
 * Fetches the product list through the client and wraps it in a state that can be compared, hashed
 * and printed. productionSpectrumsOrEmpty reduces the asynchronous value to a plain list for
 * readers.
 */
#include "services/products/production_spectrums.h"

#include "protocol/client/client.h"
#include "protocol/features/spectrum/production/production.h"
#include "services/core/core_providers.h"

#include <QStringList>

#include <functional>

namespace products {

std::size_t ProductionSpectrumsState::hash() const {
    std::size_t seed = std::hash<std::string_view>()("ProductionSpectrumsState");
    // Hashes the pointers, not the products' fields, to agree with equality by identity; the
    // shifts of the running seed make the order count.
    for (const SpectrumProductPtr &product : spectrumProds_)
        seed ^= std::hash<const void *>()(product.get()) + 0x9e3779b97f4a7c15ULL + (seed << 6) +
                (seed >> 2);
    return seed;
}

QString ProductionSpectrumsState::toString() const {
    QStringList items;
    // Null entries are printed too. The two-value arg fills both places in one pass, so a name
    // containing "%1" is kept as it is.
    for (const SpectrumProductPtr &product : spectrumProds_)
        items << (product ? QStringLiteral("SpectrumProduct(id: %1, name: %2)")
                                .arg(product->id ? QString::number(*product->id)
                                                 : QStringLiteral("null"),
                                     product->name)
                          : QStringLiteral("null"));
    return QStringLiteral("ProductionSpectrumsState(spectrumProds: [%1])")
        .arg(items.join(QStringLiteral(", ")));
}

QCoro::Task<ProductionSpectrumsState> ProductionSpectrumsNotifier::buildAsync(state::Ref &ref) {
    auto client = ref.watch(app::clientProvider);
    auto result = co_await client->spectrumProduct.getOnesProducts();
    if (!result)
        co_return ProductionSpectrumsState();
    co_return ProductionSpectrumsState(result->spectrumProducts);
}

QList<SpectrumProductPtr>
productionSpectrumsOrEmpty(const state::AsyncValue<ProductionSpectrumsState> &value) {
    // value() is dereferenced only once data is known to be there.
    if (!value.hasData())
        return {};
    return value.value()->spectrumProds();
}

}  // namespace products
