/*
 * Stands in for the clock, the session manager, the agreement storage and the log sink in the
 * application's tests. Scheduled callbacks wait in a queue ordered by due time and ring only
 * inside advance, which moves the clock; the alarm handle shares its entry with the queue, so
 * dropping the handle cancels the ring. The session fake puts its new state in place before it
 * emits changed, so listeners read the new one.
 */
#include "app_fakes.h"

#include "auth_modules/sign_in_core/sign_in_core.h"

#include <stdexcept>

namespace app_test {

LogCapture::LogCapture()
    : previous_(app::setLogSink([this](const QString &line) { lines_.push_back(line); })) {}

LogCapture::~LogCapture() {
    // Puts the old sink back because the current one captures this object, so captures must end in
    // the reverse of the order they began.
    app::setLogSink(std::move(previous_));
}

class FakeClock::FakeAlarm : public app::Alarm {
public:
    explicit FakeAlarm(std::shared_ptr<Entry> entry)
        : entry_(std::move(entry)) {}
    ~FakeAlarm() override { entry_->cancelled = true; }

private:
    std::shared_ptr<Entry> entry_;
};

std::unique_ptr<app::Alarm> FakeClock::schedule(std::chrono::milliseconds delay,
                                                std::function<void()> ring) {
    auto entry = std::make_shared<Entry>(Entry{now_ + delay, std::move(ring)});
    entries_.emplace(entry->due, entry);
    return std::make_unique<FakeAlarm>(entry);
}

void FakeClock::advance(std::chrono::milliseconds by) {
    const auto target = now_ + by;
    // The queue is read afresh each turn, so an alarm set by a ring can still ring in the same
    // advance: from 0, advancing by 10, a ring at 4 that schedules 5 more rings again at 9.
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

QCoro::Task<> FakeSessionManager::restore() {
    ++restores;
    if (failRestore)
        throw std::runtime_error("restore failed");
    emit changed();
    co_return;
}

void FakeSessionManager::signIn(const QUuid &userId, const QString &token) {
    auto record = std::make_shared<protocol::SignInRecord>();
    record->authStrategy = QStringLiteral("jwt");
    record->token = token;
    record->authUserId = userId;
    record_ = std::move(record);
    emit changed();
}

void FakeSessionManager::signOut() {
    record_.reset();
    emit changed();
}

void FakeSessionManager::refresh(const QString &token) {
    // Needs a signed-in session, as it copies the current record. Holders of the old record keep
    // the old token.
    auto record = std::make_shared<protocol::SignInRecord>(*record_);
    record->token = token;
    record_ = std::move(record);
    emit changed();
}

QCoro::Task<bool> FakeAgreementStorage::hasAcceptedVersion(QString version) {
    asked.push_back(version);
    co_return accepted &&*accepted == version;
}

}  // namespace app_test
