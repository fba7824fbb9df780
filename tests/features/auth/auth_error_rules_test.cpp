/*
 * Checks how the registered error rules translate sign-in exceptions into an exception type, an
 * error code, the original message and the text shown to the user. Each test turns an exception
 * into an exception pointer and hands it to expectClassified() with those four expected values.
 * Messages from the sign-in component are told apart by their wording, SMS errors by their reason.
 * The rules must be registered before anything is classified, which the fixture does for each
 * test.
 */
#include "error_expectations.h"
#include "features/auth/auth_error_rules.h"
#include "features/auth/auth_exceptions.h"
#include "protocol/auth_modules/sms_core/sms_core.h"

#include <gtest/gtest.h>

using app::AppErrorCode;
using app_test::expectClassified;
using app_test::thrown;

namespace {

class AuthErrorRules : public ::testing::Test {
protected:
    // Runs once per test, so within one process the rules are registered repeatedly and the
    // results must not depend on how often.
    void SetUp() override { auth::registerErrorRules(); }
};

// Every message is wrapped in the same exception class, so any difference in the results comes
// from the wording alone.
std::exception_ptr userFacing(const char *message) {
    return thrown(auth::UserFacingAuthException(QString::fromUtf8(message)));
}

// The rows also fix which wording wins. "Too many failed password reset attempts" mentions a
// password but counts as too many attempts, and "The verification code has expired" is plain
// validation, not an invalid code. The upper-case row shows that case is ignored and that a
// fragment of the sentence is enough.
TEST_F(AuthErrorRules, SignInComponentMessagesByContent) {
    const QString expiredAgain = QStringLiteral("验证码已过期，请重新获取");
    const QString weak = QStringLiteral("密码不符合要求，请修改后重试");
    const struct Row {
        const char *message;
        // The type expected after classification, not the class that was thrown.
        const char *type;
        AppErrorCode code;
        QString userMessage;  // empty: the message itself
    } rows[] = {
        {"Invalid email or password. Please check your credentials and try again.",
         "ValidationException", AppErrorCode::invalidCredentials,
         QStringLiteral("邮箱或密码错误，请检查后重试")},
        {"Invalid verification code. Please check and try again.", "ValidationException",
         AppErrorCode::invalidVerificationCode, QStringLiteral("验证码错误，请检查后重试")},
        {"Too many failed login attempts. Please try again later.", "TooManyAttemptsException",
         AppErrorCode::tooManyAttempts, QStringLiteral("操作过于频繁，请稍后再试")},
        {"Too many failed registration attempts. Please try again later.",
         "TooManyAttemptsException", AppErrorCode::tooManyAttempts,
         QStringLiteral("操作过于频繁，请稍后再试")},
        {"Too many failed password reset attempts. Please try again later.",
         "TooManyAttemptsException", AppErrorCode::tooManyAttempts,
         QStringLiteral("操作过于频繁，请稍后再试")},
        {"SORRY, TOO MANY REQUESTS", "TooManyAttemptsException", AppErrorCode::tooManyAttempts,
         QStringLiteral("操作过于频繁，请稍后再试")},
        {"The password does not meet the requirements. Please choose a different password.",
         "ValidationException", AppErrorCode::validation, weak},
        {"The verification code has expired. Please request a new one.", "ValidationException",
         AppErrorCode::validation, expiredAgain},
        {"The password reset code has expired. Please request a new one.", "ValidationException",
         AppErrorCode::validation, expiredAgain},
        {"An error occurred during login. Please try again.",
         "ValidationException",
         AppErrorCode::validation,
         {}},
        {"A connection error occurred. Please check your internet connection and try again.",
         "ValidationException",
         AppErrorCode::validation,
         {}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.message);
        const QString message = QString::fromUtf8(row.message);
        // An empty userMessage stands for a message that no rule rewords: "An error occurred
        // during login. Please try again." is expected both as the message and as the text shown.
        expectClassified(
            userFacing(row.message),
            {row.type, row.code, message, row.userMessage.isEmpty() ? message : row.userMessage});
    }
}

// "Invalid email address" begins like "Invalid email or password" in the table above, yet must
// stay a plain validation error with its own text.
TEST_F(AuthErrorRules, EmailAddressRefusalsAreShownUnchanged) {
    for (const char *message : {"Invalid email address", "Email aliases are not allowed"}) {
        const QString text = QString::fromUtf8(message);
        expectClassified(thrown(auth::EmailValidationException(text)),
                         {"ValidationException", AppErrorCode::validation, text, text});
    }
}

// Login and phone binding have separate reason enums, so each has its own table even where the
// results agree. They differ in places: an unknown reason speaks of a failed login in one and a
// failed binding in the other.
TEST_F(AuthErrorRules, SmsLoginAndPhoneBindReasons) {
    using LoginReason = protocol::SmsLoginExceptionReason;
    using BindReason = protocol::SmsPhoneBindExceptionReason;
    // Only some reasons have a code of their own. Expired, policyViolation and unknown share the
    // validation code and differ just in the text shown.
    const struct LoginRow {
        LoginReason reason;
        const char *type;
        AppErrorCode code;
        QString userMessage;
    } loginRows[] = {
        {LoginReason::invalid, "ValidationException", AppErrorCode::invalidVerificationCode,
         QStringLiteral("验证码或手机号无效")},
        {LoginReason::tooManyAttempts, "TooManyAttemptsException", AppErrorCode::tooManyAttempts,
         QStringLiteral("操作过于频繁，请稍后再试")},
        {LoginReason::expired, "ValidationException", AppErrorCode::validation,
         QStringLiteral("验证码已过期，请重新发送")},
        {LoginReason::passwordRequired, "ValidationException", AppErrorCode::passwordRequired,
         QStringLiteral("请设置短信密码后继续")},
        {LoginReason::policyViolation, "ValidationException", AppErrorCode::validation,
         QStringLiteral("密码不符合要求")},
        {LoginReason::unknown, "ValidationException", AppErrorCode::validation,
         QStringLiteral("登录失败，请稍后再试")},
    };
    for (const LoginRow &row : loginRows) {
        // Only the reason is set, so it alone decides the result.
        protocol::SmsLoginException error;
        error.reason = row.reason;
        // Names the row in a failure report, since all rows fail at the same line of the loop.
        SCOPED_TRACE(error.toString().toStdString());
        // The message keeps the exception's own toString() text, while the last value is the
        // wording for the user. Both are strings, so swapping them would still compile.
        expectClassified(thrown(error), {row.type, row.code, error.toString(), row.userMessage});
    }
    // A phone that is already bound has its own code, so callers can tell it from the other
    // refusals; a changed conflict state and a disabled bind-and-login are plain validation
    // errors.
    const struct BindRow {
        BindReason reason;
        const char *type;
        AppErrorCode code;
        QString userMessage;
    } bindRows[] = {
        {BindReason::invalid, "ValidationException", AppErrorCode::invalidVerificationCode,
         QStringLiteral("验证码或手机号无效")},
        {BindReason::tooManyAttempts, "TooManyAttemptsException", AppErrorCode::tooManyAttempts,
         QStringLiteral("操作过于频繁，请稍后再试")},
        {BindReason::expired, "ValidationException", AppErrorCode::validation,
         QStringLiteral("验证码已过期，请重新发送")},
        {BindReason::phoneAlreadyBound, "ValidationException", AppErrorCode::phoneAlreadyBound,
         QStringLiteral("手机号已被绑定")},
        {BindReason::conflictStateChanged, "ValidationException", AppErrorCode::validation,
         QStringLiteral("账号状态已变化，请重新发送验证码")},
        {BindReason::bindAndLoginDisabled, "ValidationException", AppErrorCode::validation,
         QStringLiteral("当前账号关系不支持“绑定并登录”")},
        {BindReason::unknown, "ValidationException", AppErrorCode::validation,
         QStringLiteral("绑定失败，请稍后再试")},
    };
    for (const BindRow &row : bindRows) {
        protocol::SmsPhoneBindException error;
        error.reason = row.reason;
        SCOPED_TRACE(error.toString().toStdString());
        // The same four values in the same order as for login, so a new bind reason needs only a
        // new row.
        expectClassified(thrown(error), {row.type, row.code, error.toString(), row.userMessage});
    }
}

}  // namespace
