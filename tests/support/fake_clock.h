#pragma once

#include "lib/async/clock.h"

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>

namespace test_support {

// Time that moves only when a test advances it.
class FakeClock : public async::Clock {
public:
    std::unique_ptr<async::Alarm> schedule(std::chrono::milliseconds delay,
                                           std::function<void()> ring) override;
    // Starts at 2026-01-01T00:00:00Z and moves only with advance().
    std::chrono::system_clock::time_point now() const override { return start + now_; }
    // Moves time on and rings every alarm that falls due, in order.
    void advance(std::chrono::milliseconds by);
    int pendingAlarms() const;
    // How many pending alarms ring exactly `delay` from now.
    int pendingDueIn(std::chrono::milliseconds delay) const;
    // How long until the next alarm rings; none when none is pending.
    std::optional<std::chrono::milliseconds> untilNextAlarm() const;

    static constexpr std::chrono::system_clock::time_point start{
        std::chrono::sys_days{std::chrono::year{2026} / 1 / 1}};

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
