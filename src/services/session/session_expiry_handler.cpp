/*
 * Signs the user out locally by storing a null sign-in record. Calls that overlap share one
 * clearing through a completion, and a storage failure is logged rather than thrown to callers.
 */
#include "services/session/session_expiry_handler.h"

#include "services/core/errors/error_text.h"
#include "services/session/auth_session_manager.h"

namespace app {

SessionExpiryHandler::SessionExpiryHandler(std::shared_ptr<AuthSessionManager> session)
    : session_(std::move(session)) {}

QCoro::Task<> SessionExpiryHandler::handleRefreshUnauthorizedExhausted() {
    if (!session_->signInRecord())
        co_return;
    // Waiters return normally even if the clearing they waited for failed.
    if (clearing_) {
        const auto running = clearing_;
        co_await running->wait();
        co_return;
    }
    const auto clearing = clearing_ = std::make_shared<async::Completion>();
    std::exception_ptr failure;
    try {
        co_await session_->storeSignInRecord(nullptr);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure)
        logFailure(QStringLiteral("[SessionExpiryHandler] failed to clear local auth: "), failure);
    // Reset first, so a call made after the wake-up can try the clearing again.
    if (clearing_ == clearing)
        clearing_.reset();
    clearing->complete();
}

}  // namespace app
