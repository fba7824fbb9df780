/*
 * Supplies the log names of the error codes and the constructors of the application's exceptions.
 * The base constructor takes over the texts, the cause and the stack trace; the balance exception
 * adds the points required and fixes its own code.
 */
#include "services/core/errors/exceptions.h"

namespace app {

QString appErrorCodeName(AppErrorCode code) {
    switch (code) {
    case AppErrorCode::network:
        return QStringLiteral("network");
    case AppErrorCode::badRequest:
        return QStringLiteral("badRequest");
    case AppErrorCode::unauthorized:
        return QStringLiteral("unauthorized");
    case AppErrorCode::forbidden:
        return QStringLiteral("forbidden");
    case AppErrorCode::notFound:
        return QStringLiteral("notFound");
    case AppErrorCode::api:
        return QStringLiteral("api");
    case AppErrorCode::validation:
        return QStringLiteral("validation");
    case AppErrorCode::unknown:
        return QStringLiteral("unknown");
    case AppErrorCode::insufficientBalance:
        return QStringLiteral("insufficientBalance");
    case AppErrorCode::invalidCredentials:
        return QStringLiteral("invalidCredentials");
    case AppErrorCode::invalidVerificationCode:
        return QStringLiteral("invalidVerificationCode");
    case AppErrorCode::passwordRequired:
        return QStringLiteral("passwordRequired");
    case AppErrorCode::phoneAlreadyBound:
        return QStringLiteral("phoneAlreadyBound");
    case AppErrorCode::tooManyAttempts:
        return QStringLiteral("tooManyAttempts");
    case AppErrorCode::media:
        return QStringLiteral("media");
    }
    // Reached only by a value without a case above, such as an integer cast to the enum.
    return QStringLiteral("unknown");
}

// what_ is made from the member message_, since the parameter has already been moved from. Members
// are initialised in the order the class declares them, so message_ must be declared before what_.
AppException::AppException(AppErrorCode code, QString message, QString userMessage,
                           std::exception_ptr cause, std::optional<QString> stackTrace)
    : code_(code)
    , message_(std::move(message))
    , userMessage_(std::move(userMessage))
    , cause_(std::move(cause))
    , stackTrace_(std::move(stackTrace))
    , what_(message_.toStdString()) {}

// Takes the required points where the base takes a code, so the code is insufficientBalance for
// each instance and handlers can read the amount without parsing the message.
InsufficientBalanceException::InsufficientBalanceException(int requiredPoints, QString message,
                                                           QString userMessage,
                                                           std::exception_ptr cause,
                                                           std::optional<QString> stackTrace)
    : AppException(AppErrorCode::insufficientBalance, std::move(message), std::move(userMessage),
                   std::move(cause), std::move(stackTrace))
    , requiredPoints_(requiredPoints) {}

}  // namespace app
