/*
 * Runs alarms on a time that only advance() moves, so no test waits for the wall clock. The queue
 * and the alarm handed to the caller share one entry: destroying the alarm marks the entry
 * cancelled, and the queue drops it once time reaches it. Until then the counting methods skip it.
 */
#include "fake_clock.h"

#include <algorithm>

namespace test_support {

class FakeClock::FakeAlarm : public async::Alarm {
public:
    explicit FakeAlarm(std::shared_ptr<Entry> entry)
        : entry_(std::move(entry)) {}
    // The ring goes at once, with what it holds, as a stopped timer's slot does.
    ~FakeAlarm() override {
        entry_->cancelled = true;
        entry_->ring = nullptr;
    }

private:
    std::shared_ptr<Entry> entry_;
};

std::unique_ptr<async::Alarm> FakeClock::schedule(std::chrono::milliseconds delay,
                                                  std::function<void()> ring) {
    auto entry = std::make_shared<Entry>(Entry{now_ + delay, std::move(ring)});
    // Equal due times ring in the order they were scheduled.
    entries_.emplace(entry->due, entry);
    return std::make_unique<FakeAlarm>(entry);
}

void FakeClock::advance(std::chrono::milliseconds by) {
    const auto target = now_ + by;
    // Looks at the front anew each round, since a ring may schedule more. From 0, advance by 10 ms
    // with an alarm at 4 that schedules another 5 later: they ring at 4 and 9, and time ends at
    // 10.
    while (!entries_.empty() && entries_.begin()->first <= target) {
        const auto entry = entries_.begin()->second;
        now_ = entry->due;
        entries_.erase(entries_.begin());
        if (!entry->cancelled) {
            entry->cancelled = true;
            const auto ring = entry->ring;  // the alarm may go away while it rings
            ring();
        }
    }
    now_ = target;
}

int FakeClock::pendingAlarms() const {
    int pending = 0;
    for (const auto &[due, entry] : entries_)
        pending += entry->cancelled ? 0 : 1;
    return pending;
}

int FakeClock::pendingDueIn(std::chrono::milliseconds delay) const {
    const auto [first, last] = entries_.equal_range(now_ + delay);
    return int(std::count_if(first, last, [](const auto &due) { return !due.second->cancelled; }));
}

std::optional<std::chrono::milliseconds> FakeClock::untilNextAlarm() const {
    for (const auto &[due, entry] : entries_)
        if (!entry->cancelled)
            return due - now_;
    return std::nullopt;
}

}  // namespace test_support
