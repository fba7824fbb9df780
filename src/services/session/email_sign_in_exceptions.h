#pragma once

// Failures of the e-mail sign-in controller, as its error callback receives them.

#include "protocol/client/client_exceptions.h"

#include <QString>

#include <exception>

namespace app {

// An e-mail address the controller refuses before any call ("Invalid email address").
class EmailValidationException : public protocol::MessageException {
public:
    using MessageException::MessageException;
};

// A failure of the controller with a fixed English message for the user, wrapping what the
// server or the transport raised. The message never carries what the user typed.
class UserFacingAuthException : public protocol::MessageException {
public:
    explicit UserFacingAuthException(QString message, std::exception_ptr originalException = {})
        : MessageException(std::move(message))
        , originalException_(std::move(originalException)) {}
    const std::exception_ptr &originalException() const { return originalException_; }

private:
    std::exception_ptr originalException_;
};

}  // namespace app
