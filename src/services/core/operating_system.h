#pragma once

#include <QString>

namespace app {

// The operating system's short name: "windows", "linux" or "macos".
QString operatingSystemName();
// The operating system's version text as the platform reports it.
QString operatingSystemVersion();

}  // namespace app
