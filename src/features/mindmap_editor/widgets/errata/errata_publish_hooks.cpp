/*
 * Provides default publish hooks that only write a log line, so each of the three can be called
 * before real ones are installed. The two dialog hooks finish without suspending, so a caller that
 * awaits them goes straight on, and the cache hook returns with nothing dropped.
 */
#include "features/mindmap_editor/widgets/errata/errata_publish_hooks.h"

#include "protocol/features/spectrum/general/general.h"
#include "services/core/app_log.h"

namespace mindmap_editor {

const state::Provider<ErrataPublishHooks>
    errataPublishHooksProvider("errataPublishHooksProvider", [](state::Ref &) {
        ErrataPublishHooks hooks;
        hooks.showModerationStatusDialog = [](QWidget *, std::int64_t spectrumProductId,
                                              bool) -> QCoro::Task<> {
            app::logLine(QStringLiteral("[errata] no moderation status dialog is installed: ") +
                         QString::number(spectrumProductId));
            co_return;
        };
        hooks.invalidateProductCaches = [](state::Container &, std::int64_t spectrumProductId) {
            app::logLine(QStringLiteral("[errata] no product caches are installed: ") +
                         QString::number(spectrumProductId));
        };
        hooks.showPublishDialog =
            [](QWidget *, std::shared_ptr<const protocol::Spectrum> spectrum) -> QCoro::Task<> {
            // A null spectrum, or one without an id, leaves the text after the colon empty.
            app::logLine(QStringLiteral("[publish] no publish dialog is installed: ") +
                         (spectrum && spectrum->id ? QString::number(*spectrum->id) : QString()));
            co_return;
        };
        return hooks;
    });

}  // namespace mindmap_editor
