/*
 * Exercises crash reports from the moment an error is written to disk as a JSON file until a batch
 * of them is sent to a server and deleted. The first tests record errors and check file names,
 * member order, collisions, failed writes and truncation. The upload tests put reports in the same
 * directory, run the upload against a fake server, and compare the request, the log lines and the
 * files left behind. The upload fixture extends the recording fixture, so both share the helpers
 * that list and parse reports. The name source is set through a static call and therefore has to
 * be cleared after each test.
 */
#include "app_fakes.h"
#include "protocol/client/client.h"
#include "services/config/app_config.h"
#include "services/session/crash_reporter.h"
#include "support/await_task.h"
#include "support/fake_server.h"
#include "support/temp_dir_fixture.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>

#include <gtest/gtest.h>

using app::CrashReporter;
using test_support::awaitTask;
using test_support::FakeServer;

namespace {

class CrashReports : public test_support::TempDirTest {
protected:
    // The name source is not owned by the fixture, so a fixed clock and digits would carry over
    // into the next test unless an empty source replaces them here.
    void TearDown() override {
        CrashReporter::setNameSource({});
        TempDirTest::TearDown();
    }

    QString directory() const { return CrashReporter::crashDirectory(); }
    // Sorted by name, not by time of recording, and not filtered by pattern, so stray files show
    // up too.
    QStringList reportNames() const { return QDir(directory()).entryList(QDir::Files, QDir::Name); }
    // Uses EXPECT because gtest's ASSERT macros cannot return from a function with a result. After
    // a failure the caller gets an empty object.
    QJsonObject readReport(const QString &name) const {
        QFile file(QDir(directory()).filePath(name));
        EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << name.toStdString();
        QJsonParseError error;
        const QJsonDocument document = QJsonDocument::fromJson(file.readAll(), &error);
        EXPECT_EQ(error.error, QJsonParseError::NoError) << name.toStdString();
        return document.object();
    }
    // QJsonObject sorts its keys, so the order in which members were written can be checked only
    // on the raw bytes.
    QByteArray rawReport(const QString &name) const {
        QFile file(QDir(directory()).filePath(name));
        EXPECT_TRUE(file.open(QIODevice::ReadOnly));
        return file.readAll();
    }
    // Pins the timestamp and hands out the digits one per draw. The queue sits behind a shared
    // pointer so that copies of the lambda use up the same list. Once it is empty each draw gives
    // 9998, so a surplus draw is visible in a file name.
    void fixNames(std::int64_t nowMs, QList<int> digits) {
        auto queue = std::make_shared<QList<int>>(std::move(digits));
        CrashReporter::setNameSource(
            {[nowMs] { return nowMs; },
             [queue] { return queue->isEmpty() ? 9998 : queue->takeFirst(); }});
    }
};

TEST_F(CrashReports, OneFilePerErrorWithTheNamePatternAndMembersInOrder) {
    // The first error draws 42 and the second 7. Digits are padded to four places, so 0007 sorts
    // before 0042 and the listing is the reverse of the recording order.
    fixNames(1765720000123, {42, 7});
    CrashReporter::recordError(std::make_exception_ptr(std::runtime_error("boom")),
                               QStringLiteral("#0 main"));
    CrashReporter::recordError(QStringLiteral("no stack"));
    ASSERT_EQ(reportNames(), (QStringList{QStringLiteral("crash_1765720000123_0007.json"),
                                          QStringLiteral("crash_1765720000123_0042.json")}));

    const QJsonObject report = readReport(QStringLiteral("crash_1765720000123_0042.json"));
    EXPECT_EQ(report.keys().size(), 6);
    const QByteArray raw = rawReport(QStringLiteral("crash_1765720000123_0042.json"));
    const QList<QByteArray> order{"\"errorMessage\"", "\"stackTrace\"",  "\"occurredAt\"",
                                  "\"osVersion\"",    "\"deviceModel\"", "\"appVersion\""};
    // Compares each neighbouring pair of positions. A member missing on the right-hand side yields
    // -1 and fails the comparison.
    for (qsizetype index = 1; index < order.size(); ++index)
        EXPECT_LT(raw.indexOf(order[index - 1]), raw.indexOf(order[index]))
            << order[index - 1].toStdString() << " before " << order[index].toStdString();
    EXPECT_EQ(report.value("errorMessage").toString(), QStringLiteral("boom"));
    EXPECT_EQ(report.value("stackTrace").toString(), QStringLiteral("#0 main"));
    const QString occurredAt = report.value("occurredAt").toString();
    EXPECT_TRUE(occurredAt.endsWith(u'Z')) << occurredAt.toStdString();
    EXPECT_TRUE(QDateTime::fromString(occurredAt, Qt::ISODateWithMs).isValid());
    // The value depends on the machine running the test, so it is only required to be non-empty.
    EXPECT_FALSE(report.value("osVersion").toString().isEmpty());
    // This expectation ties the test to a Linux run.
    EXPECT_EQ(report.value("deviceModel").toString(), QStringLiteral("linux"));
    EXPECT_EQ(report.value("appVersion").toString(), QStringLiteral("unknown"));

    EXPECT_EQ(readReport(QStringLiteral("crash_1765720000123_0007.json")).value("stackTrace"),
              QStringLiteral(""))
        << "an error without a stack gets an empty stackTrace";
}

TEST_F(CrashReports, ANameCollisionDrawsNewDigitsAndKeepsTheEarlierReport) {
    // The first report takes 5. The second draws 5 twice, finds crash_1000_0005.json taken both
    // times, and settles on 6, so one retry would not be enough to pass.
    fixNames(1000, {5, 5, 5, 6});
    CrashReporter::recordError(QStringLiteral("first"));
    CrashReporter::recordError(QStringLiteral("second"));
    ASSERT_EQ(reportNames(), (QStringList{QStringLiteral("crash_1000_0005.json"),
                                          QStringLiteral("crash_1000_0006.json")}));
    EXPECT_EQ(readReport(QStringLiteral("crash_1000_0005.json")).value("errorMessage"),
              QStringLiteral("first"));
    EXPECT_EQ(readReport(QStringLiteral("crash_1000_0006.json")).value("errorMessage"),
              QStringLiteral("second"));
}

TEST_F(CrashReports, AFailedWriteIsLoggedAndNeverThrown) {
    app_test::LogCapture log;
    // A file where the directory belongs: the directory cannot be made.
    const QString base = appDataDir();
    QDir(base).removeRecursively();
    // The target is passed relative to the temporary root, which is what path() gives for an empty
    // string.
    writeFile(QDir(path(QString())).relativeFilePath(base), "not a directory");
    EXPECT_NO_THROW(CrashReporter::recordError(QStringLiteral("lost")));
    // One failed write gives one log line. The reason after the prefix is left open, so just the
    // prefix is compared.
    ASSERT_EQ(log.lines().size(), 1);
    EXPECT_TRUE(log.lines()[0].startsWith(QStringLiteral("CrashReporter.recordError failed: ")))
        << log.lines()[0].toStdString();
}

// Lengths count UTF-16 units. With a limit of 2000, 1998 letters plus the emoji fill it exactly
// and stay whole. With 1999 letters the limit falls between the two halves of the emoji, so the
// cut moves back to 1999 and the emoji is dropped entirely.
TEST(CrashReportTruncation, CutsAtTheLimitButNeverInsideASurrogatePair) {
    // The mark is added after the cut and does not count towards the limit: 2001 letters become
    // 2000 plus these 15 units.
    const QString mark = QStringLiteral("... [truncated]");
    const QString face = QString::fromUtf8("😀");  // two UTF-16 units
    const struct Row {
        QString text;
        int limit;
        QString expected;
    } rows[] = {
        {QString(2000, u'a'), 2000, QString(2000, u'a')},
        {QString(2001, u'a'), 2000, QString(2000, u'a') + mark},
        {QString(1998, u'a') + face, 2000, QString(1998, u'a') + face},
        {QString(1999, u'a') + face, 2000, QString(1999, u'a') + mark},
        {QString(1999, u'a') + face + u'b', 2000, QString(1999, u'a') + mark},
        {QString(1998, u'a') + face + u'b', 2000, QString(1998, u'a') + face + mark},
        {QString(8001, u's'), 8000, QString(8000, u's') + mark},
        {QString(), 8000, QString()},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.text.size());
        EXPECT_EQ(CrashReporter::truncate(row.text, row.limit), row.expected);
    }
}

// Shows which limits the recorder applies: 2000 units for the message and 8000 for the stack. The
// message has 1999 letters, a two-unit emoji and four more letters, so a plain cut at 2000 would
// leave half a pair in the JSON.
TEST_F(CrashReports, LongTextsAreStoredCutAndStillValidJson) {
    fixNames(1, {1});
    const QString face = QString::fromUtf8("😀");
    CrashReporter::recordError(QString(1999, u'a') + face + QStringLiteral("tail"),
                               QString(8001, u's'));
    const QJsonObject report = readReport(QStringLiteral("crash_1_0001.json"));
    EXPECT_EQ(report.value("errorMessage").toString(),
              QString(1999, u'a') + QStringLiteral("... [truncated]"));
    EXPECT_EQ(report.value("stackTrace").toString(),
              QString(8000, u's') + QStringLiteral("... [truncated]"));
}

// ---- Upload ----------------------------------------------------------------------------------

class CrashUpload : public CrashReports {
protected:
    // Must stay declared before the client, because members are initialised in declaration order
    // and the client takes its address from the running server.
    FakeServer server;
    protocol::Client client{server.url()};
    app_test::FakeAgreementStorage agreement;
    app::AppConfig config;

    // The configured and the accepted version match, so uploads go ahead by default. Tests about
    // consent change one side or the other.
    void SetUp() override {
        CrashReports::SetUp();
        config.agreementVersion = QStringLiteral("2026-03-10");
        agreement.accepted = QStringLiteral("2026-03-10");
    }

    // Waits for the task to finish, so requests, log lines and files can be checked right after
    // the call.
    void upload() { awaitTask(CrashReporter::uploadPendingLogs(client, config, agreement)); }

    // Numbers the messages from 0, which makes each report recognisable even though no test here
    // fixes the file names.
    void record(int count) {
        for (int index = 0; index < count; ++index)
            CrashReporter::recordError(QStringLiteral("error %1").arg(index));
    }

    // Requests are indexed in the order of the calls. Check the number of requests first, since
    // the index has to exist.
    QJsonArray sentLogs(int request = 0) const {
        return QJsonDocument::fromJson(server.requests().at(request).body)
            .object()
            .value("logs")
            .toArray();
    }
    // Returns a set because the listing order depends on the digits drawn. Its size equals the
    // number of files only while the messages differ.
    QSet<QString> messagesOnDisk() const {
        QSet<QString> messages;
        for (const QString &name : reportNames())
            messages.insert(readReport(name).value("errorMessage").toString());
        return messages;
    }
};

TEST_F(CrashUpload, SendsTheFirst25OfTheListingAndDeletesOnlyThose) {
    app_test::LogCapture log;
    record(30);
    // Registered once but used for both uploads below. The body "true" is the server accepting the
    // batch.
    server.reply("telemetry", "reportCrashBatch", {.body = "true"});
    upload();

    ASSERT_EQ(server.requests().size(), 1);
    const QJsonArray logs = sentLogs();
    ASSERT_EQ(logs.size(), 25);
    QSet<QString> sent;
    for (const auto &entry : logs)
        sent.insert(entry.toObject().value("errorMessage").toString());
    const QSet<QString> left = messagesOnDisk();
    EXPECT_EQ(left.size(), 5);
    EXPECT_FALSE(sent.intersects(left)) << "a sent report is still on disk";
    // Together with the disjoint sets above, 25 + 5 = 30 shows that no report was lost and none
    // was sent twice, as a repeated message would shrink the set.
    EXPECT_EQ(sent.size() + left.size(), 30);
    EXPECT_EQ(log.lines(), QStringList{QStringLiteral("CrashReporter: uploaded 25 crash log(s)")});

    upload();  // the next start sends the rest
    ASSERT_EQ(server.requests().size(), 2);
    EXPECT_EQ(sentLogs(1).size(), 5);
    EXPECT_TRUE(reportNames().isEmpty());
}

TEST_F(CrashUpload, BuildsEachRecordFromItsMembersWithDefaults) {
    // Written by hand because recorded reports carry all members. This one has a null stackTrace,
    // which must be sent as an empty string, and the next has no members at all.
    writeFile(QDir(path(QString())).relativeFilePath(directory()) + "/crash_1_0001.json",
              R"({"errorMessage":"e","stackTrace":null,"occurredAt":"2026-01-02T03:04:05.678Z",
                  "osVersion":"Windows 11","deviceModel":"windows","appVersion":"1.2.3"})");
    writeFile(QDir(path(QString())).relativeFilePath(directory()) + "/crash_2_0002.json", "{}");
    server.reply("telemetry", "reportCrashBatch", {.body = "true"});
    // Taken one second early to leave a margin for the comparisons with the upload time below.
    const QDateTime before = QDateTime::currentDateTimeUtc().addSecs(-1);
    upload();

    const QJsonArray logs = sentLogs();
    ASSERT_EQ(logs.size(), 2);
    QJsonObject full, empty;
    // Sorts the two records by message, so the test does not depend on their order in the request.
    for (const auto &entry : logs)
        (entry.toObject().value("errorMessage").toString() == u"e" ? full : empty) =
            entry.toObject();
    EXPECT_EQ(full.value("__className__"), QStringLiteral("CrashLog"));
    EXPECT_EQ(full.value("stackTrace"), QStringLiteral(""));
    EXPECT_EQ(full.value("occurredAt"), QStringLiteral("2026-01-02T03:04:05.678Z"));
    EXPECT_EQ(full.value("osVersion"), QStringLiteral("Windows 11"));
    EXPECT_EQ(full.value("deviceModel"), QStringLiteral("windows"));
    EXPECT_EQ(full.value("appVersion"), QStringLiteral("1.2.3"));
    // Either leaving the member out or sending it as null is accepted.
    EXPECT_FALSE(full.contains("id") && !full.value("id").isNull());
    EXPECT_FALSE(full.contains("fingerprint") && !full.value("fingerprint").isNull());

    // A missing message becomes an empty string, while the missing version and device members
    // become "unknown".
    EXPECT_EQ(empty.value("errorMessage"), QStringLiteral(""));
    EXPECT_EQ(empty.value("appVersion"), QStringLiteral("unknown"));
    EXPECT_EQ(empty.value("osVersion"), QStringLiteral("unknown"));
    EXPECT_EQ(empty.value("deviceModel"), QStringLiteral("unknown"));
    const QDateTime occurred =
        QDateTime::fromString(empty.value("occurredAt").toString(), Qt::ISODateWithMs);
    EXPECT_GE(occurred, before) << "a report without a time is sent with the upload time";
    EXPECT_GE(QDateTime::fromString(empty.value("createdAt").toString(), Qt::ISODateWithMs),
              before);
}

TEST_F(CrashUpload, UnreadableReportsAreLoggedDeletedAndTheOthersStillSent) {
    const QString relative = QDir(path(QString())).relativeFilePath(directory());
    // Each row breaks a report differently: no JSON, JSON that is not an object, a number as
    // message, a number as time, text that is no date, and an array as version. Unlike a missing
    // or null member, a wrong type rejects the whole report.
    const struct Bad {
        const char *name;
        QByteArray content;
    } bad[] = {
        {"crash_1_0001.json", "not json"},
        {"crash_2_0002.json", "[1]"},
        {"crash_3_0003.json", R"({"errorMessage":5})"},
        {"crash_4_0004.json", R"({"occurredAt":1700000000000})"},
        {"crash_5_0005.json", R"({"occurredAt":"yesterday"})"},
        {"crash_6_0006.json", R"({"appVersion":["1"]})"},
    };
    for (const Bad &file : bad)
        writeFile(relative + u'/' + QString::fromUtf8(file.name), file.content);
    writeFile(relative + QStringLiteral("/notes.txt"), "not a report");
    record(1);
    server.reply("telemetry", "reportCrashBatch", {.body = "true"});
    app_test::LogCapture log;
    upload();

    ASSERT_EQ(server.requests().size(), 1);
    ASSERT_EQ(sentLogs().size(), 1);
    EXPECT_EQ(sentLogs()[0].toObject().value("errorMessage"), QStringLiteral("error 0"));
    EXPECT_EQ(reportNames(), QStringList{QStringLiteral("notes.txt")})
        << "bad reports deleted, other files left alone";
    // Six parse failures plus the final upload line.
    ASSERT_EQ(log.lines().size(), 7);
    for (const Bad &file : bad) {
        const QString prefix = QStringLiteral("CrashReporter: failed to parse ") +
                               QDir(directory()).filePath(QString::fromUtf8(file.name)) +
                               QStringLiteral(": ");
        // Searches all lines, because the order of the failure messages is not part of the
        // expectation. The upload line, however, must come last.
        EXPECT_TRUE(std::any_of(log.lines().begin(), log.lines().end(), [&](const QString &line) {
            return line.startsWith(prefix);
        })) << prefix.toStdString();
    }
    EXPECT_EQ(log.lines().last(), QStringLiteral("CrashReporter: uploaded 1 crash log(s)"));
}

// Covers both ways a batch can fail: an HTTP error status, and a normal reply whose body is false.
// Neither may delete a report.
TEST_F(CrashUpload, AFailedUploadKeepsEveryReport) {
    const struct Row {
        const char *name;
        FakeServer::Reply reply;
        QString logged;
    } rows[] = {
        {"server error",
         {.status = 500, .body = ""},
         QStringLiteral("CrashReporter: upload failed, will retry next launch: Internal server "
                        "error")},
        {"refused batch",
         {.body = "false"},
         QStringLiteral("CrashReporter: upload failed, will retry next launch: the server did "
                        "not accept the batch")},
    };
    record(3);
    // Taken once for both rows. The second row has something to send only because the first left
    // all three files in place.
    const QStringList stored = reportNames();
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        // A fresh server for each row keeps the request count at 1 and the replies apart.
        FakeServer each;
        protocol::Client eachClient(each.url());
        each.reply("telemetry", "reportCrashBatch", row.reply);
        app_test::LogCapture log;
        awaitTask(CrashReporter::uploadPendingLogs(eachClient, config, agreement));
        EXPECT_EQ(each.requests().size(), 1);
        EXPECT_EQ(log.lines(), QStringList{row.logged});
        EXPECT_EQ(reportNames(), stored);
    }
}

// Separates two reasons for not sending. A version that is not configured is logged, and the
// agreement storage is not asked. A configured version that was not accepted stops the upload
// silently after asking the storage.
TEST_F(CrashUpload, NothingIsSentOrDeletedWithoutConsentToTheConfiguredVersion) {
    record(2);
    const QStringList stored = reportNames();
    {
        app_test::LogCapture log;
        // An unset version and an empty one are treated alike, giving one log line each.
        for (const std::optional<QString> &version :
             {std::optional<QString>(), std::optional(QString())}) {
            config.agreementVersion = version;
            upload();
        }
        EXPECT_EQ(log.lines(),
                  QStringList(2, QStringLiteral("CrashReporter: agreementVersion not configured, "
                                                "skipping upload for compliance safety.")));
        EXPECT_TRUE(agreement.asked.isEmpty());
    }
    {
        app_test::LogCapture log;
        // First the stored consent is for 2026-03-10 while 2026-04-01 is configured, then there is
        // no consent at all. Both times the storage is asked about the configured version.
        config.agreementVersion = QStringLiteral("2026-04-01");
        upload();
        agreement.accepted.reset();
        upload();
        EXPECT_TRUE(log.lines().isEmpty()) << "not accepted is silent";
        EXPECT_EQ(agreement.asked, QStringList(2, QStringLiteral("2026-04-01")));
    }
    EXPECT_TRUE(server.requests().isEmpty());
    EXPECT_EQ(reportNames(), stored);
}

// Consent is in place from SetUp, so it is the lack of reports that prevents the request, and
// nothing is logged.
TEST_F(CrashUpload, NoReportsMeansNoCall) {
    app_test::LogCapture log;
    upload();
    EXPECT_TRUE(server.requests().isEmpty());
    EXPECT_TRUE(log.lines().isEmpty());
}

}  // namespace
