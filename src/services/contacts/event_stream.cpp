#include "services/contacts/event_stream.h"

#include "lib/async/clock.h"
#include "protocol/client/client.h"
#include "protocol/features/socializes/socializes.h"
#include "services/contacts/notifications.h"
#include "services/contacts/request.h"
#include "services/core/app_log.h"
#include "services/core/core_providers.h"
#include "services/session/session_manager.h"

#include <QCoreApplication>
#include <QPointer>

#include <algorithm>
#include <coroutine>
#include <utility>

namespace contacts {

namespace {

using RequestValue = state::AsyncValue<RequestState>;

// Waits until the request state has left its loading state; safe to abandon: a destroyed waiter
// drops its subscription, and a resumption already queued finds no waiter and does nothing.
class RequestSettled {
public:
    explicit RequestSettled(std::weak_ptr<state::Container> container)
        : container_(std::move(container)) {}
    RequestSettled(const RequestSettled &) = delete;
    RequestSettled &operator=(const RequestSettled &) = delete;
    ~RequestSettled() { wait_->waiter = nullptr; }

    bool await_ready() {
        const auto container = container_.lock();
        return !container || container->disposed() || !container->read(requestProvider).isLoading();
    }
    void await_suspend(std::coroutine_handle<> waiter) {
        wait_->waiter = waiter;
        const auto container = container_.lock();
        subscription_ = container->listen(
            requestProvider, [wait = wait_](const RequestValue *, const RequestValue &next) {
                if (next.isLoading() || wait->settled)
                    return;
                wait->settled = true;
                // Resumed from the event loop, not from inside the request notifier's change.
                QMetaObject::invokeMethod(
                    QCoreApplication::instance(),
                    [wait] {
                        if (auto resumed = std::exchange(wait->waiter, nullptr))
                            resumed.resume();
                    },
                    Qt::QueuedConnection);
            });
    }
    void await_resume() { subscription_.close(); }

private:
    // Shared with the queued resumption, which may run after the waiter was destroyed.
    struct Wait {
        std::coroutine_handle<> waiter;  // none once resumed or destroyed
        bool settled = false;
    };

    std::weak_ptr<state::Container> container_;
    std::shared_ptr<Wait> wait_ = std::make_shared<Wait>();
    state::Subscription subscription_;
};

}  // namespace

// One connection run: what it needs, and whether its notifier still wants it. A cancelled run
// may be resumed once more before its frame goes (a value or an alarm already on its way); it
// then leaves without dispatching anything.
struct EventStream::Run {
    EventStream *owner = nullptr;
    std::shared_ptr<protocol::Client> client;
    std::shared_ptr<app::SessionManager> session;
    std::weak_ptr<state::Container> container;
    async::Clock *clock = nullptr;

    bool live() const { return owner != nullptr; }
    bool signedIn() const { return session->isSignedIn(); }

    static QCoro::AsyncGenerator<ContactEventPtr> loop(std::shared_ptr<Run> run) {
        {
            RequestSettled settled(run->container);
            co_await settled;
        }
        int attempts = 0;
        while (run->live()) {
            if (attempts >= maxAttempts || !run->signedIn())
                co_return;
            bool received = false;
            bool failed = false;
            try {
                auto stream = run->client->socialize.subscribe();
                auto event = co_await stream.begin();
                while (event != stream.end()) {
                    if (!run->live())
                        co_return;
                    if (*event) {
                        run->owner->_ingestEvent(**event);
                        co_yield *event;
                        if (!run->live())
                            co_return;
                        received = true;
                    }
                    co_await ++event;
                }
            } catch (...) {
                failed = true;
            }
            if (!run->live() || !run->signedIn())
                co_return;
            // The count is of consecutive failures: an attempt that delivered starts it again.
            if (received)
                attempts = 0;
            if (received && !failed)
                continue;
            ++attempts;
            const std::chrono::seconds wait = retryWait(attempts);
            app::logLine(QStringLiteral("EventStream 重连 (%1/%2)，等待 %3s")
                             .arg(attempts)
                             .arg(maxAttempts)
                             .arg(wait.count()));
            auto pause = state::delay(wait, *run->clock);
            co_await pause;
        }
    }
};

std::chrono::seconds EventStream::retryWait(int attempt) {
    if (attempt <= 0)
        return std::chrono::seconds{0};
    // 2^(attempt+1), capped before the shift could overflow.
    const int exponent = std::min(attempt + 1, 5);
    return std::chrono::seconds{std::min(1 << exponent, 30)};
}

EventStream::EventStream()
    : StreamNotifier([this](state::Ref &ref) { return _connectWithRetry(ref); }) {}

EventStream::~EventStream() {
    if (run_)
        run_->owner = nullptr;
}

state::AsyncValue<ContactEventPtr> EventStream::build(state::Ref &ref) {
    _initializeLifecycle(ref);
    return StreamNotifier::build(ref);
}

void EventStream::_initializeLifecycle(state::Ref &ref) {
    // Kept alive and loaded as long as the stream lives; listened to, not watched: a change of
    // the requests must not restart the connection.
    ref.listen(requestProvider, [](const RequestValue *, const RequestValue &) {});
    const std::shared_ptr<app::SessionManager> session = ref.read(app::sessionManagerProvider);
    // Signing out ends the run at once; the user state starts a new one at the next sign-in.
    QObject::connect(session.get(), &app::SessionManager::changed, ref.lifetime(), [&ref, session] {
        if (!session->isSignedIn())
            ref.invalidateSelf();
    });
    ref.onDispose([this] {
        if (run_)
            run_->owner = nullptr;
        run_.reset();
        _notificationRefreshTimer.reset();
        _hasPendingNotificationRefresh = false;
    });
}

QCoro::AsyncGenerator<ContactEventPtr> EventStream::_connectWithRetry(state::Ref &ref) {
    if (run_)
        run_->owner = nullptr;
    run_ = std::make_shared<Run>();
    run_->owner = this;
    run_->client = ref.read(app::clientProvider);
    run_->session = ref.read(app::sessionManagerProvider);
    run_->container = ref.container();
    run_->clock = ref.read(app::clockProvider);
    return Run::loop(run_);
}

bool EventStream::signedIn() const {
    return run_ && run_->signedIn();
}

void EventStream::_ingestEvent(const protocol::ContactEvent &event) {
    ref().notifier(requestProvider).recievedEvent(event);
    if (event.friendRequest || event.becomeFriends || event.accessRequest ||
        event.accessRequestReview || event.moderationResult)
        _scheduleNotificationRefresh();
}

void EventStream::_scheduleNotificationRefresh() {
    if (!signedIn())
        return;
    if (_notificationRefreshTimer) {
        _hasPendingNotificationRefresh = true;
        return;
    }
    _triggerNotificationRefresh();
    _hasPendingNotificationRefresh = false;
    _notificationRefreshTimer = run_->clock->schedule(throttleWindow, [this] {
        // The alarm goes with the notifier and with each dispose, so `this` is alive here.
        // Released on the next turn: this is the alarm's own call.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [alarm = std::shared_ptr<async::Alarm>(std::move(_notificationRefreshTimer))] {},
            Qt::QueuedConnection);
        if (_hasPendingNotificationRefresh && signedIn()) {
            _hasPendingNotificationRefresh = false;
            _scheduleNotificationRefresh();
        }
    });
}

void EventStream::_triggerNotificationRefresh() {
    state::Container &container = *ref().container();
    QObject *context = QCoreApplication::instance();
    // Neither is waited for; both swallow their own failures.
    QCoro::connect(container.notifier(notificationListProvider).refresh(), context, [] {});
    QCoro::connect(container.notifier(unreadNotificationCountProvider).refresh(), context, [] {});
}

const state::NotifierProvider<EventStream> eventStreamProvider("eventStreamProvider",
                                                               state::Lifetime::keepAlive);

}  // namespace contacts
