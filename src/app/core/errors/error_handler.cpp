/*
 * Turns a caught exception of any type into an AppException that carries a code, a technical
 * message for the log and a text for the user. handle() passes the error to classify(), which
 * rethrows it to find its type and lets the matching from... function choose the code and texts.
 * handleAppException() then logs the result and, if there is a live display context, shows the
 * user text. The functions keep no state between calls; the original exception and its stack
 * travel along in Context.
 */
#include "app/core/errors/error_handler.h"

#include "app/core/errors/error_text.h"
#include "app/core/errors/external_errors.h"
#include "app/core/logging/app_log.h"
#include "auth_modules/sms_core/sms_core.h"
#include "protocol/client/client_exceptions.h"
#include "protocol/shared/shared.h"

namespace app {
namespace {

// User texts that more than one mapping gives, kept here so that the same failure reads the same
// whichever sign-in or request path reported it.
const QString networkMessage = QStringLiteral("网络连接出现问题，请检查网络后重试");
const QString tooManyMessage = QStringLiteral("操作过于频繁，请稍后再试");
const QString invalidCodeOrPhone = QStringLiteral("验证码或手机号无效");
const QString codeExpiredResend = QStringLiteral("验证码已过期，请重新发送");

// What each exception made here takes over from the failure behind it, so that the mappings need
// to supply only code and texts.
struct Context {
    std::exception_ptr cause;
    std::optional<QString> stack;

    // E picks the concrete class, which callers can catch or test for; the result is handed back
    // as the base type.
    template <class E>
    std::shared_ptr<AppException> make(AppErrorCode code, QString message,
                                       QString userMessage) const {
        return std::make_shared<E>(code, std::move(message), std::move(userMessage), cause, stack);
    }
    std::shared_ptr<AppException> validation(AppErrorCode code, QString message,
                                             QString userMessage) const {
        return make<ValidationException>(code, std::move(message), std::move(userMessage));
    }
};

// Tells the cases apart by the wording of the message, as the mapping uses nothing else from the
// error. The first match wins. The search strings must stay in lower case because they are
// compared with the lowered text: "Too many attempts" becomes "too many attempts", contains "too
// many" and gives a TooManyAttemptsException.
std::shared_ptr<AppException> fromUserFacing(const UserFacingAuthException &error,
                                             const Context &context) {
    const QString &message = error.message();
    const QString lower = message.toLower();
    if (lower.contains(u"invalid email or password"))
        return context.validation(AppErrorCode::invalidCredentials, message,
                                  QStringLiteral("邮箱或密码错误，请检查后重试"));
    if (lower.contains(u"invalid verification code"))
        return context.validation(AppErrorCode::invalidVerificationCode, message,
                                  QStringLiteral("验证码错误，请检查后重试"));
    if (lower.contains(u"too many"))
        return context.make<TooManyAttemptsException>(AppErrorCode::tooManyAttempts, message,
                                                      tooManyMessage);
    if (lower.contains(u"password does not meet the requirements"))
        return context.validation(AppErrorCode::validation, message,
                                  QStringLiteral("密码不符合要求，请修改后重试"));
    // Two wordings, one for sign-in codes and one for password resets, lead to the same answer.
    if (lower.contains(u"verification code has expired") ||
        lower.contains(u"password reset code has expired"))
        return context.validation(AppErrorCode::validation, message,
                                  QStringLiteral("验证码已过期，请重新获取"));
    // Unrecognised wording reaches the user unchanged, so a reworded message loses its translation
    // here but not its content.
    return context.validation(AppErrorCode::validation, message, message);
}

// Maps by the reason field, not by text. The switch has no default: unknown breaks out to the
// general answer at the end, and a value outside the enumeration would end there too.
std::shared_ptr<AppException> fromSmsLogin(const protocol::SmsLoginException &error,
                                           const Context &context) {
    using Reason = protocol::SmsLoginExceptionReason;
    const QString message = error.toString();
    switch (error.reason) {
    case Reason::invalid:
        return context.validation(AppErrorCode::invalidVerificationCode, message,
                                  invalidCodeOrPhone);
    case Reason::tooManyAttempts:
        return context.make<TooManyAttemptsException>(AppErrorCode::tooManyAttempts, message,
                                                      tooManyMessage);
    // Shares the general validation code with policyViolation; only the user text tells the two
    // apart.
    case Reason::expired:
        return context.validation(AppErrorCode::validation, message, codeExpiredResend);
    // Has a code of its own, so a caller can recognise this case without comparing texts.
    case Reason::passwordRequired:
        return context.validation(AppErrorCode::passwordRequired, message,
                                  QStringLiteral("请设置短信密码后继续"));
    case Reason::policyViolation:
        return context.validation(AppErrorCode::validation, message,
                                  QStringLiteral("密码不符合要求"));
    case Reason::unknown:
        break;
    }
    return context.validation(AppErrorCode::validation, message,
                              QStringLiteral("登录失败，请稍后再试"));
}

// Built like fromSmsLogin(), with the reasons that only binding a phone number can give.
std::shared_ptr<AppException> fromPhoneBind(const protocol::SmsPhoneBindException &error,
                                            const Context &context) {
    using Reason = protocol::SmsPhoneBindExceptionReason;
    const QString message = error.toString();
    switch (error.reason) {
    case Reason::invalid:
        return context.validation(AppErrorCode::invalidVerificationCode, message,
                                  invalidCodeOrPhone);
    case Reason::tooManyAttempts:
        return context.make<TooManyAttemptsException>(AppErrorCode::tooManyAttempts, message,
                                                      tooManyMessage);
    case Reason::expired:
        return context.validation(AppErrorCode::validation, message, codeExpiredResend);
    // The one binding conflict with its own code; the two below it differ from plain validation
    // failures in their text alone.
    case Reason::phoneAlreadyBound:
        return context.validation(AppErrorCode::phoneAlreadyBound, message,
                                  QStringLiteral("手机号已被绑定"));
    case Reason::conflictStateChanged:
        return context.validation(AppErrorCode::validation, message,
                                  QStringLiteral("账号状态已变化，请重新发送验证码"));
    case Reason::bindAndLoginDisabled:
        return context.validation(AppErrorCode::validation, message,
                                  QStringLiteral("当前账号关系不支持“绑定并登录”"));
    case Reason::unknown:
        break;
    }
    return context.validation(AppErrorCode::validation, message,
                              QStringLiteral("绑定失败，请稍后再试"));
}

std::shared_ptr<AppException> fromRequest(const protocol::ClientRequestException &error,
                                          const Context &context) {
    const QString &message = error.message();
    switch (error.statusCode()) {
    // Not an HTTP status: this value is treated as a failure of the connection, so the user is
    // told to check the network.
    case -1:
        return context.make<NetworkException>(AppErrorCode::network, message, networkMessage);
    case 400:
        return context.make<ApiException>(AppErrorCode::badRequest, message,
                                          QStringLiteral("请求参数有误，请检查后重试"));
    case 401:
        return context.make<ApiException>(AppErrorCode::unauthorized, message,
                                          QStringLiteral("登录状态已过期，请重新登录"));
    case 403:
        return context.make<ApiException>(AppErrorCode::forbidden, message,
                                          QStringLiteral("无权限执行该操作"));
    case 404:
        return context.make<ApiException>(AppErrorCode::notFound, message,
                                          QStringLiteral("目标数据不存在或已被删除"));
    // Takes the remaining statuses. A 503, for example, becomes an ApiException with the code api
    // and a general user text, while the client's own message is kept for the log.
    default:
        return context.make<ApiException>(AppErrorCode::api, message,
                                          QStringLiteral("请求失败，请稍后重试"));
    }
}

std::shared_ptr<AppException> fromHttp(const HttpRequestException &error, const Context &context) {
    using Kind = HttpRequestException::Kind;
    switch (error.kind()) {
    // Failing to connect and running out of time in any phase count as network trouble; the other
    // kinds are reported as failed requests.
    case Kind::connectionError:
    case Kind::connectionTimeout:
    case Kind::receiveTimeout:
    case Kind::sendTimeout:
        return context.make<NetworkException>(
            AppErrorCode::network,
            error.message().isEmpty() ? QStringLiteral("网络连接失败") : error.message(),
            networkMessage);
    default:
        return context.make<ApiException>(AppErrorCode::api,
                                          error.message().isEmpty() ? QStringLiteral("请求失败")
                                                                    : error.message(),
                                          QStringLiteral("请求失败，请稍后重试"));
    }
}

// Rethrowing is how the type behind an exception_ptr is recovered. Handlers are tried from top to
// bottom, so one for a base class must stand below those for its derived classes. The final
// catch-all covers only what the rethrow throws: an exception raised inside one of the handlers
// leaves this function and is met by classify().
std::shared_ptr<AppException> classifyOrThrow(const std::exception_ptr &error,
                                              const Context &context) {
    try {
        // Rethrowing a null pointer is not allowed. With null nothing is thrown, and control runs
        // on to the unknown error at the end.
        if (error)
            std::rethrow_exception(error);
    } catch (const AppException &exception) {
        // Already classified, so its own code and texts stand and the context is not applied. The
        // copy is needed because the result has to outlive this handler.
        return exception.clone();
    } catch (const EmailValidationException &exception) {
        // The exception's message serves both as log text and as user text, as it does for
        // ServerException below.
        return context.validation(AppErrorCode::validation, exception.message(),
                                  exception.message());
    } catch (const UserFacingAuthException &exception) {
        return fromUserFacing(exception, context);
    } catch (const protocol::SmsLoginException &exception) {
        return fromSmsLogin(exception, context);
    } catch (const protocol::SmsPhoneBindException &exception) {
        return fromPhoneBind(exception, context);
    } catch (const protocol::ClientRequestException &exception) {
        return fromRequest(exception, context);
    } catch (const protocol::ServerException &exception) {
        return context.make<ApiException>(AppErrorCode::api, exception.message, exception.message);
    } catch (const HttpRequestException &exception) {
        return fromHttp(exception, context);
    } catch (...) {
    }
    // Reached by a null error and by types that no handler names.
    return context.make<UnknownAppException>(AppErrorCode::unknown, errorText(error),
                                             QStringLiteral("发生错误，请稍后重试"));
}

}  // namespace

// The context keeps the original error even when its type is not recognised, so the cause can
// still be examined from the result.
std::shared_ptr<AppException> ErrorHandler::classify(const std::exception_ptr &error,
                                                     const std::optional<QString> &stackTrace) {
    const Context context{error, stackTrace};
    try {
        return classifyOrThrow(error, context);
    } catch (...) {
        // Building a message failed (out of memory at worst): still give the caller an answer.
        return std::make_shared<UnknownAppException>(
            AppErrorCode::unknown, QStringLiteral("Unknown error"),
            QStringLiteral("发生错误，请稍后重试"), error, stackTrace);
    }
}

// The tag is optional: with "auth" the line starts "[auth] [AppError][", with an empty tag it
// starts "[AppError][". It holds the technical message, not the user text.
QString ErrorHandler::logLineFor(const AppException &exception, const QString &tag) {
    QString line;
    if (!tag.isEmpty())
        line += u'[' + tag + QStringLiteral("] ");
    line += QStringLiteral("[AppError][") + appErrorCodeName(exception.code()) +
            QStringLiteral("] ") + QString::fromUtf8(exception.typeName()) + QStringLiteral(": ") +
            exception.message();
    return line;
}

void ErrorHandler::handleAppException(const AppException &exception, const QString &tag,
                                      ErrorDisplayContext *context, ErrorDisplayMode mode) {
    // Logging comes before the display checks, so silent mode, a missing context or an unmounted
    // one suppresses only what the user sees.
    logLine(logLineFor(exception, tag));
    if (exception.stackTrace())
        logLine(*exception.stackTrace());
    // The operation may have outlasted the page that started it, so the context is asked whether
    // it is still mounted before it is used.
    if (!context || !context->mounted())
        return;
    switch (mode) {
    case ErrorDisplayMode::silent:
        return;
    case ErrorDisplayMode::dialog:
        context->showDialog(QStringLiteral("提示"), exception.userMessage(),
                            QStringLiteral("知道了"));
        return;
    case ErrorDisplayMode::toast:
        context->showToast(exception.userMessage());
        return;
    }
}

void ErrorHandler::handle(const std::exception_ptr &error, const std::optional<QString> &stackTrace,
                          const QString &tag, ErrorDisplayContext *context, ErrorDisplayMode mode) {
    // The temporary pointer lives until the end of the full expression, which keeps the referenced
    // exception alive during the call.
    handleAppException(*classify(error, stackTrace), tag, context, mode);
}

}  // namespace app
