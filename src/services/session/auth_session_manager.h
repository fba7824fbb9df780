#pragma once

// The sign-in session of the run: the stored sign-in record, the current one in memory, and
// the client's credentials, which come from the key provider of the record's strategy.

#include "lib/async/clock.h"
#include "protocol/client/auth_key_provider.h"
#include "services/session/session_manager.h"
#include "services/session/sign_in_record_storage.h"

#include <QString>

#include <chrono>
#include <map>
#include <memory>

namespace protocol {
class Client;
}

namespace app {

class CrossTabJwtAuthKeyProvider;
class SessionExpiryHandler;

class AuthSessionManager : public SessionManager,
                           public protocol::AuthKeyProvider,
                           public std::enable_shared_from_this<AuthSessionManager> {
public:
    // Key providers by the record's "authStrategy"; a record of another strategy, or none,
    // sends no authorization header.
    using KeyProviders = std::map<QString, std::shared_ptr<protocol::AuthKeyProvider>>;

    // How long the session initialisation may spend validating a restored record.
    static constexpr std::chrono::milliseconds validationLimit{2'000};

    AuthSessionManager(KeyProviders keyProviders, std::shared_ptr<SignInRecordStorage> storage,
                       async::Clock &clock = async::Clock::system());

    // The session that gives `client` its credentials (attachClient); a std::logic_error when
    // the client has none.
    static std::shared_ptr<AuthSessionManager> of(const protocol::Client &client);

    std::shared_ptr<const protocol::SignInRecord> signInRecord() const override { return record_; }
    // Reads the stored record past the cache, makes it current and notifies.
    QCoro::Task<> restore() override;

    // Writes the record (null: removes it), makes it current and notifies. Fails as the store
    // fails, leaving the current record as it was.
    QCoro::Task<> storeSignInRecord(std::shared_ptr<const protocol::SignInRecord> record);

    // Restores the stored record and, when there is one, validates it within validationLimit:
    // a forced refresh, then the server's word on whether this device is still signed in; a
    // refused refresh or a "no" signs the device out. Answers whether a validated session
    // remains; a client failure during validation answers false and keeps the record. A
    // validation that outlasts the limit fails with async::TimeLimitExceeded.
    QCoro::Task<bool> initialize();

    // Signs this device out on the server, then here. A failing server call is logged and the
    // local sign-out happens anyway. Does nothing when nobody is signed in.
    QCoro::Task<> signOutDevice();

    // Authenticated calls of `client` take their authorization from this session, which in
    // turn reaches the client's endpoint groups through it.
    void attachClient(protocol::Client *client);
    // The attached client; without one a std::logic_error.
    protocol::Client &client() const;

    // protocol::AuthKeyProvider
    QCoro::Task<std::optional<QString>> authHeaderValue() override;
    QCoro::Task<protocol::RefreshAuthKeyResult> refreshAuthKey(bool force) override;

private:
    QCoro::Task<bool> validate();
    protocol::AuthKeyProvider *keyProviderFor(const protocol::SignInRecord *record) const;

    KeyProviders keyProviders_;
    std::shared_ptr<SignInRecordStorage> storage_;
    async::Clock &clock_;
    std::shared_ptr<const protocol::SignInRecord> record_;
    protocol::Client *client_ = nullptr;
};

// The session, its "jwt" key provider and its expiry handler, wired as start-up wires them:
// the key provider's callbacks reach the session manager and the handler only through weak
// links, so nothing keeps itself alive. The caller keeps the result for the run.
struct AuthSession {
    std::shared_ptr<AuthSessionManager> manager;
    std::shared_ptr<CrossTabJwtAuthKeyProvider> keyProvider;
    std::shared_ptr<SessionExpiryHandler> expiryHandler;
};

AuthSession wireAuthSession(std::shared_ptr<SignInRecordStorage> storage, protocol::Client *client,
                            async::Clock &clock = async::Clock::system());

}  // namespace app
