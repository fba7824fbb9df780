/*
 * Keeps the remembered password in step with who is signed in. Each session change is compared
 * with the last seen user id: a departure or a switch queues a clear, and a present user queues a
 * bind behind it. Both kinds of task go through one Chain, whose drain loop runs them one at a
 * time, since they await the storage and would otherwise interleave on the same entries. Tasks and
 * drain hold shared pointers, so work in progress can finish after the guard is gone.
 */
#include "services/session/auth_password_cache_guard.h"

#include "protocol/auth_modules/sign_in_core/sign_in_core.h"
#include "services/core/app_log.h"
#include "services/core/errors/error_text.h"
#include "services/session/credentials_storage.h"
#include "services/session/session_manager.h"

#include <deque>
#include <functional>

namespace app {
namespace {

// Nobody signed in gives nullopt. The UUID text without braces serves both for the comparison on a
// switch and as the owner id written to the storage.
std::optional<QString> currentAuthUserId(const SessionManager &session) {
    const auto record = session.signInRecord();
    if (!record)
        return std::nullopt;
    return record->authUserId.toString(QUuid::WithoutBraces);
}

}  // namespace

bool shouldClearPasswordCacheOnAuthSwitch(const std::optional<QString> &current,
                                          const std::optional<QString> &previous) {
    if (!previous)
        return false;
    if (!current)
        return true;
    // A record replaced for the same user, as after a key refresh, compares equal and clears
    // nothing.
    return *current != *previous;
}

QCoro::Task<bool> bindRememberedPasswordCacheToAuthUser(std::shared_ptr<CredentialsStorage> storage,
                                                        QString authUserId) {
    co_return co_await storage->bindPasswordCacheToAuthUserId(std::move(authUserId));
}

QCoro::Task<> clearRememberedPasswordCache(std::shared_ptr<CredentialsStorage> storage) {
    co_await storage->clearPasswordCache();
}

// Tasks waiting their turn, and whether one is running. Shared with the running drain, which
// may outlive the guard.
struct AuthPasswordCacheGuard::Chain {
    std::deque<std::function<QCoro::Task<>()>> pending;
    bool running = false;

    static QCoro::Task<> drain(std::shared_ptr<Chain> chain) {
        chain->running = true;
        while (!chain->pending.empty()) {
            // Named, so the task's closure outlives its run.
            const std::function<QCoro::Task<>()> task = std::move(chain->pending.front());
            chain->pending.pop_front();
            std::exception_ptr failure;
            try {
                co_await task();
            } catch (...) {
                failure = std::current_exception();
            }
            if (failure)
                logFailure(QStringLiteral("[AuthCacheGuard] guard task failed: "), failure);
        }
        chain->running = false;
    }

    static void add(const std::shared_ptr<Chain> &chain, std::function<QCoro::Task<>()> task) {
        chain->pending.push_back(std::move(task));
        // A QCoro task starts at once and goes on when its Task object is dropped, so the result
        // needs no owner. A running drain picks the new task up in its loop; a second one would
        // break the serial order.
        if (!chain->running)
            drain(chain);
    }
};

AuthPasswordCacheGuard::AuthPasswordCacheGuard(SessionManager &session,
                                               std::shared_ptr<CredentialsStorage> storage)
    : QObject(&session)
    , session_(session)
    , storage_(std::move(storage))
    , chain_(std::make_shared<Chain>())
    , lastAuthUserId_(currentAuthUserId(session)) {
    connect(&session, &SessionManager::changed, this, &AuthPasswordCacheGuard::onSessionChanged);
    // A user who signed in before the guard existed raises no signal here, so this bind is queued
    // directly.
    if (lastAuthUserId_)
        queueBind(*lastAuthUserId_, true);
}

AuthPasswordCacheGuard::~AuthPasswordCacheGuard() = default;

bool AuthPasswordCacheGuard::isIdle() const {
    return !chain_->running && chain_->pending.empty();
}

void AuthPasswordCacheGuard::queueBind(const QString &authUserId, bool initial) {
    // Captures copies and not the guard, which may be destroyed before the task runs.
    Chain::add(chain_, [storage = storage_, authUserId, initial]() -> QCoro::Task<> {
        if (!co_await bindRememberedPasswordCacheToAuthUser(storage, authUserId))
            co_return;
        logLine((initial ? QStringLiteral("[AuthCacheGuard] initial bind applied for authUserId=")
                         : QStringLiteral("[AuthCacheGuard] password cache bound to authUserId=")) +
                authUserId);
    });
}

void AuthPasswordCacheGuard::queueClear(const QString &previous,
                                        const std::optional<QString> &current) {
    Chain::add(chain_, [storage = storage_, previous, current]() -> QCoro::Task<> {
        co_await clearRememberedPasswordCache(storage);
        logLine(QStringLiteral("[AuthCacheGuard] account switched: ") + previous +
                QStringLiteral(" -> ") + current.value_or(QStringLiteral("null")) +
                QStringLiteral(", password cache cleared."));
    });
}

void AuthPasswordCacheGuard::onSessionChanged() {
    const std::optional<QString> current = currentAuthUserId(session_);
    if (shouldClearPasswordCacheOnAuthSwitch(current, lastAuthUserId_))
        queueClear(*lastAuthUserId_, current);
    // Queued behind the clear, which would otherwise wipe the owner id that this bind writes.
    if (current)
        queueBind(*current, false);
    // Updated last, because the comparison and the clear above need the previous user.
    lastAuthUserId_ = current;
}

AuthPasswordCacheGuard *setupAuthPasswordCacheGuard(SessionManager &session,
                                                    std::shared_ptr<CredentialsStorage> storage) {
    // The session is the QObject parent and deletes the guard; the caller must not.
    return new AuthPasswordCacheGuard(session, std::move(storage));
}

}  // namespace app
