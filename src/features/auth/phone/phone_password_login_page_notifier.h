#pragma once

// The state and the work of the phone password sign-in: the consent flag, and the sign-in with
// a phone whose account already has an SMS password.

#include "lib/state/state.h"
#include "services/config/app_config.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <memory>
#include <optional>

class QWidget;

namespace app {
class AgreementStorage;
}

namespace protocol {
class Client;
}

namespace auth {

struct PhonePasswordLoginUiState {
    bool agreementAccepted = false;
    // A sign-in request of the page is running.
    bool isLoading = false;

    PhonePasswordLoginUiState copyWith(std::optional<bool> agreementAccepted_ = {},
                                       std::optional<bool> isLoading_ = {}) const;

    friend bool operator==(const PhonePasswordLoginUiState &,
                           const PhonePasswordLoginUiState &) = default;
};

class PhonePasswordLoginController
    : public state::Notifier<PhonePasswordLoginUiState>,
      public std::enable_shared_from_this<PhonePasswordLoginController> {
public:
    static const QString tag;

    // Sets the flag, then stores or forgets the accepted version (not awaited).
    void setAgreementAccepted(bool value);
    // Signs in with the trimmed phone and the password as typed. Input problems are toasts on
    // `context`; once `context` is gone nothing is shown and nothing navigated.
    QCoro::Task<> submit(QWidget *context, QString password, QString phone);

protected:
    PhonePasswordLoginUiState build(state::Ref &ref) override;

private:
    QCoro::Task<> _loadInitial();

    std::shared_ptr<protocol::Client> client_;
    app::AppConfig config_;
    std::shared_ptr<app::AgreementStorage> agreement_;
    bool disposed_ = false;
};

// Kept for the whole run: the consent ticked on one visit is still ticked on the next, and the
// stored answer is read only once.
inline const state::NotifierProvider<PhonePasswordLoginController>
    phonePasswordLoginControllerProvider("phonePasswordLoginControllerProvider");

}  // namespace auth
