#pragma once

// Failures raised by components outside the application's own code that the error handler
// recognises: the e-mail sign-in component and the HTTP client of object-storage transfers.

#include "protocol/client/client_exceptions.h"

#include <QString>

#include <exception>

namespace app {

// An e-mail address the sign-in component refuses before any call ("Invalid email address").
class EmailValidationException : public protocol::MessageException {
public:
    using MessageException::MessageException;
};

// A failure of the sign-in component with a fixed English message for the user, wrapping what
// the server or the transport raised.
class UserFacingAuthException : public protocol::MessageException {
public:
    UserFacingAuthException(QString message, std::exception_ptr originalException = {})
        : MessageException(std::move(message))
        , originalException_(std::move(originalException)) {}
    const std::exception_ptr &originalException() const { return originalException_; }

private:
    std::exception_ptr originalException_;
};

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
