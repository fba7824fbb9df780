#include "features/spectrum_management/products/product_grid_layout.h"

namespace spectrum_management {

ProductGridLayout productGridLayout(int width) {
    ProductGridLayout layout;
    // A spectrum card reads well from about 260 px wide; below 600 one column fits a phone-sized
    // window without crushing the title.
    if (width >= 1400)
        layout.columns = 4;
    else if (width >= 1000)
        layout.columns = 3;
    else if (width >= 600)
        layout.columns = 2;
    else
        layout.columns = 1;
    return layout;
}

}  // namespace spectrum_management
