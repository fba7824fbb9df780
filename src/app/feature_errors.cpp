/*
 * Registers the error rules of the sign-in feature with one call.
 */
#include "app/feature_errors.h"

#include "features/auth/auth_error_rules.h"

namespace app {

void registerFeatureErrorRules() {
    auth::registerErrorRules();
}

}  // namespace app
