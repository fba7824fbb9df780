#include "app/feature_errors.h"

#include "app/features/auth/errors/auth_error_rules.h"

namespace app {

void registerFeatureErrorRules() {
    auth::registerErrorRules();
}

}  // namespace app
