// The points history as CSV: field escaping, formula guarding, the time and file-name forms, the
// whole file text, and the export through a scripted save dialog into a temporary folder.

#include "features/account/transactions/balance_transaction_utils.h"
#include "features/account/transactions/csv_exporter_io.h"
#include "lib/ui/toasts.h"
#include "protocol/features/socializes/socializes.h"
#include "support/await_task.h"
#include "support/drain_events.h"
#include "support/pinned_time_zone.h"
#include "support/temp_dir_fixture.h"

#include <QFileDialog>
#include <QLabel>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <memory>
#include <optional>

namespace account_csv_test {
namespace {

using protocol::BalanceTransaction;
using protocol::BalanceTransactionType;

// Seven columns and the closing line break, without the byte order mark: the tests on the text add
// U+FEFF themselves, and the test on the file checks its bytes.
const QString kCsvHeader =
    QStringLiteral("交易类型,金额(积分),交易后余额(积分),时间,备注,题谱ID,题谱名称\n");

// All records share one instant, 09:05:41 UTC, which the rows show as 09:05 because seconds are
// not written. A record without an id, note or spectrum id leaves the optional empty.
std::shared_ptr<BalanceTransaction> transaction(std::optional<std::int64_t> id,
                                                BalanceTransactionType type, std::int64_t amount,
                                                std::int64_t balanceAfter,
                                                std::optional<QString> note = {},
                                                std::optional<std::int64_t> spectrumId = {}) {
    auto record = std::make_shared<BalanceTransaction>();
    record->id = id;
    record->transactionType = type;
    record->amount = amount;
    record->balanceAfter = balanceAfter;
    record->timestamp = protocol::Timestamp::parse("2025-03-07T09:05:41Z");
    record->note = std::move(note);
    record->relatedSpectrumId = spectrumId;
    return record;
}

// A field is quoted only when it has to be, and quotes inside it are doubled: say "hi" becomes
// "say ""hi""". Outer spaces survive unquoted, and an empty field stays empty and is not written
// as a pair of quotes.
TEST(BalanceTransactionCsv, EscapesOnlyFieldsWithQuotesCommasOrLineBreaks) {
    const struct {
        QString field;
        QString written;
    } cases[] = {
        {QStringLiteral("a,b"), QStringLiteral("\"a,b\"")},
        {QStringLiteral("say \"hi\""), QStringLiteral("\"say \"\"hi\"\"\"")},
        {QStringLiteral("line\nbreak"), QStringLiteral("\"line\nbreak\"")},
        {QStringLiteral("carriage\rreturn"), QStringLiteral("\"carriage\rreturn\"")},
        {QStringLiteral("  padded  "), QStringLiteral("  padded  ")},
        {QStringLiteral("充值"), QStringLiteral("充值")},
        {QString(), QString()},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.field.toStdString());
        EXPECT_EQ(account::escapeCsvField(c.field), c.written);
    }
}

// A spreadsheet may run text that begins like a formula, so an apostrophe is put in front. The
// guard comes before the escaping: =1,2 becomes '=1,2 and then, for its comma, "'=1,2". Only the
// first character counts, so a=b is left alone.
TEST(BalanceTransactionCsv, FormulaStartsInTextBecomePlainTextButAmountsStayNumbers) {
    const struct {
        QString text;
        QString field;  // as written in the note column and the name column
    } cases[] = {
        {QStringLiteral("=SUM(A1)"), QStringLiteral("'=SUM(A1)")},
        {QStringLiteral("+1"), QStringLiteral("'+1")},
        {QStringLiteral("-x"), QStringLiteral("'-x")},
        {QStringLiteral("@x"), QStringLiteral("'@x")},
        {QStringLiteral("\tx"), QStringLiteral("'\tx")},
        {QStringLiteral("\rx"), QStringLiteral("\"'\rx\"")},
        {QStringLiteral("=1,2"), QStringLiteral("\"'=1,2\"")},
        {QStringLiteral("a=b"), QStringLiteral("a=b")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        // The same text is the note and the name of spectrum 42, so one row checks both text
        // columns. The amounts -15 and -3 also begin with a minus but must come out bare, to
        // remain numbers.
        const QString csv = account::buildBalanceTransactionCsv(
            {transaction(1, BalanceTransactionType::creationFee, -15, -3, c.text, 42)},
            {{42, c.text}});
        EXPECT_EQ(csv, QChar(0xFEFF) + kCsvHeader + QStringLiteral("制作费（最终价）,-15,-3,") +
                           QStringLiteral("2025-03-07 09:05,") + c.field + QStringLiteral(",42,") +
                           c.field + u'\n');
    }
}

// The second record has neither id, note nor spectrum, so its row ends in three empty fields. The
// last has a null string as its note, which is written like an absent one.
TEST(BalanceTransactionCsv, WritesEveryRecordInOrderWithEmptyFieldsForWhatIsAbsent) {
    const account::BalanceTransactionList records = {
        transaction(7, BalanceTransactionType::recharge, 100, 100, QStringLiteral("首次"), 3),
        transaction(std::nullopt, BalanceTransactionType::welcomeBonus, 0, 100),
        transaction(9, BalanceTransactionType::inviteRebate, 5, 105, QStringLiteral("a,b"), 4),
        transaction(10, BalanceTransactionType::aiGenerateSpectrumFee, -15, 90, QString(), 3),
    };
    // Id 4 has no name: the id stays, the name is empty; later map entries are the caller's.
    const QString csv = account::buildBalanceTransactionCsv(records, {{3, QStringLiteral("代数")}});
    EXPECT_EQ(csv, QChar(0xFEFF) + kCsvHeader +
                       QStringLiteral("充值,100,100,2025-03-07 09:05,首次,3,代数\n"
                                      "新手赠送,0,100,2025-03-07 09:05,,,\n"
                                      "邀请返利,5,105,2025-03-07 09:05,\"a,b\",4,\n"
                                      "AI 建谱费,-15,90,2025-03-07 09:05,,3,代数\n"));
    // With no records the text is still a valid table: the mark and the header line.
    EXPECT_EQ(account::buildBalanceTransactionCsv({}, {}), QChar(0xFEFF) + kCsvHeader);
}

// The index is cast to the enum, so this list has to follow the declaration order. A type inserted
// in the middle shifts the ones after it, and one added at the end needs a label here to be
// covered, as the loop runs over the labels.
TEST(BalanceTransactionCsv, LabelsEveryTypeInDeclarationOrder) {
    const QStringList labels = {QStringLiteral("充值"),       QStringLiteral("月费"),
                                QStringLiteral("席位费"),     QStringLiteral("制作费（最终价）"),
                                QStringLiteral("AI 建谱费"),  QStringLiteral("新手赠送"),
                                QStringLiteral("发布费"),     QStringLiteral("返利"),
                                QStringLiteral("媒体上传费"), QStringLiteral("媒体退还"),
                                QStringLiteral("首充赠送"),   QStringLiteral("邀请返利")};
    for (int i = 0; i < labels.size(); ++i)
        EXPECT_EQ(account::balanceTransactionTypeLabel(static_cast<BalanceTransactionType>(i)),
                  labels[i])
            << i;
}

// The two zones lie on either side of UTC, so a conversion to local time would show in both. The
// first instant is a millisecond short of 09:06 and must still read 09:05: the time is cut to the
// minute, not rounded.
TEST(BalanceTransactionCsv, ShowsTheServersUtcTimeWhateverTheLocalZone) {
    for (const char *zone : {"Asia/Shanghai", "America/New_York"}) {
        SCOPED_TRACE(zone);
        // Lives for one turn of the loop, so each zone is pinned afresh.
        test_support::PinnedTimeZone pinned(zone);
        EXPECT_EQ(
            account::formatTransactionTime(protocol::Timestamp::parse("2025-03-07T09:05:59.999Z")),
            QStringLiteral("2025-03-07 09:05"));
        // 23:30 UTC is the next day in Shanghai and still the same day here.
        EXPECT_EQ(
            account::formatTransactionTime(protocol::Timestamp::parse("2025-12-31T23:30:00Z")),
            QStringLiteral("2025-12-31 23:30"));
    }
}

TEST(BalanceTransactionCsv, TheTimeAgreesWithQtsCalendarAcrossLeapDaysEpochAndCenturies) {
    // Picked for the edges of calendar arithmetic: 1600 and 2000 are leap years, 1900 and 2100 are
    // not. The instant just before the epoch is a negative count, and dividing it towards zero
    // would give 1970-01-01 00:00 instead of 1969-12-31 23:59.
    const char *instants[] = {
        "1970-01-01T00:00:00Z", "1969-12-31T23:59:59.999Z", "1900-03-01T00:00:00Z",
        "2000-02-29T12:34:00Z", "2024-02-29T23:59:00Z",     "2100-03-01T00:01:00Z",
        "1600-02-29T08:00:00Z", "9999-12-31T23:59:59Z",
    };
    for (const char *instant : instants) {
        const protocol::Timestamp time = protocol::Timestamp::parse(instant);
        EXPECT_EQ(account::formatTransactionTime(time),
                  time.toDateTime().toUTC().toString(QStringLiteral("yyyy-MM-dd HH:mm")))
            << instant;
    }
    // Steps of a little over 37 days from the year 1000 to the year 9000.
    const std::int64_t stepUs = ((37 * 24 + 7) * 60 + 13) * 60'000'000LL;
    // A step is 37 days, 7 hours and 13 minutes, so the hour and minute change along with the
    // date. The range takes about 77,600 steps.
    for (std::int64_t at = -30'000'000'000'000'000LL; at < 220'000'000'000'000'000LL;
         at += stepUs) {
        const auto time = protocol::Timestamp::fromMicrosecondsSinceEpoch(at);
        // Asserts rather than expects, so a calendar error stops at the first wrong instant and
        // does not print thousands of failures.
        ASSERT_EQ(account::formatTransactionTime(time),
                  time.toDateTime().toUTC().toString(QStringLiteral("yyyy-MM-dd HH:mm")))
            << at;
    }
    // The year is a plain number: no padding below 1000.
    EXPECT_EQ(account::formatTransactionTime(protocol::Timestamp::parse("0001-01-01T00:00:00Z")),
              QStringLiteral("1-01-01 00:00"));
}

// The time is passed in, which keeps the expected name independent of when the test runs. It is
// written as date and time to the second, with each part padded to full width.
TEST(BalanceTransactionCsv, NamesTheFileFromTheGivenLocalTimeAndKeepsCsvSuffixes) {
    const QDateTime now(QDate(2025, 3, 7), QTime(9, 15, 2));
    EXPECT_EQ(account::buildExportFileName(QStringLiteral("交易记录"), now),
              QStringLiteral("交易记录_20250307_091502.csv"));
    EXPECT_EQ(account::buildExportFileName(QStringLiteral("交易记录_全量"),
                                           QDateTime(QDate(2025, 12, 31), QTime(23, 59, 59))),
              QStringLiteral("交易记录_全量_20251231_235959.csv"));

    // Only the very end of the name counts, in upper or lower case: a.CSV is kept as it is, while
    // a.csv.txt gets a second suffix.
    const struct {
        QString name;
        QString kept;
    } cases[] = {
        {QStringLiteral("a.CSV"), QStringLiteral("a.CSV")},
        {QStringLiteral("a.csv"), QStringLiteral("a.csv")},
        {QStringLiteral("a"), QStringLiteral("a.csv")},
        {QStringLiteral("a.csv.txt"), QStringLiteral("a.csv.txt.csv")},
    };
    for (const auto &c : cases)
        EXPECT_EQ(account::ensureCsvExtension(c.name), c.kept) << c.name.toStdString();
}

// The complement of row i is -i - 1, so row 0 gives -1 and row 3 gives -4. These keys are all
// negative and can't meet a positive id, and row 0 gets a key of its own, which plain negation
// would not give. A record with an id ignores its row.
TEST(BalanceTransactionCsv, KeysAreIdsOrTheComplementOfTheRowIndex) {
    const auto withoutId = transaction(std::nullopt, BalanceTransactionType::rebate, 1, 1);
    const auto withId = transaction(3, BalanceTransactionType::rebate, 1, 1);
    EXPECT_EQ(account::recordKey(*withoutId, 0), -1);
    EXPECT_EQ(account::recordKey(*withoutId, 3), -4);
    EXPECT_EQ(account::recordKey(*withoutId, 7), -8);
    EXPECT_EQ(account::recordKey(*withId, 7), 3);
}

// The export against a save dialog scripted to answer with a path, a cancel or an unwritable
// path, with the toasts it leaves in a real toast area.
class BalanceTransactionExportTest : public test_support::TempDirTest {
protected:
    void SetUp() override {
        TempDirTest::SetUp();
        window = std::make_unique<QWidget>();
        auto *layout = new QVBoxLayout(window.get());
        area = new ui::ToastArea();
        layout->addWidget(area);
        // The page is a child of the toast area, so a test can delete the page and still read the
        // toasts.
        page = new QWidget();
        area->setChild(page);
        window->resize(600, 400);
        window->show();
    }
    void TearDown() override {
        window.reset();
        TempDirTest::TearDown();
    }

    // Gathers the non-empty label texts of all toasts still in the area. Earlier toasts stay in
    // the list, so tests that export more than once look at its end.
    QStringList csvToastLines() const {
        QStringList lines;
        for (QWidget *toast : area->toasts())
            for (const QLabel *label : toast->findChildren<QLabel *>())
                if (!label->text().isEmpty())
                    lines.push_back(label->text());
        return lines;
    }

    // Runs the export to its end and returns whether a file was written. Spectrum 3 is named "=名",
    // so the formula guard is exercised through the whole export too.
    bool exportRecords(const account::BalanceTransactionList &records) {
        return test_support::awaitTask(account::exportBalanceTransactionsCsv(
            page, saver, QStringLiteral("交易记录"), records, {{3, QStringLiteral("=名")}},
            QDateTime(QDate(2025, 3, 7), QTime(9, 15, 2))));
    }

    // What the dialog answers: a null string means cancelled, anything else is the chosen path.
    QString answer;
    QString suggested;
    int dialogs = 0;
    // When set, runs between the opening of the dialog and its answer, to let a test change things
    // in that gap.
    std::function<void()> whileOpen;
    // Answers at once without showing the dialog, after counting the call and noting the suggested
    // file name. The lambda reads the members through this, so a test may change them between
    // exports.
    app::AppFileSaver saver{[this](QFileDialog &dialog) -> QCoro::Task<QStringList> {
        ++dialogs;
        suggested = dialog.selectedFiles().value(0);
        if (whileOpen)
            whileOpen();
        co_return answer.isNull() ? QStringList() : QStringList{answer};
    }};
    std::unique_ptr<QWidget> window;
    ui::ToastArea *area = nullptr;
    QWidget *page = nullptr;
};

TEST_F(BalanceTransactionExportTest, WritesTheFileWithItsByteOrderMarkAndSaysWhere) {
    // The chosen path has no suffix; the export adds it, and so the file is read back as
    // history.csv.
    answer = path(QStringLiteral("history"));
    EXPECT_TRUE(exportRecords(
        {transaction(1, BalanceTransactionType::publishFee, -15, 85, QStringLiteral("x"), 3)}));
    // Only the end is compared, since the dialog may report the name with a folder in front.
    EXPECT_TRUE(suggested.endsWith(QStringLiteral("交易记录_20250307_091502.csv")))
        << suggested.toStdString();

    const QByteArray bytes = readFile(QStringLiteral("history.csv"));
    // The check on the text below skips three bytes, which is right only if the mark is there, so
    // the test stops here otherwise.
    ASSERT_TRUE(bytes.startsWith(QByteArray("\xEF\xBB\xBF")));
    // Read past the mark by hand: QString::fromUtf8 would drop it silently.
    EXPECT_EQ(QString::fromUtf8(bytes.mid(3)),
              kCsvHeader + QStringLiteral("发布费,-15,85,2025-03-07 09:05,x,3,'=名\n"));
    EXPECT_EQ(csvToastLines(),
              (QStringList{QStringLiteral("CSV 已导出"), path(QStringLiteral("history.csv"))}));
}

TEST_F(BalanceTransactionExportTest, ReportsEmptyCancelledAndFailedExportsAsNotWritten) {
    const account::BalanceTransactionList one = {
        transaction(1, BalanceTransactionType::recharge, 10, 10)};

    // An empty list is turned away before any dialog opens, so the count of dialogs stays at zero.
    EXPECT_FALSE(exportRecords({}));
    EXPECT_EQ(dialogs, 0);
    EXPECT_EQ(csvToastLines(), QStringList{QStringLiteral("暂无可导出的记录")});

    answer = QString();
    EXPECT_FALSE(exportRecords(one));
    EXPECT_EQ(csvToastLines().last(), QStringLiteral("已取消导出"));

    // The folder does not exist, so the file can't be created there even though the dialog
    // returned a path.
    answer = path(QStringLiteral("no/such/folder/history.csv"));
    EXPECT_FALSE(exportRecords(one));
    const QStringList lines = csvToastLines();
    ASSERT_GE(lines.size(), 2);
    // The failure leaves two lines, a title and a reason. The reason is only checked to be
    // present, not for its wording.
    EXPECT_EQ(lines[lines.size() - 2], QStringLiteral("导出失败"));
    EXPECT_FALSE(lines.last().isEmpty());
    // The cancelled and the failed export opened one dialog each; the empty one added none.
    EXPECT_EQ(dialogs, 2);
}

TEST_F(BalanceTransactionExportTest, APageClosedWhileTheDialogIsOpenHearsNothing) {
    answer = path(QStringLiteral("history.csv"));
    // Deletes the page in the middle of the export, so the code that runs after the dialog's
    // answer finds it gone. The result is false even though a path was chosen.
    whileOpen = [this] { delete page; };
    EXPECT_FALSE(exportRecords({transaction(1, BalanceTransactionType::recharge, 10, 10)}));
    // Gives a late toast the chance to appear before the area is checked for being empty.
    test_support::drainEvents();
    EXPECT_TRUE(area->toasts().isEmpty());
}

}  // namespace
}  // namespace account_csv_test
