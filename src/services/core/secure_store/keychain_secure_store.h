#pragma once

#include "services/core/secure_store/secure_store.h"

namespace app {

// The system keyring (Keychain, Credential Manager or a Secret Service over D-Bus), through
// QtKeychain. Entries live under one service name; the plain-preferences fallback that
// QtKeychain offers stays off, since it would write secrets in clear text.
class KeychainSecureStore : public SecureStore {
public:
    explicit KeychainSecureStore(QString service);

    QCoro::Task<std::optional<QString>> read(QString key) override;
    QCoro::Task<> write(QString key, QString value) override;
    QCoro::Task<> remove(QString key) override;

    // Whether the keyring answers and accepts an entry: writes and removes a probe entry.
    // Never fails; a keyring that never answers leaves the task pending (callers bound it).
    QCoro::Task<bool> probe();

    const QString &service() const { return service_; }

private:
    QString service_;
};

}  // namespace app
