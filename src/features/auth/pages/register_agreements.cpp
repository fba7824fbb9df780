#include "features/auth/pages/register_agreements.h"

#include "services/core/core_providers.h"
#include "services/session/agreement_storage.h"

#include <QCoro/QCoroTask>
#include <QTimer>

namespace auth {

namespace {

// Publishes the stored consent unless the provider went away or the user changed it first.
QCoro::Task<> loadAccepted(RegisterAgreementBase *notifier, std::shared_ptr<bool> disposed,
                           app::AppConfig config, std::shared_ptr<app::AgreementStorage> storage,
                           std::function<void(bool)> publish) {
    const bool accepted = co_await app::hasAcceptedEffectiveVersion(config, storage);
    if (*disposed)
        co_return;
    if (notifier->state() != accepted)
        publish(accepted);
}

}  // namespace

bool RegisterAgreementBase::build(state::Ref &ref) {
    config_ = ref.read(app::appConfigProvider);
    storage_ = ref.read(app::agreementStorageProvider);
    disposed_ = std::make_shared<bool>(false);
    ref.onDispose([disposed = disposed_] { *disposed = true; });
    // On the next turn: the state exists only once build has returned.
    QTimer::singleShot(0, ref.lifetime(), [this, disposed = disposed_] {
        loadAccepted(this, disposed, config_, storage_, [this](bool value) { setState(value); });
    });
    return false;
}

void RegisterAgreementBase::set(bool value) {
    setState(value);
    app::applyAgreementConsent(value, config_, storage_);
}

}  // namespace auth
