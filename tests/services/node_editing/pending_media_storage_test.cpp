// Pending uploads kept across restarts: a new store gets them back in order, their bytes left on
// disk until read, removal deletes their files, an unreadable entry is moved aside, the writes
// leave the GUI thread free, and a writer killed inside and between its writes leaves every
// upload whole.

#include "protocol/features/storage/storage.h"
#include "services/node_editing/pending_media.h"
#include "services/node_editing/pending_media_storage.h"
#include "support/drain_events.h"
#include "support/qt_printers.h"
#include "support/stop_inside_write.h"
#include "support/temp_dir_fixture.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSemaphore>
#include <QThreadPool>

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <sys/resource.h>
#include <unistd.h>

namespace {

using namespace node_editing;
using protocol::DeltaType;

PendingMediaUpload sample(const QString &embedId, QByteArray bytes,
                          DeltaType type = DeltaType::problemContent) {
    PendingMediaUpload item;
    item.embedId = embedId;
    item.nodeId = QUuid::createUuidV5(QUuid(), QStringLiteral("node"));
    item.spectrumId = 9'007'199'254'740'993;  // beyond a double's exact integers
    item.deltaType = type;
    if (type != DeltaType::introBody)
        item.problemTempId = QStringLiteral("t-") + embedId;
    item.kind = PendingMediaKind::image;
    item.mimeType = QStringLiteral("image/png");
    item.fileName = embedId + QStringLiteral(" 图.png");
    item.bytes = std::move(bytes);
    return item;
}

std::shared_ptr<state::Container> storeAt(const QString &directory) {
    return state::Container::root({pendingMediaStorageProvider.overrideWithValue(
        std::make_shared<PendingMediaStorage>(directory))});
}

class PendingMediaStorageTest : public test_support::TempDirTest {
protected:
    QString mediaDir() const { return appDataDir() + QStringLiteral("/pending_media"); }
    QStringList entries(const QString &folder = {}) const {
        return QDir(folder.isEmpty() ? mediaDir() : folder)
            .entryList(QDir::Files | QDir::Hidden, QDir::Name);
    }
    QStringList filesOf(const char *suffix) const {
        return entries().filter(QRegularExpression(QStringLiteral("\\%1$").arg(suffix)));
    }
    // The fields of the upload's entry as stored, and the name of their file.
    std::pair<QString, QJsonObject> fieldsOf(const QString &embedId) const {
        for (const QString &name : filesOf(".json")) {
            QFile file(mediaDir() + u'/' + name);
            if (!file.open(QIODevice::ReadOnly))
                continue;
            const QJsonObject fields = QJsonDocument::fromJson(file.readAll()).object();
            if (fields.value(QStringLiteral("embedId")).toString() == embedId)
                return {name, fields};
        }
        ADD_FAILURE() << "no entry of " << embedId.toStdString();
        return {};
    }
    QString fieldsFileOf(const QString &embedId) const { return fieldsOf(embedId).first; }
    QString bytesFileOf(const QString &embedId) const {
        return fieldsOf(embedId).second.value(QStringLiteral("bytesFile")).toString();
    }
    // The uploads a store started now reads back.
    QList<PendingMediaUpload> restart() const {
        auto container = storeAt(appDataDir());
        auto values = container->read(pendingMediaProvider).values();
        container->dispose();
        return values;
    }
};

// The upload with its bytes read, as the uploader reads them.
PendingMediaUpload withBytesRead(PendingMediaUpload upload) {
    upload.bytes = readUploadBytes(upload).value_or("<unreadable>");
    upload.storedPath.reset();
    return upload;
}

TEST_F(PendingMediaStorageTest, NewStoreGetsUploadsBackInOrderWithBytesAndStatuses) {
    auto container = storeAt(appDataDir());
    auto &store = container->notifier(pendingMediaProvider);
    QByteArray big(3 * 1024 * 1024, '\0');
    for (int index = 0; index < big.size(); ++index)
        big[index] = char(index * 7);
    auto section = sample(QStringLiteral("c"), QByteArray("section"), DeltaType::introBody);
    section.localPath = QStringLiteral("/home/a/视频.mp4");
    section.kind = PendingMediaKind::video;
    store.registerUpload(sample(QStringLiteral("b"), big));
    store.registerUpload(sample(QStringLiteral("a"), QByteArray()));
    store.registerUpload(section);
    store.markSyncCompleted(
        {{QStringLiteral("b"), QUuid::createUuidV5(QUuid(), QStringLiteral("P"))}}, {});
    store.markUploading(QStringLiteral("b"));
    store.markFailed(QStringLiteral("a"), QStringLiteral("网络错误"));
    // Registering an existing id again keeps its place, with its new bytes.
    store.registerUpload(
        sample(QStringLiteral("c"), QByteArray("new bytes"), DeltaType::introBody));
    const auto before = container->read(pendingMediaProvider).values();
    container->dispose();

    const auto after = restart();
    ASSERT_EQ(after.size(), 3);
    EXPECT_EQ(after[0].embedId, "b");
    EXPECT_EQ(after[1].embedId, "a");
    EXPECT_EQ(after[2].embedId, "c");
    // An upload cut off by the end of the run is started again by the next synchronisation.
    EXPECT_EQ(after[0].status, PendingMediaStatus::readyToUpload);
    EXPECT_EQ(withBytesRead(after[0]).bytes, big);
    EXPECT_EQ(after[0].problemContentId, QUuid::createUuidV5(QUuid(), QStringLiteral("P")));
    EXPECT_EQ(after[0].spectrumId, 9'007'199'254'740'993);
    EXPECT_EQ(withBytesRead(after[1]), before[1]);  // failed, with its error and no bytes
    EXPECT_EQ(withBytesRead(after[2]), before[2]);
    EXPECT_EQ(withBytesRead(after[2]).bytes, "new bytes");
    EXPECT_FALSE(after[2].localPath);  // the second registration had none
    // One fields file and one bytes file per upload: replaced bytes leave nothing behind.
    EXPECT_EQ(filesOf(".json").size(), 3) << entries().join(' ').toStdString();
    EXPECT_EQ(filesOf(".bin").size(), 3) << entries().join(' ').toStdString();
}

TEST_F(PendingMediaStorageTest, RemovalDeletesTheFilesAndNewUploadsGoAfterTheKeptOnes) {
    {
        auto container = storeAt(appDataDir());
        auto &store = container->notifier(pendingMediaProvider);
        store.registerUpload(sample(QStringLiteral("a"), "1"));
        store.registerUpload(sample(QStringLiteral("b"), "2"));
        store.remove(QStringLiteral("a"));
        container->read(pendingMediaStorageProvider)->waitForWrites();
        EXPECT_EQ(filesOf(".json").size(), 1);
        EXPECT_EQ(filesOf(".bin").size(), 1);
        container->dispose();
    }
    auto container = storeAt(appDataDir());
    auto &store = container->notifier(pendingMediaProvider);
    store.registerUpload(sample(QStringLiteral("c"), "3"));
    store.remove(QStringLiteral("b"));
    container->dispose();
    const auto after = restart();
    ASSERT_EQ(after.size(), 1);
    EXPECT_EQ(after[0].embedId, "c");
    EXPECT_EQ(withBytesRead(after[0]).bytes, "3");
    QStringList files{fieldsFileOf("c"), bytesFileOf("c")};
    files.sort();
    EXPECT_EQ(entries(), files);
}

// Start-up reads the fields only: the bytes are read from disk when the upload needs them, so
// a file replaced after the start is what the upload sends, and one deleted is missing then.
// The stored file alone counts, never the picked one, which may be the uncompressed original.
TEST_F(PendingMediaStorageTest, BytesStayOnDiskUntilTheUploadReadsThem) {
    const QString picked = writeFile(QStringLiteral("picked.png"), "uncompressed original");
    {
        auto container = storeAt(appDataDir());
        auto &store = container->notifier(pendingMediaProvider);
        store.registerUpload(sample(QStringLiteral("a"), QByteArray(2 * 1024 * 1024, 'a')));
        auto b = sample(QStringLiteral("b"), "compressed");
        b.localPath = picked;
        store.registerUpload(b);
        container->dispose();
    }
    auto container = storeAt(appDataDir());
    auto &store = container->notifier(pendingMediaProvider);
    const auto opened = container->read(pendingMediaProvider).values();
    ASSERT_EQ(opened.size(), 2);
    for (const PendingMediaUpload &upload : opened) {
        EXPECT_TRUE(upload.bytes.isEmpty()) << upload.embedId.toStdString();
        ASSERT_TRUE(upload.storedPath);
        EXPECT_TRUE(QFileInfo::exists(*upload.storedPath));
    }
    const QString aPath = mediaDir() + u'/' + bytesFileOf("a");
    const QString bPath = mediaDir() + u'/' + bytesFileOf("b");
    {
        QFile replaced(aPath);
        ASSERT_TRUE(replaced.open(QIODevice::WriteOnly | QIODevice::Truncate));
        replaced.write(QByteArray(2 * 1024 * 1024, 'z'));
    }
    ASSERT_TRUE(QFile::remove(bPath));
    // A change of status keeps the bytes where they are, unread and unwritten.
    store.markReady(QStringLiteral("a"));
    container->read(pendingMediaStorageProvider)->waitForWrites();
    const PendingMediaUpload *a = container->read(pendingMediaProvider).find(QStringLiteral("a"));
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->storedPath, aPath);
    EXPECT_EQ(readUploadBytes(*a), QByteArray(2 * 1024 * 1024, 'z'));
    EXPECT_EQ(readUploadBytes(*container->read(pendingMediaProvider).find(QStringLiteral("b"))),
              std::nullopt);
    container->dispose();
}

// The writes go to a worker thread: while it is busy, a registration returns at once with
// nothing on disk, the event loop runs on, and the files follow once the worker gets to them.
TEST_F(PendingMediaStorageTest, WritesLeaveTheGuiThreadFree) {
    auto writer = std::make_shared<QThreadPool>();
    writer->setMaxThreadCount(1);
    QSemaphore gate;
    writer->start([&gate] { gate.acquire(); });
    auto container = state::Container::root({pendingMediaStorageProvider.overrideWithValue(
        std::make_shared<PendingMediaStorage>(appDataDir(), writer))});
    auto &store = container->notifier(pendingMediaProvider);
    store.registerUpload(sample(QStringLiteral("v"), QByteArray(4 * 1024 * 1024, 'v')));
    store.markReady(QStringLiteral("v"));
    EXPECT_TRUE(filesOf(".bin").isEmpty());
    bool delivered = false;
    QMetaObject::invokeMethod(
        QCoreApplication::instance(), [&delivered] { delivered = true; }, Qt::QueuedConnection);
    test_support::drainEvents();
    EXPECT_TRUE(delivered);
    EXPECT_EQ(container->read(pendingMediaProvider).find(QStringLiteral("v"))->status,
              PendingMediaStatus::readyToUpload);
    gate.release();
    container->read(pendingMediaStorageProvider)->waitForWrites();
    EXPECT_EQ(filesOf(".bin").size(), 1);
    container->dispose();
    const auto after = restart();
    ASSERT_EQ(after.size(), 1);
    EXPECT_EQ(after[0].status, PendingMediaStatus::readyToUpload);
    EXPECT_EQ(readUploadBytes(after[0]), QByteArray(4 * 1024 * 1024, 'v'));
}

// While one store keeps the folder, a second one keeps nothing there and touches none of the
// first one's files; once the first is gone, the next store takes the folder.
TEST_F(PendingMediaStorageTest, ASecondStoreOnTheFolderKeepsItsUploadsInMemory) {
    auto holder = storeAt(appDataDir());
    holder->notifier(pendingMediaProvider).registerUpload(sample(QStringLiteral("a"), "holder"));
    holder->read(pendingMediaStorageProvider)->waitForWrites();

    auto other = storeAt(appDataDir());
    EXPECT_TRUE(other->read(pendingMediaProvider).empty());
    EXPECT_FALSE(other->read(pendingMediaStorageProvider)->keepsFolder());
    other->notifier(pendingMediaProvider).registerUpload(sample(QStringLiteral("b"), "other"));
    other->notifier(pendingMediaProvider).remove(QStringLiteral("b"));
    other->notifier(pendingMediaProvider).registerUpload(sample(QStringLiteral("a"), "other"));
    EXPECT_EQ(other->read(pendingMediaProvider).find(QStringLiteral("a"))->bytes, "other");
    other->dispose();
    holder->dispose();

    const auto after = restart();
    ASSERT_EQ(after.size(), 1);
    EXPECT_EQ(withBytesRead(after[0]).bytes, "holder");
}

// A lock file left empty by a crash, which no process holds, does not shut the store out.
// A lock file that names no process was left by a crash, unless it is only just made: a copy
// starting at the same moment creates its lock file empty and writes its name a moment later.
TEST_F(PendingMediaStorageTest, ALockFileNamingNoProcessIsBrokenOnceItIsOld) {
    const struct Case {
        const char *name;
        QByteArray content;
        int ageSeconds;
        bool keepsFolder;
    } cases[] = {
        {"empty, left a minute ago", "", 60, true},
        {"garbled, left a minute ago", "not a lock\n", 60, true},
        {"empty, just made by a starting copy", "", 0, false},
    };
    for (const Case &row : cases) {
        SCOPED_TRACE(row.name);
        QDir(path(QStringLiteral("data"))).removeRecursively();
        writeFile(QStringLiteral("data/pending_media/store.lock"), row.content);
        QFile lockFile(path(QStringLiteral("data/pending_media/store.lock")));
        ASSERT_TRUE(lockFile.open(QIODevice::ReadWrite));
        ASSERT_TRUE(lockFile.setFileTime(QDateTime::currentDateTime().addSecs(-row.ageSeconds),
                                         QFileDevice::FileModificationTime));
        lockFile.close();

        auto container = storeAt(path(QStringLiteral("data")));
        container->notifier(pendingMediaProvider).registerUpload(sample(QStringLiteral("a"), "1"));
        EXPECT_EQ(container->read(pendingMediaStorageProvider)->keepsFolder(), row.keepsFolder);
        container->read(pendingMediaStorageProvider)->waitForWrites();
        EXPECT_EQ(QDir(path(QStringLiteral("data/pending_media")))
                      .entryList({QStringLiteral("*.json")}, QDir::Files)
                      .size(),
                  row.keepsFolder ? 1 : 0);
        container->dispose();
    }
}

TEST_F(PendingMediaStorageTest, UnreadableEntriesAreMovedAsideAndTheRestRead) {
    {
        auto container = storeAt(appDataDir());
        auto &store = container->notifier(pendingMediaProvider);
        for (const char *id : {"a", "b", "c", "d", "e"})
            store.registerUpload(sample(QString::fromLatin1(id), QByteArray("bytes of ") + id));
        container->dispose();
    }
    // b: fields cut short, no JSON; c: bytes cut short; d: an unknown status; e: bytes gone.
    const auto overwrite = [this](const QString &name, const QByteArray &content) {
        QFile file(mediaDir() + u'/' + name);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(content);
    };
    const QStringList kept{fieldsFileOf("a"), bytesFileOf("a")};
    const QString bFields = fieldsFileOf("b");
    const QString cBytes = bytesFileOf("c");
    QFile b(mediaDir() + u'/' + bFields);
    ASSERT_TRUE(b.open(QIODevice::ReadOnly));
    const QByteArray bText = b.readAll();
    b.close();
    overwrite(bFields, bText.left(bText.size() - 1));
    overwrite(cBytes, "bytes");
    const QString dFile = fieldsFileOf("d");
    QFile d(mediaDir() + u'/' + dFile);
    ASSERT_TRUE(d.open(QIODevice::ReadOnly));
    const QByteArray dFields = d.readAll().replace("awaitingSync", "sleeping");
    d.close();
    overwrite(dFile, dFields);
    ASSERT_TRUE(QFile::remove(mediaDir() + u'/' + bytesFileOf("e")));

    const auto after = restart();
    ASSERT_EQ(after.size(), 1);
    EXPECT_EQ(after[0].embedId, "a");
    EXPECT_EQ(withBytesRead(after[0]).bytes, "bytes of a");
    QStringList sortedKept = kept;
    sortedKept.sort();
    EXPECT_EQ(entries(), sortedKept);
    const QStringList aside = entries(mediaDir() + QStringLiteral("/unreadable"));
    // Each bad entry with whatever bytes it had, nothing overwritten.
    EXPECT_EQ(aside.size(), 7) << aside.join(' ').toStdString();
    EXPECT_EQ(aside.filter(u'-' + bFields).size(), 1);
    EXPECT_EQ(aside.filter(u'-' + cBytes).size(), 1);
    // The store goes on from what it kept.
    auto container = storeAt(appDataDir());
    container->notifier(pendingMediaProvider).registerUpload(sample(QStringLiteral("f"), "f"));
    container->dispose();
    const auto keptAfter = restart();
    ASSERT_EQ(keptAfter.size(), 2);
    EXPECT_EQ(keptAfter[1].embedId, "f");
    EXPECT_EQ(withBytesRead(keptAfter[1]).bytes, "f");
}

TEST_F(PendingMediaStorageTest, AnUnwritableFolderKeepsUploadsInMemory) {
    // A file where the folder should be: every write fails.
    writeFile(QStringLiteral("data/blocked/pending_media"), "not a folder");
    auto container = storeAt(path(QStringLiteral("data/blocked")));
    auto &store = container->notifier(pendingMediaProvider);
    store.registerUpload(sample(QStringLiteral("a"), "1"));
    store.markReady(QStringLiteral("a"));
    EXPECT_EQ(container->read(pendingMediaProvider).find(QStringLiteral("a"))->status,
              PendingMediaStatus::readyToUpload);
    container->dispose();
}

TEST_F(PendingMediaStorageTest, TheDefaultStorageLivesInTheApplicationSupportDirectory) {
    auto container = state::Container::root();
    container->notifier(pendingMediaProvider).registerUpload(sample(QStringLiteral("a"), "1"));
    EXPECT_EQ(container->read(pendingMediaStorageProvider)->directoryPath(), mediaDir());
    container->read(pendingMediaStorageProvider)->waitForWrites();
    EXPECT_EQ(filesOf(".json").size(), 1);
    EXPECT_EQ(filesOf(".bin").size(), 1);
    container->dispose();
}

// ---- A writer killed inside and between its writes --------------------------------------------
// The test binary runs again as the writer: with SPECTRUM_MEDIA_WRITER_DIR set, this
// environment's set-up registers upload "w" again and again with the bytes and file name of a
// growing generation (and a second upload "s" whose status it flips), saying "wrote" after each,
// until it is killed. With SPECTRUM_MEDIA_WRITER_STOP_AT set, no file may grow past that many
// bytes (RLIMIT_FSIZE): the writer stops inside a write, says "stopped" and waits to be killed.

constexpr char writerDirVariable[] = "SPECTRUM_MEDIA_WRITER_DIR";
constexpr char writerFromVariable[] = "SPECTRUM_MEDIA_WRITER_FROM";
constexpr char writerStopAtVariable[] = "SPECTRUM_MEDIA_WRITER_STOP_AT";
constexpr int writerBytes = 256 * 1024;

// Every byte carries the generation, so bytes of two writes cannot pass for one.
QByteArray generationBytes(std::int64_t generation) {
    const QByteArray head = "generation " + QByteArray::number(generation) + ';';
    QByteArray bytes = head.repeated(writerBytes / head.size() + 1);
    bytes.truncate(writerBytes);
    return bytes;
}

PendingMediaUpload generationUpload(std::int64_t generation) {
    auto item = sample(QStringLiteral("w"), generationBytes(generation));
    item.fileName = QStringLiteral("generation %1.png").arg(generation);
    return item;
}

class MediaWriterChild : public ::testing::Environment {
public:
    void SetUp() override {
        const QByteArray directory = qgetenv(writerDirVariable);
        if (directory.isEmpty())
            return;
        auto container = storeAt(QString::fromLocal8Bit(directory));
        auto &store = container->notifier(pendingMediaProvider);
        const auto storage = container->read(pendingMediaStorageProvider);
        const QByteArray stopAt = qgetenv(writerStopAtVariable);
        if (!stopAt.isEmpty()) {
            test_support::stopWritesPast(stopAt.toULongLong());
        }
        test_support::sayLine("ready\n");
        for (std::int64_t generation = qEnvironmentVariableIntValue(writerFromVariable);;
             ++generation) {
            store.registerUpload(generationUpload(generation));
            if (generation % 2 == 0)
                store.registerUpload(sample(QStringLiteral("s"), "steady"));
            else
                store.markUploading(QStringLiteral("s"));
            storage->waitForWrites();
            test_support::sayLine("wrote\n");
        }
    }
};

[[maybe_unused]] const auto *const mediaWriterChild =
    ::testing::AddGlobalTestEnvironment(new MediaWriterChild);

std::optional<QByteArray> nextLine(QProcess &process) {
    while (!process.canReadLine()) {
        if (process.state() != QProcess::Running || !process.waitForReadyRead(30'000))
            return process.canReadLine() ? std::optional(process.readLine().trimmed())
                                         : std::nullopt;
    }
    return process.readLine().trimmed();
}

TEST_F(PendingMediaStorageTest, KilledWriter_StoreReadsBackWholeUploads) {
    // Even trials stop the writer inside a write, at a byte drawn from the bytes file's length;
    // odd ones kill it once it has said "wrote" one to three times, wherever it has got to.
    constexpr int trials = 12;
    std::mt19937 random(20261215);
    std::uniform_int_distribution<int> stopAt(1, writerBytes - 1);
    std::uniform_int_distribution<int> wholeWrites(1, 3);
    std::int64_t lastGeneration = 0;
    const QString program = QCoreApplication::applicationFilePath();
    const auto *test = ::testing::UnitTest::GetInstance()->current_test_info();
    const QString filter =
        QStringLiteral("--gtest_filter=%1.%2").arg(test->test_suite_name(), test->name());
    for (int trial = 0; trial < trials; ++trial) {
        SCOPED_TRACE(trial);
        const bool stopInside = trial % 2 == 0;
        QProcess writer;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QString::fromLatin1(writerDirVariable), appDataDir());
        environment.insert(QString::fromLatin1(writerFromVariable),
                           QString::number(lastGeneration + 1));
        if (stopInside)
            environment.insert(QString::fromLatin1(writerStopAtVariable),
                               QString::number(stopAt(random)));
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        writer.setProcessEnvironment(environment);
        writer.start(program, {filter});
        ASSERT_TRUE(writer.waitForStarted(30'000));
        std::optional<QByteArray> line;
        while ((line = nextLine(writer)) && *line != "ready") {
        }
        ASSERT_TRUE(line) << writer.readAllStandardError().toStdString();
        int wholeWritesDone = 0;
        if (stopInside) {
            ASSERT_EQ(nextLine(writer), QByteArray("stopped"))
                << writer.readAllStandardError().toStdString();
            // Caught inside the bytes of a write: its temporary file is there.
            ASSERT_EQ(entries().filter(QStringLiteral(".tmp-")).size(), 1)
                << entries().join(' ').toStdString();
        } else {
            const int writes = wholeWrites(random);
            for (; wholeWritesDone < writes; ++wholeWritesDone)
                ASSERT_EQ(nextLine(writer), QByteArray("wrote"))
                    << writer.readAllStandardError().toStdString();
        }
        writer.kill();
        ASSERT_TRUE(writer.waitForFinished(30'000));
        while ((line = nextLine(writer)))
            wholeWritesDone += *line == "wrote" ? 1 : 0;

        const auto after = restart();
        // What the killed write left is gone.
        EXPECT_TRUE(entries().filter(QStringLiteral(".tmp-")).isEmpty());
        if (lastGeneration == 0 && stopInside) {
            EXPECT_TRUE(after.isEmpty());
            continue;
        }
        ASSERT_FALSE(after.isEmpty());
        const PendingMediaUpload &w = after.front();
        ASSERT_EQ(w.embedId, "w");
        const std::int64_t generation =
            w.fileName.section(u' ', 1).section(u'.', 0, 0).toLongLong();
        EXPECT_EQ(readUploadBytes(w), generationBytes(generation)) << generation;
        if (stopInside) {
            EXPECT_EQ(generation, lastGeneration);
        } else {
            EXPECT_TRUE(generation == lastGeneration + wholeWritesDone ||
                        generation == lastGeneration + wholeWritesDone + 1)
                << generation << " after " << lastGeneration << " + " << wholeWritesDone;
        }
        if (after.size() > 1) {
            EXPECT_EQ(after[1].embedId, "s");
            EXPECT_EQ(readUploadBytes(after[1]), QByteArray("steady"));
            EXPECT_NE(after[1].status, PendingMediaStatus::uploading);
        }
        // Only whole entries are on disk: no entry was set aside.
        EXPECT_FALSE(QFileInfo::exists(mediaDir() + QStringLiteral("/unreadable")));
        lastGeneration = generation;
    }
}

}  // namespace
