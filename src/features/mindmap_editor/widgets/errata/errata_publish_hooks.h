#pragma once

// What publishing errata needs of the application's other areas: the product's moderation
// status dialog, and the product caches that a publish makes stale. The application fills the
// provider; until then the dialog opens nothing and no cache is dropped, each said in the log.

#include "lib/state/state.h"

#include <QCoro/QCoroTask>

#include <cstdint>
#include <functional>

class QWidget;

namespace mindmap_editor {

struct ErrataPublishHooks {
    // showModerationStatusDialog(context, product id, autoRefreshWhilePending); done when the
    // dialog closes.
    std::function<QCoro::Task<>(QWidget *context, std::int64_t spectrumProductId,
                                bool autoRefreshWhilePending)>
        showModerationStatusDialog;
    // Drops the product's published mind map, the author's products, published spectrums and
    // dashboard, so that their next reads fetch them again.
    std::function<void(state::Container &container, std::int64_t spectrumProductId)>
        invalidateProductCaches;
};

extern const state::Provider<ErrataPublishHooks> errataPublishHooksProvider;

}  // namespace mindmap_editor
