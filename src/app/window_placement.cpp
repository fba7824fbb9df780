/*
 * Chooses where the window opens from the screens' areas and an optional saved placement. Each
 * area is first shrunk by the frame, then the saved geometry is fitted into the area it overlaps
 * most, or centred in the first one.
 */
#include "app/window_placement.h"

#include <algorithm>

namespace app {

namespace {

qint64 overlap(const QRect &a, const QRect &b) {
    const QRect common = a.intersected(b);
    // Widened before multiplying, so a large area cannot overflow int.
    return common.isEmpty() ? 0 : qint64(common.width()) * common.height();
}

QRect centred(const QSize &size, const QRect &area) {
    return QRect(area.x() + (area.width() - size.width()) / 2,
                 area.y() + (area.height() - size.height()) / 2, size.width(), size.height());
}

}  // namespace

QSize minimumWindowSizeWithin(const QRect &availableArea) {
    return minimumWindowSize.boundedTo(availableArea.size());
}

WindowPlacement placeWindow(const std::vector<QRect> &screenAreas,
                            const std::optional<WindowPlacement> &saved, const QMargins &frame) {
    // The geometry fits where its frame fits in the whole area.
    std::vector<QRect> availableAreas;
    for (const QRect &area : screenAreas)
        availableAreas.push_back(area.marginsRemoved(frame));
    const bool usable = saved && saved->geometry.isValid();
    if (availableAreas.empty())
        return usable ? *saved : WindowPlacement{QRect(QPoint(0, 0), preferredWindowSize)};
    if (!usable)
        return {centred(preferredWindowSize.boundedTo(availableAreas.front().size()),
                        availableAreas.front())};

    const QRect &wanted = saved->geometry;
    // Among equal overlaps the first area wins, so a window on no screen has its size fitted to
    // the front area, where it is then centred.
    const auto best = std::max_element(
        availableAreas.begin(), availableAreas.end(),
        [&](const QRect &a, const QRect &b) { return overlap(wanted, a) < overlap(wanted, b); });
    const QSize size =
        wanted.size().boundedTo(best->size()).expandedTo(minimumWindowSizeWithin(*best));
    // On no screen any more (a monitor unplugged): where it was means nothing, so centre it.
    if (overlap(wanted, *best) == 0)
        return {centred(size, availableAreas.front()), saved->maximized};
    // size never exceeds the area, which keeps the upper bound at or above the lower. In an area
    // from 0 with width 1920, a window 1200 wide wanted at 900 moves to 720.
    const int x = std::clamp(wanted.x(), best->left(), best->left() + best->width() - size.width());
    const int y = std::clamp(wanted.y(), best->top(), best->top() + best->height() - size.height());
    return {QRect(QPoint(x, y), size), saved->maximized};
}

}  // namespace app
