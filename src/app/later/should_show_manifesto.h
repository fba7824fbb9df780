#pragma once

#include "protocol/generated/model_fwd.h"

namespace app {

// Whether the first-use manifesto concerns this user: an author with an id.
bool shouldShowManifesto(const protocol::User &user);

}  // namespace app
