#pragma once

// Colours and sizes of the component set, as plain values: services choose a theme without
// holding widgets. Every colour value lives in palettes.cpp.

#include <QColor>
#include <QPalette>
#include <QString>

namespace ui {

// The theme families, in the order settings list them.
enum class PaletteName { zinc, slate, red, rose, orange, green, blue, yellow, violet };
inline constexpr PaletteName allPalettes[] = {
    PaletteName::zinc, PaletteName::slate,  PaletteName::red,
    PaletteName::rose, PaletteName::orange, PaletteName::green,
    PaletteName::blue, PaletteName::yellow, PaletteName::violet};

QString paletteNameText(PaletteName palette);

enum class Brightness { light, dark };

struct Theme {
    PaletteName palette = PaletteName::zinc;
    bool dark = false;

    QColor background;
    QColor foreground;
    QColor card;  // surfaces: dialogs, sheets, popovers, toasts
    QColor cardForeground;
    QColor primary;
    QColor primaryForeground;
    QColor secondary;
    QColor secondaryForeground;
    QColor muted;  // also the highest surface-container colour
    QColor mutedForeground;
    QColor accent;  // hover and selection grounds
    QColor accentForeground;
    QColor destructive;
    QColor destructiveForeground;
    QColor warning;  // cautions: text and icons on the background
    QColor border;
    QColor input;
    QColor ring;     // keyboard focus
    QColor barrier;  // the shade behind modal dialogs and sheets

    bool operator==(const Theme &) const = default;

    // A theme between a (t = 0) and b (t = 1), colour by colour; palette and brightness are b's
    // from the first step on, so widgets that branch on them settle at once.
    static Theme lerp(const Theme &a, const Theme &b, double t);
    // The matching palette for Qt's own widgets (line edits, combo boxes, scroll bars).
    QPalette toQPalette() const;
};

// The light or dark theme of a family.
const Theme &themeFor(PaletteName palette, Brightness brightness);

// WCAG contrast ratio of two opaque colours, 1 to 21.
double contrastRatio(const QColor &a, const QColor &b);

// Sizes shared by the components (logical pixels; Qt scales them on high-DPI screens).
namespace metrics {
inline constexpr int radius = 8;
inline constexpr int controlHeight = 36;
inline constexpr int smallControlHeight = 32;
inline constexpr int headerHeight = 56;
inline constexpr int iconSize = 18;
inline constexpr int spacing = 8;
}  // namespace metrics

// The spacing scale: gaps between the items of a layout and the margins around them (logical
// pixels). Layouts take their values from here rather than from literals.
namespace space {
inline constexpr int xxs = 4;  // tight groups: header actions, a toast's title and text
inline constexpr int xs = 6;   // a field's label, input and hint
inline constexpr int sm = metrics::spacing;  // controls side by side
inline constexpr int md = 10;                // the items of a form column
inline constexpr int lg = 12;                // header and popover insets, dialog sections
inline constexpr int xl = 16;                // page padding
inline constexpr int xxl = 24;               // dialog padding
}  // namespace space

}  // namespace ui
