#pragma once

// The program's scroll bars: a thin rounded handle on a clear groove, without arrow buttons, in
// the colours of the theme of the window a bar stands in. One style on the application draws every
// bar, so that no scroll area, list or text view can be built with the platform's bar.

namespace ui {

inline constexpr int scrollBarThickness = 8;
inline constexpr int scrollBarHandleMinLength = 32;

// Puts the style on the application once; later calls do nothing. Every theme host calls it.
void installThemedScrollBars();

}  // namespace ui
