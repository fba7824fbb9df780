/*
 * Gives the application's error types their stable code names, their constructors and their fixed
 * Chinese texts. Each constructor passes its arguments down to a base class. Those shown building
 * on AppException reach one place that stores the code, log message, user message, cause and stack
 * trace. The more specific types choose their texts themselves, so a caller supplies just the
 * points or the reason, plus an optional cause and trace.
 */
#include "app/core/errors/exceptions.h"

namespace app {

// The switch has no default, so a compiler that warns about unhandled enumerators can point out a
// new code that lacks a name.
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
    // Reached just by a value outside the listed enumerators, such as a cast integer; it then
    // reads the same as the unknown code.
    return QStringLiteral("unknown");
}

// what_ is converted from the member message_, because the parameter has already been moved from.
// Members initialise in declaration order, so message_ must stay declared before what_ in the
// class. Keeping the converted text as a member gives it the lifetime of the exception object.
AppException::AppException(AppErrorCode code, QString message, QString userMessage,
                           std::exception_ptr cause, std::optional<QString> stackTrace)
    : code_(code)
    , message_(std::move(message))
    , userMessage_(std::move(userMessage))
    , cause_(std::move(cause))
    , stackTrace_(std::move(stackTrace))
    , what_(message_.toStdString()) {}

// The points are stored as given, with no range check; the derived types below treat values under
// 1 as an unknown amount when they word the user message.
InsufficientBalanceException::InsufficientBalanceException(int requiredPoints, QString message,
                                                           QString userMessage,
                                                           std::exception_ptr cause,
                                                           std::optional<QString> stackTrace)
    : AppException(AppErrorCode::insufficientBalance, std::move(message), std::move(userMessage),
                   std::move(cause), std::move(stackTrace))
    , requiredPoints_(requiredPoints) {}

// Just the user message varies with the amount: 30 gives "需要 30 积分", while 0 or a negative number
// gives the text that asks for a recharge and names no figure. The log message stays the same in
// both cases.
MediaUploadInsufficientBalance::MediaUploadInsufficientBalance(int requiredPoints,
                                                               std::exception_ptr cause,
                                                               std::optional<QString> stackTrace)
    : InsufficientBalanceException(
          requiredPoints, QStringLiteral("余额不足，无法完成媒体上传"),
          requiredPoints >= 1 ? QStringLiteral("媒体上传余额不足，需要 %1 积分").arg(requiredPoints)
                              : QStringLiteral("媒体上传余额不足，请充值后重试"),
          std::move(cause), std::move(stackTrace)) {}

// Follows the same threshold of 1 point: 5 gives "（需 5 积分）" inside the user message, and 0 leaves
// the bracket out, which makes the user message equal to the log message.
MindmapSyncInsufficientBalance::MindmapSyncInsufficientBalance(int requiredPoints,
                                                               std::exception_ptr cause,
                                                               std::optional<QString> stackTrace)
    : InsufficientBalanceException(
          requiredPoints, QStringLiteral("余额不足，同步已中断"),
          requiredPoints >= 1
              ? QStringLiteral("余额不足（需 %1 积分），同步已中断").arg(requiredPoints)
              : QStringLiteral("余额不足，同步已中断"),
          std::move(cause), std::move(stackTrace)) {}

namespace {

QString pendingMediaText(PendingMediaException::Reason reason) {
    switch (reason) {
    case PendingMediaException::Reason::uploadUrlUnavailable:
        return QStringLiteral("获取上传地址失败");
    case PendingMediaException::Reason::confirmationFailed:
        return QStringLiteral("上传确认失败");
    case PendingMediaException::Reason::localFileMissing:
        return QStringLiteral("本地文件不存在或已被清理");
    }
    // A value outside the enumeration falls back to the text of uploadUrlUnavailable, so the
    // message is never empty.
    return QStringLiteral("获取上传地址失败");
}

}  // namespace

// Log and user message are the same text here, so the lookup runs once for each; the reason is
// kept as well, so callers can branch on it and not on the wording.
PendingMediaException::PendingMediaException(Reason reason, std::exception_ptr cause,
                                             std::optional<QString> stackTrace)
    : MediaException(pendingMediaText(reason), pendingMediaText(reason), std::move(cause),
                     std::move(stackTrace))
    , reason_(reason) {}

}  // namespace app
