#include "services/contacts/signed_in_user.h"

#include "protocol/auth_modules/sign_in_core/sign_in_core.h"
#include "services/session/session_manager.h"

namespace contacts {

namespace {

std::optional<QUuid> userIdOf(const app::SessionManager &session) {
    const auto record = session.signInRecord();
    if (!record)
        return std::nullopt;
    return record->authUserId;
}

}  // namespace

std::optional<QUuid> SignedInUserId::build(state::Ref &ref) {
    const std::shared_ptr<app::SessionManager> session = ref.read(app::sessionManagerProvider);
    // A token refresh of the same user leaves the value, and so its watchers, as they are.
    QObject::connect(session.get(), &app::SessionManager::changed, ref.lifetime(),
                     [this, session] { setState(userIdOf(*session)); });
    return userIdOf(*session);
}

}  // namespace contacts
