#pragma once

// The live check of the password being typed on one screen.

#include "features/auth/password/auth_password_policy.h"
#include "lib/state/state.h"

#include <QString>

namespace auth {

// The rule ticks shown; before any input only "仅使用英文半角字符" is ticked.
struct PasswordState {
    bool hasMinLength = false;
    bool hasUppercase = false;
    bool hasLowercase = false;
    bool hasDigits = false;
    bool hasSpecialChars = false;
    bool isAllAscii = true;

    static PasswordState fromEvaluation(const AuthPasswordPolicyEvaluation &evaluation);
    bool allRulesMet() const;
    // "PasswordState(hasMinLength: false, …, isAllAscii: true)"
    QString toString() const;
    friend bool operator==(const PasswordState &, const PasswordState &) = default;
};

class PasswordValidation : public state::Notifier<PasswordState> {
public:
    // Replaces the state with the evaluation of the password.
    void validate(const QString &password);

protected:
    PasswordState build(state::Ref &) override { return PasswordState{}; }
};

// One per screen: it goes back to the initial state once no view watches it.
inline const state::NotifierProvider<PasswordValidation>
    passwordValidationProvider("passwordValidationProvider", state::Lifetime::autoDispose);

}  // namespace auth
