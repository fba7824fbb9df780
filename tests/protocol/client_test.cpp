/*
 * Drives the protocol client over HTTP against a scripted FakeServer and checks both ends of a
 * call: the request the server recorded, and the value or exception the caller got. A test scripts
 * the reply for an endpoint and method first, then makes the call and blocks in awaitTask until it
 * ends. FakeSession supplies the authorization header, "Bearer old" until a refresh makes it
 * "Bearer new", and counts what the client asks of it. Two tests on a FakeClock start a call
 * without blocking on it and move the time limits by hand. The closing tests go through the typed
 * endpoints of Client and compare request bodies as exact text.
 */
#include "protocol/client/call_method.h"
#include "protocol/client/client.h"
#include "protocol/client/client_exceptions.h"
#include "support/await_task.h"
#include "support/drain_events.h"
#include "support/fake_clock.h"
#include "support/fake_server.h"
#include "support/fake_session.h"

#include <QTcpServer>

#include <gtest/gtest.h>

#include <exception>
#include <optional>

using namespace protocol;
using namespace std::chrono_literals;
using test_support::awaitTask;
using test_support::FakeServer;
using test_support::FakeSession;

namespace {

// GoogleTest builds this fixture anew for each test, so scripted replies and recorded requests
// don't carry over. The server is declared before the client because the client's initializer
// reads its URL; it is also destroyed after the client.
class ClientCalls : public ::testing::Test {
protected:
    FakeServer server;
    // These limits run in real time here, so a test that waits for a timeout takes about the one
    // second of replyStart.
    ClientBase client{server.url(), ClientTimeouts{.connection = 2s, .replyStart = 1s}};

    // Blocks until the call ends. A failure inside the task is rethrown from here, which is what
    // lets the tests wrap this in EXPECT_THROW or a try block.
    QByteArray call(const QString &endpoint, const QString &method, Json arguments = Json::object(),
                    Auth auth = Auth::required) {
        return awaitTask(client.callMethodRaw(endpoint, method, std::move(arguments), auth));
    }

    // Returns a copy of the exception so that a test can look at its fields. An exception of
    // another type passes through and fails the test.
    template <class E>
    E failure(const QString &endpoint, const QString &method) {
        try {
            call(endpoint, method);
        } catch (const E &error) {
            return error;
        }
        // Reached only when the call succeeded. It stands after the try block, so the handler
        // above can't take it for the expected failure, whatever E is.
        throw std::logic_error("the call did not fail as expected");
    }
};

// The body is compared as text, so the order of the keys counts: the arguments as they were
// inserted, then the method. A null argument is sent as null, not left out.
TEST_F(ClientCalls, PostsTheArgumentsWithTheMethodLastAndTheExactHeaders) {
    auto session = std::make_shared<FakeSession>();
    client.setAuthKeyProvider(session);
    server.reply("spectrum", "getSpectrum", {.body = "7"});
    server.reply("emailIdp", "login", {.body = "null"});

    Json arguments = Json::object();
    arguments["spectrumId"] = 5;
    arguments["note"] = nullptr;
    arguments["title"] = "题谱 \"x\"";
    EXPECT_EQ(call("spectrum", "getSpectrum", arguments), QByteArray("7"));
    // Auth::none on a client that does have a session: the header must stay off because of the
    // call, not for want of a credential.
    call("emailIdp", "login", Json::object(), Auth::none);

    // An assertion that stops the test, since the lines below index into the list.
    ASSERT_EQ(server.requests().size(), 2);
    const auto &withArguments = server.requests()[0];
    EXPECT_EQ(withArguments.path, "/spectrum");
    EXPECT_EQ(
        withArguments.body,
        QByteArray(R"({"spectrumId":5,"note":null,"title":"题谱 \"x\"","method":"getSpectrum"})"));
    EXPECT_EQ(withArguments.headers.value("content-type"), "application/json; charset=utf-8");
    // The length is in bytes, not characters: the two Chinese characters of the title take six
    // bytes in UTF-8.
    EXPECT_EQ(withArguments.headers.value("content-length"),
              QByteArray::number(withArguments.body.size()));
    EXPECT_EQ(withArguments.headers.value("authorization"), "Bearer old");

    const auto &unauthenticated = server.requests()[1];
    EXPECT_EQ(unauthenticated.body, QByteArray(R"({"method":"login"})"));
    EXPECT_FALSE(unauthenticated.headers.contains("authorization"));
    // One header for two calls: the unauthenticated call doesn't even ask the session for one.
    EXPECT_EQ(session->headerRequests, 1);
}

TEST_F(ClientCalls, KeepsThePathOfTheServerUrl) {
    // A base URL that ends in "api" gains a slash, and one that already ends in a slash stays as
    // it is. The endpoint is then appended, which gives "/api/node" rather than "/node".
    ClientBase withPath(server.url() + "api", {});
    EXPECT_EQ(withPath.serverUrl(), server.url() + "api/");
    EXPECT_EQ(ClientBase(server.url()).serverUrl(), server.url());
    server.reply("node", "sync", {.body = "1"});
    awaitTask(withPath.callMethodRaw("node", "sync", Json::object()));
    ASSERT_EQ(server.requests().size(), 1);
    EXPECT_EQ(server.requests()[0].path, "/api/node");
}

// Five statuses have an exception type of their own; others, such as 418, end in the base type
// with the body in the message. A plain text body is added after the fixed text, while "{}" and
// "[1]" are not. The 502 row has the shape of an exception record, but its class name is unknown,
// so it is reported as raw text.
TEST_F(ClientCalls, TurnsEveryStatusIntoItsFailure) {
    const struct {
        int status;
        QByteArray body;
        const char *type;
        QString message;
    } rows[] = {
        {400, "", "ClientBadRequestException", "Bad request"},
        {400, "missing id", "ClientBadRequestException", "Bad request: missing id"},
        {401, "", "ClientUnauthorizedException", "Unauthorized"},
        {403, "{}", "ClientForbiddenException", "Forbidden"},
        {404, "", "ClientNotFoundException", "Not found"},
        {500, "[1]", "ClientInternalServerErrorException", "Internal server error"},
        {418, "teapot", "ClientRequestException", "Unknown error, data: teapot"},
        {502, R"({"className":"Nothing","data":{}})", "ClientRequestException",
         R"(Unknown error, data: {"className":"Nothing","data":{}})"},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.status);
        // The row's index makes the method name, "m0" for the first, so the two rows with status
        // 400 don't share a scripted reply.
        const QString method = QStringLiteral("m%1").arg(&row - rows);
        server.reply("user", method, {.status = row.status, .body = row.body});
        try {
            call("user", method);
            ADD_FAILURE() << "the call went through";
        } catch (const ClientRequestException &error) {
            // The handler takes the base type and so would accept any of the subclasses; the type
            // name tells which one was thrown.
            EXPECT_STREQ(error.typeName(), row.type);
            EXPECT_EQ(error.message(), row.message);
            EXPECT_EQ(error.statusCode(), row.status);
        }
    }
}

// The rows pair three redirect statuses with a target on another server and one on the same
// server. In each case the redirect must come back as an ordinary failure with its own status.
TEST_F(ClientCalls, ARedirectFailsWithItsStatusAndItsTargetHearsNothing) {
    client.setAuthKeyProvider(std::make_shared<FakeSession>());
    FakeServer elsewhere;
    const QByteArray elsewhereUrl = elsewhere.url().toUtf8() + "moved";
    const struct {
        int status;
        QByteArray location;
    } rows[] = {
        {302, elsewhereUrl}, {307, elsewhereUrl}, {308, elsewhereUrl},
        {302, "/moved"},     {307, "/moved"},     {308, "/moved"},
    };
    // Were a redirect followed, its target would answer the call (a 302 turns it into a GET).
    for (FakeServer *target : {&server, &elsewhere}) {
        // The empty method is for a followed request that has lost its body and with it the method
        // name; "m0" to "m5" are for one that repeats the POST. Either way a followed redirect
        // would succeed and reach ADD_FAILURE below.
        target->reply("moved", {}, {.body = "1"});
        for (std::size_t row = 0; row < std::size(rows); ++row)
            target->reply("moved", QStringLiteral("m%1").arg(row), {.body = "1"});
    }
    for (const auto &row : rows) {
        SCOPED_TRACE(row.status);
        SCOPED_TRACE(row.location.toStdString());
        const QString method = QStringLiteral("m%1").arg(&row - rows);
        server.reply(
            "user", method,
            {.status = row.status, .body = "moved", .headers = {{"Location", row.location}}});
        try {
            call("user", method);
            ADD_FAILURE() << "the call went through";
        } catch (const ClientRequestException &error) {
            EXPECT_STREQ(error.typeName(), "ClientRequestException");
            EXPECT_EQ(error.message(), QStringLiteral("Unknown error, data: moved"));
            EXPECT_EQ(error.statusCode(), row.status);
        }
    }
    // Stricter than having no requests: the client must not so much as open a connection to the
    // other server.
    EXPECT_EQ(elsewhere.connections(), 0);
    EXPECT_TRUE(elsewhere.requests().isEmpty());
    // Six rows, six requests: a followed redirect to the same server would add one more.
    ASSERT_EQ(server.requests().size(), qsizetype(std::size(rows)));
    for (const auto &request : server.requests()) {
        EXPECT_EQ(request.path, "/user") << "the redirect was followed on the same server";
        EXPECT_EQ(request.headers.value("authorization"), "Bearer old");
    }
}

// A body that names a known exception class wins over the status: 500 and 400 here give the
// server's own exception, not the client's type for that status.
TEST_F(ClientCalls, PassesServerExceptionRecordsThroughAsThemselves) {
    const QByteArray envelope =
        R"({"className":"ServerException","data":{"__className__":"ServerException","message":"余额不足","errorType":"InsufficientCreditsError"}})";
    server.reply("viewerProblem", "showAnswer", {.status = 500, .body = envelope});
    const auto exception = failure<ServerException>("viewerProblem", "showAnswer");
    EXPECT_EQ(exception.message, QStringLiteral("余额不足"));
    EXPECT_EQ(exception.errorType, ErrorType::InsufficientCreditsError);

    // The class name carries a module prefix here, and the data has no "__className__" of its own;
    // the record must be decoded all the same.
    server.reply(
        "smsIdp", "verifyLoginCode",
        {.status = 400,
         .body =
             R"({"className":"sign_in_sms_core_module.SmsLoginException","data":{"reason":"expired"}})"});
    EXPECT_EQ(failure<SmsLoginException>("smsIdp", "verifyLoginCode").reason,
              SmsLoginExceptionReason::expired);
}

TEST_F(ClientCalls, ReportsConnectionFailuresAsStatusMinusOne) {
    // Listening on port 0 lets the system pick a free port. The probe closes at the end of its
    // scope, so nothing should be listening on that port when the client connects.
    quint16 closedPort = 0;
    {
        QTcpServer probe;
        ASSERT_TRUE(probe.listen(QHostAddress::LocalHost, 0));
        closedPort = probe.serverPort();
    }
    ClientBase refused(QStringLiteral("http://127.0.0.1:%1/").arg(closedPort));
    try {
        awaitTask(refused.callMethodRaw("spectrum", "list", Json::object()));
        ADD_FAILURE() << "the call went through";
    } catch (const ClientRequestException &error) {
        // No HTTP status can be negative, so -1 tells a call that got no response from one the
        // server refused.
        EXPECT_EQ(error.statusCode(), -1);
        EXPECT_FALSE(error.message().isEmpty());
    }

    // The other way to lose a connection: the server is up, and the call is scripted to be dropped
    // rather than answered.
    server.reply("spectrum", "list", {.drop = true});
    EXPECT_EQ(failure<ClientRequestException>("spectrum", "list").statusCode(), -1);
}

// The first reply would come after two seconds and the limit is one, so the call fails before it
// arrives. The second never comes at all.
TEST_F(ClientCalls, AReplyThatStartsTooLateIsATimeout) {
    server.reply("spectrum", "slow", {.body = "1", .delay = 2s});
    EXPECT_THROW(call("spectrum", "slow"), TimeoutException);
    server.reply("spectrum", "silent", {.silent = true});
    EXPECT_THROW(call("spectrum", "silent"), TimeoutException);
}

TEST_F(ClientCalls, AReplyThatStallsMidBodyIsATimeout) {
    // The limit runs again from each byte received, so a body that stops is no endless wait.
    server.reply("spectrum", "stalled",
                 {.body = QByteArray(1000, 'x'), .stallAfterBytes = qsizetype(10)});
    // Ten of the 1,000 bytes arrive, so the reply has begun in time; the call ends about a second
    // after the last of them instead of blocking in awaitTask.
    EXPECT_THROW(call("spectrum", "stalled"), TimeoutException);
}

// The limit is the client's clock's: a silent server is given up on the moment that clock has
// moved the limit on, with no wait on the wall clock.
TEST(ClientClock, TheReplyLimitRunsOnTheClientsClock) {
    FakeServer server;
    // Declared before the client that is set to use it, so that it is destroyed after the client.
    test_support::FakeClock clock;
    // The connection limit apart from the reply's, to tell which one is running.
    ClientBase client(server.url(), ClientTimeouts{.connection = 60s, .replyStart = 20s});
    client.setClock(clock);
    server.reply("spectrum", "silent", {.silent = true});
    // Three states: empty while the call is pending, a null pointer after a success, and the
    // exception after a failure.
    std::optional<std::exception_ptr> outcome;
    // The coroutine reaches its captures through this closure, so the closure has to live as long
    // as the task. Keeping it in a local variable, rather than calling a temporary, ensures that.
    auto run = [&]() -> QCoro::Task<> {
        try {
            co_await client.callMethodRaw("spectrum", "silent", Json::object());
            outcome = nullptr;
        } catch (...) {
            outcome = std::current_exception();
        }
    };
    // A QCoro task starts running when it is called, so the request is under way without anyone
    // awaiting it, and the test is free to move the clock.
    QCoro::Task<> pending = run();
    ASSERT_TRUE(test_support::waitUntil([&] { return server.requests().size() == 1; }));
    // The server can hold the request before the client hears that it went.
    ASSERT_TRUE(test_support::waitUntil([&] { return clock.untilNextAlarm() == 20s; }));
    test_support::drainEvents();

    // Stops at 19.999 s, one millisecond short, where the call must still be pending. The next
    // step reaches exactly 20 s, which already counts as too late.
    clock.advance(client.timeouts().replyStart - 1ms);
    test_support::drainEvents();
    EXPECT_FALSE(outcome.has_value()) << "given up before the limit";
    clock.advance(1ms);
    // Lets the event loop deliver the abort and resume the coroutine before the outcome is read.
    test_support::drainEvents();
    ASSERT_TRUE(outcome.has_value()) << "still waiting once the limit passed";
    // Has to stop the test, because rethrowing a null exception pointer is undefined.
    ASSERT_NE(*outcome, nullptr) << "the silent call succeeded";
    EXPECT_THROW(std::rethrow_exception(*outcome), TimeoutException);
}

// A client torn down mid-call (the program closing) takes its requests with it; the call's
// time limits, still on the clock, must then find nothing to abort.
TEST(ClientClock, TheLimitsOfACallWhoseClientWentDoNothing) {
    FakeServer server;
    test_support::FakeClock clock;
    // Held by pointer so that the test can destroy it while the call is pending. No limits are
    // passed, so the 20 s awaited below is the default reply limit.
    auto client = std::make_unique<ClientBase>(server.url());
    client->setClock(clock);
    server.reply("spectrum", "silent", {.silent = true});
    auto run = [&]() -> QCoro::Task<> {
        co_await client->callMethodRaw("spectrum", "silent", Json::object());
    };
    QCoro::Task<> pending = run();
    // Both waits are needed before the client goes: the first shows that the request has reached
    // the server, the second that the reply limit is on the clock.
    ASSERT_TRUE(test_support::waitUntil([&] { return server.requests().size() == 1; }));
    ASSERT_TRUE(test_support::waitUntil([&] { return clock.untilNextAlarm() == 20s; }));

    client.reset();
    test_support::drainEvents();
    // Well past the 20 s limit, so an alarm left on the clock would go off now, after its client
    // is gone.
    clock.advance(60s);
    test_support::drainEvents();
    EXPECT_EQ(clock.pendingAlarms(), 0);
}

// The result type decides how the reply is read: null becomes an empty optional, and a record
// without its required fields, here childrenIds and problems, is a TypeError.
TEST_F(ClientCalls, DecodesResultsByTheMethodsType) {
    server.reply("spectrum", "maybe", {.body = "null"});
    server.reply("spectrum", "node", {.body = R"({"childrenIds":[],"title":"t","problems":[]})"});
    server.reply("spectrum", "bad", {.body = R"({"title":"t"})"});
    EXPECT_EQ(awaitTask(callMethod<std::optional<std::shared_ptr<ServerNode>>>(
                  &client, "spectrum", "maybe", Json::object())),
              std::nullopt);
    EXPECT_EQ(awaitTask(callMethod<std::shared_ptr<ServerNode>>(&client, "spectrum", "node",
                                                                Json::object()))
                  ->title,
              QStringLiteral("t"));
    EXPECT_THROW(awaitTask(callMethod<std::shared_ptr<ServerNode>>(&client, "spectrum", "bad",
                                                                   Json::object())),
                 TypeError);
    // The same reply that failed as a ServerNode passes for void, since a call with no result
    // doesn't decode the body.
    awaitTask(callMethod<void>(&client, "spectrum", "bad", Json::object()));
}

// The same fixture with a session attached, so that a 401 has something to refresh. FakeSession
// reports a successful refresh unless a test sets another outcome.
class RefreshingCalls : public ClientCalls {
protected:
    std::shared_ptr<FakeSession> session = std::make_shared<FakeSession>();
    void SetUp() override { client.setAuthKeyProvider(session); }
};

TEST_F(RefreshingCalls, RetriesOnceWithTheNewHeaderAfterARefresh) {
    // Replies scripted for the same method are served in order: the refusal goes to the first
    // request, the "1" to the retry.
    server.reply("user", "me", {.status = 401, .body = ""});
    server.reply("user", "me", {.body = "1"});
    EXPECT_EQ(call("user", "me"), QByteArray("1"));
    ASSERT_EQ(server.requests().size(), 2);
    EXPECT_EQ(server.requests()[0].headers.value("authorization"), "Bearer old");
    EXPECT_EQ(server.requests()[1].headers.value("authorization"), "Bearer new");
    EXPECT_EQ(session->refreshes, 1);
}

// The single scripted 401 answers the retry as well. The count of two requests shows that the
// client then gives up instead of refreshing again.
TEST_F(RefreshingCalls, ASecondRefusalIsFinal) {
    server.reply("user", "me", {.status = 401, .body = ""});
    EXPECT_THROW(call("user", "me"), ClientUnauthorizedException);
    EXPECT_EQ(server.requests().size(), 2);
    EXPECT_EQ(session->refreshes, 1);
}

// With these outcomes there is no new header to try, so the caller gets the first refusal.
TEST_F(RefreshingCalls, OnlyASuccessfulRefreshLeadsToARetry) {
    for (RefreshAuthKeyResult outcome :
         {RefreshAuthKeyResult::skipped, RefreshAuthKeyResult::failedUnauthorized,
          RefreshAuthKeyResult::failedOther}) {
        session->outcome = outcome;
        // A method name of its own for each outcome, so that each has its own scripted reply.
        const QString method = QStringLiteral("m%1").arg(int(outcome));
        server.reply("user", method, {.status = 401, .body = ""});
        EXPECT_THROW(call("user", method), ClientUnauthorizedException);
    }
    // One request for each of the three outcomes; a retry would raise the count.
    EXPECT_EQ(server.requests().size(), 3);
}

// The exception record in the body is recognised before the status is acted on, so this 401 is the
// server's answer to the call and not a sign of a stale token.
TEST_F(RefreshingCalls, AServerExceptionWithStatus401StartsNoRefresh) {
    server.reply(
        "user", "me",
        {.status = 401,
         .body =
             R"({"className":"ServerException","data":{"message":"m","errorType":"AuthenticationError"}})"});
    EXPECT_THROW(call("user", "me"), ServerException);
    EXPECT_EQ(session->refreshes, 0);
}

// Were a refused refresh call to start a refresh, the refresh would be waiting on itself. Made
// with Auth::none, the call fails straight away although a session is attached.
TEST_F(RefreshingCalls, TheTokenRefreshCallNeverWaitsForARefresh) {
    server.reply("jwtRefresh", "refreshAccessToken", {.status = 401, .body = ""});
    EXPECT_THROW(call("jwtRefresh", "refreshAccessToken", Json::object(), Auth::none),
                 ClientUnauthorizedException);
    EXPECT_EQ(session->refreshes, 0);
}

TEST_F(RefreshingCalls, ConcurrentRefusalsShareOneRefresh) {
    server.reply("user", "a", {.status = 401, .body = ""});
    server.reply("user", "a", {.body = "1"});
    server.reply("user", "b", {.status = 401, .body = ""});
    server.reply("user", "b", {.body = "2"});
    // Both calls are started before either is awaited, so the two refusals can overlap. The
    // results are joined in a fixed order, whichever finishes first.
    auto both = [](ClientBase *caller) -> QCoro::Task<QByteArray> {
        auto first = caller->callMethodRaw("user", "a", Json::object());
        auto second = caller->callMethodRaw("user", "b", Json::object());
        const QByteArray a = co_await std::move(first);
        const QByteArray b = co_await std::move(second);
        co_return a + b;
    };
    EXPECT_EQ(awaitTask(both(&client)), QByteArray("12"));
    EXPECT_EQ(session->refreshes, 1);
    // Two refused requests and two retries, with one refresh between them.
    EXPECT_EQ(server.requests().size(), 4);
}

}  // namespace

namespace {

// Uses the full Client, with its typed endpoints and modules, where the fixtures above use
// ClientBase. The session lets a test see which methods send a credential.
class Endpoints : public ::testing::Test {
protected:
    FakeServer server;
    std::shared_ptr<FakeSession> session = std::make_shared<FakeSession>();
    Client client{server.url()};
    void SetUp() override { client.setAuthKeyProvider(session); }
};

TEST_F(Endpoints, TheClientHoldsEveryGroupAndModuleCallerInOrder) {
    const auto &groups = client.endpointRefLookup();
    ASSERT_EQ(groups.size(), 37u);
    EXPECT_EQ(groups.begin()->first, QStringLiteral("emailIdp"));
    EXPECT_EQ((groups.end() - 1)->first, QStringLiteral("user"));
    // The key a group is filed under has to match the name it gives itself.
    for (const auto &[name, group] : groups)
        EXPECT_EQ(group->name(), name);
    // The addresses are compared: the lookup must lead to the client's own member, not to a copy
    // of it.
    EXPECT_EQ(groups.find(QStringLiteral("spectrum"))->second, &client.spectrum);

    QStringList moduleNames;
    for (const auto &[name, caller] : client.moduleLookup())
        moduleNames.push_back(name);
    // List equality takes order into account, so this fixes the order of the modules as well as
    // their names.
    EXPECT_EQ(
        moduleNames,
        (QStringList{"sign_in_core_module", "sign_in_idp_module", "sign_in_sms_core_module_server",
                     "sign_in_sms_hash_module_server", "sign_in_sms_crypto_module_server",
                     "sign_in_wechat_core_module_server"}));
    // A module's endpoint carries the module name and a dot before its own.
    EXPECT_EQ(client.modules.authCore.status.name(), QStringLiteral("sign_in_core_module.status"));

    EXPECT_EQ(&client.endpointOfType<EndpointJwtRefreshBase>(), &client.jwtRefresh);
    EXPECT_EQ(&client.endpointOfType<EndpointEmailIdpBase>(), &client.emailIdp);
    // Asking by either of these types ends in an exception, not in an arbitrary group.
    EXPECT_THROW(client.endpointOfType<ModuleEndpointGroup>(), std::logic_error);
    EXPECT_THROW(client.endpointOfType<EndpointGroup>(), std::logic_error);
}

// Each row makes one typed call and compares the request with the exact body expected, so a
// renamed key, a changed default or a different key order fails here.
TEST_F(Endpoints, SendTheirArgumentsConstantsAndCredentialsAsCatalogued) {
    const QUuid id = QUuid::fromString(QStringLiteral("6f9619ff-8b86-4011-b42d-00c04fc964ff"));
    const struct Row {
        const char *endpoint;
        const char *method;
        QByteArray reply;
        // A capture such as id is read from the closure while the coroutine runs. The closures sit
        // in the table, which outlives each awaited call.
        std::function<QCoro::Task<>(Client *)> call;
        QByteArray body;
        bool authorized;
    } rows[] = {
        {"spectrum", "addSpectrum", "null",
         [](Client *c) -> QCoro::Task<> { co_await c->spectrum.addSpectrum("d", "n"); },
         R"({"description":"d","spectrumName":"n","themeImage":null,"method":"addSpectrum"})",
         true},
        {"spectrum", "findEditSpectrumNodes", "null",
         [](Client *c) -> QCoro::Task<> {
             // An empty optional argument is sent as null, and a null reply comes back as a null
             // pointer.
             EXPECT_EQ(co_await c->spectrum.findEditSpectrumNodes(4, std::nullopt), nullptr);
         },
         R"({"spectrumId":4,"editorSessionId":null,"method":"findEditSpectrumNodes"})", true},
        {"spectrum", "findSpectrums", "[]",
         [](Client *c) -> QCoro::Task<> { co_await c->spectrum.findSpectrums(); },
         R"({"method":"findSpectrums"})", true},
        {"cos", "getSpectrumContentSignedUrl", R"("https://cos/x")",
         [id](Client *c) -> QCoro::Task<> {
             // The call passes three arguments, yet the body has a fourth, methodType, with the
             // fixed value "GET".
             EXPECT_EQ(co_await c->cos.getSpectrumContentSignedUrl(3, id, "k"),
                       QStringLiteral("https://cos/x"));
         },
         R"({"spectrumId":3,"problemId":"6f9619ff-8b86-4011-b42d-00c04fc964ff","cosKey":"k","methodType":"GET","method":"getSpectrumContentSignedUrl"})",
         true},
        {"user", "addUser", "null",
         [](Client *c) -> QCoro::Task<> {
             // The text is the third argument but the sixth key, utmContent: the parameters don't
             // follow the order of the body. Those not passed are sent as null.
             co_await c->user.addUser(true, std::nullopt, QStringLiteral("utm"), std::nullopt);
         },
         R"({"isAuthor":true,"initialAuthorId":null,"inviteCode":null,"utmSource":null,"utmCampaign":null,"utmContent":"utm","schoolTag":null,"teacherTag":null,"trialBatch":null,"pilotEnrollmentToken":null,"method":"addUser"})",
         true},
        {"viewerLearning", "getNodeByToken", R"({"__className__":"ViewerLearningResponse"})",
         [](Client *c) -> QCoro::Task<> {
             try {
                 // The enum values go out by name, as "dfs" and "review".
                 co_await c->viewerLearning.getNodeByToken("t", 5, TraversalMode::dfs,
                                                           LearningMode::review);
             } catch (const TypeError &) {
                 // The reply is not a full record; only the request matters here.
             }
         },
         R"({"nodeToken":"t","learningSpectrumId":5,"traversalMode":"dfs","mode":"review","method":"getNodeByToken"})",
         true},
        {"smsIdp", "startLogin", R"("6f9619ff-8b86-4011-b42d-00c04fc964ff")",
         [id](Client *c) -> QCoro::Task<> { EXPECT_EQ(co_await c->smsIdp.startLogin("138"), id); },
         R"({"phone":"138","method":"startLogin"})", false},
        {"smsIdp", "finishLogin", "null",
         [](Client *c) -> QCoro::Task<> {
             // A null reply is no valid login result. The decoding error is dropped because the
             // request has been recorded by then.
             try {
                 co_await c->smsIdp.finishLogin("tok", "138", std::nullopt);
             } catch (const TypeError &) {
             }
         },
         R"({"loginToken":"tok","phone":"138","password":null,"method":"finishLogin"})", false},
        {"phoneBind", "startBindPhone", R"("6f9619ff-8b86-4011-b42d-00c04fc964ff")",
         [](Client *c) -> QCoro::Task<> { co_await c->phoneBind.startBindPhone("138"); },
         R"({"phone":"138","method":"startBindPhone"})", true},
        {"feedback", "getMyCases", "[]",
         [](Client *c) -> QCoro::Task<> { co_await c->feedback.getMyCases(); },
         R"({"limit":100,"offset":0,"method":"getMyCases"})", true},
        {"notification", "getNotifications", "[]",
         [](Client *c) -> QCoro::Task<> { co_await c->notification.getNotifications(40); },
         R"({"limit":20,"offset":40,"method":"getNotifications"})", true},
        {"socialize", "findMyFriendRequests", "[]",
         [id](Client *c) -> QCoro::Task<> { co_await c->socialize.findMyFriendRequests(id); },
         R"({"myUserId":"6f9619ff-8b86-4011-b42d-00c04fc964ff","descending":true,"method":"findMyFriendRequests"})",
         true},
        {"authorAnalytics", "getSpectrumStudents", "null",
         [](Client *c) -> QCoro::Task<> {
             try {
                 // The limit of 50 is not passed here; the method fills it in, between the two
                 // arguments that are.
                 co_await c->authorAnalytics.getSpectrumStudents(9, std::nullopt);
             } catch (const TypeError &) {
             }
         },
         R"({"spectrumProductId":9,"limit":50,"cursor":null,"method":"getSpectrumStudents"})",
         true},
        {"lectureBookmark", "setBookmark", "not json at all",
         [id](Client *c) -> QCoro::Task<> { co_await c->lectureBookmark.setBookmark(2, id); },
         R"({"spectrumId":2,"nodeId":"6f9619ff-8b86-4011-b42d-00c04fc964ff","method":"setBookmark"})",
         true},
        {"notification", "markAllAsRead", "{",
         [](Client *c) -> QCoro::Task<> { co_await c->notification.markAllAsRead(); },
         R"({"method":"markAllAsRead"})", true},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.method);
        // The last two rows script replies that aren't valid JSON, and their calls must still
        // succeed, as nothing is decoded for them.
        server.reply(row.endpoint, row.method, {.body = row.reply});
        // Requests pile up over the rows, so the count is taken before each call; exactly one more
        // afterwards also rules out a retry.
        const qsizetype before = server.requests().size();
        awaitTask(row.call(&client));
        ASSERT_EQ(server.requests().size(), before + 1);
        const auto &request = server.requests().last();
        EXPECT_EQ(request.path, QByteArray("/") + row.endpoint);
        EXPECT_EQ(request.body, row.body);
        // The two smsIdp rows are the ones without a credential: they are part of logging in,
        // before there is a token to send.
        EXPECT_EQ(request.headers.contains("authorization"), row.authorized);
    }
}

}  // namespace
