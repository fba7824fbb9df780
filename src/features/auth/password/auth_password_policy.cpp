/*
 * Judges a password in one pass over its UTF-16 units: a class flag latches at the first matching
 * unit, while the ASCII flag falls at the first unit outside 32..126 and stays down.
 */
#include "features/auth/password/auth_password_policy.h"

namespace auth {
namespace {

// The four ranges are what remains of 0x21..0x7E without digits and letters, so a unit falls into
// one class at most; '@' (0x40) ends the second range, just below 'A'.
bool isSpecial(char16_t unit) {
    return (unit >= 0x21 && unit <= 0x2F) || (unit >= 0x3A && unit <= 0x40) ||
           (unit >= 0x5B && unit <= 0x60) || (unit >= 0x7B && unit <= 0x7E);
}

}  // namespace

const std::array<QString, 6> &authPasswordRuleTexts() {
    static const std::array<QString, 6> texts{
        QStringLiteral("至少 12 个字符"),
        QStringLiteral("包含大写字母 (A-Z)"),
        QStringLiteral("包含小写字母 (a-z)"),
        QStringLiteral("包含数字 (0-9)"),
        QStringLiteral("包含半角特殊符号 (例如 !@#$)"),
        QStringLiteral("仅使用英文半角字符"),
    };
    return texts;
}

AuthPasswordPolicyEvaluation evaluateAuthPasswordPolicy(const QString &password) {
    AuthPasswordPolicyEvaluation evaluation;
    evaluation.hasMinLength = password.size() >= authPasswordMinLength;
    // Every unit of a surrogate pair lies above 126, so checking units checks code points.
    bool allAscii = !password.isEmpty();
    for (const QChar character : password) {
        const char16_t unit = character.unicode();
        evaluation.hasUppercase |= unit >= u'A' && unit <= u'Z';
        evaluation.hasLowercase |= unit >= u'a' && unit <= u'z';
        evaluation.hasDigits |= unit >= u'0' && unit <= u'9';
        evaluation.hasSpecialChars |= isSpecial(unit);
        allAscii = allAscii && unit >= 32 && unit <= 126;
    }
    evaluation.isAllAscii = allAscii;
    return evaluation;
}

}  // namespace auth
