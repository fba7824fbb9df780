/*
 * Fetches the points balance from the server and keeps it while the provider is in use. Each load
 * takes the user id from the session once, sends the request only if there is one, and compares
 * that id again whenever the session reports a change.
 */
#include "shared/account_panel/author_balance.h"

#include "protocol/auth_modules/sign_in_core/sign_in_core.h"
#include "protocol/client/client.h"
#include "protocol/features/socializes/socializes.h"
#include "services/core/core_providers.h"
#include "services/session/session_manager.h"

#include <QObject>
#include <QUuid>

#include <optional>

namespace account_panel {

namespace {

std::optional<QUuid> signedInUser(const app::SessionManager &session) {
    const auto record = session.signInRecord();
    return record ? std::optional<QUuid>(record->authUserId) : std::nullopt;
}

// The client comes in by value, so the coroutine itself keeps it alive while the reply is awaited.
QCoro::Task<AuthorBalancePtr> authorBalance(std::shared_ptr<protocol::Client> client,
                                            bool signedIn) {
    if (!signedIn)
        co_return AuthorBalancePtr();
    AuthorBalancePtr balance;
    try {
        balance = co_await client->user.getAuthorBalance();
    } catch (...) {
        // No balance shown: the tile ends with its chevron.
    }
    co_return balance;
}

}  // namespace

const state::FutureProvider<AuthorBalancePtr> authorBalanceProvider(
    "authorBalanceProvider",
    [](state::Ref &ref) {
        const std::shared_ptr<app::SessionManager> session = ref.read(app::sessionManagerProvider);
        // The id this load belongs to. A session change that leaves the id as it was keeps the
        // loaded balance; only a different id, or none, discards it.
        const std::optional<QUuid> user = signedInUser(*session);
        // The value belongs to one user: another user, or none, loads it again.
        QObject::connect(session.get(), &app::SessionManager::changed, ref.lifetime(),
                         [&ref, session, user] {
                             if (signedInUser(*session) != user)
                                 ref.invalidateSelf();
                         });
        return authorBalance(ref.read(app::clientProvider), user.has_value());
    },
    state::Lifetime::autoDispose);

}  // namespace account_panel
