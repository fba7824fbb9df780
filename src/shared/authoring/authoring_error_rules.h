#pragma once

// How authoring failures become user messages: the local draft that could not be written.

#include "services/core/errors/error_rules.h"

#include <vector>

namespace authoring {

// The table the error handler tries for authoring failures.
std::vector<app::ErrorRule> errorRules();

// Registers them with the error handler under the owner "authoring".
void registerErrorRules();

}  // namespace authoring
