#pragma once

// The bearer-token key provider of "jwt" sign-in records: the authorization header of the
// current record, and its renewal through the token-refresh endpoint ahead of expiry.

#include "lib/async/clock.h"
#include "lib/async/completion.h"
#include "protocol/client/auth_key_provider.h"

#include <chrono>
#include <functional>
#include <memory>

namespace protocol {
class EndpointJwtRefresh;
struct SignInRecord;
}  // namespace protocol

namespace app {

using SignInRecordPointer = std::shared_ptr<const protocol::SignInRecord>;
using ReadSignInRecord = std::function<QCoro::Task<SignInRecordPointer>()>;
using StoreSignInRecord = std::function<QCoro::Task<>(SignInRecordPointer)>;

// "Bearer <access token>".
QString bearerHeaderValue(const QString &token);

// One refresh runs at a time and every caller that asks meanwhile shares its outcome.
//
// Without force a refresh is skipped unless the token expires within the margin, and a refresh
// asked again with the header that was last refused gives that refusal again without a call.
// A record without a refresh token is never refreshed. The refresh call itself goes without
// the authorization header; the server's refresh-token refusals give failedUnauthorized, every
// other failure failedOther.
class JwtAuthKeyProvider : public protocol::AuthKeyProvider {
public:
    static constexpr std::chrono::milliseconds defaultRefreshMargin{30'000};

    JwtAuthKeyProvider(ReadSignInRecord readAuth, StoreSignInRecord storeRefreshedAuth,
                       protocol::EndpointJwtRefresh &refreshEndpoint,
                       std::chrono::milliseconds refreshMargin = defaultRefreshMargin,
                       async::Clock &clock = async::Clock::system());

    // Refreshes without force first, then answers the current record's bearer header, or none
    // when nobody is signed in.
    QCoro::Task<std::optional<QString>> authHeaderValue() override;
    QCoro::Task<protocol::RefreshAuthKeyResult> refreshAuthKey(bool force) override;

private:
    struct Refresh {
        async::Completion done;
        protocol::RefreshAuthKeyResult outcome = protocol::RefreshAuthKeyResult::failedOther;
        std::exception_ptr error;
    };

    QCoro::Task<protocol::RefreshAuthKeyResult> run(bool force);

    ReadSignInRecord readAuth_;
    StoreSignInRecord storeRefreshedAuth_;
    protocol::EndpointJwtRefresh &refreshEndpoint_;
    std::chrono::milliseconds refreshMargin_;
    async::Clock &clock_;
    std::shared_ptr<Refresh> running_;
    // The header whose refresh the server last refused.
    std::optional<QString> refusedHeader_;
};

}  // namespace app
