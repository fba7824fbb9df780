/*
 * Multiplexes method streams over one WebSocket, opened on demand and closed again when the last
 * registered stream is gone. openStream yields values from a per-stream channel, while
 * openInBackground connects, registers the channel in inbound_ and sends the open message;
 * handleMessage then routes replies to the channel by key. Writers change a channel's fields first
 * and call wake() afterwards, and the waiting coroutines test those fields again in a loop.
 * closeAll takes an established socket down and ends the registered channels with it.
 */
#include "protocol/client/method_stream_manager.h"

#include "protocol/client/client_exceptions.h"
#include "protocol/serializer/protocol.h"

#include <QCoro/QCoroSignal>
#include <QPointer>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QWebSocket>

namespace protocol {
namespace {

// Deletion is left to the event loop, so a QObject is not destroyed underneath one of its own
// signal handlers.
struct DeleteLater {
    void operator()(QObject *object) const { object->deleteLater(); }
};

using Clock = std::chrono::steady_clock;

// Answers accepted in an "omsr" message. Another word makes the message unreadable, which ends the
// whole connection and not just one stream.
const QStringList responseWords = {QStringLiteral("success"), QStringLiteral("endpointNotFound"),
                                   QStringLiteral("authenticationFailed"),
                                   QStringLiteral("authorizationDeclined"),
                                   QStringLiteral("invalidArguments")};
// Of these only "error" gives the stream a failure; "done" lets it finish normally.
const QStringList closeReasons = {QStringLiteral("done"), QStringLiteral("error")};

// A message that does not follow the protocol.
struct Unreadable {
    std::string reason;
};

// Returns a reference into `object`, so the parsed message must outlive the result.
const Json &member(const Json &object, const char *key) {
    const auto found = object.find(key);
    if (found == object.end())
        throw Unreadable{std::string("missing \"") + key + "\""};
    return *found;
}

QString text(const Json &object, const char *key) {
    const Json &value = member(object, key);
    if (!value.is_string())
        throw Unreadable{std::string("\"") + key + "\" is not a text"};
    return QString::fromStdString(value.get<std::string>());
}

// Connection id "c1", endpoint "chat" and method "listen" give "c1:chat:listen". The id is new for
// each open attempt, so two streams of one method stay apart and a late message for a refused
// attempt cannot reach its retry.
QString streamKey(const QString &connectionId, const QString &endpoint, const QString &method) {
    return connectionId + u':' + endpoint + u':' + method;
}

// A bearer token must not travel into an error message.
QString redactCredentials(QString raw) {
    // The value pattern steps over backslash escapes, so an escaped quote inside the token does
    // not end the match early and leave the rest of the token in the text.
    static const QRegularExpression auth(QStringLiteral(R"("auth"\s*:\s*"(?:[^"\\]|\\.)*")"));
    return raw.replace(auth, QStringLiteral(R"("auth":"<redacted>")"));
}

// "invalidArguments" has no branch of its own and ends as the bad request at the bottom.
std::exception_ptr refusal(const QString &word) {
    if (word == u"endpointNotFound")
        return std::make_exception_ptr(ClientNotFoundException(QStringLiteral("Not found")));
    if (word == u"authenticationFailed")
        return std::make_exception_ptr(ClientUnauthorizedException(QStringLiteral("Unauthorized")));
    if (word == u"authorizationDeclined")
        return std::make_exception_ptr(ClientForbiddenException(QStringLiteral("Forbidden")));
    return std::make_exception_ptr(ClientBadRequestException(QStringLiteral("Bad request")));
}

// raise() is called for its throw: whatever it throws is captured here and rethrown later to the
// stream's reader by openStream. A value that is no exception still produces a failure, so the
// stream cannot appear to have ended normally.
std::exception_ptr asFailure(const Value &value) {
    const AnyRecord *record = value.get<AnyRecord>();
    if (record && record->isException()) {
        try {
            record->raise();
        } catch (...) {
            return std::current_exception();
        }
    }
    return std::make_exception_ptr(MethodStreamException(
        QStringLiteral("Method stream failed with a value that is no exception")));
}

// A null `data` leaves the member out altogether, so a ping is just {"type":"ping"}.
Json message(const char *type, Json data = nullptr) {
    Json json = Json::object();
    json["type"] = type;
    if (!data.is_null())
        json["data"] = std::move(data);
    return json;
}

}  // namespace

// Calls made before the queued round runs share that round, so three values pushed in a row resume
// a waiter once. Waiters resume from the event loop and not inside wake(), so the caller can
// finish its own changes first.
void detail::Waitable::wake() {
    if (wakeScheduled_)
        return;
    wakeScheduled_ = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            // Cleared before anyone resumes, so that a wake() made by a resumed waiter queues
            // another round instead of being lost.
            wakeScheduled_ = false;
            // A resumed waiter may wait again, or destroy another waiter of this round: resume
            // only those waiting now, and none that went away meanwhile.
            waking_ = std::exchange(waiters_, {});
            // A waiter may also end what it waits on.
            const QPointer<Waitable> alive(this);
            while (alive && !waking_.empty()) {
                const std::coroutine_handle<> waiter = waking_.front();
                // Taken off the list before resuming, because resume() may destroy the coroutine
                // or this object.
                waking_.erase(waking_.begin());
                waiter.resume();
            }
        },
        Qt::QueuedConnection);
}

void detail::Waitable::Change::await_suspend(std::coroutine_handle<> waiter) noexcept {
    handle = waiter;
    waitable->waiters_.push_back(waiter);
}

// Also runs when a suspended coroutine is destroyed. Removing the handle from both lists keeps a
// round, even one already under way, from resuming a freed frame. The handle is null if the wait
// never suspended.
detail::Waitable::Change::~Change() {
    if (handle) {
        std::erase(waitable->waiters_, handle);
        std::erase(waitable->waking_, handle);
    }
}

// The first outcome wins: after a timeout, the "disconnected" that follows from aborting the
// socket does not turn it into a failure.
void detail::SocketOpening::settle(Outcome reached) {
    if (outcome != Outcome::pending)
        return;
    outcome = reached;
    wake();
}

// Scheme https, port 8443 and path "/api/" become scheme wss, the same port and path
// "/v1/websocket": the path is replaced, not extended. A scheme other than http and https passes
// through, and connect() rejects it unless it is ws or wss.
QUrl methodStreamSocketUrl(const QString &serverUrl) {
    QUrl url(serverUrl);
    if (url.scheme() == u"http")
        url.setScheme(QStringLiteral("ws"));
    else if (url.scheme() == u"https")
        url.setScheme(QStringLiteral("wss"));
    url.setPath(QStringLiteral("/v1/websocket"));
    return url;
}

// Ends the caller's subscription when its generator goes away.
class StreamCancelGuard {
public:
    StreamCancelGuard(MethodStreamManager *manager, std::shared_ptr<detail::StreamChannel> channel)
        : manager_(manager)
        , channel_(std::move(channel)) {}
    // Runs on a normal end as well. The channel is then no longer registered, so cancelStream
    // sends nothing.
    ~StreamCancelGuard() {
        if (manager_)
            manager_->cancelStream(channel_);
    }
    StreamCancelGuard(const StreamCancelGuard &) = delete;
    StreamCancelGuard &operator=(const StreamCancelGuard &) = delete;

private:
    // The caller may keep its generator longer than the manager lives.
    QPointer<MethodStreamManager> manager_;
    std::shared_ptr<detail::StreamChannel> channel_;
};

MethodStreamManager::MethodStreamManager(ClientBase *client, ClientTimeouts timeouts)
    : client_(client)
    , timeouts_(timeouts)
    , socketUrl_(methodStreamSocketUrl(client->serverUrl())) {
    // With the defaults a ping goes out every 20 s against an idle limit of 40 s, so a quiet but
    // living connection has a pong to show before the limit is reached.
    pingTimer_.setInterval(timeouts_.ping);
    QObject::connect(&pingTimer_, &QTimer::timeout, this, [this] {
        if (socket_ && active_)
            send(message("ping"));
    });
    // Single shot, because checkIdle works out the next interval itself from the time that is
    // left.
    idleTimer_.setSingleShot(true);
    QObject::connect(&idleTimer_, &QTimer::timeout, this, &MethodStreamManager::checkIdle);
}

MethodStreamManager::~MethodStreamManager() {
    if (socket_) {
        // The handlers go first, so that abort() cannot call back into a manager that is being
        // destroyed. The socket is a child of the manager and is deleted with it.
        socket_->disconnect(this);
        socket_->abort();
    }
    // A connect() may still be waiting on its opening. Its resumption is queued, so it runs after
    // this destructor and finds the outcome "abandoned".
    if (const auto opening = opening_.lock())
        opening->settle(detail::SocketOpening::Outcome::abandoned);
}

// Returns once the socket is open and the server has sent a first message, and throws otherwise.
// It can wait three times: for another attempt, for the socket to open, and for that first
// message.
QCoro::Task<> MethodStreamManager::connect() {
    // The manager, and the socket with it, can go while this waits (its client torn down):
    // after each wait neither is touched unless it is still there.
    const QPointer<MethodStreamManager> self(this);
    const auto gone = [] {
        return MethodStreamException(
            QStringLiteral("Method stream WebSocket closed while it was connecting"));
    };
    // One connection attempt at a time; later opens reuse its socket.
    while (connecting_) {
        // One signal releases every waiter. If the attempt failed, the first to resume starts a
        // new one and sets connecting_ again, so the others have to test it again and wait.
        co_await qCoro(this, &MethodStreamManager::connectionSettled);
        if (!self)
            throw gone();
    }
    if (socket_ && active_)
        co_return;
    connecting_ = true;
    // Covers the throwing exits too; a connecting_ left set would block every later open.
    const auto settled = qScopeGuard([this, self] {
        if (!self)
            return;
        connecting_ = false;
        emit connectionSettled();
    });

    if (socketUrl_.scheme() != u"ws" && socketUrl_.scheme() != u"wss")
        throw MethodStreamException(
            QStringLiteral("Method stream WebSocket needs a ws or wss URL, not ") +
            socketUrl_.toString());
    // The socket and its opening belong to this wait until it has opened: a manager that goes
    // meanwhile settles the opening, and the socket goes with the wait, never under it.
    std::unique_ptr<QWebSocket, DeleteLater> connecting(
        new QWebSocket(QString(), QWebSocketProtocol::VersionLatest));
    QWebSocket *socket = connecting.get();
    const auto opening = std::make_shared<detail::SocketOpening>();
    opening_ = opening;
    using Outcome = detail::SocketOpening::Outcome;
    // The opening is the context object of these connections, so Qt drops them when it is
    // destroyed. That is why the lambdas can hold a raw pointer, and a shared one would keep the
    // opening alive through its own connections.
    QObject::connect(socket, &QWebSocket::connected, opening.get(),
                     [raw = opening.get()] { raw->settle(Outcome::opened); });
    QObject::connect(socket, qOverload<QAbstractSocket::SocketError>(&QWebSocket::error),
                     opening.get(), [raw = opening.get()] { raw->settle(Outcome::failed); });
    QObject::connect(socket, &QWebSocket::disconnected, opening.get(),
                     [raw = opening.get()] { raw->settle(Outcome::failed); });
    QTimer limit;
    limit.setSingleShot(true);
    QObject::connect(&limit, &QTimer::timeout, opening.get(),
                     [raw = opening.get()] { raw->settle(Outcome::timedOut); });
    limit.start(timeouts_.streamingConnection);
    socket->open(socketUrl_);
    // The outcome is tested before the first wait, so a failure reported from within open() is not
    // missed.
    while (opening->outcome == Outcome::pending)
        co_await opening->change();
    if (opening->outcome == Outcome::abandoned || !self)
        throw gone();
    if (opening->outcome != Outcome::opened) {
        const QString reason = opening->outcome == Outcome::timedOut
                                   ? QStringLiteral("no answer within %1 ms")
                                         .arg(timeouts_.streamingConnection.count())
                                   : socket->errorString();
        socket->abort();
        throw MethodStreamException(QStringLiteral("Method stream WebSocket connection failed: ") +
                                    reason);
    }
    // The opening's handlers must go before the socket is handed over, as its later signals
    // concern the manager. The parent is set before release(), so the socket has an owner
    // throughout.
    socket->disconnect(opening.get());
    socket->setParent(this);
    connecting.release();
    socket_ = socket;
    // An open socket is not yet taken as working: confirmed_ turns true with the first text
    // message, which the ping below is meant to provoke.
    confirmed_ = false;
    QObject::connect(socket, &QWebSocket::textMessageReceived, this, &MethodStreamManager::onText);
    QObject::connect(socket, &QWebSocket::binaryMessageReceived, this, [this] {
        endLoop(std::make_exception_ptr(MethodStreamException(
            QStringLiteral("Method stream WebSocket listen error: a binary frame arrived"))));
    });
    QObject::connect(socket, &QWebSocket::disconnected, this, [this] {
        endLoop(std::make_exception_ptr(
            MethodStreamException(QStringLiteral("Method stream WebSocket connection closed"))));
    });
    send(message("ping"));

    // This wait ends on the signal or on its limit, so the checks below go by the state and not by
    // how it ended. The limit is applied a second time here: with the default of 5 s, connecting
    // can take about 10 s in all.
    if (!confirmed_)
        co_await qCoro(this, &MethodStreamManager::firstMessage, timeouts_.streamingConnection);
    if (!self)
        throw gone();
    // closeAll ran during the wait and cleared socket_.
    if (socket_ != socket)
        throw MethodStreamException(QStringLiteral("Method stream WebSocket connection closed"));
    if (!confirmed_) {
        closeAll(nullptr);
        throw MethodStreamException(QStringLiteral("Method stream connection timed out"));
    }
    // From here on connect() reuses this socket, pings are sent and silence is counted.
    active_ = true;
    lastMessage_ = Clock::now();
    pingTimer_.start();
    idleTimer_.start(timeouts_.idle);
}

// The generator only reads its channel. The guard is created before the open starts, so dropping
// the generator at any later point cancels the open or the stream.
QCoro::AsyncGenerator<Value> MethodStreamManager::openStream(QString endpoint, QString method,
                                                             Json arguments, Auth auth) {
    auto channel = std::make_shared<detail::StreamChannel>();
    channel->endpoint = std::move(endpoint);
    channel->method = std::move(method);
    const StreamCancelGuard guard(this, channel);
    // The open runs on its own: this generator may be destroyed (cancelled) at any point, and
    // it only ever waits on its channel, which forgets a destroyed waiter.
    openInBackground(this, channel, dumpJson(arguments),
                     auth == Auth::required ? client_->authKeyProvider() : nullptr);

    for (;;) {
        while (channel->values.empty() && !channel->closed)
            co_await channel->change();
        // Queued values come before the end: if two values and then an error arrive while the
        // caller is busy, it receives both values and then the exception.
        if (!channel->values.empty()) {
            Value value = std::move(channel->values.front());
            // Removed before the yield, because the caller may destroy the generator while it is
            // suspended there.
            channel->values.pop_front();
            co_yield value;
            continue;
        }
        if (channel->error)
            std::rethrow_exception(channel->error);
        co_return;
    }
}

// Reports through the channel instead of its own result: `open` is set on success, and failures,
// including those thrown by connect() or the key provider, go through fail(). The manager is held
// weakly and the channel shared, since the manager and the generator can each go during a wait.
QCoro::Task<> MethodStreamManager::openInBackground(QPointer<MethodStreamManager> manager,
                                                    std::shared_ptr<detail::StreamChannel> channel,
                                                    std::string encodedArguments,
                                                    std::shared_ptr<AuthKeyProvider> provider) {
    // The error is stored before the channel is marked closed, so a reader that sees the end also
    // finds its cause.
    const auto fail = [&channel](std::exception_ptr failure) {
        channel->error = std::move(failure);
        channel->closed = true;
        channel->wake();
    };
    bool refreshed = false;
    try {
        for (;;) {
            if (!manager)
                co_return;
            if (channel->cancelled) {
                manager->closeIfIdle();
                co_return;
            }
            co_await manager->connect();
            std::optional<QString> authorization;
            if (provider)
                authorization = co_await provider->authHeaderValue();
            if (!manager)
                co_return;
            // A cancel during the waits above found no registered key and so released nothing. The
            // socket may have been opened for this stream alone, so it is given up here if no
            // other stream uses it.
            if (channel->cancelled) {
                manager->closeIfIdle();
                co_return;
            }
            // Fetching the credential is a wait too, and the socket may have closed during it.
            if (!manager->socket_)
                throw MethodStreamException(
                    QStringLiteral("Method stream WebSocket connection closed"));

            channel->connectionId = newUuidV4().toString(QUuid::WithoutBraces);
            channel->key = streamKey(channel->connectionId, channel->endpoint, channel->method);
            // Without this the retry would end its wait at once with the refusal of the first
            // attempt.
            channel->response.reset();
            // Registered before the message is sent, so the answer finds its channel.
            manager->inbound_.insert(channel->key, channel);

            Json data = Json::object();
            data["en"] = channel->endpoint.toStdString();
            data["m"] = channel->method.toStdString();
            data["cid"] = channel->connectionId.toStdString();
            // The arguments travel as JSON text inside a JSON string, encoded once and used again
            // for a retry.
            data["args"] = encodedArguments;
            data["is"] = Json::array();
            if (authorization)
                data["auth"] = authorization->toStdString();
            manager->send(message("omsc", std::move(data)));

            while (!channel->response && !channel->closed && !channel->cancelled)
                co_await channel->change();
            if (channel->cancelled || !channel->response)
                co_return;  // cancelled, or closed with the connection's failure already set
            if (*channel->response == u"success") {
                channel->open = true;
                co_return;
            }
            const QString word = *channel->response;
            if (manager) {
                // The refused attempt leaves the table before the refresh, which may take a while.
                // The socket may close meanwhile; the retry goes through connect() again and opens
                // a new one if needed.
                manager->inbound_.remove(channel->key);
                manager->closeIfIdle();
            }
            // One refresh is allowed: after a first "authenticationFailed" and a successful
            // refresh the loop opens again with a new header, and a second "authenticationFailed"
            // goes to the caller as ClientUnauthorizedException. A failed refresh reports the
            // first refusal.
            if (word == u"authenticationFailed" && provider && provider->canRefresh() &&
                !refreshed) {
                refreshed = true;
                if (co_await provider->refreshAuthKey(false) == RefreshAuthKeyResult::success)
                    continue;
            }
            fail(refusal(word));
            co_return;
        }
    } catch (...) {
        fail(std::current_exception());
    }
}

void MethodStreamManager::onText(const QString &received) {
    // Noted before parsing, so any text message counts as a sign of life.
    lastMessage_ = Clock::now();
    if (active_)
        idleTimer_.start(timeouts_.idle);
    if (!confirmed_) {
        // The flag is set before the signal, because connect() tests it after being resumed.
        confirmed_ = true;
        emit firstMessage();
    }
    handleMessage(received);
}

// An Unreadable thrown anywhere below ends in the one handler at the bottom, which sends the text
// back as "brm" and ends all streams: after a broken message the connection is not continued.
void MethodStreamManager::handleMessage(const QString &received) {
    try {
        Json parsed;
        try {
            parsed = parseJson(received.toStdString());
        } catch (const FormatError &) {
            throw Unreadable{"not JSON"};
        }
        if (!parsed.is_object())
            throw Unreadable{"not a JSON object"};
        const QString type = text(parsed, "type");
        if (type == u"ping") {
            send(message("pong"));
            return;
        }
        // Nothing to do here, since onText has already recorded the arrival.
        if (type == u"pong" || type == u"omsc") {
            return;
        }
        const Json &data = member(parsed, "data");
        if (!data.is_object())
            throw Unreadable{"\"data\" is not an object"};
        if (type == u"brm") {
            // The server sends back the text it could not use, which may be an open message with
            // the credential in it; hence the redaction before it enters an error.
            const QString request = text(data, "req");
            endLoop(std::make_exception_ptr(MethodStreamException(
                QStringLiteral("Method stream WebSocket listen error: Bad request message: ") +
                redactCredentials(request) + QStringLiteral(", closing connection"))));
            return;
        }
        const QString endpoint = text(data, "en");
        const QString method = text(data, "m");
        const QString connectionId = text(data, "cid");
        const QString key = streamKey(connectionId, endpoint, method);
        // A value that cannot be decoded is treated like a malformed message. The lookup stays
        // outside the inner try, so a missing member keeps its own reason.
        const auto decodeEnvelope = [&](const char *name) {
            const Json &envelope = member(data, name);
            try {
                return client_->serializer().deserializeByClassName(envelope);
            } catch (const std::exception &error) {
                throw Unreadable{std::string("cannot decode \"") + name + "\": " + error.what()};
            }
        };

        if (type == u"omsr") {
            const QString word = text(data, "res");
            if (!responseWords.contains(word))
                throw Unreadable{"unknown response word"};
            const auto found = inbound_.find(key);
            // The first answer counts; a repeated one, or one for a stream already gone, is
            // ignored.
            if (found != inbound_.end() && !(*found)->response) {
                (*found)->response = word;
                (*found)->wake();
            }
        } else if (type == u"msm") {
            // Decoded before the lookup, so a malformed value ends the connection even when its
            // stream is already gone.
            Value value = decodeEnvelope("o");
            const auto found = inbound_.find(key);
            if (found == inbound_.end()) {
                // The stream was dropped here while the server still sends for it, for instance
                // because the value crossed a cancel. The close message tells the server about it.
                Json reply = Json::object();
                reply["en"] = endpoint.toStdString();
                reply["m"] = method.toStdString();
                reply["cid"] = connectionId.toStdString();
                reply["cr"] = "error";
                send(message("cmsc", std::move(reply)));
                return;
            }
            (*found)->values.push_back(std::move(value));
            (*found)->wake();
        } else if (type == u"msse") {
            const Value exception = decodeEnvelope("ex");
            // Taking the channel out first means that a "cmsc" following for the same key finds
            // nothing and leaves this error in place.
            const auto channel = inbound_.take(key);
            if (channel) {
                channel->open = false;
                channel->error = asFailure(exception);
                channel->closed = true;
                channel->wake();
            }
        } else if (type == u"cmsc") {
            const QString reason = text(data, "cr");
            if (!closeReasons.contains(reason))
                throw Unreadable{"unknown close reason"};
            // A stream argument ("p") has no outbound stream here: no method takes one.
            if (!data.contains("p"))
                closeStream(key, reason == u"error");
            // Also reached when "msse" has already removed the stream, so the socket can close
            // then too.
            closeIfIdle();
        } else {
            throw Unreadable{"unknown type"};
        }
    } catch (const Unreadable &unreadable) {
        Json data = Json::object();
        data["req"] = received.toStdString();
        // Must precede endLoop, which takes the socket away.
        send(message("brm", std::move(data)));
        endLoop(std::make_exception_ptr(MethodStreamException(
            QStringLiteral("Method stream WebSocket listen error: unreadable message (") +
            QString::fromStdString(unreadable.reason) + u')')));
    }
}

void MethodStreamManager::endLoop(std::exception_ptr failure) {
    closeAll(std::move(failure));
}

// With a null failure the streams end as if finished; otherwise each reader gets the failure after
// its queued values. It also works without a socket, and then just ends the channels.
void MethodStreamManager::closeAll(std::exception_ptr failure) {
    pingTimer_.stop();
    idleTimer_.stop();
    active_ = false;
    if (QWebSocket *socket = std::exchange(socket_, nullptr)) {
        // Disconnected before close(), so that the socket's "disconnected" signal does not lead
        // back here. Deletion is deferred because this can run inside one of the socket's own
        // signals.
        socket->disconnect(this);
        socket->close();
        socket->deleteLater();
    }
    const auto channels = std::exchange(inbound_, {});
    for (const auto &channel : channels) {
        channel->open = false;
        if (failure)
            channel->error = failure;
        channel->closed = true;
        channel->wake();
    }
}

// An unknown key is ignored, so a close from the server that crosses a local cancel has no effect.
void MethodStreamManager::closeStream(const QString &key, bool withError) {
    const auto channel = inbound_.take(key);
    if (!channel)
        return;
    channel->open = false;
    if (withError)
        channel->error = std::make_exception_ptr(
            MethodStreamException(QStringLiteral("Method stream connection closed with an error")));
    channel->closed = true;
    channel->wake();
}

void MethodStreamManager::cancelStream(const std::shared_ptr<detail::StreamChannel> &channel) {
    // Set before the lookup, so that an open which has not registered its key yet still stops at
    // its next check.
    channel->cancelled = true;
    channel->wake();
    const auto found = inbound_.find(channel->key);
    if (found == inbound_.end() || *found != channel)
        return;
    // Open on the server once it answered "success", even when the open's own coroutine has
    // not run since: a caller may drop the stream while taking a value that came with the answer.
    const bool openOnServer = channel->open || channel->response == u"success";
    // An open that is still unanswered sends no close here. If the server accepts it later and the
    // socket is still up, the first value for the unknown key is answered with a close in
    // handleMessage.
    if (openOnServer && socket_) {
        Json data = Json::object();
        data["en"] = channel->endpoint.toStdString();
        data["m"] = channel->method.toStdString();
        data["cid"] = channel->connectionId.toStdString();
        data["cr"] = "done";
        send(message("cmsc", std::move(data)));
    }
    // Has to come before closeIfIdle, which counts the channels still registered.
    closeStream(channel->key, false);
    closeIfIdle();
}

void MethodStreamManager::closeIfIdle() {
    if (inbound_.isEmpty() && socket_)
        closeAll(nullptr);
}

void MethodStreamManager::send(const Json &outgoing) {
    // Every caller checks for a socket first; a message without one is a programming failure.
    Q_ASSERT_X(
        socket_, "MethodStreamManager::send",
        ("Message posted when web socket connection is closed: " + dumpJson(outgoing)).c_str());
    // Where assertions are compiled out, a message without a socket is dropped.
    if (socket_)
        socket_->sendTextMessage(QString::fromStdString(dumpJson(outgoing)));
}

// Goes by the measured silence and not by the timer having fired, since Qt's default coarse timers
// may fire up to 5% early. With a limit of 40 s and a check after 38 s of silence, the timer is
// started again for the remaining 2 s.
void MethodStreamManager::checkIdle() {
    const auto silence = Clock::now() - lastMessage_;
    if (silence >= timeouts_.idle) {
        closeAll(std::make_exception_ptr(
            MethodStreamException(QStringLiteral("Method stream connection idle timeout"))));
        return;
    }
    idleTimer_.start(
        std::chrono::duration_cast<std::chrono::milliseconds>(timeouts_.idle - silence));
}

}  // namespace protocol
