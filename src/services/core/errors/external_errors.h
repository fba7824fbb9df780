#pragma once

// Failures of the HTTP client of object-storage transfers, which several features share; the
// error handler knows them itself.

#include "protocol/client/client_exceptions.h"

#include <QString>

namespace app {

// A failed transfer of the object-storage HTTP client, by what went wrong.
class HttpRequestException : public protocol::MessageException {
public:
    enum class Kind {
        connectionError,
        connectionTimeout,
        receiveTimeout,
        sendTimeout,
        badResponse,
        cancelled,
        other,
    };

    // The message is empty when the client gave none.
    HttpRequestException(Kind kind, QString message = {})
        : MessageException(std::move(message))
        , kind_(kind) {}
    Kind kind() const { return kind_; }

private:
    Kind kind_;
};

}  // namespace app
