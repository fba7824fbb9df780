/*
 * Signs in with a phone and password and keeps consent and a busy flag as state. submit() checks
 * consent and input first, then sets the flag, sends the request, stores the returned record and
 * moves to "/". A failure after the flag is set is caught, reported if the page is still mounted,
 * and followed by dropping the flag, so the form can be used again.
 */
#include "features/auth/phone/phone_password_login_page_notifier.h"

#include "features/auth/pages/auth_page_parts.h"
#include "features/auth/pages/login_page_controller.h"
#include "protocol/auth_modules/sign_in_core/sign_in_core.h"
#include "protocol/client/client.h"
#include "protocol/generated/endpoints.h"
#include "services/core/core_providers.h"
#include "services/core/errors/error_text.h"
#include "services/session/agreement_storage.h"
#include "services/session/auth_session_manager.h"
#include "widgets/shared/app_controls.h"

#include <QPointer>
#include <QTimer>
#include <QWidget>

namespace auth {

PhonePasswordLoginUiState
PhonePasswordLoginUiState::copyWith(std::optional<bool> agreementAccepted_,
                                    std::optional<bool> isLoading_) const {
    PhonePasswordLoginUiState next = *this;
    if (agreementAccepted_)
        next.agreementAccepted = *agreementAccepted_;
    if (isLoading_)
        next.isLoading = *isLoading_;
    return next;
}

const QString PhonePasswordLoginController::tag =
    QStringLiteral("PhonePasswordLoginController.submit");

// The timer holds only a weak reference, so a pending load does not keep the controller alive; if
// it is gone by then, nothing is loaded. Consent starts as false until the load or the user
// changes it.
PhonePasswordLoginUiState PhonePasswordLoginController::build(state::Ref &ref) {
    disposed_ = false;
    ref.onDispose([this] { disposed_ = true; });
    client_ = ref.read(app::clientProvider);
    config_ = ref.read(app::appConfigProvider);
    agreement_ = ref.read(app::agreementStorageProvider);
    // On the next turn: the state exists only once build has returned.
    QTimer::singleShot(0, ref.lifetime(), [weak = weak_from_this()] {
        if (const auto self = weak.lock())
            self->_loadInitial();
    });
    return {};
}

QCoro::Task<> PhonePasswordLoginController::_loadInitial() {
    const auto keep = shared_from_this();
    const bool accepted = co_await app::hasAcceptedEffectiveVersion(config_, agreement_);
    // The controller may have been disposed during the wait, and an equal answer needs no new
    // state.
    if (disposed_ || state().agreementAccepted == accepted)
        co_return;
    setState(state().copyWith(accepted));
}

void PhonePasswordLoginController::setAgreementAccepted(bool value) {
    setState(state().copyWith(value));
    app::applyAgreementConsent(value, config_, agreement_);
}

QCoro::Task<> PhonePasswordLoginController::submit(QWidget *context, QString password,
                                                   QString phone) {
    const auto keep = shared_from_this();
    // Nothing waits between this check and setting the flag, so a second press cannot slip past
    // it.
    if (state().isLoading)
        co_return;
    if (!state().agreementAccepted) {
        app::showThemedToast(context, LoginPageController::consentTitle,
                             LoginPageController::consentDescription);
        co_return;
    }
    const QString trimmedPhone = phone.trimmed();
    if (trimmedPhone.isEmpty()) {
        app::showThemedToast(context, QStringLiteral("请输入手机号"));
        co_return;
    }
    // Spaces may belong to a password, so it is not trimmed: a phone " 123 " is sent as "123", but
    // a password of three spaces is sent as it is.
    if (password.isEmpty()) {
        app::showThemedToast(context, QStringLiteral("请输入密码"));
        co_return;
    }

    setState(state().copyWith({}, true));
    const QPointer<QWidget> page = context;
    const std::shared_ptr<protocol::Client> client = client_;
    std::exception_ptr failure;
    try {
        // The record is stored before the page changes, so "/" is opened only after the store has
        // finished.
        const std::shared_ptr<protocol::SignInRecord> record =
            co_await client->smsIdp.loginWithPassword(trimmedPhone, password);
        co_await app::AuthSessionManager::of(*client)->storeSignInRecord(record);
        if (isPageMounted(page))
            goTo(page, QStringLiteral("/"));
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure && isPageMounted(page))
        reportToPage(page, failure, tag);
    // Reached after success and failure alike; without it the page would stay on its progress
    // indicator.
    if (!disposed_)
        setState(state().copyWith({}, false));
}

}  // namespace auth
