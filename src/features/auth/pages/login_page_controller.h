#pragma once

// The state and the work of the e-mail log-in page: the remembered accounts, the remember
// switch, the consent row, and the sign-in that records the attempt first.

#include "lib/state/async.h"
#include "services/config/app_config.h"

#include <QCoro/QCoroTask>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

class QWidget;

namespace app {
class AgreementStorage;
class CredentialsStorage;
class EmailSignInController;
}  // namespace app

namespace auth {

struct LoginPageUiState {
    // Newest first, as loaded when the page opened.
    QStringList savedAccounts;
    // The remembered account the e-mail field stands for; none when the field is empty.
    std::optional<QString> selectedEmail;
    bool rememberPassword = false;
    bool agreementAccepted = false;

    // `selectedEmail` is a function so that a copy can set it to none.
    LoginPageUiState copyWith(std::optional<QStringList> savedAccounts_ = {},
                              std::function<std::optional<QString>()> selectedEmail_ = {},
                              std::optional<bool> rememberPassword_ = {},
                              std::optional<bool> agreementAccepted_ = {}) const;

    friend bool operator==(const LoginPageUiState &, const LoginPageUiState &) = default;
};

class LoginPageController : public state::AsyncNotifier<LoginPageUiState> {
public:
    static const QString consentTitle;
    static const QString consentDescription;

    // Each does nothing while the state has no value.
    void setRememberPassword(bool value);
    void setAgreementAccepted(bool value);
    QCoro::Task<> selectAccount(QString email);
    // Toasts go to `context`'s toast area.
    QCoro::Task<> submit(QWidget *context);

    // The last normalised e-mail the controller reacted to.
    const std::optional<QString> &lastEmail() const { return lastEmail_; }

protected:
    QCoro::Task<LoginPageUiState> buildAsync(state::Ref &ref) override;

private:
    std::shared_ptr<LoginPageController> self();
    bool alive() const;
    std::optional<LoginPageUiState> current() const;
    void publish(LoginPageUiState next);
    QCoro::Task<> resyncRememberSwitch(QString email);

    app::AppConfig config_;
    std::shared_ptr<app::EmailSignInController> emailController_;
    std::shared_ptr<app::CredentialsStorage> credentials_;
    std::shared_ptr<app::AgreementStorage> agreement_;
    std::optional<QString> lastEmail_;
    bool submitting_ = false;
};

// Disposed when no page watches it, so each visit of the log-in page starts afresh.
inline const state::NotifierProvider<LoginPageController>
    loginPageControllerProvider("loginPageControllerProvider", state::Lifetime::autoDispose);

}  // namespace auth
