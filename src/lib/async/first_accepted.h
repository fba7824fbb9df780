#pragma once

// Waiting on a stream for the first value that matters, for a limited time. However the wait
// ends, the stream is destroyed right after, which cancels it.

#include "lib/async/clock.h"
#include "lib/async/job.h"
#include "lib/async/time_limit.h"

#include <QCoreApplication>
#include <QCoro/QCoroAsyncGenerator>
#include <QCoro/QCoroTask>
#include <QMetaObject>

#include <chrono>
#include <coroutine>
#include <exception>
#include <memory>
#include <optional>
#include <stdexcept>
#include <utility>

namespace async {

// The stream ended, without failing, before a value was accepted.
class StreamEnded : public std::runtime_error {
public:
    StreamEnded()
        : std::runtime_error("The stream ended before the awaited value arrived") {}
};

namespace detail {

template <class T>
struct FirstWait {
    std::optional<T> value;
    std::exception_ptr error;
    bool ended = false;
    bool expired = false;
    std::coroutine_handle<> waiter;

    void wake() {
        if (auto handle = std::exchange(waiter, {}))
            handle.resume();
    }
};

template <class T, class Accept>
Job readUntilAccepted(QCoro::AsyncGenerator<T> stream, Accept accept,
                      std::shared_ptr<FirstWait<T>> wait) {
    try {
        // A local, so that the stream is gone before the waiter hears of the outcome.
        QCoro::AsyncGenerator<T> local = std::move(stream);
        auto value = co_await local.begin();
        while (value != local.end()) {
            if (accept(*value)) {
                wait->value.emplace(std::move(*value));
                break;
            }
            co_await ++value;
        }
    } catch (...) {
        wait->error = std::current_exception();
    }
    wait->ended = true;
    if (!wait->expired)
        wait->wake();
}

template <class T>
struct FirstWaitAwaiter {
    std::shared_ptr<FirstWait<T>> wait;
    bool await_ready() const noexcept { return wait->ended || wait->expired; }
    void await_suspend(std::coroutine_handle<> waiter) { wait->waiter = waiter; }
    void await_resume() const noexcept {}
};

}  // namespace detail

// The first value of `stream` for which `accept` is true. Fails with TimeLimitExceeded once
// `limit` has passed on `clock`, with StreamEnded when the stream ends first, and with the
// stream's own failure when it fails first.
template <class T, class Accept>
QCoro::Task<T> firstAccepted(QCoro::AsyncGenerator<T> stream, Accept accept,
                             std::chrono::milliseconds limit, Clock &clock = Clock::system()) {
    auto wait = std::make_shared<detail::FirstWait<T>>();
    const std::unique_ptr<Alarm> alarm =
        clock.schedule(limit, [weak = std::weak_ptr<detail::FirstWait<T>>(wait)] {
            if (auto current = weak.lock(); current && !current->ended) {
                current->expired = true;
                current->wake();
            }
        });
    auto reader = std::make_shared<Job>(
        detail::readUntilAccepted(std::move(stream), std::move(accept), wait));
    // A named awaiter: GCC 12 destroys a braced temporary awaiter twice.
    detail::FirstWaitAwaiter<T> endedOrExpired{wait};
    co_await endedOrExpired;
    // The reader may be the one running now (it woke us): it goes on the next turn, and with it
    // a stream still open after a time-out.
    QMetaObject::invokeMethod(
        QCoreApplication::instance(), [reader] {}, Qt::QueuedConnection);
    reader.reset();
    if (!wait->ended)
        throw TimeLimitExceeded(limit);
    if (wait->error)
        std::rethrow_exception(wait->error);
    if (!wait->value)
        throw StreamEnded();
    co_return std::move(*wait->value);
}

}  // namespace async
