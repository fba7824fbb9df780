/*
 * Connects the mindmap editor's publish hooks to the dialogs and providers of other features, so
 * the editor itself need not include them. The three hooks are filled in one structure, which then
 * replaces the value of the hooks provider in the scope that receives the override.
 */
#include "app/errata_publish_wiring.h"

#include "features/mindmap_editor/widgets/errata/errata_publish_hooks.h"
#include "features/spectrum_management/dashboard/dashboard_state.h"
#include "features/spectrum_management/products/product_mind_map.h"
#include "features/spectrum_management/publishing/publish_spectrum_dialog.h"
#include "features/spectrum_management/spectrum_list/spectrum_list_state.h"
#include "services/products/production_spectrums.h"
#include "shared/moderation/moderation_status_dialog.h"

namespace app {

state::Override errataPublishHooksOverride() {
    mindmap_editor::ErrataPublishHooks hooks;
    hooks.showModerationStatusDialog = [](QWidget *context, std::int64_t spectrumProductId,
                                          bool autoRefreshWhilePending) {
        return moderation::showModerationStatusDialog(context, spectrumProductId,
                                                      autoRefreshWhilePending);
    };
    // Errata change the published copy: its map, the author's products and the dashboard's.
    hooks.invalidateProductCaches = [](state::Container &container,
                                       std::int64_t spectrumProductId) {
        // Invalidation drops the cached values so that they are computed anew. The mind map
        // provider is keyed by product, so just the published product's map is affected, while the
        // other three are invalidated whole.
        container.invalidate(spectrum_management::authorDashboardProvider);
        container.invalidate(spectrum_management::authorDataProductsProvider);
        container.invalidate(products::productionSpectrumsProvider);
        container.invalidate(spectrum_management::productMindMapProvider(spectrumProductId));
    };
    // A spectrum published from the editor is no longer a draft the author's list may show as
    // it was: the list is fetched again.
    hooks.showPublishDialog = [](QWidget *context,
                                 std::shared_ptr<const protocol::Spectrum> spectrum) {
        // The container is looked up now, while the context widget is at hand, and held weakly:
        // the callback may run much later and must not keep the scope alive.
        std::weak_ptr<state::Container> scope = state::Container::of(context);
        return spectrum_management::showPublishSpectrumDialog(
            context, std::move(spectrum), [scope] {
                // Both checks are needed: the container may be gone, or still referenced elsewhere
                // but already disposed. In either case there is no list left to refresh.
                if (auto container = scope.lock(); container && !container->disposed())
                    container->invalidate(spectrum_management::spectrumListProvider);
            });
    };
    return mindmap_editor::errataPublishHooksProvider.overrideWithValue(std::move(hooks));
}

}  // namespace app
