#pragma once

// Whether a window can open: on Linux Qt aborts without a display (exit 134, a plugin error
// that does not say what is missing), so the program checks first and says it in one line.

#include <QString>

#include <functional>
#include <optional>

namespace app {

// The line to print when no display can be reached; none when a window can open (a display
// is set, or a platform is chosen by QT_QPA_PLATFORM or "-platform"). `environment` reads a
// variable, empty when unset.
std::optional<QString>
missingDisplayMessage(int argc, const char *const *argv,
                      const std::function<QString(const char *)> &environment);

// The same, from the process's own environment.
std::optional<QString> missingDisplayMessage(int argc, const char *const *argv);

}  // namespace app
