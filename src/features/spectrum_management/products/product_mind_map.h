#pragma once

// The read-only mind map of one published product, loaded when a preview first watches it and
// dropped when none does.

#include "lib/state/async.h"

#include <cstdint>
#include <memory>

namespace mindmap {
struct NonEditMindMapState;
}

namespace spectrum_management {

using ProductMindMap = std::shared_ptr<const mindmap::NonEditMindMapState>;

class ProductMindMapNotifier : public state::AsyncNotifier<ProductMindMap> {
public:
    explicit ProductMindMapNotifier(std::int64_t spectrumProductId)
        : spectrumProductId_(spectrumProductId) {}

    std::int64_t spectrumProductId() const { return spectrumProductId_; }

protected:
    // Fails with "未查到已发布题谱" for the user when the server has no product or no spectrum
    // for it, and with the index's own error when the spectrum's nodes do not form a tree.
    QCoro::Task<ProductMindMap> buildAsync(state::Ref &ref) override;

private:
    std::int64_t spectrumProductId_;
};

inline const auto productMindMapProvider =
    state::notifierFamily<std::int64_t, ProductMindMapNotifier>(
        "productMindMapProvider",
        [](const std::int64_t &id) { return std::make_shared<ProductMindMapNotifier>(id); });

}  // namespace spectrum_management
