/*
 * Runs a sign-in by phone code and keeps its progress in one state value: consent, busy flag and
 * request id. A send stores the id that a later verification needs; verification then either saves
 * a draft and opens the password setup, or finishes the sign-in, stores the record and goes to
 * "/". Both requests hold the busy flag, so one refuses to start while the other runs. After a
 * wait, state is changed only if the controller is not disposed, and the page is used only if it
 * is still mounted.
 */
#include "features/auth/phone/phone_login_page_notifier.h"

#include "features/auth/pages/auth_page_parts.h"
#include "features/auth/pages/login_page_controller.h"
#include "features/auth/phone/phone_password_setup_draft_provider.h"
#include "lib/router/page_stack.h"
#include "protocol/auth_modules/sign_in_core/sign_in_core.h"
#include "protocol/auth_modules/sms_core/sms_core.h"
#include "protocol/client/client.h"
#include "protocol/generated/endpoints.h"
#include "services/core/core_providers.h"
#include "services/core/errors/error_text.h"
#include "services/session/agreement_storage.h"
#include "services/session/auth_session_manager.h"
#include "widgets/shared/app_controls.h"

#include <QMetaObject>
#include <QPointer>
#include <QWidget>

namespace auth {

// An empty argument keeps the current value: with consent true and the busy flag false,
// copyWith({}, true) gives true and true and leaves the id alone. For the id, no function keeps
// it, while a function that returns nullopt clears it.
PhoneLoginUiState
PhoneLoginUiState::copyWith(std::optional<bool> agreementAccepted_, std::optional<bool> isLoading_,
                            std::function<std::optional<QUuid>()> loginRequestId_) const {
    PhoneLoginUiState next = *this;
    if (agreementAccepted_)
        next.agreementAccepted = *agreementAccepted_;
    if (isLoading_)
        next.isLoading = *isLoading_;
    if (loginRequestId_)
        next.loginRequestId = loginRequestId_();
    return next;
}

// The starting state has no consent, no running request and no id; _loadInitial corrects the
// consent once the stored answer is known. The queued call is tied to ref.lifetime(), so it is
// dropped if that object goes first.
PhoneLoginUiState PhoneLoginController::build(state::Ref &ref) {
    disposed_ = false;
    ref.onDispose([this] { disposed_ = true; });
    client_ = ref.read(app::clientProvider);
    config_ = ref.read(app::appConfigProvider);
    agreement_ = ref.read(app::agreementStorageProvider);
    // Not from inside the build, which must not change the state it is making.
    QMetaObject::invokeMethod(
        ref.lifetime(), [this] { _loadInitial(); }, Qt::QueuedConnection);
    return {};
}

QCoro::Task<> PhoneLoginController::_loadInitial() {
    // The coroutine frame owns a reference, so the controller outlives the wait even if its
    // provider lets go of it; disposed_ then tells that the state must be left alone.
    const auto keep = shared_from_this();
    const bool accepted = co_await app::hasAcceptedEffectiveVersion(config_, agreement_);
    // The user may have ticked the box meanwhile: the stored answer wins only when it differs.
    if (!disposed_ && state().agreementAccepted != accepted)
        setState(state().copyWith(accepted));
}

void PhoneLoginController::setAgreementAccepted(bool value) {
    if (disposed_)
        return;
    setState(state().copyWith(value));
    app::applyAgreementConsent(value, config_, agreement_);
}

void PhoneLoginController::setLoading(bool loading) {
    if (!disposed_)
        setState(state().copyWith({}, loading));
}

void PhoneLoginController::clearDraft() {
    if (!disposed_)
        ref().notifier(phonePasswordSetupDraftProvider).clear();
}

QCoro::Task<> PhoneLoginController::startLogin(QWidget *context, QString phone) {
    const auto keep = shared_from_this();
    // A second press during a request ends here: setLoading(true) below runs before the first
    // wait, so no event can come in between.
    if (disposed_ || state().isLoading)
        co_return;
    if (!state().agreementAccepted) {
        app::showThemedToast(context, LoginPageController::consentTitle,
                             LoginPageController::consentDescription);
        co_return;
    }
    const QString trimmed = phone.trimmed();
    if (trimmed.isEmpty()) {
        app::showThemedToast(context, QStringLiteral("请输入手机号"));
        co_return;
    }
    // Cleared before the request, so a draft from an earlier verification is gone even if this
    // send fails.
    clearDraft();
    setLoading(true);
    const QPointer<QWidget> page = context;
    const std::shared_ptr<protocol::Client> client = client_;
    try {
        const QUuid id = co_await client->smsIdp.startLogin(trimmed);
        if (!disposed_)
            setState(state().copyWith({}, {}, [id] { return std::optional<QUuid>(id); }));
        if (isPageMounted(page))
            app::showThemedToast(page, QStringLiteral("验证码已发送"));
    } catch (...) {
        if (isPageMounted(page))
            reportToPage(page, std::current_exception(),
                         QStringLiteral("PhoneLoginController.startLogin"));
    }
    setLoading(false);
}

QCoro::Task<> PhoneLoginController::verifyCode(QString code, QWidget *context, QString phone) {
    const auto keep = shared_from_this();
    if (disposed_ || state().isLoading)
        co_return;
    const std::optional<QUuid> requestId = state().loginRequestId;
    const QString trimmedPhone = phone.trimmed();
    const QString trimmedCode = code.trimmed();
    if (!requestId) {
        app::showThemedToast(context, QStringLiteral("请先发送验证码"));
        co_return;
    }
    if (trimmedPhone.isEmpty()) {
        app::showThemedToast(context, QStringLiteral("请输入手机号"));
        co_return;
    }
    if (trimmedCode.isEmpty()) {
        app::showThemedToast(context, QStringLiteral("请输入验证码"));
        co_return;
    }
    setLoading(true);
    const QPointer<QWidget> page = context;
    const std::shared_ptr<protocol::Client> client = client_;
    try {
        const std::shared_ptr<protocol::SmsVerifyLoginResult> result =
            co_await client->smsIdp.verifyLoginCode(*requestId, trimmedCode);
        if (isPageMounted(page)) {
            if (result->needsPassword) {
                // The draft must be in place before the push, as the setup page leaves again when
                // it finds none.
                if (!disposed_)
                    ref()
                        .notifier(phonePasswordSetupDraftProvider)
                        .save(result->token, trimmedPhone, trimmedCode);
                if (router::Router *router = router::PageStack::routerOf(page))
                    router->push(QStringLiteral("/phone-password-setup"));
            } else {
                // Awaited inside the try, so its failures reach the catch below and the busy flag
                // stays set until it ends.
                co_await _finishLoginWithoutPassword(page, result->token, trimmedPhone);
            }
        }
    } catch (...) {
        if (isPageMounted(page))
            reportToPage(page, std::current_exception(),
                         QStringLiteral("PhoneLoginController.verifyCode"));
    }
    setLoading(false);
}

// Takes no reference to the controller itself, because verifyCode awaits it and holds one. An
// exception from either call skips the steps after it, so "/" is reached only with a stored
// record.
QCoro::Task<> PhoneLoginController::_finishLoginWithoutPassword(QWidget *context,
                                                                QString loginToken, QString phone) {
    const QPointer<QWidget> page = context;
    const std::shared_ptr<protocol::Client> client = client_;
    const std::shared_ptr<protocol::SignInRecord> record =
        co_await client->smsIdp.finishLogin(loginToken, phone, std::nullopt);
    co_await app::AuthSessionManager::of(*client)->storeSignInRecord(record);
    clearDraft();
    if (isPageMounted(page))
        goTo(page, QStringLiteral("/"));
}

}  // namespace auth
