/*
 * Ties the e-mail sign-in controller to provider state. Building the controller routes its
 * successes to the log and its errors to the error notifier, where each becomes a fresh event. The
 * UI notifier listens to the same controller and republishes its screen and busy flag whenever it
 * signals a change.
 */
#include "services/session/providers/auth_controller_provider.h"

#include "protocol/auth_modules/sign_in_core/sign_in_core.h"
#include "protocol/client/client.h"
#include "services/core/app_log.h"
#include "services/core/core_providers.h"
#include "services/session/auth_session_manager.h"

namespace app {

std::shared_ptr<EmailSignInController> AuthController::build(state::Ref &ref) {
    const std::shared_ptr<protocol::Client> client = ref.read(clientProvider);
    EmailSignInController::Callbacks callbacks;
    // Only the id: the record also holds the tokens.
    callbacks.onAuthenticated = [](const protocol::SignInRecord &record) {
        logLine(QStringLiteral("[AuthController] authenticated, authUserId: ") +
                record.authUserId.toString(QUuid::WithoutBraces));
    };
    // The controller is disposed before this ref goes, so the callback never outlives it.
    callbacks.onError = [&ref](const std::exception_ptr &error) {
        ref.notifier(authControllerErrorProvider).setError(error);
    };
    auto controller = EmailSignInController::create(client, AuthSessionManager::of(*client),
                                                    std::move(callbacks), clock_);
    // The capture shares ownership, so the controller still exists when disposal runs.
    ref.onDispose([controller] { controller->dispose(); });
    return controller;
}

void AuthControllerError::setError(std::exception_ptr error) {
    setState(std::make_shared<const AuthControllerErrorEvent>(
        AuthControllerErrorEvent{std::move(error)}));
}

void AuthControllerError::clear() {
    setState(nullptr);
}

AuthControllerUiState AuthControllerUi::build(state::Ref &ref) {
    const std::shared_ptr<EmailSignInController> controller = ref.watch(authControllerProvider);
    // The listener is stored in the controller, so a strong pointer here would make the controller
    // own itself. If it is already gone, the default state (login, not loading) is given.
    const auto current = [weak = std::weak_ptr(controller)] {
        const auto locked = weak.lock();
        return locked ? AuthControllerUiState{locked->screen(), locked->isLoading()}
                      : AuthControllerUiState{};
    };
    // The listener captures this notifier, so it has to be removed on disposal or a later change
    // would call into a dead object.
    const int listener = controller->addListener([this, current] { setState(current()); });
    ref.onDispose([controller, listener] { controller->removeListener(listener); });
    return current();
}

}  // namespace app
