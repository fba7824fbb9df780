#pragma once

// The secure key-value store: the system keyring when one answers, else a file that only the
// user can read. Values are texts; a key without an entry reads as none.

#include "protocol/client/client_exceptions.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <optional>

namespace app {

// A store that could not read, write or remove an entry. Its message never holds a value.
class SecureStoreException : public protocol::MessageException {
public:
    using MessageException::MessageException;
};

class SecureStore {
public:
    virtual ~SecureStore() = default;

    virtual QCoro::Task<std::optional<QString>> read(QString key) = 0;
    virtual QCoro::Task<> write(QString key, QString value) = 0;
    // Removing a key without an entry succeeds.
    virtual QCoro::Task<> remove(QString key) = 0;
};

}  // namespace app
