#include "app/feature_errors.h"

#include <cstdio>

int main() {
    app::registerFeatureErrorRules();
    // The application view does not exist yet; say so rather than open an empty window.
    std::fputs("spectrum-client: there is nothing to show yet; the application view has not been "
               "built.\n",
               stderr);
    return 1;
}
