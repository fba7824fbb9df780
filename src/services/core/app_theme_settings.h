#pragma once

// The user's choice of colour palette and brightness mode, restored from the preferences when
// first read and written back on every change.

#include "lib/state/state.h"
#include "lib/theme/theme.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

class QSettings;

namespace app {

enum class AppThemeModeOption { system, light, dark };

// The component set's families are the palettes the user chooses among.
using AppThemePalette = ui::PaletteName;

QString appThemePaletteName(AppThemePalette palette);
QString appThemeModeName(AppThemeModeOption mode);

struct AppThemeSettings {
    AppThemePalette palette = AppThemePalette::zinc;
    AppThemeModeOption mode = AppThemeModeOption::light;

    struct Changes {
        std::optional<AppThemePalette> palette;
        std::optional<AppThemeModeOption> mode;
    };
    AppThemeSettings copyWith(const Changes &changes) const;

    // The component set's theme: dark for mode dark, light for mode light, and the given
    // brightness for mode system.
    const ui::Theme &resolveForBrightness(ui::Brightness brightness) const;

    bool operator==(const AppThemeSettings &) const = default;
};

inline const char *const appThemePaletteKey = "app_theme_palette_v1";
inline const char *const appThemeModeKey = "app_theme_mode_v1";

class AppThemeSettingsNotifier : public state::Notifier<AppThemeSettings> {
public:
    // Opens the preferences store; may give none or throw when it cannot.
    using PreferencesOpener = std::function<std::unique_ptr<QSettings>()>;

    AppThemeSettingsNotifier();
    explicit AppThemeSettingsNotifier(PreferencesOpener opener);

    // Publish at once, then complete once the choice is written.
    QCoro::Task<> setPalette(AppThemePalette palette);
    QCoro::Task<> setMode(AppThemeModeOption mode);

protected:
    AppThemeSettings build(state::Ref &ref) override;

private:
    void _restoreFromPreferences();
    void _persistState();
    std::unique_ptr<QSettings> _getPreferencesSafely();

    PreferencesOpener opener_;
};

// Kept for the whole run, across the per-user reset.
inline const state::NotifierProvider<AppThemeSettingsNotifier>
    appThemeSettingsProvider("appThemeSettingsProvider");

}  // namespace app
