#pragma once

// The grid of published products on the products page and the dashboard: a fixed column count
// chosen by the width, cells shaped to hold a spectrum card.

namespace spectrum_management {

struct ProductGridLayout {
    int columns = 1;
    int spacing = 16;
    // Width over height of a cell.
    double cellAspect = 0.9;
};

ProductGridLayout productGridLayout(int width);

}  // namespace spectrum_management
