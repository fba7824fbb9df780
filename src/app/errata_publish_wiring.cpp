#include "app/errata_publish_wiring.h"

#include "app/later/social_services.h"
#include "app/later/spectrum_pages.h"
#include "features/mindmap_editor/widgets/errata/errata_publish_hooks.h"

namespace app {

state::Override errataPublishHooksOverride() {
    mindmap_editor::ErrataPublishHooks hooks;
    hooks.showModerationStatusDialog = [](QWidget *context, std::int64_t spectrumProductId,
                                          bool autoRefreshWhilePending) {
        return showModerationStatusDialog(context, spectrumProductId, autoRefreshWhilePending);
    };
    // The product's published mind map, the published spectrums and the dashboard join here as
    // their providers are built.
    hooks.invalidateProductCaches = [](state::Container &container, std::int64_t) {
        container.invalidate(authorDataProductsProvider);
    };
    // The spectrum list joins the publish's callback when its provider is built.
    hooks.showPublishDialog = [](QWidget *context,
                                 std::shared_ptr<const protocol::Spectrum> spectrum) {
        return showPublishSpectrumDialog(context, std::move(spectrum), [] {});
    };
    return mindmap_editor::errataPublishHooksProvider.overrideWithValue(std::move(hooks));
}

}  // namespace app
