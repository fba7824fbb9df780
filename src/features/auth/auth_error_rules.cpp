/*
 * Turns sign-in exceptions into app exceptions that carry a code and a text for the user. Each
 * rule from errorRules picks an Outcome, by message fragment for the e-mail component or by reason
 * for SMS sign-in and phone binding, and build makes the exception from it. The tables hold the
 * wording, so a new message or reason normally means a new row and no new code. registerErrorRules
 * hands the whole list to the error handler.
 */
#include "features/auth/auth_error_rules.h"

#include "features/auth/auth_exceptions.h"
#include "protocol/auth_modules/sms_core/sms_core.h"
#include "services/core/errors/error_handler.h"

#include <QStringList>

#include <span>

namespace auth {
namespace {

using app::AppErrorCode;
using app::AppException;
using app::ClassifyContext;

// Chooses the exception that build makes: tooManyAttempts gives a TooManyAttemptsException,
// anything else a validation error.
enum class Kind { validation, tooManyAttempts };

struct Outcome {
    Kind kind;
    AppErrorCode code;
    QString userMessage;  // empty: the failure's own message
};

// Keeps two texts apart: `message` is the failure's own and is passed on unchanged, `shown` is
// what the user reads. They are the same only when the outcome has no text of its own, as in the
// last line of fromUserFacing.
std::shared_ptr<AppException> build(const Outcome &outcome, const QString &message,
                                    const ClassifyContext &context) {
    const QString shown = outcome.userMessage.isEmpty() ? message : outcome.userMessage;
    if (outcome.kind == Kind::tooManyAttempts)
        return context.make<app::TooManyAttemptsException>(outcome.code, message, shown);
    return context.validation(outcome.code, message, shown);
}

// These three must stay above the reason tables. Globals of one source file are initialised in the
// order they are written, and the tables copy these strings while they are being built.
const QString tooManyMessage = QStringLiteral("操作过于频繁，请稍后再试");
const QString invalidCodeOrPhone = QStringLiteral("验证码或手机号无效");
const QString codeExpiredResend = QStringLiteral("验证码已过期，请重新发送");

// The e-mail component's English messages, by what they contain (case ignored); first match wins.
struct MessageRow {
    // Write the fragments in lower case: the message is lowered before the search but the
    // fragments are not, so one with a capital letter would never match.
    QStringList fragments;
    Outcome outcome;
};

// Built on the first call and kept from then on. Since the first match wins, a row with a short
// fragment such as "too many" catches whatever contains it before the rows below are tried.
const std::vector<MessageRow> &userFacingRows() {
    static const std::vector<MessageRow> rows{
        {{QStringLiteral("invalid email or password")},
         {Kind::validation, AppErrorCode::invalidCredentials,
          QStringLiteral("邮箱或密码错误，请检查后重试")}},
        {{QStringLiteral("invalid verification code")},
         {Kind::validation, AppErrorCode::invalidVerificationCode,
          QStringLiteral("验证码错误，请检查后重试")}},
        {{QStringLiteral("too many")},
         {Kind::tooManyAttempts, AppErrorCode::tooManyAttempts, tooManyMessage}},
        {{QStringLiteral("password does not meet the requirements")},
         {Kind::validation, AppErrorCode::validation,
          QStringLiteral("密码不符合要求，请修改后重试")}},
        {{QStringLiteral("verification code has expired"),
          QStringLiteral("password reset code has expired")},
         {Kind::validation, AppErrorCode::validation, QStringLiteral("验证码已过期，请重新获取")}},
    };
    return rows;
}

std::shared_ptr<AppException> fromUserFacing(const UserFacingAuthException &error,
                                             const ClassifyContext &context) {
    // "Too Many requests" becomes "too many requests", contains "too many" and yields the
    // tooManyAttempts outcome. The lowered copy serves the search alone; build gets the message
    // with its case intact.
    const QString lower = error.message().toLower();
    for (const MessageRow &row : userFacingRows())
        for (const QString &fragment : row.fragments)
            if (lower.contains(fragment))
                return build(row.outcome, error.message(), context);
    // An unlisted message is shown to the user word for word, because the empty text makes build
    // fall back to it.
    return build({Kind::validation, AppErrorCode::validation, {}}, error.message(), context);
}

// A server reason and what it means for the user; a reason without a row takes the fallback.
template <class Reason>
struct ReasonRow {
    Reason reason;
    Outcome outcome;
};

// Looks the reason up from top to bottom, so the first of two rows with the same reason would win.
// Callers name the template argument because a plain array cannot be deduced as a span.
template <class Reason>
std::shared_ptr<AppException> fromReason(Reason reason, std::span<const ReasonRow<Reason>> rows,
                                         const Outcome &fallback, const QString &message,
                                         const ClassifyContext &context) {
    for (const ReasonRow<Reason> &row : rows)
        if (row.reason == reason)
            return build(row.outcome, message, context);
    return build(fallback, message, context);
}

using LoginReason = protocol::SmsLoginExceptionReason;
// passwordRequired has a code of its own, so code that receives the exception can tell it from the
// rows that use the general validation code.
const ReasonRow<LoginReason> smsLoginRows[] = {
    {LoginReason::invalid,
     {Kind::validation, AppErrorCode::invalidVerificationCode, invalidCodeOrPhone}},
    {LoginReason::tooManyAttempts,
     {Kind::tooManyAttempts, AppErrorCode::tooManyAttempts, tooManyMessage}},
    {LoginReason::expired, {Kind::validation, AppErrorCode::validation, codeExpiredResend}},
    {LoginReason::passwordRequired,
     {Kind::validation, AppErrorCode::passwordRequired, QStringLiteral("请设置短信密码后继续")}},
    {LoginReason::policyViolation,
     {Kind::validation, AppErrorCode::validation, QStringLiteral("密码不符合要求")}},
};
// For a reason that has no row above, such as one added to the protocol later.
const Outcome smsLoginFallback{Kind::validation, AppErrorCode::validation,
                               QStringLiteral("登录失败，请稍后再试")};

using BindReason = protocol::SmsPhoneBindExceptionReason;
// Shares its first three texts with SMS sign-in. The state-change and bind-and-login rows have the
// general validation code and differ in their wording alone.
const ReasonRow<BindReason> phoneBindRows[] = {
    {BindReason::invalid,
     {Kind::validation, AppErrorCode::invalidVerificationCode, invalidCodeOrPhone}},
    {BindReason::tooManyAttempts,
     {Kind::tooManyAttempts, AppErrorCode::tooManyAttempts, tooManyMessage}},
    {BindReason::expired, {Kind::validation, AppErrorCode::validation, codeExpiredResend}},
    {BindReason::phoneAlreadyBound,
     {Kind::validation, AppErrorCode::phoneAlreadyBound, QStringLiteral("手机号已被绑定")}},
    {BindReason::conflictStateChanged,
     {Kind::validation, AppErrorCode::validation,
      QStringLiteral("账号状态已变化，请重新发送验证码")}},
    {BindReason::bindAndLoginDisabled,
     {Kind::validation, AppErrorCode::validation,
      QStringLiteral("当前账号关系不支持“绑定并登录”")}},
};
const Outcome phoneBindFallback{Kind::validation, AppErrorCode::validation,
                                QStringLiteral("绑定失败，请稍后再试")};

}  // namespace

std::vector<app::ErrorRule> errorRules() {
    return {
        app::ruleFor<EmailValidationException>([](const EmailValidationException &error,
                                                  const ClassifyContext &context) {
            return context.validation(AppErrorCode::validation, error.message(), error.message());
        }),
        app::ruleFor<UserFacingAuthException>(fromUserFacing),
        app::ruleFor<protocol::SmsLoginException>(
            [](const protocol::SmsLoginException &error, const ClassifyContext &context) {
                // Each row and the fallback have a text, so toString() never reaches the user
                // here; it goes along as the exception's own message.
                return fromReason<LoginReason>(error.reason, smsLoginRows, smsLoginFallback,
                                               error.toString(), context);
            }),
        app::ruleFor<protocol::SmsPhoneBindException>(
            [](const protocol::SmsPhoneBindException &error, const ClassifyContext &context) {
                return fromReason<BindReason>(error.reason, phoneBindRows, phoneBindFallback,
                                              error.toString(), context);
            }),
    };
}

void registerErrorRules() {
    app::ErrorHandler::registerRules(QStringLiteral("auth"), errorRules());
}

}  // namespace auth
