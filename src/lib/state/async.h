#pragma once

// Asynchronous providers: notifiers whose build is a coroutine (the state goes from loading to
// data or error, and a stale build's result is dropped), future providers, and stream
// providers whose subscription restarts on every rebuild and ends with the provider.

#include "lib/async/clock.h"
#include "lib/async/job.h"
#include "lib/state/state.h"

#include <QCoreApplication>
#include <QCoro/QCoroAsyncGenerator>
#include <QCoro/QCoroTask>
#include <QMetaObject>

#include <coroutine>

namespace state {

template <class T>
class AsyncNotifier : public Notifier<AsyncValue<T>>,
                      public std::enable_shared_from_this<AsyncNotifier<T>> {
public:
    using Value = T;

protected:
    // The asynchronous part of the build. The notifier stays alive until it returns; a result
    // that arrives after a newer build started, or after the provider went away, is dropped.
    virtual QCoro::Task<T> buildAsync(Ref &ref) = 0;

    AsyncValue<T> build(Ref &ref) final {
        const int generation = ++generation_;
        // Started from the event loop, so the loading state is in place before any result.
        QMetaObject::invokeMethod(
            ref.lifetime(),
            [self = this->shared_from_this(), generation] { run(self, generation); },
            Qt::QueuedConnection);
        return AsyncValue<T>::loading(previousValue());
    }

    // False once the provider went away for good; a rebuild keeps the notifier mounted.
    bool mounted() const {
        try {
            return this->ref().mounted();
        } catch (const StateError &) {
            return false;
        }
    }

private:
    std::optional<T> previousValue() const {
        try {
            return this->state().value();
        } catch (const StateError &) {
            return std::nullopt;
        }
    }

    static QCoro::Task<> run(std::shared_ptr<AsyncNotifier> self, int generation) {
        std::optional<AsyncValue<T>> outcome;
        try {
            outcome = AsyncValue<T>::data(co_await self->buildAsync(self->ref()));
        } catch (...) {
            outcome = AsyncValue<T>::error(std::current_exception(), {}, self->previousValue());
        }
        if (self->generation_ == generation && self->mounted())
            self->setState(std::move(*outcome));
    }

    int generation_ = 0;
};

template <class T>
class FunctionAsyncNotifier : public AsyncNotifier<T> {
public:
    explicit FunctionAsyncNotifier(std::function<QCoro::Task<T>(Ref &)> compute)
        : compute_(std::move(compute)) {}

protected:
    QCoro::Task<T> buildAsync(Ref &ref) override { return compute_(ref); }

private:
    std::function<QCoro::Task<T>(Ref &)> compute_;
};

// An asynchronous value computed once per build.
template <class T>
class FutureProvider : public NotifierProvider<FunctionAsyncNotifier<T>> {
public:
    using Base = NotifierProvider<FunctionAsyncNotifier<T>>;

    FutureProvider(std::string name, std::function<QCoro::Task<T>(Ref &)> compute,
                   Lifetime lifetime = Lifetime::keepAlive)
        : Base(std::move(name), lifetime,
               [compute] { return std::make_shared<FunctionAsyncNotifier<T>>(compute); }) {}
};

// A pause that is safe to abandon: when the waiting coroutine is destroyed, its alarm goes with
// it. Stream builds wait with this rather than with a task, which would resume a destroyed frame.
// The clock is the system's unless the caller has one of its own (a test's, moved by hand).
class Delay {
public:
    explicit Delay(std::chrono::milliseconds duration, async::Clock &clock = async::Clock::system())
        : duration_(duration)
        , clock_(&clock) {}
    bool await_ready() const noexcept { return duration_.count() <= 0; }
    void await_suspend(std::coroutine_handle<> waiter) {
        alarm_ = clock_->schedule(duration_, [waiter] { waiter.resume(); });
    }
    void await_resume() const noexcept {}

private:
    std::chrono::milliseconds duration_;
    async::Clock *clock_;
    std::unique_ptr<async::Alarm> alarm_;
};

inline Delay delay(std::chrono::milliseconds duration,
                   async::Clock &clock = async::Clock::system()) {
    return Delay(duration, clock);
}

namespace detail {

// Holds a job until the event loop deletes it. An object, not a queued call: the calls left
// when the application object goes are destroyed under a lock that a cancelled stream takes
// again, while an undeleted object is simply left.
class RetiredJob : public QObject {
public:
    explicit RetiredJob(async::Job job)
        : job_(std::move(job)) {}

private:
    async::Job job_;
};

}  // namespace detail

// Each value of the build's stream becomes data, its failure an error. A rebuild or the end of
// the provider destroys the stream, which cancels it; the generator must therefore only wait on
// things that forget a destroyed waiter (the protocol's method streams do).
template <class T>
class StreamNotifier : public Notifier<AsyncValue<T>> {
public:
    explicit StreamNotifier(std::function<QCoro::AsyncGenerator<T>(Ref &)> open)
        : open_(std::move(open)) {}
    ~StreamNotifier() override {
        link_->owner = nullptr;
        job_.reset();
    }

protected:
    AsyncValue<T> build(Ref &ref) override {
        // The previous subscription ends on the next turn: it may be the one running now.
        retire();
        const int generation = link_->generation;
        ref.onDispose([this] { retire(); });
        std::optional<T> previous;
        try {
            previous = this->state().value();
        } catch (const StateError &) {
        }
        QMetaObject::invokeMethod(
            ref.lifetime(),
            [this, generation] {
                if (generation == link_->generation)
                    job_ = follow(link_, open_(this->ref()), generation);
            },
            Qt::QueuedConnection);
        return AsyncValue<T>::loading(std::move(previous));
    }

private:
    // What a running subscription knows of its notifier, which may go away first.
    struct Link {
        StreamNotifier *owner;
        int generation = 0;
    };

    void retire() {
        ++link_->generation;
        // Ended on a later turn: the subscription may be the one running now.
        (new detail::RetiredJob(std::move(job_)))->deleteLater();
    }

    static async::Job follow(std::shared_ptr<Link> link, QCoro::AsyncGenerator<T> stream,
                             int generation) {
        const auto current = [&] { return link->owner && link->generation == generation; };
        try {
            auto value = co_await stream.begin();
            while (value != stream.end()) {
                if (current())
                    link->owner->setState(AsyncValue<T>::data(*value));
                co_await ++value;
            }
        } catch (...) {
            if (current())
                link->owner->setState(AsyncValue<T>::error(std::current_exception()));
        }
    }

    std::function<QCoro::AsyncGenerator<T>(Ref &)> open_;
    std::shared_ptr<Link> link_ = std::make_shared<Link>(Link{this});
    async::Job job_;
};

template <class T>
class StreamProvider : public NotifierProvider<StreamNotifier<T>> {
public:
    using Base = NotifierProvider<StreamNotifier<T>>;

    StreamProvider(std::string name, std::function<QCoro::AsyncGenerator<T>(Ref &)> open,
                   Lifetime lifetime = Lifetime::keepAlive)
        : Base(std::move(name), lifetime,
               [open] { return std::make_shared<StreamNotifier<T>>(open); }) {}
};

}  // namespace state
