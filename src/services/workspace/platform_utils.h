#pragma once

namespace tools {

inline constexpr double splitLayoutMinWidth = 1100;

// Whether a layout of this width shows two panes side by side: finite and at least 1100.
bool shouldUseSplitLayoutByInput(double width);

}  // namespace tools
