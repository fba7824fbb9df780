// The points history against the fake server: pages of twenty asked for as the list nears its
// end, the end of the history, a failed page, and the selection across pages.

#include "features/account/transactions/balance_transaction_export_state.h"
#include "features/account/transactions/balance_transaction_history.h"
#include "protocol/client/client.h"
#include "protocol/features/socializes/socializes.h"
#include "services/core/errors/error_handler.h"
#include "support/await_task.h"
#include "support/drain_events.h"
#include "support/fake_clock.h"
#include "support/fake_server.h"
#include "widget_test_helpers.h"

#include <gtest/gtest.h>

#include <memory>

namespace account_history_test {
namespace {

using protocol::BalanceTransaction;

const QByteArray kFirstPageBody = R"({"page":0,"pageSize":20,"method":"getBalanceTransactions"})";

// Rows numbered from `firstId`; every third row has no id, as the server may send.
QByteArray historyPage(int count, int firstId = 1) {
    protocol::Json list = protocol::Json::array();
    for (int i = 0; i < count; ++i) {
        BalanceTransaction record;
        if ((firstId + i) % 3 != 0)
            record.id = firstId + i;
        record.transactionType = protocol::BalanceTransactionType::rebate;
        record.amount = firstId + i;
        record.balanceAfter = 100;
        record.timestamp = protocol::Timestamp::parse("2025-03-07T09:05:00Z");
        list.push_back(record.toJson());
    }
    return app_test::jsonText(list);
}

class ToastRecorder : public app::ErrorDisplayContext {
public:
    bool mounted() const override { return true; }
    void showToast(const QString &title) override { toasts.push_back(title); }
    void showDialog(const QString &title, const QString &, const QString &) override {
        toasts.push_back(title);
    }
    QStringList toasts;
};

class BalanceTransactionHistoryTest : public ::testing::Test {
protected:
    void SetUp() override {
        client = std::make_shared<protocol::Client>(server.url());
        client->setClock(clock);
        history = std::make_unique<account::BalanceTransactionHistory>(client, &errors);
    }
    void TearDown() override {
        history.reset();
        // A call still on its way holds the client, and the client this test's clock.
        const std::weak_ptr<protocol::Client> held = client;
        client.reset();
        EXPECT_TRUE(test_support::waitUntil([&] {
            clock.advance(std::chrono::seconds(1));
            return held.expired();
        })) << "the client outlives the test";
    }

    QList<QByteArray> pageRequests() const {
        QList<QByteArray> bodies;
        for (const auto &request : server.requests())
            if (request.method == u"getBalanceTransactions")
                bodies.push_back(request.body);
        return bodies;
    }
    // Scrolls to `offset` of a list that can scroll 1000 pixels and lets any load finish.
    void scrollTo(int offset) {
        history->handleScroll(offset, 1000);
        test_support::waitUntil([&] { return !history->loading(); });
        test_support::drainEvents();
    }

    test_support::FakeClock clock;
    test_support::FakeServer server;
    std::shared_ptr<protocol::Client> client;
    ToastRecorder errors;
    std::unique_ptr<account::BalanceTransactionHistory> history;
};

TEST_F(BalanceTransactionHistoryTest, AsksForTheNextPageOnlyNearTheEndUntilAShortPage) {
    server.reply("user", "getBalanceTransactions", {.body = historyPage(20)});
    server.reply("user", "getBalanceTransactions", {.body = historyPage(0)});
    test_support::awaitTask(history->loadNextPage());
    ASSERT_EQ(pageRequests(), QList<QByteArray>{kFirstPageBody});
    EXPECT_EQ(history->records().size(), 20);
    EXPECT_TRUE(history->hasMore());
    EXPECT_EQ(history->nextPage(), 1);

    scrollTo(919);  // 81 px from the end: not yet
    EXPECT_EQ(pageRequests().size(), 1);
    scrollTo(920);
    ASSERT_EQ(pageRequests().size(), 2);
    EXPECT_EQ(pageRequests()[1], R"({"page":1,"pageSize":20,"method":"getBalanceTransactions"})");
    EXPECT_FALSE(history->hasMore());
    EXPECT_EQ(history->records().size(), 20);

    scrollTo(1000);
    test_support::awaitTask(history->loadNextPage());
    EXPECT_EQ(pageRequests().size(), 2);
    EXPECT_TRUE(errors.toasts.isEmpty());
}

TEST_F(BalanceTransactionHistoryTest, AFirstPageOfNineteenEndsTheHistoryAtOnce) {
    server.reply("user", "getBalanceTransactions", {.body = historyPage(19)});
    test_support::awaitTask(history->loadNextPage());
    EXPECT_FALSE(history->hasMore());
    scrollTo(1000);
    EXPECT_EQ(pageRequests().size(), 1);
}

TEST_F(BalanceTransactionHistoryTest, AFailedPageKeepsTheRowsTellsAndWaitsForItsRetry) {
    server.reply("user", "getBalanceTransactions", {.body = historyPage(20)});
    server.reply("user", "getBalanceTransactions", {.status = 500, .body = "oops"});
    test_support::awaitTask(history->loadNextPage());
    scrollTo(1000);
    EXPECT_EQ(errors.toasts.size(), 1);
    EXPECT_EQ(history->records().size(), 20);
    EXPECT_NE(history->failure(), nullptr);
    EXPECT_TRUE(history->hasMore()) << "the failed page is still to come";
    scrollTo(1000);
    test_support::drainEvents();
    EXPECT_EQ(pageRequests().size(), 2) << "a scroll does not ask again after a failure";

    // Asked again, the same page comes and the failure is gone.
    server.replyAlways("user", "getBalanceTransactions", {.body = historyPage(5, 21)});
    test_support::awaitTask(history->loadNextPage());
    EXPECT_EQ(pageRequests().size(), 3);
    EXPECT_EQ(history->failure(), nullptr);
    EXPECT_EQ(history->records().size(), 25);
    EXPECT_FALSE(history->hasMore());
}

TEST_F(BalanceTransactionHistoryTest, SelectAllCoversOnlyTheRowsLoadedThen) {
    server.reply("user", "getBalanceTransactions", {.body = historyPage(20, 1)});
    server.reply("user", "getBalanceTransactions", {.body = historyPage(5, 21)});
    test_support::awaitTask(history->loadNextPage());
    history->enterSelectMode();
    EXPECT_FALSE(history->allSelected());
    history->toggleSelectAll();
    EXPECT_TRUE(history->allSelected());
    // Rows 2 and 5 (ids 3 and 6) have no id: their keys are -3 and -6.
    EXPECT_TRUE(history->selectedKeys().contains(-3));
    EXPECT_TRUE(history->selectedKeys().contains(-6));

    scrollTo(1000);
    ASSERT_EQ(history->records().size(), 25);
    EXPECT_FALSE(history->allSelected());
    EXPECT_EQ(history->selectedRecords().size(), 20);
    EXPECT_EQ(history->selectedRecords().last()->amount, 20);

    history->toggleSelectAll();
    EXPECT_TRUE(history->allSelected());
    EXPECT_EQ(history->selectedKeys().size(), 25);
    history->toggleSelectAll();
    EXPECT_TRUE(history->selectedKeys().isEmpty());
    // Rows without an id are chosen one by one, apart from each other.
    history->toggleRecord(-3);
    history->toggleRecord(4);
    history->toggleRecord(-6);
    history->toggleRecord(-6);
    const account::BalanceTransactionList chosen = history->selectedRecords();
    ASSERT_EQ(chosen.size(), 2);
    EXPECT_EQ(chosen[0]->amount, 3);
    EXPECT_EQ(chosen[1]->amount, 4);

    history->exitSelectMode();
    EXPECT_FALSE(history->selectMode());
    EXPECT_TRUE(history->selectedKeys().isEmpty());
}

// A failure is what would reach the user: held until the history is gone, it shows nothing.
TEST_F(BalanceTransactionHistoryTest, AReplyAfterTheHistoryIsGoneChangesNothing) {
    server.reply("user", "getBalanceTransactions", {.status = 500, .body = "down", .held = true});
    history->handleScroll(1000, 1000);
    ASSERT_TRUE(history->loading());
    test_support::waitUntil([&] { return pageRequests().size() == 1; });
    history.reset();
    server.releaseHeld();
    test_support::drainEvents();
    EXPECT_TRUE(errors.toasts.isEmpty());
}

// The full export's load: one call for everything, a failure left for the page to show, and a
// second try that succeeds.
TEST_F(BalanceTransactionHistoryTest, TheFullExportLoadsEverythingAndRecoversFromAFailure) {
    account::BalanceTransactionExportState whole(client);
    server.reply("user", "getAllBalanceTransactions", {.status = 500, .body = "down"});
    server.reply("user", "getAllBalanceTransactions", {.body = historyPage(45)});

    test_support::awaitTask(whole.loadAll());
    ASSERT_TRUE(whole.errorMessage());
    EXPECT_FALSE(whole.errorMessage()->isEmpty());
    EXPECT_TRUE(whole.records().isEmpty());
    EXPECT_FALSE(whole.loading());

    test_support::awaitTask(whole.loadAll());
    EXPECT_FALSE(whole.errorMessage());
    EXPECT_EQ(whole.records().size(), 45);
    QList<QByteArray> bodies;
    for (const auto &request : server.requests())
        bodies.push_back(request.body);
    EXPECT_EQ(bodies, QList<QByteArray>(2, R"({"method":"getAllBalanceTransactions"})"));
    // Logged only: nothing reaches the user but the page's own error view.
    EXPECT_TRUE(errors.toasts.isEmpty());
}

}  // namespace
}  // namespace account_history_test
