#pragma once

// What publishing errata reaches in the application's other areas: the moderation status
// dialog and the product caches a publish makes stale.

#include "lib/state/state.h"

namespace app {

// Fills the errata publication's hooks in the root scope.
state::Override errataPublishHooksOverride();

}  // namespace app
