/*
 * Checks how ErrorHandler turns a thrown value into an app exception, how rules registered by an
 * owner change that outcome, and what handling an error writes to the log and shows to the user.
 * The classification tests wrap a value with thrown() and let expectClassified compare type name,
 * code, message and user message. Registered rules stay in ErrorHandler after the call that adds
 * them, so the rules test ends by registering empty lists for both owners. The handling tests read
 * their results from a LogCapture and from the dialogs and toasts of a FakeDisplayContext.
 */
#include "app_fakes.h"
#include "error_expectations.h"
#include "protocol/client/client_exceptions.h"
#include "protocol/shared/shared.h"
#include "protocol/values/errors.h"
#include "services/core/errors/error_handler.h"
#include "services/core/errors/external_errors.h"

#include <gtest/gtest.h>

using app::AppErrorCode;
using app::ErrorDisplayMode;
using app::ErrorHandler;
using app_test::expectClassified;
using app_test::thrown;

namespace {

// The exception's type and status decide the class, and its text does not: "Not found" with status
// -1 is a network failure, while the same text in a ClientNotFoundException is notFound. A status
// with no code of its own, such as 502, ends as the general api error.
TEST(ErrorClassification, ClientRequestFailuresByStatus) {
    const QString network = QStringLiteral("网络连接出现问题，请检查网络后重试");
    // Holding the error as an exception_ptr lets exceptions of unrelated types share one table.
    const struct Row {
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
        {thrown(protocol::TimeoutException(
             QStringLiteral("No reply from the server within 20000 ms"))),
         QStringLiteral("No reply from the server within 20000 ms"), "NetworkException",
         AppErrorCode::network, network},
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
        // The original message must survive classification beside the text for the user, since the
        // log lines are built from it.
        expectClassified(row.error, {row.type, row.code, row.message, row.userMessage});
    }
}

// Here the message and the user message are the same string. An empty one stays empty: no general
// text such as the one for failed requests takes its place.
TEST(ErrorClassification, ServerExceptionsShowTheServersMessageEvenWhenEmpty) {
    for (const QString &message : {QStringLiteral("锁已被占用"), QString()}) {
        protocol::ServerException error;
        error.message = message;
        expectClassified(thrown(error), {"ApiException", AppErrorCode::api, message, message});
    }
}

// The kind alone picks network or api. Each kind runs once without a message, where a default text
// fills in, and once with one, which replaces the default but leaves the user message as it was.
TEST(ErrorClassification, ObjectStorageTransferFailuresByKind) {
    using Kind = app::HttpRequestException::Kind;
    const QString network = QStringLiteral("网络连接出现问题，请检查网络后重试");
    const QString failed = QStringLiteral("请求失败，请稍后重试");
    // A failed connection and the three timeouts count as network trouble, so the user is asked to
    // check the network.
    for (Kind kind : {Kind::connectionError, Kind::connectionTimeout, Kind::receiveTimeout,
                      Kind::sendTimeout}) {
        expectClassified(
            thrown(app::HttpRequestException(kind)),
            {"NetworkException", AppErrorCode::network, QStringLiteral("网络连接失败"), network});
        expectClassified(
            thrown(app::HttpRequestException(kind, QStringLiteral("timeout"))),
            {"NetworkException", AppErrorCode::network, QStringLiteral("timeout"), network});
    }
    // A bad response, a cancelled transfer and any other failure get the general request text.
    for (Kind kind : {Kind::badResponse, Kind::cancelled, Kind::other}) {
        expectClassified(thrown(app::HttpRequestException(kind)),
                         {"ApiException", AppErrorCode::api, QStringLiteral("请求失败"), failed});
        // "403" is only message text here. It does not turn the error into forbidden, as a
        // ClientForbiddenException would.
        expectClassified(thrown(app::HttpRequestException(kind, QStringLiteral("403"))),
                         {"ApiException", AppErrorCode::api, QStringLiteral("403"), failed});
    }
}

// The fallback for values that none of the other cases cover. The code and user message are the
// same throughout; only the text kept for the log depends on what was thrown.
TEST(ErrorClassification, EverythingElseIsUnknownWithItsTextForm) {
    const QString generic = QStringLiteral("发生错误，请稍后重试");
    expectClassified(
        thrown(std::runtime_error("disk full")),
        {"UnknownAppException", AppErrorCode::unknown, QStringLiteral("disk full"), generic});
    // A FormatError's text form carries its type name in front, unlike the plain runtime_error
    // above.
    expectClassified(thrown(protocol::FormatError("bad uuid")),
                     {"UnknownAppException", AppErrorCode::unknown,
                      QStringLiteral("FormatError: bad uuid"), generic});
    // An int has no what() to take a text from, so a fixed one stands in.
    expectClassified(thrown(42), {"UnknownAppException", AppErrorCode::unknown,
                                  QStringLiteral("Unknown error"), generic});
    // A null exception_ptr holds nothing to rethrow, and still has to yield a classified error.
    expectClassified(
        nullptr, {"UnknownAppException", AppErrorCode::unknown, QStringLiteral("null"), generic});
}

// Makes a rule that claims only status 418 and passes on everything else by returning null. The
// user message is captured by value, because the rule is kept in ErrorHandler and runs after this
// function has returned. Different texts let a test see which owner's rule answered.
app::ErrorRule teapotRule(const QString &userMessage) {
    return app::ruleFor<protocol::ClientRequestException>(
        [userMessage](const protocol::ClientRequestException &error,
                      const app::ClassifyContext &context) -> std::shared_ptr<app::AppException> {
            if (error.statusCode() != 418)
                return nullptr;  // not this rule's: the next one decides
            // The error's own message is kept for the log, and the captured text is what the user
            // sees.
            return context.validation(AppErrorCode::validation, error.message(), userMessage);
        });
}

// Walks through the order of decision: an app exception stands as it is, then the owners' rules
// are asked in order of registration, then the built-in classes apply.
TEST(ErrorRules, OwnersRulesComeAfterAppExceptionsAndBeforeTheGenericFailures) {
    const auto teapot = thrown(protocol::ClientRequestException(QStringLiteral("tea"), 418));
    const auto missing = thrown(protocol::ClientNotFoundException(QStringLiteral("gone")));
    // Both owners claim status 418, so the user message tells which was asked first.
    ErrorHandler::registerRules(QStringLiteral("test.first"), {teapotRule(QStringLiteral("茶壶"))});
    ErrorHandler::registerRules(QStringLiteral("test.second"),
                                {teapotRule(QStringLiteral("第二"))});

    expectClassified(teapot, {"ValidationException", AppErrorCode::validation,
                              QStringLiteral("tea"), QStringLiteral("茶壶")});
    // Both rules let this one pass, so it is classified as if no rule were registered.
    expectClassified(missing, {"ApiException", AppErrorCode::notFound, QStringLiteral("gone"),
                               QStringLiteral("目标数据不存在或已被删除")});
    // Already an app exception, so it must come back with its own type although rules are
    // registered.
    const app::TooManyAttemptsException own(AppErrorCode::tooManyAttempts, QStringLiteral("own"),
                                            QStringLiteral("自己的"));
    EXPECT_STREQ(ErrorHandler::classify(thrown(own))->typeName(), "TooManyAttemptsException");

    // Registering again replaces the rules but keeps the owner's place before later owners.
    ErrorHandler::registerRules(QStringLiteral("test.first"), {teapotRule(QStringLiteral("新"))});
    EXPECT_EQ(ErrorHandler::classify(teapot)->userMessage(), QStringLiteral("新"));
    // An empty list takes the owner out of the decision, and the 418 now reaches the second
    // owner's rule.
    ErrorHandler::registerRules(QStringLiteral("test.first"), {});
    EXPECT_EQ(ErrorHandler::classify(teapot)->userMessage(), QStringLiteral("第二"));
    // With both lists empty the 418 falls through to the general api error. This also keeps the
    // rules from reaching tests that run later in the same process.
    ErrorHandler::registerRules(QStringLiteral("test.second"), {});
    expectClassified(teapot, {"ApiException", AppErrorCode::api, QStringLiteral("tea"),
                              QStringLiteral("请求失败，请稍后重试")});
}

// The first call has a tag and a stack and gives two entries, the stack being one entry despite
// its line break. The second has neither: an empty tag leaves out its brackets, and a missing
// stack adds no entry.
TEST(ErrorHandling, LogsOneLineWithTagCodeTypeAndMessageThenTheStack) {
    app_test::LogCapture log;
    ErrorHandler::handle(thrown(protocol::ClientRequestException(QStringLiteral("refused"), -1)),
                         QStringLiteral("#0 main\n#1 start"),
                         QStringLiteral("PhonePasswordLoginController.submit"));
    ErrorHandler::handle(thrown(std::runtime_error("boom")), std::nullopt, QString());
    EXPECT_EQ(log.lines(),
              (QStringList{QStringLiteral("[PhonePasswordLoginController.submit] "
                                          "[AppError][network] NetworkException: refused"),
                           QStringLiteral("#0 main\n#1 start"),
                           QStringLiteral("[AppError][unknown] UnknownAppException: boom")}));
}

// Four calls run while the context is mounted or absent and two after it is unmounted. Only the
// first two may show anything, but all six must be logged.
TEST(ErrorHandling, ShowsByModeOnlyWhileTheContextIsMounted) {
    app_test::LogCapture log;
    const app::TooManyAttemptsException tooMany(AppErrorCode::tooManyAttempts,
                                                QStringLiteral("too many"),
                                                QStringLiteral("操作过于频繁，请稍后再试"));
    app_test::FakeDisplayContext context;
    ErrorHandler::handleAppException(tooMany, QStringLiteral("A.b"), &context,
                                     ErrorDisplayMode::dialog);
    // With no mode given the error is shown as a toast. The single toast expected below comes from
    // this call, since the silent call and the one without a context show nothing.
    ErrorHandler::handleAppException(tooMany, QStringLiteral("A.b"), &context);
    ErrorHandler::handleAppException(tooMany, QStringLiteral("A.b"), &context,
                                     ErrorDisplayMode::silent);
    ErrorHandler::handleAppException(tooMany, QStringLiteral("A.b"), nullptr);
    // The fake joins the parts of a dialog with "|", with the exception's user message in the
    // middle.
    EXPECT_EQ(context.dialogs, QStringList{QStringLiteral("提示|操作过于频繁，请稍后再试|知道了")});
    EXPECT_EQ(context.toasts, QStringList{QStringLiteral("操作过于频繁，请稍后再试")});

    // From here on neither an explicit dialog nor the default mode may reach the context, so both
    // sizes stay at 1.
    context.isMounted = false;
    ErrorHandler::handleAppException(tooMany, QStringLiteral("A.b"), &context,
                                     ErrorDisplayMode::dialog);
    ErrorHandler::handle(thrown(std::runtime_error("x")), std::nullopt, QStringLiteral("A.b"),
                         &context);
    EXPECT_EQ(context.dialogs.size(), 1) << "shown by an unmounted context";
    EXPECT_EQ(context.toasts.size(), 1) << "shown by an unmounted context";
    // Five calls to handleAppException and one to handle, none with a stack, give one line each.
    EXPECT_EQ(log.lines().size(), 6) << "every handled error is logged, whatever the mode";
}

}  // namespace
