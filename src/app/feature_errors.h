#pragma once

namespace app {

// Gives the error handler every feature's table of failures; called once at start-up.
void registerFeatureErrorRules();

}  // namespace app
