/*
 * Builds the index from the spectrum member, which is declared before it, because the parameter is
 * already moved from by then.
 */
#include "shared/mindmap/model/non_edit_mind_map_state.h"

namespace mindmap {

NonEditMindMapState::NonEditMindMapState(std::shared_ptr<const protocol::SpectrumProduct> product_,
                                         std::shared_ptr<const protocol::Spectrum> spectrum_)
    : spectrum(std::move(spectrum_))
    , product(std::move(product_))
    , index(MindmapIndex::Args{.spectrum = spectrum}) {}

}  // namespace mindmap
