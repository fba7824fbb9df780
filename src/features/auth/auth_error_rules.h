#pragma once

// How sign-in failures become user messages: the e-mail component's refusals and messages, and
// the reasons of SMS sign-in and phone binding.

#include "services/core/errors/error_rules.h"

#include <vector>

namespace auth {

// The table the error handler tries for sign-in failures.
std::vector<app::ErrorRule> errorRules();

// Registers them with the error handler under the owner "auth".
void registerErrorRules();

}  // namespace auth
