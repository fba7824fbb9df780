/*
 * Supplies the bearer header for "jwt" sign-in records and renews the token behind it. A header
 * request first runs an unforced refresh and then reads the record, so it picks up a token stored
 * a moment earlier. Concurrent refreshes meet in one shared Refresh object, while run() does the
 * work: read the record, decide whether to call, call the endpoint, store the answer. The last
 * refused header is remembered between runs, to spare the server a repeated unforced call.
 */
#include "services/session/jwt_auth_key_provider.h"

#include "protocol/auth_modules/sign_in_core/sign_in_core.h"
#include "protocol/generated/endpoints.h"

namespace app {
namespace {

using protocol::RefreshAuthKeyResult;

// True once now plus the margin has passed the expiry, compared in microseconds; an expired token
// counts too. With a margin of 30 s and an expiry at 100 s, a clock at exactly 70 s gives false
// and one microsecond later gives true.
bool expiresWithin(const protocol::Timestamp &expiry, std::chrono::milliseconds margin,
                   const async::Clock &clock) {
    const auto now = std::chrono::duration_cast<std::chrono::microseconds>(
        clock.now().time_since_epoch() + margin);
    return now.count() > expiry.microsecondsSinceEpoch();
}

}  // namespace

QString bearerHeaderValue(const QString &token) {
    return QStringLiteral("Bearer ") + token;
}

JwtAuthKeyProvider::JwtAuthKeyProvider(ReadSignInRecord readAuth,
                                       StoreSignInRecord storeRefreshedAuth,
                                       protocol::EndpointJwtRefresh &refreshEndpoint,
                                       std::chrono::milliseconds refreshMargin, async::Clock &clock)
    : readAuth_(std::move(readAuth))
    , storeRefreshedAuth_(std::move(storeRefreshedAuth))
    , refreshEndpoint_(refreshEndpoint)
    , refreshMargin_(refreshMargin)
    , clock_(clock) {}

QCoro::Task<std::optional<QString>> JwtAuthKeyProvider::authHeaderValue() {
    // The outcome is ignored: after a skipped or failed refresh the header is still built from
    // whatever record is current.
    co_await refreshAuthKey(false);
    const SignInRecordPointer record = co_await readAuth_();
    if (!record)
        co_return std::nullopt;
    co_return bearerHeaderValue(record->token);
}

QCoro::Task<RefreshAuthKeyResult> JwtAuthKeyProvider::refreshAuthKey(bool force) {
    if (running_) {
        // The local copy keeps the Refresh alive, since running_ is reset before the waiters are
        // woken. The force flag of a caller that joins here plays no part.
        const auto shared = running_;
        co_await shared->done.wait();
        if (shared->error)
            std::rethrow_exception(shared->error);
        co_return shared->outcome;
    }
    // Set before the first suspension, so a caller arriving while run() waits finds it and joins.
    const auto refresh = running_ = std::make_shared<Refresh>();
    try {
        refresh->outcome = co_await run(force);
    } catch (...) {
        refresh->error = std::current_exception();
    }
    // Cleared before completion is signalled, so a woken caller that asks again starts a new
    // refresh instead of joining the finished one.
    if (running_ == refresh)
        running_.reset();
    refresh->done.complete();
    if (refresh->error)
        std::rethrow_exception(refresh->error);
    co_return refresh->outcome;
}

QCoro::Task<RefreshAuthKeyResult> JwtAuthKeyProvider::run(bool force) {
    const SignInRecordPointer record = co_await readAuth_();
    if (!record)
        co_return RefreshAuthKeyResult::skipped;
    const QString header = bearerHeaderValue(record->token);
    if (refusedHeader_ != header)
        refusedHeader_.reset();  // the credential has changed since the refusal
    // Force passes over both the remembered refusal and the expiry test, but not the need for a
    // refresh token below. A record with no expiry is left alone unless forced.
    if (!force) {
        if (refusedHeader_)
            co_return RefreshAuthKeyResult::failedUnauthorized;
        if (!record->tokenExpiresAt ||
            !expiresWithin(*record->tokenExpiresAt, refreshMargin_, clock_))
            co_return RefreshAuthKeyResult::skipped;
    }
    if (!record->refreshToken)
        co_return RefreshAuthKeyResult::skipped;

    std::shared_ptr<protocol::SignInRecord> refreshed;
    bool refused = false;
    try {
        refreshed = co_await refreshEndpoint_.refreshAccessToken(*record->refreshToken);
    } catch (const protocol::RefreshTokenNotFoundException &) {
        refused = true;
    } catch (const protocol::RefreshTokenMalformedException &) {
        refused = true;
    } catch (const protocol::RefreshTokenInvalidSecretException &) {
        refused = true;
    } catch (const protocol::RefreshTokenExpiredException &) {
        refused = true;
    } catch (const std::exception &) {
        co_return RefreshAuthKeyResult::failedOther;
    }
    if (refused) {
        // This is the header read before the call, so a record replaced in the meantime does not
        // inherit the refusal.
        refusedHeader_ = header;
        co_return RefreshAuthKeyResult::failedUnauthorized;
    }
    try {
        co_await storeRefreshedAuth_(std::move(refreshed));
    } catch (const std::exception &) {
        // A renewed token that could not be stored counts as a failure, because later reads would
        // not see it.
        co_return RefreshAuthKeyResult::failedOther;
    }
    refusedHeader_.reset();
    co_return RefreshAuthKeyResult::success;
}

}  // namespace app
