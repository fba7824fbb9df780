/*
 * Makes a window full screen and later gives it back the window state it had before.
 */
#include "features/presentation/presentation_platform.h"

namespace presentation {

void DesktopPresentationPlatform::setSystemUiMode(SystemUiMode mode, QWidget *window) {
    if (mode == SystemUiMode::immersiveSticky) {
        if (!window)
            return;
        // A repeated call for the same window must not save full screen as the earlier state.
        if (!before_ || window_ != window) {
            window_ = window;
            before_ = window->windowState();
        }
        window->setWindowState(window->windowState() | Qt::WindowFullScreen);
        return;
    }
    if (window_ && before_)
        window_->setWindowState(*before_);
    window_ = nullptr;
    before_.reset();
}

}  // namespace presentation
