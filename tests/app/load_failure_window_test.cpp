// A load that fails in the program's own window, against the fake server: the learner's home (its
// first load, and a reload under the cards it shows), the product search (a failed search, and
// the access list that fails to reload after an approval) and the author's points history each
// show the error handler's message and "重试"; with the server back, "重试" brings the data.
// Reached from the home by clicks and keys only.

#include "author_window_fixture.h"
#include "features/account/transactions/balance_transaction_history.h"
#include "features/account/transactions/balance_transaction_page.h"
#include "features/learning/search_spectrum_product_page.h"
#include "features/learning/viewer_client.h"
#include "learner_search_steps.h"
#include "learning_records.h"
#include "lib/ui/buttons.h"
#include "lib/ui/overlays.h"
#include "lib/ui/text_field.h"
#include "protocol/features/socializes/socializes.h"
#include "shared/account_panel/account_view.h"
#include "widgets/shared/app_controls.h"
#include "window_walk_steps.h"

#include <QLabel>
#include <QListView>

namespace {

using learning_records::accessRequest;
using learning_records::listJson;
using protocol::AccessRequestStatus;
using test_support::waitUntil;

// The text expected for a failed request, both in the full error view and in the strip shown over
// data that stays.
const QString kServerFailed = QStringLiteral("请求失败，请稍后重试");
// The body is readable JSON, so it is the status 500 that makes this reply a failure.
const test_support::FakeServer::Reply kFailing = {.status = 500, .body = "{}"};

// Each test starts from the working replies of SetUp and swaps single routes to and from kFailing.
// A later replyAlways for a route takes the place of the earlier one, which is how the server
// "comes back".
class LoadFailureWindowTest : public app_test::AuthorWindowTest {
protected:
    LoadFailureWindowTest()
        : AuthorWindowTest(
              QUuid::fromString(QStringLiteral("00000000-0000-4000-8000-00000000c010")),
              QUuid::fromString(QStringLiteral("00000000-0000-4000-8000-00000000c020")),
              app_test::authorsSpectrum(5, QStringLiteral("函数"),
                                        {app_test::serverNode(kRoot, "函数的概念")}, {kRoot})) {}

    // Static because the constructor hands it to the base class, at a point where an ordinary
    // member of this class would not be constructed yet.
    static inline const QUuid kRoot =
        QUuid::fromString(QStringLiteral("9a6f0c1e-2b3d-4e5f-8a9b-0c1d2e3f4a5b"));

    void SetUp() override {
        AuthorWindowTest::SetUp();
        server.replyAlways("spectrumAccess", "getPendingAccessRequests", {.body = "[]"});
        server.replyAlways("spectrumAccess", "getMyAccessRequests", {.body = "[]"});
        server.replyAlways("socialize", "findMyFriendRequests", {.body = "[]"});
        server.replyAlways("spectrumProduct", "getOnesProducts", {.body = "null"});
        // The approved records in the tests repeat this 40 and 5, so they speak of the same
        // request; 5 is also the first number of the product in replyFound.
        server.replyAlways("spectrumAccess", "requestAccess",
                           {.body = learning_records::recordJson(
                                accessRequest(40, 5, AccessRequestStatus::pending))});
        // This copy carries 3, while the product found by the search carries 50, so the learner
        // starts with no copy of that product and its row offers "申请访问".
        replyCopies({learning_records::learningCopy(12, 3, QStringLiteral("函数与导数"))});
        replyFound();
    }
    // Called again in the middle of a test, it ends a failure of getAccesses and sets the list
    // that the next load receives.
    void replyCopies(const QList<std::shared_ptr<protocol::LearningSpectrum>> &copies) {
        server.replyAlways("viewerAccess", "getAccesses",
                           {.body = listJson<protocol::LearningSpectrum>(copies)});
    }
    void replyFound() {
        server.replyAlways(
            "spectrumProduct", "searchSpectrumProducts",
            {.body = listJson<protocol::SpectrumProductSearchResult>({learning_records::product(
                 5, 50, QStringLiteral("代数初步"), QStringLiteral("方程与不等式"))})});
    }

    // The error view on screen under `holder`, once it shows its "重试" where a click lands.
    static app::OnErrorWidget *shownError(QWidget *holder) {
        app::OnErrorWidget *error = nullptr;
        if (!waitUntil([&] {
                error = holder ? holder->findChild<app::OnErrorWidget *>() : nullptr;
                return error && error->retryButton() && app_test::placed(error->retryButton());
            }))
            return nullptr;
        return error;
    }

    static QString accessShown(learning::SearchSpectrumProductPage *page) {
        return app_test::rowAccess(page);
    }
};

TEST_F(LoadFailureWindowTest, TheLearnersHomeShowsTheFailureAndRetryBringsTheCards) {
    // Set before the launch, so that the home's very first load meets the failure and there are no
    // cards to keep.
    server.replyAlways("viewerAccess", "getAccesses", kFailing);
    ASSERT_NO_FATAL_FAILURE(launch(QSize(1000, 720)));
    ASSERT_NO_FATAL_FAILURE(app_test::signInOnLoginPage(*running));
    learning::ViewerClient *home = app_test::openLearnerHome(*running);
    ASSERT_NE(home, nullptr);
    app::OnErrorWidget *error = shownError(home);
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(error->errorText(), kServerFailed);
    EXPECT_EQ(error->retryButton()->text(), QStringLiteral("重试"));

    // The working reply must be in place before the click, or the retry would fail again.
    replyCopies({learning_records::learningCopy(12, 3, QStringLiteral("函数与导数"))});
    // Taken after the failed load, so the growth checked at the end leaves out the requests that
    // led to the failure.
    const int asked = calls(QStringLiteral("getAccesses"));
    app_test::clickAt(error->retryButton());
    ASSERT_TRUE(waitUntil([&] {
        return home->findChild<cards::SpectrumCard *>(
                   QStringLiteral("viewer-client-single-spectrum")) != nullptr;
    })) << calls(QStringLiteral("getAccesses"))
        << " " << asked;
    // findChild also finds hidden widgets, so nullptr means that the error view has left the
    // home's widget tree and is not merely covered by the cards.
    EXPECT_EQ(home->findChild<app::OnErrorWidget *>(), nullptr);
    EXPECT_GT(calls(QStringLiteral("getAccesses")), asked);
}

TEST_F(LoadFailureWindowTest, AFailedSearchShowsTheFailureAndRetrySearchesAgain) {
    ASSERT_NO_FATAL_FAILURE(launch(QSize(1000, 720)));
    ASSERT_NO_FATAL_FAILURE(app_test::signInOnLoginPage(*running));
    learning::ViewerClient *home = app_test::openLearnerHome(*running);
    ASSERT_NE(home, nullptr);
    // Only the search route fails, and only once the home is open: the home loads normally and the
    // error can be looked for on the search page alone.
    server.replyAlways("spectrumProduct", "searchSpectrumProducts", kFailing);
    learning::SearchSpectrumProductPage *page =
        app_test::sendSearchFromHome(*running, home, QStringLiteral("代数"));
    ASSERT_NE(page, nullptr);
    app::OnErrorWidget *error = shownError(page);
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(error->errorText(), kServerFailed);
    // A first search has no earlier rows to keep, so the failure takes the full error view and not
    // the strip.
    EXPECT_TRUE(page->rows().isEmpty());

    replyFound();
    app_test::clickAt(error->retryButton());
    ASSERT_TRUE(waitUntil([&] { return page->rows().size() == 1; }));
    // The row's state is checked as well as its presence: the retried search must still find that
    // the learner has no copy of this product.
    EXPECT_EQ(accessShown(page), QStringLiteral("申请访问"));
    EXPECT_EQ(page->findChild<app::OnErrorWidget *>(), nullptr);
}

TEST_F(LoadFailureWindowTest, AGrantWhoseReloadFailsShowsTheFailureAndRetryOpensTheRow) {
    ASSERT_NO_FATAL_FAILURE(launch(QSize(1000, 720)));
    ASSERT_NO_FATAL_FAILURE(app_test::signInOnLoginPage(*running));
    learning::ViewerClient *home = app_test::openLearnerHome(*running);
    ASSERT_NE(home, nullptr);
    learning::SearchSpectrumProductPage *page =
        app_test::sendSearchFromHome(*running, home, QStringLiteral("代数"));
    ASSERT_NE(page, nullptr);
    // The row has to be there before access is asked for, and it is the row that must survive the
    // failed reload.
    ASSERT_TRUE(waitUntil([&] { return page->rows().size() == 1; }));

    ASSERT_NO_FATAL_FAILURE(app_test::askForAccessOnRow(*running, page));

    // The author approves while the learner's copies cannot be read.
    server.replyAlways("viewerAccess", "getAccesses", kFailing);
    // Both replies are set before the event is sent, because the event sets off the reload. The
    // request list then says approved while the list of copies fails, which is the in-between
    // state this test needs.
    server.replyAlways("spectrumAccess", "getMyAccessRequests",
                       {.body = listJson<protocol::SpectrumAccessRequest>(
                            {accessRequest(40, 5, AccessRequestStatus::approved)})});
    // An event can be sent only over a stream the client has opened. The last one opened is used,
    // since an earlier one may have been replaced.
    ASSERT_TRUE(waitUntil([&] { return !server.streamOpens().isEmpty(); }));
    server.sendValue(server.streamOpens().last(),
                     learning_records::eventEnvelope(learning_records::accessEvent(
                         nullptr, accessRequest(40, 5, AccessRequestStatus::approved))));
    QWidget *strip = nullptr;
    // With a row already on the page the failure comes as a strip, so the wait looks for that and
    // not for an OnErrorWidget.
    ASSERT_TRUE(waitUntil([&] {
        strip = page->findChild<QWidget *>(QStringLiteral("loadFailureStrip"));
        return strip && strip->isVisible();
    }));
    EXPECT_EQ(strip->findChild<QLabel *>(QStringLiteral("loadFailureText"))->text(), kServerFailed);
    EXPECT_EQ(page->rows().size(), 1) << "the row stays";
    // The row says what the toast over it says, not "审批中"; its copy is not known yet.
    EXPECT_EQ(accessShown(page), QStringLiteral("已通过，开通中…"));
    EXPECT_NE(app_test::toastWithText(window(), QStringLiteral("您的申请已被批准")), nullptr);

    // The second copy carries the product's 50, which links it to the row; the first, with 3,
    // would leave the row without a copy to open.
    replyCopies({learning_records::learningCopy(12, 3, QStringLiteral("函数与导数")),
                 learning_records::learningCopy(61, 50, QStringLiteral("代数初步"))});
    auto *retry = strip->findChild<ui::Button *>(QStringLiteral("loadFailureRetry"));
    ASSERT_TRUE(waitUntil([&] { return app_test::placed(retry); }));
    app_test::clickAt(retry);
    // The text changes only when the approval and the matching copy are both known, so this wait
    // covers the whole retry.
    ASSERT_TRUE(waitUntil([&] { return accessShown(page) == QStringLiteral("进入学习"); }))
        << accessShown(page).toStdString();
    EXPECT_EQ(page->findChild<QWidget *>(QStringLiteral("loadFailureStrip")), nullptr);

    // Pressing the row opens the copy the retry found: its learning page offers the modes (the
    // learner's list it reads, which failed under the search, has loaded again).
    QWidget *row = page->rows().first();
    ASSERT_TRUE(waitUntil([&] { return app_test::placed(row); }));
    app_test::clickAt(row, Qt::LeftButton, QPoint(8, row->height() / 2));
    // The path ends in 61, the first number of the new copy, not in the product's 5 or 50: the row
    // opens the learner's own copy.
    ASSERT_TRUE(waitUntil([&] { return topPath() == QStringLiteral("/learning/61"); }))
        << topPath().toStdString();
    learning::LearningPage *learningPage = nullptr;
    // The page may be visible before its modes are, so the checks go from the page to its mode
    // selection to a button that can be clicked, each relying on the one before.
    ASSERT_TRUE(waitUntil([&] {
        learningPage = visible<learning::LearningPage>();
        return learningPage && learningPage->modeSelection() &&
               app_test::placed(learningPage->modeSelection()->buttons().first());
    }));
    EXPECT_EQ(learningPage->findChild<app::OnErrorWidget *>(), nullptr);
}

// A grant arrives on the contact stream while the learner's copies cannot be read: the home
// reloads them, and the cards it showed stay under the failure; "重试" brings the fresh list.
TEST_F(LoadFailureWindowTest, TheLearnersHomeKeepsItsCardsUnderAFailedReloadAndRetryBringsFresh) {
    ASSERT_NO_FATAL_FAILURE(launch(QSize(1000, 720)));
    ASSERT_NO_FATAL_FAILURE(app_test::signInOnLoginPage(*running));
    learning::ViewerClient *home = app_test::openLearnerHome(*running);
    ASSERT_NE(home, nullptr);
    // A QPointer turns null when its widget is deleted. The later check therefore proves that this
    // very card survived the failed reload, which a card rebuilt from old data would not satisfy.
    QPointer<cards::SpectrumCard> card = app_test::singleSpectrumCard(home);
    ASSERT_NE(card, nullptr);

    // Set only after the card is on screen, so the first load succeeds and just the reload fails.
    server.replyAlways("viewerAccess", "getAccesses", kFailing);
    // Noted before the event is sent; the higher count below shows that the home really asked
    // again and that the strip comes from a reload.
    const int asked = calls(QStringLiteral("getAccesses"));
    ASSERT_TRUE(waitUntil([&] { return !server.streamOpens().isEmpty(); }));
    server.sendValue(server.streamOpens().last(),
                     learning_records::eventEnvelope(learning_records::accessEvent(
                         nullptr, accessRequest(40, 5, AccessRequestStatus::approved))));
    QWidget *strip = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        strip = home->findChild<QWidget *>(QStringLiteral("loadFailureStrip"));
        return app_test::placed(strip);
    }));
    EXPECT_GT(calls(QStringLiteral("getAccesses")), asked);
    EXPECT_EQ(strip->findChild<QLabel *>(QStringLiteral("loadFailureText"))->text(), kServerFailed);
    EXPECT_TRUE(card && card->isVisible()) << "the card stays under the failure";
    // The full error view would take the place of the cards, so its absence belongs to the same
    // rule as the card staying visible.
    EXPECT_EQ(home->findChild<app::OnErrorWidget *>(), nullptr);

    replyCopies({learning_records::learningCopy(12, 3, QStringLiteral("函数与导数")),
                 learning_records::learningCopy(61, 50, QStringLiteral("代数初步"))});
    auto *retry = strip->findChild<ui::Button *>(QStringLiteral("loadFailureRetry"));
    ASSERT_TRUE(waitUntil([&] { return app_test::placed(retry); }));
    app_test::clickAt(retry);
    // Both conditions stand in one wait, so the test goes on only when the two fresh cards are
    // there and the strip is gone.
    ASSERT_TRUE(waitUntil([&] {
        return home->findChildren<cards::SpectrumCard *>().size() == 2 &&
               home->findChild<QWidget *>(QStringLiteral("loadFailureStrip")) == nullptr;
    }));
    // The layout follows the number of copies: one copy is shown as the single card found in the
    // first test, two are shown in the grid.
    EXPECT_NE(home->findChild<QWidget *>(QStringLiteral("viewer-client-spectrum-grid")), nullptr);
}

TEST_F(LoadFailureWindowTest, ThePointsHistoryShowsTheFailureAndRetryBringsTheRows) {
    // The history is the only route that fails, so sign-in, the author's list and the account
    // panel work as usual on the way to it.
    server.replyAlways("user", "getBalanceTransactions", kFailing);
    ASSERT_NO_FATAL_FAILURE(launch(QSize(1000, 760)));
    ASSERT_NO_FATAL_FAILURE(app_test::signInOnLoginPage(*running));
    ASSERT_NE(app_test::openAuthorsList(*running), nullptr);

    // The account panel from the spectrum tab's menu button, then its history tile.
    account_panel::AccountView *panel = app_test::openAccountPanel(*running);
    ASSERT_NE(panel, nullptr);
    ASSERT_TRUE(app_test::pressInView(panel->historyTile()));
    account::BalanceTransactionPage *history = nullptr;
    // The page is waited for by itself first, so that a failure to open it is told apart from a
    // missing error view.
    ASSERT_TRUE(waitUntil([&] {
        history = visible<account::BalanceTransactionPage>();
        return history != nullptr;
    }));
    app::OnErrorWidget *error = shownError(history);
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(error->errorText(), kServerFailed);

    // Back up with three movements: a fee, a rebate, a recharge.
    protocol::Json rows = protocol::Json::array();
    // The signs differ on purpose of the type: the fee takes points away with -15, while the
    // rebate and the recharge add 4 and 500.
    const std::pair<protocol::BalanceTransactionType, int> moves[] = {
        {protocol::BalanceTransactionType::publishFee, -15},
        {protocol::BalanceTransactionType::rebate, 4},
        {protocol::BalanceTransactionType::recharge, 500}};
    for (const auto &[type, amount] : moves) {
        protocol::BalanceTransaction record;
        // The size is read before the record is appended, which gives the ids 1, 2 and 3.
        record.id = int(rows.size()) + 1;
        record.transactionType = type;
        record.amount = amount;
        record.timestamp = protocol::Timestamp::parse("2025-03-07T09:05:00Z");
        rows.push_back(record.toJson());
    }
    // The rows go through the protocol's own toJson, so the page parses them in the form the
    // protocol types write.
    server.replyAlways("user", "getBalanceTransactions", {.body = app_test::jsonText(rows)});
    app_test::clickAt(error->retryButton());
    ASSERT_TRUE(waitUntil([&] { return history->history().records().size() == 3; }));
    // The count above concerns the data alone; pending events are run before the widgets are
    // checked, so that the list has had its chance to replace the error view.
    test_support::drainEvents();
    EXPECT_TRUE(history->list()->isVisible());
    EXPECT_EQ(history->findChild<app::OnErrorWidget *>(), nullptr);
}

}  // namespace
