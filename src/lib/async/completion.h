#pragma once

// A one-shot signal that coroutines can wait for: "the check in flight has finished".

#include <coroutine>
#include <utility>
#include <vector>

namespace async {

class Completion {
public:
    bool isComplete() const { return complete_; }

    // Marks it complete and resumes every waiter, in the order they began to wait.
    void complete() {
        if (complete_)
            return;
        complete_ = true;
        for (std::coroutine_handle<> waiter : std::exchange(waiters_, {}))
            waiter.resume();
    }

    struct Awaiter {
        Completion &completion;
        bool await_ready() const noexcept { return completion.complete_; }
        void await_suspend(std::coroutine_handle<> waiter) {
            completion.waiters_.push_back(waiter);
        }
        void await_resume() const noexcept {}
    };
    // co_await completion.wait(); the completion must outlive the wait.
    Awaiter wait() { return Awaiter{*this}; }

private:
    bool complete_ = false;
    std::vector<std::coroutine_handle<>> waiters_;
};

}  // namespace async
