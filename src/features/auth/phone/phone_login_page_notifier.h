#pragma once

// The SMS sign-in: a code sent to a phone, its verification, then either the sign-in or, for
// an account that still needs an SMS password, the password setup.

#include "lib/state/state.h"
#include "services/config/app_config.h"

#include <QCoro/QCoroTask>
#include <QString>
#include <QUuid>

#include <functional>
#include <memory>
#include <optional>

class QWidget;

namespace protocol {
class Client;
}

namespace app {
class AgreementStorage;
}

namespace auth {

struct PhoneLoginUiState {
    bool agreementAccepted = false;
    // A request of the page is running.
    bool isLoading = false;
    // Set by a successful send; only a later successful send replaces it.
    std::optional<QUuid> loginRequestId;

    // `loginRequestId_` is a function so that keeping and setting the id are told apart.
    PhoneLoginUiState copyWith(std::optional<bool> agreementAccepted_ = {},
                               std::optional<bool> isLoading_ = {},
                               std::function<std::optional<QUuid>()> loginRequestId_ = {}) const;

    friend bool operator==(const PhoneLoginUiState &, const PhoneLoginUiState &) = default;
};

class PhoneLoginController : public state::Notifier<PhoneLoginUiState>,
                             public std::enable_shared_from_this<PhoneLoginController> {
public:
    void setAgreementAccepted(bool value);
    // Toasts go to `context`'s toast area; nothing is shown once it is gone.
    QCoro::Task<> startLogin(QWidget *context, QString phone);
    QCoro::Task<> verifyCode(QString code, QWidget *context, QString phone);

protected:
    PhoneLoginUiState build(state::Ref &ref) override;

private:
    QCoro::Task<> _loadInitial();
    QCoro::Task<> _finishLoginWithoutPassword(QWidget *context, QString loginToken, QString phone);
    void setLoading(bool loading);
    void clearDraft();

    std::shared_ptr<protocol::Client> client_;
    app::AppConfig config_;
    std::shared_ptr<app::AgreementStorage> agreement_;
    bool disposed_ = false;
};

// Disposed when the page goes: a later visit starts without a request id.
inline const state::NotifierProvider<PhoneLoginController>
    phoneLoginControllerProvider("phoneLoginControllerProvider", state::Lifetime::autoDispose);

}  // namespace auth
