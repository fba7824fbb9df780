#pragma once

// The e-mail sign-in controller's failures, which this feature's error rules classify. They live
// with the controller in the services layer.

#include "services/session/email_sign_in_exceptions.h"

namespace auth {

using app::EmailValidationException;
using app::UserFacingAuthException;

}  // namespace auth
