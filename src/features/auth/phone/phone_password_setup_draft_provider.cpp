/*
 * Keeps at most one draft as provider state: saving replaces it whole, clearing returns to none.
 */
#include "features/auth/phone/phone_password_setup_draft_provider.h"

namespace auth {

std::optional<PhonePasswordSetupDraft> PhonePasswordSetupDraftController::build(state::Ref &) {
    return std::nullopt;
}

void PhonePasswordSetupDraftController::save(QString loginToken, QString phone,
                                             QString verificationCode) {
    // The fields are in another order than the parameters: phone, code, then token.
    setState(PhonePasswordSetupDraft{std::move(phone), std::move(verificationCode),
                                     std::move(loginToken)});
}

void PhonePasswordSetupDraftController::clear() {
    // Without a draft no state is set.
    if (state())
        setState(std::nullopt);
}

}  // namespace auth
