#pragma once

// The entry point's own start-up helpers, for it and its tests only. Each step runs under a time
// limit and gives a fallback value when it fails or is too slow, so that no step keeps the
// application from starting. A step that outlives its limit is not cancelled; its late result
// is dropped.

#include "lib/async/clock.h"
#include "lib/async/time_limit.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <chrono>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <type_traits>

namespace app::startup {

namespace detail {
// Runs `task` while holding `owner`: a coroutine lambda's captures live in its closure, which
// must outlive a run that goes on after the step has given up on it.
template <class T>
QCoro::Task<T> holding(QCoro::Task<T> task, [[maybe_unused]] std::shared_ptr<const void> owner) {
    if constexpr (std::is_void_v<T>)
        co_await std::move(task);
    else
        co_return co_await std::move(task);
}

template <class T>
QCoro::Task<T> start(std::function<QCoro::Task<T>()> action) {
    auto owner = std::make_shared<const std::function<QCoro::Task<T>()>>(std::move(action));
    return holding((*owner)(), owner);
}

void logBegin(const QString &label);
void logDone(const QString &label);
// Logs the time-out or the failure line of the error now being handled.
void logFailure(const QString &label, const std::exception_ptr &error);

// The action's value, or `fallback` when the action fails (also at once) or exceeds `timeout`.
template <class T>
QCoro::Task<T> runStartupStep(std::function<QCoro::Task<T>()> action, T fallback, QString label,
                              std::chrono::milliseconds timeout,
                              async::Clock &clock = async::Clock::system()) {
    detail::logBegin(label);
    std::exception_ptr failure;
    try {
        T value = co_await async::withTimeLimit(detail::start(std::move(action)), timeout, clock);
        detail::logDone(label);
        co_return value;
    } catch (...) {
        failure = std::current_exception();
    }
    detail::logFailure(label, failure);
    co_return fallback;
}

// A step without a value: fallback "nothing", limit 3 s.
QCoro::Task<> runStartupVoidStep(std::function<QCoro::Task<>()> action, QString label,
                                 async::Clock &clock = async::Clock::system());

// Background task A: the session initialisation under its 8 s limit; logs how it ended and
// never throws. The initialisation goes on after a time-out.
QCoro::Task<> runAuthInitialization(std::function<QCoro::Task<>()> initialize,
                                    async::Clock &clock = async::Clock::system());

// Background task B: the crash upload; a failure is logged only.
QCoro::Task<> runCrashUpload(std::function<QCoro::Task<>()> upload);

}  // namespace detail

}  // namespace app::startup
