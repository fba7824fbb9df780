/*
 * Treats a node as valid when none of its findings has warning severity, whatever others it
 * carries, and offers the node validation function through a provider.
 */
#include "shared/authoring/node_validation_hook.h"

#include "shared/authoring/node_validation.h"

#include <algorithm>

namespace authoring {

bool NodeValidationStatus::isValid() const {
    return std::none_of(issues_.cbegin(), issues_.cend(), [](const app::ValidationIssue &issue) {
        return issue.severity == app::IssueSeverity::warning;
    });
}

const state::Provider<ValidateNodeWithContext>
    validateNodeWithContextProvider("validateNodeWithContextProvider", [](state::Ref &) {
        return ValidateNodeWithContext(&validateNodeWithContext);
    });

}  // namespace authoring
