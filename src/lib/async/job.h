#pragma once

// A coroutine its owner can end at any suspension: destroying it destroys its frame, and with
// it whatever the frame was waiting on (a stream, a delay). Its body must not throw.

#include <coroutine>
#include <exception>
#include <utility>

namespace async {

class Job {
public:
    struct promise_type {
        Job get_return_object() {
            return Job(std::coroutine_handle<promise_type>::from_promise(*this));
        }
        std::suspend_never initial_suspend() noexcept { return {}; }
        std::suspend_always final_suspend() noexcept { return {}; }
        void return_void() noexcept {}
        void unhandled_exception() noexcept { std::terminate(); }
    };

    Job() = default;
    explicit Job(std::coroutine_handle<promise_type> handle)
        : handle_(handle) {}
    Job(Job &&other) noexcept
        : handle_(std::exchange(other.handle_, {})) {}
    Job &operator=(Job &&other) noexcept {
        if (this != &other) {
            reset();
            handle_ = std::exchange(other.handle_, {});
        }
        return *this;
    }
    ~Job() { reset(); }

    // Must not be called from inside the job while it runs.
    void reset() {
        if (handle_)
            std::exchange(handle_, {}).destroy();
    }

private:
    std::coroutine_handle<promise_type> handle_;
};

}  // namespace async
