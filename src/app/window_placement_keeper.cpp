/*
 * Places a window from its stored geometry before it is first shown, then follows it through an
 * event filter and stores where it ends up. The constructor runs load() and placeWindow(); the
 * first show runs fitFrame(), which repeats the placement with the decoration's measured margins.
 * Moves, resizes and state changes schedule save(), and a close runs it at once. normalGeometry_
 * links these steps: it holds the last unmaximised geometry, which is what gets stored.
 */
#include "app/window_placement_keeper.h"

#include "services/core/app_log.h"

#include <QEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

namespace app {

namespace {

// The primary screen first, as placeWindow wants.
std::vector<QRect> availableAreas() {
    // The loop skips the primary screen, so it is not listed twice. With no screens the list is
    // empty.
    std::vector<QRect> areas;
    QScreen *primary = QGuiApplication::primaryScreen();
    if (primary)
        areas.push_back(primary->availableGeometry());
    for (QScreen *screen : QGuiApplication::screens())
        if (screen != primary)
            areas.push_back(screen->availableGeometry());
    return areas;
}

// The centre decides, so a window straddling two screens belongs to one of them. A centre on no
// screen falls back to the first area, and an empty list gives an invalid rectangle, which both
// callers test for.
QRect areaHolding(const std::vector<QRect> &areas, const QRect &geometry) {
    for (const QRect &area : areas)
        if (area.contains(geometry.center()))
            return area;
    return areas.empty() ? QRect() : areas.front();
}

}  // namespace

WindowPlacementKeeper::WindowPlacementKeeper(QWidget *window, PreferencesOpener opener,
                                             async::Clock &clock)
    : QObject(window)
    , window_(window)
    , opener_(std::move(opener))
    , clock_(clock) {
    const std::vector<QRect> areas = availableAreas();
    const WindowPlacement placement = placeWindow(areas, load());
    // An explicit minimum, or the layout would impose its own, which may not fit a small screen.
    // No more than the placement: a saved size may be smaller where the frame took room.
    const QRect area = areaHolding(areas, placement.geometry);
    if (area.isValid())
        window_->setMinimumSize(minimumWindowSizeWithin(area).boundedTo(placement.geometry.size()));
    window_->setGeometry(placement.geometry);
    // Taken before maximising, so the unmaximised geometry is known even if the window is never
    // restored.
    normalGeometry_ = window_->geometry();
    if (placement.maximized)
        window_->setWindowState(window_->windowState() | Qt::WindowMaximized);
    // Installed last, so events sent while placing the window above do not reach eventFilter.
    window_->installEventFilter(this);
}

WindowPlacementKeeper::~WindowPlacementKeeper() = default;

bool WindowPlacementKeeper::eventFilter(QObject *watched, QEvent *event) {
    if (watched != window_)
        return false;
    switch (event->type()) {
    case QEvent::Show:
        if (!shown_) {
            shown_ = true;
            fitFrame();
        }
        break;
    case QEvent::Move:
    case QEvent::Resize:
    case QEvent::WindowStateChange:
        // Each such event replaces the pending alarm: moves at 0, 200 and 400 ms lead to one save
        // at 900 ms.
        if (window_->windowState() == Qt::WindowNoState)
            normalGeometry_ = window_->geometry();
        // Before the first show these are only the placement made above.
        if (window_->isVisible())
            pendingSave_ = clock_.schedule(saveDelay, [this] { save(); });
        break;
    case QEvent::Close:
        pendingSave_.reset();
        save();
        break;
    default:
        break;
    }
    // The window still handles each event itself.
    return false;
}

void WindowPlacementKeeper::fitFrame() {
    // The decoration is known once the window is on screen; until then only the inside was placed.
    if (window_->windowState() != Qt::WindowNoState)
        return;
    const QRect inside = window_->geometry();
    const QRect outside = window_->frameGeometry();
    // Each margin is the gap between inner and outer edge: an inside top of 130 and an outside top
    // of 100 give a top margin of 30.
    const QMargins frame(inside.left() - outside.left(), inside.top() - outside.top(),
                         outside.right() - inside.right(), outside.bottom() - inside.bottom());
    if (frame.isNull())
        return;
    const std::vector<QRect> areas = availableAreas();
    const WindowPlacement fitted = placeWindow(areas, WindowPlacement{inside}, frame);
    const QRect area = areaHolding(areas, fitted.geometry);
    if (area.isValid())
        window_->setMinimumSize(minimumWindowSizeWithin(area.marginsRemoved(frame)));
    if (fitted.geometry != inside)
        window_->setGeometry(fitted.geometry);
}

std::optional<WindowPlacement> WindowPlacementKeeper::load() const {
    try {
        const auto preferences = openPreferencesChecked(opener_);
        if (!preferences->contains(QLatin1String(appWindowGeometryKey)))
            return std::nullopt;
        // The geometry key alone decides whether a placement was stored.
        return WindowPlacement{preferences->value(QLatin1String(appWindowGeometryKey)).toRect(),
                               preferences->value(QLatin1String(appWindowMaximizedKey)).toBool()};
    } catch (const PreferencesError &error) {
        logLine(QStringLiteral("⚠️ Window placement not restored: ") +
                QString::fromUtf8(error.what()));
        return std::nullopt;
    }
}

void WindowPlacementKeeper::save() {
    pendingSave_.reset();
    // While maximised or minimised, the current geometry is not the one to return to, so the
    // remembered one is stored instead.
    const Qt::WindowStates state = window_->windowState();
    if (state == Qt::WindowNoState)
        normalGeometry_ = window_->geometry();
    const QRect geometry = normalGeometry_;
    try {
        const auto preferences = openPreferencesChecked(opener_);
        if (geometry.isValid())
            preferences->setValue(QLatin1String(appWindowGeometryKey), geometry);
        // Testing the flag, not the whole state, keeps a window that was maximised and then
        // minimised stored as maximised.
        preferences->setValue(QLatin1String(appWindowMaximizedKey),
                              state.testFlag(Qt::WindowMaximized));
        syncPreferencesChecked(*preferences);
    } catch (const PreferencesError &error) {
        logLine(QStringLiteral("⚠️ Window placement not saved: ") +
                QString::fromUtf8(error.what()));
    }
}

}  // namespace app
