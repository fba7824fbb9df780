#pragma once

// Work deferred "after the frame" or "in a microtask": one queued call that runs after the
// current event and the paint already asked for, and never once its owner is gone.

#include <QMetaObject>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <coroutine>
#include <memory>
#include <utility>

namespace ui {

template <class F>
void afterFrame(QWidget *owner, F work) {
    // Queued on the owner: Qt drops the call with it, so "still mounted" needs no check here.
    QMetaObject::invokeMethod(owner, std::move(work), Qt::QueuedConnection);
}

// Awaited, resumes on the next turn of the event loop, after the paints already requested (a
// zero-length delay). Abandoning the waiting coroutine takes the timer with it.
class NextTurn {
public:
    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> waiter) {
        timer_ = std::make_unique<QTimer>();
        timer_->setSingleShot(true);
        QObject::connect(timer_.get(), &QTimer::timeout, [waiter] { waiter.resume(); });
        timer_->start(0);
    }
    void await_resume() const noexcept {}

private:
    std::unique_ptr<QTimer> timer_;
};

}  // namespace ui
