/*
 * Exercises the shared test helpers themselves: waiting on coroutine tasks, draining the event
 * queue, finishing animations, scaling property budgets, redirecting files and preferences, and
 * scripting a fake server. Two small coroutines supply tasks that end with a value or an exception
 * after a real suspension. The tests prefer long delays as proof: an hour-long timer or animation
 * can only end, or stay pending, because of the helper, not by elapsed time.
 */
#include "protocol/client/client_base.h"
#include "protocol/values/json.h"
#include "support/await_task.h"
#include "support/drain_events.h"
#include "support/fake_server.h"
#include "support/property_scale.h"
#include "support/temp_dir_fixture.h"

#include <QCoro/QCoroTimer>
#include <QFile>
#include <QMetaObject>
#include <QPointer>
#include <QSettings>
#include <QStandardPaths>
#include <QTimer>
#include <QVariantAnimation>

#include <gtest/gtest-spi.h>

#include <functional>
#include <initializer_list>
#include <stdexcept>
#include <utility>

using namespace std::chrono_literals;
using test_support::awaitTask;

namespace {

QCoro::Task<int> valueAfter(std::chrono::milliseconds delay, int value) {
    co_await QCoro::sleepFor(delay);
    co_return value;
}

// The throw comes after the suspension, so the exception is held by the task and reaches the
// caller only when the task is awaited, not from the call that creates it.
QCoro::Task<> throwAfter(std::chrono::milliseconds delay) {
    co_await QCoro::sleepFor(delay);
    throw std::logic_error("thrown after suspending");
}

TEST(AwaitTask, ReturnsTheValueOfATaskThatSuspends) {
    EXPECT_EQ(awaitTask(valueAfter(20ms, 42)), 42);
    EXPECT_EQ(awaitTask(valueAfter(0ms, 7)), 7);
}

TEST(AwaitTask, RethrowsWhatTheTaskThrowsAfterSuspending) {
    EXPECT_THROW(awaitTask(throwAfter(10ms)), std::logic_error);
}

TEST(AwaitTask, FailsTheTestWhenTheTaskOutlivesTheLimit) {
    bool timedOut = false;
    // Two effects are expected of a timeout: a non-fatal failure, which this macro intercepts so
    // that it doesn't fail this test, and an AwaitTimeout exception. The catch sits inside the
    // macro's statement so that the exception doesn't escape it. The 5 s task is far beyond the 50
    // ms limit.
    EXPECT_NONFATAL_FAILURE(
        {
            try {
                awaitTask(valueAfter(5s, 1), 50ms);
            } catch (const test_support::AwaitTimeout &) {
                timedOut = true;
            }
        },
        "did not finish within 50 ms");
    EXPECT_TRUE(timedOut);
}

// Queued calls that queue more, deferred deletes and timers already due all run; a timer not
// yet due does not, and draining takes no time of its own.
TEST(DrainEvents, RunsEverythingDueNowAndNothingLater) {
    QObject context;
    int chained = 0;
    // Each run queues the next until the count reaches 50: the first call comes from the line
    // below the lambda, the other 49 from the lambda itself. A drain that made a single pass over
    // the queue could stop short. The lambda refers to itself by reference, so queueNext must
    // outlive the queued calls.
    std::function<void()> queueNext = [&] {
        if (++chained < 50)
            QMetaObject::invokeMethod(&context, queueNext, Qt::QueuedConnection);
    };
    QMetaObject::invokeMethod(&context, queueNext, Qt::QueuedConnection);
    // QPointer turns null when its object is destroyed, which makes the deferred delete
    // observable.
    QPointer<QObject> doomed = new QObject;
    doomed->deleteLater();
    bool dueNow = false;
    QTimer::singleShot(0, &context, [&] { dueNow = true; });
    bool dueLater = false;
    QTimer::singleShot(1h, &context, [&] { dueLater = true; });

    test_support::drainEvents();
    EXPECT_EQ(chained, 50);
    EXPECT_TRUE(doomed.isNull());
    EXPECT_TRUE(dueNow);
    EXPECT_FALSE(dueLater);
}

TEST(FinishAnimations, EndsWhatHasAnEndAndLeavesEndlessOnesRunning) {
    QObject root;
    auto *finite = new QVariantAnimation(&root);
    finite->setStartValue(0.0);
    finite->setEndValue(1.0);
    // One hour is 3,600,000 ms, so the finished signal can't come from the animation running its
    // course during the test.
    finite->setDuration(int(std::chrono::milliseconds(1h).count()));
    // Filled only by valueChanged, so the check for 1.0 shows that listeners were told the end
    // value, not merely that the animation stopped.
    QVariant last;
    QObject::connect(finite, &QVariantAnimation::valueChanged,
                     [&](const QVariant &v) { last = v; });
    bool finished = false;
    QObject::connect(finite, &QAbstractAnimation::finished, [&] { finished = true; });
    auto *endless = new QVariantAnimation(&root);
    endless->setStartValue(0.0);
    endless->setEndValue(1.0);
    endless->setDuration(1000);
    // A loop count of -1 repeats until stopped, so there is no end to jump to and the animation
    // must still be running afterwards.
    endless->setLoopCount(-1);
    finite->start();
    endless->start();

    test_support::finishAnimations(&root);
    EXPECT_TRUE(finished);
    EXPECT_EQ(last.toDouble(), 1.0);
    EXPECT_EQ(endless->state(), QAbstractAnimation::Running);
}

// The empty subclass gives these tests their own suite name.
class TempDirFixture : public test_support::TempDirTest {};

TEST(PropertyScale, MultipliesTheBudgetByAPositiveWholeScaleAndElseKeepsIt) {
    const QByteArray saved = qgetenv(test_support::propertyScaleVariable);
    // Kept apart from the value because a variable set to an empty string and an unset one must be
    // restored differently.
    const bool wasSet = qEnvironmentVariableIsSet(test_support::propertyScaleVariable);
    // Null stands for an unset variable. With a budget of 12, "10" gives 12 * 10 = 120; "0" and
    // "-3" parse but aren't positive, and "x" and the empty string don't parse, so all of these
    // fall back to a factor of 1 and keep 12.
    for (const auto &[value, rounds] : std::initializer_list<std::pair<const char *, int>>{
             {nullptr, 12}, {"10", 120}, {"1", 12}, {"0", 12}, {"-3", 12}, {"x", 12}, {"", 12}}) {
        SCOPED_TRACE(value ? value : "unset");
        if (value)
            qputenv(test_support::propertyScaleVariable, value);
        else
            qunsetenv(test_support::propertyScaleVariable);
        EXPECT_EQ(test_support::propertyRounds(12), rounds);
    }
    if (wasSet)
        qputenv(test_support::propertyScaleVariable, saved);
    else
        qunsetenv(test_support::propertyScaleVariable);
}

TEST_F(TempDirFixture, KeepsPreferencesAndSupportFilesInsideTheTemporaryDirectory) {
    const QString root = path(QString());
    EXPECT_TRUE(appDataDir().startsWith(root)) << appDataDir().toStdString();

    {
        // The inner scope destroys the writer, which flushes its pending changes before the second
        // QSettings reads.
        QSettings settings;
        settings.setValue(QStringLiteral("theme"), QStringLiteral("dark"));
    }
    QSettings reread;
    EXPECT_TRUE(reread.fileName().startsWith(configDir())) << reread.fileName().toStdString();
    EXPECT_EQ(reread.value(QStringLiteral("theme")).toString(), QStringLiteral("dark"));

    const QString written = writeFile(QStringLiteral("a/b/c.json"), "{}");
    EXPECT_TRUE(QFile::exists(written));
    EXPECT_EQ(readFile(QStringLiteral("a/b/c.json")), QByteArray("{}"));
}

// Queued replies answer in turn and the last one stays; replyAlways drops what is queued.
TEST(FakeServerScript, ReplyAlwaysReplacesWhatIsQueued) {
    test_support::FakeServer server;
    protocol::ClientBase client(server.url());
    const auto call = [&] {
        return awaitTask(client.callMethodRaw(QStringLiteral("g"), QStringLiteral("m"),
                                              protocol::Json::object(), protocol::Auth::none));
    };
    server.reply(QStringLiteral("g"), QStringLiteral("m"), {.body = "1"});
    server.reply(QStringLiteral("g"), QStringLiteral("m"), {.body = "2"});
    server.reply(QStringLiteral("g"), QStringLiteral("m"), {.body = "3"});
    EXPECT_EQ(call(), QByteArray("1"));
    // Replies "2" and "3" are still queued here. If they survived, the next call would answer "2";
    // the second call after it shows that "4" isn't used up.
    server.replyAlways(QStringLiteral("g"), QStringLiteral("m"), {.body = "4"});
    EXPECT_EQ(call(), QByteArray("4"));
    EXPECT_EQ(call(), QByteArray("4"));
}

}  // namespace
