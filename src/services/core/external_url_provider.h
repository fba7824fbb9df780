#pragma once

// Opening an address in an outside application (the system browser). Tests replace it.

#include "lib/state/state.h"

#include <QUrl>

#include <functional>

namespace app {

// Answers whether the address was handed to an application.
using ExternalUrlOpener = std::function<bool(const QUrl &url)>;

// QDesktopServices::openUrl.
ExternalUrlOpener systemUrlOpener();

inline const state::Provider<ExternalUrlOpener>
    externalUrlOpenerProvider("externalUrlOpenerProvider",
                              [](state::Ref &) { return systemUrlOpener(); });

}  // namespace app
