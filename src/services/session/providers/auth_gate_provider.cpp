#include "services/session/providers/auth_gate_provider.h"

#include "protocol/auth_modules/sign_in_core/sign_in_core.h"
#include "protocol/client/client.h"
#include "services/core/core_providers.h"
#include "services/session/session_manager.h"

#include <QMetaObject>

namespace app {

std::shared_ptr<const AuthGateState> AuthGate::build(state::Ref &ref) {
    client_ = ref.read(clientProvider);
    session_ = ref.read(sessionManagerProvider);
    lastSeenEpoch_ = sessionEpoch();
    QObject::connect(session_.get(), &SessionManager::changed, ref.lifetime(),
                     [this] { onAuthChange(); });
    // Started from the event loop, once the initial state is in place.
    if (session_->isSignedIn())
        QMetaObject::invokeMethod(
            ref.lifetime(), [self = shared_from_this()] { self->refreshIfAuthenticated(false); },
            Qt::QueuedConnection);
    return std::make_shared<const AuthGateState>();
}

int AuthGate::sessionEpoch() {
    const auto record = session_->signInRecord();
    return epoch_.observe(record ? std::optional<QUuid>(record->authUserId) : std::nullopt);
}

QCoro::Task<> AuthGate::refreshPhoneBinding() {
    co_await refreshIfAuthenticated(true);
}

QCoro::Task<> AuthGate::refreshIfAuthenticated(bool force) {
    const auto self = shared_from_this();  // the gate outlives the check it runs
    if (!session_->isSignedIn()) {
        setPhoneBound(std::nullopt);
        co_return;
    }
    const int epoch = sessionEpoch();
    // A check begun for an earlier session neither blocks this one nor answers for it.
    if (inFlight_ && inFlight_->epoch == epoch) {
        if (force) {
            const auto running = inFlight_->done;
            co_await running->wait();
        }
        co_return;
    }
    const auto done = std::make_shared<async::Completion>();
    inFlight_ = Check{epoch, done};
    try {
        const bool bound = co_await client_->phoneBind.isPhoneBound();
        if (sessionEpoch() == epoch && session_->isSignedIn()) {
            answeredEpoch_ = epoch;
            setPhoneBound(bound);
        }
    } catch (...) {
        // The gate keeps what it knows; the next change or refresh asks again.
    }
    if (inFlight_ && inFlight_->done == done)
        inFlight_.reset();
    done->complete();
}

void AuthGate::setPhoneBound(std::optional<bool> value, bool forceNotify) {
    const std::shared_ptr<const AuthGateState> current = state();
    if (!forceNotify && value == current->phoneBound)
        return;
    setState(std::make_shared<const AuthGateState>(AuthGateState{value, current->revision + 1}));
}

void AuthGate::onAuthChange() {
    if (!session_->isSignedIn()) {
        setPhoneBound(std::nullopt, true);
        lastSeenEpoch_ = sessionEpoch();
        return;
    }
    // Another user's answer is not this user's: a new session starts from "not known".
    const int epoch = sessionEpoch();
    const bool sameSession = epoch == lastSeenEpoch_;
    lastSeenEpoch_ = epoch;
    setPhoneBound(sameSession ? state()->phoneBound : std::nullopt, true);
    // A token update does not change the account's binding: what the server said of this
    // session stands (binding a phone asks again through refreshPhoneBinding).
    if (answeredEpoch_ != epoch)
        refreshIfAuthenticated(false);
}

}  // namespace app
