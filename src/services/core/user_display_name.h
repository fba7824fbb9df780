#pragma once

// The name under which a user is shown to others.

#include "protocol/generated/model_fwd.h"

#include <QString>

#include <memory>

namespace app {

QString
resolvePublicProfileDisplayName(const std::shared_ptr<protocol::SignInUserProfile> &profile);
QString resolvePublicUserDisplayName(const std::shared_ptr<protocol::User> &user);

}  // namespace app
