#pragma once

// The application's own failures: every error a user may see is one of these, with a code, a
// message for the log and a Chinese message for the user. Features derive their own kinds.

#include <QString>

#include <exception>
#include <memory>
#include <optional>
#include <string>

namespace app {

enum class AppErrorCode {
    network,
    badRequest,
    unauthorized,
    forbidden,
    notFound,
    api,
    validation,
    unknown,
    insufficientBalance,
    invalidCredentials,
    invalidVerificationCode,
    passwordRequired,
    phoneAlreadyBound,
    tooManyAttempts,
    media,
};

// The code's name as it appears in log lines ("network", "tooManyAttempts").
QString appErrorCodeName(AppErrorCode code);

enum class ErrorDisplayMode { toast, dialog, silent };

class AppException : public std::exception {
public:
    AppErrorCode code() const { return code_; }
    const QString &message() const { return message_; }
    const QString &userMessage() const { return userMessage_; }
    // What was originally thrown, if anything.
    const std::exception_ptr &cause() const { return cause_; }
    const std::optional<QString> &stackTrace() const { return stackTrace_; }

    // The class name written into log lines.
    virtual const char *typeName() const noexcept = 0;
    virtual std::shared_ptr<AppException> clone() const = 0;
    const char *what() const noexcept override { return what_.c_str(); }

protected:
    AppException(AppErrorCode code, QString message, QString userMessage,
                 std::exception_ptr cause = {}, std::optional<QString> stackTrace = {});

private:
    AppErrorCode code_;
    QString message_;
    QString userMessage_;
    std::exception_ptr cause_;
    std::optional<QString> stackTrace_;
    std::string what_;
};

#define APP_EXCEPTION_CLASS(Name, Base)                                                            \
    class Name : public Base {                                                                     \
    public:                                                                                        \
        Name(AppErrorCode code, QString message, QString userMessage,                              \
             std::exception_ptr cause = {}, std::optional<QString> stackTrace = {})                \
            : Base(code, std::move(message), std::move(userMessage), std::move(cause),             \
                   std::move(stackTrace)) {}                                                       \
        const char *typeName() const noexcept override { return #Name; }                           \
        std::shared_ptr<AppException> clone() const override {                                     \
            return std::make_shared<Name>(*this);                                                  \
        }                                                                                          \
    };

APP_EXCEPTION_CLASS(NetworkException, AppException)
APP_EXCEPTION_CLASS(ApiException, AppException)
APP_EXCEPTION_CLASS(ValidationException, AppException)
APP_EXCEPTION_CLASS(TooManyAttemptsException, AppException)
APP_EXCEPTION_CLASS(UnknownAppException, AppException)

#undef APP_EXCEPTION_CLASS

// Not enough points for a paid operation; `requiredPoints` is 0 when the server named none.
class InsufficientBalanceException : public AppException {
public:
    int requiredPoints() const { return requiredPoints_; }

protected:
    InsufficientBalanceException(int requiredPoints, QString message, QString userMessage,
                                 std::exception_ptr cause, std::optional<QString> stackTrace);

private:
    int requiredPoints_;
};

class MediaException : public AppException {
protected:
    MediaException(QString message, QString userMessage, std::exception_ptr cause,
                   std::optional<QString> stackTrace)
        : AppException(AppErrorCode::media, std::move(message), std::move(userMessage),
                       std::move(cause), std::move(stackTrace)) {}
};

}  // namespace app
