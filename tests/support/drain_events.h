#pragma once

// Showing that nothing else happens, without a wall-clock wait: run what this thread's event
// loop has to do now (posted events and queued calls, deferred deletes, ready sockets, timers
// already due) until a whole pass delivers nothing. What is still to come later in time is
// not waited for: a test moves its fake clock for that. Work on other threads (the network's)
// is not seen either: wait for its outcome with waitUntil.

namespace test_support {

void drainEvents();

}  // namespace test_support

class QObject;

namespace test_support {

// Runs every running animation under `root` that has an end to that end, as if its time had
// passed, then drains: views settle in their final state without a wall-clock wait. Endless
// ones (spinners) go on.
void finishAnimations(QObject *root);

}  // namespace test_support

#include <memory>

class QAnimationDriver;

namespace test_support {

// While it lives, Qt's animations move only when the test sets their time: a busy machine's
// wall clock cannot run one on between two steps of a test that drives it by hand.
class FrozenAnimations {
public:
    FrozenAnimations();
    ~FrozenAnimations();
    FrozenAnimations(const FrozenAnimations &) = delete;
    FrozenAnimations &operator=(const FrozenAnimations &) = delete;

private:
    std::unique_ptr<QAnimationDriver> driver_;
};

}  // namespace test_support
