#pragma once

// Failures raised by components outside the application's own code that the error handler
// recognises: the e-mail sign-in component and the HTTP client of object-storage transfers.

#include <QString>

#include <exception>
#include <string>

namespace app {

// An e-mail address the sign-in component refuses before any call ("Invalid email address").
class EmailValidationException : public std::exception {
public:
    explicit EmailValidationException(QString message)
        : message_(std::move(message))
        , what_(message_.toStdString()) {}
    const QString &message() const { return message_; }
    const char *what() const noexcept override { return what_.c_str(); }

private:
    QString message_;
    std::string what_;
};

// A failure of the sign-in component with a fixed English message for the user, wrapping what
// the server or the transport raised.
class UserFacingAuthException : public std::exception {
public:
    UserFacingAuthException(QString message, std::exception_ptr originalException = {})
        : message_(std::move(message))
        , originalException_(std::move(originalException))
        , what_(message_.toStdString()) {}
    const QString &message() const { return message_; }
    const std::exception_ptr &originalException() const { return originalException_; }
    const char *what() const noexcept override { return what_.c_str(); }

private:
    QString message_;
    std::exception_ptr originalException_;
    std::string what_;
};

// A failed transfer of the object-storage HTTP client, by what went wrong.
class HttpRequestException : public std::exception {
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

    HttpRequestException(Kind kind, QString message = {})
        : kind_(kind)
        , message_(std::move(message))
        , what_(message_.toStdString()) {}
    Kind kind() const { return kind_; }
    // Empty when the client gave none.
    const QString &message() const { return message_; }
    const char *what() const noexcept override { return what_.c_str(); }

private:
    Kind kind_;
    QString message_;
    std::string what_;
};

}  // namespace app
