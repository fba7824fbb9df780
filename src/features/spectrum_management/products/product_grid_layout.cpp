/*
 * Works out column count, cell width and left offset from a width alone.
 */
#include "features/spectrum_management/products/product_grid_layout.h"

#include <algorithm>

namespace spectrum_management {

ProductGridLayout productGridLayout(int width) {
    ProductGridLayout layout;
    const int room = std::max(0, width);
    // At 1000: 1016 / 348 gives 2 columns, the fair 492 is capped at 344, 704 is used and left is
    // 148.
    layout.columns = std::max(1, (room + layout.spacing) / (layout.minCellWidth + layout.spacing));
    const double fair = (room - layout.spacing * (layout.columns - 1)) / double(layout.columns);
    layout.cellWidth = std::min<double>(fair, layout.maxCellWidth);
    const double used = layout.cellWidth * layout.columns + layout.spacing * (layout.columns - 1);
    layout.left = (room - used) / 2;
    return layout;
}

}  // namespace spectrum_management
