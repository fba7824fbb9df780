#pragma once

// Line icons: SVG files on a 24 × 24 grid (icons/*.svg, built into the library as resources),
// rendered at the painter's device resolution and tinted with the requested colour, so they stay
// sharp at any size and device pixel ratio.

#include <QColor>
#include <QIcon>
#include <QRectF>

#include <array>
#include <cstddef>

class QPainter;

namespace ui {

enum class IconKind {
    arrowLeft,
    helpCircle,
    person,
    close,
    videoOff,
    check,
    chevronDown,
    info,
    alertCircle,
    menu,
    eye,
    eyeOff,
    analytics,
    books,
    people,
    image,
    flag,
    warning,
    edit,
    checklist,
    lecture,
    plus,
};

// The last enumerator: allIconKinds runs up to it, so keep it pointing at the last one.
inline constexpr IconKind lastIconKind = IconKind::plus;

inline constexpr auto allIconKinds = [] {
    std::array<IconKind, static_cast<std::size_t>(lastIconKind) + 1> kinds{};
    for (std::size_t i = 0; i < kinds.size(); ++i)
        kinds[i] = static_cast<IconKind>(i);
    return kinds;
}();

void paintIcon(QPainter &painter, IconKind kind, const QRectF &box, const QColor &color);
// A QIcon of the kind in one colour (for Qt's own widgets).
QIcon makeIcon(IconKind kind, const QColor &color);

}  // namespace ui
