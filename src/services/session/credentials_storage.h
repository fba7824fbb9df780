#pragma once

// The accounts remembered on this machine for the e-mail sign-in page, newest first, each with
// whether its password is remembered. The list and the flags are preferences; the passwords
// live only in the secure store.

#include "services/core/core_providers.h"
#include "services/core/preferences.h"
#include "services/core/secure_store/secure_store.h"

#include <QCoro/QCoroTask>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

namespace app {

inline const char *const savedAccountsKey = "saved_accounts";

// What the sign-in page gets back for one account.
struct SavedCredentials {
    // None when nothing is stored or the stored entry does not decode.
    std::optional<QString> password;
    bool rememberPassword = false;

    friend bool operator==(const SavedCredentials &, const SavedCredentials &) = default;
};

class CredentialsStorage {
public:
    static constexpr int maxAccounts = 10;

    CredentialsStorage(std::shared_ptr<SecureStore> secureStore, PreferencesOpener opener = {});

    // Trimmed, then lower-cased: the form every key and list entry uses.
    static QString normalizeEmail(const QString &email);
    // The preference keys of an account (normalised e-mail) and its secure-store key.
    static QString rememberKey(const QString &email);
    static QString authUserIdKey(const QString &email);
    static QString passwordKey(const QString &email);

    // Every operation first runs the one-time clean-up of the single-account keys of earlier
    // versions. Failures of the stores reach the caller.
    QCoro::Task<QStringList> getSavedAccounts();
    // None when the account is not remembered.
    QCoro::Task<std::optional<SavedCredentials>> getAccountCredentials(QString email);
    // Before each e-mail sign-in: the account goes to the front (at most ten are kept); its
    // password is stored when remembered, else removed; it is not yet bound to a user.
    QCoro::Task<> saveLoginAttempt(QString email, QString password, bool rememberPassword);
    QCoro::Task<std::optional<QString>> getMostRecentEmail();
    // Stores the trimmed id, or removes the entry when it is empty.
    QCoro::Task<> setAccountAuthUserId(QString email, QString authUserId);
    // Binds the most recent account's remembered, non-empty password to the user; answers
    // whether it did.
    QCoro::Task<bool> bindPasswordCacheToAuthUserId(QString authUserId);
    // Forgets the account's password, unticks its remember flag and removes its binding.
    QCoro::Task<> clearAccountPassword(QString email);
    // clearAccountPassword of the most recent account, if there is one.
    QCoro::Task<> clearPasswordCache();

private:
    QCoro::Task<std::shared_ptr<QSettings>> _open();
    QCoro::Task<> _migrateLegacyKeys(QSettings &preferences);
    QCoro::Task<> _clearAccountPassword(QSettings &preferences, QString email);
    QCoro::Task<std::optional<QString>> _readPassword(QString email);

    std::shared_ptr<SecureStore> secureStore_;
    PreferencesOpener opener_;
    bool migrated_ = false;
};

// The run's remembered accounts; the entry point overrides it with one on the secure store.
inline const state::Provider<std::shared_ptr<CredentialsStorage>> credentialsStorageProvider =
    detail::rootOverride<std::shared_ptr<CredentialsStorage>>("credentialsStorageProvider");

// Base64 of the UTF-8 bytes, as passwords are stored.
QString encodeStoredPassword(const QString &password);
// None when the text is not Base64 or its bytes are not UTF-8.
std::optional<QString> decodeStoredPassword(const QString &stored);

}  // namespace app
