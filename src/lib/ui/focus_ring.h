#pragma once

// When a component draws its focus ring: only while the user moves focus with the keyboard, as
// desktop toolkits do. Focus that a click gives shows no ring; focus that Tab, Backtab or a
// shortcut gives shows it; a click anywhere takes it off again. Focus the program moves (a
// dialog opening, a dialog giving focus back) follows the last input.

class QWidget;

namespace ui {

// Whether the widget has focus and should show it with a ring.
bool showsFocusRing(const QWidget *widget);

}  // namespace ui
