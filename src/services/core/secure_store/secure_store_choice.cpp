/*
 * Picks the keyring or the file store on first access and forwards every read, write and remove to
 * the one picked. Each operation awaits store(), which returns the earlier choice, waits for one
 * under way, or starts choose(). The members chosen_ and choosing_ carry that state between the
 * coroutines.
 */
#include "services/core/secure_store/secure_store_choice.h"

#include "lib/async/time_limit.h"
#include "services/core/app_log.h"
#include "services/core/secure_store/file_secure_store.h"
#include "services/core/secure_store/keychain_secure_store.h"

#include <QDir>

namespace app {
namespace {

// Keeps the keyring store alive while a probe that outlived its limit goes on.
QCoro::Task<bool> probeHolding(std::shared_ptr<KeychainSecureStore> keyring) {
    // The parameter lives in this coroutine's frame, so the store is held until the probe itself
    // ends, even after choose() has given up on it.
    co_return co_await keyring->probe();
}

}  // namespace

ChosenSecureStore::ChosenSecureStore(SecureStoreChoiceOptions options)
    : options_(std::move(options)) {}

QCoro::Task<std::shared_ptr<SecureStore>> ChosenSecureStore::store() {
    if (!chosen_) {
        if (choosing_) {
            // The local copy keeps the completion alive for as long as this caller waits on it.
            const auto choosing = choosing_;
            co_await choosing->wait();
        } else {
            // Set before the first co_await, so a caller arriving during the probe finds it and
            // waits instead of starting a second choice.
            const auto choosing = choosing_ = std::make_shared<async::Completion>();
            // The choice is stored before complete() is called, because the woken callers go on to
            // read chosen_.
            chosen_ = co_await choose();
            choosing->complete();
        }
    }
    auto chosen = chosen_;
    co_return chosen;
}

QCoro::Task<std::shared_ptr<SecureStore>> ChosenSecureStore::choose() {
    auto keyring = std::make_shared<KeychainSecureStore>(options_.keyringService);
    bool answered = false;
    try {
        // The probe itself has no time limit, so a keyring that never answers would otherwise hold
        // up every access to the store. Running out of time counts the same as a failed probe.
        answered = co_await async::withTimeLimit(probeHolding(keyring), options_.probeLimit,
                                                 *options_.clock);
    } catch (const async::TimeLimitExceeded &) {
        answered = false;
    }
    if (answered)
        co_return keyring;
    const QString path =
        options_.filePath.isEmpty() ? FileSecureStore::defaultFilePath() : options_.filePath;
    logLine(
        QStringLiteral("⚠️ SecureStore: no system keyring answered; secrets are kept in %1, "
                       "readable only by this user")
            .arg(QDir::toNativeSeparators(path)));
    co_return std::make_shared<FileSecureStore>(path);
}

QCoro::Task<std::optional<QString>> ChosenSecureStore::read(QString key) {
    const auto target = co_await store();
    co_return co_await target->read(std::move(key));
}

QCoro::Task<> ChosenSecureStore::write(QString key, QString value) {
    const auto target = co_await store();
    co_await target->write(std::move(key), std::move(value));
}

QCoro::Task<> ChosenSecureStore::remove(QString key) {
    const auto target = co_await store();
    co_await target->remove(std::move(key));
}

std::shared_ptr<SecureStore> defaultSecureStore() {
    // Constructing the store does not touch the keyring; the probe waits for the first access.
    static const auto store = std::make_shared<ChosenSecureStore>();
    return store;
}

}  // namespace app
