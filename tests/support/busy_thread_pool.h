#pragma once

// Holds a thread pool busy: while it lives, work handed to the pool waits in its queue, so a test
// sees what the GUI thread does meanwhile, without timing anything. Not for Qt's global pool:
// painting large images waits for that one.

#include <QSemaphore>
#include <QThreadPool>

#include <memory>

namespace test_support {

class BusyThreadPool {
public:
    explicit BusyThreadPool(QThreadPool &pool)
        : pool_(pool)
        , savedMaxThreads_(pool.maxThreadCount()) {
        pool_.waitForDone();
        pool_.setMaxThreadCount(1);
        // Shared: the worker may still be leaving acquire() when this object is gone.
        pool_.start([gate = gate_] { gate->acquire(); });
    }
    ~BusyThreadPool() { release(); }
    BusyThreadPool(const BusyThreadPool &) = delete;
    BusyThreadPool &operator=(const BusyThreadPool &) = delete;

    // Lets the queued work run.
    void release() {
        if (released_)
            return;
        released_ = true;
        gate_->release();
        pool_.setMaxThreadCount(savedMaxThreads_);
    }

private:
    QThreadPool &pool_;
    std::shared_ptr<QSemaphore> gate_ = std::make_shared<QSemaphore>();
    int savedMaxThreads_;
    bool released_ = false;
};

}  // namespace test_support
