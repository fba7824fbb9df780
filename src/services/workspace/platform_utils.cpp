/*
 * Decides by width alone whether two panes fit.
 */
#include "services/workspace/platform_utils.h"

#include <cmath>

namespace tools {

bool shouldUseSplitLayoutByInput(double width) {
    return std::isfinite(width) && width >= splitLayoutMinWidth;
}

}  // namespace tools
