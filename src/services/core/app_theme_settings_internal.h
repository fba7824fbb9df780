#pragma once

// How the stored theme choice is read back; for the notifier and its tests.

#include "services/core/app_theme_settings.h"

#include <QString>

#include <optional>

namespace app::detail {

// A stored value, or none when it names no palette or mode exactly.
std::optional<AppThemePalette> decodePalette(const QString &text);
std::optional<AppThemeModeOption> decodeMode(const QString &text);

}  // namespace app::detail
