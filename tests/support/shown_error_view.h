#pragma once

// The error view a failed load puts on screen.

#include "support/await_task.h"
#include "widgets/shared/app_controls.h"

#include <QWidget>

namespace test_support {

// The error view under `holder` once it shows; null when it never does.
inline app::OnErrorWidget *shownErrorView(const QWidget *holder) {
    app::OnErrorWidget *error = nullptr;
    if (!waitUntil([&] {
            error = holder->findChild<app::OnErrorWidget *>();
            return error && error->isVisible();
        }))
        return nullptr;
    return error;
}

}  // namespace test_support
