#pragma once

// Small rules about notifications and users that views and the home share.

#include "protocol/generated/model_fwd.h"

namespace contacts {

// The access-request status when the notification carries one; else whether the trimmed
// title says "已通过".
bool isAccessRequestApproved(const protocol::AppNotification &notification);

// Whether the first-use manifesto concerns this user: an author with an id.
bool shouldShowManifesto(const protocol::User &user);

}  // namespace contacts
