#pragma once

// The signed-in author's published products, shared by the products page, the seat dialog and
// the transaction pages; readers that only need the list take it empty while it loads or failed.

#include "lib/state/async.h"

#include <QList>
#include <QString>

#include <memory>

namespace protocol {
struct SpectrumProduct;
}

namespace products {

using SpectrumProductPtr = std::shared_ptr<protocol::SpectrumProduct>;

class ProductionSpectrumsState {
public:
    ProductionSpectrumsState() = default;
    explicit ProductionSpectrumsState(QList<SpectrumProductPtr> spectrumProds)
        : spectrumProds_(std::move(spectrumProds)) {}

    const QList<SpectrumProductPtr> &spectrumProds() const { return spectrumProds_; }

    // Records compare by identity, in order: a refetch is a change even when the texts match.
    friend bool operator==(const ProductionSpectrumsState &,
                           const ProductionSpectrumsState &) = default;
    std::size_t hash() const;
    QString toString() const;

private:
    QList<SpectrumProductPtr> spectrumProds_;
};

class ProductionSpectrumsNotifier : public state::AsyncNotifier<ProductionSpectrumsState> {
protected:
    // A null answer, or one without a list, is an empty list rather than an error.
    QCoro::Task<ProductionSpectrumsState> buildAsync(state::Ref &ref) override;
};

inline const state::NotifierProvider<ProductionSpectrumsNotifier>
    productionSpectrumsProvider("productionSpectrumsProvider", state::Lifetime::autoDispose);

// The products when loaded, else an empty list.
QList<SpectrumProductPtr>
productionSpectrumsOrEmpty(const state::AsyncValue<ProductionSpectrumsState> &value);

}  // namespace products
