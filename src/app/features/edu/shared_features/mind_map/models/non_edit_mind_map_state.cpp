/*
 * Stores the product and spectrum and builds the index from the spectrum member, which must stay
 * declared before index because declaration order decides initialisation.
 */
#include "app/features/edu/shared_features/mind_map/models/non_edit_mind_map_state.h"

namespace mind_map {

NonEditMindMapState::NonEditMindMapState(std::shared_ptr<const protocol::SpectrumProduct> product_,
                                         std::shared_ptr<const protocol::Spectrum> spectrum_)
    : spectrum(std::move(spectrum_))
    , product(std::move(product_))
    , index(MindmapIndex::Args{.spectrum = spectrum}) {}

}  // namespace mind_map
