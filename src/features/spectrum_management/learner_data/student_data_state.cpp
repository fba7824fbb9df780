/*
 * Fetches a learner's own data through the client's viewerAccess calls, one request per build. The
 * copy list and the drill-down statistics let a failure pass to the notifier base, while the
 * single copy logs it and yields a null pointer, so its watcher has to treat null as an ordinary
 * value.
 */
#include "features/spectrum_management/learner_data/student_data_state.h"

#include "protocol/client/client.h"
#include "protocol/features/spectrum/analytics/analytics.h"
#include "protocol/features/spectrum/production/production.h"
#include "services/core/app_log.h"
#include "services/core/core_providers.h"
#include "services/core/errors/error_text.h"

namespace spectrum_management {

QCoro::Task<LearningSpectrumList> StudentDataAccesses::buildAsync(state::Ref &ref) {
    const auto client = ref.read(app::clientProvider);
    co_return co_await client->viewerAccess.getAccesses();
}

QCoro::Task<std::shared_ptr<protocol::DrillDownStats>>
StudentDataDrillStats::buildAsync(state::Ref &ref) {
    const auto client = ref.read(app::clientProvider);
    co_return co_await client->viewerAccess.getMyDrillDownStats(spectrumId_);
}

QCoro::Task<std::shared_ptr<protocol::LearningSpectrum>>
StudentDataLearningSpectrum::buildAsync(state::Ref &ref) {
    const auto client = ref.read(app::clientProvider);
    // The await stands inside the try, so a failure that arrives after suspension is caught here
    // too, not just one thrown while the request is made.
    try {
        co_return co_await client->viewerAccess.getLearningSpectrum(learningSpectrumId_);
    } catch (...) {
        app::logLine(QStringLiteral("StudentDataLearningSpectrum: ") +
                     app::errorText(std::current_exception()));
    }
    co_return std::shared_ptr<protocol::LearningSpectrum>();
}

}  // namespace spectrum_management
