#pragma once

// Method streams: one WebSocket per client at /v1/websocket, shared by every open stream, with
// its keep-alive, idle check and the open / value / close messages of the protocol.

#include "protocol/client/client_base.h"
#include "protocol/client/client_exceptions.h"
#include "protocol/serializer/value.h"

#include <QCoro/QCoroAsyncGenerator>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <QUrl>

#include <chrono>
#include <coroutine>
#include <deque>
#include <exception>
#include <memory>
#include <optional>
#include <vector>

class QWebSocket;

namespace protocol {

// The socket address of a server URL: "ws"/"wss" for "http"/"https", same host, port and query,
// the path "/v1/websocket".
QUrl methodStreamSocketUrl(const QString &serverUrl);

// A failure of the method-stream connection (the socket closed, a listen error, the idle limit,
// a connection time-out); the message says which.
class MethodStreamException : public MessageException {
public:
    using MessageException::MessageException;
};

namespace detail {

// Something coroutines wait on for its next change; a change resumes each waiter once, from the
// event loop, so a waiter never runs inside the code that made the change.
class Waitable : public QObject {
public:
    // Resumes, from the event loop, every coroutine waiting for a change.
    void wake();

    // Awaited for the next change; a coroutine destroyed while waiting is forgotten.
    struct Change {
        Waitable *waitable;
        std::coroutine_handle<> handle;
        bool await_ready() const noexcept { return false; }
        void await_suspend(std::coroutine_handle<> waiter) noexcept;
        void await_resume() const noexcept {}
        ~Change();
    };
    Change change() { return Change{this, {}}; }

private:
    std::vector<std::coroutine_handle<>> waiters_;
    // The waiters of the round being resumed, not yet reached.
    std::vector<std::coroutine_handle<>> waking_;
    bool wakeScheduled_ = false;
};

// What the socket side hands to one open stream: its values, its end and its failure. The
// stream's coroutine waits on it.
class StreamChannel : public Waitable {
public:
    QString key;
    QString endpoint;
    QString method;
    QString connectionId;
    std::optional<QString> response;  // the answer to the open
    std::deque<Value> values;
    std::exception_ptr error;
    bool closed = false;
    bool open = false;       // answered "success" and not ended by the caller yet
    bool cancelled = false;  // the caller went away
};

// How the opening of the socket ended: it opened, it failed, or the manager went meanwhile.
// Owned by the opening's wait, so it outlives a manager that goes first.
class SocketOpening : public Waitable {
public:
    enum class Outcome { pending, opened, failed, timedOut, abandoned };
    Outcome outcome = Outcome::pending;
    // The first outcome holds.
    void settle(Outcome reached);
};

}  // namespace detail

class MethodStreamManager : public QObject {
    Q_OBJECT

public:
    MethodStreamManager(ClientBase *client, ClientTimeouts timeouts);
    ~MethodStreamManager() override;

    // Opens the stream when first iterated; values arrive in their class-name envelopes,
    // decoded. Refusals, server exception records and connection failures end it with a
    // failure; destroying the generator cancels the stream.
    QCoro::AsyncGenerator<Value> openStream(QString endpoint, QString method, Json arguments,
                                            Auth auth);

    bool connected() const { return socket_ != nullptr && active_; }

private:
    friend class StreamCancelGuard;

    QCoro::Task<> connect();
    static QCoro::Task<> openInBackground(QPointer<MethodStreamManager> manager,
                                          std::shared_ptr<detail::StreamChannel> channel,
                                          std::string encodedArguments,
                                          std::shared_ptr<AuthKeyProvider> provider);
    void onText(const QString &text);
    void handleMessage(const QString &text);
    void endLoop(std::exception_ptr failure);
    void closeAll(std::exception_ptr failure);
    void closeStream(const QString &key, bool withError);
    void cancelStream(const std::shared_ptr<detail::StreamChannel> &channel);
    void closeIfIdle();
    void send(const Json &message);
    void checkIdle();

    ClientBase *client_;
    ClientTimeouts timeouts_;
    QUrl socketUrl_;
    QWebSocket *socket_ = nullptr;
    // The opening of a connection being made, owned by its wait.
    std::weak_ptr<detail::SocketOpening> opening_;
    bool active_ = false;
    bool connecting_ = false;
    bool confirmed_ = false;
    std::chrono::steady_clock::time_point lastMessage_;
    QTimer pingTimer_;
    QTimer idleTimer_;
    QHash<QString, std::shared_ptr<detail::StreamChannel>> inbound_;

signals:
    void connectionSettled();
    void firstMessage();
};

}  // namespace protocol
