#include "services/session/providers/session_providers.h"

#include "lib/async/time_limit.h"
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
    answeredEpoch_.reset();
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
    // A load on its way for this session answers this change too: at start the restore and
    // the token refreshed right after it notify one after the other.
    if (signedIn && !(loading_ && loading_->epoch == epoch))
        fetch(epoch, false);
    else if (!signedIn)
        setState(UserValue::data(nullptr));
}

QCoro::Task<> UserState::fetch(int epoch, bool fromBuild) {
    const auto self = shared_from_this();  // alive until the answer is in
    const auto current = [this, epoch] {
        // An answer for an earlier session (signed out, or another account) is dropped.
        return sessionEpoch() == epoch && session_->isSignedIn();
    };
    const std::uint64_t id = ++loadsStarted_;
    loading_ = Load{epoch, id};
    try {
        auto load = async::withTimeLimit(client_->user.findSelf(), loadLimit, clock_);
        auto user = co_await std::move(load);
        if (current()) {
            answeredEpoch_ = epoch;
            setState(UserValue::data(std::move(user)));
        }
    } catch (...) {
        const std::exception_ptr error = std::current_exception();
        logLine((fromBuild ? QStringLiteral("UserState build error: ")
                           : QStringLiteral("UserState listener error: ")) +
                errorText(error));
        // A reload keeps what the server has already said of this session; without that there
        // is no user to show, and no answer that there is none.
        if (current() && answeredEpoch_ != epoch)
            setState(UserValue::error(error, stackTraceOf(error).value_or(QString())));
    }
    if (loading_ && loading_->id == id)
        loading_.reset();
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
        if (sessionEpoch() == epoch) {
            answeredEpoch_ = epoch;
            setState(UserValue::data(std::move(user)));
        }
    } catch (...) {
        if (sessionEpoch() == epoch)
            setState(kept);
        throw;
    }
}

}  // namespace app
