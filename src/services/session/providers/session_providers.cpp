#include "services/session/providers/session_providers.h"

#include "protocol/auth_modules/sign_in_core/sign_in_core.h"
#include "protocol/client/client.h"
#include "services/core/app_log.h"
#include "services/core/core_providers.h"
#include "services/core/errors/error_text.h"
#include "services/session/session_manager.h"

#include <QMetaObject>

#include <stdexcept>

namespace app {

// ---- AppKey ----------------------------------------------------------------------------------

namespace {

AppScopeKey freshKey() {
    static std::uint64_t made = 0;
    return AppScopeKey{++made};
}

}  // namespace

void AppKey::reset() {
    setState(freshKey());
}

AppScopeKey AppKey::build(state::Ref &) {
    return freshKey();
}

// ---- UserState -------------------------------------------------------------------------------

UserValue UserState::build(state::Ref &ref) {
    client_ = ref.read(clientProvider);
    session_ = ref.read(sessionManagerProvider);
    wasSignedIn_ = session_->isSignedIn();
    QObject::connect(session_.get(), &SessionManager::changed, ref.lifetime(),
                     [this] { onSessionChange(); });
    if (!wasSignedIn_)
        return UserValue::data(nullptr);
    // Started from the event loop, once the loading state is in place.
    QMetaObject::invokeMethod(
        ref.lifetime(),
        [self = shared_from_this(), epoch = sessionEpoch()] { self->fetch(epoch, true); },
        Qt::QueuedConnection);
    return UserValue::loading();
}

int UserState::sessionEpoch() {
    const auto record = session_->signInRecord();
    return epoch_.observe(record ? std::optional<QUuid>(record->authUserId) : std::nullopt);
}

void UserState::onSessionChange() {
    const bool signedIn = session_->isSignedIn();
    const int epoch = sessionEpoch();
    if (signedIn && !wasSignedIn_)
        for (const state::ProviderBase *provider : restartedOnSignIn_)
            ref().invalidate(*provider);
    wasSignedIn_ = signedIn;
    if (signedIn)
        fetch(epoch, false);
    else
        setState(UserValue::data(nullptr));
}

QCoro::Task<> UserState::fetch(int epoch, bool fromBuild) {
    const auto self = shared_from_this();  // alive until the answer is in
    try {
        auto user = co_await client_->user.findSelf();
        // An answer for an earlier session (signed out, or another account) is dropped.
        if (sessionEpoch() == epoch && session_->isSignedIn())
            setState(UserValue::data(std::move(user)));
    } catch (...) {
        logLine((fromBuild ? QStringLiteral("UserState build error: ")
                           : QStringLiteral("UserState listener error: ")) +
                errorText(std::current_exception()));
        if (fromBuild && sessionEpoch() == epoch && session_->isSignedIn())
            setState(UserValue::data(nullptr));
    }
}

QCoro::Task<> UserState::addUser(std::optional<QString> inviteCode, std::optional<bool> isAuthor,
                                 std::optional<QString> pilotEnrollmentToken,
                                 std::optional<QString> utmContent) {
    // The server takes the role as a required boolean: without one there is nothing to send.
    if (!isAuthor)
        throw std::invalid_argument("UserState.addUser: no role was picked");
    const auto self = shared_from_this();
    const UserValue kept = state();
    const int epoch = sessionEpoch();
    setState(UserValue::loading(kept.value()));
    try {
        auto user =
            co_await client_->user.addUser(*isAuthor, inviteCode, utmContent, pilotEnrollmentToken);
        co_await session_->restore();
        if (sessionEpoch() == epoch)
            setState(UserValue::data(std::move(user)));
    } catch (...) {
        if (sessionEpoch() == epoch)
            setState(kept);
        throw;
    }
}

}  // namespace app
