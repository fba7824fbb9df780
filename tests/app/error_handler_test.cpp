/*
 * Pins down how a caught exception becomes an app exception with a type name, a code, a message
 * for the log and a text for the user, and how that result is then logged and shown. The
 * classification tests wrap an error in an exception_ptr, pass it through ErrorHandler::classify
 * and compare the result with an expected record. Their tables pair one source error with one
 * outcome, so a change to a mapping or to a Chinese text shows up as a failing row. The last two
 * tests drive the handling entry points against a captured log and a fake display context, whose
 * state carries over from one call to the next.
 */
#include "app/core/errors/error_handler.h"
#include "app/core/errors/external_errors.h"
#include "app_fakes.h"
#include "auth_modules/sms_core/sms_core.h"
#include "protocol/client/client_exceptions.h"
#include "protocol/shared/shared.h"
#include "protocol/values/errors.h"

#include <gtest/gtest.h>

using app::AppErrorCode;
using app::ErrorDisplayMode;
using app::ErrorHandler;

namespace {

// Builds the exception_ptr without a throw and catch. The stored object has the static type E, so
// pass the concrete exception: one passed through a reference to its base would be sliced to that
// base, and the classifier would see the wrong type.
template <class E>
std::exception_ptr thrown(E error) {
    return std::make_exception_ptr(std::move(error));
}

// What one classification must yield. The message is the text for the log and the userMessage the
// one the author reads; they are checked apart because many errors keep a technical message beside
// a translated text.
struct Expected {
    const char *type;
    AppErrorCode code;
    QString message;
    QString userMessage;
};

// Runs one error through the classifier and checks every field of the result. A fatal failure in
// here returns from this helper only, so a table loop in the caller goes on to its next row;
// callers with a loop set a trace or pass distinct texts to tell the rows apart.
void expectClassified(const std::exception_ptr &error, const Expected &expected) {
    const auto result = ErrorHandler::classify(error, QStringLiteral("#0 frame"));
    // Fatal, because the checks below dereference the result.
    ASSERT_NE(result, nullptr);
    EXPECT_STREQ(result->typeName(), expected.type);
    // Compared by name so that a failure prints readable codes instead of enum numbers.
    EXPECT_EQ(app::appErrorCodeName(result->code()), app::appErrorCodeName(expected.code));
    EXPECT_EQ(result->message(), expected.message);
    EXPECT_EQ(result->userMessage(), expected.userMessage);
    // Two exception_ptrs are equal only when they refer to the same exception object or are both
    // null. A copy with the same text would fail here, while the null error further down passes
    // with a null cause.
    EXPECT_EQ(result->cause(), error) << "the cause is the thrown object";
    EXPECT_EQ(result->stackTrace(), QStringLiteral("#0 frame"));
}

std::exception_ptr userFacing(const char *message) {
    return thrown(app::UserFacingAuthException(QString::fromUtf8(message)));
}

// These errors share one exception type, so only the English text can tell them apart. The row in
// capitals expects the same outcome as the ordinary sentences about too many attempts, so neither
// letter case nor the full sentence may matter. The last two rows have no translation and must
// reach the user in their own words.
TEST(ErrorClassification, SignInComponentMessagesByContent) {
    const QString expiredAgain = QStringLiteral("验证码已过期，请重新获取");
    const QString weak = QStringLiteral("密码不符合要求，请修改后重试");
    // One sentence and its outcome. The Expected message is left out of the row because it is the
    // input sentence itself in each case.
    const struct Row {
        const char *message;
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
        // For example, the connection error row leaves userMessage empty, so its English sentence
        // is expected both as message and as userMessage; the expired code row expects the English
        // as message and the Chinese as userMessage.
        expectClassified(
            userFacing(row.message),
            {row.type, row.code, message, row.userMessage.isEmpty() ? message : row.userMessage});
    }
}

// "Invalid email address" starts like the wrong credentials sentence of the test above, yet it
// must keep its own text and the plain validation code. A content match widened to "Invalid email"
// and applied to this type too would break it.
TEST(ErrorClassification, EmailAddressRefusalsAreShownUnchanged) {
    for (const char *message : {"Invalid email address", "Email aliases are not allowed"}) {
        const QString text = QString::fromUtf8(message);
        expectClassified(thrown(app::EmailValidationException(text)),
                         {"ValidationException", AppErrorCode::validation, text, text});
    }
}

// Here the reason field decides, not the text. Some reasons share a code and differ only in what
// the user reads: expired and unknown are both validation. passwordRequired and phoneAlreadyBound
// carry codes of their own, so code that branches on them need not compare texts.
TEST(ErrorClassification, SmsLoginAndPhoneBindReasons) {
    using LoginReason = protocol::SmsLoginExceptionReason;
    using BindReason = protocol::SmsPhoneBindExceptionReason;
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
        protocol::SmsLoginException error;
        error.reason = row.reason;
        SCOPED_TRACE(error.toString().toStdString());
        // The expected message comes from the same error's toString, so this test ties the message
        // to that text form without fixing its wording.
        expectClassified(thrown(error), {row.type, row.code, error.toString(), row.userMessage});
    }
    // The binding reasons are a separate enum. Where both enums have the same reason, such as
    // invalid or expired, the two tables expect the same code and text, so a change to one mapping
    // likely needs the other. The unknown reason differs in its text: it speaks of binding, not of
    // login.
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
    // A fresh exception for each row, so no field set for one reason carries over to the next.
    for (const BindRow &row : bindRows) {
        protocol::SmsPhoneBindException error;
        error.reason = row.reason;
        SCOPED_TRACE(error.toString().toStdString());
        expectClassified(thrown(error), {row.type, row.code, error.toString(), row.userMessage});
    }
}

// The status decides, not the text. "Not found" with status -1 is a network failure, while the
// same words in a ClientNotFoundException give notFound. Statuses without a code of their own,
// such as 502, fall to the general api code, as the internal server error does.
TEST(ErrorClassification, ClientRequestFailuresByStatus) {
    const QString network = QStringLiteral("网络连接出现问题，请检查网络后重试");
    const struct Row {
        // Held as an exception_ptr so that errors of different classes fit in one table; each was
        // wrapped while its concrete type was still known.
        std::exception_ptr error;
        QString message;
        const char *type;
        AppErrorCode code;
        QString userMessage;
    } rows[] = {
        {thrown(protocol::ClientRequestException(QStringLiteral("Connection refused"), -1)),
         QStringLiteral("Connection refused"), "NetworkException", AppErrorCode::network, network},
        {thrown(protocol::ClientRequestException(QStringLiteral("Not found"), -1)),
         QStringLiteral("Not found"), "NetworkException", AppErrorCode::network, network},
        {thrown(protocol::ClientBadRequestException(QStringLiteral("Bad request"))),
         QStringLiteral("Bad request"), "ApiException", AppErrorCode::badRequest,
         QStringLiteral("请求参数有误，请检查后重试")},
        {thrown(protocol::ClientUnauthorizedException(QStringLiteral("Unauthorized"))),
         QStringLiteral("Unauthorized"), "ApiException", AppErrorCode::unauthorized,
         QStringLiteral("登录状态已过期，请重新登录")},
        {thrown(protocol::ClientForbiddenException(QStringLiteral("Forbidden"))),
         QStringLiteral("Forbidden"), "ApiException", AppErrorCode::forbidden,
         QStringLiteral("无权限执行该操作")},
        {thrown(protocol::ClientNotFoundException(QStringLiteral("Not found"))),
         QStringLiteral("Not found"), "ApiException", AppErrorCode::notFound,
         QStringLiteral("目标数据不存在或已被删除")},
        {thrown(
             protocol::ClientInternalServerErrorException(QStringLiteral("Internal server error"))),
         QStringLiteral("Internal server error"), "ApiException", AppErrorCode::api,
         QStringLiteral("请求失败，请稍后重试")},
        {thrown(protocol::ClientRequestException(QStringLiteral("Unknown error, data: x"), 502)),
         QStringLiteral("Unknown error, data: x"), "ApiException", AppErrorCode::api,
         QStringLiteral("请求失败，请稍后重试")},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.message.toStdString());
        expectClassified(row.error, {row.type, row.code, row.message, row.userMessage});
    }
}

// The server's text goes to the user as it is. An empty message must stay empty in both fields: a
// generic fallback sentence put in its place would fail the second round.
TEST(ErrorClassification, ServerExceptionsShowTheServersMessageEvenWhenEmpty) {
    for (const QString &message : {QStringLiteral("锁已被占用"), QString()}) {
        protocol::ServerException error;
        error.message = message;
        expectClassified(thrown(error), {"ApiException", AppErrorCode::api, message, message});
    }
}

// The kind picks the type, code and user text; the optional text changes only the message. Each
// kind is therefore run twice, once without a text to see the default message and once with one to
// see it kept.
TEST(ErrorClassification, ObjectStorageTransferFailuresByKind) {
    using Kind = app::HttpRequestException::Kind;
    const QString network = QStringLiteral("网络连接出现问题，请检查网络后重试");
    const QString failed = QStringLiteral("请求失败，请稍后重试");
    // The kinds where the transfer itself failed or timed out count as network trouble, so the
    // user is told to check the connection.
    for (Kind kind : {Kind::connectionError, Kind::connectionTimeout, Kind::receiveTimeout,
                      Kind::sendTimeout}) {
        expectClassified(
            thrown(app::HttpRequestException(kind)),
            {"NetworkException", AppErrorCode::network, QStringLiteral("网络连接失败"), network});
        expectClassified(
            thrown(app::HttpRequestException(kind, QStringLiteral("timeout"))),
            {"NetworkException", AppErrorCode::network, QStringLiteral("timeout"), network});
    }
    // A bad response, a cancellation and the rest are general api failures. The text "403" must
    // not be read as a status: the code stays api and does not become forbidden.
    for (Kind kind : {Kind::badResponse, Kind::cancelled, Kind::other}) {
        expectClassified(thrown(app::HttpRequestException(kind)),
                         {"ApiException", AppErrorCode::api, QStringLiteral("请求失败"), failed});
        expectClassified(thrown(app::HttpRequestException(kind, QStringLiteral("403"))),
                         {"ApiException", AppErrorCode::api, QStringLiteral("403"), failed});
    }
}

// The fallback hides the technical text from the user behind one generic sentence but keeps it in
// the message for the log.
TEST(ErrorClassification, EverythingElseIsUnknownWithItsTextForm) {
    const QString generic = QStringLiteral("发生错误，请稍后重试");
    expectClassified(
        thrown(std::runtime_error("disk full")),
        {"UnknownAppException", AppErrorCode::unknown, QStringLiteral("disk full"), generic});
    // The message carries the "FormatError: " prefix here, whereas the runtime_error above gives
    // its bare text.
    expectClassified(thrown(protocol::FormatError("bad uuid")),
                     {"UnknownAppException", AppErrorCode::unknown,
                      QStringLiteral("FormatError: bad uuid"), generic});
    // An int can be thrown too and has no what(), so a handler that catches only std::exception
    // would let it escape; it needs a fixed text.
    expectClassified(thrown(42), {"UnknownAppException", AppErrorCode::unknown,
                                  QStringLiteral("Unknown error"), generic});
    // A null exception_ptr must be answered before any rethrow, since std::rethrow_exception has
    // undefined behaviour on null.
    expectClassified(
        nullptr, {"UnknownAppException", AppErrorCode::unknown, QStringLiteral("null"), generic});
}

// An error that is already an app exception must not be wrapped again, or its code and its amount
// of points would be lost. The shared helper does not fit here, as it expects the stack passed to
// classify, and this exception has to keep the one it was made with.
TEST(ErrorClassification, AnAppExceptionComesBackAsItIsWithItsOwnStack) {
    const auto original =
        thrown(app::MindmapSyncInsufficientBalance(12, nullptr, QStringLiteral("sync stack")));
    // A different stack on purpose: if it replaced the exception's own, the check for "sync stack"
    // would fail.
    const auto result = ErrorHandler::classify(original, QStringLiteral("other stack"));
    EXPECT_STREQ(result->typeName(), "MindmapSyncInsufficientBalance");
    EXPECT_EQ(result->code(), AppErrorCode::insufficientBalance);
    EXPECT_EQ(result->userMessage(), QStringLiteral("余额不足（需 12 积分），同步已中断"));
    EXPECT_EQ(result->stackTrace(), QStringLiteral("sync stack"));
    // Fatal, because the cast to a reference on the next line would throw std::bad_cast if the
    // result had lost its derived type.
    ASSERT_NE(dynamic_cast<app::InsufficientBalanceException *>(result.get()), nullptr);
    EXPECT_EQ(dynamic_cast<app::InsufficientBalanceException &>(*result).requiredPoints(), 12);
}

// Checks the texts directly, with no classifier between. An amount of 0 must drop the number from
// the user's text: 30 gives "需要 30 积分", 0 gives the advice to top up instead. The row with 1 point
// guards the edge, where the number must still appear. The log message leaves the amount out
// either way.
TEST(AppExceptions, TextsOfTheExceptionsMadeOutsideTheClassifier) {
    const struct Row {
        // Held by the base type, so the checks below read each value through the common interface,
        // as a handler would.
        std::shared_ptr<app::AppException> exception;
        const char *type;
        AppErrorCode code;
        QString message;
        QString userMessage;
    } rows[] = {
        {std::make_shared<app::MediaUploadInsufficientBalance>(30),
         "MediaUploadInsufficientBalance", AppErrorCode::insufficientBalance,
         QStringLiteral("余额不足，无法完成媒体上传"),
         QStringLiteral("媒体上传余额不足，需要 30 积分")},
        {std::make_shared<app::MediaUploadInsufficientBalance>(0), "MediaUploadInsufficientBalance",
         AppErrorCode::insufficientBalance, QStringLiteral("余额不足，无法完成媒体上传"),
         QStringLiteral("媒体上传余额不足，请充值后重试")},
        {std::make_shared<app::MindmapSyncInsufficientBalance>(1), "MindmapSyncInsufficientBalance",
         AppErrorCode::insufficientBalance, QStringLiteral("余额不足，同步已中断"),
         QStringLiteral("余额不足（需 1 积分），同步已中断")},
        {std::make_shared<app::MindmapSyncInsufficientBalance>(0), "MindmapSyncInsufficientBalance",
         AppErrorCode::insufficientBalance, QStringLiteral("余额不足，同步已中断"),
         QStringLiteral("余额不足，同步已中断")},
        {std::make_shared<app::PendingMediaException>(
             app::PendingMediaException::Reason::uploadUrlUnavailable),
         "PendingMediaException", AppErrorCode::media, QStringLiteral("获取上传地址失败"),
         QStringLiteral("获取上传地址失败")},
        {std::make_shared<app::PendingMediaException>(
             app::PendingMediaException::Reason::confirmationFailed),
         "PendingMediaException", AppErrorCode::media, QStringLiteral("上传确认失败"),
         QStringLiteral("上传确认失败")},
        {std::make_shared<app::PendingMediaException>(
             app::PendingMediaException::Reason::localFileMissing),
         "PendingMediaException", AppErrorCode::media, QStringLiteral("本地文件不存在或已被清理"),
         QStringLiteral("本地文件不存在或已被清理")},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.type);
        EXPECT_STREQ(row.exception->typeName(), row.type);
        EXPECT_EQ(row.exception->code(), row.code);
        EXPECT_EQ(row.exception->message(), row.message);
        EXPECT_EQ(row.exception->userMessage(), row.userMessage);
    }
}

// The log gets the technical message, not the Chinese user text. The first call has a tag and a
// stack, the second has neither, which shows that both parts are optional.
TEST(ErrorHandling, LogsOneLineWithTagCodeTypeAndMessageThenTheStack) {
    // Must exist before the calls below, or their lines would not be captured.
    app_test::LogCapture log;
    ErrorHandler::handle(thrown(protocol::ClientRequestException(QStringLiteral("refused"), -1)),
                         QStringLiteral("#0 main\n#1 start"),
                         QStringLiteral("PhonePasswordLoginController.submit"));
    ErrorHandler::handle(thrown(std::runtime_error("boom")), std::nullopt, QString());
    // Three entries from two calls. The stack is one entry of its own even though it holds a line
    // break, and the empty tag leaves no "[] " before "[AppError]".
    EXPECT_EQ(log.lines(),
              (QStringList{QStringLiteral("[PhonePasswordLoginController.submit] "
                                          "[AppError][network] NetworkException: refused"),
                           QStringLiteral("#0 main\n#1 start"),
                           QStringLiteral("[AppError][unknown] UnknownAppException: boom")}));
}

// Showing depends on the mode and on the context, logging on neither. The calls share one context,
// so the expected lists hold what all the earlier calls left behind.
TEST(ErrorHandling, ShowsByModeOnlyWhileTheContextIsMounted) {
    app_test::LogCapture log;
    const app::TooManyAttemptsException tooMany(AppErrorCode::tooManyAttempts,
                                                QStringLiteral("too many"),
                                                QStringLiteral("操作过于频繁，请稍后再试"));
    app_test::FakeDisplayContext context;
    ErrorHandler::handleAppException(tooMany, QStringLiteral("A.b"), &context,
                                     ErrorDisplayMode::dialog);
    // No mode is given, so this call covers the default, which is the toast.
    ErrorHandler::handleAppException(tooMany, QStringLiteral("A.b"), &context);
    ErrorHandler::handleAppException(tooMany, QStringLiteral("A.b"), &context,
                                     ErrorDisplayMode::silent);
    // With nowhere to show the error, the call must still log it and must not touch the missing
    // context.
    ErrorHandler::handleAppException(tooMany, QStringLiteral("A.b"), nullptr);
    // One dialog and one toast from four calls: the silent one and the one without a context add
    // nothing. The dialog entry joins its texts with bars, the user's text in the middle.
    EXPECT_EQ(context.dialogs, QStringList{QStringLiteral("提示|操作过于频繁，请稍后再试|知道了")});
    EXPECT_EQ(context.toasts, QStringList{QStringLiteral("操作过于频繁，请稍后再试")});

    // From here the context is still a valid pointer but no longer mounted. One call asks for a
    // dialog and the other takes the default toast, so both ways of showing are tried, and the two
    // counts must stay at 1.
    context.isMounted = false;
    ErrorHandler::handleAppException(tooMany, QStringLiteral("A.b"), &context,
                                     ErrorDisplayMode::dialog);
    ErrorHandler::handle(thrown(std::runtime_error("x")), std::nullopt, QStringLiteral("A.b"),
                         &context);
    EXPECT_EQ(context.dialogs.size(), 1) << "shown by an unmounted context";
    EXPECT_EQ(context.toasts.size(), 1) << "shown by an unmounted context";
    // Four calls while mounted and two after make six. The count works only because none of these
    // errors comes with a stack, which would add an entry of its own.
    EXPECT_EQ(log.lines().size(), 6) << "every handled error is logged, whatever the mode";
}

}  // namespace
