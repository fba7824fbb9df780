/*
 * Finishes a sign-in with a new password, using the token and phone kept in the draft. Without a
 * draft it shows the expired notice and returns to "/phone-login". On success the record is
 * stored, the draft cleared and "/" opened; when the request fails, the error is reported and the
 * draft stays, so the password can be sent again.
 */
#include "features/auth/phone/phone_password_setup_page_notifier.h"

#include "features/auth/pages/auth_page_parts.h"
#include "features/auth/phone/phone_password_setup_draft_provider.h"
#include "protocol/auth_modules/sign_in_core/sign_in_core.h"
#include "protocol/client/client.h"
#include "protocol/generated/endpoints.h"
#include "services/core/core_providers.h"
#include "services/core/errors/error_text.h"
#include "services/session/auth_session_manager.h"
#include "widgets/shared/app_controls.h"

#include <QPointer>
#include <QWidget>

namespace auth {

PhonePasswordSetupUiState
PhonePasswordSetupUiState::copyWith(std::optional<bool> isSubmitting_) const {
    PhonePasswordSetupUiState next = *this;
    if (isSubmitting_)
        next.isSubmitting = *isSubmitting_;
    return next;
}

const QString PhonePasswordSetupController::tag =
    QStringLiteral("PhonePasswordSetupController.finishPasswordSetup");
const QString PhonePasswordSetupController::expiredTitle =
    QStringLiteral("验证已过期，请重新验证验证码");

PhonePasswordSetupUiState PhonePasswordSetupController::build(state::Ref &) {
    return {};
}

// ref() itself may throw StateError; that counts as not mounted, so callers get an answer instead
// of an exception.
bool PhonePasswordSetupController::mounted() const {
    try {
        return ref().mounted();
    } catch (const state::StateError &) {
        return false;
    }
}

void PhonePasswordSetupController::abandonDraft() {
    if (mounted())
        ref().notifier(phonePasswordSetupDraftProvider).clear();
}

QCoro::Task<> PhonePasswordSetupController::finishPasswordSetup(QWidget *context,
                                                                QString newPassword) {
    const auto keep = shared_from_this();
    if (state().isSubmitting || !mounted())
        co_return;
    const QPointer<QWidget> page = context;
    // A copy, so the token and phone stay valid during the request even if the draft is cleared
    // meanwhile, as by the back button.
    const std::optional<PhonePasswordSetupDraft> draft =
        ref().read(phonePasswordSetupDraftProvider);
    if (!draft) {
        if (isPageMounted(page)) {
            app::showThemedToast(page, expiredTitle);
            goTo(page, QStringLiteral("/phone-login"));
        }
        co_return;
    }

    // Set before the first wait, so a second submit returns at the check above.
    setState(state().copyWith(true));
    const std::shared_ptr<protocol::Client> client = ref().read(app::clientProvider);
    std::exception_ptr failure;
    try {
        const std::shared_ptr<protocol::SignInRecord> record =
            co_await client->smsIdp.finishLogin(draft->loginToken, draft->phone, newPassword);
        co_await app::AuthSessionManager::of(*client)->storeSignInRecord(record);
        // Cleared only once the record is stored; done earlier, a failed store would leave nothing
        // to retry with.
        abandonDraft();
        if (isPageMounted(page))
            goTo(page, QStringLiteral("/"));
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure && isPageMounted(page))
        reportToPage(page, failure, tag);
    setState(state().copyWith(false));
}

}  // namespace auth
