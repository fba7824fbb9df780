#pragma once

// Where the sign-in record survives a restart: one entry of the secure store under a fixed
// key, holding the record's class-name envelope as JSON text; no entry means signed out.

#include "services/core/secure_store/secure_store.h"

#include <QCoro/QCoroTask>

#include <memory>

namespace protocol {
struct SignInRecord;
}

namespace app {

// The secure-store key of the sign-in record; the same on every start.
inline const QString signInRecordKey = QStringLiteral("spectrum.signInRecord");

// A cache over the stored record: read from the store once, then kept until clearCache();
// every write goes through to the store and replaces the cached record.
class SignInRecordStorage {
public:
    explicit SignInRecordStorage(std::shared_ptr<SecureStore> store);

    // The stored record, null when signed out. An entry that cannot be decoded reads as
    // signed out and is logged without its text.
    QCoro::Task<std::shared_ptr<const protocol::SignInRecord>> get();
    // Null removes the entry. Fails as the store fails; the cache then keeps what it had.
    QCoro::Task<> set(std::shared_ptr<const protocol::SignInRecord> record);
    // The next get() reads the store again.
    void clearCache();

private:
    std::shared_ptr<SecureStore> store_;
    bool cached_ = false;
    std::shared_ptr<const protocol::SignInRecord> record_;
    // Moves on with every write and cache clear, so that a read that began before one of them
    // does not put an older record into the cache.
    int generation_ = 0;
};

std::shared_ptr<SignInRecordStorage> createSignInRecordStorage(std::shared_ptr<SecureStore> store);

}  // namespace app
