// Two copies of the program on one pending-media folder, as two real processes: this test binary
// runs again as each copy. Both start on a folder holding uploads ready to go, register uploads
// of their own and upload what is ready to the fake server over loopback. Nothing may be lost,
// no upload may come back with another's bytes, and nothing may be uploaded twice.

#include "protocol/client/client.h"
#include "services/core/core_providers.h"
#include "services/node_editing/pending_media.h"
#include "services/node_editing/pending_media_storage.h"
#include "shared/authoring/sync/deferred_media_uploader.h"
#include "support/await_task.h"
#include "support/fake_server.h"
#include "support/qt_printers.h"

#include <QCoreApplication>
#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <unistd.h>

namespace {

using node_editing::PendingMediaStatus;
using node_editing::PendingMediaUpload;

// The parent passes these to a child through its environment. The directory also acts as the
// switch: when it is empty, the binary runs its tests as usual.
constexpr char copyDirVariable[] = "SPECTRUM_MEDIA_COPY_DIR";
constexpr char copyServerVariable[] = "SPECTRUM_MEDIA_COPY_SERVER";
constexpr char copyNameVariable[] = "SPECTRUM_MEDIA_COPY_NAME";
constexpr int uploadsPerCopy = 20;
// The parent's expected line "loaded 10 keeps" spells this number out, so both must change
// together. Up to 10, the indexes have one digit and sorted ids keep their creation order; with
// 11, "ready0-10" would sort before "ready0-2".
constexpr int readyUploads = 10;

// Every byte of an upload's bytes names it, so bytes of another upload cannot pass for its own.
QByteArray bytesNaming(const QString &embedId) {
    // The repeat count always takes the result past 4096 bytes. For "ready0-3" the head has 9
    // bytes, so 4096 / 9 + 1 + 8 = 464 repeats give 4176 bytes. The added id length makes the size
    // vary with the id as well.
    const QByteArray head = embedId.toUtf8() + ';';
    return head.repeated(4096 / head.size() + 1 + embedId.size());
}

// Only the embed id, the file name, the bytes and the status vary. Version 5 UUIDs are derived
// from their name, so separate processes build the same node and content ids without passing them
// along.
PendingMediaUpload copyUpload(const QString &embedId, PendingMediaStatus status) {
    PendingMediaUpload item;
    item.embedId = embedId;
    item.nodeId = QUuid::createUuidV5(QUuid(), QStringLiteral("node"));
    item.spectrumId = 7;
    item.deltaType = protocol::DeltaType::problemContent;
    item.problemContentId = QUuid::createUuidV5(QUuid(), QStringLiteral("content"));
    item.mimeType = QStringLiteral("image/png");
    item.fileName = embedId + QStringLiteral(".png");
    item.bytes = bytesNaming(embedId);
    item.status = status;
    return item;
}

// The parent leaves the server address out when it fills the folder and when it reads it back;
// only the children, which upload, have the client replaced.
std::shared_ptr<state::Container> copyStoreAt(const QString &directory,
                                              const QString &serverUrl = {}) {
    std::vector<state::Override> overrides{
        node_editing::pendingMediaStorageProvider.overrideWithValue(
            std::make_shared<node_editing::PendingMediaStorage>(directory))};
    if (!serverUrl.isEmpty())
        overrides.push_back(
            app::clientProvider.overrideWithValue(std::make_shared<protocol::Client>(serverUrl)));
    return state::Container::root(std::move(overrides));
}

// The newline lets the parent read whole lines, and the flush is essential: stdout is a pipe here
// and would be buffered. Without it the parent would wait for "loaded" while the child waits for
// "go".
void tellParent(const QByteArray &line) {
    std::fputs((line + '\n').constData(), stdout);
    std::fflush(stdout);
}

// One copy of the program: opens the store, says whether it keeps the folder, waits for "go",
// registers its uploads, uploads what is ready, and ends.
class MediaCopyChild : public ::testing::Environment {
public:
    // Googletest sets up global environments before the first test. A child ends inside this
    // method, so it never reaches the test that started it and cannot start children of its own.
    void SetUp() override {
        const QByteArray directory = qgetenv(copyDirVariable);
        if (directory.isEmpty())
            return;
        const QString name = QString::fromLocal8Bit(qgetenv(copyNameVariable));
        auto container = copyStoreAt(QString::fromLocal8Bit(directory),
                                     QString::fromLocal8Bit(qgetenv(copyServerVariable)));
        auto &store = container->notifier(node_editing::pendingMediaProvider);
        const int found = container->read(node_editing::pendingMediaProvider).size();
        const bool keeps =
            container->read(node_editing::pendingMediaStorageProvider)->keepsFolder();
        // The line reads "loaded 10 keeps" or "loaded 0 memory". The parent compares it exactly
        // and later uses its ending to tell which copy holds the folder.
        tellParent("loaded " + QByteArray::number(found) + (keeps ? " keeps" : " memory"));
        char line[16] = {};
        // This blocks until the parent writes its line. If the parent ends first, the closed pipe
        // makes fgets return null and the child leaves with code 3 instead of lingering.
        if (!std::fgets(line, sizeof line, stdin))
            ::_exit(3);
        // These wait for a sync and are not ready, so the flush below must leave them alone; the
        // parent later expects the keeper's set in the folder and no confirmation for them.
        for (int index = 0; index < uploadsPerCopy; ++index)
            store.registerUpload(
                copyUpload(name + u'-' + QString::number(index), PendingMediaStatus::awaitingSync));
        // A failed or overlong flush becomes exit code 4, which the parent sees as a wrong exit
        // code, apart from the 3 for a missing "go".
        try {
            test_support::awaitTask(
                container->read(authoring::deferredMediaUploaderProvider)->flushReadyUploads(),
                std::chrono::seconds(60));
        } catch (...) {
            ::_exit(4);
        }
        // The container must be disposed of by hand, because _exit runs no destructors and no exit
        // handlers. "done" is sent only after that, so it also tells the parent that the store was
        // closed.
        container->dispose();
        tellParent("done");
        ::_exit(0);
    }
};

// The initializer runs before main, which registers the environment in time for every run of this
// binary. Googletest takes ownership of the object, so nothing here deletes it.
[[maybe_unused]] const auto *const mediaCopyChild =
    ::testing::AddGlobalTestEnvironment(new MediaCopyChild);

TEST(PendingMediaTwoCopies, NothingLostSwappedOrUploadedTwice) {
    test_support::FakeServer server;
    // All uploads are given this one storage address, so a PUT can be told from another only by
    // its body.
    const QString storageUrl = server.url() + QStringLiteral("storage/object?signature=S");
    // The quotes make the body a JSON string, which is the whole reply to a request for a signed
    // address.
    const QByteArray url = '"' + storageUrl.toUtf8() + '"';
    server.replyAlways(QStringLiteral("cos"), QStringLiteral("putSpectrumContentSignedUrl"),
                       {.body = url});
    server.replyAlways(QStringLiteral("cos"), QStringLiteral("getSpectrumContentSignedUrl"),
                       {.body = url});
    server.replyAlways(QStringLiteral("cos"), QStringLiteral("confirmUpload"),
                       {.body = R"({"success":true})"});
    server.replyOnPath("/storage/object", {.status = 200, .body = ""});
    const QString program = QCoreApplication::applicationFilePath();
    const auto *test = ::testing::UnitTest::GetInstance()->current_test_info();
    // The filter names this very test. Googletest sets up environments only if some test is
    // selected, so the child needs a match even though it ends before running it.
    const QString filter =
        QStringLiteral("--gtest_filter=%1.%2").arg(test->test_suite_name(), test->name());

    // Each round has a fresh folder but shares the server, so the ids carry the round number, as
    // in "ready1-3", and the checks count requests from the round's own start.
    constexpr int rounds = 3;
    for (int round = 0; round < rounds; ++round) {
        SCOPED_TRACE(round);
        QTemporaryDir folder;
        ASSERT_TRUE(folder.isValid());
        QStringList ready;
        {
            auto container = copyStoreAt(folder.path());
            auto &store = container->notifier(node_editing::pendingMediaProvider);
            for (int index = 0; index < readyUploads; ++index) {
                ready.append(QStringLiteral("ready%1-%2").arg(round).arg(index));
                store.registerUpload(copyUpload(ready.last(), PendingMediaStatus::readyToUpload));
            }
            // The parent has to let go of the folder before the copies start, since one of them is
            // expected to become its keeper.
            container->dispose();
        }
        const qsizetype requestsBefore = server.requests().size();

        const QStringList names{QStringLiteral("one%1").arg(round),
                                QStringLiteral("two%1").arg(round)};
        std::vector<std::unique_ptr<QProcess>> copies;
        for (const QString &name : names) {
            auto copy = std::make_unique<QProcess>();
            QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
            environment.insert(QString::fromLatin1(copyDirVariable), folder.path());
            environment.insert(QString::fromLatin1(copyServerVariable), server.url());
            environment.insert(QString::fromLatin1(copyNameVariable), name);
            environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
            copy->setProcessEnvironment(environment);
            copy->start(program, {filter});
            copies.push_back(std::move(copy));
        }
        // Both have opened the store before either goes on: they run side by side.
        QList<QByteArray> loaded;
        for (auto &copy : copies) {
            QByteArray line;
            // The test framework's own lines come first.
            const auto saidLoaded = [&] {
                // A line taken from the process cannot be read again, so it is kept outside the
                // lambda and checked first on each new poll.
                if (line.startsWith("loaded "))
                    return true;
                // Only complete lines are taken, so a half-arrived "loaded 1" is never mistaken
                // for the message. Whatever follows stays buffered for the "done" check.
                while (copy->canReadLine()) {
                    line = copy->readLine().trimmed();
                    if (line.startsWith("loaded "))
                        return true;
                }
                return false;
            };
            ASSERT_TRUE(test_support::waitUntil(saidLoaded, std::chrono::seconds(60)))
                << copy->readAllStandardError().toStdString();
            loaded.append(line);
        }
        // The sum shows that both lines have one of the two valid forms; the next check, that
        // exactly one copy keeps the folder. Which copy wins is left open, as it depends on
        // timing.
        EXPECT_EQ(loaded.count(QByteArray("loaded 10 keeps")) +
                      loaded.count(QByteArray("loaded 0 memory")),
                  2)
            << loaded.join(" | ").toStdString();
        EXPECT_EQ(loaded.count(QByteArray("loaded 10 keeps")), 1)
            << loaded.join(" | ").toStdString();
        for (auto &copy : copies)
            copy->write("go\n");
        // The limit is twice the child's own 60 seconds for the flush, so a stuck upload ends in
        // the child with code 4 before the parent gives up.
        ASSERT_TRUE(test_support::waitUntil(
            [&] {
                for (auto &copy : copies)
                    if (copy->state() != QProcess::NotRunning)
                        return false;
                return true;
            },
            std::chrono::seconds(120)));
        // The loaded lines, the names and the processes share one order, so an index found in one
        // serves for all three.
        QString keeper;
        for (std::size_t index = 0; index < copies.size(); ++index) {
            QProcess &copy = *copies[index];
            const QByteArray errors = copy.readAllStandardError();
            EXPECT_EQ(copy.exitCode(), 0) << errors.toStdString();
            EXPECT_TRUE(copy.readAllStandardOutput().contains("done"));
            if (loaded[qsizetype(index)].endsWith("keeps"))
                keeper = names[qsizetype(index)];
            else  // one line says why its uploads stay in memory
                EXPECT_EQ(errors.count("kept by another copy of the program"), 1)
                    << errors.toStdString();
        }

        // Each ready upload went once, with its own bytes.
        QStringList confirmed;
        QList<QByteArray> sent;
        for (qsizetype index = requestsBefore; index < server.requests().size(); ++index) {
            const auto &request = server.requests()[index];
            if (request.verb == "PUT")
                sent.append(request.body);
            if (request.method == QStringLiteral("confirmUpload"))
                confirmed.append(QJsonDocument::fromJson(request.body)
                                     .object()
                                     .value(QStringLiteral("cosKey"))
                                     .toString());
        }
        // A copy is sorted because the original must keep the order of arrival for the pairing
        // with the sent bodies. Equality with the ready list rules out missing, doubled and
        // foreign uploads at once.
        QStringList sortedConfirmed = confirmed;
        sortedConfirmed.sort();
        EXPECT_EQ(sortedConfirmed, ready);
        // The bodies and the confirmed keys are paired by position, which relies on uploads going
        // one after another, each PUT followed by its own confirmation.
        ASSERT_EQ(sent.size(), confirmed.size());
        for (qsizetype index = 0; index < sent.size(); ++index)
            EXPECT_EQ(sent[index], bytesNaming(confirmed[index])) << confirmed[index].toStdString();

        // The keeper's uploads are all there, each with its own bytes; the uploaded ones gone.
        auto container = copyStoreAt(folder.path());
        // The store is opened anew after both copies have ended, so what it lists was read back
        // from the folder.
        const auto after = container->read(node_editing::pendingMediaProvider).values();
        QStringList expected;
        // Only the keeper's names are expected, in the order they were registered; the other copy
        // held its uploads in memory, and they ended with its process.
        for (int index = 0; index < uploadsPerCopy; ++index)
            expected.append(keeper + u'-' + QString::number(index));
        QStringList found;
        for (const PendingMediaUpload &upload : after) {
            found.append(upload.embedId);
            EXPECT_EQ(node_editing::readUploadBytes(upload), bytesNaming(upload.embedId))
                << upload.embedId.toStdString();
        }
        EXPECT_EQ(found, expected);
        container->dispose();
        // Nothing left beside the entries: a fields file and a bytes file each.
        const QStringList files =
            QDir(folder.path() + QStringLiteral("/pending_media")).entryList(QDir::Files);
        // That makes 40 files. A single uploaded entry left behind with both its files would make
        // it 42, and a stray temporary file would show up as well unless it were hidden, since
        // this filter does not list hidden files.
        EXPECT_EQ(files.size(), 2 * uploadsPerCopy) << files.join(' ').toStdString();
    }
}

}  // namespace
