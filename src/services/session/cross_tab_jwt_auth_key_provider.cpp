/*
 * Keeps a refused refresh from ending the session until stored sign-in data has been looked at
 * again. Calls for the header value and for a refresh go to one inner provider built on demand.
 * After an unauthorised refusal, the record held before the refresh is compared with the one held
 * after a restore, and a changed token of either kind turns the refusal into success.
 */
#include "services/session/cross_tab_jwt_auth_key_provider.h"

#include "protocol/auth_modules/sign_in_core/sign_in_core.h"
#include "services/core/errors/error_text.h"

namespace app {

using protocol::RefreshAuthKeyResult;

CrossTabJwtAuthKeyProvider::CrossTabJwtAuthKeyProvider(ReadSignInRecord readCurrentAuth,
                                                       StoreSignInRecord storeRefreshedAuth,
                                                       GetRefreshEndpoint getRefreshEndpoint,
                                                       Callback restoreSession,
                                                       Callback onRefreshExhausted,
                                                       async::Clock &clock)
    : readCurrentAuth_(std::move(readCurrentAuth))
    , storeRefreshedAuth_(std::move(storeRefreshedAuth))
    , getRefreshEndpoint_(std::move(getRefreshEndpoint))
    , restoreSession_(std::move(restoreSession))
    , onRefreshExhausted_(std::move(onRefreshExhausted))
    , clock_(clock) {}

JwtAuthKeyProvider &CrossTabJwtAuthKeyProvider::delegate() {
    // The callbacks are copied, not moved, because refreshAuthKey still reads the record through
    // its own copy. The endpoint is asked for here, so constructing this object needs no client
    // yet.
    if (!delegate_)
        delegate_ = std::make_unique<JwtAuthKeyProvider>(
            readCurrentAuth_, storeRefreshedAuth_, getRefreshEndpoint_(),
            JwtAuthKeyProvider::defaultRefreshMargin, clock_);
    return *delegate_;
}

QCoro::Task<std::optional<QString>> CrossTabJwtAuthKeyProvider::authHeaderValue() {
    co_return co_await delegate().authHeaderValue();
}

QCoro::Task<RefreshAuthKeyResult> CrossTabJwtAuthKeyProvider::refreshAuthKey(bool force) {
    // Taken before the refresh, as the restore below may replace the current record and the
    // comparison needs the old one. It may be null.
    const SignInRecordPointer before = co_await readCurrentAuth_();
    const RefreshAuthKeyResult outcome = co_await delegate().refreshAuthKey(force);
    if (outcome != RefreshAuthKeyResult::failedUnauthorized)
        co_return outcome;

    co_await restoreSession_();
    const SignInRecordPointer after = co_await readCurrentAuth_();
    // With token A before and B after the restore, the caller can go on with B. If it is still A,
    // this test fails and the refresh tokens are compared.
    if (after && !after->token.isEmpty() && (!before || after->token != before->token))
        co_return RefreshAuthKeyResult::success;
    if (after && after->refreshToken && (!before || after->refreshToken != before->refreshToken))
        co_return RefreshAuthKeyResult::success;

    std::exception_ptr failure;
    // What the handler throws is logged and goes no further, so the caller still receives
    // failedUnauthorized.
    try {
        co_await onRefreshExhausted_();
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure)
        logFailure(
            QStringLiteral("[CrossTabJwtAuthKeyProvider] failed to handle exhausted refresh: "),
            failure);
    co_return outcome;
}

}  // namespace app
