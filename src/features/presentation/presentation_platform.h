#pragma once

// The platform's side of the landscape toggle: preferred orientations and the system UI mode.
// On the desktop orientations mean nothing, and immersive is the window full screen, edge to
// edge its state from before.

#include "lib/state/state.h"

#include <QList>
#include <QPointer>
#include <QWidget>

#include <memory>
#include <optional>

namespace presentation {

enum class PresentationOrientation { portraitUp, portraitDown, landscapeLeft, landscapeRight };
enum class SystemUiMode { immersiveSticky, edgeToEdge };

class PresentationPlatform {
public:
    virtual ~PresentationPlatform() = default;
    virtual void setPreferredOrientations(const QList<PresentationOrientation> &orientations) = 0;
    // `window`: the page's window.
    virtual void setSystemUiMode(SystemUiMode mode, QWidget *window) = 0;
};

class DesktopPresentationPlatform : public PresentationPlatform {
public:
    void setPreferredOrientations(const QList<PresentationOrientation> &) override {}
    void setSystemUiMode(SystemUiMode mode, QWidget *window) override;

private:
    QPointer<QWidget> window_;
    std::optional<Qt::WindowStates> before_;
};

// The page's platform; tests put a recording one in its place.
inline const state::Provider<std::shared_ptr<PresentationPlatform>>
    presentationPlatformProvider("presentationPlatformProvider",
                                 [](state::Ref &) -> std::shared_ptr<PresentationPlatform> {
                                     return std::make_shared<DesktopPresentationPlatform>();
                                 });

}  // namespace presentation
