/*
 * Runs start-up actions so that what they throw ends in a log line instead of reaching the
 * awaiting caller. The value-less step and the auth initialisation wait under limits of 3 s and 8
 * s and sort the caught error with isTimeout(), which chooses a short time-out line over the error
 * text and stack trace. The crash upload has no limit and logs the error text alone.
 */
#include "protocol/client/client_exceptions.h"
#include "services/core/app_log.h"
#include "services/core/errors/error_text.h"
#include "services/startup/startup_steps_internal.h"

namespace app::startup {
namespace {

using namespace std::chrono_literals;

// An exception_ptr shows its type only when rethrown. A protocol time-out raised inside the action
// counts as well, so a step can be logged as timed out before its own limit has passed.
bool isTimeout(const std::exception_ptr &error) {
    try {
        std::rethrow_exception(error);
    } catch (const async::TimeLimitExceeded &) {
        return true;
    } catch (const protocol::TimeoutException &) {
        return true;
    } catch (...) {
        return false;
    }
}

}  // namespace

namespace detail {

void logBegin(const QString &label) {
    logLine(QStringLiteral("⏳ Startup: ") + label);
}

void logDone(const QString &label) {
    logLine(QStringLiteral("✅ Startup: ") + label);
}

void logFailure(const QString &label, const std::exception_ptr &error) {
    if (isTimeout(error)) {
        logLine(QStringLiteral("⚠️ Startup timed out: ") + label);
        return;
    }
    logLine(QStringLiteral("⚠️ Startup failed: ") + label + QStringLiteral(" -> ") +
            errorText(error));
    if (const auto stack = stackTraceOf(error))
        logLine(*stack);
}

QCoro::Task<> runStartupVoidStep(std::function<QCoro::Task<>()> action, QString label,
                                 async::Clock &clock) {
    detail::logBegin(label);
    std::exception_ptr failure;
    try {
        // start() calls the action inside the try block, so an action that throws before it
        // returns a task is caught like one that fails later.
        co_await async::withTimeLimit(detail::start(std::move(action)), 3s, clock);
        detail::logDone(label);
        co_return;
    } catch (...) {
        failure = std::current_exception();
    }
    detail::logFailure(label, failure);
}

QCoro::Task<> runAuthInitialization(std::function<QCoro::Task<>()> initialize,
                                    async::Clock &clock) {
    std::exception_ptr failure;
    try {
        co_await async::withTimeLimit(detail::start(std::move(initialize)), 8s, clock);
        logLine(QStringLiteral("✅ Auth initialized successfully"));
        co_return;
    } catch (...) {
        failure = std::current_exception();
    }
    if (isTimeout(failure)) {
        logLine(QStringLiteral("⚠️ Auth initialization timed out, continue with app UI"));
        co_return;
    }
    logLine(QStringLiteral("❌ Auth initialization failed: ") + errorText(failure));
    if (const auto stack = stackTraceOf(failure))
        logLine(QStringLiteral("Stack trace: ") + *stack);
}

QCoro::Task<> runCrashUpload(std::function<QCoro::Task<>()> upload) {
    try {
        // Waits for as long as the upload takes, so a caller that must not be held up has to run
        // this in the background.
        co_await detail::start(std::move(upload));
    } catch (...) {
        logLine(QStringLiteral("CrashReporter: upload attempt failed: ") +
                errorText(std::current_exception()));
    }
}

}  // namespace detail

}  // namespace app::startup
