#pragma once

// The e-mail sign-in controller of the run, its errors as events and its screen as state. All
// three live for the whole run: the per-user reset rebuilds the views, not the controller.

#include "lib/async/clock.h"
#include "lib/state/state.h"
#include "services/session/email_sign_in_controller.h"

#include <exception>
#include <memory>

namespace app {

// Builds the controller on the run's client; its sign-ins are logged by the auth user's id
// only, and its errors go to AuthControllerError. Disposed with the provider.
class AuthController : public state::Notifier<std::shared_ptr<EmailSignInController>> {
public:
    explicit AuthController(async::Clock &clock = async::Clock::system())
        : clock_(clock) {}

protected:
    std::shared_ptr<EmailSignInController> build(state::Ref &ref) override;

private:
    async::Clock &clock_;
};

// One error report of the controller.
struct AuthControllerErrorEvent {
    std::exception_ptr error;
};

// The last error not yet shown, or null. Events are compared by identity, so two equal errors
// in a row are two events.
class AuthControllerError
    : public state::Notifier<std::shared_ptr<const AuthControllerErrorEvent>> {
public:
    void setError(std::exception_ptr error);
    void clear();

protected:
    std::shared_ptr<const AuthControllerErrorEvent> build(state::Ref &) override { return nullptr; }
};

struct AuthControllerUiState {
    EmailSignInScreen screen = EmailSignInScreen::login;
    bool isLoading = false;

    friend bool operator==(const AuthControllerUiState &, const AuthControllerUiState &) = default;
};

// Mirrors the controller's screen and whether it is busy.
class AuthControllerUi : public state::Notifier<AuthControllerUiState> {
protected:
    AuthControllerUiState build(state::Ref &ref) override;
};

inline const state::NotifierProvider<AuthController>
    authControllerProvider("authControllerProvider");
inline const state::NotifierProvider<AuthControllerError>
    authControllerErrorProvider("authControllerErrorProvider");
inline const state::NotifierProvider<AuthControllerUi>
    authControllerUiProvider("authControllerUiProvider");

}  // namespace app
