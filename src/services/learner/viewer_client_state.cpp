/*
 * Fetches the accesses through the client's viewerAccess and wraps the answer in a
 * ViewerClientState, which the provider hands to its watchers.
 */
#include "services/learner/viewer_client_state.h"

#include "protocol/client/client.h"
#include "protocol/features/spectrum/production/production.h"
#include "services/core/core_providers.h"

namespace learner {

QCoro::Task<ViewerClientState> viewerClientNotifier(state::Ref &ref) {
    // The coroutine's own shared_ptr keeps the client alive while the call is suspended.
    const std::shared_ptr<protocol::Client> client = ref.read(app::clientProvider);
    co_return ViewerClientState(co_await client->viewerAccess.getAccesses());
}

const state::FutureProvider<ViewerClientState> viewerClientProvider(
    "viewerClientProvider", [](state::Ref &ref) { return viewerClientNotifier(ref); },
    state::Lifetime::autoDispose);

}  // namespace learner
