#pragma once

// The read-only map of a published product: the product, its spectrum and an index built from
// the spectrum alone (its root order is not authoritative).

#include "app/features/edu/shared_features/mind_map/models/mindmap_index.h"
#include "protocol/features/spectrum/models/general/general.h"
#include "protocol/features/spectrum/models/production/production.h"

#include <memory>

namespace mind_map {

struct NonEditMindMapState {
    NonEditMindMapState(std::shared_ptr<const protocol::SpectrumProduct> product_,
                        std::shared_ptr<const protocol::Spectrum> spectrum_);

    std::shared_ptr<const protocol::Spectrum> spectrum;
    std::shared_ptr<const protocol::SpectrumProduct> product;
    MindmapIndex index;
};

}  // namespace mind_map
