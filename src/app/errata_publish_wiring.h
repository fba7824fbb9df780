#pragma once

// What publishing reaches in the application's other areas: the publish confirmation of a
// spectrum, and for errata the moderation status dialog and the product caches a publish makes
// stale.

#include "lib/state/state.h"

namespace app {

// Fills the publication's hooks in the root scope.
state::Override errataPublishHooksOverride();

}  // namespace app
