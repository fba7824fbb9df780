#pragma once

// Where time limits get their timers and expiry checks the time. The system clock uses QTimer
// and the system time; tests give a fake one that they advance by hand, so a limit of seconds
// costs no real wait.

#include <chrono>
#include <functional>
#include <memory>

namespace async {

// A pending alarm; destroying it cancels the alarm if it has not rung yet.
class Alarm {
public:
    virtual ~Alarm() = default;
};

class Clock {
public:
    virtual ~Clock() = default;
    // Calls `ring` once, from the event loop, after `delay`, unless the alarm is destroyed first.
    virtual std::unique_ptr<Alarm> schedule(std::chrono::milliseconds delay,
                                            std::function<void()> ring) = 0;
    // The wall-clock time, for decisions such as "does this token expire soon".
    virtual std::chrono::system_clock::time_point now() const {
        return std::chrono::system_clock::now();
    }

    static Clock &system();
};

}  // namespace async
