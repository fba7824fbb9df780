#pragma once

// The consent flags of the first and the last registration page. Each starts unticked and
// then shows whether the agreement version in force was accepted.

#include "lib/state/state.h"
#include "services/config/app_config.h"

#include <memory>

namespace app {
class AgreementStorage;
}

namespace auth {

class RegisterAgreementBase : public state::Notifier<bool> {
public:
    // Sets the flag, then stores or forgets the accepted version.
    void set(bool value);

protected:
    bool build(state::Ref &ref) override;

private:
    app::AppConfig config_;
    std::shared_ptr<app::AgreementStorage> storage_;
    // Shared with the load, which may finish after the provider went away.
    std::shared_ptr<bool> disposed_;
};

class EmailRegisterAgreement : public RegisterAgreementBase {};
class RegisterFinishAgreement : public RegisterAgreementBase {};

inline const state::NotifierProvider<EmailRegisterAgreement>
    emailRegisterAgreementProvider("emailRegisterAgreementProvider", state::Lifetime::autoDispose);
inline const state::NotifierProvider<RegisterFinishAgreement>
    registerFinishAgreementProvider("registerFinishAgreementProvider",
                                    state::Lifetime::autoDispose);

}  // namespace auth
