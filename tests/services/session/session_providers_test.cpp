/*
 * Checks the states that follow the signed-in session: the phone-binding gate, the loaded user,
 * and the key that is renewed to reset the application scope. A real client talks to a fake server
 * that records requests, and a fake session replaces the real one; both enter a root container as
 * overrides. A sign-in, token update or sign-out on the fake session reaches the provider, which
 * may send a request, and a listener collects the states it publishes. Replies are set before the
 * step that asks for them. Many tests compare the published states with the number of requests,
 * which shows whether calls were shared, repeated or left out.
 */
#include "app_fakes.h"
#include "protocol/client/client.h"
#include "protocol/features/user/user.h"
#include "protocol/shared/shared.h"
#include "protocol/values/json.h"
#include "services/core/core_providers.h"
#include "services/session/providers/auth_gate_provider.h"
#include "services/session/providers/session_providers.h"
#include "support/await_task.h"
#include "support/fake_clock.h"
#include "support/fake_server.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

using namespace std::chrono_literals;
using app::AuthGateState;
using app::UserValue;
using test_support::awaitTask;
using test_support::FakeServer;
using test_support::waitUntil;

namespace {

const QUuid userA = QUuid::fromString(QStringLiteral("00000000-0000-4000-8000-00000000000a"));
const QUuid userB = QUuid::fromString(QStringLiteral("00000000-0000-4000-8000-00000000000b"));

// One id serves as the record id, the session's user id and, for an author, the author id, so a
// test can compare each of them with userA or userB. Without the author flag the author id stays
// unset.
QByteArray userJson(const QUuid &authUserId, bool author = false) {
    protocol::User user;
    user.id = authUserId;
    user.authUserId = authUserId;
    if (author)
        user.authorId = authUserId;
    return QByteArray::fromStdString(protocol::dumpJson(user.toJson()));
}

// The root scope the entry point builds, with the fakes in place of the session and client.
class SessionScope : public ::testing::Test {
protected:
    // Declared before the client, whose initializer needs the server's address.
    FakeServer server;
    std::shared_ptr<protocol::Client> client = std::make_shared<protocol::Client>(server.url());
    std::shared_ptr<app_test::FakeSessionManager> session =
        std::make_shared<app_test::FakeSessionManager>();

    // Uses whatever the client and session members hold at the time of the call. A test that
    // replaces them must do so first and then build a new root.
    std::shared_ptr<state::Container> makeRoot(std::vector<state::Override> more = {}) {
        more.push_back(app::clientProvider.overrideWithValue(client));
        more.push_back(app::sessionManagerProvider.overrideWithValue(session));
        return state::Container::root(std::move(more));
    }
    // Counts on the fixture's own server and by method name alone. Tests that create a server for
    // each row look at that server instead.
    int requestsOf(const QString &method) const {
        int count = 0;
        for (const auto &request : server.requests())
            count += request.method == method ? 1 : 0;
        return count;
    }
};

// ---- The phone-binding gate ------------------------------------------------------------------

class AuthGateTest : public SessionScope {
protected:
    // The base class is constructed first, so the client and session it overrides with already
    // exist. The gate itself is not built until something reads or watches it, which leaves a test
    // time to sign in and set replies.
    std::shared_ptr<state::Container> root = makeRoot();
    std::vector<AuthGateState> published;
    state::Subscription subscription;

    // The final true delivers the current state to the listener at once, so the collected states
    // begin with the one the gate was built with, at revision 0.
    void watchGate() {
        subscription = root->listen(
            app::authGateProvider,
            [this](const auto *, const std::shared_ptr<const AuthGateState> &next) {
                published.push_back(*next);
            },
            true);
    }
    // Reads the state anew on each call, so a condition given to waitUntil sees the latest one.
    const AuthGateState &gate() { return *root->read(app::authGateProvider); }
    app::AuthGate &notifier() { return root->notifier(app::authGateProvider); }
    // Adds a reply for the binding check. Replies set one after the other are given out in that
    // order, which lets a test tell from the value which request was answered.
    void answer(const char *body, std::chrono::milliseconds delay = 0ms) {
        server.reply("phoneBind", "isPhoneBound", {.body = body, .delay = delay});
    }
};

// Reduces the states to the two fields under test, so an expected sequence can be written as a
// literal such as {{none, 0}, {true, 1}}.
std::vector<std::pair<std::optional<bool>, int>> summary(const std::vector<AuthGateState> &states) {
    std::vector<std::pair<std::optional<bool>, int>> result;
    for (const auto &state : states)
        result.emplace_back(state.phoneBound, state.revision);
    return result;
}

using Trail = std::vector<std::pair<std::optional<bool>, int>>;

TEST_F(AuthGateTest, SignedOutItHoldsNoneAndAsksNothing) {
    watchGate();
    // Completes without a request and without a new state, so the one published entry is that of
    // the build.
    awaitTask(notifier().refreshPhoneBinding());
    EXPECT_EQ(summary(published), (Trail{{std::nullopt, 0}})) << "none is not republished";
    EXPECT_EQ(requestsOf("isPhoneBound"), 0);
}

TEST_F(AuthGateTest, QuickNotificationsShareOneCheckAndEachPublishesARevision) {
    // Signing in before the gate is watched means the build itself finds a user and starts the
    // check.
    session->signIn(userA);
    answer("true");
    watchGate();  // builds: the first check starts
    session->refresh(QStringLiteral("t2"));
    session->refresh(QStringLiteral("t3"));
    ASSERT_TRUE(waitUntil([&] { return gate().phoneBound == true; }));
    EXPECT_EQ(requestsOf("isPhoneBound"), 1);
    // Revision 0 is the build, 1 and 2 are the two token updates, still without an answer, and 3
    // is the answer. An update is published even though the value stays the same, and the revision
    // is what tells the two states apart.
    EXPECT_EQ(summary(published),
              (Trail{{std::nullopt, 0}, {std::nullopt, 1}, {std::nullopt, 2}, {true, 3}}));

    // Same user, new token: the known value comes again at once, then the check, whose equal
    // answer publishes nothing. A refresh while that check runs waits for it; the next one asks.
    session->refresh(QStringLiteral("t4"));
    awaitTask(notifier().refreshPhoneBinding());
    EXPECT_EQ(requestsOf("isPhoneBound"), 2);
    // The earlier refresh has ended, so this one sends a request of its own although the value is
    // already known.
    awaitTask(notifier().refreshPhoneBinding());
    EXPECT_EQ(requestsOf("isPhoneBound"), 3);
    // The update to t4 republished the known value as revision 4. The later checks gave the same
    // answer and added nothing, which leaves five entries.
    EXPECT_EQ(summary(published).back(), std::make_pair(std::optional<bool>(true), 4));
    EXPECT_EQ(published.size(), 5u);
}

// A restored session is followed at once by its refreshed token: the answer the gate already
// has for the account stands, and the page that binds the phone asks through the refresh.
TEST_F(AuthGateTest, ATokenUpdateAsksOnlyWhileTheSessionHasNoAnswer) {
    session->signIn(userA);
    answer("true");
    watchGate();
    ASSERT_TRUE(waitUntil([&] { return gate().phoneBound == true; }));
    session->refresh(QStringLiteral("t2"));
    // Revision 0 is the build, 1 the answer, and 2 the same value again for the new token.
    EXPECT_EQ(summary(published).back(), std::make_pair(std::optional<bool>(true), 2))
        << "the known value is republished";
    // A round trip of the test's own, after any check the update would have sent.
    awaitTask(client->phoneBind.isPhoneBound());
    // One request is the first check and the other the direct call just made. A check sent by the
    // token update would have made it three.
    EXPECT_EQ(requestsOf("isPhoneBound"), 2) << "the token update asked again";

    // Another account has no answer yet; while its checks fail, every token update asks again.
    server.replyAlways("phoneBind", "isPhoneBound", {.status = 500, .body = ""});
    session->signIn(userB);
    // The third request is the check for B, started by the sign-in.
    ASSERT_TRUE(waitUntil([&] { return requestsOf("isPhoneBound") == 3; }));
    // This either joins the running check or sends one of its own, so the number of requests is
    // read afterwards instead of being written down as a constant.
    awaitTask(notifier().refreshPhoneBinding());  // no check is running after this
    const int asked = requestsOf("isPhoneBound");
    session->refresh(QStringLiteral("t3"));
    ASSERT_TRUE(waitUntil([&] { return requestsOf("isPhoneBound") == asked + 1; }));
    // Failed checks give B no value, and the true known for A must not take its place.
    EXPECT_EQ(gate().phoneBound, std::nullopt);
}

TEST_F(AuthGateTest, RefreshDuringACheckWaitsForItWithoutAnotherRequest) {
    session->signIn(userA);
    // Two different answers reveal which request was used: false belongs to the first check, true
    // to a second.
    answer("false");
    answer("true");
    watchGate();
    // The check started by the build is still running, so this refresh joins it.
    auto waiting = notifier().refreshPhoneBinding();
    // By the time the task ends, the answer must already be in the state; the value is read
    // directly afterwards without another wait.
    awaitTask(std::move(waiting));
    EXPECT_EQ(gate().phoneBound, false) << "completed before the check it waited for";
    EXPECT_EQ(requestsOf("isPhoneBound"), 1);

    // No check is running now, so the second answer is fetched.
    awaitTask(notifier().refreshPhoneBinding());
    EXPECT_EQ(gate().phoneBound, true);
    EXPECT_EQ(requestsOf("isPhoneBound"), 2);
}

TEST_F(AuthGateTest, SignOutAlwaysRepublishesNone) {
    session->signIn(userA);
    answer("true");
    watchGate();
    ASSERT_TRUE(waitUntil([&] { return gate().phoneBound == true; }));
    session->signOut();
    session->signOut();
    // The first sign-out gives revision 2. The second changes nothing about the user and is still
    // published, as revision 3.
    EXPECT_EQ(summary(published),
              (Trail{{std::nullopt, 0}, {true, 1}, {std::nullopt, 2}, {std::nullopt, 3}}));
}

TEST_F(AuthGateTest, AFailedCheckKeepsTheStateAndLogsNothing) {
    session->signIn(userA);
    answer("true");
    // Answers the refresh below; the reply set before it belongs to the check at build.
    server.reply("phoneBind", "isPhoneBound", {.status = 500, .body = ""});
    watchGate();
    ASSERT_TRUE(waitUntil([&] { return gate().phoneBound == true; }));
    app_test::LogCapture log;
    // The failed check ends the task normally. If the error came out of it, this line would throw.
    awaitTask(notifier().refreshPhoneBinding());
    EXPECT_EQ(gate().phoneBound, true);
    // Revision 0 was the build and 1 the answer. A failure publishes nothing, so the number stays.
    EXPECT_EQ(gate().revision, 1);
    EXPECT_TRUE(log.lines().isEmpty());
}

TEST_F(AuthGateTest, AnAnswerForAnEarlierSessionIsDroppedAndDoesNotBlockTheNewCheck) {
    const struct Row {
        const char *name;
        bool signOutBetween;
    } rows[] = {{"signed out, then another account", true}, {"switched accounts", false}};
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        // Each row has its own server, so its requests are counted from zero and no replies are
        // left over from the row before.
        FakeServer each;
        client = std::make_shared<protocol::Client>(each.url());
        session = std::make_shared<app_test::FakeSessionManager>();
        // Comes after the client and session were replaced, because the overrides take the members
        // as they are now.
        root = makeRoot();
        published.clear();
        // A's answer leaves the server late; B's at once.
        each.reply("phoneBind", "isPhoneBound", {.body = "false", .delay = 500ms});
        each.reply("phoneBind", "isPhoneBound", {.body = "true"});

        session->signIn(userA);
        watchGate();
        auto forA = notifier().refreshPhoneBinding();  // ends when A's check has ended
        // A's request has to arrive before B signs in, since the replies are handed out in order
        // and the late one is meant for A.
        ASSERT_TRUE(waitUntil([&] { return each.requests().size() == 1; }));
        if (row.signOutBetween)
            session->signOut();
        session->signIn(userB);
        EXPECT_EQ(gate().phoneBound, std::nullopt) << "A's value stands for B";
        // A's reply is delayed by half a second, so B's request must be sent while the check for A
        // is still open.
        ASSERT_TRUE(waitUntil([&] { return each.requests().size() == 2; }))
            << "the check for A blocked the check for B";
        // Once this ends, A's answer has come in and had its chance to be published. Reading the
        // collected states earlier could miss it.
        awaitTask(std::move(forA));
        ASSERT_TRUE(waitUntil([&] { return gate().phoneBound == true; }));
        for (const auto &state : published)
            EXPECT_NE(state.phoneBound, false) << "A's answer was published for B";
        // Stops the listener while the row's server still exists, before the next row empties the
        // collected states.
        subscription.close();
    }
}

// ---- The signed-in user ----------------------------------------------------------------------

class UserStateTest : public SessionScope {
protected:
    // Stays empty until watchUser() builds the default one, so a test can first assign a root with
    // overrides of its own.
    std::shared_ptr<state::Container> root;
    std::vector<UserValue> history;
    state::Subscription subscription;

    // Delivers the current value at once, so the history starts with the state the provider was
    // built with.
    void watchUser() {
        if (!root)
            root = makeRoot();
        subscription = root->listen(
            app::userStateProvider,
            [this](const UserValue *, const UserValue &next) { history.push_back(next); }, true);
    }
    const UserValue &user() { return root->read(app::userStateProvider); }
    // Gives no value while loading, after an error, and when the answer is that there is no user.
    // The value is an optional around a pointer, so both levels are checked before the pointer is
    // followed. Use isDataNone() where these cases must be told apart.
    std::optional<QUuid> userId() {
        const UserValue &value = user();
        if (!value.hasData() || !*value.value())
            return std::nullopt;
        return (*value.value())->authUserId;
    }
    // True only for a settled answer without a user, which is a null pointer inside a value.
    // Loading and errors don't count.
    bool isDataNone() { return user().hasData() && *user().value() == nullptr; }
};

TEST_F(UserStateTest, SignedOutItIsNoneAtOnceWithoutACall) {
    watchUser();
    // Read without waiting: signed out, the answer is there as soon as the state is built.
    EXPECT_TRUE(isDataNone());
    EXPECT_EQ(requestsOf("findSelf"), 0);
}

TEST_F(UserStateTest, SignedInItLoadsTheUser) {
    session->signIn(userA);
    server.reply("user", "findSelf", {.body = userJson(userA)});
    watchUser();
    // The request has been started but its reply can't have been handled yet, as the test has not
    // let the event loop run.
    EXPECT_TRUE(user().isLoading());
    ASSERT_TRUE(waitUntil([&] { return userId() == userA; }));
}

// A load that fails has not told whether the user has a role: the state is an error (which the
// home offers to retry), never the "no user" that opens the role page to an author.
TEST_F(UserStateTest, AFailedLoadIsAnErrorAndAReloadRecovers) {
    enum class Fault { refused, serverError, timeOut };
    enum class When { build, signIn };
    // The failures are crossed with the two moments a load can begin. The prefix of the logged
    // line tells which path handled the error.
    const struct Row {
        const char *name;
        Fault fault;
        When when;
        const char *logged;
    } rows[] = {
        {"refused at build", Fault::refused, When::build, "UserState build error: "},
        {"server error at build", Fault::serverError, When::build, "UserState build error: "},
        {"time-out at build", Fault::timeOut, When::build, "UserState build error: "},
        // A start-up with a stored session: the state is built before the session is restored.
        {"refused at sign-in", Fault::refused, When::signIn, "UserState listener error: "},
        {"server error at sign-in", Fault::serverError, When::signIn, "UserState listener error: "},
        {"time-out at sign-in", Fault::timeOut, When::signIn, "UserState listener error: "},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        FakeServer each;
        // Replaces real time, so the time-out rows reach the load limit without waiting for it.
        test_support::FakeClock clock;
        client = std::make_shared<protocol::Client>(each.url());
        session = std::make_shared<app_test::FakeSessionManager>();
        // The default state would use its own clock, so it is replaced by one built with the fake.
        // The empty list means that a sign-in has no providers to restart.
        root = makeRoot({app::userStateProvider.overrideWith([&clock] {
            return std::make_shared<app::UserState>(std::vector<const state::ProviderBase *>{},
                                                    clock);
        })});
        history.clear();
        switch (row.fault) {
        case Fault::refused:
            each.stopListening();
            break;
        case Fault::serverError:
            each.reply("user", "findSelf", {.status = 500, .body = ""});
            break;
        case Fault::timeOut:
            // The reply is held back and not released, so nothing but the time limit can end this
            // load.
            each.reply("user", "findSelf", {.held = true});
            break;
        }
        // Starts before the state is built, since in the build rows the error may be logged from
        // there on.
        app_test::LogCapture log;
        // Signed in before the provider is built, the load belongs to the build. Signed in
        // afterwards, it is started by the session listener.
        if (row.when == When::build)
            session->signIn(userA);
        watchUser();
        if (row.when == When::signIn) {
            session->signIn(userA);
            history.clear();  // none while signed out was right
        }
        if (row.fault == Fault::timeOut) {
            // The request must have reached the server before the clock moves, so that the limit
            // is measured on a load under way.
            ASSERT_TRUE(waitUntil([&] { return each.heldReplies() == 1; }));
            // Tests both sides of the limit: one millisecond short of it there is no error, and
            // the final millisecond brings it.
            clock.advance(app::UserState::loadLimit - 1ms);
            // Gives a timer that fired too early the chance to show its effect before the check.
            QCoreApplication::processEvents();
            EXPECT_FALSE(user().hasError()) << "failed before its limit";
            clock.advance(1ms);
        }
        ASSERT_TRUE(waitUntil([&] { return user().hasError(); }));
        // An error can carry an earlier value along with it. Here no user was ever loaded, so
        // there must be none.
        EXPECT_FALSE(user().hasValue()) << "a failure stands for a user";
        for (const UserValue &value : history)
            EXPECT_FALSE(value.hasData() && *value.value() == nullptr)
                << "a failure was shown as a user without a role";
        // Exactly one line, so a failure is not reported by both the build and the listener.
        ASSERT_EQ(log.lines().size(), 1);
        EXPECT_TRUE(log.lines().first().startsWith(QString::fromUtf8(row.logged)))
            << log.lines().first().toStdString();

        // The server is back: a reload loads the user.
        if (row.fault == Fault::refused)
            each.resumeListening();
        each.replyAlways("user", "findSelf", {.body = userJson(userA, true)});
        // Throws the failed state away and builds it again, which starts a new load for the user
        // who is still signed in.
        root->invalidate(app::userStateProvider);
        ASSERT_TRUE(waitUntil([&] { return userId() == userA; }));
        subscription.close();
    }
}

// A reload that fails keeps what the server said of this session, a user or none; a new
// session has nothing of its own to keep, and another account's user is not it.
TEST_F(UserStateTest, AFailedReloadKeepsOnlyThisSessionsAnswer) {
    // The answer "null" is a valid one, meaning that the user has no role yet, and it has to
    // survive a failed reload just as a user does.
    const struct Row {
        const char *name;
        QByteArray first;  // the answer for A
        bool switchAccount;
        bool keeps;
    } rows[] = {
        {"A's user, token update", userJson(userA), false, true},
        {"A without a role, token update", "null", false, true},
        {"A's user, then B signs in", userJson(userA), true, false},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        FakeServer each;
        client = std::make_shared<protocol::Client>(each.url());
        session = std::make_shared<app_test::FakeSessionManager>();
        root = makeRoot();
        // The first reply settles the state for A, and the second fails the load started by the
        // token update or by the sign-in of B.
        each.reply("user", "findSelf", {.body = row.first});
        each.reply("user", "findSelf", {.status = 500, .body = ""});
        session->signIn(userA);
        watchUser();
        ASSERT_TRUE(waitUntil([&] { return user().hasData(); }));
        // A copy, because it is compared later with what user() returns after the reload.
        const UserValue answered = user();
        app_test::LogCapture log;
        if (row.switchAccount)
            session->signIn(userB);
        else
            session->refresh(QStringLiteral("t2"));
        if (row.keeps) {
            // The state is expected not to change, so the log line is the sign that the reload has
            // failed. Comparing sooner would pass without testing anything.
            ASSERT_TRUE(waitUntil([&] { return !log.lines().isEmpty(); }));
            EXPECT_EQ(log.lines(), QStringList{QStringLiteral(
                                       "UserState listener error: Internal server error")});
            EXPECT_TRUE(user() == answered);
        } else {
            // B's load failed and B has no answer to fall back on, so the error must come without
            // A's user.
            ASSERT_TRUE(waitUntil([&] { return user().hasError(); }));
            EXPECT_FALSE(user().hasValue());
        }
        subscription.close();
    }
}

TEST_F(UserStateTest, FollowsTheSessionWithoutShowingLoading) {
    // Watched while signed out, so the first entry in the history is the answer without a user.
    watchUser();
    server.reply("user", "findSelf", {.body = userJson(userA)});
    server.reply("user", "findSelf", {.body = userJson(userB)});
    session->signIn(userA);
    ASSERT_TRUE(waitUntil([&] { return userId() == userA; }));
    session->signIn(userB);
    ASSERT_TRUE(waitUntil([&] { return userId() == userB; }));
    session->signOut();
    EXPECT_TRUE(isDataNone());
    for (const UserValue &value : history)
        EXPECT_FALSE(value.isLoading()) << "a session change showed a loading state";
    // None at the start, then A, then B, then none after the sign-out, with no state in between.
    EXPECT_EQ(history.size(), 4u);
}

// The restore at start and the refreshed token stored right after it notify one after the
// other; the load already on its way answers both.
TEST_F(UserStateTest, NotificationsDuringALoadShareIt) {
    // Holding the reply keeps the first load open while the token update arrives.
    server.reply("user", "findSelf", {.body = userJson(userA), .held = true});
    watchUser();
    session->signIn(userA);
    session->refresh(QStringLiteral("t2"));
    // A second request would still pass this wait; the count below is what would report it.
    ASSERT_TRUE(waitUntil([&] { return server.heldReplies() >= 1; }));
    server.releaseHeld();
    ASSERT_TRUE(waitUntil([&] { return userId() == userA; }));
    EXPECT_EQ(requestsOf("findSelf"), 1);

    // Once answered, a token update loads again, and a switch of account does not wait for
    // the earlier account's load.
    server.replyAlways("user", "findSelf", {.body = userJson(userA), .held = true});
    server.reply("user", "findSelf", {.body = userJson(userB)});
    session->refresh(QStringLiteral("t3"));
    // A's new load is now open and stays unanswered, so the sign-in that follows happens in the
    // middle of it.
    ASSERT_TRUE(waitUntil([&] { return server.heldReplies() == 1; }));
    session->signIn(userB);
    ASSERT_TRUE(waitUntil([&] { return userId() == userB; }));
    // One load shared by the first two notifications, one for t3, and one for B.
    EXPECT_EQ(requestsOf("findSelf"), 3);
}

TEST_F(UserStateTest, AListenerFailureKeepsThePreviousUser) {
    session->signIn(userA);
    server.reply("user", "findSelf", {.body = userJson(userA)});
    // The second reply refuses the reload that the token update starts.
    server.reply("user", "findSelf", {.status = 403, .body = ""});
    watchUser();
    ASSERT_TRUE(waitUntil([&] { return userId() == userA; }));
    app_test::LogCapture log;
    session->refresh(QStringLiteral("t2"));
    // The user stays the same on a failure, so the log line has to serve as the sign that the load
    // has ended.
    ASSERT_TRUE(waitUntil([&] { return !log.lines().isEmpty(); }));
    EXPECT_EQ(log.lines(), QStringList{QStringLiteral("UserState listener error: Forbidden")});
    EXPECT_EQ(userId(), userA);
}

TEST_F(UserStateTest, ASignInRestartsTheGivenProvidersOnceASessionBegins) {
    int builds = 0;
    // Stands in for a provider that must start afresh with a new session. It returns how often it
    // was built, so a restart can be counted.
    const state::Provider<int> streamProbe("streamProbe",
                                           [&builds](state::Ref &) { return ++builds; });
    // The state is given the probe as the one provider to restart at a sign-in.
    root = makeRoot({app::userStateProvider.overrideWith([&streamProbe] {
        return std::make_shared<app::UserState>(
            std::vector<const state::ProviderBase *>{&streamProbe});
    })});
    // Keeps the probe in use, so that a restart is followed by a new build without the test
    // reading it.
    auto probeWatch = root->listen(streamProbe, [](const int *, const int &) {});
    watchUser();
    server.reply("user", "findSelf", {.body = userJson(userA)});
    EXPECT_EQ(builds, 1);
    session->signIn(userA);
    // Lets queued work run before the count is read.
    QCoreApplication::processEvents();
    EXPECT_EQ(builds, 2) << "a sign-in restarts the stream";
    session->refresh(QStringLiteral("t2"));
    QCoreApplication::processEvents();
    EXPECT_EQ(builds, 2) << "a token update is no new session";
    session->signOut();
    session->signIn(userA);
    QCoreApplication::processEvents();
    // The sign-out and the sign-in add one build between them. The same account signing in again
    // after a sign-out is a new session, so the user id alone doesn't decide.
    EXPECT_EQ(builds, 3);
}

TEST_F(UserStateTest, AddUserShowsAReloadThenTheNewUserAndRestoresTheSession) {
    session->signIn(userA);
    server.reply("user", "findSelf", {.body = userJson(userA)});
    watchUser();
    ASSERT_TRUE(waitUntil([&] { return userId() == userA; }));
    // Keeps the pointer to the earlier user, to compare it with what the loading state still
    // carries.
    const auto before = *user().value();

    server.reply("user", "addUser", {.body = userJson(userA, true)});
    auto adding = root->notifier(app::userStateProvider)
                      .addUser(QStringLiteral("INV"), true, std::nullopt, QStringLiteral("utm"));
    // The reload shows as soon as addUser has been called, before the task is awaited.
    EXPECT_TRUE(user().isLoading());
    EXPECT_EQ(user().value(), std::optional(before)) << "the reload keeps the previous user";
    awaitTask(std::move(adding));
    ASSERT_TRUE(user().hasData());
    ASSERT_NE(*user().value(), nullptr);
    EXPECT_EQ((*user().value())->authorId, userA);
    // The session is restored once as part of adding the user; the test itself doesn't call for
    // it.
    EXPECT_EQ(session->restores, 1);
    // Request 0 was the load of the user, so request 1 is the call under test.
    const auto body = QJsonDocument::fromJson(server.requests().at(1).body).object();
    EXPECT_EQ(body.value("isAuthor"), true);
    EXPECT_EQ(body.value("inviteCode"), QStringLiteral("INV"));
    EXPECT_EQ(body.value("utmContent"), QStringLiteral("utm"));
    // QJsonObject::value() gives an undefined value for a missing key, and isNull() is false for
    // that. So these two lines demand that both keys are sent with an explicit null.
    EXPECT_TRUE(body.value("pilotEnrollmentToken").isNull());
    EXPECT_TRUE(body.value("initialAuthorId").isNull());
}

TEST_F(UserStateTest, AFailedAddUserLeavesTheStateExactlyAsItWas) {
    session->signIn(userA);
    server.reply("user", "findSelf", {.body = "null"});  // no role chosen yet
    watchUser();
    ASSERT_TRUE(waitUntil([&] { return isDataNone(); }));
    // A copy of the whole value. The loading state shown during the call must be undone completely
    // after each failure below.
    const UserValue kept = user();

    server.reply(
        "user", "addUser",
        {.status = 500,
         .body =
             R"({"className":"ServerException","data":{"message":"邀请码无效","errorType":"InvalidOperationError"}})"});
    // For the second attempt: the server accepts the new user, so the failure can come only from
    // the session restore.
    server.reply("user", "addUser", {.body = userJson(userA, true)});
    // A catch block is used because the message has to be compared too. It must be the text from
    // the server's reply, unchanged.
    try {
        awaitTask(root->notifier(app::userStateProvider)
                      .addUser(QStringLiteral("BAD"), false, std::nullopt, std::nullopt));
        ADD_FAILURE() << "addUser did not fail";
    } catch (const protocol::ServerException &error) {
        EXPECT_EQ(error.message, QStringLiteral("邀请码无效"));
    }
    EXPECT_TRUE(user() == kept);

    // The new user has already arrived when the restore fails, so it may be put into the state
    // only after the restore has succeeded.
    session->failRestore = true;
    EXPECT_THROW(awaitTask(root->notifier(app::userStateProvider)
                               .addUser(std::nullopt, true, std::nullopt, std::nullopt)),
                 std::runtime_error);
    EXPECT_TRUE(user() == kept) << "a failed session restore put the new user in";

    // The server takes the role as a required boolean; without one nothing is sent.
    const auto sent = requestsOf("addUser");
    // The missing role is found before the call is made, which the unchanged number of requests
    // confirms.
    EXPECT_THROW(awaitTask(root->notifier(app::userStateProvider)
                               .addUser(std::nullopt, std::nullopt, std::nullopt, std::nullopt)),
                 std::invalid_argument);
    EXPECT_EQ(requestsOf("addUser"), sent);
    EXPECT_TRUE(user() == kept);
}

TEST_F(UserStateTest, AnAnswerForAnEarlierSessionIsDropped) {
    // A's user leaves the server late, B's later still: A's lands while B's session runs.
    server.reply("user", "findSelf", {.body = userJson(userA), .delay = 200ms});
    // The first reply is due 200 ms after A's request and this one 600 ms after B's, so A's
    // arrives while B's load is still open.
    server.reply("user", "findSelf", {.body = userJson(userB), .delay = 600ms});
    session->signIn(userA);
    watchUser();
    // Makes sure that A's request took the first reply before the session changes.
    ASSERT_TRUE(waitUntil([&] { return requestsOf("findSelf") == 1; }));
    session->signOut();
    // The sign-out is answered at once and doesn't wait for the load that is still open.
    EXPECT_TRUE(isDataNone());
    session->signIn(userB);
    ASSERT_TRUE(waitUntil([&] { return userId() == userB; }));
    // Looks through the whole history, since A's user might have been shown for a moment and then
    // replaced by B's.
    for (const UserValue &value : history)
        EXPECT_FALSE(value.hasData() && *value.value() && (*value.value())->authUserId == userA)
            << "A's user was shown after A signed out";
}

// ---- The per-user reset and the plain providers ---------------------------------------------

TEST_F(SessionScope, AppKeyResetGivesANewKeyAndKeepsEveryProvidersState) {
    auto root = makeRoot();
    // These are the starting values. The ones set further down differ from them, so a state that
    // the key reset had rebuilt would show.
    EXPECT_EQ(root->read(app::isAuthorProvider), false);
    EXPECT_EQ(root->read(app::registerAuthorSelectionProvider), std::nullopt);
    EXPECT_EQ(root->read(app::signedHomePageIndexProvider), 1);

    root->notifier(app::isAuthorProvider).setState(true);
    root->notifier(app::registerAuthorSelectionProvider).setState(false);
    root->notifier(app::signedHomePageIndexProvider).setState(2);
    const auto user = root->read(app::userStateProvider);

    // Counts notifications: the listener isn't called for the current key, so three resets must
    // give exactly three.
    int keyChanges = 0;
    auto keyWatch =
        root->listen(app::appKeyProvider, [&](const auto *, const auto &) { ++keyChanges; });
    const app::AppScopeKey first = root->read(app::appKeyProvider);
    // Holds each key seen so far. A new key is compared with all of them, as keys that merely
    // alternated between two values would differ from the previous one each time.
    std::vector<app::AppScopeKey> seen{first};
    for (int round = 0; round < 3; ++round) {
        root->notifier(app::appKeyProvider).reset();
        const app::AppScopeKey next = root->read(app::appKeyProvider);
        for (const auto &earlier : seen)
            EXPECT_NE(next, earlier) << "a key came again";
        seen.push_back(next);
    }
    EXPECT_EQ(keyChanges, 3);

    // The inner scope the application view runs in has no overrides: it sees the root's states.
    auto inner = root->child();
    EXPECT_EQ(inner->read(app::isAuthorProvider), true);
    EXPECT_EQ(inner->read(app::registerAuthorSelectionProvider), false);
    EXPECT_EQ(inner->read(app::signedHomePageIndexProvider), 2);
    EXPECT_TRUE(inner->read(app::userStateProvider) == user);
    // Reading through the inner scope must lead to the root's state. A copy of its own would start
    // from the defaults and lose the values set above.
    EXPECT_FALSE(inner->holds(app::isAuthorProvider)) << "the inner scope made its own copy";
}

}  // namespace
