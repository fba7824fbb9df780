// The learner's state against the fake server: the learning copies in the server's order and
// reloaded after an invalidation; the product search with its access snapshot (both calls in
// flight together, later entries winning), stale searches dropped, the two-pass access refresh
// on the fake clock, and access requests byte for byte.

#include "app_fakes.h"
#include "learning_records.h"
#include "services/core/core_providers.h"
#include "services/core/errors/error_text.h"
#include "services/learner/search_spectrum_product.h"
#include "services/learner/viewer_client_state.h"
#include "support/await_task.h"
#include "support/drain_events.h"
#include "support/fake_clock.h"
#include "support/fake_server.h"

#include <gtest/gtest.h>

namespace {

using learner::ProductAccess;
using learning_records::accessRequest;
using learning_records::learningCopy;
using learning_records::listJson;
using learning_records::product;
using protocol::AccessRequestStatus;
using test_support::FakeServer;
using test_support::waitUntil;

QByteArray copiesJson(const QList<std::shared_ptr<protocol::LearningSpectrum>> &copies) {
    return listJson<protocol::LearningSpectrum>(copies);
}
QByteArray requestsJson(const QList<std::shared_ptr<protocol::SpectrumAccessRequest>> &list) {
    return listJson<protocol::SpectrumAccessRequest>(list);
}
QByteArray productsJson(const QList<std::shared_ptr<protocol::SpectrumProductSearchResult>> &list) {
    return listJson<protocol::SpectrumProductSearchResult>(list);
}

// The member order matters: client takes its address from server, and root is built from client
// and a raw pointer to clock, so these must be declared first. Members are destroyed in reverse
// order, which keeps the clock alive until the container is gone.
class LearnerStateTest : public ::testing::Test {
protected:
    // Runs while all the members still exist. The subscription is closed before the container is
    // disposed, and the drain lets work left in the event queue run while the server and the clock
    // are still there.
    void TearDown() override {
        watch.close();
        root->dispose();
        test_support::drainEvents();
    }

    // Counts over every request since the fixture was built, as nothing here resets the server's
    // record. Expected numbers are therefore running totals, not calls since the last step. The
    // endpoint is not compared, just the method name.
    int calls(const char *method) const {
        int count = 0;
        for (const auto &request : server.requests())
            count += request.method == QLatin1String(method) ? 1 : 0;
        return count;
    }
    QList<QByteArray> bodies(const char *method) const {
        QList<QByteArray> result;
        for (const auto &request : server.requests())
            if (request.method == QLatin1String(method))
                result << request.body;
        return result;
    }

    // The search, kept alive by a watcher.
    learner::SearchSpectrumProductNotifier &search() {
        // The flag makes repeated calls share one subscription. Once nobody listens, the container
        // lets the notifier go, so tests reach it through here. A test that closes watch itself
        // must also clear the flag, or the next call would return a notifier that nothing holds.
        if (!watching) {
            watching = true;
            watch = root->listen(learner::searchSpectrumProductProvider, [](auto *, auto &) {});
        }
        return root->notifier(learner::searchSpectrumProductProvider);
    }
    const learner::SearchSpectrumProductState &searchState() {
        return *root->read(learner::searchSpectrumProductProvider).value();
    }
    // The access of the product with that id in the current rows.
    ProductAccess accessOf(std::int64_t productId) {
        // A row without a product id does not match, since an empty optional is unequal to any
        // number. When no row fits, the failure is recorded and none returned, so even a test that
        // expects none is marked as failed.
        for (const auto &result : searchState().searchResults())
            if (result->productId == productId)
                return learner::productAccessOf(searchState(), *result).access;
        ADD_FAILURE() << "no row for product " << productId;
        return ProductAccess::none;
    }
    // Sets both halves of the access snapshot, replacing the standing answers of an earlier step.
    // Neither answer is held, so these calls finish without releaseHeld.
    void snapshotReplies(QList<std::shared_ptr<protocol::SpectrumAccessRequest>> requests,
                         QList<std::shared_ptr<protocol::LearningSpectrum>> copies) {
        server.replyAlways("spectrumAccess", "getMyAccessRequests",
                           {.body = requestsJson(requests)});
        server.replyAlways("viewerAccess", "getAccesses", {.body = copiesJson(copies)});
    }

    FakeServer server;
    test_support::FakeClock clock;
    std::shared_ptr<protocol::Client> client = std::make_shared<protocol::Client>(server.url());
    std::shared_ptr<state::Container> root =
        state::Container::root({app::clientProvider.overrideWithValue(client),
                                app::clockProvider.overrideWithValue(&clock)});
    state::Subscription watch;
    bool watching = false;
    std::shared_ptr<app_test::FakeDisplayContext> context =
        std::make_shared<app_test::FakeDisplayContext>();
};

// ---- The learning copies ---------------------------------------------------------------------

TEST_F(LearnerStateTest, LearningCopiesKeepTheServersOrderAndReloadWhenInvalidated) {
    // The ids fall from 12 to 4 and the spectrum ids from 3 to 1, so sorting by either in rising
    // order would swap the rows and be noticed.
    server.replyAlways("viewerAccess", "getAccesses",
                       {.body = copiesJson({learningCopy(12, 3, QStringLiteral("函数")),
                                            learningCopy(4, 1, QStringLiteral("几何"))})});
    watch = root->listen(learner::viewerClientProvider, [](auto *, auto &) {});
    const auto &value = [&]() -> const auto & {
        return root->read(learner::viewerClientProvider);
    };
    ASSERT_TRUE(waitUntil([&] { return !value().isLoading(); }));
    ASSERT_TRUE(value().hasData()) << app::errorText(value().error()).toStdString();
    ASSERT_EQ(value().value()->learningSpectrums().size(), 2);
    EXPECT_EQ(value().value()->learningSpectrums()[0]->id, 12);
    EXPECT_EQ(value().value()->learningSpectrums()[1]->id, 4);
    EXPECT_EQ(bodies("getAccesses"), QList<QByteArray>{R"({"method":"getAccesses"})"});

    // The failing answer makes the reload visible: the value from the first load could not turn
    // into an error without a new call. The total of 2 is the first load plus this one.
    server.replyAlways("viewerAccess", "getAccesses", {.status = 500, .body = "{}"});
    root->invalidate(learner::viewerClientProvider);
    ASSERT_TRUE(waitUntil([&] { return value().hasError(); }));
    EXPECT_EQ(calls("getAccesses"), 2);

    // Unwatched it goes; the next watcher loads anew.
    watch.close();
    test_support::drainEvents();
    EXPECT_FALSE(root->holds(learner::viewerClientProvider));
}

// ---- Searching --------------------------------------------------------------------------------

TEST_F(LearnerStateTest, ASearchSendsTheQueryAsTypedBesideBothSnapshotCalls) {
    EXPECT_EQ(searchState(), learner::SearchSpectrumProductState()) << "built at once, no call";
    EXPECT_TRUE(server.requests().isEmpty());
    server.replyAlways("spectrumProduct", "searchSpectrumProducts",
                       {.body = productsJson({product(5, 50, QStringLiteral("代数")),
                                              product(6, 60, QStringLiteral("几何"))}),
                        .held = true});
    // Product 5 gets a rejected request and then a pending one. Were the first kept, the row would
    // show rejected instead of pending.
    server.replyAlways("spectrumAccess", "getMyAccessRequests",
                       {.body = requestsJson({accessRequest(1, 5, AccessRequestStatus::rejected),
                                              accessRequest(2, 5, AccessRequestStatus::pending)}),
                        .held = true});
    server.replyAlways(
        "viewerAccess", "getAccesses",
        {.body = copiesJson({learningCopy(30, 60), learningCopy(31, 60)}), .held = true});

    bool done = false;
    // Connected rather than awaited, because awaiting would block on replies that stay held until
    // later in this test.
    QCoro::connect(search().searchSpectrumProducts(QStringLiteral(" 代数 "), context), &server,
                   [&] { done = true; });
    // No event has been processed since the call, so the loading flag must be set before the
    // search first suspends.
    EXPECT_TRUE(searchState().isLoading());
    // All three are asked before any answers.
    ASSERT_TRUE(waitUntil([&] { return server.heldReplies() == 3; }));
    EXPECT_EQ(bodies("searchSpectrumProducts"),
              QList<QByteArray>{R"({"search":" 代数 ","method":"searchSpectrumProducts"})"});
    EXPECT_EQ(calls("getMyAccessRequests"), 1);
    EXPECT_EQ(calls("getAccesses"), 1);
    server.releaseHeld();
    ASSERT_TRUE(waitUntil([&] { return done; }));

    EXPECT_FALSE(searchState().isLoading());
    ASSERT_EQ(searchState().searchResults().size(), 2);
    EXPECT_EQ(searchState().searchResults()[0]->name, QStringLiteral("代数"));
    // The later request for a product wins; so does the later copy of a spectrum.
    EXPECT_EQ(searchState().accessRequestMap().value(5)->id, 2);
    // Product 5 has spectrum 50, for which there is no copy, so its request decides. Product 6 has
    // no request, but its spectrum 60 has copy 31, which gives enter.
    EXPECT_EQ(accessOf(5), ProductAccess::pending);
    EXPECT_EQ(searchState().accessIdBySpectrumId().value(60), 31);
    EXPECT_EQ(accessOf(6), ProductAccess::enter);
    EXPECT_EQ(search().searchGeneration(), 1);
    EXPECT_TRUE(context->toasts.isEmpty());

    // An empty query is sent too.
    snapshotReplies({}, {});
    // This replaces the held answer, as snapshotReplies did for the other two. With a held one
    // left standing, awaitTask would wait for a release that never comes.
    server.replyAlways("spectrumProduct", "searchSpectrumProducts", {.body = productsJson({})});
    test_support::awaitTask(search().searchSpectrumProducts(QString(), context));
    EXPECT_EQ(bodies("searchSpectrumProducts").last(),
              QByteArray(R"({"search":"","method":"searchSpectrumProducts"})"));
}

TEST_F(LearnerStateTest, OnlyTheLatestSearchAppliesWhetherTheFirstAnswersLastOrFails) {
    for (const bool firstFails : {false, true}) {
        SCOPED_TRACE(firstFails ? "the first fails" : "the first answers last");
        context->toasts.clear();
        // Just the product call is held, while the snapshot calls answer at once, hence the single
        // held reply awaited below.
        server.replyAlways(
            "spectrumProduct", "searchSpectrumProducts",
            firstFails
                ? FakeServer::Reply{.status = 500, .body = "{}", .held = true}
                : FakeServer::Reply{.body = productsJson({product(1, 10, QStringLiteral("旧"))}),
                                    .held = true});
        // The pending request for product 1 belongs to the old search alone. If it turned up in
        // the map at the end, the old snapshot would have been applied.
        snapshotReplies({accessRequest(1, 1, AccessRequestStatus::pending)}, {});
        bool firstDone = false;
        QCoro::connect(search().searchSpectrumProducts(QStringLiteral("旧"), context), &server,
                       [&] { firstDone = true; });
        // The old product call must have reached the server before its standing answer is
        // replaced, or the old search could receive the new rows.
        ASSERT_TRUE(waitUntil([&] { return server.heldReplies() == 1; }));

        server.replyAlways("spectrumProduct", "searchSpectrumProducts",
                           {.body = productsJson({product(2, 20, QStringLiteral("新"))})});
        snapshotReplies({}, {learningCopy(7, 20)});
        test_support::awaitTask(search().searchSpectrumProducts(QStringLiteral("新"), context));
        server.releaseHeld();
        ASSERT_TRUE(waitUntil([&] { return firstDone; }));

        ASSERT_EQ(searchState().searchResults().size(), 1);
        EXPECT_EQ(searchState().searchResults()[0]->name, QStringLiteral("新"));
        EXPECT_TRUE(searchState().accessRequestMap().isEmpty());
        EXPECT_EQ(accessOf(2), ProductAccess::enter);
        EXPECT_FALSE(searchState().isLoading());
        // In the round where the first search fails, its error is dropped along with its rows, so
        // a replaced search causes no toast.
        EXPECT_TRUE(context->toasts.isEmpty());
    }
}

TEST_F(LearnerStateTest, AFailedSearchKeepsTheRowsAndToastsOnlyWhileTheContextIsMounted) {
    server.replyAlways("spectrumProduct", "searchSpectrumProducts",
                       {.body = productsJson({product(1, 10, QStringLiteral("数列"))})});
    snapshotReplies({}, {});
    test_support::awaitTask(search().searchSpectrumProducts(QStringLiteral("数"), context));
    ASSERT_EQ(searchState().searchResults().size(), 1);

    app_test::LogCapture log;
    for (const bool mounted : {true, false}) {
        context->toasts.clear();
        context->isMounted = mounted;
        server.replyAlways("spectrumProduct", "searchSpectrumProducts",
                           {.status = 500, .body = "{}"});
        snapshotReplies({}, {});
        test_support::awaitTask(search().searchSpectrumProducts(QStringLiteral("数"), context));
        EXPECT_FALSE(searchState().isLoading());
        EXPECT_EQ(searchState().searchResults().size(), 1) << "the old rows stay";
        EXPECT_NE(searchState().failure(), nullptr) << "the page shows the failure too";
        EXPECT_EQ(context->toasts.size(), mounted ? 1 : 0);
    }
    // Two searches failed but the tag is logged once, in step with the single toast. The failure
    // is kept in the state in both rounds.
    EXPECT_EQ(log.lines()
                  .filter(QStringLiteral("[SearchSpectrumProductNotifier.searchSpectrumProducts]"))
                  .size(),
              1);
}

// ---- The access refresh ------------------------------------------------------------------------

TEST_F(LearnerStateTest, ARefreshAppliesAtOnceAndOnceMoreTwoSecondsLaterNeverAThirdTime) {
    server.replyAlways("spectrumProduct", "searchSpectrumProducts",
                       {.body = productsJson({product(5, 50, QStringLiteral("代数"))})});
    snapshotReplies({accessRequest(1, 5, AccessRequestStatus::pending)}, {});
    test_support::awaitTask(search().searchSpectrumProducts(QStringLiteral("代数"), context));
    ASSERT_EQ(accessOf(5), ProductAccess::pending);

    // Approved, the copy not yet there; then there.
    snapshotReplies({accessRequest(1, 5, AccessRequestStatus::approved)}, {});
    bool done = false;
    QCoro::connect(search().refreshAccessSnapshot(), &server, [&] { done = true; });
    // Approval without a copy for spectrum 50 reads as approvedOpening. Waiting for it proves that
    // the first pass was applied before the copy is added to the replies.
    ASSERT_TRUE(waitUntil([&] { return accessOf(5) == ProductAccess::approvedOpening; }));
    snapshotReplies({accessRequest(1, 5, AccessRequestStatus::approved)}, {learningCopy(31, 50)});
    EXPECT_EQ(search().searchGeneration(), 1) << "a refresh is not a search";
    EXPECT_EQ(searchState().searchResults().size(), 1);
    // The alarm must be set before the clock is advanced. Advanced too soon, the clock would have
    // nothing to fire, and the two seconds would start from the later time.
    ASSERT_TRUE(waitUntil([&] { return clock.pendingAlarms() == 1; }));
    EXPECT_EQ(calls("getAccesses"), 2);

    // Stops one millisecond short of the delay. The drain gives a pass that started too early the
    // chance to make its call, and the total must still be 2.
    clock.advance(std::chrono::milliseconds(1'999));
    test_support::drainEvents();
    EXPECT_EQ(calls("getAccesses"), 2);
    // The last millisecond makes 2,000 and the alarm fires. The total then becomes 3: one call
    // from the search and one from each pass.
    clock.advance(std::chrono::milliseconds(1));
    ASSERT_TRUE(waitUntil([&] { return done; }));
    EXPECT_EQ(accessOf(5), ProductAccess::enter);
    EXPECT_EQ(calls("getAccesses"), 3);
    EXPECT_EQ(clock.pendingAlarms(), 0) << "no third pass";
}

// The refresh begins before any search, so its second pass is already waiting when the search
// starts. On waking, that pass has to find itself outdated and make no call.
TEST_F(LearnerStateTest, ASearchBetweenThePassesDropsTheWaitingOne) {
    snapshotReplies({}, {});
    bool done = false;
    QCoro::connect(search().refreshAccessSnapshot(), &server, [&] { done = true; });
    ASSERT_TRUE(waitUntil([&] { return clock.pendingAlarms() == 1; }));

    server.replyAlways("spectrumProduct", "searchSpectrumProducts", {.body = productsJson({})});
    snapshotReplies({}, {});
    test_support::awaitTask(search().searchSpectrumProducts(QStringLiteral("x"), context));
    const int before = calls("getAccesses");
    clock.advance(learner::SearchSpectrumProductNotifier::retryDelay);
    // The dropped pass still lets the refresh task finish, so a caller awaiting it does not hang.
    // The drain then brings out any late call before the totals are compared.
    ASSERT_TRUE(waitUntil([&] { return done; }));
    test_support::drainEvents();
    EXPECT_EQ(calls("getAccesses"), before);
}

TEST_F(LearnerStateTest, AFailedFirstPassIsLoggedKeptForThePageAndHasNoSecond) {
    app_test::LogCapture log;
    // One half of the snapshot fails while the other succeeds, which is enough to fail the pass as
    // a whole.
    server.replyAlways("spectrumAccess", "getMyAccessRequests", {.status = 500, .body = "{}"});
    server.replyAlways("viewerAccess", "getAccesses", {.body = copiesJson({})});
    const learner::SearchSpectrumProductState before = searchState();
    test_support::awaitTask(search().refreshAccessSnapshot());
    EXPECT_EQ(clock.pendingAlarms(), 0);
    EXPECT_NE(searchState().failure(), nullptr) << "the rows are not what the server holds";
    // Taking the new failure out again lets one comparison with the earlier copy cover the rest of
    // the state.
    EXPECT_EQ(searchState().withFailure(nullptr), before) << "nothing else changes";
    ASSERT_EQ(log.lines().filter(QStringLiteral("refreshAccessSnapshot failed: ")).size(), 1);
    EXPECT_TRUE(log.lines().filter(QStringLiteral("refreshAccessSnapshot failed: "))[0].startsWith(
        QStringLiteral("refreshAccessSnapshot failed: ")));
    EXPECT_TRUE(context->toasts.isEmpty());
}

TEST_F(LearnerStateTest, APageLeftWhileTheSecondPassWaitsTouchesNothing) {
    snapshotReplies({}, {});
    QCoro::connect(search().refreshAccessSnapshot(), &server, [] {});
    ASSERT_TRUE(waitUntil([&] { return clock.pendingAlarms() == 1; }));
    watch.close();
    watching = false;
    test_support::drainEvents();
    // Stops the test if the notifier is still held, because the steps below would then prove
    // nothing about a page that was left.
    ASSERT_FALSE(root->holds(learner::searchSpectrumProductProvider));
    const qsizetype before = server.requests().size();
    // The alarm's time comes although its notifier is gone. The drain lets whatever wakes run, and
    // the count over all methods must not grow.
    clock.advance(learner::SearchSpectrumProductNotifier::retryDelay);
    test_support::drainEvents();
    EXPECT_EQ(server.requests().size(), before);
}

// ---- Requests ----------------------------------------------------------------------------------

TEST_F(LearnerStateTest, ARequestIsSentWithItsMessageOrNullAndAppliesWhateverTheGeneration) {
    server.replyAlways(
        "spectrumAccess", "requestAccess",
        {.body = learning_records::recordJson(accessRequest(40, 5, AccessRequestStatus::pending))});
    // A search runs meanwhile: the request's answer is kept anyway.
    server.replyAlways(
        "spectrumProduct", "searchSpectrumProducts",
        {.body = productsJson({product(5, 50, QStringLiteral("代数"))}), .held = true});
    snapshotReplies({}, {});
    // The product reply is held, so this search is still unfinished when both access requests
    // below are made and answered.
    QCoro::connect(search().searchSpectrumProducts(QStringLiteral("代数"), context), &server,
                   [] {});
    const learner::AccessRequestPtr created =
        test_support::awaitTask(search().requestAccess(5, context, std::nullopt));
    ASSERT_TRUE(created);
    EXPECT_EQ(created->id, 40);
    // Compares pointers, so the map must hold the very object that the caller got back, not an
    // equal record.
    EXPECT_EQ(searchState().accessRequestMap().value(5), created);
    EXPECT_EQ(
        bodies("requestAccess"),
        QList<QByteArray>{R"({"spectrumProductId":5,"message":null,"method":"requestAccess"})"});

    server.replyAlways("spectrumAccess", "requestAccess",
                       {.body = learning_records::recordJson(accessRequest(
                            41, 5, AccessRequestStatus::pending, QStringLiteral("你好")))});
    test_support::awaitTask(search().requestAccess(5, context, QStringLiteral("你好")));
    EXPECT_EQ(bodies("requestAccess").last(),
              QByteArray(R"({"spectrumProductId":5,"message":"你好","method":"requestAccess"})"));
    EXPECT_EQ(searchState().accessRequestMap().value(5)->id, 41);
    server.releaseHeld();
}

TEST_F(LearnerStateTest, AFailedRequestGivesNoneAndReachesTheHandlerWithItsTag) {
    app_test::LogCapture log;
    server.replyAlways("spectrumAccess", "requestAccess", {.status = 500, .body = "{}"});
    search();
    const learner::AccessRequestPtr created =
        test_support::awaitTask(search().requestAccess(5, context, std::nullopt));
    // The failure is not thrown on to the caller, since awaitTask returns normally. An empty
    // pointer is the sign that no request came back.
    EXPECT_FALSE(created);
    EXPECT_TRUE(searchState().accessRequestMap().isEmpty());
    EXPECT_EQ(context->toasts.size(), 1);
    EXPECT_EQ(
        log.lines().filter(QStringLiteral("[SearchSpectrumProductNotifier.requestAccess]")).size(),
        1);
}

// ---- The access of a row ------------------------------------------------------------------------

TEST(ProductAccess, TheConditionsAreTestedInOrder) {
    using learner::SearchSpectrumProductState;
    // Sets just the parts that decide the access: requests are keyed by product id, the set holds
    // spectrum ids, and the last map leads from spectrum id to copy id.
    const auto stateWith = [](QMap<std::int64_t, learner::AccessRequestPtr> requests,
                              QSet<std::int64_t> accessible,
                              QMap<std::int64_t, std::int64_t> accessIds) {
        return SearchSpectrumProductState(false, {}, std::move(requests), std::move(accessible),
                                          std::move(accessIds));
    };
    const auto approved = accessRequest(1, 5, AccessRequestStatus::approved);
    const auto pending = accessRequest(1, 5, AccessRequestStatus::pending);
    const auto rejected = accessRequest(1, 5, AccessRequestStatus::rejected);
    struct Row {
        const char *name;
        SearchSpectrumProductState state;
        std::shared_ptr<protocol::SpectrumProductSearchResult> result;
        ProductAccess expected;
        std::optional<std::int64_t> accessId;
    };
    // Product 5 with a rejected request still gives enter and id 31, because spectrum 50 has a
    // copy. With spectrum 50 accessible but no copy id it gives approvedOpening, again ahead of
    // the rejection. Only then does the request's status count. The last two rows take away one id
    // each: without a spectrum id the copy is out of reach, without a product id the request is.
    const QList<Row> rows{
        {"copy wins over a rejected request", stateWith({{5, rejected}}, {50}, {{50, 31}}),
         product(5, 50, {}), ProductAccess::enter, 31},
        {"access without a copy id", stateWith({{5, rejected}}, {50}, {}), product(5, 50, {}),
         ProductAccess::approvedOpening, std::nullopt},
        {"approved request", stateWith({{5, approved}}, {}, {}), product(5, 50, {}),
         ProductAccess::approvedOpening, std::nullopt},
        {"pending request", stateWith({{5, pending}}, {}, {}), product(5, 50, {}),
         ProductAccess::pending, std::nullopt},
        {"rejected request", stateWith({{5, rejected}}, {}, {}), product(5, 50, {}),
         ProductAccess::rejected, std::nullopt},
        {"no request", stateWith({}, {}, {}), product(5, 50, {}), ProductAccess::none,
         std::nullopt},
        {"no spectrum id is never entered", stateWith({}, {50}, {{50, 31}}),
         product(5, std::nullopt, {}), ProductAccess::none, std::nullopt},
        {"no product id has no request", stateWith({{5, pending}}, {}, {}),
         product(std::nullopt, 50, {}), ProductAccess::none, std::nullopt},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        const learner::ProductAccessView view = learner::productAccessOf(row.state, *row.result);
        EXPECT_EQ(view.access, row.expected);
        EXPECT_EQ(view.accessId, row.accessId);
    }
}

}  // namespace
