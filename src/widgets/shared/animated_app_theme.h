#pragma once

// Themes a window after the user's theme settings: the settings resolved for the system's
// current brightness (which matters only in mode system), changes animated over 200 ms,
// linearly.

#include "lib/state_widgets/consumer.h"
#include "lib/ui/theme.h"

#include <QObject>
#include <QPointer>

namespace app {

class AnimatedAppTheme : public QObject {
    Q_OBJECT

public:
    // root: the widget to theme; its container (state::Container::attach) holds the settings.
    explicit AnimatedAppTheme(QWidget *root);

    ui::ThemeHost *host() const { return host_; }
    ui::SystemBrightnessWatcher *brightnessWatcher() const { return watcher_; }

private:
    void apply(bool animate);

    ui::ThemeHost *host_;
    ui::SystemBrightnessWatcher *watcher_;
    state::Consumer consumer_;
};

}  // namespace app
