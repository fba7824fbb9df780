#pragma once

// Where the main window opens. Qt gives screens' available areas in logical pixels, so a scale
// factor shows here only as a smaller area: the rule needs no device pixel ratio.

#include <QMargins>
#include <QRect>
#include <QSize>

#include <optional>
#include <vector>

namespace app {

inline constexpr QSize preferredWindowSize{1280, 800};
// Below this the sign-in form and the home's tab bar crowd; a smaller screen still gets a
// window no larger than its available area.
inline constexpr QSize minimumWindowSize{800, 500};

// The window's normal (not maximised) geometry, in logical pixels, and whether it is maximised.
struct WindowPlacement {
    QRect geometry;
    bool maximized = false;

    friend bool operator==(const WindowPlacement &, const WindowPlacement &) = default;
};

// `availableAreas`: each screen's available geometry, the primary screen first. Without a saved
// placement the window takes the preferred size, shrunk to fit, centred on the primary screen.
// A saved one is kept where it fits; otherwise it is brought within the screen it overlaps most,
// or the primary screen when it overlaps none. `frame`: the window's decoration around the
// geometry, which must fit as well (none while the window system has not told it yet).
WindowPlacement placeWindow(const std::vector<QRect> &availableAreas,
                            const std::optional<WindowPlacement> &saved,
                            const QMargins &frame = {});

// The smallest size the window may be given on a screen with this available area.
QSize minimumWindowSizeWithin(const QRect &availableArea);

}  // namespace app
