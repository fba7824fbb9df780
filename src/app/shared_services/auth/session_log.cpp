#include "app/shared_services/auth/session_log.h"

#include "app/core/errors/error_text.h"
#include "app/core/errors/exceptions.h"
#include "app/core/logging/app_log.h"

namespace app {

void logFailure(const QString &prefix, const std::exception_ptr &error) {
    logLine(prefix + errorText(error));
    try {
        std::rethrow_exception(error);
    } catch (const AppException &exception) {
        if (exception.stackTrace())
            logLine(*exception.stackTrace());
    } catch (...) {
        // Only the application's own failures carry a stack trace.
    }
}

}  // namespace app
