#pragma once

// The secure key-value store: the system keyring when one answers, else a file that only the
// user can read. Values are texts; a key without an entry reads as none.

#include <QCoro/QCoroTask>
#include <QString>

#include <optional>

namespace app {

class SecureStore {
public:
    virtual ~SecureStore() = default;

    virtual QCoro::Task<std::optional<QString>> read(QString key) = 0;
    virtual QCoro::Task<> write(QString key, QString value) = 0;
    // Removing a key without an entry succeeds.
    virtual QCoro::Task<> remove(QString key) = 0;
};

}  // namespace app
