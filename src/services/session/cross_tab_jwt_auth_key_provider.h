#pragma once

// The key provider of the "jwt" strategy. It wraps the JWT key provider and, when a refresh is
// refused as unauthorised, first re-reads the stored record, since another window of the
// application may have renewed the tokens already, and only then declares the session
// exhausted.

#include "services/session/jwt_auth_key_provider.h"

namespace app {

class CrossTabJwtAuthKeyProvider : public protocol::AuthKeyProvider {
public:
    using GetRefreshEndpoint = std::function<protocol::EndpointJwtRefresh &()>;
    using Callback = std::function<QCoro::Task<>()>;

    // The callbacks in the order start-up hands them over: the current in-memory record; the
    // session's update with a renewed record; the token-refresh group of the session's client;
    // the session's restore from storage; what ends an exhausted session.
    CrossTabJwtAuthKeyProvider(ReadSignInRecord readCurrentAuth,
                               StoreSignInRecord storeRefreshedAuth,
                               GetRefreshEndpoint getRefreshEndpoint, Callback restoreSession,
                               Callback onRefreshExhausted,
                               async::Clock &clock = async::Clock::system());

    QCoro::Task<std::optional<QString>> authHeaderValue() override;
    QCoro::Task<protocol::RefreshAuthKeyResult> refreshAuthKey(bool force) override;

private:
    // Built at first use, then kept.
    JwtAuthKeyProvider &delegate();

    ReadSignInRecord readCurrentAuth_;
    StoreSignInRecord storeRefreshedAuth_;
    GetRefreshEndpoint getRefreshEndpoint_;
    Callback restoreSession_;
    Callback onRefreshExhausted_;
    async::Clock &clock_;
    std::unique_ptr<JwtAuthKeyProvider> delegate_;
};

}  // namespace app
