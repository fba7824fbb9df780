#pragma once

#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>

namespace test_support {

// Pins the process's local zone (TZ) for one scope and restores the previous one afterwards.
class PinnedTimeZone {
public:
    explicit PinnedTimeZone(const char *zone) {
        if (const char *previous = std::getenv("TZ"))
            previous_ = previous;
        setenv("TZ", zone, 1);
        tzset();
    }
    ~PinnedTimeZone() {
        if (previous_)
            setenv("TZ", previous_->c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }
    PinnedTimeZone(const PinnedTimeZone &) = delete;
    PinnedTimeZone &operator=(const PinnedTimeZone &) = delete;

private:
    std::optional<std::string> previous_;
};

}  // namespace test_support
