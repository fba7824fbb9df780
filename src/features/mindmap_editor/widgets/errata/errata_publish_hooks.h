#pragma once

// What publishing needs of the application's other areas: the publish confirmation of a
// spectrum, and for errata the product's moderation status dialog and the product caches that a
// publish makes stale. The application fills the provider; until then nothing opens and no
// cache is dropped, each said in the log.

#include "lib/state/state.h"

#include <QCoro/QCoroTask>

#include <cstdint>
#include <functional>
#include <memory>

class QWidget;

namespace protocol {
struct Spectrum;
}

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
    // The publish confirmation of the spectrum, which reloads the author's spectrum list after
    // a publish; done when it closes.
    std::function<QCoro::Task<>(QWidget *context, std::shared_ptr<const protocol::Spectrum>)>
        showPublishDialog;
};

extern const state::Provider<ErrataPublishHooks> errataPublishHooksProvider;

}  // namespace mindmap_editor
