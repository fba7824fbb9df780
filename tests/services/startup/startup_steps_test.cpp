/*
 * Drives the startup step runners through success, failure and time-out, and compares the value
 * that comes back and the log lines with what is expected. Limits are checked on a fake clock that
 * the test advances by hand, one millisecond short of the limit and then exactly at it; one test
 * uses a short real wait instead. An action that must outlast its limit waits on a HeldAction,
 * which the test releases afterwards to see that the late ending changes neither the result nor
 * the log.
 */
#include "app_fakes.h"
#include "lib/async/completion.h"
#include "protocol/client/client_exceptions.h"
#include "services/config/app_config.h"
#include "services/core/errors/exceptions.h"
#include "services/startup/startup_steps_internal.h"
#include "support/await_task.h"
#include "support/fake_clock.h"
#include "support/temp_dir_fixture.h"

#include <gtest/gtest.h>

using namespace std::chrono_literals;
using app::startup::detail::runAuthInitialization;
using app::startup::detail::runCrashUpload;
using app::startup::detail::runStartupStep;
using app::startup::detail::runStartupVoidStep;
using test_support::awaitTask;

namespace {

// An action that ends only when the test lets it.
struct HeldAction {
    // complete() resumes the waiting action inside the call, so a test can check the outcome on
    // the very next line.
    async::Completion release;
    bool finished = false;
};

class StartupSteps : public ::testing::Test {
protected:
    // GoogleTest builds a new fixture for each test, so line counts start from zero.
    app_test::LogCapture log;
    test_support::FakeClock clock;
};

TEST_F(StartupSteps, AResultInTimeIsGivenAndLogged) {
    const int value = awaitTask(runStartupStep<int>([]() -> QCoro::Task<int> { co_return 7; }, -1,
                                                    QStringLiteral("probe"), 3s, clock));
    EXPECT_EQ(value, 7);
    EXPECT_EQ(log.lines(), (QStringList{QStringLiteral("⏳ Startup: probe"),
                                        QStringLiteral("✅ Startup: probe")}));
    // The step ended before its 3 s limit, so its alarm has to be withdrawn; one left behind would
    // make this count 1.
    EXPECT_EQ(clock.pendingAlarms(), 0) << "the limit's alarm outlived the step";
}

TEST_F(StartupSteps, ATimeOutGivesTheFallbackAndTheLateResultIsDropped) {
    HeldAction held;
    std::optional<int> value;
    // The lambda is kept in a named variable because the suspended coroutine reaches its captures
    // through the closure object, which must outlive the wait.
    const auto run = [&]() -> QCoro::Task<> {
        value = co_await runStartupStep<int>(
            [&held]() -> QCoro::Task<int> {
                co_await held.release.wait();
                held.finished = true;
                co_return 7;
            },
            -1, QStringLiteral("local app config load"), 3s, clock);
    };
    // A QCoro task starts at once and runs to its first wait, so the limit is already counting
    // when the clock is advanced.
    auto task = run();
    clock.advance(2999ms);
    EXPECT_FALSE(value) << "gave up before its limit";
    clock.advance(1ms);
    ASSERT_TRUE(value);
    EXPECT_EQ(*value, -1);
    EXPECT_EQ(log.lines(),
              (QStringList{QStringLiteral("⏳ Startup: local app config load"),
                           QStringLiteral("⚠️ Startup timed out: local app config load")}));

    held.release.complete();  // the action was not cancelled and runs to its end
    EXPECT_TRUE(held.finished);
    EXPECT_EQ(*value, -1);
    EXPECT_EQ(log.lines().size(), 2) << "the late result was logged";
}

TEST_F(StartupSteps, TheSystemClockEndsAStepThatNeverFinishes) {
    HeldAction held;
    // No clock is passed here, so the default one counts the 20 ms and the test really waits for
    // them.
    const int value = awaitTask(runStartupStep<int>(
        [&held]() -> QCoro::Task<int> {
            co_await held.release.wait();
            co_return 7;
        },
        -1, QStringLiteral("stuck"), 20ms));
    EXPECT_EQ(value, -1);
    EXPECT_EQ(log.lines().last(), QStringLiteral("⚠️ Startup timed out: stuck"));
    held.release.complete();
}

TEST_F(StartupSteps, FailuresGiveTheFallbackWithTheErrorAndAnyStack) {
    const struct Row {
        const char *name;
        std::function<QCoro::Task<int>()> action;
        QStringList lines;
    } rows[] = {
        {"failure while running",
         []() -> QCoro::Task<int> {
             // The co_return after the throw makes this lambda a coroutine, so the exception is
             // stored in the task and surfaces when it is awaited. The next row has no co_return:
             // it is a plain function that throws out of the call itself, before a task exists.
             // Both must end in the fallback.
             throw std::runtime_error("disk gone");
             co_return 1;
         },
         {QStringLiteral("⏳ Startup: step"),
          QStringLiteral("⚠️ Startup failed: step -> disk gone")}},
        {"failure at once",
         []() -> QCoro::Task<int> { throw std::runtime_error("not started"); },
         {QStringLiteral("⏳ Startup: step"),
          QStringLiteral("⚠️ Startup failed: step -> not started")}},
        {"failure with a stack",
         []() -> QCoro::Task<int> {
             // The stack text becomes a log line of its own after the failure line; the third
             // argument does not appear in the log.
             throw app::UnknownAppException(app::AppErrorCode::unknown, QStringLiteral("bad"),
                                            QStringLiteral("发生错误，请稍后重试"), nullptr,
                                            QStringLiteral("#0 load"));
             co_return 1;
         },
         {QStringLiteral("⏳ Startup: step"),
          QStringLiteral("⚠️ Startup failed: step -> UnknownAppException: bad"),
          QStringLiteral("#0 load")}},
        {"the action's own time-out",
         []() -> QCoro::Task<int> {
             // The fake clock does not move in this row: the exception type alone selects the
             // time-out line, and its text "no reply" is not logged.
             throw protocol::TimeoutException(QStringLiteral("no reply"));
             co_return 1;
         },
         {QStringLiteral("⏳ Startup: step"), QStringLiteral("⚠️ Startup timed out: step")}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        // A capture for each row, so the comparison sees the lines of that row alone.
        app_test::LogCapture each;
        EXPECT_EQ(awaitTask(runStartupStep<int>(row.action, -1, QStringLiteral("step"), 3s, clock)),
                  -1);
        EXPECT_EQ(each.lines(), row.lines);
    }
}

TEST_F(StartupSteps, AVoidStepHasALimitOfThreeSeconds) {
    HeldAction held;
    bool done = false;
    const auto run = [&]() -> QCoro::Task<> {
        // No limit is passed, so the helper's own 3 s applies. With no result to inspect, done
        // shows when the caller gets control back.
        co_await runStartupVoidStep([&held]() -> QCoro::Task<> { co_await held.release.wait(); },
                                    QStringLiteral("OHOS auth secure storage migration"), clock);
        done = true;
    };
    auto task = run();
    clock.advance(2999ms);
    EXPECT_FALSE(done);
    clock.advance(1ms);
    EXPECT_TRUE(done);
    EXPECT_EQ(log.lines().last(),
              QStringLiteral("⚠️ Startup timed out: OHOS auth secure storage migration"));

    // A second capture, because the fixture's log already holds the lines of the timed-out step.
    app_test::LogCapture quick;
    awaitTask(
        runStartupVoidStep([]() -> QCoro::Task<> { co_return; }, QStringLiteral("quick"), clock));
    EXPECT_EQ(quick.lines(), (QStringList{QStringLiteral("⏳ Startup: quick"),
                                          QStringLiteral("✅ Startup: quick")}));
}

class ConfigSteps : public test_support::TempDirTest {};

TEST_F(ConfigSteps, AMissingShippedFileFallsBackToTheEmptyConfiguration) {
    app_test::LogCapture log;
    const app::AppConfigSources sources{.assetPath = path(QStringLiteral("missing.json"))};
    app::AppConfig fallback;
    // The marker sets this object apart from a default-built configuration, so the equality below
    // proves that the fallback passed in is what came back.
    fallback.agreementText = QStringLiteral("fallback marker");
    const app::AppConfig config = awaitTask(
        runStartupStep<app::AppConfig>([sources] { return app::AppConfig::loadLocalOnly(sources); },
                                       fallback, QStringLiteral("local app config load"), 3s));
    EXPECT_EQ(config, fallback);
    ASSERT_EQ(log.lines().size(), 2);
    EXPECT_TRUE(log.lines()[1].startsWith(
        QStringLiteral("⚠️ Startup failed: local app config load -> Unable to load asset")))
        << log.lines()[1].toStdString();
}

TEST_F(StartupSteps, TheSessionInitialisationLogsHowItEnded) {
    awaitTask(runAuthInitialization([]() -> QCoro::Task<> { co_return; }, clock));
    awaitTask(runAuthInitialization(
        []() -> QCoro::Task<> {
            throw app::NetworkException(app::AppErrorCode::network, QStringLiteral("offline"),
                                        QStringLiteral("网络连接出现问题，请检查网络后重试"),
                                        nullptr, QStringLiteral("#0 restore"));
            co_return;
        },
        clock));
    // Unlike runStartupStep, this runner writes no line at the start: the success gives one line,
    // and the failure two, its stack carrying a prefix.
    EXPECT_EQ(
        log.lines(),
        (QStringList{QStringLiteral("✅ Auth initialized successfully"),
                     QStringLiteral("❌ Auth initialization failed: NetworkException: offline"),
                     QStringLiteral("Stack trace: #0 restore")}));

    HeldAction held;
    bool done = false;
    const auto run = [&]() -> QCoro::Task<> {
        co_await runAuthInitialization(
            [&held]() -> QCoro::Task<> {
                co_await held.release.wait();
                held.finished = true;
            },
            clock);
        done = true;
    };
    auto task = run();
    // The limit here is 8 s: 7999 ms must not end the wait, and 1 ms more must.
    clock.advance(7999ms);
    EXPECT_FALSE(done);
    clock.advance(1ms);
    EXPECT_TRUE(done);
    EXPECT_EQ(log.lines().last(),
              QStringLiteral("⚠️ Auth initialization timed out, continue with app UI"));
    held.release.complete();
    EXPECT_TRUE(held.finished) << "the initialisation was cancelled by its time-out";
    // One line for the success, two for the failure and one for the time-out make four; the late
    // ending adds none.
    EXPECT_EQ(log.lines().size(), 4);
}

TEST_F(StartupSteps, ACrashUploadFailureIsOnlyLogged) {
    // The exception stops inside runCrashUpload, so awaitTask returns normally and the test goes
    // on.
    awaitTask(runCrashUpload([]() -> QCoro::Task<> {
        throw protocol::ClientRequestException(QStringLiteral("Connection refused"), -1);
        co_return;
    }));
    awaitTask(runCrashUpload([]() -> QCoro::Task<> { co_return; }));
    // The successful upload writes nothing; the single line comes from the failed one.
    EXPECT_EQ(log.lines(), QStringList{QStringLiteral(
                               "CrashReporter: upload attempt failed: Connection refused")});
}

}  // namespace
