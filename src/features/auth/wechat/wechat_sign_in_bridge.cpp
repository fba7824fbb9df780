/*
 * Chains the three steps of the app sign-in: the code from the provider goes to the server login,
 * and the record that returns goes to the session update. A failed step ends the chain, and its
 * exception tells the caller which step it was.
 */
#include "features/auth/wechat/wechat_sign_in_bridge.h"

#include "features/auth/wechat/wechat_auth_code_provider.h"
#include "features/auth/wechat/wechat_sign_in_exception.h"
#include "protocol/auth_modules/sign_in_core/sign_in_core.h"
#include "services/core/errors/error_text.h"

namespace auth {

namespace {

// Rethrows the current failure as it is when it already is a WeChat sign-in failure, else
// wrapped in one of `code`.
[[noreturn]] void rethrowAs(WechatSignInErrorCode code, const QString &message) {
    // Call this only from inside a catch block: elsewhere there is no current exception, and
    // rethrowing a null one is undefined.
    const std::exception_ptr failure = std::current_exception();
    try {
        std::rethrow_exception(failure);
    } catch (const WechatSignInException &) {
        throw;
    } catch (...) {
    }
    throw WechatSignInException(code, message, failure, app::stackTraceOf(failure));
}

}  // namespace

WechatSignInBridge::WechatSignInBridge(std::shared_ptr<WechatAuthCodeProvider> codes,
                                       BackendLogin backendLogin, SessionUpdate sessionUpdate)
    : codes_(std::move(codes))
    , backendLogin_(std::move(backendLogin))
    , sessionUpdate_(std::move(sessionUpdate)) {}

QCoro::Task<std::shared_ptr<protocol::SignInRecord>> WechatSignInBridge::signIn() {
    const QString code = co_await codes_->requestAuthCode();
    std::shared_ptr<protocol::SignInRecord> record;
    try {
        record = co_await backendLogin_(code);
    } catch (...) {
        rethrowAs(WechatSignInErrorCode::backendFailed, QStringLiteral("服务端微信登录失败"));
    }
    try {
        // The server has already signed the user in here; a failure to store the session does not
        // undo that.
        co_await sessionUpdate_(record);
    } catch (...) {
        rethrowAs(WechatSignInErrorCode::sessionUpdateFailed,
                  QStringLiteral("登录成功，但写入本地会话失败"));
    }
    co_return record;
}

}  // namespace auth
