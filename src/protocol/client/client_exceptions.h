#pragma once

#include <QString>

#include <exception>
#include <string>

namespace protocol {

// A call that the server did not answer with an exception record of its own: the reply's status
// decides the kind, and -1 stands for no reply at all (the connection failed).
class ClientRequestException : public std::exception {
public:
    ClientRequestException(QString message, int statusCode)
        : message_(std::move(message))
        , statusCode_(statusCode)
        , what_(message_.toStdString()) {}

    const QString &message() const { return message_; }
    int statusCode() const { return statusCode_; }
    const char *what() const noexcept override { return what_.c_str(); }
    virtual const char *typeName() const noexcept { return "ClientRequestException"; }

private:
    QString message_;
    int statusCode_;
    std::string what_;
};

#define PROTOCOL_CLIENT_EXCEPTION(Name, status)                                                    \
    class Name : public ClientRequestException {                                                   \
    public:                                                                                        \
        explicit Name(QString message)                                                             \
            : ClientRequestException(std::move(message), status) {}                                \
        const char *typeName() const noexcept override { return #Name; }                           \
    };

PROTOCOL_CLIENT_EXCEPTION(ClientBadRequestException, 400)
PROTOCOL_CLIENT_EXCEPTION(ClientUnauthorizedException, 401)
PROTOCOL_CLIENT_EXCEPTION(ClientForbiddenException, 403)
PROTOCOL_CLIENT_EXCEPTION(ClientNotFoundException, 404)
PROTOCOL_CLIENT_EXCEPTION(ClientInternalServerErrorException, 500)

#undef PROTOCOL_CLIENT_EXCEPTION

// A failure that is only its message.
class MessageException : public std::exception {
public:
    explicit MessageException(QString message)
        : message_(std::move(message))
        , what_(message_.toStdString()) {}

    const QString &message() const { return message_; }
    const char *what() const noexcept override { return what_.c_str(); }

private:
    QString message_;
    std::string what_;
};

// The reply did not begin within the time limit.
class TimeoutException : public MessageException {
public:
    using MessageException::MessageException;
};

}  // namespace protocol
