// The points history page and the full export page against the fake server: the requests as
// the list scrolls, the rows' texts, select mode with its header and bar, and the CSV exports
// through a scripted save dialog into a temporary folder.

#include "account_fixture.h"
#include "features/account/transactions/balance_transaction_export_state.h"
#include "features/account/transactions/balance_transaction_history.h"
#include "features/account/widgets/busy_button.h"
#include "lib/ui/layout.h"
#include "protocol/features/socializes/socializes.h"
#include "protocol/features/spectrum/general/general.h"
#include "protocol/features/spectrum/production/production.h"
#include "support/pinned_time_zone.h"
#include "support/shown_error_view.h"
#include "support/shown_tool_tip.h"
#include "widgets/shared/app_controls.h"

#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QListView>
#include <QScrollBar>
#include <QTest>
#include <QTextDocument>

namespace account_test {
namespace {

using protocol::BalanceTransaction;
using protocol::BalanceTransactionType;
using test_support::waitUntil;

// The line feed belongs to the constant, so a startsWith match also proves that no further column
// follows the last one.
const QString kHeader =
    QStringLiteral("交易类型,金额(积分),交易后余额(积分),时间,备注,题谱ID,题谱名称\n");

// Rows numbered from `firstId`: odd rows spend 15 points on spectrum 3, even rows gain on
// spectrum 9 (whose name the products do not know), every fifth has no spectrum.
QByteArray historyJson(int count, int firstId = 1) {
    protocol::Json list = protocol::Json::array();
    for (int i = 0; i < count; ++i) {
        // Ids run on from `firstId`, so historyJson(20, 21) yields ids 21 to 40 and continues
        // historyJson(20) without duplicates. The list row of a record on the first page is its id
        // minus one.
        const int id = firstId + i;
        BalanceTransaction record;
        record.id = id;
        record.transactionType =
            id % 2 ? BalanceTransactionType::publishFee : BalanceTransactionType::rebate;
        record.amount = id % 2 ? -15 : id;
        // Every row gets its own balance, which lets a test recognise it in the CSV: id 1 gives
        // 999, id 21 gives 979.
        record.balanceAfter = 1000 - id;
        record.timestamp = protocol::Timestamp::parse("2025-03-07T09:05:00Z");
        // Ids such as 5, 10 and 15 leave the field unset rather than 0, so a page of twenty mixes
        // rows with a known name, rows with a bare id and rows with neither.
        if (id % 5 != 0)
            record.relatedSpectrumId = id % 2 ? 3 : 9;
        record.note = QStringLiteral("备注 %1").arg(id);
        list.push_back(record.toJson());
    }
    return app_test::jsonText(list);
}

// The product's own id, 40, differs from its spectrum's id, 3. Names looked up by the product id
// would therefore miss the odd history rows.
QByteArray productsJson() {
    protocol::SpectrumProducts products;
    auto product = std::make_shared<protocol::SpectrumProduct>();
    product->id = 40;
    product->spectrum = std::make_shared<protocol::Spectrum>();
    product->spectrum->id = 3;
    // A spreadsheet would read a leading "=" as a formula. The CSV is expected to put an
    // apostrophe before it, which the select mode export checks as "'=函数".
    product->spectrum->spectrumName = QStringLiteral("=函数");
    products.spectrumProducts = {product};
    return app_test::jsonText(products.toJson());
}

// Replaces the file saver with a scripted one that shows no window: it records what the page
// prepared in the dialog and returns the path the test has put in `answer`. The fields below are
// the whole channel between a test and that saver, so set them before pressing an export button.
class TransactionPageTest : public AccountFixture {
protected:
    void SetUp() override {
        AccountFixture::SetUp();
        // The lambda reads the fixture's fields when it is called, so a test can change `answer`
        // between two exports. Its body has no co_await and runs through within the call.
        extraOverrides = {account::csvFileSaverProvider.overrideWithValue(
            app::AppFileSaver([this](QFileDialog &dialog) -> QCoro::Task<QStringList> {
                ++dialogs;
                // value(0) gives an empty string when the dialog has no file selected, where
                // indexing the list would be out of range.
                suggested = dialog.selectedFiles().value(0);
                openedIn = dialog.directory().absolutePath();
                // Stands for the time the dialog is on screen. It runs after the dialog has been
                // read and before the answer is given; one test deletes the page in here, so
                // nothing after this point may touch `dialog`.
                if (whileOpen)
                    whileOpen();
                // Only a null string means that the user cancelled. An empty but non-null string
                // would be returned as a chosen file name.
                co_return answer.isNull() ? QStringList() : QStringList{answer};
            }))};
        // A standing reply, so that tests which do not care about spectrum names need not queue
        // one.
        server.replyAlways("spectrumProduct", "getOnesProducts", {.body = productsJson()});
        signIn();
    }

    // Opens the page and waits for its first page of records. `nextPage() > 0` is needed beside
    // `!loading()`, which alone could also hold before the first load has begun. The checks here
    // do not stop the test, so callers assert that the result is not null.
    account::BalanceTransactionPage *openHistory() {
        auto *page = open<account::BalanceTransactionPage>(QStringLiteral("/balance-transactions"));
        EXPECT_NE(page, nullptr);
        if (page) {
            EXPECT_TRUE(waitUntil(
                [&] { return !page->history().loading() && page->history().nextPage() > 0; }));
        }
        test_support::drainEvents();
        return page;
    }
    // Collects the bodies since the start of the test, in the order the server recorded them,
    // including those of a page that has since been popped. Tests that open the page twice
    // therefore compare against an earlier count.
    QList<QByteArray> pageRequests() const {
        QList<QByteArray> bodies;
        for (const auto &request : server.requests())
            if (request.method == u"getBalanceTransactions")
                bodies.push_back(request.body);
        return bodies;
    }
    // Drags the list's scroll bar to `offset` pixels before its end and waits for any load.
    void scrollToEnd(account::BalanceTransactionPage *page, int before = 0) {
        QScrollBar *bar = page->list()->verticalScrollBar();
        // The clamp covers a list shorter than `before`: a maximum of 30 with `before` 200 gives
        // 0, not -170.
        bar->setValue(std::max(0, bar->maximum() - before));
        // This returns at once when the scroll started no load, and its result is not checked.
        // Callers count the requests themselves to tell the two cases apart.
        waitUntil([&] { return !page->history().loading(); });
        test_support::drainEvents();
    }
    // Flattens the toasts into one entry per non-empty label, so a single toast can give several
    // lines. Tests mostly use contains(), because an earlier toast may still be showing.
    QStringList toastLines() const {
        QStringList lines;
        for (QWidget *toast : area->toasts())
            for (const QLabel *label : toast->findChildren<QLabel *>())
                if (!label->text().isEmpty())
                    lines.push_back(label->text());
        return lines;
    }
    // A file that cannot be opened reads as empty, so a missing export fails the caller's byte
    // order mark or line count check.
    QByteArray readFile(const QString &name) const {
        QFile file(path(name));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    // Clicks the row's middle in the list.
    void clickRow(account::BalanceTransactionPage *page, int row) {
        QListView *list = page->list();
        // visualRect() is in viewport coordinates, so a row that is scrolled out has its centre
        // outside the viewport and the click would miss it. Scroll first, then let the events
        // settle before asking for the rectangle.
        list->scrollTo(page->model()->index(row));
        test_support::drainEvents();
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                          list->visualRect(page->model()->index(row)).center());
        test_support::drainEvents();
    }
    // Presses the export action and then the dialog button whose text equals `choice`. It returns
    // only after the overlays are gone, since a dialog still closing could take the next click
    // meant for the page.
    ui::Dialog *chooseExport(account::BalanceTransactionPage *page, const QString &choice) {
        QTest::mouseClick(page->exportAction(), Qt::LeftButton);
        ui::Dialog *dialog = nullptr;
        EXPECT_TRUE(waitUntil([&] { return (dialog = topOverlay<ui::Dialog>()) != nullptr; }));
        if (!dialog)
            return nullptr;
        // Stays null when no button has that text. Nothing is pressed then, and the check below
        // reports it.
        ui::Button *chosen = nullptr;
        for (ui::Button *action : dialog->actions())
            if (action->text() == choice)
                chosen = action;
        EXPECT_NE(chosen, nullptr);
        if (chosen)
            QTest::mouseClick(chosen, Qt::LeftButton);
        EXPECT_TRUE(waitUntil([&] { return overlays().isEmpty(); }));
        test_support::drainEvents();
        return dialog;
    }

    // The path the scripted dialog returns; null cancels. Several tests leave out the extension
    // and find the file under the same name with ".csv" added.
    QString answer;
    QString suggested;
    QString openedIn;
    // Counts calls of the saver. Zero after a press proves that the page refused the export before
    // it opened a dialog.
    int dialogs = 0;
    // Tests assign lambdas that capture their locals by reference, while the fixture outlives the
    // test body. No save dialog may open once the body has returned.
    std::function<void()> whileOpen;
};

// The replies are used in the order queued: two full pages, then an empty one. Twenty rows equal
// the page size and leave open whether more exist, so the third request is needed to find the end.
TEST_F(TransactionPageTest, AsksForPageZeroThenTheNextOnlyNearTheEndOfTheList) {
    server.reply("user", "getBalanceTransactions", {.body = historyJson(20)});
    server.reply("user", "getBalanceTransactions", {.body = historyJson(20, 21)});
    server.reply("user", "getBalanceTransactions", {.body = "[]"});
    showWindow(ui::Brightness::light, {720, 640});
    account::BalanceTransactionPage *page = openHistory();
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(pageRequests(),
              QList<QByteArray>{R"({"page":0,"pageSize":20,"method":"getBalanceTransactions"})"});
    // Twenty rows and the progress row.
    EXPECT_EQ(page->model()->rowCount(), 21);

    // The two positions straddle the threshold: 40 pixels outside it must ask for nothing, 10
    // pixels inside it must ask for page 1.
    scrollToEnd(page, account::BalanceTransactionHistory::loadAheadPixels + 40);
    EXPECT_EQ(pageRequests().size(), 1) << "still far from the end";
    scrollToEnd(page, account::BalanceTransactionHistory::loadAheadPixels - 10);
    ASSERT_EQ(pageRequests().size(), 2);
    EXPECT_EQ(pageRequests()[1], R"({"page":1,"pageSize":20,"method":"getBalanceTransactions"})");
    // Forty records and the progress row, as another full page leaves the end unknown.
    EXPECT_EQ(page->model()->rowCount(), 41);

    scrollToEnd(page);
    ASSERT_EQ(pageRequests().size(), 3);
    EXPECT_FALSE(page->history().hasMore());
    EXPECT_EQ(page->model()->rowCount(), 40) << "an empty page ends the history: no progress row";
    // Setting a scroll bar to the value it already has emits no signal. Moving 200 pixels away
    // first makes the return to the end a real scroll, which still must not send a fourth request.
    scrollToEnd(page, 200);
    scrollToEnd(page);
    EXPECT_EQ(pageRequests().size(), 3);
}

// Nineteen rows are one short of the page size, so the end is known without a further request and
// there is no progress row.
TEST_F(TransactionPageTest, AShortFirstPageEndsPagingAndAFailedPageWaitsForRetry) {
    server.reply("user", "getBalanceTransactions", {.body = historyJson(19)});
    showWindow(ui::Brightness::light, {720, 640});
    account::BalanceTransactionPage *page = openHistory();
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->model()->rowCount(), 19);
    scrollToEnd(page);
    EXPECT_EQ(pageRequests().size(), 1);
    // The second half needs a new page with its own history, because the first one has already
    // reached its end.
    router->pop();
    test_support::drainEvents();

    server.replyAlways("user", "getBalanceTransactions", {.body = historyJson(20)});
    page = openHistory();
    // The reply is switched only after the first page has loaded, so that just the request for
    // page 1 fails.
    server.replyAlways("user", "getBalanceTransactions", {.status = 500, .body = "down"});
    scrollToEnd(page);
    ASSERT_TRUE(waitUntil([&] { return !toastLines().isEmpty(); }));
    EXPECT_EQ(page->history().records().size(), 20) << "the rows stay";
    // The row after them says what failed and offers "重试"; scrolling asks nothing more.
    ASSERT_EQ(page->model()->rowCount(), 21);
    // Records fill rows 0 to 19, so index 20 is the extra row, and its content is a widget set on
    // that index.
    QWidget *failure = page->list()->indexWidget(page->model()->index(20));
    ASSERT_NE(failure, nullptr);
    auto *text = failure->findChild<QLabel *>(QStringLiteral("loadFailureText"));
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text->text(), QStringLiteral("请求失败，请稍后重试"));
    auto *retry = failure->findChild<ui::Button *>(QStringLiteral("loadFailureRetry"));
    ASSERT_NE(retry, nullptr);
    EXPECT_EQ(retry->text(), QStringLiteral("重试"));
    // Taken after the failure, so that the checks below measure only what scrolling and the retry
    // add.
    const int asked = pageRequests().size();
    // Two different positions, 10 pixels before the end and the end itself, both within the range
    // that would normally load. A history that has failed must not ask again from either.
    scrollToEnd(page, 10);
    scrollToEnd(page);
    EXPECT_EQ(pageRequests().size(), asked);

    // Ids 21 to 23 continue the twenty rows kept, so the retry has to append: 20 + 3 = 23.
    server.replyAlways("user", "getBalanceTransactions", {.body = historyJson(3, 21)});
    QTest::mouseClick(retry, Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return page->history().records().size() == 23; }));
    EXPECT_EQ(pageRequests().size(), asked + 1);
    EXPECT_EQ(page->model()->rowCount(), 23) << "a short page ends the history";
}

// Opens the page directly, because openHistory() waits for a first page that loads.
TEST_F(TransactionPageTest, AFailedFirstPageShowsTheUsersMessageAndRetryInPlaceOfTheList) {
    server.reply("user", "getBalanceTransactions", {.status = 500, .body = "down"});
    showWindow(ui::Brightness::light, {720, 640});
    auto *page = open<account::BalanceTransactionPage>(QStringLiteral("/balance-transactions"));
    ASSERT_NE(page, nullptr);
    app::OnErrorWidget *error = test_support::shownErrorView(page);
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(error->errorText(), QStringLiteral("请求失败，请稍后重试"));
    EXPECT_FALSE(page->list()->isVisible());
    ASSERT_NE(error->retryButton(), nullptr);

    server.replyAlways("user", "getBalanceTransactions", {.body = historyJson(3)});
    QTest::mouseClick(error->retryButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return page->history().records().size() == 3; }));
    test_support::drainEvents();
    EXPECT_TRUE(page->list()->isVisibleTo(page)) << page->list()->isVisible();
    // findChild() also finds hidden children, so this proves that the error view was removed and
    // not just covered by the list.
    EXPECT_EQ(page->findChild<app::OnErrorWidget *>(), nullptr);
    // The failed request and the retry; showing the list again must not load by itself.
    EXPECT_EQ(pageRequests().size(), 2);
}

// The table covers a spectrum with a known name, one known only by id, and none. A note that is
// unset and one that is empty both have to leave their line out.
TEST_F(TransactionPageTest, RowsShowTheSpectrumByNameOrIdTheTimeTheNoteAndTheSignedAmount) {
    const struct {
        std::optional<std::int64_t> spectrum;
        std::optional<QString> note;
        QStringList lines;
    } rows[] = {
        {3,
         QStringLiteral("x"),
         {QStringLiteral("题谱：=函数"), QStringLiteral("时间：2025-03-07 09:05"),
          QStringLiteral("x")}},
        {9, std::nullopt, {QStringLiteral("题谱ID：9"), QStringLiteral("时间：2025-03-07 09:05")}},
        {std::nullopt, QString(), {QStringLiteral("时间：2025-03-07 09:05")}},
    };
    const account::SpectrumNameMap names = {{3, QStringLiteral("=函数")}};
    for (const auto &row : rows) {
        BalanceTransaction record;
        record.relatedSpectrumId = row.spectrum;
        record.note = row.note;
        record.timestamp = protocol::Timestamp::parse("2025-03-07T09:05:00Z");
        EXPECT_EQ(account::transactionDetailLines(record, names), row.lines);
    }
    // Zero counts as a gain and carries a plus sign.
    EXPECT_EQ(account::formatSignedAmount(0), QStringLiteral("+0"));
    EXPECT_EQ(account::formatSignedAmount(20), QStringLiteral("+20"));
    EXPECT_EQ(account::formatSignedAmount(-15), QStringLiteral("-15"));

    // The names come from the author's products once they arrive.
    server.replyAlways("user", "getBalanceTransactions", {.body = historyJson(3)});
    showWindow(ui::Brightness::light, {720, 640});
    account::BalanceTransactionPage *page = openHistory();
    // The names come with a request of their own, which openHistory() does not wait for.
    ASSERT_TRUE(waitUntil([&] { return !page->spectrumNames().isEmpty(); }));
    EXPECT_EQ(page->spectrumNames(), names);
    // The tooltip is HTML. Reading it through a document compares the text a user sees, whatever
    // markup or escapes it uses. Row 0 is id 1, which is odd and so belongs to spectrum 3.
    QTextDocument tip;
    tip.setHtml(page->model()->index(0).data(Qt::ToolTipRole).toString());
    EXPECT_EQ(tip.toPlainText(), QStringLiteral("题谱：=函数\n时间：2025-03-07 09:05\n备注 1"));
}

// Follows one selection through clicks, the keyboard, select all and a newly loaded page, then
// exports it. The steps build on each other, so the counts depend on their order.
TEST_F(TransactionPageTest, SelectModeHeaderBarAndSelectAllAcrossANewPage) {
    server.reply("user", "getBalanceTransactions", {.body = historyJson(20)});
    server.reply("user", "getBalanceTransactions", {.body = historyJson(5, 21)});
    showWindow(ui::Brightness::light, {720, 640});
    account::BalanceTransactionPage *page = openHistory();
    ASSERT_NE(page, nullptr);
    EXPECT_FALSE(page->selectionBar()->isVisible());
    EXPECT_EQ(page->header()->title(), QStringLiteral("交易记录"));

    chooseExport(page, QStringLiteral("选择记录导出"));
    ASSERT_TRUE(page->history().selectMode());
    // The back control, which Escape presses even while "取消" stands in its place, ends select
    // mode first and leaves the page only after.
    page->findChild<app::FBackButton *>()->button()->click();
    test_support::drainEvents();
    EXPECT_FALSE(page->history().selectMode());
    // The first press of the back control only ended select mode, so the page is still on top and
    // select mode has to be entered again.
    EXPECT_EQ(stack->topPage(), page);
    chooseExport(page, QStringLiteral("选择记录导出"));
    ASSERT_TRUE(page->history().selectMode());
    EXPECT_TRUE(page->selectionBar()->isVisible());
    EXPECT_TRUE(page->cancelAction()->isVisible());
    EXPECT_FALSE(page->exportAction()->isVisible());
    EXPECT_EQ(page->header()->title(), QStringLiteral("选择记录"));
    EXPECT_FALSE(page->selectionBar()->exportButton()->isEnabled());

    // Rows 0 and 2 make a count of two; the second click on row 2 takes it out again and leaves
    // one.
    clickRow(page, 0);
    clickRow(page, 2);
    EXPECT_EQ(page->header()->title(), QStringLiteral("选择记录（2）"));
    EXPECT_EQ(page->selectionBar()->countLabel()->text(), QStringLiteral("已选 2 条"));
    EXPECT_TRUE(page->selectionBar()->exportButton()->isEnabled());
    clickRow(page, 2);
    EXPECT_EQ(page->header()->title(), QStringLiteral("选择记录（1）"));
    // The keyboard: Space toggles the current row.
    page->list()->setFocus();
    // Moving the current row must not select it: Space then takes the count from one to two, and a
    // second Space back to one.
    page->list()->setCurrentIndex(page->model()->index(3));
    QTest::keyClick(page->list(), Qt::Key_Space);
    EXPECT_EQ(page->header()->title(), QStringLiteral("选择记录（2）"));
    QTest::keyClick(page->list(), Qt::Key_Space);
    EXPECT_EQ(page->header()->title(), QStringLiteral("选择记录（1）"));

    QTest::mouseClick(page->selectAllAction(), Qt::LeftButton);
    EXPECT_EQ(page->history().selectedKeys().size(), 20);
    EXPECT_EQ(page->selectAllAction()->text(), QStringLiteral("取消全选"));
    // Loads ids 21 to 25. The selection stays at the twenty rows that were there, so it no longer
    // covers the list and the action offers "全选" again.
    scrollToEnd(page);
    ASSERT_EQ(page->history().records().size(), 25);
    EXPECT_EQ(page->selectAllAction()->text(), QStringLiteral("全选"));
    // 25 rows and the end space; no progress row after a short page.
    EXPECT_EQ(page->model()->rowCount(), 26);
    EXPECT_EQ(page->model()->kind(25),
              account::detail::BalanceTransactionListModel::RowKind::endSpace);

    answer = path(QStringLiteral("chosen"));
    QTest::mouseClick(page->selectionBar()->exportButton(), Qt::LeftButton);
    // A successful export leaves select mode, which serves here as the sign that the file has been
    // written.
    ASSERT_TRUE(waitUntil([&] { return !page->history().selectMode(); }));
    const QByteArray bytes = readFile(QStringLiteral("chosen.csv"));
    ASSERT_TRUE(bytes.startsWith("\xEF\xBB\xBF"));
    // mid(3) drops the three bytes of the byte order mark, and SkipEmptyParts the empty piece
    // after the last line feed. That leaves 1 + 20 = 21 lines.
    const QStringList lines = QString::fromUtf8(bytes.mid(3)).split(u'\n', Qt::SkipEmptyParts);
    EXPECT_EQ(lines.size(), 21) << "the header and the twenty rows selected, not the new ones";
    // The row for id 1: a fee of -15, a balance of 1000 - 1 = 999, and spectrum 3 with its name
    // escaped.
    EXPECT_EQ(lines.value(1), QStringLiteral("发布费,-15,999,2025-03-07 09:05,备注 1,3,'=函数"));
    EXPECT_EQ(page->model()->rowCount(), 25) << "the end space goes with select mode";
    EXPECT_FALSE(page->selectionBar()->isVisible());
}

// Runs an empty selection, a cancelled dialog, a failed write and a success in turn. The first
// three must leave select mode on, since each later step reuses the row selected once.
TEST_F(TransactionPageTest, ExportOutcomesKeepOrLeaveTheSelection) {
    // The suggested file name carries a date and time, so the zone is fixed to make the expected
    // name the same on every machine.
    test_support::PinnedTimeZone utc("UTC");
    server.replyAlways("user", "getBalanceTransactions", {.body = historyJson(3)});
    showWindow(ui::Brightness::light, {720, 640});
    account::BalanceTransactionPage *page = openHistory();
    ASSERT_NE(page, nullptr);
    chooseExport(page, QStringLiteral("选择记录导出"));

    // The button is disabled while nothing is selected and would ignore the click. Enabling it by
    // hand reaches the check behind it.
    page->selectionBar()->exportButton()->setEnabled(true);
    QTest::mouseClick(page->selectionBar()->exportButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return !toastLines().isEmpty(); }));
    EXPECT_EQ(toastLines().last(), QStringLiteral("请选择要导出的记录"));
    EXPECT_EQ(dialogs, 0);

    clickRow(page, 1);
    answer = QString();
    QTest::mouseClick(page->selectionBar()->exportButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return toastLines().contains(QStringLiteral("已取消导出")); }));
    EXPECT_TRUE(suggested.endsWith(QStringLiteral("交易记录_20260101_000000.csv")))
        << suggested.toStdString();
    EXPECT_TRUE(page->history().selectMode());
    EXPECT_EQ(page->history().selectedKeys().size(), 1);
    EXPECT_TRUE(page->selectionBar()->exportButton()->isEnabled());

    // A folder in the way of the file: the write fails.
    ASSERT_TRUE(QDir(path(QString())).mkpath(QStringLiteral("taken.csv")));
    answer = path(QStringLiteral("taken.csv"));
    QTest::mouseClick(page->selectionBar()->exportButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return toastLines().contains(QStringLiteral("导出失败")); }));
    EXPECT_EQ(page->history().selectedKeys().size(), 1);

    // While the dialog is open the bar shows the export running and takes no second press.
    bool busyWhileOpen = false;
    // The state has to be read while the dialog is open, because a successful export ends select
    // mode. It is kept in a local and checked afterwards, which also fails if the hook never ran.
    whileOpen = [&] {
        busyWhileOpen = page->selectionBar()->exportButton()->busy() &&
                        !page->selectionBar()->exportButton()->isEnabled() &&
                        !page->selectionBar()->cancelButton()->isEnabled();
    };
    answer = path(QStringLiteral("written"));
    QTest::mouseClick(page->selectionBar()->exportButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return !page->history().selectMode(); }));
    EXPECT_TRUE(busyWhileOpen);
    EXPECT_TRUE(toastLines().contains(path(QStringLiteral("written.csv"))));
    // Two line feeds: the header and the one selected row.
    EXPECT_EQ(readFile(QStringLiteral("written.csv")).count('\n'), 2);
}

// Sets an environment variable for one scope and puts the previous value back afterwards.
class ScopedEnvironmentValue {
public:
    // Members are initialised before the body runs, so the old value is read before it is
    // overwritten. Only the pointer to the name is kept, so the name must outlive the object, as a
    // string literal does.
    ScopedEnvironmentValue(const char *name, const QByteArray &value)
        : name_(name)
        , had_(qEnvironmentVariableIsSet(name))
        , previous_(qgetenv(name)) {
        qputenv(name, value);
    }
    // qgetenv() returns an empty array both for an unset variable and for an empty one. `had_`
    // tells them apart, so a variable that did not exist is removed and not left empty.
    ~ScopedEnvironmentValue() {
        if (had_)
            qputenv(name_, previous_);
        else
            qunsetenv(name_);
    }
    // A copy would restore the variable a second time, possibly over a value set in between.
    ScopedEnvironmentValue(const ScopedEnvironmentValue &) = delete;
    ScopedEnvironmentValue &operator=(const ScopedEnvironmentValue &) = delete;

private:
    const char *name_;
    bool had_;
    QByteArray previous_;
};

// The save dialog opens in the user's documents folder, suggesting the file there, not in the
// folder the program happened to start in.
TEST_F(TransactionPageTest, TheCsvSaveDialogOpensInTheDocumentsFolder) {
    const QString home = path(QStringLiteral("home"));
    // The folder has to exist, since the second half shows that the dialog falls back to the home
    // folder when it does not.
    ASSERT_TRUE(QDir().mkpath(home + QStringLiteral("/Documents")));
    ScopedEnvironmentValue homeVariable("HOME", QFile::encodeName(home));
    // No user-dirs.dirs there: the documents folder is $HOME/Documents.
    ScopedEnvironmentValue configVariable("XDG_CONFIG_HOME",
                                          QFile::encodeName(path(QStringLiteral("no-config"))));
    // If the program already ran in that folder, the test would pass even with a dialog that
    // simply opens in the current one.
    ASSERT_NE(QDir::currentPath(), home + QStringLiteral("/Documents"));
    server.replyAlways("user", "getBalanceTransactions", {.body = historyJson(3)});
    showWindow(ui::Brightness::light, {720, 640});
    account::BalanceTransactionPage *page = openHistory();
    ASSERT_NE(page, nullptr);
    chooseExport(page, QStringLiteral("选择记录导出"));
    clickRow(page, 1);
    answer = QString();
    QTest::mouseClick(page->selectionBar()->exportButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return toastLines().contains(QStringLiteral("已取消导出")); }));
    EXPECT_EQ(dialogs, 1);
    EXPECT_EQ(openedIn, home + QStringLiteral("/Documents"));
    EXPECT_EQ(QFileInfo(suggested).absolutePath(), home + QStringLiteral("/Documents"))
        << suggested.toStdString();

    // Without a documents folder, the home folder.
    ASSERT_TRUE(QDir(home + QStringLiteral("/Documents")).removeRecursively());
    // The cancelled export kept the selection, so the button can be pressed again without choosing
    // a row.
    QTest::mouseClick(page->selectionBar()->exportButton(), Qt::LeftButton);
    // Waits for the dialog count and not for the toast, because the "已取消导出" of the first press may
    // still be showing.
    ASSERT_TRUE(waitUntil([&] { return dialogs == 2; }));
    test_support::drainEvents();
    EXPECT_EQ(openedIn, home);
}

TEST_F(TransactionPageTest, APageClosedWhileItsSaveDialogIsOpenShowsNothing) {
    server.replyAlways("user", "getBalanceTransactions", {.body = historyJson(3)});
    showWindow(ui::Brightness::light, {720, 640});
    account::BalanceTransactionPage *page = openHistory();
    ASSERT_NE(page, nullptr);
    chooseExport(page, QStringLiteral("选择记录导出"));
    clickRow(page, 0);
    answer = path(QStringLiteral("late"));
    const QPointer<QWidget> alive(page);
    // Deletes the page while the saver is still running, so the export resumes without it. The
    // QPointer becomes null if the pop has already deleted the page, and deleting null does
    // nothing.
    whileOpen = [&] {
        router->pop();
        delete alive.data();
    };
    QTest::mouseClick(page->selectionBar()->exportButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return dialogs == 1 && !alive; }));
    // The page may be gone before the file is written, so the remaining events are run before
    // looking for it.
    test_support::drainEvents();
    EXPECT_TRUE(QFile::exists(path(QStringLiteral("late.csv"))))
        << "the file chosen is still written; only the page's answer is dropped";
    EXPECT_TRUE(toastLines().isEmpty());
}

// The message is valid markup on purpose: a tooltip that took it as rich text would show a bold
// letter and an image in place of the characters.
TEST_F(TransactionPageTest, AServersMessageShowsAsWrittenInTheFailedExportsTooltip) {
    server.reply("user", "getBalanceTransactions", {.body = historyJson(2)});
    server.reply(
        "user", "getAllBalanceTransactions",
        {.status = 500,
         .body =
             R"({"className":"ServerException","data":{"message":"<b>x</b><img src=\"https://example.com/a.png\">","errorType":"InvalidOperationError"}})"});
    showWindow(ui::Brightness::light, {720, 640});
    account::BalanceTransactionPage *history = openHistory();
    ASSERT_NE(history, nullptr);
    chooseExport(history, QStringLiteral("全量导出"));
    account::BalanceTransactionExportPage *page = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        // The cast gives null while another page is on top, so the wait covers both the navigation
        // and the end of the load.
        page = qobject_cast<account::BalanceTransactionExportPage *>(stack->topPage());
        return page && !page->exportState().loading();
    }));
    test_support::drainEvents();
    ASSERT_TRUE(page->errorView()->isVisible());
    // As written, over the lines the tooltip's width breaks it into.
    EXPECT_EQ(test_support::unbrokenText(test_support::shownToolTip(page->errorMessageLabel())),
              QStringLiteral(R"(<b>x</b><imgsrc="https://example.com/a.png">)"));
}

// The first full load fails and the second succeeds, so one run covers the error view, its retry
// and the export.
TEST_F(TransactionPageTest, TheFullExportLoadsEverythingRetriesAfterAFailureAndExports) {
    server.reply("user", "getBalanceTransactions", {.body = historyJson(2)});
    server.reply("user", "getAllBalanceTransactions", {.status = 500, .body = "down"});
    server.reply("user", "getAllBalanceTransactions", {.body = historyJson(30)});
    showWindow(ui::Brightness::light, {720, 640});
    account::BalanceTransactionPage *history = openHistory();
    ASSERT_NE(history, nullptr);
    chooseExport(history, QStringLiteral("全量导出"));
    account::BalanceTransactionExportPage *page = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        page = qobject_cast<account::BalanceTransactionExportPage *>(stack->topPage());
        return page && !page->exportState().loading();
    }));
    test_support::drainEvents();
    EXPECT_TRUE(page->errorView()->isVisible());
    EXPECT_FALSE(page->contentView()->isVisible());
    EXPECT_FALSE(page->errorMessageLabel()->text().isEmpty());
    EXPECT_TRUE(toastLines().isEmpty()) << "a failed full load is logged only";

    QTest::mouseClick(page->errorRetryButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return page->exportState().records().size() == 30; }));
    test_support::drainEvents();
    EXPECT_TRUE(page->contentView()->isVisible());
    EXPECT_EQ(page->countLabel()->text(), QStringLiteral("已加载 30 条记录"));
    EXPECT_TRUE(page->hintLabel()->isVisible());
    // Counts only the full loads, as the history page behind has sent requests too. Their body
    // holds no page fields, and two are expected: the failure and the retry.
    int fullLoads = 0;
    for (const auto &request : server.requests())
        if (request.method == u"getAllBalanceTransactions") {
            ++fullLoads;
            EXPECT_EQ(request.body, R"({"method":"getAllBalanceTransactions"})");
        }
    EXPECT_EQ(fullLoads, 2);

    answer = path(QStringLiteral("all"));
    QTest::mouseClick(page->exportButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return toastLines().contains(QStringLiteral("CSV 已导出")); }));
    EXPECT_TRUE(suggested.contains(QStringLiteral("交易记录_全量_"))) << suggested.toStdString();
    const QByteArray bytes = readFile(QStringLiteral("all.csv"));
    ASSERT_TRUE(bytes.startsWith("\xEF\xBB\xBF"));
    EXPECT_TRUE(QString::fromUtf8(bytes.mid(3)).startsWith(kHeader));
    // The header and thirty rows. Counting line feeds works because the generated notes contain
    // none.
    EXPECT_EQ(bytes.count('\n'), 31);
    // Unlike the export in select mode, this page stays ready to export again.
    EXPECT_TRUE(page->exportButton()->isEnabled());
}

}  // namespace
}  // namespace account_test
