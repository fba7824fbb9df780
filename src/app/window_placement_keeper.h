#pragma once

// Opens the main window where the user left it, as far as today's screens allow, and remembers
// where it is: at once when it closes, and after moves and resizes once they settle.

#include "app/window_placement.h"
#include "lib/async/clock.h"
#include "services/core/preferences.h"

#include <QObject>
#include <QRect>

#include <chrono>
#include <memory>
#include <optional>

class QWidget;

namespace app {

// The window's normal geometry (a QRect, logical pixels) and whether it was maximised.
inline const char *const appWindowGeometryKey = "app_window_geometry_v1";
inline const char *const appWindowMaximizedKey = "app_window_maximized_v1";

class WindowPlacementKeeper : public QObject {
    Q_OBJECT

public:
    // A drag sends a stream of moves and resizes; it is written once, this long after the last.
    static constexpr std::chrono::milliseconds saveDelay{500};

    // Places `window`, not shown yet, on the screens there are now; a child of the window.
    explicit WindowPlacementKeeper(QWidget *window, PreferencesOpener opener = {},
                                   async::Clock &clock = async::Clock::system());
    ~WindowPlacementKeeper() override;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    std::optional<WindowPlacement> load() const;
    void fitFrame();
    void save();

    QWidget *window_ = nullptr;
    PreferencesOpener opener_;
    async::Clock &clock_;
    std::unique_ptr<async::Alarm> pendingSave_;
    // The last geometry the window had while neither maximised nor full screen: platforms differ
    // in what they report as the normal geometry of a window opened maximised.
    QRect normalGeometry_;
    bool shown_ = false;
};

}  // namespace app
