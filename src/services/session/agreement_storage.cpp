/*
 * Keeps the accepted agreement version and a copy of the agreement text in the preferences, and
 * works out which version and text apply. Each storage operation opens the preferences anew and
 * turns an exception into a log line. Saving consent and checking it both go through
 * getEffectiveAgreementVersion, so they compare the same string. A change of consent is written by
 * a coroutine that owns all it needs.
 */
#include "services/session/agreement_storage.h"

#include "services/config/app_config.h"
#include "services/core/app_log.h"
#include "services/core/errors/error_text.h"

#include <QSettings>

#include <exception>

namespace app {
namespace {

bool isBlank(const std::optional<QString> &text) {
    return !text || text->trimmed().isEmpty();
}

void logFailure(const char16_t *what, const std::exception_ptr &error) {
    logLine(QString::fromUtf16(what) + errorText(error));
}

}  // namespace

QCoro::Task<std::optional<QString>> PreferencesAgreementStorage::getAcceptedVersion() {
    try {
        const auto preferences = openPreferencesChecked(opener_);
        const QLatin1String key(acceptedAgreementVersionKey);
        // Tells a missing key from a stored empty text: value() alone would turn both into an
        // empty string.
        if (!preferences->contains(key))
            co_return std::nullopt;
        co_return preferences->value(key).toString();
    } catch (...) {
        logFailure(u"获取协议同意版本失败: ", std::current_exception());
    }
    co_return std::nullopt;
}

QCoro::Task<bool> PreferencesAgreementStorage::hasAcceptedVersion(QString version) {
    const std::optional<QString> accepted = co_await getAcceptedVersion();
    // With nothing stored the answer is false, even for an empty `version`.
    co_return accepted &&*accepted == version;
}

QCoro::Task<> PreferencesAgreementStorage::saveAcceptedVersion(QString version) {
    try {
        const auto preferences = openPreferencesChecked(opener_);
        preferences->setValue(QLatin1String(acceptedAgreementVersionKey), version);
        // QSettings holds a set value in memory and writes it out later; syncing here keeps that
        // step inside the try, where an exception is still logged.
        syncPreferencesChecked(*preferences);
    } catch (...) {
        logFailure(u"保存协议同意版本失败: ", std::current_exception());
    }
    co_return;
}

QCoro::Task<> PreferencesAgreementStorage::cacheAgreementText(QString text) {
    try {
        const auto preferences = openPreferencesChecked(opener_);
        preferences->setValue(QLatin1String(cachedAgreementTextKey), text);
        syncPreferencesChecked(*preferences);
    } catch (...) {
        logFailure(u"缓存协议文本失败: ", std::current_exception());
    }
    co_return;
}

QCoro::Task<std::optional<QString>> PreferencesAgreementStorage::getCachedAgreementText() {
    try {
        const auto preferences = openPreferencesChecked(opener_);
        const QLatin1String key(cachedAgreementTextKey);
        if (!preferences->contains(key))
            co_return std::nullopt;
        co_return preferences->value(key).toString();
    } catch (...) {
        logFailure(u"获取协议文本缓存失败: ", std::current_exception());
    }
    co_return std::nullopt;
}

QCoro::Task<> PreferencesAgreementStorage::clear() {
    try {
        const auto preferences = openPreferencesChecked(opener_);
        // Because the cached text is kept, getEffectiveAgreementText can still return it after
        // consent is withdrawn.
        preferences->remove(QLatin1String(acceptedAgreementVersionKey));
        syncPreferencesChecked(*preferences);
    } catch (...) {
        logFailure(u"清除协议同意版本失败: ", std::current_exception());
    }
    co_return;
}

QString getEffectiveAgreementVersion(const AppConfig &config) {
    return isBlank(config.agreementVersion) ? defaultAgreementVersion : *config.agreementVersion;
}

// Both parameters are taken by value because the coroutine may suspend while reading the cache;
// its frame then keeps the configuration and the storage alive.
QCoro::Task<QString> getEffectiveAgreementText(AppConfig config,
                                               std::shared_ptr<AgreementStorage> storage) {
    if (!isBlank(config.agreementText))
        co_return *config.agreementText;
    const std::optional<QString> cached = co_await storage->getCachedAgreementText();
    if (!isBlank(cached))
        co_return *cached;
    co_return builtInAgreementText();
}

QCoro::Task<bool> hasAcceptedEffectiveVersion(AppConfig config,
                                              std::shared_ptr<AgreementStorage> storage) {
    co_return co_await storage->hasAcceptedVersion(getEffectiveAgreementVersion(config));
}

namespace {

// Holds the storage until the writes are done; nobody waits for them.
QCoro::Task<> writeConsent(bool accepted, QString version, std::optional<QString> text,
                           std::shared_ptr<AgreementStorage> storage) {
    try {
        if (!accepted) {
            co_await storage->clear();
            co_return;
        }
        // The version is written first, so an exception there skips the text. Without a text, the
        // one cached earlier stays in place.
        co_await storage->saveAcceptedVersion(version);
        if (text)
            co_await storage->cacheAgreementText(*text);
    } catch (...) {
        // The storage logs its own failures; another implementation must not end the run.
        logLine(QStringLiteral("保存协议同意状态失败: ") + errorText(std::current_exception()));
    }
}

}  // namespace

void applyAgreementConsent(bool accepted, const AppConfig &config,
                           std::shared_ptr<AgreementStorage> storage) {
    // A blank configured text, such as "  ", leaves this empty, so accepting does not overwrite
    // the cached text with blanks.
    std::optional<QString> text;
    if (!isBlank(config.agreementText))
        text = config.agreementText;
    // Everything is read from `config` before the call, since the reference may not outlive this
    // function while the writes go on. A QCoro task starts when called and runs on after its
    // returned Task is dropped.
    writeConsent(accepted, getEffectiveAgreementVersion(config), std::move(text),
                 std::move(storage));
}

}  // namespace app
