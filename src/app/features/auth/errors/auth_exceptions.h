#pragma once

// Failures of the e-mail sign-in component.

#include "protocol/client/client_exceptions.h"

#include <QString>

#include <exception>

namespace auth {

// An e-mail address the sign-in component refuses before any call ("Invalid email address").
class EmailValidationException : public protocol::MessageException {
public:
    using MessageException::MessageException;
};

// A failure of the sign-in component with a fixed English message for the user, wrapping what
// the server or the transport raised.
class UserFacingAuthException : public protocol::MessageException {
public:
    explicit UserFacingAuthException(QString message, std::exception_ptr originalException = {})
        : MessageException(std::move(message))
        , originalException_(std::move(originalException)) {}
    const std::exception_ptr &originalException() const { return originalException_; }

private:
    std::exception_ptr originalException_;
};

}  // namespace auth
