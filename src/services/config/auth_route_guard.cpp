/*
 * Maps sign-in state, phone binding and current path to a redirect, keeping no state. Each target
 * is a path where the same inputs give no further redirect, so navigation settles after one step.
 */
#include "services/config/auth_route_guard.h"

namespace app {

bool isSignInLocation(const QString &location) {
    return location == QLatin1String("/auth") || location == QLatin1String("/phone-login") ||
           location == QLatin1String("/phone-password-login") ||
           location == QLatin1String("/phone-password-setup");
}

std::optional<QString> resolveAuthRouteRedirect(bool isSignedIn, std::optional<bool> isPhoneBound,
                                                const QString &location) {
    const bool onBindPhone = location == QLatin1String(bindPhonePath);
    const bool onSignIn = isSignInLocation(location);
    if (isSignedIn) {
        // While the binding is unknown, both comparisons with true and false fail, so only the
        // sign-in pages redirect, to the home path.
        if (isPhoneBound == false && !onBindPhone)
            return QString::fromLatin1(bindPhonePath);
        if ((isPhoneBound == true && onBindPhone) || onSignIn)
            return QString::fromLatin1(homePath);
        return std::nullopt;
    }
    if (onBindPhone || !onSignIn)
        return QString::fromLatin1(authPath);
    return std::nullopt;
}

}  // namespace app
