#pragma once

// Racing a task against a time limit: the first to end decides. A task that outlives its limit
// keeps running (it is not cancelled) and its late result is dropped.

#include "lib/async/clock.h"

#include <QCoro/QCoroTask>

#include <chrono>
#include <coroutine>
#include <exception>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>

namespace async {

class TimeLimitExceeded : public std::runtime_error {
public:
    explicit TimeLimitExceeded(std::chrono::milliseconds limit)
        : std::runtime_error("TimeoutException after " + std::to_string(limit.count()) + " ms") {}
};

namespace detail {

template <class T>
struct Race {
    using Stored = std::conditional_t<std::is_void_v<T>, std::monostate, T>;
    std::optional<Stored> value;
    std::exception_ptr error;
    bool finished = false;
    bool expired = false;
    std::coroutine_handle<> waiter;
    std::unique_ptr<Alarm> alarm;

    void wake() {
        if (auto handle = std::exchange(waiter, {}))
            handle.resume();
    }
};

// Runs detached: QCoro frees the frame when the task ends, even after its Task object is gone.
template <class T>
QCoro::Task<> follow(QCoro::Task<T> task, std::shared_ptr<Race<T>> race) {
    try {
        if constexpr (std::is_void_v<T>) {
            co_await std::move(task);
            race->value.emplace();
        } else {
            race->value.emplace(co_await std::move(task));
        }
    } catch (...) {
        race->error = std::current_exception();
    }
    race->finished = true;
    if (!race->expired) {
        race->alarm.reset();
        race->wake();
    }
}

template <class T>
struct RaceAwaiter {
    std::shared_ptr<Race<T>> race;
    bool await_ready() const noexcept { return race->finished || race->expired; }
    void await_suspend(std::coroutine_handle<> waiter) { race->waiter = waiter; }
    void await_resume() const noexcept {}
};

}  // namespace detail

// The task's result, or TimeLimitExceeded once `limit` has passed on `clock`.
template <class T>
QCoro::Task<T> withTimeLimit(QCoro::Task<T> task, std::chrono::milliseconds limit,
                             Clock &clock = Clock::system()) {
    auto race = std::make_shared<detail::Race<T>>();
    race->alarm = clock.schedule(limit, [weak = std::weak_ptr<detail::Race<T>>(race)] {
        if (auto current = weak.lock(); current && !current->finished) {
            current->expired = true;
            current->wake();
        }
    });
    detail::follow(std::move(task), race);
    // A named awaiter: GCC 12 destroys a braced temporary awaiter twice, and with it the race.
    detail::RaceAwaiter<T> finishedOrExpired{race};
    co_await finishedOrExpired;
    if (!race->finished)
        throw TimeLimitExceeded(limit);
    if (race->error)
        std::rethrow_exception(race->error);
    if constexpr (!std::is_void_v<T>)
        co_return std::move(*race->value);
}

}  // namespace async
