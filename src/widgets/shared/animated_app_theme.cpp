/*
 * Feeds the theme host from the watched settings and the system brightness; a change in either
 * runs apply() again.
 */
#include "widgets/shared/animated_app_theme.h"

#include "services/core/app_theme_settings.h"

namespace app {

AnimatedAppTheme::AnimatedAppTheme(QWidget *root)
    : QObject(root)
    , host_(new ui::ThemeHost(root))
    , watcher_(new ui::SystemBrightnessWatcher(this))
    , consumer_(root, [this] { apply(true); }) {
    connect(watcher_, &ui::SystemBrightnessWatcher::brightnessChanged, this,
            [this] { apply(true); });
    // The first theme is set at once; only later changes are animated.
    apply(false);
}

void AnimatedAppTheme::apply(bool animate) {
    const AppThemeSettings &settings = consumer_.watch(appThemeSettingsProvider);
    host_->setTheme(settings.resolveForBrightness(watcher_->brightness()), animate);
}

}  // namespace app
