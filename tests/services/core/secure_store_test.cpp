/*
 * Tests the stores that keep secrets: one in a JSON file, one in the system keyring, and the
 * choice between them. The file tests look past the returned values at the directory itself,
 * checking access bits, leftover temporaries, lock files and unreadable content set aside. One
 * test starts this same binary several times as concurrent writers, which a global test
 * environment turns into writer processes before any test body runs. The choice tests redirect the
 * session bus through an environment variable and use a fake clock, so the time limit passes only
 * when the test advances it. The keyring test is skipped unless its variable is set.
 */
#include "app_fakes.h"
#include "services/core/secure_store/file_secure_store.h"
#include "services/core/secure_store/keychain_secure_store.h"
#include "services/core/secure_store/secure_store_choice.h"
#include "support/await_task.h"
#include "support/fake_clock.h"
#include "support/temp_dir_fixture.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QProcess>
#include <QSysInfo>
#include <QUuid>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <sys/stat.h>
#include <vector>

using test_support::awaitTask;

namespace {

// Tests search log lines and leftover files for these texts, so they must be distinctive enough
// not to turn up there for another reason.
const QString secretA = QStringLiteral("secret-value-A-Zt81");
const QString secretB = QStringLiteral("secret-value-B-Qw47");

// The access bits of a file, as the system reports them.
unsigned modeOf(const QString &path) {
    // A failed stat gives 0, so a missing file fails a comparison with 0600 instead of passing by
    // chance.
    struct stat info {};
    if (::stat(QFile::encodeName(path).constData(), &info) != 0)
        return 0;
    // The mask drops the file type bits that st_mode also carries.
    return info.st_mode & 0777;
}

// Points the process at another session bus socket for the life of the object; one that does
// not exist means no Secret Service can answer.
class NoSessionBus {
public:
    // The old address is saved in the initialiser, before the body overwrites it.
    explicit NoSessionBus(const QString &socketPath)
        : saved_(qgetenv("DBUS_SESSION_BUS_ADDRESS")) {
        qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + QFile::encodeName(socketPath));
    }
    // A null array means the variable was not set at all, which differs from set but empty, so it
    // is unset again rather than restored as an empty value.
    ~NoSessionBus() {
        if (saved_.isNull())
            qunsetenv("DBUS_SESSION_BUS_ADDRESS");
        else
            qputenv("DBUS_SESSION_BUS_ADDRESS", saved_);
    }

private:
    QByteArray saved_;
};

// Keeps the store in a subdirectory of the temporary directory, so that listing it shows only what
// the store and the test put there.
class FileSecureStoreTest : public test_support::TempDirTest {
protected:
    QString storePath() const { return path(QStringLiteral("support/secure_store.json")); }
    // Hidden files are listed too, or a leftover whose name starts with a dot would go unnoticed.
    // A directory that does not exist gives an empty list.
    QStringList filesBeside() const {
        return QDir(path(QStringLiteral("support"))).entryList(QDir::Files | QDir::Hidden);
    }
};

// Writes two keys, overwrites one, then reads through a second instance. The access bits are
// checked after the second write as well, because replacing the file by a rename brings in a new
// file with a mode of its own.
TEST_F(FileSecureStoreTest, WritesAnOwnerOnlyFileThatANewInstanceReadsBack) {
    {
        app::FileSecureStore store(storePath());
        awaitTask(store.write(QStringLiteral("a"), secretA));
        awaitTask(store.write(QStringLiteral("b"), secretB));
        EXPECT_EQ(modeOf(storePath()), 0600u);
        awaitTask(store.write(QStringLiteral("a"), secretB));
        EXPECT_EQ(modeOf(storePath()), 0600u);
    }
    // The first instance is gone by now, so these values can only come from the disk.
    app::FileSecureStore again(storePath());
    EXPECT_EQ(awaitTask(again.read(QStringLiteral("a"))), secretB);
    EXPECT_EQ(awaitTask(again.read(QStringLiteral("b"))), secretB);
    EXPECT_EQ(awaitTask(again.read(QStringLiteral("c"))), std::nullopt);

    awaitTask(again.remove(QStringLiteral("a")));
    // Removing a key that was never written must neither throw nor disturb the other entries.
    awaitTask(again.remove(QStringLiteral("never written")));
    EXPECT_EQ(awaitTask(again.read(QStringLiteral("a"))), std::nullopt);
    EXPECT_EQ(awaitTask(again.read(QStringLiteral("b"))), secretB);
    // Nothing but the store itself is left behind: the temporary file was renamed over it.
    EXPECT_EQ(filesBeside(), QStringList{QStringLiteral("secure_store.json")});
}

// Each case starts from a file the store cannot use. The read reports no value, the write starts a
// new store, and the old bytes must survive under another name.
TEST_F(FileSecureStoreTest, AnUnreadableFileIsMovedAsideNotOverwritten) {
    const struct Case {
        const char *name;
        QByteArray content;
    } cases[] = {
        {"not JSON", "{\"a\": \"" + secretA.toUtf8() + "\""},
        {"not an object", "[\"" + secretA.toUtf8() + "\"]"},
        {"a value that is not text", "{\"a\": 1}"},
    };
    for (const Case &broken : cases) {
        SCOPED_TRACE(broken.name);
        // The files of the case before would spoil the count of two below.
        QDir(path(QStringLiteral("support"))).removeRecursively();
        writeFile(QStringLiteral("support/secure_store.json"), broken.content);
        app_test::LogCapture log;
        app::FileSecureStore store(storePath());

        EXPECT_EQ(awaitTask(store.read(QStringLiteral("a"))), std::nullopt);
        awaitTask(store.write(QStringLiteral("b"), secretB));

        const QStringList files = filesBeside();
        // Exactly the new store and the file set aside. Any other count ends the test here, before
        // the name is looked up.
        ASSERT_EQ(files.size(), 2) << files.join(u' ').toStdString();
        const QString aside = files.filter(QStringLiteral(".unreadable-")).value(0);
        ASSERT_FALSE(aside.isEmpty());
        // The file set aside keeps its content byte for byte, so nothing in it is lost.
        EXPECT_EQ(readFile(QStringLiteral("support/") + aside), broken.content);
        EXPECT_EQ(awaitTask(store.read(QStringLiteral("b"))), secretB);
        // One line for the read and the write together: the file is moved once, and later calls
        // find a usable store.
        ASSERT_EQ(log.lines().size(), 1);
        EXPECT_TRUE(log.lines()[0].contains(QStringLiteral("secure_store.json")));
        EXPECT_TRUE(log.lines()[0].contains(aside));
        // The line names both files but must not quote the content, which holds the secret in the
        // first two cases.
        EXPECT_FALSE(log.lines()[0].contains(secretA));
    }
}

// A writer killed halfway leaves a temporary with a copy of the token. Removing the token from the
// store alone would leave that copy on disk, so each write and each sign-out must clear the
// temporaries as well, even when the store lacks the key or is gone.
TEST_F(FileSecureStoreTest, KilledWritersTemporariesGoOnTheNextWriteAndOnSignOut) {
    // The state of the store before the step: with the token, with only the other key, or with its
    // file deleted.
    enum class Store { holdsToken, lostToken, gone };
    enum class Step { writeOtherKey, signOut };
    const struct Case {
        const char *name;
        Store store;
        Step step;
        QStringList filesAfter;
        // The other key's value at the end: secretA where the step overwrote it, secretB where it
        // was left alone, none where the store file was gone.
        std::optional<QString> otherAfter;
    } cases[] = {
        {"a write of another key",
         Store::holdsToken,
         Step::writeOtherKey,
         {"secure_store.json"},
         secretA},
        {"signing out", Store::holdsToken, Step::signOut, {"secure_store.json"}, secretB},
        {"signing out of a store without the key",
         Store::lostToken,
         Step::signOut,
         {"secure_store.json"},
         secretB},
        {"signing out when only the temporaries are left",
         Store::gone,
         Step::signOut,
         {},
         std::nullopt},
    };
    const QString tokenKey = QStringLiteral("token");
    for (const Case &row : cases) {
        SCOPED_TRACE(row.name);
        QDir(path(QStringLiteral("support"))).removeRecursively();
        app::FileSecureStore store(storePath());
        // Written in every case, even where the store is deleted next, so that each case starts
        // from a store that has been in use.
        awaitTask(store.write(QStringLiteral("other"), secretB));
        if (row.store == Store::holdsToken)
            awaitTask(store.write(tokenKey, secretA));
        if (row.store == Store::gone) {
            ASSERT_TRUE(QFile::remove(storePath()));
        }
        // What writers killed between creating their temporary and renaming it leave behind.
        const QByteArray copy = "{\"token\":\"" + secretA.toUtf8() + "\"}";
        // Two names with a random-looking ending and one with none: all three forms have to be
        // recognised as temporaries.
        for (const char *leftover : {"secure_store.json.tmp-K1ll3d0a",
                                     "secure_store.json.tmp-zzzzzzzz", "secure_store.json.tmp"})
            writeFile(QStringLiteral("support/") + QString::fromLatin1(leftover), copy);

        if (row.step == Step::writeOtherKey)
            awaitTask(store.write(QStringLiteral("other"), secretA));
        else
            awaitTask(store.remove(tokenKey));

        EXPECT_EQ(filesBeside(), row.filesAfter);
        // Only signing out promises that the token is gone from every file. After a write of the
        // other key the store still rightly holds it.
        if (row.step == Step::signOut) {
            for (const QString &name : filesBeside())
                EXPECT_FALSE(readFile(QStringLiteral("support/") + name).contains(secretA.toUtf8()))
                    << name.toStdString();
            EXPECT_EQ(awaitTask(store.read(tokenKey)), std::nullopt);
        }
        EXPECT_EQ(awaitTask(store.read(QStringLiteral("other"))), row.otherAfter);
    }
}

TEST_F(FileSecureStoreTest, ALockFileThatNamesNoLiveProcessDoesNotHoldWritesBack) {
    // Each would keep a write waiting until the lock gives up and the write fails; a lock left
    // behind must be broken at once.
    const struct Case {
        const char *name;
        QByteArray content;
    } cases[] = {
        {"empty", ""},
        {"junk", "not a lock\n"},
        {"a process that is gone",
         "2147483646\nspectrum\n" + QSysInfo::machineHostName().toUtf8() + "\n"},
    };
    for (const Case &row : cases) {
        SCOPED_TRACE(row.name);
        QDir(path(QStringLiteral("support"))).removeRecursively();
        writeFile(QStringLiteral("support/secure_store.json.lock"), row.content);
        // Left behind earlier: a lock file only just created may be its writer's, still empty.
        QFile lockFile(path(QStringLiteral("support/secure_store.json.lock")));
        // QFile sets a file time only on an open file, so the lock is opened just to move its
        // modification time 60 seconds back.
        ASSERT_TRUE(lockFile.open(QIODevice::ReadWrite));
        ASSERT_TRUE(lockFile.setFileTime(QDateTime::currentDateTimeUtc().addSecs(-60),
                                         QFileDevice::FileModificationTime));
        lockFile.close();
        app::FileSecureStore store(storePath());

        EXPECT_NO_THROW(awaitTask(store.write(QStringLiteral("a"), secretA)));
        EXPECT_EQ(awaitTask(store.read(QStringLiteral("a"))), secretA);
        // The stale lock is gone too, and the write's own lock has not stayed behind.
        EXPECT_EQ(filesBeside(), QStringList{QStringLiteral("secure_store.json")});
    }
}

// ---- Writers in several processes ---------------------------------------------------------------
// The test binary runs again as a writer: with SPECTRUM_SECURE_STORE_WRITER set to a store's
// path, this environment's set-up writes writerKeys keys of its own name to it, then ends the
// process.

constexpr char storeWriterVariable[] = "SPECTRUM_SECURE_STORE_WRITER";
// The writer's name goes into its keys, so no two writers share a key and a missing one points to
// its writer.
constexpr char storeWriterNameVariable[] = "SPECTRUM_SECURE_STORE_WRITER_NAME";
constexpr int writerKeys = 50;

// In the ordinary test run the path variable is not set and SetUp returns at once. In a child it
// does the writing and ends the process, so the child never reaches a test body and cannot start
// further children.
class StoreWriterChild : public ::testing::Environment {
public:
    void SetUp() override {
        const QByteArray storePath = qgetenv(storeWriterVariable);
        if (storePath.isEmpty())
            return;
        const QString name = qEnvironmentVariable(storeWriterNameVariable);
        app::FileSecureStore store(QString::fromLocal8Bit(storePath));
        int failures = 0;
        for (int index = 0; index < writerKeys; ++index) {
            // A failed write is counted and reported but does not stop the others. The parent
            // prints this error output if the exit code is not 0.
            try {
                awaitTask(store.write(QStringLiteral("%1-%2").arg(name).arg(index),
                                      QStringLiteral("value of %1-%2").arg(name).arg(index)));
            } catch (const std::exception &error) {
                std::fprintf(stderr, "%s\n", error.what());
                ++failures;
            }
        }
        std::fflush(stderr);
        // Ends the process at once, without running the tests or the destructors of static
        // objects. The parent reads success from the code.
        std::_Exit(failures == 0 ? 0 : 1);
    }
};

// Registered while static objects are initialised, so it is in place before the tests run.
// GoogleTest takes ownership of the environment and deletes it.
[[maybe_unused]] const auto *const storeWriterChild =
    ::testing::AddGlobalTestEnvironment(new StoreWriterChild);

// Four writers with 50 keys each update one file at the same time. If two of them read the same
// content and each wrote back its own version, the later would drop the other's key, so all 200
// must be found at the end.
TEST_F(FileSecureStoreTest, WritersInSeveralProcessesLoseNothing) {
    constexpr int writerCount = 4;
    // The child is started with this test's own name as its filter. GoogleTest sets up
    // environments only when there is a test to run, so the filter has to match one.
    const QString filter =
        QStringLiteral("--gtest_filter=%1.%2")
            .arg(::testing::UnitTest::GetInstance()->current_test_info()->test_suite_name(),
                 ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::vector<std::unique_ptr<QProcess>> writers;
    for (int writer = 0; writer < writerCount; ++writer) {
        auto process = std::make_unique<QProcess>();
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QString::fromLatin1(storeWriterVariable), storePath());
        environment.insert(QString::fromLatin1(storeWriterNameVariable),
                           QStringLiteral("w%1").arg(writer));
        // Qt's offscreen platform lets the child start without a display.
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        process->setProcessEnvironment(environment);
        // All writers are started before the first is waited for, or they would run one after
        // another and never compete.
        process->start(QCoreApplication::applicationFilePath(), {filter});
        writers.push_back(std::move(process));
    }
    for (auto &process : writers) {
        ASSERT_TRUE(process->waitForFinished(120'000));
        EXPECT_EQ(process->exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(process->exitCode(), 0) << process->readAllStandardError().toStdString();
    }

    app::FileSecureStore store(storePath());
    int missing = 0;
    for (int writer = 0; writer < writerCount; ++writer)
        for (int index = 0; index < writerKeys; ++index) {
            // Has to match the key built in StoreWriterChild::SetUp, for example "w2-17" with the
            // value "value of w2-17".
            const QString key = QStringLiteral("w%1-%2").arg(writer).arg(index);
            if (awaitTask(store.read(key)) != QStringLiteral("value of ") + key)
                ++missing;
        }
    EXPECT_EQ(missing, 0) << "of " << writerCount * writerKeys;
    EXPECT_EQ(filesBeside(), QStringList{QStringLiteral("secure_store.json")});
}

// The bus address names a socket that is not there, so no keyring can answer and the file takes
// over. The clock is never advanced, so the failed attempt itself must lead to the file, not the
// time limit.
TEST_F(FileSecureStoreTest, WithoutASecretServiceTheChoiceIsTheFileWithOneWarning) {
    const NoSessionBus noBus(path(QStringLiteral("no-bus")));
    test_support::FakeClock clock;
    app_test::LogCapture log;
    app::ChosenSecureStore store({.keyringService = QStringLiteral("spectrum-test-") +
                                                    QUuid::createUuid().toString(QUuid::Id128),
                                  .filePath = storePath(),
                                  .clock = &clock});

    awaitTask(store.write(QStringLiteral("a"), secretA));
    awaitTask(store.write(QStringLiteral("b"), secretB));
    EXPECT_EQ(awaitTask(store.read(QStringLiteral("a"))), secretA);
    awaitTask(store.remove(QStringLiteral("b")));

    // The type of the store handed out shows which one was chosen.
    EXPECT_NE(dynamic_cast<app::FileSecureStore *>(awaitTask(store.store()).get()), nullptr);
    EXPECT_EQ(modeOf(storePath()), 0600u);
    // A separate file store finds the value, so it really went into the file.
    EXPECT_EQ(awaitTask(app::FileSecureStore(storePath()).read(QStringLiteral("a"))), secretA);
    // One warning for all the calls above: the choice is made once and then kept.
    ASSERT_EQ(log.lines().size(), 1) << log.lines().join(u'\n').toStdString();
    EXPECT_TRUE(log.lines()[0].startsWith(QStringLiteral("⚠️ SecureStore: ")));
    EXPECT_TRUE(log.lines()[0].contains(QDir::toNativeSeparators(storePath())));
    EXPECT_FALSE(log.lines()[0].contains(secretA));
}

TEST_F(FileSecureStoreTest, AKeyringThatNeverAnswersLosesToTheTimeLimit) {
    // A session bus that accepts the connection and then says nothing: the probe hangs, and the
    // choice waits only as long as its limit on the fake clock.
    QLocalServer silentBus;
    ASSERT_TRUE(silentBus.listen(path(QStringLiteral("silent-bus"))));
    // Holds the accepted sockets open so the caller keeps waiting for an answer. They are children
    // of the server, so the vector is declared after it and destroyed first; otherwise both would
    // delete them.
    std::vector<std::unique_ptr<QLocalSocket>> connections;
    QObject::connect(&silentBus, &QLocalServer::newConnection, [&] {
        while (QLocalSocket *connection = silentBus.nextPendingConnection())
            connections.emplace_back(connection);
    });
    const NoSessionBus bus(silentBus.fullServerName());
    test_support::FakeClock clock;
    app_test::LogCapture log;
    app::ChosenSecureStore store({.keyringService = QStringLiteral("spectrum-test"),
                                  .filePath = storePath(),
                                  .probeLimit = std::chrono::milliseconds(500),
                                  .clock = &clock});
    // Not awaited yet, because the choice can finish only after the clock has been advanced
    // further down.
    auto choosing = store.store();
    // Waits until the probe has really connected, so that the limit ends a hanging call and not
    // one that never began.
    ASSERT_TRUE(test_support::waitUntil([&] { return !connections.empty(); }));
    EXPECT_TRUE(log.lines().isEmpty());

    // Exactly the limit given above: reaching it is enough to give up on the keyring.
    clock.advance(std::chrono::milliseconds(500));
    EXPECT_NE(dynamic_cast<app::FileSecureStore *>(awaitTask(std::move(choosing)).get()), nullptr);
    EXPECT_EQ(log.lines().size(), 1);
}

// Runs for real under tests/support/run_with_keyring.sh (the CTest test
// "SecureStore.KeyringRoundTrip"), which starts a private Secret Service.
class KeychainSecureStoreTest : public test_support::TempDirTest {
protected:
    // The skip is raised in SetUp, so the test body does not run and no keyring is touched without
    // the variable.
    void SetUp() override {
        TempDirTest::SetUp();
        if (qgetenv("SPECTRUM_TEST_KEYRING") != "1") {
            GTEST_SKIP() << "needs the keyring of tests/support/run_with_keyring.sh";
        }
    }
    // A random name for each run keeps its entries apart from those of other runs and of real use.
    const QString service =
        QStringLiteral("spectrum-test-") + QUuid::createUuid().toString(QUuid::Id128);
};

TEST_F(KeychainSecureStoreTest, TheChoiceIsTheKeyringAndEntriesRoundTrip) {
    app_test::LogCapture log;
    const QString filePath = path(QStringLiteral("support/secure_store.json"));
    app::ChosenSecureStore store({.keyringService = service, .filePath = filePath});

    awaitTask(store.write(QStringLiteral("a"), secretA));
    awaitTask(store.write(QStringLiteral("b"), secretB));
    // Overwrites an entry, so the read below must give the second value and not the first.
    awaitTask(store.write(QStringLiteral("a"), secretB));
    ASSERT_NE(dynamic_cast<app::KeychainSecureStore *>(awaitTask(store.store()).get()), nullptr);

    app::KeychainSecureStore again(service);
    EXPECT_EQ(awaitTask(again.read(QStringLiteral("a"))), secretB);
    EXPECT_EQ(awaitTask(again.read(QStringLiteral("b"))), secretB);
    EXPECT_EQ(awaitTask(again.read(QStringLiteral("c"))), std::nullopt);
    awaitTask(again.remove(QStringLiteral("a")));
    // Removing an entry that is already gone must not throw.
    awaitTask(again.remove(QStringLiteral("a")));
    // Removed through the other instance, so the chosen store must ask the keyring again instead
    // of answering from memory.
    EXPECT_EQ(awaitTask(store.read(QStringLiteral("a"))), std::nullopt);
    // Clears the last entry, so the test leaves nothing in the keyring.
    awaitTask(again.remove(QStringLiteral("b")));

    // With the keyring in use, no file may appear and no warning may be logged.
    EXPECT_FALSE(QFile::exists(filePath));
    EXPECT_TRUE(log.lines().isEmpty()) << log.lines().join(u'\n').toStdString();
}

}  // namespace
