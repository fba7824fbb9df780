#pragma once

// What a page shows while its loaded value cannot be shown yet: the failure, with its stack, or
// the centred progress while it loads.

#include "services/core/errors/error_text.h"
#include "widgets/shared/app_controls.h"
#include "widgets/shared/centred_progress.h"

namespace app {

// Hands `display` the error view or the progress, each only when `shown` is not that kind
// already, and gives false; gives true when the value holds something to show.
template <class Value, class Kind, class Display>
bool showFailureOrLoading(const Value &value, Kind shown, Kind error, Kind loading,
                          Display &&display) {
    if (value.hasError()) {
        if (shown != error)
            display(error, new OnErrorWidget(errorText(value.error()), value.stack()));
        return false;
    }
    if (!value.hasData() || !value.value()) {
        if (shown != loading)
            display(loading, centredProgress());
        return false;
    }
    return true;
}

}  // namespace app
