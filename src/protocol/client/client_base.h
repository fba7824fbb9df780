#pragma once

#include "protocol/client/auth_key_provider.h"
#include "protocol/values/json_fwd.h"

#include <QByteArray>
#include <QCoro/QCoroAsyncGenerator>
#include <QCoro/QCoroTask>
#include <QString>

#include <chrono>
#include <memory>

class QNetworkAccessManager;

namespace async {
class Clock;
}

namespace protocol {

class MethodStreamManager;
class Protocol;
class Value;

// Whether a call or stream carries the user's credentials; sign-in calls go without them.
enum class Auth { required, none };

// The time limits of calls and streams; tests shorten them.
struct ClientTimeouts {
    std::chrono::milliseconds connection{20'000};
    std::chrono::milliseconds replyStart{20'000};
    std::chrono::milliseconds streamingConnection{5'000};
    std::chrono::milliseconds ping{20'000};
    std::chrono::milliseconds idle{40'000};
};

// What every call needs: the server URL, the serializer, the HTTP client and the credentials.
class ClientBase {
public:
    explicit ClientBase(const QString &serverUrl, ClientTimeouts timeouts = {});
    virtual ~ClientBase();
    ClientBase(const ClientBase &) = delete;
    ClientBase &operator=(const ClientBase &) = delete;

    // Always ends with "/".
    const QString &serverUrl() const { return serverUrl_; }
    const Protocol &serializer() const { return *serializer_; }
    const ClientTimeouts &timeouts() const { return timeouts_; }
    // Where the connection and reply limits of calls take their time; the system clock unless
    // set. Set it before the first call.
    void setClock(async::Clock &clock) { clock_ = &clock; }
    async::Clock &clock() const { return *clock_; }

    void setAuthKeyProvider(std::shared_ptr<AuthKeyProvider> provider);
    const std::shared_ptr<AuthKeyProvider> &authKeyProvider() const { return authKeyProvider_; }

    // One method call: posts the arguments (a JSON object in catalogue order) with "method" to
    // the endpoint and answers the body of a 200 reply. Fails with a server exception record, a
    // ClientRequestException kind, or a TimeoutException; a refused credential is refreshed and
    // the call tried once more.
    QCoro::Task<QByteArray> callMethodRaw(QString endpoint, QString method, Json arguments,
                                          Auth auth = Auth::required);

    // One method stream over the client's shared WebSocket, opened when first iterated; each
    // value decoded from its class-name envelope.
    QCoro::AsyncGenerator<Value> callStreamMethod(QString endpoint, QString method, Json arguments,
                                                  Auth auth = Auth::required);

private:
    QCoro::Task<QByteArray> attempt(QString endpoint, QString method, Json arguments, Auth auth);

    QString serverUrl_;
    const Protocol *serializer_;
    ClientTimeouts timeouts_;
    async::Clock *clock_;
    std::unique_ptr<QNetworkAccessManager> network_;
    std::shared_ptr<AuthKeyProvider> authKeyProvider_;
    std::unique_ptr<MethodStreamManager> streams_;
};

}  // namespace protocol
