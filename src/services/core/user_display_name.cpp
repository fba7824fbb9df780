/*
 * Chooses the name shown for a user, falling back from user name to full name to a fixed text. The
 * user overload handles a missing user or profile and leaves the rest to the profile overload.
 */
#include "services/core/user_display_name.h"

#include "protocol/auth_modules/sign_in_core/sign_in_core.h"
#include "protocol/features/user/user.h"

namespace app {

QString
resolvePublicProfileDisplayName(const std::shared_ptr<protocol::SignInUserProfile> &profile) {
    if (!profile)
        return QStringLiteral("该用户已注销");
    // Trimmed before the test, so a blank name counts as absent: user name "  " with full name
    // "Ann" gives "Ann".
    const QString userName = profile->userName.value_or(QString()).trimmed();
    if (!userName.isEmpty())
        return userName;
    const QString fullName = profile->fullName.value_or(QString()).trimmed();
    if (!fullName.isEmpty())
        return fullName;
    return QStringLiteral("未命名用户");
}

QString resolvePublicUserDisplayName(const std::shared_ptr<protocol::User> &user) {
    if (!user || !user->userProfile)
        return QStringLiteral("该用户已注销");
    return resolvePublicProfileDisplayName(user->userProfile);
}

}  // namespace app
