#pragma once

// Awaiting a QCoro::Task from a test body: runs the event loop until the task ends or the time
// limit passes. A task that throws rethrows here; a task that hangs fails the test instead of
// hanging the run.

#include <QCoro/QCoroTask>
#include <QEventLoop>
#include <QTimer>

#include <gtest/gtest.h>

#include <chrono>
#include <exception>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <type_traits>

namespace test_support {

class AwaitTimeout : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

namespace detail {

template <class T>
struct AwaitState {
    using Stored = std::conditional_t<std::is_void_v<T>, std::monostate, T>;
    std::optional<Stored> value;
    std::exception_ptr error;
    bool done = false;
    QEventLoop *loop = nullptr;
};

// Owns the task and records how it ended. The state is shared, so a task that outlives a timed
// out wait finishes into it harmlessly.
template <class T>
QCoro::Task<> runInto(QCoro::Task<T> task, std::shared_ptr<AwaitState<T>> state) {
    try {
        if constexpr (std::is_void_v<T>) {
            co_await std::move(task);
            state->value.emplace();
        } else {
            state->value.emplace(co_await std::move(task));
        }
    } catch (...) {
        state->error = std::current_exception();
    }
    state->done = true;
    if (state->loop)
        state->loop->quit();
}

}  // namespace detail

inline constexpr std::chrono::milliseconds defaultAwaitLimit{10'000};

template <class T>
T awaitTask(QCoro::Task<T> task, std::chrono::milliseconds limit = defaultAwaitLimit) {
    auto state = std::make_shared<detail::AwaitState<T>>();
    auto runner = detail::runInto(std::move(task), state);
    if (!state->done) {
        QEventLoop loop;
        QTimer watchdog;
        watchdog.setSingleShot(true);
        QObject::connect(&watchdog, &QTimer::timeout, &loop, &QEventLoop::quit);
        state->loop = &loop;
        watchdog.start(limit);
        loop.exec();
        state->loop = nullptr;
    }
    if (!state->done) {
        const std::string message =
            "task did not finish within " + std::to_string(limit.count()) + " ms";
        ADD_FAILURE() << message;
        throw AwaitTimeout(message);
    }
    if (state->error)
        std::rethrow_exception(state->error);
    if constexpr (!std::is_void_v<T>)
        return std::move(*state->value);
}

// Runs the event loop until `condition` holds or the limit passes; answers whether it holds.
template <class Condition>
bool waitUntil(Condition condition, std::chrono::milliseconds limit = defaultAwaitLimit) {
    QEventLoop loop;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (condition())
            loop.quit();
    });
    QTimer deadline;
    deadline.setSingleShot(true);
    QObject::connect(&deadline, &QTimer::timeout, &loop, &QEventLoop::quit);
    if (condition())
        return true;
    poll.start(5);
    deadline.start(limit);
    loop.exec();
    return condition();
}

}  // namespace test_support
