#pragma once

// Line icons: SVG files on a 24 × 24 grid (icons/*.svg, built into the library as resources),
// rendered at the painter's device resolution and tinted with the requested colour, so they stay
// sharp at any size and device pixel ratio. IconKind has one value per file (icon_kind.h is
// generated from the folder): adding an icon is adding its SVG.

#include "lib/ui/icon_kind.h"

#include <QColor>
#include <QIcon>
#include <QRectF>

#include <array>
#include <cstddef>

class QPainter;

namespace ui {

// Every kind, in the enum's order.
inline constexpr auto allIconKinds = [] {
    std::array<IconKind, iconKindCount> kinds{};
    for (std::size_t i = 0; i < kinds.size(); ++i)
        kinds[i] = static_cast<IconKind>(i);
    return kinds;
}();

void paintIcon(QPainter &painter, IconKind kind, const QRectF &box, const QColor &color);
// A QIcon of the kind in one colour (for Qt's own widgets).
QIcon makeIcon(IconKind kind, const QColor &color);

}  // namespace ui
