#pragma once

// The one password policy of every sign-in page: six rules, checked as the user types.

#include <QString>

#include <array>

namespace auth {

struct AuthPasswordPolicyEvaluation {
    bool hasMinLength = false;     // at least 12 UTF-16 code units
    bool hasUppercase = false;     // A-Z
    bool hasLowercase = false;     // a-z
    bool hasDigits = false;        // 0-9
    bool hasSpecialChars = false;  // ASCII punctuation; the space does not count
    bool isAllAscii = false;       // not empty, every code point printable ASCII (space included)

    bool allRulesMet() const {
        return hasMinLength && hasUppercase && hasLowercase && hasDigits && hasSpecialChars &&
               isAllAscii;
    }
    friend bool operator==(const AuthPasswordPolicyEvaluation &,
                           const AuthPasswordPolicyEvaluation &) = default;
};

inline constexpr int authPasswordMinLength = 12;

// The rules as the rule list shows them, in the order of the fields above.
const std::array<QString, 6> &authPasswordRuleTexts();

// Only ASCII letters and digits count as such: letters of other scripts or with accents match
// no class.
AuthPasswordPolicyEvaluation evaluateAuthPasswordPolicy(const QString &password);

}  // namespace auth
