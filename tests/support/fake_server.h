#pragma once

// The project's own fake of the service's server, on one loopback port: method calls over HTTP
// (POST /<endpoint> with the method name in the JSON body) with scripted replies, and the
// method-stream WebSocket at /v1/websocket. Tests read back every request and frame.

#include <QByteArray>
#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>

#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

class QTcpServer;
class QTcpSocket;
class QWebSocket;
class QWebSocketServer;

namespace test_support {

class FakeServer : public QObject {
    Q_OBJECT

public:
    struct Reply {
        int status = 200;
        QByteArray body = "null";
        std::chrono::milliseconds delay{0};
        bool drop = false;    // close the connection without a reply
        bool silent = false;  // never answer
        // Sent after the usual ones, such as "Location" for a redirect.
        QList<std::pair<QByteArray, QByteArray>> headers;
        bool held = false;  // answer only at releaseHeld()
        // With a value: the headers and that many bytes of the body, then nothing more, the
        // connection left open.
        std::optional<qsizetype> stallAfterBytes;
        // With a value: the headers and that many bytes of the body, then the connection closed
        // (a body cut short).
        std::optional<qsizetype> closeAfterBytes;
        QByteArray contentType = "application/json; charset=utf-8";
    };

    struct Request {
        QByteArray verb;  // "POST", "GET", "PUT", …
        QByteArray path;
        QMap<QByteArray, QByteArray> headers;  // names in lower case
        QByteArray body;
        QString endpoint;
        QString method;  // the body's "method"
    };

    FakeServer();
    ~FakeServer() override;

    quint16 port() const;
    // "http://127.0.0.1:<port>/"
    QString url() const;

    // Replies to calls of one method, used in turn; the last one answers every later call.
    // A method without a script answers 404 "no reply scripted". Replies scripted for the
    // endpoint "websocket" with no method answer the socket's upgrade request as plain HTTP,
    // in place of the handshake.
    void reply(const QString &endpoint, const QString &method, Reply reply);
    // Drops what is still scripted for the method: this reply answers every later call.
    void replyAlways(const QString &endpoint, const QString &method, Reply reply);
    // Answers every later call of the method with the reply `answer` computes from the request,
    // in place of anything scripted for it: a server that keeps state across calls.
    using Answer = std::function<Reply(const Request &)>;
    void replyWith(const QString &endpoint, const QString &method, Answer answer);
    // Answers any verb on a path (its query left out), such as a signed storage URL; the same
    // reply every time.
    void replyOnPath(const QByteArray &path, Reply reply);
    const QList<Request> &requests() const { return requests_; }
    // Every connection accepted, whether or not a whole request arrived on it.
    int connections() const { return connections_; }
    // Down: the port refuses connections, as when the server is not running. Up again: the
    // same port accepts them.
    void stopListening();
    void resumeListening();
    // Sends every held reply, in the order their requests came.
    void releaseHeld();
    // Outside texts of any length, as a hostile server sends them: from now on every JSON reply
    // and stream value carries, in place of each non-empty text member that names a person, a
    // product or a node or tells the user something (outsideTextMembers), the next of `texts` in
    // turn, from the first again in each reply (a Delta's text as a Delta of it). An empty list
    // turns it off.
    void answerOutsideTextsWith(QStringList texts);
    static const QSet<QString> &outsideTextMembers();
    int heldReplies() const { return int(held_.size()); }

    // ---- The method-stream socket ----
    // Every text frame the client sent, in order.
    const QList<QByteArray> &frames() const { return frames_; }
    int socketConnections() const { return socketConnections_; }
    bool socketOpen() const;
    // When false, the server answers nothing on the socket (not even "ping").
    void setAnswerPings(bool answer) { answerPings_ = answer; }
    void sendFrame(const QByteArray &text);
    void sendMessage(const QString &type, const QJsonObject &data);
    void closeSocket();

    // Stream opens ("omsc" data) in the order they arrived; each is answered with the word set
    // here ("success" unless changed; none leaves them unanswered).
    const QList<QJsonObject> &streamOpens() const { return streamOpens_; }
    void setOpenAnswer(std::optional<QString> word) { openAnswer_ = std::move(word); }
    // Sends one value, in its class-name envelope, to the stream that `open` opened.
    void sendValue(const QJsonObject &open, const QByteArray &envelope);
    // The frames of a type the client sent, their "data" parsed.
    QList<QJsonObject> sent(const QString &type) const;

signals:
    void requestReceived();
    void frameReceived(const QByteArray &text);

private:
    void onNewConnection();
    void onReadyRead(QTcpSocket *socket);
    void handleRequest(QTcpSocket *socket, Request request);
    void onWebSocket();
    QByteArray withOutsideTexts(const QByteArray &body);

    std::unique_ptr<QTcpServer> server_;
    quint16 port_ = 0;
    std::unique_ptr<QWebSocketServer> webSocketServer_;
    QHash<QTcpSocket *, QByteArray> buffers_;
    QHash<QString, std::deque<Reply>> replies_;
    QHash<QString, Answer> answers_;
    QHash<QByteArray, Reply> pathReplies_;
    QList<Request> requests_;
    int connections_ = 0;
    std::vector<std::function<void()>> held_;
    QWebSocket *socket_ = nullptr;
    QList<QByteArray> frames_;
    int socketConnections_ = 0;
    bool answerPings_ = true;
    QList<QJsonObject> streamOpens_;
    std::optional<QString> openAnswer_ = QStringLiteral("success");
    QStringList outsideTexts_;
};

}  // namespace test_support
