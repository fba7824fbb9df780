// The gallery's pictures of the points history, its export, and the feedback centre, light and
// dark.

#include "account_fixture.h"
#include "features/account/transactions/balance_transaction_export_state.h"
#include "features/account/transactions/balance_transaction_history.h"
#include "protocol/features/feedback/feedback.h"
#include "protocol/features/socializes/socializes.h"
#include "support/pinned_time_zone.h"

#include <QFileDialog>

namespace account_pictures_test {
namespace {

using namespace account_test;

using protocol::FeedbackCaseStatus;
using protocol::FeedbackRole;
using test_support::waitUntil;

// The route, the case and its summary all use this id, so the detail page gets replies that belong
// together.
const QString kCaseId = QStringLiteral("0a1b2c3d-0000-4000-8000-00000000abcd");

// Builds a history in which fixed cycles mix the looks a row can have. For example i = 4 gives id
// 5, an amount of -15, a balance of 996, the related id 34 and no note. The balances only count
// down and do not add up with the amounts.
QByteArray historyJson(int count) {
    protocol::Json list = protocol::Json::array();
    for (int i = 0; i < count; ++i) {
        protocol::BalanceTransaction record;
        record.id = i + 1;
        // The cast relies on the transaction types being numbered from 0 to 11; twenty records are
        // enough to show each of them.
        record.transactionType = static_cast<protocol::BalanceTransactionType>(i % 12);
        // Gains, losses and zero take turns, so the pictures show all three forms of an amount.
        record.amount = i % 3 == 0 ? 200 : (i % 3 == 1 ? -15 : 0);
        record.balanceAfter = 1000 - i;
        record.timestamp = protocol::Timestamp::parse("2025-03-07T09:05:00Z");
        if (i % 2 == 0)
            record.relatedSpectrumId = 30 + i;
        // The notes fall on i = 1, 5, 9 and so on, which are odd, so a row has either a related id
        // or a note, and rows such as i = 3 have neither.
        if (i % 4 == 1)
            record.note = QStringLiteral("新增 12 个节点、3 道题目");
        list.push_back(record.toJson());
    }
    return app_test::jsonText(list);
}

// Four cases that look different in the list: a single tag, a title too long for its row together
// with two tags, no tags at all, and a tag text made of a comma and blanks, which holds no tag.
QByteArray casesJson() {
    protocol::Json list = protocol::Json::array();
    const struct {
        const char *title;
        FeedbackCaseStatus status;
        std::optional<QString> tags;
    } rows[] = {
        {"保存后节点丢失", FeedbackCaseStatus::supportActive, QStringLiteral("bug")},
        {"希望支持导出为 PDF，并能选择只导出当前分支，标题很长时要省略",
         FeedbackCaseStatus::devBacklog, QStringLiteral("feature,enhancement")},
        {"公式显示错位", FeedbackCaseStatus::triageReported, std::nullopt},
        {"已经修好了", FeedbackCaseStatus::archived, QStringLiteral(" , ")},
    };
    // The counter is raised before it is used, so the ids end in 1 to 4 and each case has its own.
    int n = 0;
    for (const auto &row : rows) {
        protocol::FeedbackCase feedbackCase;
        feedbackCase.id = QUuid::fromString(
            QStringLiteral("00000000-0000-4000-8000-%1").arg(++n, 12, 10, QChar(u'0')));
        feedbackCase.title = QString::fromUtf8(row.title);
        feedbackCase.status = row.status;
        feedbackCase.tagsCsv = row.tags;
        list.push_back(feedbackCase.toJson());
    }
    return app_test::jsonText(list);
}

// Builds a short conversation with a system line, both sides and a long enough text to fill a
// bubble. The status is left to the caller, because the same case is shown first open and then
// archived.
QByteArray caseJson(FeedbackCaseStatus status) {
    protocol::FeedbackCase feedbackCase;
    feedbackCase.id = QUuid::fromString(kCaseId);
    feedbackCase.title = QStringLiteral("保存后节点丢失");
    feedbackCase.status = status;
    feedbackCase.tagsCsv = QStringLiteral("bug");
    const struct {
        FeedbackRole role;
        bool system;
        const char *at;
        const char *text;
    } rows[] = {
        {FeedbackRole::support, true, "2025-03-07T01:00:00Z", "反馈已创建，客服将尽快处理"},
        {FeedbackRole::user, false, "2025-03-07T01:05:00Z",
         "编辑完节点按保存，刷新后新加的三个节点都不见了。"},
        {FeedbackRole::support, false, "2025-03-07T01:20:00Z",
         "收到，请问是在网页端还是桌面端？大概什么时间？"},
        {FeedbackRole::user, false, "2025-03-07T01:30:00Z", "桌面端，上午九点左右。"},
    };
    QList<std::shared_ptr<protocol::FeedbackMessage>> messages;
    for (const auto &row : rows) {
        auto message = std::make_shared<protocol::FeedbackMessage>();
        message->authorRole = row.role;
        message->isSystem = row.system;
        message->createdAt = protocol::Timestamp::parse(row.at);
        message->contentPlain = QString::fromUtf8(row.text);
        messages.push_back(message);
    }
    feedbackCase.messages = messages;
    return app_test::jsonText(feedbackCase.toJson());
}

// Fills five lines of the summary, so the opened card has enough to show. The score 0.856 is a
// fraction of one.
QByteArray briefJson() {
    protocol::AiRootCauseBrief brief;
    brief.caseId = QUuid::fromString(kCaseId);
    brief.problemStatement = QStringLiteral("保存后新增节点丢失");
    brief.reproSteps = QStringLiteral("新增三个节点，保存，刷新");
    brief.expectedResult = QStringLiteral("节点仍在");
    brief.actualResult = QStringLiteral("节点消失");
    brief.envInfo = QStringLiteral("桌面端");
    brief.completenessScore = 0.856;
    return app_test::jsonText(brief.toJson());
}

// Each test runs once in light and once in dark mode, with GetParam() setting both the window and
// the picture. The class replaces the file dialog of the export and offers a hook that runs while
// that dialog would be open.
class TransactionsFeedbackGalleryTest : public AccountFixture,
                                        public ::testing::WithParamInterface<ui::Brightness> {
protected:
    void SetUp() override {
        AccountFixture::SetUp();
        // The replacement never shows a dialog, which would block the test. It reads whileOpen at
        // the moment it is called, so a test can set the hook long after SetUp() has run.
        extraOverrides = {account::csvFileSaverProvider.overrideWithValue(
            app::AppFileSaver([this](QFileDialog &) -> QCoro::Task<QStringList> {
                // Calling an empty std::function throws, and most tests leave the hook unset.
                if (whileOpen)
                    whileOpen();
                // An empty list stands for a dialog that was closed without choosing a file.
                co_return QStringList();
            }))};
        server.replyAlways("spectrumProduct", "getOnesProducts", {.body = "null"});
        signIn();
    }
    // Opens a page and waits until the given condition holds for it, since each picture needs its
    // own state: records loaded, an error shown or a reply still held. The events are run
    // afterwards so that the layout is finished before the picture is taken. A null page is
    // reported and returned, as in a helper with a result no ASSERT can be used.
    template <class Page>
    Page *openAndSettle(const QString &location, std::function<bool(Page *)> settled) {
        Page *page = open<Page>(location);
        EXPECT_NE(page, nullptr);
        if (page) {
            EXPECT_TRUE(waitUntil([&] { return settled(page); }));
        }
        test_support::drainEvents();
        return page;
    }
    // Ends every open overlay and lets it disappear, so that it does not cover the next picture.
    void closeOverlays() {
        for (ui::Overlay *overlay : overlays())
            overlay->done();
        test_support::drainEvents();
    }
    // Runs inside the replaced file dialog, while the export is still under way. It stays empty
    // unless a test sets it.
    std::function<void()> whileOpen;
};

// Takes four pictures on one page, each starting from where the last one ended: the list, the
// export options, the selection and the running export.
TEST_P(TransactionsFeedbackGalleryTest, HistoryNormalSelectingExportingAndItsOptions) {
    server.replyAlways("user", "getBalanceTransactions", {.body = historyJson(20)});
    showWindow(GetParam(), {720, 900});
    auto *page = openAndSettle<account::BalanceTransactionPage>(
        QStringLiteral("/balance-transactions"),
        [](auto *page) { return page->history().records().size() == 20; });
    renderGallery(QStringLiteral("transactions-history"), GetParam());

    QTest::mouseClick(page->exportAction(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return topOverlay<ui::Dialog>() != nullptr; }));
    renderGallery(QStringLiteral("transactions-export-options"), GetParam());
    // The options dialog has to be gone before the selection is made, as it would lie over the
    // page in the next picture.
    closeOverlays();

    page->history().enterSelectMode();
    for (int key : {1, 2, 4})
        page->history().toggleRecord(key);
    test_support::drainEvents();
    renderGallery(QStringLiteral("transactions-select-mode"), GetParam());

    // The exporting state lasts only as long as the file dialog, so the picture is taken from
    // within it. The hook refers to local variables of this test, which is why the test must not
    // end before the export does.
    bool rendered = false;
    whileOpen = [&] {
        renderGallery(QStringLiteral("transactions-exporting"), GetParam());
        rendered = true;
    };
    QTest::mouseClick(page->selectionBar()->exportButton(), Qt::LeftButton);
    // Both conditions are needed: before the export starts it is not running either, so only the
    // flag shows that it has been and gone.
    ASSERT_TRUE(waitUntil([&] { return rendered && !page->history().exporting(); }));
}

// Shows the two places where a failure can appear: in place of the whole list, and after a first
// page that did load.
TEST_P(TransactionsFeedbackGalleryTest, HistoryFailedFirstPageAndFailedNextPage) {
    server.replyAlways("user", "getBalanceTransactions", {.status = 500, .body = "down"});
    showWindow(GetParam(), {720, 640});
    auto *page = openAndSettle<account::BalanceTransactionPage>(
        QStringLiteral("/balance-transactions"),
        [](auto *page) { return page->history().failure() != nullptr; });
    // A failure also raises a toast, which would cover part of the page in the picture.
    app_test::clearToasts(area);
    test_support::drainEvents();
    renderGallery(QStringLiteral("transactions-history-failed"), GetParam());
    // The failed page is closed, so opening the route again starts with a fresh first load.
    router->pop();
    test_support::drainEvents();

    server.replyAlways("user", "getBalanceTransactions", {.body = historyJson(20)});
    page = openAndSettle<account::BalanceTransactionPage>(
        QStringLiteral("/balance-transactions"),
        [](auto *page) { return page->history().records().size() == 20; });
    // The reply is changed only after the first twenty records are in, so the failure hits the
    // next page alone. Scrolling to the end is what asks for it.
    server.replyAlways("user", "getBalanceTransactions", {.status = 500, .body = "down"});
    page->list()->scrollToBottom();
    ASSERT_TRUE(waitUntil([&] { return page->history().failure() != nullptr; }));
    // The list may have changed its length with the failure, so it is scrolled again to bring its
    // new end into view.
    page->list()->scrollToBottom();
    test_support::drainEvents();
    app_test::clearToasts(area);
    test_support::drainEvents();
    renderGallery(QStringLiteral("transactions-history-next-page-failed"), GetParam());
}

// Opens the export page three times, each time for another state, and closes it in between so that
// every opening loads anew.
TEST_P(TransactionsFeedbackGalleryTest, ExportPageLoadedLoadingAndFailed) {
    server.reply("user", "getAllBalanceTransactions", {.body = historyJson(48)});
    server.reply("user", "getAllBalanceTransactions", {.status = 500, .body = "down"});
    showWindow(GetParam(), {720, 560});
    openAndSettle<account::BalanceTransactionExportPage>(
        QStringLiteral("/balance-transaction-export"),
        [](auto *page) { return !page->exportState().records().isEmpty(); });
    renderGallery(QStringLiteral("transactions-full-export"), GetParam());
    router->pop();
    test_support::drainEvents();

    // The held reply keeps the page loading, so the picture does not depend on how fast an answer
    // comes.
    server.replyAlways("user", "getAllBalanceTransactions", {.body = "[]", .held = true});
    openAndSettle<account::BalanceTransactionExportPage>(
        QStringLiteral("/balance-transaction-export"),
        [&](auto *) { return server.heldReplies() == 1; });
    renderGallery(QStringLiteral("transactions-full-export-loading"), GetParam());
    server.replyAlways("user", "getAllBalanceTransactions", {.status = 500, .body = "down"});
    // The held request is answered before the page is closed, so it does not run on into the last
    // part.
    server.releaseHeld();
    test_support::drainEvents();
    router->pop();
    test_support::drainEvents();

    // This failure carries a JSON body with a message, unlike the plain text used for the others.
    server.replyAlways("user", "getAllBalanceTransactions",
                       {.status = 500, .body = R"({"message":"服务暂时不可用"})"});
    openAndSettle<account::BalanceTransactionExportPage>(
        QStringLiteral("/balance-transaction-export"),
        [](auto *page) { return page->exportState().errorMessage().has_value(); });
    renderGallery(QStringLiteral("transactions-full-export-failed"), GetParam());
}

// The three replies are used in order: opening the page gives the empty list, the refresh gives
// the failure and the retry gives the cases. So one page passes through all its states before the
// dialog is opened over the full list.
TEST_P(TransactionsFeedbackGalleryTest, FeedbackListEmptyFailedLoadedAndTheCreateDialog) {
    server.reply("feedback", "getMyCases", {.body = "[]"});
    server.reply("feedback", "getMyCases", {.status = 500, .body = "down"});
    server.reply("feedback", "getMyCases", {.body = casesJson()});
    showWindow(GetParam(), {720, 640});
    auto *page = openAndSettle<account::FeedbackCenterPage>(
        QStringLiteral("/feedback"), [](auto *page) { return page->emptyLabel() != nullptr; });
    renderGallery(QStringLiteral("feedback-empty"), GetParam());
    page->refreshArea()->refresh();
    ASSERT_TRUE(waitUntil([&] { return page->errorAlert() != nullptr; }));
    renderGallery(QStringLiteral("feedback-failed"), GetParam());
    QTest::mouseClick(page->retryButton(), Qt::LeftButton);
    // Four tiles match the four rows of casesJson().
    ASSERT_TRUE(waitUntil([&] { return page->tiles().size() == 4; }));
    renderGallery(QStringLiteral("feedback-list"), GetParam());

    QTest::mouseClick(page->createButton(), Qt::LeftButton);
    account::CreateFeedbackDialog *dialog = nullptr;
    ASSERT_TRUE(waitUntil(
        [&] { return (dialog = topOverlay<account::CreateFeedbackDialog>()) != nullptr; }));
    dialog->titleField()->setText(QStringLiteral("保存后节点丢失"));
    dialog->contentField()->setText(
        QStringLiteral("1. 新增三个节点\n2. 保存\n3. 刷新\n现象：节点消失\n预期：节点仍在"));
    // Choosing one chip shows a chosen one beside the others in the same picture.
    QTest::mouseClick(dialog->chips()[0], Qt::LeftButton);
    test_support::drainEvents();
    renderGallery(QStringLiteral("feedback-create"), GetParam());
}

// The same page is loaded three times, as an open case, an archived one and a failure, in the
// order of the replies. The time zone is fixed so that the times in the bubbles are the same on
// every machine.
TEST_P(TransactionsFeedbackGalleryTest, CaseDetailSummaryBubblesArchivedAndFailed) {
    test_support::PinnedTimeZone shanghai("Asia/Shanghai");
    server.reply("feedback", "getCaseDetail",
                 {.body = caseJson(FeedbackCaseStatus::supportActive)});
    server.reply("feedback", "getCaseDetail", {.body = caseJson(FeedbackCaseStatus::archived)});
    server.reply("feedback", "getCaseDetail", {.status = 500, .body = "down"});
    server.replyAlways("feedback", "getLatestBrief", {.body = briefJson()});
    showWindow(GetParam(), {720, 1000});
    auto *page = openAndSettle<account::FeedbackCaseDetailPage>(
        QStringLiteral("/feedback/") + kCaseId,
        [](auto *page) { return page->briefCard() != nullptr; });
    renderGallery(QStringLiteral("feedback-case"), GetParam());
    QTest::mouseClick(page->briefCard()->toggle(), Qt::LeftButton);
    test_support::drainEvents();
    renderGallery(QStringLiteral("feedback-case-summary-open"), GetParam());
    page->refreshArea()->refresh();
    // A page without any content has no close button either, so the title is asked for as well;
    // together they mean that the archived case is on screen.
    ASSERT_TRUE(waitUntil([&] { return page->titleLabel() && !page->closeCaseButton(); }));
    renderGallery(QStringLiteral("feedback-case-archived"), GetParam());
    page->refreshArea()->refresh();
    ASSERT_TRUE(waitUntil([&] { return page->errorAlert() != nullptr; }));
    renderGallery(QStringLiteral("feedback-case-failed"), GetParam());
}

// Two brightness values with five tests make ten runs. GoogleTest needs distinct names made of
// letters, digits and underscores for them, which modeName() supplies.
INSTANTIATE_TEST_SUITE_P(Gallery, TransactionsFeedbackGalleryTest,
                         ::testing::Values(ui::Brightness::light, ui::Brightness::dark),
                         [](const auto &row) { return modeName(row.param).toStdString(); });

}  // namespace
}  // namespace account_pictures_test
