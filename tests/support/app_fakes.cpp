/*
 * Keeps in memory what the application would log, sign in with or store, so that a test can set
 * it, watch it and make it fail. The session fake swaps in a whole new record before it emits
 * changed(), so listeners already see the new state. Each secure store operation awaits begin()
 * first, which logs the call, measures overlap and may throw before entries is touched.
 */
#include "app_fakes.h"

#include "protocol/auth_modules/sign_in_core/sign_in_core.h"

#include <QCoro/QCoroTimer>

#include <algorithm>
#include <stdexcept>

namespace app_test {

LogCapture::LogCapture()
    : previous_(app::setLogSink([this](const QString &line) { lines_.push_back(line); })) {}

// Captures that overlap must end in reverse order, since each puts back the sink it replaced.
LogCapture::~LogCapture() {
    app::setLogSink(std::move(previous_));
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
    // Needs a signed-in record to copy. Whoever holds the old pointer keeps the old token.
    auto record = std::make_shared<protocol::SignInRecord>(*record_);
    record->token = token;
    record_ = std::move(record);
    emit changed();
}

// The reference outlives the wait because callers await begin() in the same expression that builds
// the string.
QCoro::Task<> FakeSecureStore::begin(const QString &call) {
    calls.push_back(call);
    ++active_;
    // Two overlapping calls take active_ from 1 to 2, and maxActive stays 2 after both end.
    maxActive = std::max(maxActive, active_);
    if (asynchronous)
        co_await QCoro::sleepFor(std::chrono::milliseconds(1));
    // Lowered before the throw, so a refused call does not count as active afterwards.
    --active_;
    if (failNext && *failNext == call) {
        // Cleared first, so one setting fails one call only.
        failNext.reset();
        throw std::runtime_error("secure store refused: " + call.toStdString());
    }
}

QCoro::Task<std::optional<QString>> FakeSecureStore::read(QString key) {
    co_await begin(QStringLiteral("read ") + key);
    const auto found = entries.find(key);
    if (found == entries.end())
        co_return std::nullopt;
    // A copy: co_return of an lvalue moves out of it.
    QString value = found->second;
    co_return value;
}

QCoro::Task<> FakeSecureStore::write(QString key, QString value) {
    co_await begin(QStringLiteral("write ") + key);
    entries[key] = std::move(value);
}

QCoro::Task<> FakeSecureStore::remove(QString key) {
    co_await begin(QStringLiteral("remove ") + key);
    entries.erase(key);
}

QCoro::Task<std::optional<QString>> FakeAgreementStorage::getAcceptedVersion() {
    std::optional<QString> value = accepted;
    co_return value;
}

QCoro::Task<bool> FakeAgreementStorage::hasAcceptedVersion(QString version) {
    asked.push_back(version);
    co_return accepted &&*accepted == version;
}

QCoro::Task<> FakeAgreementStorage::saveAcceptedVersion(QString version) {
    accepted = std::move(version);
    co_return;
}

QCoro::Task<> FakeAgreementStorage::cacheAgreementText(QString text) {
    cachedText = std::move(text);
    co_return;
}

QCoro::Task<std::optional<QString>> FakeAgreementStorage::getCachedAgreementText() {
    std::optional<QString> value = cachedText;
    co_return value;
}

QCoro::Task<> FakeAgreementStorage::clear() {
    accepted.reset();
    co_return;
}

}  // namespace app_test
