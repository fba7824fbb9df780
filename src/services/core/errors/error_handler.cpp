/*
 * Turns a thrown object into an AppException, logs it and shows its user message if there is a
 * view to show it on. Classification runs through a fixed sequence: the application's own
 * exceptions, then the registered owners' rules, then the generic rules, and last an unknown
 * error. Each result carries two texts, a message for the log and a user message for the screen.
 * The registered rules are shared by the whole process and must be in place before the first error
 * is handled.
 */
#include "services/core/errors/error_handler.h"

#include "protocol/client/client_exceptions.h"
#include "protocol/shared/shared.h"
#include "services/core/app_log.h"
#include "services/core/errors/error_text.h"
#include "services/core/errors/external_errors.h"

namespace app {
namespace {

// Shared by the connection failures of all three sources below: client requests, HTTP transfers
// and timeouts.
const QString networkMessage = QStringLiteral("网络连接出现问题，请检查网络后重试");

struct OwnedRules {
    QString owner;
    std::vector<ErrorRule> rules;
};

// Filled at start-up, before any error is handled; only the UI thread touches it.
std::vector<OwnedRules> &registeredRules() {
    // Built on first use, so registration does not depend on the order in which static objects of
    // different source files are initialised.
    static std::vector<OwnedRules> rules;
    return rules;
}

// Picks the error by status code, keeping the original message for the log and a fixed text for
// the user. Status -1 becomes a NetworkException; a status without its own case, such as 500,
// becomes the general api error.
std::shared_ptr<AppException> fromRequest(const protocol::ClientRequestException &error,
                                          const ClassifyContext &context) {
    const QString &message = error.message();
    switch (error.statusCode()) {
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
    default:
        return context.make<ApiException>(AppErrorCode::api, message,
                                          QStringLiteral("请求失败，请稍后重试"));
    }
}

std::shared_ptr<AppException> fromHttp(const HttpRequestException &error,
                                       const ClassifyContext &context) {
    using Kind = HttpRequestException::Kind;
    // The four connection kinds tell the user to check the network; other kinds only ask for a
    // retry. An empty message is replaced so that the log line still says something.
    switch (error.kind()) {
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

const std::vector<ErrorRule> &genericRules() {
    static const std::vector<ErrorRule> rules{
        ruleFor<protocol::ClientRequestException>(fromRequest),
        ruleFor<protocol::ServerException>(
            [](const protocol::ServerException &exception, const ClassifyContext &context) {
                // The server's own message is also what the user reads, unlike in the other
                // generic rules, which show fixed texts.
                return context.make<ApiException>(AppErrorCode::api, exception.message,
                                                  exception.message);
            }),
        ruleFor<HttpRequestException>(fromHttp),
        // A request the server never answered has no status: it failed on the connection.
        ruleFor<protocol::TimeoutException>(
            [](const protocol::TimeoutException &exception, const ClassifyContext &context) {
                return context.make<NetworkException>(AppErrorCode::network, exception.message(),
                                                      networkMessage);
            }),
    };
    return rules;
}

// The first rule to return non-null decides, so a feature can give its own meaning to an exception
// the generic rules also take, for instance a client request with status 400. A rule that throws
// ends the search: the exception leaves this function and classify answers with its fallback.
std::shared_ptr<AppException> classifyOrThrow(const std::exception_ptr &error,
                                              const ClassifyContext &context) {
    // Must come first: std::rethrow_exception has undefined behaviour on a null pointer, and the
    // rules made by ruleFor rethrow without a check.
    if (!error)
        return context.make<UnknownAppException>(AppErrorCode::unknown, errorText(error),
                                                 QStringLiteral("发生错误，请稍后重试"));
    try {
        std::rethrow_exception(error);
    } catch (const AppException &exception) {
        // The copy outlives this handler. The context is not used here, so a stack trace passed to
        // classify does not replace the exception's own.
        return exception.clone();
    } catch (...) {
    }
    for (const OwnedRules &owned : registeredRules())
        for (const ErrorRule &rule : owned.rules)
            if (auto classified = rule(error, context))
                return classified;
    for (const ErrorRule &rule : genericRules())
        if (auto classified = rule(error, context))
            return classified;
    return context.make<UnknownAppException>(AppErrorCode::unknown, errorText(error),
                                             QStringLiteral("发生错误，请稍后重试"));
}

}  // namespace

// The context is built outside the try block because the fallback shares the same cause and stack
// trace.
std::shared_ptr<AppException> ErrorHandler::classify(const std::exception_ptr &error,
                                                     const std::optional<QString> &stackTrace) {
    const ClassifyContext context{error, stackTrace};
    try {
        return classifyOrThrow(error, context);
    } catch (...) {
        // Building a message failed (out of memory at worst): still give the caller an answer.
        return std::make_shared<UnknownAppException>(
            AppErrorCode::unknown, QStringLiteral("Unknown error"),
            QStringLiteral("发生错误，请稍后重试"), error, stackTrace);
    }
}

// Registering again swaps the owner's whole table and does not merge: an owner with rules A and B
// that registers only C is left with C. Its place among the owners stays the same, so which owner
// wins a shared exception type does not change.
void ErrorHandler::registerRules(const QString &owner, std::vector<ErrorRule> rules) {
    auto &registered = registeredRules();
    for (OwnedRules &owned : registered)
        if (owned.owner == owner) {
            owned.rules = std::move(rules);
            return;
        }
    registered.push_back(OwnedRules{owner, std::move(rules)});
}

QString ErrorHandler::logLineFor(const AppException &exception, const QString &tag) {
    QString line;
    if (!tag.isEmpty())
        line += u'[' + tag + QStringLiteral("] ");
    line += QStringLiteral("[AppError][") + appErrorCodeName(exception.code()) +
            QStringLiteral("] ") + QString::fromUtf8(exception.typeName()) + QStringLiteral(": ") +
            exception.message();
    return line;
}

// Logging comes before the checks on the view, so a silent error, or one whose view is gone, still
// leaves its line and its stack trace in the log.
void ErrorHandler::handleAppException(const AppException &exception, const QString &tag,
                                      ErrorDisplayContext *context, ErrorDisplayMode mode) {
    logLine(logLineFor(exception, tag));
    if (exception.stackTrace())
        logLine(*exception.stackTrace());
    // Tested before each display, since a view can disappear while the failed work was still
    // running.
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
    handleAppException(*classify(error, stackTrace), tag, context, mode);
}

}  // namespace app
