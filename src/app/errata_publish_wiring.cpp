#include "app/errata_publish_wiring.h"

#include "app/later/social_services.h"
#include "app/later/spectrum_pages.h"
#include "features/mindmap_editor/widgets/errata/errata_publish_hooks.h"
#include "features/spectrum_management/products/product_mind_map.h"
#include "services/products/production_spectrums.h"

namespace app {

state::Override errataPublishHooksOverride() {
    mindmap_editor::ErrataPublishHooks hooks;
    hooks.showModerationStatusDialog = [](QWidget *context, std::int64_t spectrumProductId,
                                          bool autoRefreshWhilePending) {
        return showModerationStatusDialog(context, spectrumProductId, autoRefreshWhilePending);
    };
    // Errata change the published copy: its map, the author's products and the dashboard's.
    hooks.invalidateProductCaches = [](state::Container &container,
                                       std::int64_t spectrumProductId) {
        container.invalidate(authorDataProductsProvider);
        container.invalidate(products::productionSpectrumsProvider);
        container.invalidate(spectrum_management::productMindMapProvider(spectrumProductId));
    };
    // The spectrum list joins the publish's callback when its provider is built.
    hooks.showPublishDialog = [](QWidget *context,
                                 std::shared_ptr<const protocol::Spectrum> spectrum) {
        return showPublishSpectrumDialog(context, std::move(spectrum), [] {});
    };
    return mindmap_editor::errataPublishHooksProvider.overrideWithValue(std::move(hooks));
}

}  // namespace app
