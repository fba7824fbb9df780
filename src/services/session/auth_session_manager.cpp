/*
 * Keeps the current sign-in record in memory beside the stored one and lends the client its
 * credentials. wireAuthSession() ties manager, key provider and expiry handler together and
 * attaches the client, after which initialize() can restore the record and check it with the
 * server. Requests for a header or a refresh are passed on to the provider chosen by the record's
 * strategy. The record changes in restore() and storeSignInRecord(), which both emit changed() for
 * listeners.
 */
#include "services/session/auth_session_manager.h"

#include "lib/async/time_limit.h"
#include "protocol/auth_modules/sign_in_core/sign_in_core.h"
#include "protocol/client/client.h"
#include "protocol/client/client_exceptions.h"
#include "protocol/client/sign_in_status.h"
#include "protocol/generated/endpoints.h"
#include "services/core/app_log.h"
#include "services/session/cross_tab_jwt_auth_key_provider.h"
#include "services/session/session_expiry_handler.h"

#include <stdexcept>

namespace app {

using protocol::RefreshAuthKeyResult;

AuthSessionManager::AuthSessionManager(KeyProviders keyProviders,
                                       std::shared_ptr<SignInRecordStorage> storage,
                                       async::Clock &clock)
    : keyProviders_(std::move(keyProviders))
    , storage_(std::move(storage))
    , clock_(clock) {}

QCoro::Task<> AuthSessionManager::restore() {
    storage_->clearCache();
    record_ = co_await storage_->get();
    emit changed();
}

// Works because attachClient() installed the manager itself as the client's key provider, so the
// cast finds the same object again.
std::shared_ptr<AuthSessionManager> AuthSessionManager::of(const protocol::Client &client) {
    auto session = std::dynamic_pointer_cast<AuthSessionManager>(client.authKeyProvider());
    if (!session)
        throw std::logic_error("The client's credentials do not come from a session manager");
    return session;
}

QCoro::Task<>
AuthSessionManager::storeSignInRecord(std::shared_ptr<const protocol::SignInRecord> record) {
    co_await storage_->set(record);
    record_ = std::move(record);
    // Emitted after record_ is set, so a slot that calls signInRecord() sees the new record.
    emit changed();
}

QCoro::Task<bool> AuthSessionManager::initialize() {
    co_await restore();
    if (!record_)
        co_return false;
    // The limit covers the validation alone; the time spent in restore() above does not count.
    co_return co_await async::withTimeLimit(validate(), validationLimit, clock_);
}

QCoro::Task<bool> AuthSessionManager::validate() {
    try {
        // Just this one result ends the session here. Others, such as skipped, go on to the status
        // check below.
        if (co_await refreshAuthKey(true) == RefreshAuthKeyResult::failedUnauthorized) {
            co_await signOutDevice();
            co_return false;
        }
        if (!co_await protocol::isSignedIn(client().modules.authCore.status)) {
            co_await signOutDevice();
            co_return false;
        }
        co_return true;
    } catch (const protocol::ClientRequestException &) {
        // The record stays, so a later start can validate it again. Exceptions of other types pass
        // through to the caller of initialize().
        co_return false;
    }
}

QCoro::Task<> AuthSessionManager::signOutDevice() {
    if (!record_)
        co_return;
    try {
        // Called while record_ is still set, because authHeaderValue() needs it to authenticate
        // this very call.
        co_await protocol::signOutDevice(client().modules.authCore.status);
    } catch (const protocol::ClientRequestException &error) {
        logLine(QStringLiteral("⚠️ Device sign-out on the server failed (status %1); "
                               "signing out on this device only")
                    .arg(error.statusCode()));
    } catch (const std::exception &) {
        logLine(QStringLiteral("⚠️ Device sign-out on the server failed; "
                               "signing out on this device only"));
    }
    co_await storeSignInRecord(nullptr);
}

void AuthSessionManager::attachClient(protocol::Client *client) {
    client_ = client;
    // The aliasing constructor shares ownership of the manager while pointing at its
    // AuthKeyProvider base. shared_from_this() throws unless a shared_ptr already owns the
    // manager, so this cannot move into the constructor. The client pointer is not owned and must
    // stay valid while it is used.
    client->setAuthKeyProvider(
        std::shared_ptr<protocol::AuthKeyProvider>(shared_from_this(), this));
}

protocol::Client &AuthSessionManager::client() const {
    if (!client_)
        throw std::logic_error("The session manager has no client attached");
    return *client_;
}

protocol::AuthKeyProvider *
AuthSessionManager::keyProviderFor(const protocol::SignInRecord *record) const {
    if (!record)
        return nullptr;
    const auto found = keyProviders_.find(record->authStrategy);
    return found == keyProviders_.end() ? nullptr : found->second.get();
}

QCoro::Task<std::optional<QString>> AuthSessionManager::authHeaderValue() {
    protocol::AuthKeyProvider *provider = keyProviderFor(record_.get());
    if (!provider)
        co_return std::nullopt;
    co_return co_await provider->authHeaderValue();
}

QCoro::Task<RefreshAuthKeyResult> AuthSessionManager::refreshAuthKey(bool force) {
    protocol::AuthKeyProvider *provider = keyProviderFor(record_.get());
    // Nobody signed in and an unknown strategy both end here, without an error.
    if (!provider)
        co_return RefreshAuthKeyResult::skipped;
    co_return co_await provider->refreshAuthKey(force);
}

AuthSession wireAuthSession(std::shared_ptr<SignInRecordStorage> storage, protocol::Client *client,
                            async::Clock &clock) {
    // The key provider is made before the session manager and the handler, so its callbacks
    // find them through these holders.
    struct Links {
        std::weak_ptr<AuthSessionManager> manager;
        std::weak_ptr<SessionExpiryHandler> expiryHandler;
    };
    const auto links = std::make_shared<Links>();
    // Callers use the returned pointer within one full expression, so the manager stays alive
    // across a co_await in it.
    const auto manager = [links] {
        auto locked = links->manager.lock();
        if (!locked)
            throw std::logic_error("The session manager is gone");
        return locked;
    };

    auto keyProvider = std::make_shared<CrossTabJwtAuthKeyProvider>(
        [manager]() -> QCoro::Task<SignInRecordPointer> { co_return manager()->signInRecord(); },
        [manager](SignInRecordPointer record) -> QCoro::Task<> {
            co_await manager()->storeSignInRecord(std::move(record));
        },
        [manager]() -> protocol::EndpointJwtRefresh & {
            return manager()->client().endpointOfType<protocol::EndpointJwtRefresh>();
        },
        [manager]() -> QCoro::Task<> { co_await manager()->restore(); },
        [links]() -> QCoro::Task<> {
            // Unlike a missing manager, a missing handler is no error: the notice is dropped.
            if (const auto handler = links->expiryHandler.lock())
                co_await handler->handleRefreshUnauthorizedExhausted();
        },
        clock);

    auto session = std::make_shared<AuthSessionManager>(
        AuthSessionManager::KeyProviders{{QStringLiteral("jwt"), keyProvider}}, std::move(storage),
        clock);
    // Filled before the client is attached, so the callbacks find the manager from the first
    // authenticated call on.
    links->manager = session;
    session->attachClient(client);
    auto expiryHandler = std::make_shared<SessionExpiryHandler>(session);
    links->expiryHandler = expiryHandler;
    return {std::move(session), std::move(keyProvider), std::move(expiryHandler)};
}

}  // namespace app
