/*
 * Runs the signed-in session through a real client and checks how credentials are sent, renewed,
 * restored and cleared. A call takes its header from the key provider, which renews a token close
 * to expiry first; a call refused with 401 asks for a renewal and is retried if that succeeds,
 * while a refusal with nothing newer in storage goes to the expiry handler, which clears the
 * record. Tests script the server's replies before calling, and the last reply scripted for a
 * method goes on answering. Held replies and the fake clock fix the order of events, and other
 * windows are played by separate storages over the same file.
 */
#include "app_fakes.h"
#include "lib/async/completion.h"
#include "lib/async/time_limit.h"
#include "protocol/auth_modules/sign_in_core/sign_in_core.h"
#include "protocol/client/client.h"
#include "protocol/client/client_exceptions.h"
#include "protocol/generated/endpoints.h"
#include "protocol/serializer/protocol.h"
#include "protocol/values/json.h"
#include "services/core/secure_store/file_secure_store.h"
#include "services/session/auth_session_manager.h"
#include "services/session/cross_tab_jwt_auth_key_provider.h"
#include "services/session/session_expiry_handler.h"
#include "services/session/sign_in_record_storage.h"
#include "support/await_task.h"
#include "support/fake_clock.h"
#include "support/fake_server.h"
#include "support/temp_dir_fixture.h"

#include <QTimer>
#include <QUuid>

#include <gtest/gtest.h>

#include <stdexcept>

using namespace std::chrono_literals;
using protocol::RefreshAuthKeyResult;
using test_support::awaitTask;
using test_support::FakeServer;
using test_support::waitUntil;

namespace {

const QUuid userId = QUuid::fromString(QStringLiteral("00000000-0000-4000-8000-0000000000a1"));

// Every token of these tests; none may ever reach a log line.
const QString oldToken = QStringLiteral("access-old-9f3b");
const QString oldRefresh = QStringLiteral("refresh-old-7c1d");
const QString newToken = QStringLiteral("access-new-52e0");
const QString newRefresh = QStringLiteral("refresh-new-a8b6");
const QString otherToken = QStringLiteral("access-other-3d94");
const QString otherRefresh = QStringLiteral("refresh-other-e71c");
// TearDown searches the log for the entries of this list, so a token constant added above is only
// covered once it is listed here.
const QStringList secrets{oldToken, oldRefresh, newToken, newRefresh, otherToken, otherRefresh};

const QString statusGroup = QStringLiteral("sign_in_core_module.status");

// The bare record, as the server sends it. The stored form is different: there the record sits in
// an envelope with its class name.
QByteArray jsonOf(const protocol::SignInRecord &record) {
    return QByteArray::fromStdString(protocol::dumpJson(record.toJson()));
}

// Builds the error body from a default-constructed exception in the protocol's envelope. It lets
// the client tell one refusal from another; a 401 with an empty body gives another outcome in the
// tests below.
template <class E>
QByteArray refusalOf() {
    return QByteArray::fromStdString(
        protocol::dumpJson(protocol::Protocol::instance().wrapInEnvelope(E{})));
}

// A store that counts what goes through it and can be told to fail its removals.
class CountingStore : public app::SecureStore {
public:
    explicit CountingStore(std::shared_ptr<app::SecureStore> inner)
        : inner_(std::move(inner)) {}

    // Counts before delegating. A QCoro task starts running when it is called, so the number rises
    // at the call and not when the operation ends. The key is taken by value and so outlives any
    // suspension.
    QCoro::Task<std::optional<QString>> read(QString key) override {
        ++reads;
        co_return co_await inner_->read(std::move(key));
    }
    QCoro::Task<> write(QString key, QString value) override {
        ++writes;
        co_await inner_->write(std::move(key), std::move(value));
    }
    QCoro::Task<> remove(QString key) override {
        // Counted ahead of the delay and the failure, so a refused removal counts as well.
        ++removes;
        if (deferRemoves) {
            // A removal that ends in a later turn of the event loop, as a keyring's does.
            const auto later = std::make_shared<async::Completion>();
            // The timer's lambda and this coroutine share the completion, so it exists for
            // whichever of them needs it last.
            QTimer::singleShot(0, [later] { later->complete(); });
            co_await later->wait();
        }
        // Tested after the delay, so with both switches on the failure also arrives in a later
        // turn. The inner store is not touched and the entry stays.
        if (failRemove)
            throw app::SecureStoreException(QStringLiteral("the store refused the removal"));
        co_await inner_->remove(std::move(key));
    }

    int reads = 0;
    int writes = 0;
    int removes = 0;
    // With a failing removal the session cannot be cleared, so the refused record stays current.
    bool failRemove = false;
    // Leaves a clear unfinished for a turn of the event loop, which gives a second caller time to
    // arrive in the middle of it.
    bool deferRemoves = false;

private:
    std::shared_ptr<app::SecureStore> inner_;
};

// Stands between the client and the session to count the client's refresh requests.
class CountingKeyProvider : public protocol::AuthKeyProvider {
public:
    explicit CountingKeyProvider(std::shared_ptr<protocol::AuthKeyProvider> inner)
        : inner_(std::move(inner)) {}
    QCoro::Task<std::optional<QString>> authHeaderValue() override {
        co_return co_await inner_->authHeaderValue();
    }
    QCoro::Task<RefreshAuthKeyResult> refreshAuthKey(bool force) override {
        // Rises before the inner provider answers, so a test can see that a call is waiting for
        // its refresh while the server still holds the reply.
        ++refreshes;
        co_return co_await inner_->refreshAuthKey(force);
    }
    int refreshes = 0;

private:
    std::shared_ptr<protocol::AuthKeyProvider> inner_;
};

// The session as start-up wires it, over a file store in a temporary folder, a fake server and
// a fake clock. Every log line is captured and checked for tokens at the end.
class AuthSessionTest : public test_support::TempDirTest {
protected:
    void SetUp() override {
        TempDirTest::SetUp();
        // The session sees the file only through the counting store. The tests keep fileStore to
        // read or plant entries without moving the counters.
        fileStore = std::make_shared<app::FileSecureStore>(path(QStringLiteral("secure.json")));
        store = std::make_shared<CountingStore>(fileStore);
        // The session gets a plain pointer to the client, which the fixture owns. As the client is
        // declared before the session, it is also destroyed after it.
        session = app::wireAuthSession(app::createSignInRecordStorage(store), client.get(), clock);
        QObject::connect(session.manager.get(), &app::SessionManager::changed, [this] {
            ++changes;
            const bool signedIn = session.manager->signInRecord() != nullptr;
            // Counts only the step from signed in to signed out. A change that finds no record
            // before or after raises changes but not this, as restoring an empty store does.
            signOuts += wasSignedIn && !signedIn ? 1 : 0;
            wasSignedIn = signedIn;
        });
    }
    void TearDown() override {
        // Covers every test of the fixture, so a new log message that quotes a token fails
        // whichever test triggers it.
        for (const QString &line : log.lines())
            for (const QString &secret : secrets)
                EXPECT_FALSE(line.contains(secret)) << line.toStdString();
        TempDirTest::TearDown();
    }

    // The expiry is counted from the fake clock at the moment of the call. A record made with 60 s
    // has 20 s left once the clock has advanced by 40 s, and no time passes otherwise. Without a
    // value the record has no expiry.
    std::shared_ptr<protocol::SignInRecord>
    record(const QString &token, std::optional<QString> refreshToken,
           std::optional<std::chrono::seconds> expiresIn,
           const QString &strategy = QStringLiteral("jwt")) const {
        auto made = std::make_shared<protocol::SignInRecord>();
        made->authStrategy = strategy;
        made->token = token;
        made->refreshToken = std::move(refreshToken);
        if (expiresIn)
            made->tokenExpiresAt = protocol::Timestamp::fromMillisecondsSinceEpoch(
                std::chrono::duration_cast<std::chrono::milliseconds>(
                    (clock.now() + *expiresIn).time_since_epoch())
                    .count());
        made->authUserId = userId;
        made->scopeNames = {QStringLiteral("user")};
        return made;
    }

    // Clears the two counters that the sign-in itself moves, so a later 1 means one change or
    // write by the code under test. The other counters run on.
    void signIn(std::shared_ptr<const protocol::SignInRecord> signedIn) {
        awaitTask(session.manager->storeSignInRecord(std::move(signedIn)));
        changes = 0;
        store->writes = 0;
    }
    // What another window of the application writes: the same file, through its own storage.
    void storeFromAnotherWindow(std::shared_ptr<const protocol::SignInRecord> written) {
        auto other = app::createSignInRecordStorage(
            std::make_shared<app::FileSecureStore>(path(QStringLiteral("secure.json"))));
        awaitTask(other->set(std::move(written)));
    }
    // What a fresh start finds in storage.
    std::shared_ptr<const protocol::SignInRecord> storedRecord() {
        // A storage caches what it has read, so a new one is built each time to get at the file's
        // real content.
        return awaitTask(app::createSignInRecordStorage(std::make_shared<app::FileSecureStore>(
                                                            path(QStringLiteral("secure.json"))))
                             ->get());
    }

    QCoro::Task<bool> call() { return client->profile.changeMyName(QStringLiteral("Ada")); }
    // Searches the whole log in order of arrival, so first attempts come before their retries.
    QList<FakeServer::Request> requestsTo(const QString &method) const {
        QList<FakeServer::Request> found;
        for (const auto &request : server.requests())
            if (request.method == method)
                found.push_back(request);
        return found;
    }
    // Gives an empty array when the header is absent. Tests for its absence look at the headers
    // themselves.
    static QByteArray authorizationOf(const FakeServer::Request &request) {
        return request.headers.value("authorization");
    }
    // Wraps the provider that the session has installed, so it has to be called after SetUp and
    // before the calls that are to be counted.
    std::shared_ptr<CountingKeyProvider> countRefreshes() {
        auto counting = std::make_shared<CountingKeyProvider>(client->authKeyProvider());
        client->setAuthKeyProvider(counting);
        return counting;
    }
    // Runs calls that the server answers 401 while the token is still 60 s from expiry, then
    // lets 40 s pass so that the refresh they ask for is due, and releases the refusals once
    // every call has asked for its refresh.
    std::vector<QCoro::Task<bool>> callsRefusedNearExpiry(int count) {
        // One refusal per call is queued ahead of the good answer, so with two calls requests 1
        // and 2 get 401 and the retries get true.
        for (int i = 0; i < count; ++i)
            server.reply("profile", "changeMyName", {.status = 401, .body = "", .held = true});
        server.reply("profile", "changeMyName", {.body = "true"});
        std::vector<QCoro::Task<bool>> calls;
        // The calls start here and run on their own; collecting the tasks without awaiting them
        // puts them in flight together.
        for (int i = 0; i < count; ++i)
            calls.push_back(call());
        // Every request must have left with the old token before the clock moves. A call made
        // afterwards would find a token near expiry and renew it ahead of sending, so it would not
        // meet the 401.
        EXPECT_TRUE(waitUntil([&] { return server.heldReplies() == count; }));
        // Leaves 20 s of the 60, which is inside the margin, so the refresh is no longer skipped.
        // The refusals are still held on return and the caller releases them.
        clock.advance(40s);
        return calls;
    }

    app_test::LogCapture log;
    FakeServer server;
    // Starts before the session, which keeps using it to judge expiry and time limits.
    test_support::FakeClock clock;
    std::shared_ptr<protocol::Client> client = std::make_shared<protocol::Client>(server.url());
    std::shared_ptr<app::FileSecureStore> fileStore;
    std::shared_ptr<CountingStore> store;
    app::AuthSession session;
    int changes = 0;
    int signOuts = 0;
    bool wasSignedIn = false;
};

// ---- Credentials and the refresh ahead of expiry ---------------------------------------------

TEST_F(AuthSessionTest, ATokenExpiringWithinTheMarginIsRefreshedFirstWithoutAuthorization) {
    // Ten seconds are left, so the token is renewed before the call goes out and the old one is
    // not sent at all.
    signIn(record(oldToken, oldRefresh, 10s));
    server.reply("jwtRefresh", "refreshAccessToken",
                 {.body = jsonOf(*record(newToken, newRefresh, 3600s))});
    server.reply("profile", "changeMyName", {.body = "true"});

    EXPECT_TRUE(awaitTask(call()));

    // The refresh comes first and the call second, with no refused attempt between them.
    ASSERT_EQ(server.requests().size(), 2);
    const auto &refresh = server.requests()[0];
    EXPECT_EQ(refresh.endpoint, QStringLiteral("jwtRefresh"));
    EXPECT_EQ(refresh.body,
              QByteArray(R"({"refreshToken":"refresh-old-7c1d","method":"refreshAccessToken"})"));
    EXPECT_FALSE(refresh.headers.contains("authorization"));
    EXPECT_EQ(authorizationOf(server.requests()[1]), QByteArray("Bearer access-new-52e0"));

    EXPECT_EQ(session.manager->signInRecord()->token, newToken);
    EXPECT_EQ(storedRecord()->refreshToken, newRefresh);
    // One renewal is announced once, since signIn() set the counter back to zero.
    EXPECT_EQ(changes, 1);
}

TEST_F(AuthSessionTest, NoRefreshWithoutNeed) {
    // In the first row 31 s is just outside the margin. In the last the token is nearly expired,
    // but with no refresh token there is nothing to renew it with, so it is sent as it is.
    const struct Case {
        const char *name;
        std::optional<QString> refreshToken;
        std::optional<std::chrono::seconds> expiresIn;
    } cases[] = {
        {"expiry beyond the margin", oldRefresh, 31s},
        {"no expiry", oldRefresh, std::nullopt},
        {"no refresh token", std::nullopt, 5s},
    };
    server.reply("profile", "changeMyName", {.body = "true"});
    for (const Case &row : cases) {
        SCOPED_TRACE(row.name);
        signIn(record(oldToken, row.refreshToken, row.expiresIn));
        // The log grows over the rows, so each row is measured against its own starting size.
        const qsizetype before = server.requests().size();
        EXPECT_TRUE(awaitTask(call()));
        ASSERT_EQ(server.requests().size(), before + 1);
        EXPECT_EQ(authorizationOf(server.requests().last()), QByteArray("Bearer access-old-9f3b"));
    }
    EXPECT_TRUE(requestsTo(QStringLiteral("refreshAccessToken")).isEmpty());
}

TEST_F(AuthSessionTest, TheRecordsStrategyPicksTheKeyProvider) {
    server.reply("profile", "changeMyName", {.body = "true"});
    awaitTask(call());
    // The record holds a usable token, but no key provider is known for the strategy "session", so
    // the call goes out without a header and does not fail locally.
    signIn(record(oldToken, oldRefresh, 3600s, QStringLiteral("session")));
    awaitTask(call());
    signIn(record(oldToken, oldRefresh, 3600s));
    awaitTask(call());

    ASSERT_EQ(server.requests().size(), 3);
    EXPECT_FALSE(server.requests()[0].headers.contains("authorization"));  // signed out
    EXPECT_FALSE(server.requests()[1].headers.contains("authorization"));  // unknown strategy
    EXPECT_EQ(authorizationOf(server.requests()[2]), QByteArray("Bearer access-old-9f3b"));
}

TEST_F(AuthSessionTest, A401FarFromExpiryIsSkippedAndReachesTheCaller) {
    signIn(record(oldToken, oldRefresh, 3600s));
    // With an hour left, the refresh that follows a 401 is skipped, so there is nothing to retry
    // with and the single request stands.
    server.reply("profile", "changeMyName", {.status = 401, .body = ""});

    EXPECT_THROW(awaitTask(call()), protocol::ClientUnauthorizedException);
    EXPECT_EQ(server.requests().size(), 1);
    EXPECT_EQ(session.manager->signInRecord()->token, oldToken);
}

// ---- Refresh after a refused credential ------------------------------------------------------

TEST_F(AuthSessionTest, Concurrent401sShareOneRefreshAndEachCallIsRetried) {
    signIn(record(oldToken, oldRefresh, 60s));
    auto counting = countRefreshes();
    // Held so that the refresh is still under way when the second call asks for one.
    server.reply("jwtRefresh", "refreshAccessToken",
                 {.body = jsonOf(*record(newToken, newRefresh, 3600s)), .held = true});
    auto calls = callsRefusedNearExpiry(2);
    server.releaseHeld();  // the two refusals
    // Both conditions are needed: two calls have asked, yet only one request has reached the
    // server. Releasing earlier could let the first refresh finish before the second call asks,
    // and sharing would not be tested.
    ASSERT_TRUE(waitUntil([&] { return counting->refreshes == 2 && server.heldReplies() == 1; }));
    server.releaseHeld();  // the one refresh

    for (auto &pending : calls)
        EXPECT_TRUE(awaitTask(std::move(pending)));
    EXPECT_EQ(requestsTo(QStringLiteral("refreshAccessToken")).size(), 1);
    const auto calls401 = requestsTo(QStringLiteral("changeMyName"));
    // Two refused attempts and two retries. The retries carry the new token.
    ASSERT_EQ(calls401.size(), 4);
    EXPECT_EQ(authorizationOf(calls401[0]), QByteArray("Bearer access-old-9f3b"));
    EXPECT_EQ(authorizationOf(calls401[1]), QByteArray("Bearer access-old-9f3b"));
    EXPECT_EQ(authorizationOf(calls401[2]), QByteArray("Bearer access-new-52e0"));
    EXPECT_EQ(authorizationOf(calls401[3]), QByteArray("Bearer access-new-52e0"));
    // The shared refresh stores its record once, not once per waiting call.
    EXPECT_EQ(store->writes, 1);
}

// One way in which another window may have changed the stored record, with the header the retry is
// then expected to carry.
struct RenewedElsewhere {
    const char *name;
    QString token;
    QString refreshToken;
    QByteArray retriedWith;
};

class RenewedElsewhereTest : public AuthSessionTest,
                             public ::testing::WithParamInterface<RenewedElsewhere> {};

TEST_P(RenewedElsewhereTest, ARefusalAfterAnotherWindowRenewedTheSessionCountsAsSuccess) {
    const RenewedElsewhere &row = GetParam();
    signIn(record(oldToken, oldRefresh, 60s));
    // Held so that the other window's write can land after the refresh was sent but before its
    // refusal is read.
    server.reply("jwtRefresh", "refreshAccessToken",
                 {.status = 401,
                  .body = refusalOf<protocol::RefreshTokenInvalidSecretException>(),
                  .held = true});
    auto calls = callsRefusedNearExpiry(1);
    server.releaseHeld();  // the refusal of the call
    // The refusal of the call has been released by now, so the one held reply is that of the
    // refresh.
    ASSERT_TRUE(waitUntil([&] { return server.heldReplies() == 1; }));
    // Meanwhile the other window has refreshed with the same refresh token and won.
    storeFromAnotherWindow(record(row.token, row.refreshToken, 3600s));
    server.releaseHeld();  // the refusal of the refresh

    EXPECT_TRUE(awaitTask(std::move(calls.front())));
    // Three requests: the refused call, the refused refresh and the retry. No second refresh is
    // made with the record found in storage.
    const auto &made = server.requests();
    ASSERT_EQ(made.size(), 3);
    EXPECT_EQ(made[1].method, QStringLiteral("refreshAccessToken"));
    // When only the refresh token changed, the retry repeats the old access token and succeeds. A
    // difference in either token is enough to count as renewed.
    EXPECT_EQ(authorizationOf(made[2]), row.retriedWith);
    ASSERT_NE(session.manager->signInRecord(), nullptr);
    EXPECT_EQ(session.manager->signInRecord()->token, row.token);
    EXPECT_EQ(session.manager->signInRecord()->refreshToken, row.refreshToken);
    // Neither the store nor the signed-in state may have been cleared on the way, not even for a
    // moment.
    EXPECT_EQ(store->removes, 0);
    EXPECT_EQ(signOuts, 0);
}

INSTANTIATE_TEST_SUITE_P(Rows, RenewedElsewhereTest,
                         ::testing::Values(RenewedElsewhere{"NewAccessToken", otherToken,
                                                            oldRefresh, "Bearer access-other-3d94"},
                                           RenewedElsewhere{"NewRefreshToken", oldToken,
                                                            otherRefresh,
                                                            "Bearer access-old-9f3b"}),
                         [](const auto &row) { return std::string(row.param.name); });

class ExhaustedTest : public AuthSessionTest, public ::testing::WithParamInterface<int> {};

TEST_P(ExhaustedTest, ARefusalWithNothingNewClearsTheSessionOnce) {
    const int concurrent = GetParam();
    signIn(record(oldToken, oldRefresh, 60s));
    store->deferRemoves = true;  // the second refusal comes while the first clear runs
    server.reply("jwtRefresh", "refreshAccessToken",
                 {.status = 401, .body = refusalOf<protocol::RefreshTokenExpiredException>()});
    // With two calls both refusals are released together, and the refresh, whose reply is not
    // held, is refused for both.
    auto calls = callsRefusedNearExpiry(concurrent);
    server.releaseHeld();

    // Every caller gets the 401 of its own call, not the exception of the refresh.
    for (auto &pending : calls)
        EXPECT_THROW(awaitTask(std::move(pending)), protocol::ClientUnauthorizedException);
    // One removal and one sign-out whatever the number of calls, because the later exhaustion
    // joins the clear that is running.
    EXPECT_EQ(store->removes, 1);
    EXPECT_EQ(signOuts, 1);
    EXPECT_EQ(session.manager->signInRecord(), nullptr);
    EXPECT_EQ(storedRecord(), nullptr);
    EXPECT_EQ(requestsTo(QStringLiteral("refreshAccessToken")).size(), 1);
    EXPECT_EQ(requestsTo(QStringLiteral("changeMyName")).size(), concurrent);  // no retry
}

// The same expectations hold for one call and for two, so sharing changes nothing that a caller
// can see.
INSTANTIATE_TEST_SUITE_P(Calls, ExhaustedTest, ::testing::Values(1, 2),
                         [](const auto &row) { return "Concurrent" + std::to_string(row.param); });

// A server answer to the refresh request and the result the key provider must make of it.
struct RefreshAnswer {
    const char *name;
    int status;
    QByteArray body;
    RefreshAuthKeyResult outcome;
};

class RefreshAnswerTest : public AuthSessionTest,
                          public ::testing::WithParamInterface<RefreshAnswer> {};

TEST_P(RefreshAnswerTest, TheServersAnswerGivesTheOutcome) {
    const RefreshAnswer &row = GetParam();
    signIn(record(oldToken, oldRefresh, 3600s));
    server.reply("jwtRefresh", "refreshAccessToken", {.status = row.status, .body = row.body});
    // The token has an hour left, so this reaches the server only because the refresh is forced.
    EXPECT_EQ(awaitTask(session.keyProvider->refreshAuthKey(true)), row.outcome);
    EXPECT_EQ(requestsTo(QStringLiteral("refreshAccessToken")).size(), 1);
    // Storing goes with success and signing out with failedUnauthorized. A failedOther does
    // neither, so the session survives a server error.
    EXPECT_EQ(store->writes, row.outcome == RefreshAuthKeyResult::success ? 1 : 0);
    EXPECT_EQ(signOuts, row.outcome == RefreshAuthKeyResult::failedUnauthorized ? 1 : 0);
}

// Leaves out the refresh token and the expiry, so a renewal that carries only an access token must
// decode and count as success too.
const QByteArray renewedRecordJson =
    R"({"__className__":"sign_in_core_module.SignInRecord","authStrategy":"jwt",)"
    R"("token":"access-new-52e0","authUserId":"00000000-0000-4000-8000-0000000000a1",)"
    R"("scopeNames":[]})";

// The decoded exception decides, not the status: the malformed token comes with 400 and still ends
// the session, while a 401 with an empty body does not.
INSTANTIATE_TEST_SUITE_P(
    Answers, RefreshAnswerTest,
    ::testing::Values(
        RefreshAnswer{"TokenNotFound", 401, refusalOf<protocol::RefreshTokenNotFoundException>(),
                      RefreshAuthKeyResult::failedUnauthorized},
        RefreshAnswer{"Malformed", 400, refusalOf<protocol::RefreshTokenMalformedException>(),
                      RefreshAuthKeyResult::failedUnauthorized},
        RefreshAnswer{"InvalidSecret", 401,
                      refusalOf<protocol::RefreshTokenInvalidSecretException>(),
                      RefreshAuthKeyResult::failedUnauthorized},
        RefreshAnswer{"Expired", 401, refusalOf<protocol::RefreshTokenExpiredException>(),
                      RefreshAuthKeyResult::failedUnauthorized},
        RefreshAnswer{"Plain401", 401, "", RefreshAuthKeyResult::failedOther},
        RefreshAnswer{"ServerError", 500, "", RefreshAuthKeyResult::failedOther},
        RefreshAnswer{"Renewed", 200, renewedRecordJson, RefreshAuthKeyResult::success}),
    [](const auto &row) { return std::string(row.param.name); });

TEST_F(AuthSessionTest, ARefusedHeaderIsRefusedAgainWithoutACall) {
    // Exhaustion fails here, so the refused record stays current.
    signIn(record(oldToken, oldRefresh, 10s));
    // Clearing would drop the record and with it what the second request is compared to.
    store->failRemove = true;
    server.reply("jwtRefresh", "refreshAccessToken",
                 {.status = 401, .body = refusalOf<protocol::RefreshTokenExpiredException>()});

    EXPECT_EQ(awaitTask(session.manager->refreshAuthKey(false)),
              RefreshAuthKeyResult::failedUnauthorized);
    // Answered from memory: the record is still the one the server refused, so asking again could
    // not change anything.
    EXPECT_EQ(awaitTask(session.manager->refreshAuthKey(false)),
              RefreshAuthKeyResult::failedUnauthorized);
    EXPECT_EQ(requestsTo(QStringLiteral("refreshAccessToken")).size(), 1);
    // Forcing skips that memory, which makes the second request.
    EXPECT_EQ(awaitTask(session.manager->refreshAuthKey(true)),
              RefreshAuthKeyResult::failedUnauthorized);
    EXPECT_EQ(requestsTo(QStringLiteral("refreshAccessToken")).size(), 2);
    // Each of the three refusals tries the clear again, including the one answered without a
    // request.
    EXPECT_EQ(
        log.lines().count(QStringLiteral(
            "[SessionExpiryHandler] failed to clear local auth: the store refused the removal")),
        3);
}

// ---- The expiry handler ----------------------------------------------------------------------

TEST_F(AuthSessionTest, ExhaustionWhileSignedOutDoesNothing) {
    // There is no record to clear, so the store is not touched and no change is announced.
    awaitTask(session.expiryHandler->handleRefreshUnauthorizedExhausted());
    EXPECT_EQ(store->removes, 0);
    EXPECT_EQ(changes, 0);
}

TEST_F(AuthSessionTest, AnExhaustionDuringAClearJoinsIt) {
    signIn(record(oldToken, oldRefresh, 3600s));
    store->deferRemoves = true;
    // Both calls start at once. The first stops inside the deferred removal, which is where the
    // second finds it.
    auto first = session.expiryHandler->handleRefreshUnauthorizedExhausted();
    auto second = session.expiryHandler->handleRefreshUnauthorizedExhausted();
    EXPECT_NE(session.manager->signInRecord(), nullptr);  // still clearing

    // Awaiting the second one first shows that it ends only when the clear it joined is done, and
    // not as soon as it is called.
    awaitTask(std::move(second));
    EXPECT_EQ(session.manager->signInRecord(), nullptr);
    awaitTask(std::move(first));
    EXPECT_EQ(store->removes, 1);
    EXPECT_EQ(signOuts, 1);
    // With the clear over and nobody signed in, a further call does nothing, so the count stays at
    // 1.
    awaitTask(session.expiryHandler->handleRefreshUnauthorizedExhausted());
    EXPECT_EQ(store->removes, 1);
}

TEST_F(AuthSessionTest, AFailingClearIsLoggedAndSwallowed) {
    signIn(record(oldToken, oldRefresh, 3600s));
    store->failRemove = true;
    // awaitTask would pass on an exception, so returning at all shows that the failure stayed
    // inside the handler.
    awaitTask(session.expiryHandler->handleRefreshUnauthorizedExhausted());
    EXPECT_NE(session.manager->signInRecord(), nullptr);
    EXPECT_EQ(
        log.lines(),
        QStringList{QStringLiteral(
            "[SessionExpiryHandler] failed to clear local auth: the store refused the removal")});
}

TEST_F(AuthSessionTest, AFailingExhaustionIsLoggedAndTheRefusalStands) {
    signIn(record(oldToken, oldRefresh, 10s));
    server.reply("jwtRefresh", "refreshAccessToken",
                 {.status = 401, .body = refusalOf<protocol::RefreshTokenExpiredException>()});
    int exhausted = 0;
    // Built by hand instead of taken from the session, so that the exhaustion callback can throw.
    // The others do real work: read the record, store a renewed one, reach the endpoint and
    // restore from storage.
    app::CrossTabJwtAuthKeyProvider provider(
        [this]() -> QCoro::Task<app::SignInRecordPointer> {
            co_return session.manager->signInRecord();
        },
        [this](app::SignInRecordPointer renewed) -> QCoro::Task<> {
            co_await session.manager->storeSignInRecord(std::move(renewed));
        },
        [this]() -> protocol::EndpointJwtRefresh & { return client->jwtRefresh; },
        [this]() -> QCoro::Task<> { co_await session.manager->restore(); },
        [&exhausted]() -> QCoro::Task<> {
            ++exhausted;
            // The co_return after the throw makes this lambda a coroutine, so the exception is
            // carried by the task and does not leave the call itself.
            throw std::runtime_error("the handler is gone");
            co_return;
        },
        clock);

    // A failing handler does not change the answer: the refusal is still reported as
    // failedUnauthorized and not as another kind of failure.
    EXPECT_EQ(awaitTask(provider.refreshAuthKey(false)), RefreshAuthKeyResult::failedUnauthorized);
    EXPECT_EQ(exhausted, 1);
    EXPECT_EQ(log.lines(),
              QStringList{QStringLiteral("[CrossTabJwtAuthKeyProvider] failed to "
                                         "handle exhausted refresh: the handler is gone")});
}

TEST_F(AuthSessionTest, WithoutAClientTheSessionHasNoEndpointsToReach) {
    // The empty first argument stands for no client. Building the manager is allowed, and only
    // asking for the client throws.
    app::AuthSessionManager detached({}, app::createSignInRecordStorage(store), clock);
    EXPECT_THROW(detached.client(), std::logic_error);
}

// ---- Storage ---------------------------------------------------------------------------------

TEST_F(AuthSessionTest, TheRecordIsStoredAsItsClassNameEnvelopeUnderOneKey) {
    signIn(record(oldToken, oldRefresh, 3600s));
    // Read straight from the file store, since a storage would already have taken the envelope
    // apart.
    const QString text = awaitTask(fileStore->read(app::signInRecordKey)).value_or(QString());
    const protocol::Json envelope = protocol::parseJson(text.toStdString());
    EXPECT_EQ(envelope["className"], "sign_in_core_module.SignInRecord");
    EXPECT_EQ(envelope["data"]["token"], oldToken.toStdString());
    EXPECT_EQ(storedRecord()->token, oldToken);
}

TEST_F(AuthSessionTest, RestoreReadsPastTheCache) {
    signIn(record(oldToken, oldRefresh, 3600s));
    // From here the file and the session disagree, and the session has not noticed.
    storeFromAnotherWindow(record(otherToken, otherRefresh, 3600s));
    const int readsBefore = store->reads;

    // A new storage reads the file on its first get and answers the second from its cache,
    // although the entry has been emptied in between. Hence one read for two gets.
    auto storage = app::createSignInRecordStorage(store);
    EXPECT_EQ(awaitTask(storage->get())->token, otherToken);
    storeFromAnotherWindow(nullptr);
    EXPECT_EQ(awaitTask(storage->get())->token, otherToken);  // cached
    EXPECT_EQ(store->reads, readsBefore + 1);

    // The manager still has the record it signed in with. Only restore() makes it read again and
    // find the entry gone.
    EXPECT_EQ(session.manager->signInRecord()->token, oldToken);
    awaitTask(session.manager->restore());
    EXPECT_EQ(session.manager->signInRecord(), nullptr);
    EXPECT_EQ(changes, 1);
}

TEST_F(AuthSessionTest, AnUndecodableEntryReadsAsSignedOut) {
    // Three stages of decoding fail in turn: JSON that is cut off, an envelope of another class,
    // and the right class without its required fields. Two of them contain a token, so a log line
    // quoting the entry would fail in TearDown.
    const QString entries[] = {
        QStringLiteral("{\"token\": \"") + oldToken,
        QStringLiteral("{\"className\":\"sign_in_core_module.SignInUser\",\"data\":{}}"),
        QStringLiteral(
            "{\"className\":\"sign_in_core_module.SignInRecord\",\"data\":{\"token\":\"") +
            oldToken + QStringLiteral("\"}}"),
    };
    for (const QString &entry : entries) {
        SCOPED_TRACE(entry.toStdString());
        awaitTask(fileStore->write(app::signInRecordKey, entry));
        const qsizetype linesBefore = log.lines().size();
        awaitTask(session.manager->restore());
        EXPECT_EQ(session.manager->signInRecord(), nullptr);
        // Exactly one line per entry, measured from before the restore because the log is not
        // emptied between rows.
        ASSERT_EQ(log.lines().size(), linesBefore + 1);
        EXPECT_TRUE(log.lines().last().startsWith(QStringLiteral("⚠️ SignInRecordStorage: ")));
    }
}

// ---- Session initialisation ------------------------------------------------------------------

class InitializeTest : public AuthSessionTest {
protected:
    void SetUp() override {
        AuthSessionTest::SetUp();
        // Goes to the file alone, so the manager starts with nothing in memory, as after a start
        // of the program, and initialize() has to restore the record itself.
        storeFromAnotherWindow(record(oldToken, oldRefresh, 3600s));
        server.reply(statusGroup, "signOutDevice", {.body = "null"});
    }
    // Not part of SetUp because some tests need the refresh refused or not asked for.
    void renewOnRefresh() {
        server.reply("jwtRefresh", "refreshAccessToken",
                     {.body = jsonOf(*record(newToken, newRefresh, 3600s))});
    }
    // Joins endpoint and method so that one comparison covers which calls were made, how many and
    // in what order.
    QStringList methods() const {
        QStringList made;
        for (const auto &request : server.requests())
            made.push_back(request.endpoint + u'.' + request.method);
        return made;
    }
};

TEST_F(InitializeTest, ADeviceTheServerSignedOutIsSignedOutHere) {
    renewOnRefresh();
    server.reply(statusGroup, "isSignedIn", {.body = "false"});

    // The stored token has an hour left, yet it is renewed before the status is asked, so both
    // later calls carry the new token.
    EXPECT_FALSE(awaitTask(session.manager->initialize()));

    ASSERT_EQ(methods(),
              (QStringList{"jwtRefresh.refreshAccessToken", "sign_in_core_module.status.isSignedIn",
                           "sign_in_core_module.status.signOutDevice"}));
    const auto &requests = server.requests();
    EXPECT_EQ(requests[0].body,
              QByteArray(R"({"refreshToken":"refresh-old-7c1d","method":"refreshAccessToken"})"));
    EXPECT_FALSE(requests[0].headers.contains("authorization"));
    EXPECT_EQ(requests[1].path, QByteArray("/sign_in_core_module.status"));
    EXPECT_EQ(requests[1].body, QByteArray(R"({"method":"isSignedIn"})"));
    EXPECT_EQ(authorizationOf(requests[1]), QByteArray("Bearer access-new-52e0"));
    EXPECT_EQ(requests[2].body, QByteArray(R"({"method":"signOutDevice"})"));
    // The sign-out is sent while the session still has its credentials; clearing the record first
    // would leave it without a header.
    EXPECT_EQ(authorizationOf(requests[2]), QByteArray("Bearer access-new-52e0"));
    EXPECT_EQ(session.manager->signInRecord(), nullptr);
    EXPECT_EQ(storedRecord(), nullptr);
}

TEST_F(InitializeTest, ASessionTheServerStillKnowsStaysRenewed) {
    renewOnRefresh();
    server.reply(statusGroup, "isSignedIn", {.body = "true"});

    EXPECT_TRUE(awaitTask(session.manager->initialize()));

    EXPECT_EQ(methods(), (QStringList{"jwtRefresh.refreshAccessToken",
                                      "sign_in_core_module.status.isSignedIn"}));
    EXPECT_EQ(session.manager->signInRecord()->token, newToken);
    EXPECT_EQ(storedRecord()->token, newToken);
}

TEST_F(InitializeTest, ARefusedRefreshSignsOutWithoutAskingTheStatus) {
    server.reply("jwtRefresh", "refreshAccessToken",
                 {.status = 401, .body = refusalOf<protocol::RefreshTokenNotFoundException>()});

    EXPECT_FALSE(awaitTask(session.manager->initialize()));

    // A refused refresh already settles the matter: neither the status nor the sign-out is
    // requested, and the record is cleared locally.
    EXPECT_EQ(methods(), QStringList{"jwtRefresh.refreshAccessToken"});
    EXPECT_EQ(session.manager->signInRecord(), nullptr);
    EXPECT_EQ(storedRecord(), nullptr);
}

TEST_F(InitializeTest, AClientFailureReportsFalseAndKeepsTheSession) {
    renewOnRefresh();
    server.reply(statusGroup, "isSignedIn", {.status = 503, .body = "maintenance"});

    // False here means only that the session could not be confirmed. The renewed record stays, so
    // callers must not read false as signed out.
    EXPECT_FALSE(awaitTask(session.manager->initialize()));

    EXPECT_EQ(methods(), (QStringList{"jwtRefresh.refreshAccessToken",
                                      "sign_in_core_module.status.isSignedIn"}));
    EXPECT_EQ(session.manager->signInRecord()->token, newToken);
}

TEST_F(InitializeTest, AValidationBeyondTwoSecondsFails) {
    renewOnRefresh();
    server.reply(statusGroup, "isSignedIn", {.body = "true", .held = true});

    // Started without awaiting, so that the test can move the clock while the status request is
    // open.
    auto initializing = session.manager->initialize();
    ASSERT_TRUE(waitUntil([&] { return server.heldReplies() == 1; }));
    clock.advance(1999ms);
    // At 1999 ms the limit's alarm is still waiting; the next millisecond brings the total to 2000
    // and sets it off.
    EXPECT_EQ(clock.pendingAlarms(), 1);
    clock.advance(1ms);

    // Unlike a failed request, running out of time reaches the caller as an exception and not as
    // false. The renewed record is kept all the same.
    EXPECT_THROW(awaitTask(std::move(initializing)), async::TimeLimitExceeded);
    EXPECT_EQ(session.manager->signInRecord()->token, newToken);
    // Lets the server answer the held request, although its caller has already given up.
    server.releaseHeld();
}

TEST_F(InitializeTest, NothingStoredMeansNoCalls) {
    // Empties the entry that SetUp wrote.
    storeFromAnotherWindow(nullptr);
    EXPECT_FALSE(awaitTask(session.manager->initialize()));
    EXPECT_TRUE(server.requests().isEmpty());
    // The restore announces itself once even though there was no record before or after.
    EXPECT_EQ(changes, 1);
}

}  // namespace
