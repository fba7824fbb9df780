#pragma once

#include "lib/async/clock.h"

#include <chrono>
#include <functional>
#include <map>
#include <memory>

namespace test_support {

// Time that moves only when a test advances it.
class FakeClock : public async::Clock {
public:
    std::unique_ptr<async::Alarm> schedule(std::chrono::milliseconds delay,
                                           std::function<void()> ring) override;
    // Moves time on and rings every alarm that falls due, in order.
    void advance(std::chrono::milliseconds by);
    int pendingAlarms() const;

private:
    struct Entry {
        std::chrono::milliseconds due;
        std::function<void()> ring;
        bool cancelled = false;
    };
    class FakeAlarm;

    std::chrono::milliseconds now_{0};
    std::multimap<std::chrono::milliseconds, std::shared_ptr<Entry>> entries_;
};

}  // namespace test_support
