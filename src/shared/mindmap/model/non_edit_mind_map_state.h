#pragma once

// The read-only map of a published product: the product, its spectrum and an index built from
// the spectrum alone (its root order is not authoritative).

#include "protocol/features/spectrum/general/general.h"
#include "protocol/features/spectrum/production/production.h"
#include "shared/mindmap/model/mindmap_index.h"

#include <memory>

namespace mindmap {

struct NonEditMindMapState {
    NonEditMindMapState(std::shared_ptr<const protocol::SpectrumProduct> product_,
                        std::shared_ptr<const protocol::Spectrum> spectrum_);

    std::shared_ptr<const protocol::Spectrum> spectrum;
    std::shared_ptr<const protocol::SpectrumProduct> product;
    MindmapIndex index;
};

}  // namespace mindmap
