/*
 * Covers the seat fee estimate, from price formatting and the local formula up to the controller
 * that asks a server for a quote. The first tests call plain functions and copy states; the rest
 * run a session against a fake server and a fake clock. There a synchronised map starts a
 * debounce, its end sends the request, and the reply is kept only while its request is the latest
 * and its input key still matches. Tests therefore register replies first, advance the clock, and
 * then wait for the reply to come in.
 */
#include "edit_mindmap_session.h"
#include "protocol/client/client.h"
#include "protocol/features/spectrum/production/production.h"
#include "services/core/core_providers.h"
#include "shared/authoring/seat_fee_estimate_controller.h"
#include "shared/authoring/seat_fee_estimate_utils.h"
#include "support/await_task.h"
#include "support/drain_events.h"
#include "support/fake_clock.h"
#include "support/fake_server.h"

#include <nlohmann/json.hpp>

using namespace std::chrono_literals;
using namespace edit_mindmap_test;
using test_support::drainEvents;
using test_support::FakeClock;
using test_support::FakeServer;
using test_support::waitUntil;

namespace {

TEST(SeatFeeFormat, YuanAndPoints) {
    // Values very near a whole number print without decimals: 2.99995 is 0.00005 away and gives
    // ¥3. 7.0002 is 0.0002 away, outside that tolerance, and gives ¥7.0. Other values are rounded
    // to one decimal, so 12.34 becomes ¥12.3.
    const struct {
        double yuan;
        const char *expected;
    } yuanRows[] = {
        {2.99995, "¥3"}, {2.5, "¥2.5"},    {3.0, "¥3"},
        {0.0, "¥0"},     {12.34, "¥12.3"}, {7.0002, "¥7.0"},
    };
    for (const auto &row : yuanRows)
        EXPECT_EQ(formatYuan(row.yuan), QString::fromUtf8(row.expected)) << row.yuan;

    // Ten points make one yuan, so 36 points print as ¥3.6 and 105 as ¥10.5. Negative points are
    // shown as zero.
    const struct {
        int points;
        const char *yuan;
        const char *perSeat;
    } pointRows[] = {
        {36, "¥3.6", "¥3.6/人"}, {20, "¥2", "¥2/人"},        {0, "¥0", "¥0/人"},
        {-5, "¥0", "¥0/人"},     {105, "¥10.5", "¥10.5/人"}, {1000, "¥100", "¥100/人"},
    };
    for (const auto &row : pointRows) {
        EXPECT_EQ(formatYuanFromPoints(row.points), QString::fromUtf8(row.yuan)) << row.points;
        EXPECT_EQ(formatSeatFeePerSeatFromPoints(row.points), QString::fromUtf8(row.perSeat))
            << row.points;
    }
}

TEST(SeatFeeFigures, LocalPointsAndKeys) {
    // The rows fit 20 points plus one per node plus half the problems, rounded up: 12 nodes and 7
    // problems give 20 + 12 + 4 = 36. Negative counts add nothing, so -4 and -9 leave the base of
    // 20.
    const struct {
        int nodes;
        int problems;
        int points;
    } rows[] = {
        {12, 7, 36}, {0, 0, 20}, {1, 1, 22}, {3, 2, 24}, {-4, -9, 20}, {10, 11, 36},
    };
    for (const auto &row : rows)
        EXPECT_EQ(calculateSeatFeeLocalPoints(row.nodes, row.problems), row.points)
            << row.nodes << " nodes, " << row.problems << " problems";

    SeatFeeEstimateInput input{
        .spectrumId = 7, .remoteSynced = true, .nodeCount = 3, .problemCount = 5};
    // The sync flag is part of the key, so the same map gets another key once it has local
    // changes. A missing spectrum id is spelled out rather than left blank.
    EXPECT_EQ(input.inputKey(), "7:3:5:synced");
    input.remoteSynced = false;
    input.spectrumId.reset();
    EXPECT_EQ(input.inputKey(), "no-spectrum:3:5:local");
}

TEST(SeatFeeState, GettersAndCopy) {
    // Even without an input the state yields a usable figure, the base of 20 points.
    const auto &none = SeatFeeEstimateState::unavailable();
    EXPECT_FALSE(none.available);
    EXPECT_EQ(none.inputKey, "unavailable");
    EXPECT_EQ(none.localEstimatePoints, 20);
    EXPECT_EQ(none.perSeatPoints(), 20);
    EXPECT_EQ(none.source(), SeatFeeEstimateSource::local);

    auto quoting = SeatFeeEstimateState::fromInput({.spectrumId = 7,
                                                    .remoteSynced = true,
                                                    .nodeCount = 2,
                                                    .problemCount = 1,
                                                    .localPoints = 23});
    // A synchronised input counts as quoting from the start, before any request has gone out.
    EXPECT_TRUE(quoting.isQuoting);
    EXPECT_EQ(quoting.quoteStatusHint(), "精算中...");

    auto quote = std::make_shared<protocol::SeatFeeQuoteResult>();
    quote->seatFeePoints = 41;
    const auto at = FakeClock::start;
    // The empty optional is an argument in its own right: it says there is no error, which is not
    // the same as leaving the argument out.
    const auto quoted = quoting.copyWith(at, quote, std::optional<QString>{});
    // Being given a quote ends the quoting state, although the copy was not told so separately.
    EXPECT_FALSE(quoted.isQuoting);
    EXPECT_EQ(quoted.quotedAt, at);
    EXPECT_EQ(quoted.source(), SeatFeeEstimateSource::server);
    EXPECT_EQ(quoted.sourceLabel(), "精算");
    EXPECT_EQ(quoted.basisHint(), "已含媒体加价");
    EXPECT_EQ(quoted.quoteStatusHint(), "精算已更新");
    // The server's 41 now takes precedence, while the local 23 is kept beside it for when the
    // quote is dropped.
    EXPECT_EQ(quoted.perSeatPoints(), 41);
    EXPECT_EQ(quoted.inputKey, quoting.inputKey);
    EXPECT_EQ(quoted.localEstimatePoints, 23);

    // Omitted fields are kept; given ones may be set to nothing.
    const auto kept = quoted.copyWith();
    EXPECT_EQ(kept.serverQuote, quote);
    EXPECT_EQ(kept.quotedAt, at);
    // The empty values carry their full types so that they count as given and clear the quote and
    // its time. Leaving them out would keep both, as the copy above shows.
    const auto failed =
        quoted.copyWith(std::optional<std::chrono::system_clock::time_point>{}, SeatFeeQuotePtr{},
                        std::optional<QString>(QStringLiteral("精算暂不可用")));
    EXPECT_FALSE(failed.serverQuote);
    EXPECT_FALSE(failed.quotedAt);
    // With the quote gone, the label and basis fall back to the local estimate, but the status
    // hint shows the error first.
    EXPECT_EQ(failed.quoteStatusHint(), "精算暂不可用");
    EXPECT_EQ(failed.sourceLabel(), "估算");
    EXPECT_EQ(failed.basisHint(), "不含媒体加价，发布前会精算");
    // An empty error reads as none.
    EXPECT_EQ(failed.copyWith({}, {}, std::optional<QString>(QString())).quoteStatusHint(),
              "基于当前编辑即时估算");
}

// The reply is written by the protocol type's own toJson. The points are the one figure that
// varies, so a test can tell which reply was taken, such as 111 or 333.
QByteArray quoteReply(int points) {
    protocol::SeatFeeQuoteResult quote;
    quote.seatFeePoints = points;
    quote.nodeCount = 3;
    quote.problemCount = 2;
    quote.totalMediaBytes = 2048;
    quote.mediaSurcharge = 4;
    return QByteArray::fromStdString(quote.toJson().dump());
}

// Three nodes, two problems between them (the section counts its own).
EditSpectrumPtr seatFeeSpectrum() {
    // B hangs under S and is not a root. Three nodes and two problems give the key "7:3:2:synced"
    // and a local estimate of 20 + 3 + 1 = 24.
    auto section = makeNode("S", {"B"}, {problemWith(QUuid::createUuid())});
    section->kind = protocol::ServerNodeKind::section;
    return makeEditSpectrum(
        {makeNode("A", {}, {problemWith(QUuid::createUuid())}), section, makeNode("B")},
        idsOf({"A", "S"}));
}

class SeatFeeEstimateTest : public ::testing::Test {
protected:
    SeatFeeEstimateTest() {
        protocol::ClientTimeouts timeouts;
        timeouts.connection = 2s;
        timeouts.replyStart = 2s;
        // Made once per test and shared, so a second start() keeps the same client and server
        // under a new session.
        client = std::make_shared<protocol::Client>(server.url(), timeouts);
        start();
    }

    void start(std::vector<state::Override> more = {}) {
        // The subscription goes first, since the session it belongs to is replaced below.
        subscription = {};
        more.push_back(app::clientProvider.overrideWithValue(client));
        // Passed as a pointer to the fixture's clock, so the clock has to outlive the session.
        more.push_back(app::clockProvider.overrideWithValue(&clock));
        session = std::make_unique<Session>(seatFeeSpectrum(), std::move(more));
        watch();
    }

    void watch() {
        subscription = session->container()->listen(authoring::seatFeeEstimateProvider,
                                                    [](const auto *, const auto &) {});
    }
    const SeatFeeEstimateState &estimate() {
        return session->container()->read(authoring::seatFeeEstimateProvider);
    }
    // A quote in flight holds its controller, so the controller's owners tell when every
    // quote has ended, a dropped one included.
    std::weak_ptr<SeatFeeEstimateController> controller() {
        // A weak pointer adds nothing to use_count(), so the tests can read the number of real
        // owners from it.
        return session->container()->notifier(seatFeeEstimateProvider).weak_from_this();
    }
    int quoteRequests() const {
        int count = 0;
        // Adds one for each matching request, so calls to other methods would not disturb the
        // count.
        for (const auto &request : server.requests())
            count += request.method == "quoteSeatFeeBySpectrum";
        return count;
    }
    // The same map with one more node, as the server now holds it.
    void resetSyncedWithExtraNode(const QString &name) {
        // Each call adds one node and with it changes the input key, for example from
        // "7:3:2:synced" to "7:4:2:synced". The true passed to resetHistory marks the new base as
        // synchronised.
        auto history = std::make_shared<History>(session->history());
        history->nodes = history->nodes.append(makeNode(name));
        history->rootOrder.push_back(idOf(name));
        session->notifier().resetHistory({history}, session->state().spectrumSource(), true, {});
    }
    void resetToSpectrum(const History &base) {
        session->notifier().resetHistory({std::make_shared<History>(base)},
                                         session->state().spectrumSource(), true, {});
    }

    // Members are destroyed in reverse order: subscription, session and client go before the clock
    // and the server they use.
    FakeServer server;
    FakeClock clock;
    std::shared_ptr<protocol::Client> client;
    std::unique_ptr<Session> session;
    state::Subscription subscription;
};

TEST_F(SeatFeeEstimateTest, SyncedMapIsQuotedAfterTheDebounce) {
    server.reply("spectrumAccess", "quoteSeatFeeBySpectrum", {.body = quoteReply(57)});
    ASSERT_TRUE(session->state().remoteSynced());
    EXPECT_TRUE(estimate().available);
    EXPECT_EQ(estimate().inputKey, "7:3:2:synced");
    EXPECT_EQ(estimate().localEstimatePoints, 3 + 20 + 1);
    // Nothing has been sent yet; the state already reads as quoting during the debounce.
    EXPECT_TRUE(estimate().isQuoting);
    EXPECT_EQ(estimate().quoteStatusHint(), "精算中...");

    // One millisecond short of the 800 ms debounce nothing may reach the server; the next
    // millisecond releases the request.
    clock.advance(799ms);
    drainEvents();
    EXPECT_EQ(server.requests().size(), 0);
    clock.advance(1ms);
    // The reply does not arrive by moving the fake clock, so it has to be waited for.
    ASSERT_TRUE(waitUntil([&] { return !estimate().isQuoting; }));

    ASSERT_EQ(server.requests().size(), 1);
    const auto &request = server.requests().first();
    EXPECT_EQ(request.verb, "POST");
    EXPECT_EQ(request.path, "/spectrumAccess");
    EXPECT_EQ(request.body, R"({"spectrumId":7,"method":"quoteSeatFeeBySpectrum"})");

    const auto &quoted = estimate();
    ASSERT_TRUE(quoted.serverQuote);
    EXPECT_EQ(quoted.serverQuote->seatFeePoints, 57);
    EXPECT_EQ(quoted.serverQuote->mediaSurcharge, 4);
    // The time comes from the injected clock, which stands still during the wait, so an exact
    // comparison holds.
    EXPECT_EQ(quoted.quotedAt, clock.now());
    EXPECT_EQ(quoted.perSeatPoints(), 57);
    EXPECT_EQ(formatSeatFeePerSeatFromPoints(quoted.perSeatPoints()), "¥5.7/人");
    EXPECT_EQ(quoted.quoteStatusHint(), "精算已更新");

    // A local save and the sync's in-flight flag change none of the figures: the quote stays
    // and nothing more is asked.
    session->notifier().markLocalSaved();
    session->notifier().setOnloading(true);
    session->notifier().setOnloading(false);
    // Well past the 800 ms debounce, so a timer wrongly started by the three calls above would
    // have fired by now.
    clock.advance(2s);
    drainEvents();
    EXPECT_EQ(quoteRequests(), 1);
    EXPECT_EQ(estimate().serverQuote, quoted.serverQuote);
}

TEST_F(SeatFeeEstimateTest, AnEditDropsTheQuoteUntilSyncedAgain) {
    // Registered once, yet it answers both requests of this test.
    server.reply("spectrumAccess", "quoteSeatFeeBySpectrum", {.body = quoteReply(57)});
    clock.advance(800ms);
    ASSERT_TRUE(waitUntil([&] { return estimate().serverQuote != nullptr; }));

    // The edit changes the node count and the sync state together, so the quote no longer belongs
    // to the current key and is dropped at once.
    session->notifier().addNode(makeNode("N"), 1);
    EXPECT_EQ(estimate().inputKey, "7:4:2:local");
    EXPECT_FALSE(estimate().serverQuote);
    EXPECT_FALSE(estimate().isQuoting);
    EXPECT_EQ(estimate().sourceLabel(), "估算");
    EXPECT_EQ(estimate().quoteStatusHint(), "基于当前编辑即时估算");
    clock.advance(2s);
    drainEvents();
    EXPECT_EQ(quoteRequests(), 1);

    // Undoing back to the synchronised base asks again.
    session->notifier().undo();
    // The key equals the one quoted before, but the dropped quote is not brought back; a new
    // request is made.
    EXPECT_EQ(estimate().inputKey, "7:3:2:synced");
    EXPECT_TRUE(estimate().isQuoting);
    clock.advance(800ms);
    ASSERT_TRUE(waitUntil([&] { return quoteRequests() == 2 && !estimate().isQuoting; }));
    EXPECT_TRUE(estimate().serverQuote);
}

TEST_F(SeatFeeEstimateTest, LocalMapIsNeverQuoted) {
    // 12 nodes and 7 problems, none synchronised.
    QList<std::shared_ptr<protocol::ServerNode>> nodes;
    QStringList roots;
    for (int i = 0; i < 12; ++i) {
        QList<std::shared_ptr<protocol::Problem>> problems;
        // The first seven nodes get one problem each. Half of an odd 7 rounds up to 4, so the
        // estimate is 20 + 12 + 4 = 36.
        if (i < 7)
            problems.push_back(problemWith(std::nullopt, QStringLiteral("题")));
        nodes.push_back(makeNode(QString::number(i), {}, problems));
        roots.push_back(QString::number(i));
    }
    auto history = std::make_shared<History>(session->history());
    history->nodes = NodeSequence::fromNodes(nodes);
    history->rootOrder = idsOf(roots);
    // The false marks the new base as not synchronised, which is what keeps the controller from
    // asking.
    session->notifier().resetHistory({history}, session->state().spectrumSource(), false, {});

    const auto &local = estimate();
    EXPECT_EQ(local.nodeCount, 12);
    EXPECT_EQ(local.problemCount, 7);
    EXPECT_EQ(local.localEstimatePoints, 36);
    EXPECT_FALSE(local.remoteSynced);
    EXPECT_FALSE(local.isQuoting);
    EXPECT_EQ(formatSeatFeePerSeatFromPoints(local.perSeatPoints()), "¥3.6/人");
    EXPECT_EQ(local.sourceLabel(), "估算");
    EXPECT_EQ(local.basisHint(), "不含媒体加价，发布前会精算");
    EXPECT_EQ(local.quoteStatusHint(), "基于当前编辑即时估算");
    // Far beyond the debounce, to show that no request was merely late.
    clock.advance(5s);
    drainEvents();
    EXPECT_EQ(quoteRequests(), 0);
}

TEST_F(SeatFeeEstimateTest, ABurstOfChangesGivesOneRequest) {
    server.reply("spectrumAccess", "quoteSeatFeeBySpectrum", {.body = quoteReply(30)});
    // Each change restarts the debounce. X comes at 500 ms and Y at 1000 ms, so the timers due at
    // 800 and 1300 ms never send anything, and the one request goes out at 1800 ms.
    clock.advance(500ms);
    resetSyncedWithExtraNode("X");
    clock.advance(500ms);
    resetSyncedWithExtraNode("Y");
    clock.advance(799ms);
    drainEvents();
    EXPECT_EQ(quoteRequests(), 0);
    clock.advance(1ms);
    ASSERT_TRUE(waitUntil([&] { return !estimate().isQuoting; }));
    EXPECT_EQ(quoteRequests(), 1);
    EXPECT_EQ(estimate().inputKey, "7:5:2:synced");
    EXPECT_TRUE(estimate().serverQuote);
}

TEST_F(SeatFeeEstimateTest, LateRepliesAreDropped) {
    // Taken by value, since the session's history is replaced below and this one has to be
    // restored.
    const History base = session->history();
    // Replies are used in the order registered: the first request gets 111, held back until
    // released, and the second gets 333.
    server.reply("spectrumAccess", "quoteSeatFeeBySpectrum",
                 {.body = quoteReply(111), .held = true});
    server.reply("spectrumAccess", "quoteSeatFeeBySpectrum", {.body = quoteReply(333)});
    const auto quoting = controller();
    // The number of owners with no quote in flight, though the debounce is already running. A
    // quote in flight adds exactly one.
    const long idle = quoting.use_count();
    clock.advance(800ms);
    ASSERT_TRUE(waitUntil([&] { return server.heldReplies() == 1; }));
    EXPECT_EQ(quoting.use_count(), idle + 1);

    // Away and back to the same figures: the first request's key matches again, but a newer
    // request has started.
    resetSyncedWithExtraNode("X");
    resetToSpectrum(base);
    EXPECT_EQ(estimate().inputKey, "7:3:2:synced");
    server.releaseHeld();
    // A dropped reply leaves no trace in the state, so the return to the idle owner count is the
    // sign that it was handled.
    ASSERT_TRUE(waitUntil([&] { return quoting.use_count() == idle; })) << "the late reply is in";
    drainEvents();
    EXPECT_FALSE(estimate().serverQuote);
    // The debounce begun by the last reset is still waiting, because the clock has not moved
    // since.
    EXPECT_TRUE(estimate().isQuoting);

    clock.advance(800ms);
    ASSERT_TRUE(waitUntil([&] { return !estimate().isQuoting; }));
    ASSERT_TRUE(estimate().serverQuote);
    // 333 shows that the quote came from the second request and not from the held reply.
    EXPECT_EQ(estimate().serverQuote->seatFeePoints, 333);
}

TEST_F(SeatFeeEstimateTest, AReplyForAnotherInputIsDropped) {
    server.reply("spectrumAccess", "quoteSeatFeeBySpectrum",
                 {.body = quoteReply(111), .held = true});
    const auto quoting = controller();
    const long idle = quoting.use_count();
    clock.advance(800ms);
    ASSERT_TRUE(waitUntil([&] { return server.heldReplies() == 1; }));
    EXPECT_EQ(quoting.use_count(), idle + 1);
    // The edit turns the key from "7:3:2:synced" into "7:4:2:local" while the reply is held, so
    // the reply no longer fits the input.
    session->notifier().addNode(makeNode("N"), 1);
    server.releaseHeld();
    ASSERT_TRUE(waitUntil([&] { return quoting.use_count() == idle; })) << "the reply is in";
    drainEvents();
    EXPECT_EQ(estimate().inputKey, "7:4:2:local");
    EXPECT_FALSE(estimate().serverQuote);
    // Dropping a reply is not a failure and must leave no error behind.
    EXPECT_FALSE(estimate().quoteError);
}

TEST_F(SeatFeeEstimateTest, AFailedQuoteIsAskedAgainOnTheNextNotification) {
    // The first request fails and the second succeeds, in the order registered.
    server.reply("spectrumAccess", "quoteSeatFeeBySpectrum", {.status = 500, .body = "boom"});
    server.reply("spectrumAccess", "quoteSeatFeeBySpectrum", {.body = quoteReply(44)});
    clock.advance(800ms);
    ASSERT_TRUE(waitUntil([&] { return !estimate().isQuoting; }));
    EXPECT_EQ(estimate().quoteError, "精算暂不可用");
    EXPECT_EQ(estimate().quoteStatusHint(), "精算暂不可用");
    EXPECT_FALSE(estimate().serverQuote);
    EXPECT_FALSE(estimate().quotedAt);
    // Without a quote the price falls back to the local estimate, so a failure still leaves a
    // figure to show.
    EXPECT_EQ(estimate().perSeatPoints(), estimate().localEstimatePoints);

    // This changes none of the figures. After a good quote it asks for nothing, but after a failed
    // one any such notification starts a new debounce.
    session->notifier().setOnloading(true);
    clock.advance(800ms);
    ASSERT_TRUE(waitUntil([&] { return estimate().serverQuote != nullptr; }));
    EXPECT_EQ(quoteRequests(), 2);
    EXPECT_EQ(estimate().serverQuote->seatFeePoints, 44);
    EXPECT_FALSE(estimate().quoteError);
}

TEST_F(SeatFeeEstimateTest, AControllerGoneWhileAskingStartsOverWhenWatchedAgain) {
    server.reply("spectrumAccess", "quoteSeatFeeBySpectrum",
                 {.body = quoteReply(111), .held = true});
    clock.advance(800ms);
    ASSERT_TRUE(waitUntil([&] { return server.heldReplies() == 1; }));
    const auto gone = controller();
    // The container lets go of the controller, but the request in flight still owns it, so it
    // lives until the reply is in.
    subscription = {};
    ASSERT_TRUE(waitUntil([&] { return !session->container()->holds(seatFeeEstimateProvider); }));
    EXPECT_FALSE(gone.expired()) << "the quote in flight still holds it";
    server.releaseHeld();
    ASSERT_TRUE(waitUntil([&] { return gone.expired(); })) << "the reply is in";
    drainEvents();
    // A fresh controller starts over.
    watch();
    EXPECT_FALSE(estimate().serverQuote);
    EXPECT_TRUE(estimate().isQuoting);
    // One alarm is the new controller's debounce; the old controller has left none behind.
    EXPECT_EQ(clock.pendingAlarms(), 1);
}

TEST_F(SeatFeeEstimateTest, TheDebounceCanBeGiven) {
    // Replaces the session made in the constructor, which used the default debounce.
    start({authoring::seatFeeQuoteDebounceProvider.overrideWithValue(300ms)});
    server.reply("spectrumAccess", "quoteSeatFeeBySpectrum", {.body = quoteReply(25)});
    // 300 ms pass in all, short of the default 800 ms, so the request can only come from the given
    // delay.
    clock.advance(299ms);
    drainEvents();
    EXPECT_EQ(quoteRequests(), 0);
    clock.advance(1ms);
    ASSERT_TRUE(waitUntil([&] { return !estimate().isQuoting; }));
    EXPECT_EQ(quoteRequests(), 1);
    EXPECT_EQ(estimate().perSeatPoints(), 25);
}

}  // namespace
