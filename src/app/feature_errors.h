#pragma once

namespace app {

// Gives the error handler every feature's table of failures; called once at start-up. Its body
// is generated from the features declared with ERROR_RULES (cmake/Layers.cmake).
void registerFeatureErrorRules();

}  // namespace app
