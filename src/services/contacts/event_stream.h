#pragma once

// The signed-in user's contact events from the server's method stream. Each event goes to the
// request state first, refreshes the notifications when it concerns them (at once, then at most
// once more per 300 ms window), and then reaches the stream's own listeners (the home's toasts).
// A run reconnects by itself with growing waits and ends when nobody is signed in.

#include "lib/state/async.h"

#include <chrono>
#include <memory>

namespace async {
class Alarm;
}
namespace protocol {
struct ContactEvent;
}

namespace contacts {

using ContactEventPtr = std::shared_ptr<protocol::ContactEvent>;

class EventStream : public state::StreamNotifier<ContactEventPtr> {
public:
    // Consecutive attempts that failed or ended without an event before a run gives up.
    static constexpr int maxAttempts = 5;
    static constexpr std::chrono::milliseconds throttleWindow{300};
    // The wait after failed attempt `attempt` (from 1): 4, 8, 16, 30, 30 s; none for 0 or less.
    static std::chrono::seconds retryWait(int attempt);

    EventStream();
    ~EventStream() override;

protected:
    state::AsyncValue<ContactEventPtr> build(state::Ref &ref) override;

private:
    struct Run;

    void _initializeLifecycle(state::Ref &ref);
    QCoro::AsyncGenerator<ContactEventPtr> _connectWithRetry(state::Ref &ref);
    void _ingestEvent(const protocol::ContactEvent &event);
    void _scheduleNotificationRefresh();
    void _triggerNotificationRefresh();
    bool signedIn() const;

    std::shared_ptr<Run> run_;
    std::unique_ptr<async::Alarm> _notificationRefreshTimer;
    bool _hasPendingNotificationRefresh = false;
};

// Kept alive while nobody listens; restarted at each sign-in by the user state.
extern const state::NotifierProvider<EventStream> eventStreamProvider;

}  // namespace contacts
