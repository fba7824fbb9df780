#pragma once

// What the lock and session tests share: a client on the fake server (or on a closed port),
// the server's failures as replies, and the request bodies of one method.

#include "protocol/client/client.h"
#include "support/fake_server.h"
#include "support/fake_session.h"

#include <QHostAddress>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTcpServer>

#include <chrono>
#include <memory>

namespace edit_mindmap_test {

// The ways a call can fail on the wire.
enum class NetworkFault { refusedPort, reset, http500, silence, closedSocket };

inline const char *faultName(NetworkFault fault) {
    switch (fault) {
    case NetworkFault::refusedPort:
        return "refusedPort";
    case NetworkFault::reset:
        return "reset";
    case NetworkFault::http500:
        return "http500";
    case NetworkFault::silence:
        return "silence";
    case NetworkFault::closedSocket:
        return "closedSocket";
    }
    return "?";
}

inline quint16 closedPort() {
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

// Short waits, so that a silent server ends a call within the test.
inline protocol::ClientTimeouts quickTimeouts() {
    protocol::ClientTimeouts timeouts;
    timeouts.connection = std::chrono::milliseconds(400);
    timeouts.replyStart = std::chrono::milliseconds(400);
    return timeouts;
}

inline std::shared_ptr<protocol::Client>
clientOn(const QString &url, protocol::ClientTimeouts timeouts = quickTimeouts()) {
    auto client = std::make_shared<protocol::Client>(url, timeouts);
    client->setAuthKeyProvider(std::make_shared<test_support::FakeSession>());
    return client;
}

inline QByteArray serverException(const QString &message, const QString &errorType) {
    return QJsonDocument(QJsonObject{{"className", "ServerException"},
                                     {"data", QJsonObject{{"__className__", "ServerException"},
                                                          {"message", message},
                                                          {"errorType", errorType}}}})
        .toJson(QJsonDocument::Compact);
}

// The reply of a fault; the refused port and the closed socket need more than a reply (a
// client on a closed port; a reply that drops the connection).
inline test_support::FakeServer::Reply faultReply(NetworkFault fault) {
    switch (fault) {
    case NetworkFault::reset:
        return {.drop = true};
    case NetworkFault::closedSocket:
        // The connection stays open a moment, then closes without a reply.
        return {.delay = std::chrono::milliseconds(100), .drop = true};
    case NetworkFault::http500:
        return {.status = 500, .body = "\"Internal Server Error\""};
    case NetworkFault::silence:
        return {.silent = true};
    case NetworkFault::refusedPort:
        break;
    }
    return {};
}

// The JSON bodies of the calls of one method, in order.
inline QList<QJsonObject> callsOf(const test_support::FakeServer &server, const QString &method) {
    QList<QJsonObject> calls;
    for (const auto &request : server.requests())
        if (request.method == method)
            calls.push_back(QJsonDocument::fromJson(request.body).object());
    return calls;
}

inline QString argumentOf(const QJsonObject &call, const QString &name) {
    const QJsonValue args =
        call.value("arguments").isObject() ? call.value("arguments") : QJsonValue(call);
    const QJsonValue value = args.toObject().value(name);
    return value.isString() ? value.toString() : QString::number(value.toInteger());
}

}  // namespace edit_mindmap_test
