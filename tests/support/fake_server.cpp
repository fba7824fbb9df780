/*
 * Plays an HTTP and WebSocket server on the event loop of its own thread, so a test must let that
 * loop run for requests to be answered. Bytes from a connection gather in a buffer until a whole
 * request is there; it is then matched to a scripted reply, recorded, and answered at once, after
 * a delay or on release. A WebSocket upgrade on the same port is passed on unread to a second
 * server object, and the newest socket is the current one. Scripts are looked up when a request
 * arrives, so they can change between calls.
 */
#include "support/fake_server.h"

#include "protocol/values/json.h"

#include <QHostAddress>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QWebSocket>
#include <QWebSocketServer>

namespace test_support {
namespace {

// A text member holding a Delta's JSON (a node's title, a description) rather than plain text.
bool isDeltaText(const std::string &text) {
    // The first character spares plain texts a parse. A title such as "[draft]" passes this check,
    // fails to parse below and counts as plain text.
    if (text.empty() || text.front() != '[')
        return false;
    try {
        const protocol::Json ops = protocol::parseJson(text);
        return ops.is_array() && !ops.empty() && ops.front().is_object() &&
               ops.front().contains("insert");
    } catch (const std::exception &) {
        return false;
    }
}

// Puts the next outside text in place of every non-empty text member named as outside texts are.
void replaceOutsideTexts(protocol::Json &value, const QStringList &texts, qsizetype &used) {
    if (value.is_array()) {
        for (protocol::Json &item : value)
            replaceOutsideTexts(item, texts, used);
        return;
    }
    if (!value.is_object())
        return;
    for (auto &[key, member] : value.items()) {
        // A listed member that is no string, or an empty one, goes to the other branch, so an
        // object under "body" is still searched for members of its own.
        if (member.is_string() && !member.get_ref<const std::string &>().empty() &&
            FakeServer::outsideTextMembers().contains(QString::fromStdString(key))) {
            // The counter runs on through the whole reply and wraps: with two texts, the third
            // replaced member gets the first text again. The list must not be empty, which
            // withOutsideTexts ensures before it calls.
            const std::string text = texts.at(used++ % texts.size()).toStdString();
            if (isDeltaText(member.get<std::string>())) {
                protocol::Json insert = protocol::Json::object();
                // A Delta document ends with a newline. The result is dumped to a string, since
                // the member held its JSON as text and not as an array.
                insert["insert"] = text + "\n";
                member = protocol::dumpJson(protocol::Json::array({insert}));
            } else {
                member = text;
            }
        } else {
            replaceOutsideTexts(member, texts, used);
        }
    }
}

QByteArray reasonPhrase(int status) {
    switch (status) {
    case 200:
        return "OK";
    case 302:
        return "Found";
    case 307:
        return "Temporary Redirect";
    case 308:
        return "Permanent Redirect";
    case 400:
        return "Bad Request";
    case 401:
        return "Unauthorized";
    case 403:
        return "Forbidden";
    case 404:
        return "Not Found";
    case 500:
        return "Internal Server Error";
    default:
        return "Status";
    }
}

// Joins the two parts that replies_ and answers_ are looked up by: "spectrum" and "sync" give
// "spectrum.sync", and an empty method leaves the dot at the end, as in "websocket.".
QString key(const QString &endpoint, const QString &method) {
    return endpoint + u'.' + method;
}

}  // namespace

FakeServer::FakeServer()
    : server_(std::make_unique<QTcpServer>())
    , webSocketServer_(std::make_unique<QWebSocketServer>(QStringLiteral("fake"),
                                                          QWebSocketServer::NonSecureMode)) {
    connect(server_.get(), &QTcpServer::newConnection, this, &FakeServer::onNewConnection);
    // This server does not listen itself; onReadyRead hands it sockets that server_ accepted.
    connect(webSocketServer_.get(), &QWebSocketServer::newConnection, this,
            &FakeServer::onWebSocket);
    // Port 0 lets the system pick a free port. The number is kept in port_, because serverPort()
    // gives 0 once the server is closed and resumeListening needs the same one.
    if (!server_->listen(QHostAddress::LocalHost, 0))
        qFatal("FakeServer cannot listen: %s", qPrintable(server_->errorString()));
    port_ = server_->serverPort();
}

// Members are destroyed in reverse order of declaration, so buffers_ is gone before server_
// deletes its sockets, and a disconnected handler run then would touch a dead member.
FakeServer::~FakeServer() {
    // The connections die with the server; they must not call back into a half-destroyed one.
    for (QTcpSocket *socket : server_->findChildren<QTcpSocket *>())
        disconnect(socket, nullptr, this, nullptr);
    if (socket_) {
        disconnect(socket_, nullptr, this, nullptr);
        socket_->abort();
    }
}

quint16 FakeServer::port() const {
    return port_;
}

// Connections already accepted stay open; only new ones are refused.
void FakeServer::stopListening() {
    server_->close();
}

void FakeServer::resumeListening() {
    if (!server_->listen(QHostAddress::LocalHost, port_))
        qFatal("FakeServer cannot listen again: %s", qPrintable(server_->errorString()));
}

QString FakeServer::url() const {
    return QStringLiteral("http://127.0.0.1:%1/").arg(port());
}

void FakeServer::reply(const QString &endpoint, const QString &method, Reply reply) {
    // Computed answers are looked up before queued replies, so one left here would hide the new
    // reply. The reply joins the end of the queue: one that was last there is still given once
    // before it.
    answers_.remove(key(endpoint, method));
    replies_[key(endpoint, method)].push_back(std::move(reply));
}

void FakeServer::replyAlways(const QString &endpoint, const QString &method, Reply reply) {
    answers_.remove(key(endpoint, method));
    replies_[key(endpoint, method)] = {std::move(reply)};
}

void FakeServer::replyWith(const QString &endpoint, const QString &method, Answer answer) {
    replies_.remove(key(endpoint, method));
    answers_.insert(key(endpoint, method), std::move(answer));
}

void FakeServer::onNewConnection() {
    while (QTcpSocket *socket = server_->nextPendingConnection()) {
        ++connections_;
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { onReadyRead(socket); });
        connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
            // The map is keyed by the pointer, so the entry must go before the socket is deleted
            // and its address can be used again.
            buffers_.remove(socket);
            socket->deleteLater();
        });
    }
}

void FakeServer::onReadyRead(QTcpSocket *socket) {
    // The WebSocket handshake is handed over unread, so only peek until the request is known.
    if (!buffers_.contains(socket)) {
        // A header must end within these 4096 bytes to be taken further. Peeking leaves the bytes
        // in the socket, where the WebSocket server has to find the handshake.
        const QByteArray head = socket->peek(4096);
        const int end = head.indexOf("\r\n\r\n");
        if (end < 0)
            return;
        if (head.toLower().contains("upgrade: websocket") &&
            !replies_.contains(key(QStringLiteral("websocket"), {}))) {
            // The handlers come off first; otherwise onReadyRead would take the bytes that the
            // WebSocket server now waits for.
            disconnect(socket, nullptr, this, nullptr);
            webSocketServer_->handleConnection(socket);
            return;
        }
    }
    // Creating the entry marks the connection as plain HTTP, so later calls skip the peek and add
    // to the bytes gathered so far.
    QByteArray &buffer = buffers_[socket];
    buffer += socket->readAll();
    const int headerEnd = buffer.indexOf("\r\n\r\n");
    if (headerEnd < 0)
        return;
    Request request;
    const QList<QByteArray> lines = buffer.left(headerEnd).split('\n');
    const QList<QByteArray> requestLine = lines.value(0).trimmed().split(' ');
    request.verb = requestLine.value(0);
    request.path = requestLine.value(1);
    for (qsizetype index = 1; index < lines.size(); ++index) {
        const QByteArray line = lines[index].trimmed();
        const int colon = line.indexOf(':');
        if (colon > 0)
            request.headers.insert(line.left(colon).trimmed().toLower(),
                                   line.mid(colon + 1).trimmed());
    }
    // Without the header the length is 0 and the body empty. With headerEnd at 100 and a length of
    // 20, the request is whole at 124 bytes; until then the buffer waits for the next readyRead.
    const qsizetype length = request.headers.value("content-length").toLongLong();
    if (buffer.size() < headerEnd + 4 + length)
        return;
    request.body = buffer.mid(headerEnd + 4, length);
    // Trimmed before the request is handled, because a reply that drops the connection can remove
    // the map entry this reference points to.
    buffer.remove(0, headerEnd + 4 + length);
    // The last path segment is the endpoint: "/v1/spectrum" gives "spectrum". A body that is not a
    // JSON object gives an empty method on the next line.
    request.endpoint = QString::fromUtf8(request.path.mid(request.path.lastIndexOf('/') + 1));
    request.method = QJsonDocument::fromJson(request.body).object().value("method").toString();
    handleRequest(socket, std::move(request));
}

// Picks the reply in a fixed order: by path, then a computed answer, then the queue, then the 404.
// The request is recorded and announced even when the reply is silent or drops the connection.
void FakeServer::handleRequest(QTcpSocket *socket, Request request) {
    Reply scripted{404, "no reply scripted"};
    // Qt 6's left() of a negative count is empty, not the whole path.
    const qsizetype query = request.path.indexOf('?');
    const QByteArray bare = query < 0 ? request.path : request.path.left(query);
    auto found = replies_.find(key(request.endpoint, request.method));
    if (const auto onPath = pathReplies_.find(bare); onPath != pathReplies_.end()) {
        scripted = *onPath;
    } else if (const auto answer = answers_.constFind(key(request.endpoint, request.method));
               answer != answers_.cend()) {
        scripted = (*answer)(request);
    } else if (found != replies_.end() && !found->empty()) {
        // With A and B queued, the calls get A, B, B: the last reply is copied but not removed.
        scripted = found->front();
        if (found->size() > 1)
            found->pop_front();
    }
    // Moved only now, as a computed answer still reads it above. The signal comes before anything
    // is sent, so a slot finds the request in requests() while the client still waits.
    requests_.push_back(std::move(request));
    emit requestReceived();
    // Done before the response is put together, so Content-Length counts the replaced body.
    scripted.body = withOutsideTexts(scripted.body);
    if (scripted.silent)
        return;
    // A held or delayed reply can outlast its connection; the QPointer turns null when the socket
    // is deleted.
    const auto respond = [socket = QPointer<QTcpSocket>(socket), scripted] {
        if (!socket)
            return;
        if (scripted.drop) {
            socket->abort();
            return;
        }
        QByteArray response = "HTTP/1.1 " + QByteArray::number(scripted.status) + ' ' +
                              reasonPhrase(scripted.status) + "\r\n";
        response += "Content-Type: " + scripted.contentType + "\r\n";
        // Gives the full size even for a body that stalls or is cut short, which is how the client
        // can tell that bytes are missing.
        response += "Content-Length: " + QByteArray::number(scripted.body.size()) + "\r\n";
        for (const auto &[name, value] : scripted.headers)
            response += name + ": " + value + "\r\n";
        response += "Connection: close\r\n\r\n";
        if (scripted.stallAfterBytes) {
            socket->write(response + scripted.body.left(*scripted.stallAfterBytes));
            return;
        }
        if (scripted.closeAfterBytes) {
            socket->write(response + scripted.body.left(*scripted.closeAfterBytes));
            socket->disconnectFromHost();
            return;
        }
        response += scripted.body;
        socket->write(response);
        socket->disconnectFromHost();
    };
    // A held reply ignores its delay. The timer has the socket as its context, so it does not fire
    // once the socket is gone.
    if (scripted.held)
        held_.push_back(respond);
    else if (scripted.delay.count() > 0)
        QTimer::singleShot(scripted.delay, socket, respond);
    else
        respond();
}

void FakeServer::replyOnPath(const QByteArray &path, Reply reply) {
    pathReplies_.insert(path, std::move(reply));
}

void FakeServer::answerOutsideTextsWith(QStringList texts) {
    outsideTexts_ = std::move(texts);
}

const QSet<QString> &FakeServer::outsideTextMembers() {
    // Names of people, products, spectrums and nodes, remarks, invite codes, and what the server
    // tells the user; not the keys a client matches by (types, tokens, ids).
    static const QSet<QString> members{
        QStringLiteral("name"),         QStringLiteral("userName"),
        QStringLiteral("fullName"),     QStringLiteral("displayName"),
        QStringLiteral("spectrumName"), QStringLiteral("title"),
        QStringLiteral("description"),  QStringLiteral("discribtion"),
        QStringLiteral("note"),         QStringLiteral("message"),
        QStringLiteral("body"),         QStringLiteral("errorMessage"),
        QStringLiteral("label"),        QStringLiteral("subLabel"),
        QStringLiteral("code"),
    };
    return members;
}

QByteArray FakeServer::withOutsideTexts(const QByteArray &body) {
    if (outsideTexts_.isEmpty())
        return body;
    try {
        protocol::Json value = protocol::parseJson(std::string_view(body.data(), body.size()));
        // Each reply starts again from the first: a page of one name meets the widest.
        qsizetype used = 0;
        replaceOutsideTexts(value, outsideTexts_, used);
        return QByteArray::fromStdString(protocol::dumpJson(value));
    } catch (const std::exception &) {
        return body;  // not JSON: a file, an image
    }
}

void FakeServer::releaseHeld() {
    // The list is emptied before the first reply goes out, so a reply held meanwhile waits for the
    // next release.
    for (const auto &respond : std::exchange(held_, {}))
        respond();
}

void FakeServer::onWebSocket() {
    while (QWebSocket *socket = webSocketServer_->nextPendingConnection()) {
        ++socketConnections_;
        if (socket_)
            socket_->abort();
        socket_ = socket;
        connect(socket, &QWebSocket::textMessageReceived, this, [this](const QString &text) {
            const QByteArray frame = text.toUtf8();
            frames_.push_back(frame);
            const QJsonObject message = QJsonDocument::fromJson(frame).object();
            const QString type = message.value("type").toString();
            // answerPings_ governs the pong alone; the stream opens below follow openAnswer_.
            if (answerPings_ && type == u"ping")
                sendFrame(R"({"type":"pong"})");
            if (type == u"omsc") {
                const QJsonObject open = message.value("data").toObject();
                streamOpens_.push_back(open);
                if (openAnswer_)
                    sendMessage(QStringLiteral("omsr"), {{"cid", open.value("cid")},
                                                         {"res", *openAnswer_},
                                                         {"en", open.value("en")},
                                                         {"m", open.value("m")}});
            }
            emit frameReceived(frame);
        });
        connect(socket, &QWebSocket::disconnected, this, [this, socket] {
            // An older socket may report its end after a newer one took its place; the check keeps
            // the newer one current.
            if (socket_ == socket)
                socket_ = nullptr;
            socket->deleteLater();
        });
    }
}

bool FakeServer::socketOpen() const {
    return socket_ != nullptr;
}

void FakeServer::sendFrame(const QByteArray &text) {
    if (socket_)
        socket_->sendTextMessage(QString::fromUtf8(text));
}

void FakeServer::sendMessage(const QString &type, const QJsonObject &data) {
    sendFrame(
        QJsonDocument(QJsonObject{{"type", type}, {"data", data}}).toJson(QJsonDocument::Compact));
}

// The stream's en, m and cid are copied from its open. The envelope has to be a JSON object;
// anything else arrives as an empty "o".
void FakeServer::sendValue(const QJsonObject &open, const QByteArray &envelope) {
    sendMessage(QStringLiteral("msm"),
                {{"en", open.value("en")},
                 {"m", open.value("m")},
                 {"cid", open.value("cid")},
                 {"o", QJsonDocument::fromJson(withOutsideTexts(envelope)).object()}});
}

QList<QJsonObject> FakeServer::sent(const QString &type) const {
    QList<QJsonObject> found;
    for (const QByteArray &frame : frames_) {
        const QJsonObject message = QJsonDocument::fromJson(frame).object();
        if (message.value("type").toString() == type)
            found.push_back(message.value("data").toObject());
    }
    return found;
}

void FakeServer::closeSocket() {
    // Sends a close frame, unlike the abort() used for a replaced socket; socket_ is cleared by
    // the disconnected handler.
    if (socket_)
        socket_->close();
}

}  // namespace test_support
