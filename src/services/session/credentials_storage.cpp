/*
 * Remembers recent login accounts, split over two stores. The preferences hold the account list,
 * each account's remember flag and its owner's user id, while the secure store holds the password.
 * Public operations start with _open(), which moves the legacy entry over once before anything
 * else is read. The front of the list is the most recent account, and
 * bindPasswordCacheToAuthUserId() and clearPasswordCache() act on that one alone. Writers end with
 * a checked sync, so a failed write reaches the caller.
 */
#include "services/session/credentials_storage.h"

#include <QByteArray>
#include <QSettings>
#include <QStringDecoder>

#include <array>

namespace app {
namespace {

// The single remembered account of earlier versions. Its password sat Base64-encoded, in
// effect in clear text, in the preferences file, so these keys never survive a first use.
const std::array<const char *, 4> legacyKeys{"saved_email", "saved_password", "remember_password",
                                             "saved_password_owner_auth_user_id"};

// An email E with the suffix ":remember" gives "acct:E:remember". Nothing is normalized here, so
// callers pass the normalized form or two spellings would get separate entries.
QString accountKey(const QString &email, const char *suffix) {
    return QStringLiteral("acct:") + email + QLatin1String(suffix);
}

// saveLoginAttempt() puts the newest account first, so the front entry is the most recent.
std::optional<QString> mostRecent(const QSettings &preferences) {
    const QStringList accounts = preferences.value(QLatin1String(savedAccountsKey)).toStringList();
    if (accounts.isEmpty())
        return std::nullopt;
    return accounts.front();
}

}  // namespace

// Base64 over the UTF-8 bytes: "abc" is stored as "YWJj". This is an encoding, not encryption.
QString encodeStoredPassword(const QString &password) {
    return QString::fromLatin1(password.toUtf8().toBase64());
}

// Bad Base64 and bad UTF-8 both give nullopt, while an empty stored text gives an empty password.
// Callers must tell the two apart.
std::optional<QString> decodeStoredPassword(const QString &stored) {
    const auto decoded = QByteArray::fromBase64Encoding(
        stored.toUtf8(), QByteArray::Base64Encoding | QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        return std::nullopt;
    // A leading U+FEFF is part of the password, not a byte-order mark.
    QStringDecoder utf8(QStringDecoder::Utf8,
                        QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
    // decode() returns a lazy object, and the conversion to QString does the work. With `auto`
    // here, hasError() below would be asked before anything was decoded.
    QString password = utf8.decode(*decoded);
    if (utf8.hasError())
        return std::nullopt;
    return password;
}

CredentialsStorage::CredentialsStorage(std::shared_ptr<SecureStore> secureStore,
                                       PreferencesOpener opener)
    : secureStore_(std::move(secureStore))
    , opener_(std::move(opener)) {}

QString CredentialsStorage::normalizeEmail(const QString &email) {
    return email.trimmed().toLower();
}

QString CredentialsStorage::rememberKey(const QString &email) {
    return accountKey(email, ":remember");
}

QString CredentialsStorage::authUserIdKey(const QString &email) {
    return accountKey(email, ":auth_user_id");
}

QString CredentialsStorage::passwordKey(const QString &email) {
    return accountKey(email, ":password");
}

QCoro::Task<std::shared_ptr<QSettings>> CredentialsStorage::_open() {
    // Opened anew for each operation, while the migration runs until it has succeeded once for
    // this object.
    std::shared_ptr<QSettings> preferences = openPreferencesChecked(opener_);
    if (!migrated_)
        co_await _migrateLegacyKeys(*preferences);
    co_return preferences;
}

QCoro::Task<> CredentialsStorage::_migrateLegacyKeys(QSettings &preferences) {
    const QLatin1String savedEmail(legacyKeys[0]);
    const QLatin1String savedPassword(legacyKeys[1]);
    const QLatin1String rememberPassword(legacyKeys[2]);
    const QLatin1String ownerAuthUserId(legacyKeys[3]);
    const QString legacyEmail = preferences.value(savedEmail).toString();
    // With a list already present the legacy entry is stale: it is dropped, not merged.
    if (!preferences.contains(QLatin1String(savedAccountsKey)) &&
        !legacyEmail.trimmed().isEmpty()) {
        // The password is moved as it stands: it is already Base64, and encoding it again would
        // make _readPassword() return Base64 text.
        const QString email = normalizeEmail(legacyEmail);
        // The password goes first: if the secure store refuses, nothing has changed and the
        // next operation tries again.
        if (preferences.contains(savedPassword))
            co_await secureStore_->write(passwordKey(email),
                                         preferences.value(savedPassword).toString());
        // From here on a list exists, so a repeated migration would skip this block and just drop
        // the legacy keys.
        preferences.setValue(QLatin1String(savedAccountsKey), QStringList{email});
        preferences.setValue(rememberKey(email),
                             preferences.value(rememberPassword, false).toBool());
        if (preferences.contains(ownerAuthUserId))
            preferences.setValue(authUserIdKey(email),
                                 preferences.value(ownerAuthUserId).toString());
    }
    bool removed = false;
    for (const char *key : legacyKeys) {
        if (preferences.contains(QLatin1String(key))) {
            preferences.remove(QLatin1String(key));
            removed = true;
        }
    }
    // New entries are written above only if a legacy email exists, and removing that key sets
    // `removed`, so this sync covers them too. Without legacy keys nothing is synced.
    if (removed)
        syncPreferencesChecked(preferences);
    // Set last: if the secure store or the sync throws, the next _open() starts the migration
    // again.
    migrated_ = true;
}

// The email is taken by value because a reference could dangle once the coroutine suspends. A
// missing and an undecodable password look the same to callers.
QCoro::Task<std::optional<QString>> CredentialsStorage::_readPassword(QString email) {
    const std::optional<QString> stored = co_await secureStore_->read(passwordKey(email));
    if (!stored)
        co_return std::nullopt;
    co_return decodeStoredPassword(*stored);
}

QCoro::Task<QStringList> CredentialsStorage::getSavedAccounts() {
    const auto preferences = co_await _open();
    co_return preferences->value(QLatin1String(savedAccountsKey)).toStringList();
}

QCoro::Task<std::optional<SavedCredentials>>
CredentialsStorage::getAccountCredentials(QString email) {
    const auto preferences = co_await _open();
    const QString normalized = normalizeEmail(email);
    if (!preferences->value(QLatin1String(savedAccountsKey)).toStringList().contains(normalized))
        co_return std::nullopt;
    SavedCredentials credentials;
    credentials.rememberPassword = preferences->value(rememberKey(normalized), false).toBool();
    // A listed account without a readable password still gets an answer, with the password absent;
    // nullopt for the whole means an unknown account.
    credentials.password = co_await _readPassword(normalized);
    co_return credentials;
}

QCoro::Task<> CredentialsStorage::saveLoginAttempt(QString email, QString password,
                                                   bool rememberPassword) {
    const auto preferences = co_await _open();
    const QString normalized = normalizeEmail(email);
    // The account moves to the front without a duplicate: saving C over [A, B, C] gives [C, A, B].
    QStringList accounts{normalized};
    for (const QString &account :
         preferences->value(QLatin1String(savedAccountsKey)).toStringList())
        if (account != normalized)
            accounts.push_back(account);
    // The oldest accounts drop off the end together with their entries; otherwise a password would
    // stay in the secure store with no listed account to reach it.
    while (accounts.size() > maxAccounts) {
        const QString evicted = accounts.takeLast();
        co_await secureStore_->remove(passwordKey(evicted));
        preferences->remove(rememberKey(evicted));
        preferences->remove(authUserIdKey(evicted));
    }
    // Written after the evictions, so if the secure store refuses a removal, the account is still
    // listed and can be evicted next time.
    preferences->setValue(QLatin1String(savedAccountsKey), accounts);
    preferences->setValue(rememberKey(normalized), rememberPassword);
    // Not remembering also deletes a password kept from an earlier attempt.
    if (rememberPassword)
        co_await secureStore_->write(passwordKey(normalized), encodeStoredPassword(password));
    else
        co_await secureStore_->remove(passwordKey(normalized));
    // A new attempt belongs to nobody until its sign-in succeeds.
    preferences->remove(authUserIdKey(normalized));
    syncPreferencesChecked(*preferences);
}

QCoro::Task<std::optional<QString>> CredentialsStorage::getMostRecentEmail() {
    const auto preferences = co_await _open();
    co_return mostRecent(*preferences);
}

QCoro::Task<> CredentialsStorage::setAccountAuthUserId(QString email, QString authUserId) {
    const auto preferences = co_await _open();
    const QString key = authUserIdKey(normalizeEmail(email));
    const QString id = authUserId.trimmed();
    // A blank id means no owner, so the entry is removed instead of stored empty.
    if (id.isEmpty())
        preferences->remove(key);
    else
        preferences->setValue(key, id);
    syncPreferencesChecked(*preferences);
}

// Answers false and changes nothing when there is no account, its remember flag is off, or its
// password is missing, undecodable or empty. An owner id is thus written just for a usable
// password.
QCoro::Task<bool> CredentialsStorage::bindPasswordCacheToAuthUserId(QString authUserId) {
    const auto preferences = co_await _open();
    const std::optional<QString> email = mostRecent(*preferences);
    if (!email || !preferences->value(rememberKey(*email), false).toBool())
        co_return false;
    const std::optional<QString> password = co_await _readPassword(*email);
    if (!password || password->isEmpty())
        co_return false;
    preferences->setValue(authUserIdKey(*email), authUserId);
    syncPreferencesChecked(*preferences);
    co_return true;
}

// Expects a normalized email. The password goes first: if the secure store throws, the flag and
// the owner id still describe the password that remains. The account stays in the list, so its
// email is still offered.
QCoro::Task<> CredentialsStorage::_clearAccountPassword(QSettings &preferences, QString email) {
    co_await secureStore_->remove(passwordKey(email));
    preferences.setValue(rememberKey(email), false);
    preferences.remove(authUserIdKey(email));
    syncPreferencesChecked(preferences);
}

QCoro::Task<> CredentialsStorage::clearAccountPassword(QString email) {
    const auto preferences = co_await _open();
    co_await _clearAccountPassword(*preferences, normalizeEmail(email));
}

// Older accounts keep their passwords, and an empty list makes this a no-op.
QCoro::Task<> CredentialsStorage::clearPasswordCache() {
    const auto preferences = co_await _open();
    if (const std::optional<QString> email = mostRecent(*preferences))
        co_await _clearAccountPassword(*preferences, *email);
}

}  // namespace app
