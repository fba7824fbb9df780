/*
 * Loads the remembered accounts and the consent, fills the sign-in controller's text values from
 * the first account, and keeps the remember switch in step with the e-mail. The e-mail listener is
 * connected after that first fill, and lastEmail_ tells it which changes are already handled. Work
 * that suspends holds a shared pointer to the notifier and checks the state again on resuming,
 * since the page may have closed or another address taken over. Signing in stores the attempt
 * before it calls login().
 */
#include "features/auth/pages/login_page_controller.h"

#include "services/core/core_providers.h"
#include "services/core/errors/error_handler.h"
#include "services/session/agreement_storage.h"
#include "services/session/credentials_storage.h"
#include "services/session/email_sign_in_controller.h"
#include "services/session/providers/auth_controller_provider.h"
#include "widgets/shared/app_controls.h"
#include "widgets/shared/error_display.h"

#include <QPointer>
#include <QWidget>

namespace auth {

using app::CredentialsStorage;

// An argument left out keeps the old field. For `selectedEmail_`, an empty function means keep,
// while a function that returns nullopt clears the address.
LoginPageUiState LoginPageUiState::copyWith(std::optional<QStringList> savedAccounts_,
                                            std::function<std::optional<QString>()> selectedEmail_,
                                            std::optional<bool> rememberPassword_,
                                            std::optional<bool> agreementAccepted_) const {
    LoginPageUiState next = *this;
    if (savedAccounts_)
        next.savedAccounts = std::move(*savedAccounts_);
    if (selectedEmail_)
        next.selectedEmail = selectedEmail_();
    if (rememberPassword_)
        next.rememberPassword = *rememberPassword_;
    if (agreementAccepted_)
        next.agreementAccepted = *agreementAccepted_;
    return next;
}

const QString LoginPageController::consentTitle = QStringLiteral("请先同意权限协议");
const QString LoginPageController::consentDescription =
    QStringLiteral("需要同意权限与用户协议后才能登录");

// Coroutines hold the result in a local, so the notifier outlives their suspensions even if the
// provider is disposed meanwhile.
std::shared_ptr<LoginPageController> LoginPageController::self() {
    return std::static_pointer_cast<LoginPageController>(shared_from_this());
}

// A StateError from ref() counts as not alive, so callers can ask at any time without handling it
// themselves.
bool LoginPageController::alive() const {
    try {
        return ref().mounted();
    } catch (const state::StateError &) {
        return false;
    }
}

// Tests alive() before touching the state; the result is empty both after disposal and while no
// value has loaded.
std::optional<LoginPageUiState> LoginPageController::current() const {
    if (!alive())
        return std::nullopt;
    return state().value();
}

void LoginPageController::publish(LoginPageUiState next) {
    setState(state::AsyncValue<LoginPageUiState>::data(std::move(next)));
}

QCoro::Task<LoginPageUiState> LoginPageController::buildAsync(state::Ref &ref) {
    const auto keep = self();
    config_ = ref.read(app::appConfigProvider);
    emailController_ = ref.read(app::authControllerProvider);
    credentials_ = ref.read(app::credentialsStorageProvider);
    agreement_ = ref.read(app::agreementStorageProvider);
    // Fetched before the first co_await, so `ref` is not touched after a suspension.
    QObject *lifetime = ref.lifetime();

    const QStringList accounts = co_await credentials_->getSavedAccounts();
    const bool accepted = co_await app::hasAcceptedEffectiveVersion(config_, agreement_);

    LoginPageUiState built;
    built.savedAccounts = accounts;
    built.agreementAccepted = accepted;
    if (!accounts.isEmpty()) {
        const QString first = accounts.first();
        const std::optional<app::SavedCredentials> entry =
            co_await credentials_->getAccountCredentials(first);
        // The listener below is not connected yet, so this change cannot clear the password set
        // next.
        emailController_->email().setText(first);
        const bool remember = entry && entry->rememberPassword;
        if (remember && entry->password && !entry->password->isEmpty())
            emailController_->password().setText(*entry->password);
        else
            emailController_->password().clear();
        built.rememberPassword = remember;
        built.selectedEmail = first;
        lastEmail_ = first;
    } else {
        // The text values belong to the shared sign-in controller and may still hold input from
        // elsewhere, so they are emptied as well.
        emailController_->email().clear();
        emailController_->password().clear();
        lastEmail_.reset();
    }

    // The connection ends with the provider's lifetime object.
    QObject::connect(&emailController_->email(), &app::TextValue::textChanged, lifetime,
                     [this, keep](const QString &text) {
                         // Edits that normalise to the address already handled stop here and leave
                         // the password alone.
                         const QString normalized = CredentialsStorage::normalizeEmail(text);
                         if (lastEmail_ && *lastEmail_ == normalized)
                             return;
                         // Set before the resync starts, because the resync compares its own
                         // address with this one to see whether it is still current.
                         lastEmail_ = normalized;
                         emailController_->password().clear();
                         resyncRememberSwitch(normalized);
                     });
    co_return built;
}

// Looks up the typed address and publishes it with its remember flag. If "a@x" becomes "a@xy"
// during the first lookup, lastEmail_ no longer equals "a@x" and that result is dropped. An empty
// address skips the lookup and publishes no selection with the switch off.
QCoro::Task<> LoginPageController::resyncRememberSwitch(QString email) {
    const auto keep = self();
    std::optional<app::SavedCredentials> entry;
    if (!email.isEmpty())
        entry = co_await credentials_->getAccountCredentials(email);
    // A later e-mail has taken over, or the page went away.
    if (lastEmail_ != email)
        co_return;
    const std::optional<LoginPageUiState> now = current();
    if (!now)
        co_return;
    publish(now->copyWith(
        {},
        [&]() -> std::optional<QString> {
            if (email.isEmpty())
                return std::nullopt;
            return email;
        },
        entry && entry->rememberPassword));
}

void LoginPageController::setRememberPassword(bool value) {
    if (const auto now = current())
        publish(now->copyWith({}, {}, value));
}

void LoginPageController::setAgreementAccepted(bool value) {
    const auto now = current();
    if (!now)
        return;
    // The row shows the new value at once; the stored consent is updated afterwards.
    publish(now->copyWith({}, {}, {}, value));
    app::applyAgreementConsent(value, config_, agreement_);
}

QCoro::Task<> LoginPageController::selectAccount(QString email) {
    const auto keep = self();
    if (!current())
        co_return;
    const std::optional<app::SavedCredentials> entry =
        co_await credentials_->getAccountCredentials(email);
    // Read again after the lookup: copying from an earlier snapshot would undo a flag changed in
    // the meantime.
    const auto now = current();
    if (!now)
        co_return;
    // Must precede setText(): the listener then finds the address already handled and neither
    // clears the password nor starts a resync.
    lastEmail_ = CredentialsStorage::normalizeEmail(email);
    emailController_->email().setText(email);
    emailController_->password().clear();
    const bool remember = entry && entry->rememberPassword;
    if (remember && entry->password && !entry->password->isEmpty())
        emailController_->password().setText(*entry->password);
    publish(now->copyWith(
        {}, [&]() -> std::optional<QString> { return email; }, remember));
}

QCoro::Task<> LoginPageController::submit(QWidget *context) {
    const auto keep = self();
    const auto now = current();
    // submitting_ covers the time spent storing the attempt, and isLoading() covers a sign-in
    // already running; a second press during either is ignored.
    if (!now || submitting_ || emailController_->isLoading())
        co_return;
    if (!now->agreementAccepted) {
        app::showThemedToast(context, consentTitle, consentDescription);
        co_return;
    }
    submitting_ = true;
    // The page may be destroyed while the attempt is being stored; the guarded pointer then turns
    // null and the error is handled without a display.
    const QPointer<QWidget> shown = context;
    try {
        co_await credentials_->saveLoginAttempt(emailController_->email().text(),
                                                emailController_->password().text(),
                                                now->rememberPassword);
    } catch (...) {
        // Reset on failure too, or the button would stay dead. No login follows an attempt that
        // could not be stored.
        submitting_ = false;
        app::WidgetErrorDisplay display(shown.data());
        app::ErrorHandler::handle(std::current_exception(), std::nullopt,
                                  QStringLiteral("LoginPageController.submit"),
                                  shown ? &display : nullptr);
        co_return;
    }
    submitting_ = false;
    // If the page closed during the store, the sign-in is not started.
    if (!alive())
        co_return;
    // Failures reach the user through the controller's error callback.
    co_await emailController_->login();
}

}  // namespace auth
