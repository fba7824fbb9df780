/*
 * Turns a password into the state the notifier publishes: validate runs the policy, fromEvaluation
 * copies the six flags across, and setState replaces the previous state.
 */
#include "features/auth/password/password_validation_provider.h"

namespace auth {

PasswordState PasswordState::fromEvaluation(const AuthPasswordPolicyEvaluation &evaluation) {
    // The values go in by position, so their order must follow the fields of PasswordState; all
    // six are bool, so a swapped pair would still compile.
    return {evaluation.hasMinLength, evaluation.hasUppercase,    evaluation.hasLowercase,
            evaluation.hasDigits,    evaluation.hasSpecialChars, evaluation.isAllAscii};
}

bool PasswordState::allRulesMet() const {
    return hasMinLength && hasUppercase && hasLowercase && hasDigits && hasSpecialChars &&
           isAllAscii;
}

QString PasswordState::toString() const {
    const auto text = [](bool value) {
        return value ? QStringLiteral("true") : QStringLiteral("false");
    };
    return QStringLiteral("PasswordState(hasMinLength: ") + text(hasMinLength) +
           QStringLiteral(", hasUppercase: ") + text(hasUppercase) +
           QStringLiteral(", hasLowercase: ") + text(hasLowercase) +
           QStringLiteral(", hasDigits: ") + text(hasDigits) +
           QStringLiteral(", hasSpecialChars: ") + text(hasSpecialChars) +
           QStringLiteral(", isAllAscii: ") + text(isAllAscii) + u')';
}

void PasswordValidation::validate(const QString &password) {
    // An emptied field gives isAllAscii false, unlike the initial state, where it is true.
    setState(PasswordState::fromEvaluation(evaluateAuthPasswordPolicy(password)));
}

}  // namespace auth
