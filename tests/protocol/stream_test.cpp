/*
 * Runs a Client against a FakeServer over a WebSocket and checks how its subscription streams
 * open, deliver values, fail and get cancelled. Most tests follow one path: a handler installed
 * with onFrame answers the client's "omsc" open frame, collect() drains the generator into values
 * plus a stored exception, and awaitTask runs the event loop until that is done. The assertions
 * then look both at what the caller got and at the frames the server recorded. Handlers and open
 * answers have to be set before the stream is collected, since the generator opens on its first
 * await. The last tests work without the fixture: client teardown, the wake-up order of a
 * Waitable, and the socket URL.
 */
#include "lib/async/job.h"
#include "protocol/client/client.h"
#include "protocol/client/client_exceptions.h"
#include "protocol/client/method_stream_manager.h"
#include "protocol/serializer/protocol.h"
#include "support/await_task.h"
#include "support/drain_events.h"
#include "support/fake_server.h"
#include "support/fake_session.h"

#include <QCoro/QCoroTimer>
#include <QHostAddress>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTcpServer>

#include <gtest/gtest.h>

#include <climits>
#include <functional>

using namespace protocol;
using namespace std::chrono_literals;
using test_support::awaitTask;
using test_support::FakeServer;
using test_support::FakeSession;

namespace {

// The serialized event the server sends as a stream value. Its probeId "p1" is what the tests look
// for after decoding, so the two have to change together.
const QByteArray probeEnvelope =
    R"({"className":"EditLockProbeEvent","data":{"__className__":"EditLockProbeEvent","spectrumId":7,"probeId":"p1","requesterEditorSessionId":"s2","createdAt":"2024-03-05T06:07:08.000Z"}})";

// Values until the stream ends (or `limit` arrived), and how it ended.
template <class T>
struct Collected {
    // Values that arrived before a failure stay here, because collect() catches the exception
    // rather than losing the partial result.
    QList<T> values;
    // Null when the stream ended normally or the limit stopped the collecting.
    std::exception_ptr failure;
};

// Takes the generator by pointer, so the caller must keep the stream alive until the task has
// finished. Stopping at the limit leaves the generator suspended; the stream is cancelled when its
// owner destroys it, which lets a test choose that moment.
template <class T>
QCoro::Task<Collected<T>> collect(QCoro::AsyncGenerator<T> *stream, int limit = INT_MAX) {
    Collected<T> collected;
    try {
        auto value = co_await stream->begin();
        while (value != stream->end()) {
            collected.values.push_back(*value);
            // Checked before the iterator advances. With limit 1 the loop leaves after the first
            // value and does not wait for a second one that the server may never send.
            if (collected.values.size() >= limit)
                break;
            co_await ++value;
        }
    } catch (...) {
        // Kept as a value so that a test can inspect the failure after awaitTask has returned,
        // with failureText() or by rethrowing it.
        collected.failure = std::current_exception();
    }
    co_return collected;
}

// Gives the message if the failure is an E or derived from it. The two bracketed texts keep the
// other outcomes apart, so a failed comparison shows whether the stream ended normally or threw a
// different type.
template <class E>
QString failureText(const std::exception_ptr &failure) {
    try {
        // A null exception_ptr must not be rethrown; it skips the throw and falls through to the
        // last return.
        if (failure)
            std::rethrow_exception(failure);
    } catch (const E &error) {
        return QString::fromUtf8(error.what());
    } catch (...) {
        return QStringLiteral("<another failure>");
    }
    return QStringLiteral("<no failure>");
}

// Each test gets a fresh server, session and client. The server is declared before the client
// because the client's initializer reads server.url(), and reverse destruction then takes the
// client down while the server still exists.
class Streams : public ::testing::Test {
protected:
    FakeServer server;
    // Shared with the client, so a test can read how many refreshes the client asked for.
    std::shared_ptr<FakeSession> session = std::make_shared<FakeSession>();
    // The ping interval is well below the idle limit: at 100ms against 400ms, several pings go
    // unanswered before the idle timeout ends a silent connection. The streaming connection limit
    // of 1s bounds the test whose server never answers.
    Client client{server.url(), ClientTimeouts{.connection = 2s,
                                               .replyStart = 2s,
                                               .streamingConnection = 1s,
                                               .ping = 100ms,
                                               .idle = 400ms}};

    void SetUp() override { client.setAuthKeyProvider(session); }

    // Runs `action` on the server each time a frame of `type` arrives.
    void onFrame(const QString &type, std::function<void(const QJsonObject &data)> action) {
        // Each call adds a handler and replaces none, so a test that calls this twice for one type
        // has both run, in the order they were added. The server is also the context object, which
        // ends the connection with it.
        QObject::connect(&server, &FakeServer::frameReceived, &server,
                         [type, action](const QByteArray &frame) {
                             // A frame that is not a JSON object parses to an empty one, whose
                             // type is "" and matches no handler.
                             const QJsonObject message = QJsonDocument::fromJson(frame).object();
                             if (message.value("type").toString() == type)
                                 action(message.value("data").toObject());
                         });
    }
};

TEST_F(Streams, OpenWithPingThenOmscAndDeliverValuesInOrder) {
    onFrame("omsc", [this](const QJsonObject &open) {
        server.sendValue(open, probeEnvelope);
        server.sendValue(open, probeEnvelope);
        // The close repeats en, m and cid from the open, which name the stream it belongs to;
        // "done" ends it without an exception.
        server.sendMessage(
            "cmsc", {{"en", open["en"]}, {"m", open["m"]}, {"cid", open["cid"]}, {"cr", "done"}});
    });
    auto stream = client.spectrum.subscribeEditLockProbe(QStringLiteral("session-1"));
    const auto collected = awaitTask(collect(&stream));

    EXPECT_FALSE(collected.failure) << failureText<std::exception>(collected.failure).toStdString();
    ASSERT_EQ(collected.values.size(), 2);
    EXPECT_EQ(collected.values[0]->probeId, QStringLiteral("p1"));

    // At least two rather than exactly two, because further pings may follow. The order of the
    // first two is fixed: the ping goes out before the open.
    ASSERT_GE(server.frames().size(), 2);
    EXPECT_EQ(server.frames()[0], R"({"type":"ping"})");
    const QByteArray open = server.frames()[1];
    // The cid differs on each run, so the expected frame below is built around the one the server
    // received.
    const QString cid = server.streamOpens().value(0).value("cid").toString();
    EXPECT_EQ(QUuid::fromString(cid).version(), QUuid::Random);
    // Compares bytes, so it pins the key order too, and that args is a JSON text inside a string
    // rather than a nested object.
    EXPECT_EQ(
        open,
        QByteArray(
            R"({"type":"omsc","data":{"en":"spectrum","m":"subscribeEditLockProbe","cid":")") +
            cid.toUtf8() +
            R"(","args":"{\"editorSessionId\":\"session-1\"}","is":[],"auth":"Bearer old"}})");
}

TEST_F(Streams, EndWithTheServersExceptionRecordOrAnErrorClose) {
    // One handler serves both streams and picks the ending by method: an exception record for the
    // payment stream, a close with "error" for the other.
    onFrame("omsc", [this](const QJsonObject &open) {
        if (open["m"] == "subscribePaymentNotification")
            server.sendMessage(
                "msse",
                {{"en", open["en"]},
                 {"m", open["m"]},
                 {"cid", open["cid"]},
                 {"ex",
                  QJsonDocument::fromJson(
                      R"({"className":"ServerException","data":{"message":"不可用","errorType":"ForbiddenError"}})")
                      .object()}});
        else
            server.sendMessage(
                "cmsc",
                {{"en", open["en"]}, {"m", open["m"]}, {"cid", open["cid"]}, {"cr", "error"}});
    });
    auto payments = client.payment.subscribePaymentNotification();
    const auto failed = awaitTask(collect(&payments));
    try {
        // The ServerException clause takes the expected type; another exception type would leave
        // the test body and fail the test.
        std::rethrow_exception(failed.failure);
    } catch (const ServerException &exception) {
        EXPECT_EQ(exception.errorType, ErrorType::ForbiddenError);
    }

    auto contacts = client.socialize.subscribe();
    EXPECT_EQ(failureText<MethodStreamException>(awaitTask(collect(&contacts)).failure),
              QStringLiteral("Method stream connection closed with an error"));
    // subscribe() was called without arguments, yet the open carries showOnline as true. Index 1
    // is the second open, after the payment one.
    EXPECT_EQ(server.streamOpens().value(1).value("args").toString(), R"({"showOnline":true})");
}

TEST_F(Streams, RefusalsBecomeTheCallFailures) {
    const struct {
        const char *word;
        const char *type;
    } rows[] = {{"endpointNotFound", "ClientNotFoundException"},
                {"authorizationDeclined", "ClientForbiddenException"},
                {"invalidArguments", "ClientBadRequestException"}};
    // The answer set on the server stays until the next row replaces it. The catch takes the
    // common base, and typeName() then tells which exception was thrown.
    for (const auto &row : rows) {
        SCOPED_TRACE(row.word);
        server.setOpenAnswer(QString::fromLatin1(row.word));
        auto stream = client.spectrum.subscribeEditLockProbe(QStringLiteral("s"));
        try {
            std::rethrow_exception(awaitTask(collect(&stream)).failure);
        } catch (const ClientRequestException &error) {
            EXPECT_STREQ(error.typeName(), row.type);
        }
    }
    // None of these three refusals makes the client refresh its credentials.
    EXPECT_EQ(session->refreshes, 0);
}

TEST_F(Streams, AnAuthenticationRefusalIsRefreshedAndTriedOnceMore) {
    server.setOpenAnswer(QStringLiteral("authenticationFailed"));
    // Relies on the server having recorded and answered an open before it emits frameReceived: the
    // first open is refused, and the switch to "success" takes effect from the second.
    onFrame("omsc", [this](const QJsonObject &) {
        if (server.streamOpens().size() == 1)
            server.setOpenAnswer(QStringLiteral("success"));
    });
    // Closes the stream on the second open, so the retried attempt ends normally and collect()
    // returns.
    onFrame("omsc", [this](const QJsonObject &open) {
        if (server.streamOpens().size() == 2)
            server.sendMessage(
                "cmsc",
                {{"en", open["en"]}, {"m", open["m"]}, {"cid", open["cid"]}, {"cr", "done"}});
    });
    auto stream = client.spectrum.subscribeEditLockProbe(QStringLiteral("s"));
    EXPECT_FALSE(awaitTask(collect(&stream)).failure);
    ASSERT_EQ(server.streamOpens().size(), 2);
    EXPECT_EQ(server.streamOpens()[0]["auth"], "Bearer old");
    EXPECT_EQ(server.streamOpens()[1]["auth"], "Bearer new");
    // The second attempt is a new stream with its own cid, not a resend of the first frame.
    EXPECT_NE(server.streamOpens()[0]["cid"], server.streamOpens()[1]["cid"]);
    EXPECT_EQ(session->refreshes, 1);

    // Sent without credentials: no "auth", and a refusal stands.
    server.setOpenAnswer(QStringLiteral("authenticationFailed"));
    // This method sends no credentials, so there is nothing to refresh: the refusal reaches the
    // caller and the refresh count stays at 1 from the part above.
    auto wechat = client.wechatIdp.subscribeWechatWebLogin(QStringLiteral("secret"));
    EXPECT_THROW(std::rethrow_exception(awaitTask(collect(&wechat)).failure),
                 ClientUnauthorizedException);
    EXPECT_FALSE(server.streamOpens().last().contains("auth"));
    EXPECT_EQ(session->refreshes, 1);
}

TEST_F(Streams, AValueForAnUnknownStreamIsAnsweredWithAnErrorClose) {
    onFrame("omsc", [this](const QJsonObject &open) {
        // Differs from the open in its cid alone, so the cid is what makes the value unknown. It
        // goes out before the valid value, whose arrival shows that the connection survived.
        QJsonObject stranger = open;
        stranger["cid"] = "00000000-0000-4000-8000-000000000000";
        server.sendValue(stranger, probeEnvelope);
        server.sendValue(open, probeEnvelope);
    });
    auto stream = client.spectrum.subscribeEditLockProbe(QStringLiteral("s"));
    const auto collected = awaitTask(collect(&stream, 1));
    EXPECT_EQ(collected.values.size(), 1);
    // The stream may have its value before the client's close reaches the server, so the test
    // waits for it.
    ASSERT_TRUE(test_support::waitUntil([&] { return !server.sent("cmsc").isEmpty(); }));
    const auto closes = server.sent("cmsc");
    EXPECT_EQ(closes[0]["cid"], "00000000-0000-4000-8000-000000000000");
    EXPECT_EQ(closes[0]["cr"], "error");
}

TEST_F(Streams, AnUnreadableMessageIsAnsweredWithBrmAndEndsEveryStream) {
    onFrame("omsc", [this](const QJsonObject &) { server.sendFrame(R"({"type":"hello"})"); });
    auto stream = client.spectrum.subscribeEditLockProbe(QStringLiteral("s"));
    const auto collected = awaitTask(collect(&stream));
    // Compares the prefix only; the detail after it is left open.
    EXPECT_TRUE(failureText<MethodStreamException>(collected.failure)
                    .startsWith(QStringLiteral("Method stream WebSocket listen error: ")));
    const auto badRequests = server.sent("brm");
    ASSERT_EQ(badRequests.size(), 1);
    // The rejected frame comes back as its full text.
    EXPECT_EQ(badRequests[0]["req"], R"({"type":"hello"})");
}

TEST_F(Streams, ABadRequestMessageFromTheServerCarriesNoToken) {
    // Sends the client's own open frame back, bearer token included. The failure text must still
    // name the bad request without quoting that token.
    onFrame("omsc", [this](const QJsonObject &open) {
        const QByteArray echoed = QJsonDocument(QJsonObject{{"type", "omsc"}, {"data", open}})
                                      .toJson(QJsonDocument::Compact);
        server.sendMessage("brm", {{"req", QString::fromUtf8(echoed)}});
    });
    auto stream = client.spectrum.subscribeEditLockProbe(QStringLiteral("s"));
    const QString text = failureText<MethodStreamException>(awaitTask(collect(&stream)).failure);
    EXPECT_TRUE(text.contains(QStringLiteral("Bad request message: "))) << text.toStdString();
    EXPECT_TRUE(text.endsWith(QStringLiteral(", closing connection"))) << text.toStdString();
    EXPECT_FALSE(text.contains(QStringLiteral("Bearer"))) << text.toStdString();
}

TEST_F(Streams, SilenceEndsEveryStreamWithTheIdleFailure) {
    // Pings are answered until the open arrives, since the connection needs the first answer to be
    // established; the silence starts after that.
    onFrame("omsc", [this](const QJsonObject &) { server.setAnswerPings(false); });
    auto first = client.spectrum.subscribeEditLockProbe(QStringLiteral("a"));
    auto second = client.payment.subscribePaymentNotification();
    // A QCoro task starts running when it is created, so both streams are opening before either is
    // awaited, and a single silence has to end both.
    auto both = [&]() -> QCoro::Task<std::pair<QString, QString>> {
        auto a = collect(&first);
        auto b = collect(&second);
        const auto ra = co_await std::move(a);
        const auto rb = co_await std::move(b);
        co_return std::pair{failureText<MethodStreamException>(ra.failure),
                            failureText<MethodStreamException>(rb.failure)};
    };
    const auto [a, b] = awaitTask(both());
    EXPECT_EQ(a, QStringLiteral("Method stream connection idle timeout"));
    EXPECT_EQ(b, QStringLiteral("Method stream connection idle timeout"));
    EXPECT_GE(server.sent("ping").size(), 2) << "the client kept pinging meanwhile";
}

TEST_F(Streams, AServerThatNeverAnswersTimesTheConnectionOut) {
    server.setAnswerPings(false);
    auto stream = client.spectrum.subscribeEditLockProbe(QStringLiteral("s"));
    EXPECT_EQ(failureText<MethodStreamException>(awaitTask(collect(&stream)).failure),
              QStringLiteral("Method stream connection timed out"));
    // The client waits for the answer to its ping before it sends an open, so no open was ever
    // sent.
    EXPECT_TRUE(server.streamOpens().isEmpty());
}

// The credential travels in the stream's opening frame: a socket that followed a redirect of
// its upgrade would hand it to the redirect's target.
TEST_F(Streams, ARedirectedUpgradeFailsTheStreamAndItsTargetHearsNothing) {
    FakeServer elsewhere;
    const QByteArray target =
        "ws://127.0.0.1:" + QByteArray::number(elsewhere.port()) + "/v1/websocket";
    const int statuses[] = {302, 307, 308};
    // One reply is prepared for each status, and the loop below opens one stream for each.
    for (const int status : statuses)
        server.reply("websocket", {},
                     {.status = status, .body = "", .headers = {{"Location", target}}});
    for (const int status : statuses) {
        SCOPED_TRACE(status);
        auto stream = client.spectrum.subscribeEditLockProbe(QStringLiteral("s"));
        EXPECT_TRUE(failureText<MethodStreamException>(awaitTask(collect(&stream)).failure)
                        .startsWith("Method stream WebSocket connection failed"));
    }
    // Three statuses give three requests: a redirected upgrade is neither followed nor retried.
    EXPECT_EQ(server.requests().size(), qsizetype(std::size(statuses)));
    EXPECT_EQ(server.socketConnections(), 0);
    EXPECT_EQ(elsewhere.connections(), 0);
    EXPECT_EQ(elsewhere.socketConnections(), 0);
}

TEST_F(Streams, ASocketClosedByTheServerFailsEveryStream) {
    onFrame("omsc", [this](const QJsonObject &) {
        // The delay closes the socket from a later turn of the event loop, not from inside the
        // handler of the frame being delivered.
        QTimer::singleShot(20, &server, [this] { server.closeSocket(); });
    });
    auto stream = client.spectrum.subscribeEditLockProbe(QStringLiteral("s"));
    EXPECT_EQ(failureText<MethodStreamException>(awaitTask(collect(&stream)).failure),
              QStringLiteral("Method stream WebSocket connection closed"));
}

TEST_F(Streams, TheLastCancelClosesTheSocketAndTheNextOpenConnectsAgain) {
    onFrame("omsc", [this](const QJsonObject &open) { server.sendValue(open, probeEnvelope); });
    {
        // Leaving this scope destroys the generator, and that is the cancel.
        auto stream = client.spectrum.subscribeEditLockProbe(QStringLiteral("s"));
        EXPECT_EQ(awaitTask(collect(&stream, 1)).values.size(), 1);
    }
    // The close passes through the event loop, so the socket is still open for a moment after the
    // scope ends.
    ASSERT_TRUE(test_support::waitUntil([&] { return !server.socketOpen(); }));
    const auto closes = server.sent("cmsc");
    ASSERT_EQ(closes.size(), 1);
    // A caller that drops its stream is reported as "done", not as "error".
    EXPECT_EQ(closes[0]["cr"], "done");

    // The frame list runs on across connections, so its size now is the index of the first frame
    // of the next one. That frame must be a ping again, as on the first connection.
    const qsizetype framesBefore = server.frames().size();
    auto again = client.spectrum.subscribeEditLockProbe(QStringLiteral("s"));
    EXPECT_EQ(awaitTask(collect(&again, 1)).values.size(), 1);
    EXPECT_EQ(server.socketConnections(), 2);
    EXPECT_EQ(server.frames().value(framesBefore), R"({"type":"ping"})");
}

TEST_F(Streams, AStreamDroppedAtItsFirstValueIsClosedEvenBeforeItsOpenIsSettled) {
    // The answer to the open and the first value arrive together, and the caller drops the
    // stream while it takes that value, before the open's own coroutine has run again: the
    // server must still hear that the stream is done.
    onFrame("omsc", [this](const QJsonObject &open) { server.sendValue(open, probeEnvelope); });
    // Takes the generator by value, so the coroutine owns it and it goes away with the coroutine.
    // The end is checked before the value is dereferenced; an ended stream gives an empty string,
    // which fails the comparison.
    const auto first = [](QCoro::AsyncGenerator<std::shared_ptr<EditLockProbeEvent>> stream)
        -> QCoro::Task<QString> {
        auto value = co_await stream.begin();
        co_return value == stream.end() ? QString() : (*value)->probeId;
    };
    EXPECT_EQ(awaitTask(first(client.spectrum.subscribeEditLockProbe(QStringLiteral("s")))),
              QStringLiteral("p1"));
    ASSERT_TRUE(test_support::waitUntil([&] { return !server.socketOpen(); }));
    const auto closes = server.sent("cmsc");
    ASSERT_EQ(closes.size(), 1);
    EXPECT_EQ(closes[0]["cr"], "done");
}

TEST_F(Streams, CancellingWhileTheOpenIsPendingLeavesNothingBehind) {
    // With no answer set, the server leaves the open pending.
    server.setOpenAnswer(std::nullopt);
    std::optional<QJsonObject> open;
    onFrame("omsc", [&](const QJsonObject &data) { open = data; });
    {
        // The stream is declared before the task that points to it, so the task is destroyed
        // first.
        auto stream = client.spectrum.subscribeEditLockProbe(QStringLiteral("s"));
        // Starts the open; the generator is destroyed while it waits for the answer.
        auto pending = collect(&stream);
        // Waits until the open has reached the server; leaving the scope earlier could cancel
        // before anything was sent.
        ASSERT_TRUE(test_support::waitUntil([&] { return open.has_value(); }));
    }
    ASSERT_TRUE(test_support::waitUntil([&] { return !server.socketOpen(); }));
    // A late answer and value for the forgotten stream reach a closed socket and harm nothing;
    // the next stream opens on a new connection.
    server.setOpenAnswer(QStringLiteral("success"));
    // The handler from above is still connected and runs as well; it merely stores the new open.
    onFrame("omsc", [this](const QJsonObject &data) { server.sendValue(data, probeEnvelope); });
    auto again = client.spectrum.subscribeEditLockProbe(QStringLiteral("s"));
    EXPECT_EQ(awaitTask(collect(&again, 1)).values.size(), 1);
    EXPECT_EQ(server.socketConnections(), 2);
}

// A client torn down while its socket is still connecting (the program closing mid-start):
// the connection's wait ends without touching the manager or the socket that went with it.
TEST(StreamTeardown, AClientGoneWhileItsSocketConnectsFailsTheStreamCleanly) {
    QTcpServer silent;  // takes the connection, never answers the upgrade
    ASSERT_TRUE(silent.listen(QHostAddress::LocalHost));
    // Held by pointer so that the client can be destroyed in mid-test while the stream and its
    // pending task live on. The 60s limit keeps a connection timeout from being the failure seen.
    auto client =
        std::make_unique<Client>(QStringLiteral("http://127.0.0.1:%1/").arg(silent.serverPort()),
                                 ClientTimeouts{.streamingConnection = 60s});
    auto stream = client->spectrum.subscribeEditLockProbe(QStringLiteral("s"));
    auto pending = collect(&stream);
    // The TCP connection has been made but the upgrade is unanswered, which is the state the
    // teardown has to hit.
    ASSERT_TRUE(test_support::waitUntil([&] { return silent.hasPendingConnections(); }));

    client.reset();
    // Lets whatever the teardown left in the event loop run now, with the client already gone.
    test_support::drainEvents();

    EXPECT_EQ(failureText<MethodStreamException>(awaitTask(std::move(pending)).failure),
              QStringLiteral("Method stream WebSocket closed while it was connecting"));
}

// The name and the callback are taken by value and live in the coroutine's frame; the two pointers
// must outlive the job.
async::Job waitForStreamChange(detail::Waitable *waitable, QStringList *resumed, QString name,
                               std::function<void()> then) {
    co_await waitable->change();
    // Recorded before the callback runs, so the list shows the order of resumption even when the
    // callback destroys another job.
    resumed->push_back(name);
    if (then)
        then();
}

// A change resumes, from the event loop, the coroutines waiting when it came, in order; one that
// an earlier waiter of the same round destroyed is not resumed.
TEST(StreamWaitable, AWaiterDestroyedByAnEarlierOneOfTheRoundIsNotResumed) {
    detail::Waitable waitable;
    QStringList resumed;
    // Declared ahead of the first job, whose callback captures it by reference, and filled
    // afterwards. The jobs must start in the order first, second, third, because that is the order
    // in which they wait.
    async::Job second;
    async::Job first =
        waitForStreamChange(&waitable, &resumed, QStringLiteral("first"), [&] { second.reset(); });
    second = waitForStreamChange(&waitable, &resumed, QStringLiteral("second"), {});
    async::Job third = waitForStreamChange(&waitable, &resumed, QStringLiteral("third"), {});
    waitable.wake();
    EXPECT_TRUE(resumed.isEmpty()) << "not from inside the change";
    test_support::drainEvents();
    // The first job's callback resets the second before its turn, so its name is missing while the
    // third still runs.
    EXPECT_EQ(resumed, (QStringList{QStringLiteral("first"), QStringLiteral("third")}));
}

TEST(StreamSocketUrl, FollowsTheServerUrl) {
    // The scheme maps https to wss and http to ws; host, port and query are kept. The server URL's
    // path is replaced, not extended: "/api/" gives way to "/v1/websocket".
    EXPECT_EQ(methodStreamSocketUrl("https://example.com:8443/api/?a=1").toString(),
              "wss://example.com:8443/v1/websocket?a=1");
    EXPECT_EQ(methodStreamSocketUrl("http://127.0.0.1:8080/").toString(),
              "ws://127.0.0.1:8080/v1/websocket");
}

}  // namespace
