#pragma once

// The sign-in redirect as a pure rule: signed-out users stay on the sign-in pages, signed-in
// users with a known unbound phone go to the binding page, and signed-in users leave the
// sign-in pages.

#include <QString>

#include <optional>

namespace app {

inline constexpr const char *authPath = "/auth";
inline constexpr const char *bindPhonePath = "/bind-phone";
inline constexpr const char *homePath = "/";

bool isSignInLocation(const QString &location);

// The path to go to instead, or none to stay. `isPhoneBound`: none while not yet known.
std::optional<QString> resolveAuthRouteRedirect(bool isSignedIn, std::optional<bool> isPhoneBound,
                                                const QString &location);

}  // namespace app
