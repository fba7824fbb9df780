#include "protocol/client/call_method.h"
#include "protocol/client/client_exceptions.h"
#include "support/await_task.h"
#include "support/fake_server.h"
#include "support/fake_session.h"

#include <QTcpServer>

#include <gtest/gtest.h>

using namespace protocol;
using namespace std::chrono_literals;
using test_support::awaitTask;
using test_support::FakeServer;
using test_support::FakeSession;

namespace {

class ClientCalls : public ::testing::Test {
protected:
    FakeServer server;
    ClientBase client{server.url(), ClientTimeouts{.connection = 2s, .replyStart = 300ms}};

    QByteArray call(const QString &endpoint, const QString &method, Json arguments = Json::object(),
                    bool authenticated = true) {
        return awaitTask(
            client.callMethodRaw(endpoint, method, std::move(arguments), authenticated));
    }

    template <class E>
    E failure(const QString &endpoint, const QString &method) {
        try {
            call(endpoint, method);
        } catch (const E &error) {
            return error;
        }
        throw std::logic_error("the call did not fail as expected");
    }
};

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
    call("emailIdp", "login", Json::object(), false);

    ASSERT_EQ(server.requests().size(), 2);
    const auto &withArguments = server.requests()[0];
    EXPECT_EQ(withArguments.path, "/spectrum");
    EXPECT_EQ(
        withArguments.body,
        QByteArray(R"({"spectrumId":5,"note":null,"title":"题谱 \"x\"","method":"getSpectrum"})"));
    EXPECT_EQ(withArguments.headers.value("content-type"), "application/json; charset=utf-8");
    EXPECT_EQ(withArguments.headers.value("content-length"),
              QByteArray::number(withArguments.body.size()));
    EXPECT_EQ(withArguments.headers.value("authorization"), "Bearer old");

    const auto &unauthenticated = server.requests()[1];
    EXPECT_EQ(unauthenticated.body, QByteArray(R"({"method":"login"})"));
    EXPECT_FALSE(unauthenticated.headers.contains("authorization"));
    EXPECT_EQ(session->headerRequests, 1);
}

TEST_F(ClientCalls, KeepsThePathOfTheServerUrl) {
    ClientBase withPath(server.url() + "api", {});
    EXPECT_EQ(withPath.serverUrl(), server.url() + "api/");
    EXPECT_EQ(ClientBase(server.url()).serverUrl(), server.url());
    server.reply("node", "sync", {.body = "1"});
    awaitTask(withPath.callMethodRaw("node", "sync", Json::object()));
    ASSERT_EQ(server.requests().size(), 1);
    EXPECT_EQ(server.requests()[0].path, "/api/node");
}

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
        const QString method = QStringLiteral("m%1").arg(&row - rows);
        server.reply("user", method, {.status = row.status, .body = row.body});
        try {
            call("user", method);
            ADD_FAILURE() << "the call went through";
        } catch (const ClientRequestException &error) {
            EXPECT_STREQ(error.typeName(), row.type);
            EXPECT_EQ(error.message(), row.message);
            EXPECT_EQ(error.statusCode(), row.status);
        }
    }
}

TEST_F(ClientCalls, PassesServerExceptionRecordsThroughAsThemselves) {
    const QByteArray envelope =
        R"({"className":"ServerException","data":{"__className__":"ServerException","message":"余额不足","errorType":"InsufficientCreditsError"}})";
    server.reply("viewerProblem", "showAnswer", {.status = 500, .body = envelope});
    const auto exception = failure<ServerException>("viewerProblem", "showAnswer");
    EXPECT_EQ(exception.message, QStringLiteral("余额不足"));
    EXPECT_EQ(exception.errorType, ErrorType::InsufficientCreditsError);

    server.reply(
        "smsIdp", "verifyLoginCode",
        {.status = 400,
         .body =
             R"({"className":"sign_in_sms_core_module.SmsLoginException","data":{"reason":"expired"}})"});
    EXPECT_EQ(failure<SmsLoginException>("smsIdp", "verifyLoginCode").reason,
              SmsLoginExceptionReason::expired);
}

TEST_F(ClientCalls, ReportsConnectionFailuresAsStatusMinusOne) {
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
        EXPECT_EQ(error.statusCode(), -1);
        EXPECT_FALSE(error.message().isEmpty());
    }

    server.reply("spectrum", "list", {.drop = true});
    EXPECT_EQ(failure<ClientRequestException>("spectrum", "list").statusCode(), -1);
}

TEST_F(ClientCalls, AReplyThatStartsTooLateIsATimeout) {
    server.reply("spectrum", "slow", {.body = "1", .delay = 2s});
    EXPECT_THROW(call("spectrum", "slow"), TimeoutException);
    server.reply("spectrum", "silent", {.silent = true});
    EXPECT_THROW(call("spectrum", "silent"), TimeoutException);
}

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
    awaitTask(callMethod<void>(&client, "spectrum", "bad", Json::object()));
}

class RefreshingCalls : public ClientCalls {
protected:
    std::shared_ptr<FakeSession> session = std::make_shared<FakeSession>();
    void SetUp() override { client.setAuthKeyProvider(session); }
};

TEST_F(RefreshingCalls, RetriesOnceWithTheNewHeaderAfterARefresh) {
    server.reply("user", "me", {.status = 401, .body = ""});
    server.reply("user", "me", {.body = "1"});
    EXPECT_EQ(call("user", "me"), QByteArray("1"));
    ASSERT_EQ(server.requests().size(), 2);
    EXPECT_EQ(server.requests()[0].headers.value("authorization"), "Bearer old");
    EXPECT_EQ(server.requests()[1].headers.value("authorization"), "Bearer new");
    EXPECT_EQ(session->refreshes, 1);
}

TEST_F(RefreshingCalls, ASecondRefusalIsFinal) {
    server.reply("user", "me", {.status = 401, .body = ""});
    EXPECT_THROW(call("user", "me"), ClientUnauthorizedException);
    EXPECT_EQ(server.requests().size(), 2);
    EXPECT_EQ(session->refreshes, 1);
}

TEST_F(RefreshingCalls, OnlyASuccessfulRefreshLeadsToARetry) {
    for (RefreshAuthKeyResult outcome :
         {RefreshAuthKeyResult::skipped, RefreshAuthKeyResult::failedUnauthorized,
          RefreshAuthKeyResult::failedOther}) {
        session->outcome = outcome;
        const QString method = QStringLiteral("m%1").arg(int(outcome));
        server.reply("user", method, {.status = 401, .body = ""});
        EXPECT_THROW(call("user", method), ClientUnauthorizedException);
    }
    EXPECT_EQ(server.requests().size(), 3);
}

TEST_F(RefreshingCalls, AServerExceptionWithStatus401StartsNoRefresh) {
    server.reply(
        "user", "me",
        {.status = 401,
         .body =
             R"({"className":"ServerException","data":{"message":"m","errorType":"AuthenticationError"}})"});
    EXPECT_THROW(call("user", "me"), ServerException);
    EXPECT_EQ(session->refreshes, 0);
}

TEST_F(RefreshingCalls, TheTokenRefreshCallNeverWaitsForARefresh) {
    server.reply("jwtRefresh", "refreshAccessToken", {.status = 401, .body = ""});
    EXPECT_THROW(call("jwtRefresh", "refreshAccessToken", Json::object(), false),
                 ClientUnauthorizedException);
    EXPECT_EQ(session->refreshes, 0);
}

TEST_F(RefreshingCalls, ConcurrentRefusalsShareOneRefresh) {
    server.reply("user", "a", {.status = 401, .body = ""});
    server.reply("user", "a", {.body = "1"});
    server.reply("user", "b", {.status = 401, .body = ""});
    server.reply("user", "b", {.body = "2"});
    auto both = [](ClientBase *client) -> QCoro::Task<QByteArray> {
        auto first = client->callMethodRaw("user", "a", Json::object());
        auto second = client->callMethodRaw("user", "b", Json::object());
        const QByteArray a = co_await std::move(first);
        const QByteArray b = co_await std::move(second);
        co_return a + b;
    };
    EXPECT_EQ(awaitTask(both(&client)), QByteArray("12"));
    EXPECT_EQ(session->refreshes, 1);
    EXPECT_EQ(server.requests().size(), 4);
}

}  // namespace
