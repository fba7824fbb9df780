#pragma once

// How the WeChat app authorisation fails, with a message the user can read.

#include <QString>

#include <exception>
#include <optional>
#include <string>

namespace auth {

enum class WechatSignInErrorCode {
    userCancelled,
    notInstalled,
    authDenied,
    noAuthCode,
    authTimeout,
    backendFailed,
    sessionUpdateFailed,
    unknown,
};

// "WechatSignInErrorCode.userCancelled"
QString wechatSignInErrorCodeText(WechatSignInErrorCode code);

class WechatSignInException : public std::exception {
public:
    // The stack trace is the cause's, when one is wrapped.
    WechatSignInException(WechatSignInErrorCode code, QString message,
                          std::exception_ptr cause = {}, std::optional<QString> stackTrace = {});

    WechatSignInErrorCode code() const { return code_; }
    // Chinese, for the user.
    const QString &message() const { return message_; }
    const std::exception_ptr &cause() const { return cause_; }
    const std::optional<QString> &stackTrace() const { return stackTrace_; }

    // "WechatSignInException(code: WechatSignInErrorCode.unknown, message: …, cause: null)"
    QString toString() const;
    const char *what() const noexcept override { return what_.c_str(); }

private:
    WechatSignInErrorCode code_;
    QString message_;
    std::exception_ptr cause_;
    std::optional<QString> stackTrace_;
    std::string what_;
};

}  // namespace auth
