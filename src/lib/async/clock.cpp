#include "lib/async/clock.h"

#include <QTimer>

namespace async {
namespace {

class TimerAlarm : public Alarm {
public:
    TimerAlarm(std::chrono::milliseconds delay, std::function<void()> ring)
        : timer_(new QTimer) {
        timer_->setSingleShot(true);
        QObject::connect(timer_, &QTimer::timeout, timer_, std::move(ring));
        timer_->start(delay);
    }
    // The alarm may go away while it rings (its owner resumed from the ring): the timer is
    // stopped now and deleted once its signal has returned.
    ~TimerAlarm() override {
        timer_->stop();
        timer_->deleteLater();
    }

private:
    QTimer *timer_;
};

class SystemClock : public Clock {
public:
    std::unique_ptr<Alarm> schedule(std::chrono::milliseconds delay,
                                    std::function<void()> ring) override {
        return std::make_unique<TimerAlarm>(delay, std::move(ring));
    }
};

}  // namespace

Clock &Clock::system() {
    static SystemClock clock;
    return clock;
}

}  // namespace async
