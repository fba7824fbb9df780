/*
 * Describes a thrown object for the log by rethrowing it and catching it by type. logFailure joins
 * the text and the stack trace into one or two log calls.
 */
#include "services/core/errors/error_text.h"

#include "protocol/serializer/value.h"
#include "protocol/values/errors.h"
#include "services/core/app_log.h"
#include "services/core/errors/exceptions.h"

namespace app {

// Handlers are tried from top to bottom, so the specific types must stay above std::exception: one
// derived from it would otherwise lose its type name or record form. An object of another kind,
// such as a thrown int, ends at "Unknown error".
QString errorText(const std::exception_ptr &error) {
    if (!error)
        return QStringLiteral("null");
    try {
        std::rethrow_exception(error);
    } catch (const AppException &exception) {
        return QString::fromUtf8(exception.typeName()) + QStringLiteral(": ") + exception.message();
    } catch (const protocol::ExceptionRecord &record) {
        return record.toString();
    } catch (const protocol::ProtocolError &failure) {
        return QString::fromUtf8(failure.typeName()) + QStringLiteral(": ") +
               QString::fromUtf8(failure.what());
    } catch (const std::exception &exception) {
        return QString::fromUtf8(exception.what());
    } catch (...) {
        return QStringLiteral("Unknown error");
    }
}

std::optional<QString> stackTraceOf(const std::exception_ptr &error) {
    try {
        std::rethrow_exception(error);
    } catch (const AppException &exception) {
        return exception.stackTrace();
    } catch (...) {
        return std::nullopt;
    }
}

void logFailure(const QString &prefix, const std::exception_ptr &error) {
    logLine(prefix + errorText(error));
    if (const auto stack = stackTraceOf(error))
        logLine(*stack);
}

}  // namespace app
