/*
 * Gives WeChat sign-in failures a printable form for logs and what(), apart from the message meant
 * for the user.
 */
#include "features/auth/wechat/wechat_sign_in_exception.h"

#include "services/core/errors/error_text.h"

namespace auth {

QString wechatSignInErrorCodeText(WechatSignInErrorCode code) {
    // Stands for the unknown code, and also for any enumerator added without a case below.
    const char *name = "unknown";
    switch (code) {
    case WechatSignInErrorCode::userCancelled:
        name = "userCancelled";
        break;
    case WechatSignInErrorCode::notInstalled:
        name = "notInstalled";
        break;
    case WechatSignInErrorCode::authDenied:
        name = "authDenied";
        break;
    case WechatSignInErrorCode::noAuthCode:
        name = "noAuthCode";
        break;
    case WechatSignInErrorCode::authTimeout:
        name = "authTimeout";
        break;
    case WechatSignInErrorCode::backendFailed:
        name = "backendFailed";
        break;
    case WechatSignInErrorCode::sessionUpdateFailed:
        name = "sessionUpdateFailed";
        break;
    case WechatSignInErrorCode::unknown:
        break;
    }
    return QStringLiteral("WechatSignInErrorCode.") + QLatin1String(name);
}

// what_ is built from toString(), which reads the code, message and cause. Members are initialised
// in the order of their declaration, so what_ must stay declared after those three. Keeping the
// text as a member also keeps the pointer from what() valid as long as the exception lives.
WechatSignInException::WechatSignInException(WechatSignInErrorCode code, QString message,
                                             std::exception_ptr cause,
                                             std::optional<QString> stackTrace)
    : code_(code)
    , message_(std::move(message))
    , cause_(std::move(cause))
    , stackTrace_(std::move(stackTrace))
    , what_(toString().toStdString()) {}

QString WechatSignInException::toString() const {
    return QStringLiteral("WechatSignInException(code: ") + wechatSignInErrorCodeText(code_) +
           QStringLiteral(", message: ") + message_ + QStringLiteral(", cause: ") +
           app::errorText(cause_) + u')';
}

}  // namespace auth
