// The local draft file: its exact text, the checks of a read, the safe replacement of the file,
// replaced drafts set aside, and a writer killed inside and between its writes.

#include "edit_mindmap_session.h"
#include "protocol/values/json.h"
#include "protocol/values/value_codec.h"
#include "services/core/errors/error_handler.h"
#include "shared/authoring/authoring_error_rules.h"
#include "shared/authoring/session/mindmap_local_cache_repository.h"
#include "support/await_task.h"
#include "support/expect_failure.h"
#include "support/stop_inside_write.h"
#include "support/temp_dir_fixture.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTimeZone>

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <optional>
#include <random>
#include <sys/resource.h>
#include <unistd.h>

namespace {

using namespace authoring;
using namespace edit_mindmap_test;
using protocol::Json;

std::chrono::system_clock::time_point localMoment(int year, int month, int day, int hour,
                                                  int minute, int second, int millisecond,
                                                  int microsecond = 0) {
    const QDateTime local(QDate(year, month, day), QTime(hour, minute, second, millisecond),
                          QTimeZone::systemTimeZone());
    return std::chrono::system_clock::time_point(
               std::chrono::milliseconds(local.toMSecsSinceEpoch())) +
           std::chrono::microseconds(microsecond);
}

std::shared_ptr<protocol::EditSpectrum> sampleDraft(const QString &title = QStringLiteral("A")) {
    auto editSpectrum = makeEditSpectrum(
        {makeNode(title, {QStringLiteral("B")}), makeNode(QStringLiteral("B"))}, {idOf(title)});
    editSpectrum->ownerId = idOf(QStringLiteral("owner"));
    editSpectrum->pastedNodes = {idOf(QStringLiteral("B"))};
    return editSpectrum;
}

class MindmapLocalCacheTest : public test_support::TempDirTest {
protected:
    void SetUp() override {
        TempDirTest::SetUp();
        now_ = localMoment(2026, 3, 10, 14, 5, 9, 123, 456);
    }

    MindmapLocalCacheRepository repository() const {
        return MindmapLocalCacheRepository(appDataDir(), [this] { return now_; });
    }
    QString cacheDir() const { return appDataDir() + QStringLiteral("/mindmap_local_cache"); }
    QString draftPath(std::int64_t id) const {
        return cacheDir() + QStringLiteral("/spectrum_%1.json").arg(id);
    }
    QByteArray fileText(const QString &absolute) const {
        QFile file(absolute);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    void putFile(const QString &absolute, const QByteArray &content) const {
        QDir().mkpath(QFileInfo(absolute).absolutePath());
        QFile file(absolute);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        ASSERT_EQ(file.write(content), content.size());
    }
    QStringList cacheEntries() const {
        return QDir(cacheDir())
            .entryList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
    }
    std::optional<MindmapLocalCacheRecord> readBack(std::int64_t id) const {
        const auto cache = repository();
        return test_support::awaitTask(cache.read(id));
    }

    std::chrono::system_clock::time_point now_;
};

// ---- The written text -------------------------------------------------------------------------

TEST_F(MindmapLocalCacheTest, Write_KeysInOrderCompactWithWholeRecord) {
    const auto draft = sampleDraft();
    const auto cache = repository();
    test_support::awaitTask(cache.write(draft, 7, 12));

    const QByteArray text = fileText(draftPath(7));
    const Json json = protocol::parseJson(text.toStdString());
    std::vector<std::string> keys;
    for (const auto &item : json.items())
        keys.push_back(item.key());
    EXPECT_EQ(keys, (std::vector<std::string>{"schemaVersion", "spectrumId", "spectrumVersion",
                                              "savedAt", "editSpectrum"}));
    // Compact: the text is exactly its own tree written without blanks.
    EXPECT_EQ(text.toStdString(), protocol::dumpJson(json));
    EXPECT_EQ(json["schemaVersion"], 2);
    EXPECT_EQ(json["spectrumId"], 7);
    EXPECT_EQ(json["spectrumVersion"], 12);
    EXPECT_EQ(json["savedAt"], "2026-03-10T14:05:09.123456");
    EXPECT_EQ(json["editSpectrum"].begin().key(), "__className__");
    EXPECT_EQ(json["editSpectrum"]["__className__"], "EditSpectrum");
    EXPECT_EQ(protocol::dumpJson(json["editSpectrum"]), protocol::encodeJson(draft));
    EXPECT_EQ(cacheEntries(), QStringList{QStringLiteral("spectrum_7.json")});
}

TEST_F(MindmapLocalCacheTest, Write_ThenRead_GivesVersionAndEqualRecord) {
    const auto draft = sampleDraft();
    {
        const auto cache = repository();
        test_support::awaitTask(cache.write(draft, 7, 12));
    }
    const auto record = readBack(7);
    ASSERT_TRUE(record);
    EXPECT_EQ(record->spectrumVersion, 12);
    ASSERT_TRUE(record->editSpectrum);
    EXPECT_EQ(protocol::encodeJson(record->editSpectrum), protocol::encodeJson(draft));

    // Without a version: null in the file, none when read.
    {
        const auto cache = repository();
        test_support::awaitTask(cache.write(draft, 7, std::nullopt));
    }
    EXPECT_TRUE(fileText(draftPath(7)).contains("\"spectrumVersion\":null"));
    const auto unversioned = readBack(7);
    ASSERT_TRUE(unversioned);
    EXPECT_FALSE(unversioned->spectrumVersion);
}

TEST_F(MindmapLocalCacheTest, FormatSavedAt_MillisecondsAlwaysMicrosecondsWhenNotZero) {
    const struct {
        std::chrono::system_clock::time_point moment;
        const char *expected;
    } rows[] = {
        {localMoment(2026, 3, 10, 14, 5, 9, 123, 456), "2026-03-10T14:05:09.123456"},
        {localMoment(2026, 3, 10, 14, 5, 9, 123), "2026-03-10T14:05:09.123"},
        {localMoment(2026, 12, 31, 23, 59, 59, 0), "2026-12-31T23:59:59.000"},
        {localMoment(2026, 1, 2, 3, 4, 5, 0, 7), "2026-01-02T03:04:05.000007"},
    };
    for (const auto &row : rows)
        EXPECT_EQ(MindmapLocalCacheRepository::formatSavedAt(row.moment), row.expected);
}

TEST(MindmapLocalCacheSavedAt, ReadsDatesWithOrWithoutTimeOfDay) {
    const struct {
        const char *text;
        bool valid;
    } rows[] = {
        {"2026-03-10T14:05:09.123456", true},
        {"2026-03-10T14:05:09.123", true},
        {"2026-03-10", true},
        {"20260310", true},
        {"20260310T140509", true},
        {"2026-03-10T14", true},
        {"2026-03-10 14:05", true},
        {"2026-03-10T14:05:09,5", true},
        {"2026-03-10T14:05:09z", true},
        {"2026-03-10T14:05:09-0530", true},
        {"+002026-03-10", true},
        {"2024-02-29", true},
        {"", false},
        {"2026-3-10", false},
        {"2026-03-10T", false},
        {"2026-03-10T14:5", false},
        {"2026-13-01", false},
        {"2025-02-29", false},
        {"2026-03-10T14:60", false},
        {"2026-03-10T14:05:09+8", false},
        {" 2026-03-10", false},
        {"2026-03-10T14:05:09.123 extra", false},
    };
    for (const auto &row : rows)
        EXPECT_EQ(MindmapLocalCacheRepository::isValidSavedAt(QString::fromLatin1(row.text)),
                  row.valid)
            << row.text;
    // What a write puts there reads back.
    EXPECT_TRUE(MindmapLocalCacheRepository::isValidSavedAt(
        MindmapLocalCacheRepository::formatSavedAt(std::chrono::system_clock::now())));
}

TEST_F(MindmapLocalCacheTest, DirectoryIsCreatedWhenAPathIsResolved) {
    ASSERT_FALSE(QFileInfo::exists(cacheDir()));
    const auto cache = repository();
    EXPECT_EQ(cache.filePath(42), draftPath(42));
    EXPECT_TRUE(QFileInfo(cacheDir()).isDir());
}

// ---- Reading: every way a file is not a draft of this spectrum --------------------------------

TEST_F(MindmapLocalCacheTest, Read_ChecksEveryMember) {
    const std::string editSpectrum = protocol::encodeJson(sampleDraft());
    const auto object = [&](const std::string &schema, const std::string &id,
                            const std::string &version, const std::string &savedAt,
                            const std::string &body) {
        return "{\"schemaVersion\":" + schema + ",\"spectrumId\":" + id +
               ",\"spectrumVersion\":" + version + ",\"savedAt\":" + savedAt +
               ",\"editSpectrum\":" + body + "}";
    };
    const std::string at = "\"2026-03-10T14:05:09.123\"";
    const std::string valid = object("2", "7", "5", at, editSpectrum);
    // The edit spectrum without its required owner.
    Json ownerless = protocol::parseJson(editSpectrum);
    ownerless.erase("ownerId");

    const struct {
        const char *name;
        std::string text;
        bool reads;
        std::optional<std::int64_t> version;
    } rows[] = {
        {"valid", valid, true, 5},
        {"empty file", "", false, {}},
        {"blanks only", "  \n", false, {}},
        {"a list", "[" + valid + "]", false, {}},
        {"cut in half", valid.substr(0, valid.size() / 2), false, {}},
        {"trailing text", valid + "x", false, {}},
        {"trailing blanks", valid + "\n ", true, 5},
        {"schema 1", object("1", "7", "5", at, editSpectrum), false, {}},
        {"schema as text", object("\"2\"", "7", "5", at, editSpectrum), false, {}},
        {"schema as real", object("2.0", "7", "5", at, editSpectrum), false, {}},
        {"schema missing",
         "{\"spectrumId\":7,\"spectrumVersion\":5,\"savedAt\":" + at +
             ",\"editSpectrum\":" + editSpectrum + "}",
         false,
         {}},
        {"another spectrum", object("2", "8", "5", at, editSpectrum), false, {}},
        {"spectrum id as text", object("2", "\"7\"", "5", at, editSpectrum), false, {}},
        {"spectrum id missing",
         "{\"schemaVersion\":2,\"spectrumVersion\":5,\"savedAt\":" + at +
             ",\"editSpectrum\":" + editSpectrum + "}",
         false,
         {}},
        {"version null", object("2", "7", "null", at, editSpectrum), true, {}},
        {"version missing",
         "{\"schemaVersion\":2,\"spectrumId\":7,\"savedAt\":" + at +
             ",\"editSpectrum\":" + editSpectrum + "}",
         true,
         {}},
        {"version as text", object("2", "7", "\"5\"", at, editSpectrum), false, {}},
        {"version as real", object("2", "7", "5.5", at, editSpectrum), false, {}},
        {"saved at no date", object("2", "7", "5", "\"yesterday\"", editSpectrum), false, {}},
        {"saved at impossible date",
         object("2", "7", "5", "\"2026-02-30T10:00:00\"", editSpectrum),
         false,
         {}},
        {"saved at hour 25",
         object("2", "7", "5", "\"2026-03-10T25:00:00\"", editSpectrum),
         false,
         {}},
        {"saved at date only", object("2", "7", "5", "\"2026-03-10\"", editSpectrum), true, 5},
        {"saved at with zone", object("2", "7", "5", "\"2026-03-10T14:05:09Z\"", editSpectrum),
         true, 5},
        {"saved at with offset",
         object("2", "7", "5", "\"2026-03-10 14:05:09.5+08:00\"", editSpectrum), true, 5},
        {"saved at null", object("2", "7", "5", "null", editSpectrum), false, {}},
        {"saved at number", object("2", "7", "5", "20260310", editSpectrum), false, {}},
        {"edit spectrum a list", object("2", "7", "5", at, "[]"), false, {}},
        {"edit spectrum null", object("2", "7", "5", at, "null"), false, {}},
        {"edit spectrum undecodable",
         object("2", "7", "5", at, protocol::dumpJson(ownerless)),
         false,
         {}},
        {"edit spectrum bad syntax", object("2", "7", "5", at, "{\"__className__\":}"), false, {}},
        {"unknown member kept", valid.substr(0, valid.size() - 1) + ",\"note\":[1,{\"a\":2}]}",
         true, 5},
        {"unknown member not JSON",
         valid.substr(0, valid.size() - 1) + ",\"note\":tru}",
         false,
         {}},
        {"repeated key, last counts", "{\"schemaVersion\":1," + valid.substr(1), true, 5},
        {"escaped key", "{\"schema\\u0056ersion\":2," + valid.substr(valid.find("\"spectrumId\"")),
         true, 5},
        {"pretty printed", protocol::parseJson(valid).dump(2), true, 5},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        putFile(draftPath(7), QByteArray::fromStdString(row.text));
        const auto record = readBack(7);
        ASSERT_EQ(record.has_value(), row.reads);
        if (record) {
            EXPECT_EQ(record->spectrumVersion, row.version);
            EXPECT_EQ(protocol::encodeJson(record->editSpectrum), editSpectrum);
        }
    }
}

TEST_F(MindmapLocalCacheTest, Read_CopiedFromAnotherSpectrumIsNoDraft) {
    {
        const auto cache = repository();
        test_support::awaitTask(cache.write(sampleDraft(), 7, 3));
    }
    ASSERT_TRUE(QFile::copy(draftPath(7), draftPath(8)));
    EXPECT_TRUE(readBack(7));
    EXPECT_FALSE(readBack(8));
    // An unreadable draft stays on disk for the next write to replace.
    EXPECT_TRUE(QFileInfo::exists(draftPath(8)));
}

TEST_F(MindmapLocalCacheTest, Read_MissingFileOrAFolderInItsPlaceIsNoDraft) {
    EXPECT_FALSE(readBack(7));
    QDir().mkpath(draftPath(7));
    EXPECT_FALSE(readBack(7));
}

// ---- Replacing the file -----------------------------------------------------------------------

TEST_F(MindmapLocalCacheTest, TwoWritesInARow_LeaveOneFileWithTheSecond) {
    const auto cache = repository();
    auto first = cache.write(sampleDraft(QStringLiteral("first")), 7, 1);
    auto second = cache.write(sampleDraft(QStringLiteral("second")), 7, 2);
    test_support::awaitTask(std::move(first));
    test_support::awaitTask(std::move(second));
    EXPECT_EQ(cacheEntries(), QStringList{QStringLiteral("spectrum_7.json")});
    const auto record = readBack(7);
    ASSERT_TRUE(record);
    EXPECT_EQ(record->spectrumVersion, 2);
    EXPECT_EQ(record->editSpectrum->spectrum->nodes.front()->title, QStringLiteral("second"));
}

TEST_F(MindmapLocalCacheTest, Write_ReplacesAStrayTemporaryFile) {
    putFile(draftPath(7) + QStringLiteral(".tmp"), "{\"half\":");
    // What a write killed before its rename leaves.
    putFile(draftPath(7) + QStringLiteral(".tmp-Ab12Cd34"), "{\"half\":");
    const auto cache = repository();
    test_support::awaitTask(cache.write(sampleDraft(), 7, 4));
    EXPECT_EQ(cacheEntries(), QStringList{QStringLiteral("spectrum_7.json")});
    EXPECT_EQ(readBack(7)->spectrumVersion, 4);
}

TEST_F(MindmapLocalCacheTest, Write_FailureThrowsAndKeepsTheTargetAndNoTemporaryFile) {
    // A folder that is not empty stands under the draft's name: the rename cannot replace it.
    putFile(draftPath(7) + QStringLiteral("/keep.txt"), "kept");
    const auto cache = repository();
    const std::string message = test_support::messageOf<MindmapLocalCacheError>(
        [&] { test_support::awaitTask(cache.write(sampleDraft(), 7, 4)); });
    EXPECT_NE(message.find("spectrum_7.json"), std::string::npos) << message;
    // No temporary file of any name is left beside it.
    EXPECT_EQ(cacheEntries(), QStringList{QStringLiteral("spectrum_7.json")});
    EXPECT_EQ(fileText(draftPath(7) + QStringLiteral("/keep.txt")), "kept");

    // No folder can be made for the drafts: a file holds its name.
    QDir(cacheDir()).removeRecursively();
    putFile(cacheDir(), "a file");
    EXPECT_THROW(test_support::awaitTask(cache.write(sampleDraft(), 7, 4)), MindmapLocalCacheError);
    EXPECT_EQ(fileText(cacheDir()), "a file");
}

TEST_F(MindmapLocalCacheTest, AFailedWriteTellsTheUserWhatWentWrong) {
    authoring::registerErrorRules();
    const auto userMessageOf = [](const std::exception_ptr &failure) {
        const auto classified = app::ErrorHandler::classify(failure);
        return classified ? classified->userMessage() : QString();
    };

    // A real failure: the draft's name is taken by a folder.
    putFile(draftPath(7) + QStringLiteral("/keep.txt"), "kept");
    std::exception_ptr failure;
    try {
        test_support::awaitTask(repository().write(sampleDraft(), 7, 4));
    } catch (const MindmapLocalCacheError &) {
        failure = std::current_exception();
    }
    ASSERT_TRUE(failure);
    const QString shown = userMessageOf(failure);
    EXPECT_TRUE(shown.startsWith(QStringLiteral("草稿未能保存到本地："))) << shown.toStdString();
    EXPECT_GT(shown.size(), QStringLiteral("草稿未能保存到本地：").size());

    // A full disk asks for space, whatever the system's words.
    EXPECT_EQ(userMessageOf(std::make_exception_ptr(
                  MindmapLocalCacheError("Cannot write x: No space left on device",
                                         QStringLiteral("No space left on device"), true))),
              QStringLiteral("磁盘空间不足，草稿未能保存到本地，请清理磁盘后重试"));
}

TEST_F(MindmapLocalCacheTest, RemoveAndExistence) {
    const auto cache = repository();
    EXPECT_FALSE(cache.draftFileExists(7));
    EXPECT_NO_THROW(cache.remove(7));
    putFile(draftPath(7), "not a draft");
    // Unreadable still counts as a file that may hold work.
    EXPECT_TRUE(cache.draftFileExists(7));
    cache.remove(7);
    EXPECT_FALSE(cache.draftFileExists(7));
    EXPECT_TRUE(cacheEntries().isEmpty());
}

// ---- Replaced drafts --------------------------------------------------------------------------

TEST_F(MindmapLocalCacheTest, SetAside_RenamesWithTheLocalTime) {
    const auto cache = repository();
    EXPECT_EQ(cache.setAsideReplacedDraft(7), std::nullopt);

    putFile(draftPath(7), "old work");
    const auto moved = cache.setAsideReplacedDraft(7);
    const QString expected =
        cacheDir() + QStringLiteral("/spectrum_7.replaced-20260310-140509.json");
    EXPECT_EQ(moved, expected);
    EXPECT_FALSE(QFileInfo::exists(draftPath(7)));
    EXPECT_EQ(fileText(expected), "old work");

    // The same second again: a counter keeps the first one.
    putFile(draftPath(7), "newer work");
    EXPECT_EQ(cache.setAsideReplacedDraft(7),
              cacheDir() + QStringLiteral("/spectrum_7.replaced-20260310-140509-2.json"));
    EXPECT_EQ(fileText(expected), "old work");
    EXPECT_EQ(cache.replacedDraftPaths(7).size(), 2);
}

TEST_F(MindmapLocalCacheTest, SetAside_KeepsTheFiveNewestOfItsSpectrumOnly) {
    const auto cache = repository();
    putFile(cacheDir() + QStringLiteral("/spectrum_70.replaced-20200101-000000.json"), "other");
    putFile(cacheDir() + QStringLiteral("/spectrum_7.replaced-notes.json"), "not ours");
    QStringList expected;
    for (int minute = 0; minute < 8; ++minute) {
        now_ = localMoment(2026, 3, 10, 14, minute, 0, 0);
        putFile(draftPath(7), QByteArray::number(minute));
        const auto moved = cache.setAsideReplacedDraft(7);
        ASSERT_TRUE(moved);
        expected.push_back(*moved);
        // Within one second too, the counted name is the newer one.
        if (minute == 7) {
            putFile(draftPath(7), "last");
            expected.push_back(*cache.setAsideReplacedDraft(7));
        }
    }
    const QStringList kept = expected.mid(expected.size() - 5);
    EXPECT_EQ(cache.replacedDraftPaths(7), kept);
    EXPECT_EQ(fileText(kept.back()), "last");
    EXPECT_EQ(fileText(kept.front()), "4");
    EXPECT_TRUE(QFileInfo::exists(cacheDir() +
                                  QStringLiteral("/spectrum_70.replaced-20200101-000000.json")));
    EXPECT_TRUE(QFileInfo::exists(cacheDir() + QStringLiteral("/spectrum_7.replaced-notes.json")));
    // A replaced draft is never read as the draft.
    EXPECT_FALSE(readBack(7));
}

TEST_F(MindmapLocalCacheTest, Provider_GivesOneInstanceUnderTheApplicationSupportDirectory) {
    auto container = state::Container::root();
    const auto first = container->read(mindmapLocalCacheRepositoryProvider);
    EXPECT_EQ(first, container->read(mindmapLocalCacheRepositoryProvider));
    EXPECT_EQ(first->filePath(3),
              appDataDir() + QStringLiteral("/mindmap_local_cache/spectrum_3.json"));
    container->dispose();
}

// ---- A writer killed inside and between its writes --------------------------------------------
// The test binary runs again as the writer: with SPECTRUM_DRAFT_WRITER_DIR set, this
// environment's set-up writes drafts of growing generations to spectrum 7, saying "wrote" after
// each, until it is killed. Each writer goes on from the generation it is given. Every node title
// of a generation's draft carries the generation, which the file's "spectrumVersion" names too, so
// a read that mixes two writes cannot pass for a whole one.
//
// With SPECTRUM_DRAFT_WRITER_STOP_AT set, the writer may not make a file longer than that many
// bytes (RLIMIT_FSIZE): the kernel shortens the write that crosses the limit and raises SIGXFSZ at
// the next, so the writer stops inside its first write with exactly that many bytes in the
// temporary file, says "stopped" from the signal handler and waits to be killed. No seam in the
// production code and no sleeping: the kill lands inside the write every time.

constexpr char writerDirVariable[] = "SPECTRUM_DRAFT_WRITER_DIR";
constexpr char writerFromVariable[] = "SPECTRUM_DRAFT_WRITER_FROM";
constexpr char writerStopAtVariable[] = "SPECTRUM_DRAFT_WRITER_STOP_AT";
constexpr int writerNodes = 600;

std::shared_ptr<protocol::EditSpectrum> generationDraft(std::int64_t generation) {
    QList<std::shared_ptr<protocol::ServerNode>> nodes;
    QList<QUuid> roots;
    for (int index = 0; index < writerNodes; ++index) {
        auto node = makeNode(QStringLiteral("n%1").arg(index));
        node->title = QStringLiteral("%1|第%2节 二次函数的图像与性质").arg(generation).arg(index);
        roots.push_back(node->id);
        nodes.push_back(std::move(node));
    }
    auto draft = makeEditSpectrum(std::move(nodes), std::move(roots));
    draft->spectrum->spectrumVersion = generation;
    draft->ownerId = idOf(QStringLiteral("owner"));
    return draft;
}

class DraftWriterChild : public ::testing::Environment {
public:
    void SetUp() override {
        const QByteArray directory = qgetenv(writerDirVariable);
        if (directory.isEmpty())
            return;
        const MindmapLocalCacheRepository cache(QString::fromLocal8Bit(directory));
        const QByteArray stopAt = qgetenv(writerStopAtVariable);
        if (!stopAt.isEmpty()) {
            test_support::stopWritesPast(stopAt.toULongLong());
        }
        test_support::sayLine("ready\n");
        for (std::int64_t generation = qEnvironmentVariableIntValue(writerFromVariable);;
             ++generation) {
            // Runs to its end before it returns: the write never suspends.
            auto written = cache.write(generationDraft(generation), 7, generation);
            Q_UNUSED(written);
            test_support::sayLine("wrote\n");
        }
    }
};

[[maybe_unused]] const auto *const draftWriterChild =
    ::testing::AddGlobalTestEnvironment(new DraftWriterChild);

// The next line the process writes to its standard output; none once it has ended.
std::optional<QByteArray> nextLine(QProcess &process) {
    while (!process.canReadLine()) {
        if (process.state() != QProcess::Running || !process.waitForReadyRead(30'000))
            return process.canReadLine() ? std::optional(process.readLine().trimmed())
                                         : std::nullopt;
    }
    return process.readLine().trimmed();
}

TEST_F(MindmapLocalCacheTest, KilledWriter_TargetAlwaysReadsBackWholeOldOrNew) {
    // Even trials stop the writer inside its first write, at a byte drawn from the draft's
    // length; odd ones kill it as soon as it has said "wrote" one to three times, wherever its
    // next write has got to.
    constexpr int trials = 16;
    std::mt19937 random(20261215);
    const int draftBytes = int(protocol::encodeJson(generationDraft(1)).size());
    std::uniform_int_distribution<int> stopAt(1, draftBytes - 1);
    std::uniform_int_distribution<int> wholeWrites(1, 3);
    std::int64_t lastGeneration = 0;
    int midWriteKills = 0;
    const QString program = QCoreApplication::applicationFilePath();
    const QString filter =
        QStringLiteral("--gtest_filter=%1.%2")
            .arg(::testing::UnitTest::GetInstance()->current_test_info()->test_suite_name(),
                 ::testing::UnitTest::GetInstance()->current_test_info()->name());
    for (int trial = 0; trial < trials; ++trial) {
        SCOPED_TRACE(trial);
        const bool stopInside = trial % 2 == 0;
        const int stopAtByte = stopAt(random);
        const int writesBeforeKill = wholeWrites(random);
        QProcess writer;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QString::fromLatin1(writerDirVariable), appDataDir());
        environment.insert(QString::fromLatin1(writerFromVariable),
                           QString::number(lastGeneration + 1));
        if (stopInside)
            environment.insert(QString::fromLatin1(writerStopAtVariable),
                               QString::number(stopAtByte));
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        writer.setProcessEnvironment(environment);
        writer.setProcessChannelMode(QProcess::SeparateChannels);
        writer.start(program, {filter});
        ASSERT_TRUE(writer.waitForStarted(30'000));
        // Google Test's own lines come first.
        std::optional<QByteArray> line;
        while ((line = nextLine(writer)) && *line != "ready") {
        }
        ASSERT_TRUE(line) << writer.readAllStandardError().toStdString();
        if (stopInside) {
            line = nextLine(writer);
            ASSERT_EQ(line, QByteArray("stopped")) << writer.readAllStandardError().toStdString();
            // Caught inside the write: the temporary file is there, holding the bytes up to the
            // limit and no more.
            const QStringList temporaries =
                cacheEntries().filter(QStringLiteral("spectrum_7.json.tmp-"));
            ASSERT_EQ(temporaries.size(), 1) << cacheEntries().join(u' ').toStdString();
            ASSERT_EQ(QFileInfo(cacheDir() + u'/' + temporaries.front()).size(), stopAtByte);
            ++midWriteKills;
        } else {
            for (int wrote = 0; wrote < writesBeforeKill; ++wrote) {
                line = nextLine(writer);
                ASSERT_EQ(line, QByteArray("wrote")) << writer.readAllStandardError().toStdString();
            }
        }
        writer.kill();  // SIGKILL
        ASSERT_TRUE(writer.waitForFinished(30'000));
        ASSERT_EQ(writer.exitStatus(), QProcess::CrashExit);
        // A busy machine may let the writer finish more writes before the kill reaches it.
        int wholeWritesDone = stopInside ? 0 : writesBeforeKill;
        while ((line = nextLine(writer)))
            wholeWritesDone += *line == "wrote" ? 1 : 0;

        const auto record = readBack(7);
        if (!record) {
            // Stopped inside the first write of all: there was nothing before, nor is there now.
            ASSERT_TRUE(stopInside);
            ASSERT_EQ(lastGeneration, 0);
            ASSERT_FALSE(QFileInfo::exists(draftPath(7)));
            continue;
        }
        ASSERT_TRUE(record->spectrumVersion);
        const std::int64_t generation = *record->spectrumVersion;
        const auto &spectrum = record->editSpectrum->spectrum;
        ASSERT_EQ(spectrum->spectrumVersion, generation);
        ASSERT_EQ(spectrum->nodes.size(), writerNodes);
        const QString mark = QString::number(generation) + QLatin1Char('|');
        for (const auto &node : spectrum->nodes)
            ASSERT_TRUE(node->title.startsWith(mark)) << node->title.toStdString();
        if (stopInside) {
            // A write cut short leaves the draft the last writer left.
            ASSERT_EQ(generation, lastGeneration);
        } else {
            // Every write the writer finished reached its place; the one it was in may have too.
            ASSERT_GE(generation, lastGeneration + wholeWritesDone);
            ASSERT_LE(generation, lastGeneration + wholeWritesDone + 1);
        }
        lastGeneration = generation;
    }
    RecordProperty("midWriteKills", midWriteKills);
    EXPECT_EQ(midWriteKills, trials / 2);
}

}  // namespace
