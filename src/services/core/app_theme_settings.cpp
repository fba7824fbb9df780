/*
 * Keeps the chosen palette and mode in a notifier and mirrors them to the preferences as text.
 * Reading goes from the opener through the decoders into setState; writing goes from the published
 * state through the name functions to both keys. The decoders compare against the same names the
 * writer stores, so the two directions must change together. A store that fails to open or throws
 * leaves the state in memory as it was.
 */
#include "services/core/app_theme_settings.h"

#include "services/core/app_theme_settings_internal.h"
#include "services/core/preferences.h"

#include <QSettings>
#include <QTimer>

#include <array>

namespace app {
namespace {

// Indexed by the enum's value, so the order must stay that of AppThemeModeOption: system 0, light
// 1, dark 2. These are also the stored texts: after a rename, a choice saved under the old name no
// longer decodes.
constexpr std::array<const char *, 3> modeNames{"system", "light", "dark"};

}  // namespace

QString appThemePaletteName(AppThemePalette palette) {
    return ui::paletteNameText(palette);
}

QString appThemeModeName(AppThemeModeOption mode) {
    return QString::fromLatin1(modeNames.at(static_cast<size_t>(mode)));
}

AppThemeSettings AppThemeSettings::copyWith(const Changes &changes) const {
    return {changes.palette.value_or(palette), changes.mode.value_or(mode)};
}

const ui::Theme &AppThemeSettings::resolveForBrightness(ui::Brightness brightness) const {
    bool dark = false;
    switch (mode) {
    case AppThemeModeOption::dark:
        dark = true;
        break;
    case AppThemeModeOption::light:
        dark = false;
        break;
    case AppThemeModeOption::system:
        dark = brightness == ui::Brightness::dark;
        break;
    }
    return ui::themeFor(palette, dark ? ui::Brightness::dark : ui::Brightness::light);
}

AppThemeSettingsNotifier::AppThemeSettingsNotifier()
    : AppThemeSettingsNotifier([] { return openPreferences(); }) {}

AppThemeSettingsNotifier::AppThemeSettingsNotifier(PreferencesOpener opener)
    : opener_(std::move(opener)) {}

// The timer takes ref.lifetime() as its context object, so the callback, which captures this, is
// dropped if that object is destroyed first.
AppThemeSettings AppThemeSettingsNotifier::build(state::Ref &ref) {
    // The stored choice arrives a moment later; the first frames show the default.
    QTimer::singleShot(0, ref.lifetime(), [this] { _restoreFromPreferences(); });
    return AppThemeSettings{};
}

std::optional<AppThemePalette> detail::decodePalette(const QString &text) {
    if (text.isEmpty())
        return std::nullopt;
    for (AppThemePalette palette : ui::allPalettes)
        if (text == ui::paletteNameText(palette))
            return palette;
    return std::nullopt;
}

// The match is exact and gives the index back as the enum: "dark" is found at 2 and becomes dark,
// while "Dark" gives none.
std::optional<AppThemeModeOption> detail::decodeMode(const QString &text) {
    if (text.isEmpty())
        return std::nullopt;
    for (size_t i = 0; i < modeNames.size(); ++i)
        if (text == QLatin1String(modeNames[i]))
            return static_cast<AppThemeModeOption>(i);
    return std::nullopt;
}

// Turns a missing opener, a throwing one and a store in an error status into the same null, the
// one case callers test.
std::unique_ptr<QSettings> AppThemeSettingsNotifier::_getPreferencesSafely() {
    try {
        auto settings = opener_ ? opener_() : nullptr;
        if (settings && settings->status() != QSettings::NoError)
            return nullptr;
        return settings;
    } catch (...) {
        return nullptr;
    }
}

void AppThemeSettingsNotifier::_restoreFromPreferences() {
    const auto preferences = _getPreferencesSafely();
    if (!preferences)
        return;
    try {
        const QVariant paletteValue = preferences->value(QLatin1String(appThemePaletteKey));
        const QVariant modeValue = preferences->value(QLatin1String(appThemeModeKey));
        // Only text values count; anything else was not written by us.
        const auto text = [](const QVariant &value) {
            return value.typeId() == QMetaType::QString ? value.toString() : QString();
        };
        const auto palette = detail::decodePalette(text(paletteValue));
        const auto mode = detail::decodeMode(text(modeValue));
        // Each half is restored on its own: a valid palette beside an unknown mode changes the
        // palette only. With neither, nothing is published.
        if (!palette && !mode)
            return;
        setState(state().copyWith({palette, mode}));
    } catch (...) {
    }
}

// Reads state(), so the setters must call setState first.
void AppThemeSettingsNotifier::_persistState() {
    const auto preferences = _getPreferencesSafely();
    if (!preferences)
        return;
    try {
        preferences->setValue(QLatin1String(appThemePaletteKey),
                              appThemePaletteName(state().palette));
        preferences->setValue(QLatin1String(appThemeModeKey), appThemeModeName(state().mode));
        preferences->sync();
    } catch (...) {
    }
}

QCoro::Task<> AppThemeSettingsNotifier::setPalette(AppThemePalette palette) {
    if (palette == state().palette)
        co_return;
    setState(state().copyWith({.palette = palette}));
    _persistState();
}

QCoro::Task<> AppThemeSettingsNotifier::setMode(AppThemeModeOption mode) {
    if (mode == state().mode)
        co_return;
    setState(state().copyWith({.mode = mode}));
    _persistState();
}

}  // namespace app
