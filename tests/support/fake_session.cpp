/*
 * Counts the header requests and the completed refreshes, and runs one refresh at a time while
 * later callers wait for its signal.
 */
#include "support/fake_session.h"

#include <QCoro/QCoroSignal>
#include <QCoro/QCoroTimer>

using namespace std::chrono_literals;

namespace test_support {

QCoro::Task<std::optional<QString>> FakeSession::authHeaderValue() {
    ++headerRequests;
    co_return QStringLiteral("Bearer ") + token;
}

QCoro::Task<protocol::RefreshAuthKeyResult> FakeSession::refreshAuthKey(bool) {
    if (refreshing_) {
        co_await qCoro(this, &FakeSession::refreshed);
        co_return outcome;
    }
    refreshing_ = true;
    co_await QCoro::sleepFor(50ms);
    ++refreshes;
    if (outcome == protocol::RefreshAuthKeyResult::success)
        token = QStringLiteral("new");
    // Cleared before the signal, so a resumed caller that asks again starts a new refresh.
    refreshing_ = false;
    emit refreshed();
    co_return outcome;
}

}  // namespace test_support
