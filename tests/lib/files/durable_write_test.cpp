// The durable write: what it leaves on disk after success, after each kind of failure, with
// readers watching, through a symbolic link, and the rights of the file it makes.

#include "lib/files/durable_write.h"
#include "support/expect_failure.h"
#include "support/qt_printers.h"
#include "support/temp_dir_fixture.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <thread>

#ifdef Q_OS_UNIX
#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

using files::DurableWriteOptions;
using files::writeDurably;
using files::WriteError;

// Cycles through 23 letters, from a to w or from A to W for the two starts used here, so those two
// patterns have no byte in common. 23 shares no factor with a block size that is a power of two:
// content displaced by 4096 bytes would be two letters off, since 4096 % 23 is 2, and would not
// compare equal.
QByteArray pattern(qsizetype size, char first) {
    // The loop below fills the whole array, so no unset byte leaves the function.
    QByteArray bytes(size, Qt::Uninitialized);
    for (qsizetype index = 0; index < size; ++index)
        bytes[index] = char(first + index % 23);
    return bytes;
}

// Offers two views of the disk: a recursive one with contents, to compare before and after, and a
// list of the names in one folder. Both ask for hidden and system entries too, since a leftover
// temporary file could be either.
class DurableWriteTest : public test_support::TempDirTest {
protected:
    // Every file and folder under the test's folder with its content: what a failed write must
    // leave as it found it, temporary files included.
    std::map<std::string, std::string> snapshot() const {
        // Ordered by relative path, so two snapshots compare equal whatever order the folder is
        // walked in.
        std::map<std::string, std::string> entries;
        const QDir root(path(QString()));
        QDirIterator it(root.path(),
                        QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                        QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString entry = it.next();
            QFile file(entry);
            // The folder test comes first, so only other entries are opened. A file that cannot be
            // opened gets a marker of its own and is not mistaken for an empty one.
            entries[root.relativeFilePath(entry).toStdString()] =
                (it.fileInfo().isDir()            ? QByteArray("<folder>")
                 : file.open(QIODevice::ReadOnly) ? file.readAll()
                                                  : QByteArray("<unreadable>"))
                    .toStdString();
        }
        return entries;
    }
    // Sorted by name, so that the answer can be compared with a literal list.
    QStringList entriesOf(const QString &relative) const {
        return QDir(path(relative))
            .entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                       QDir::Name);
    }
};

TEST_F(DurableWriteTest, WritesOrReplacesWithExactlyTheBytesAndLeavesNothingElse) {
    // No value in `old` means that there is no file before the write, which is not the same as an
    // empty one. The bytes with zeros are given with their length, 5, because a QByteArray made
    // from a bare pointer would end at the first zero.
    const struct Case {
        const char *name;
        std::optional<QByteArray> old;
        QByteArray bytes;
    } cases[] = {
        {"a new empty file", std::nullopt, QByteArray()},
        {"a new text", std::nullopt, QByteArray("时间,金额\n")},
        {"bytes with zeros", std::nullopt, QByteArray("\0a\0\0b", 5)},
        {"several megabytes", std::nullopt, pattern(5 * 1024 * 1024 + 7, 'a')},
        {"a shorter text over a longer one", pattern(1024 * 1024, 'a'), QByteArray("short")},
        {"nothing over a text", QByteArray("old"), QByteArray()},
        {"a longer text over a shorter one", QByteArray("old"), pattern(300'000, 'A')},
    };
    for (const Case &row : cases) {
        SCOPED_TRACE(row.name);
        // Each row starts from an empty folder; otherwise the file of the row before would be the
        // old content of a row that wants none. The removal takes the folder itself too, hence the
        // mkpath.
        QDir(path(QStringLiteral("out"))).removeRecursively();
        QDir().mkpath(path(QStringLiteral("out")));
        if (row.old)
            writeFile(QStringLiteral("out/file.bin"), *row.old);

        writeDurably(path(QStringLiteral("out/file.bin")), row.bytes);

        // Compares the length as well: were "short" written over the start of the old 1048576
        // bytes, the rest of them would show here.
        EXPECT_EQ(readFile(QStringLiteral("out/file.bin")), row.bytes);
        EXPECT_EQ(entriesOf(QStringLiteral("out")), QStringList{QStringLiteral("file.bin")});
    }
}

// A reader that opens the file while it is being replaced again and again reads one whole
// content or the other, never a mix or a cut one: the file is never written in place.
TEST_F(DurableWriteTest, ReadersSeeTheOldOrTheNewContentWhole) {
    // The two contents differ in length, 98304 and 65536 bytes, and in every letter, so a cut
    // content or a blend of both equals neither.
    const QByteArray first = pattern(96 * 1024, 'a');
    const QByteArray second = pattern(64 * 1024, 'A');
    // The file exists before the writer starts, so a failed open in the loop below means that the
    // name was gone for a moment during a replacement.
    const QString target = writeFile(QStringLiteral("watched.bin"), first);
    std::atomic<bool> done = false;
    // Not atomic: the writer thread sets it and this thread reads it only after the join, which
    // orders the two.
    std::string writerFailure;
    std::thread writer([&] {
        // An exception that left the thread's function would end the whole process, so its text is
        // carried out to be checked after the join.
        try {
            // Even rounds write `second` and odd ones `first`. The last round is 149, so the file
            // must end up holding `first`.
            for (int round = 0; round < 150; ++round)
                writeDurably(target, round % 2 == 0 ? second : first);
        } catch (const std::exception &error) {
            writerFailure = error.what();
        }
        // Set after the catch, so that the reading loop ends when a write has failed too.
        done = true;
    });
    int reads = 0;
    int missing = 0;
    int mixed = 0;
    while (!done) {
        QFile file(target);
        ++reads;
        if (!file.open(QIODevice::ReadOnly)) {
            ++missing;
            continue;
        }
        const QByteArray seen = file.readAll();
        mixed += seen != first && seen != second ? 1 : 0;
    }
    writer.join();
    EXPECT_EQ(writerFailure, "");
    EXPECT_EQ(missing, 0) << "of " << reads << " reads";
    EXPECT_EQ(mixed, 0) << "of " << reads << " reads";
    EXPECT_EQ(readFile(QStringLiteral("watched.bin")), first);
    EXPECT_EQ(QDir(path(QString())).entryList(QDir::Files | QDir::Hidden),
              QStringList{QStringLiteral("watched.bin")});
}

#ifdef Q_OS_UNIX
// Lowers the size a file of this process may grow to, for the life of the object; a write past
// it is cut short (EFBIG), as on a full disk, where Qt reports no error.
class FileSizeLimit {
public:
    // The signal is ignored before the limit is lowered, because by default SIGXFSZ ends the
    // process; once it is ignored, the write past the limit returns an error instead.
    explicit FileSizeLimit(rlim_t bytes) {
        ::getrlimit(RLIMIT_FSIZE, &saved_);
        savedHandler_ = std::signal(SIGXFSZ, SIG_IGN);
        rlimit lowered = saved_;
        // Only the soft limit changes. The hard one stays as it was, so the destructor may raise
        // the soft one again without special rights.
        lowered.rlim_cur = bytes;
        ::setrlimit(RLIMIT_FSIZE, &lowered);
    }
    // Undoes the steps in reverse: the limit goes up first, so the default signal action is not
    // back while the low limit still holds.
    ~FileSizeLimit() {
        ::setrlimit(RLIMIT_FSIZE, &saved_);
        std::signal(SIGXFSZ, savedHandler_);
    }

private:
    rlimit saved_{};
    void (*savedHandler_)(int) = SIG_DFL;
};
#endif

// A row prepares the files, a snapshot is taken, the write fails, and the snapshot must be the
// same afterwards. The message is checked in parts: its beginning names the step, the file's name
// stands in it, and it ends with a colon and the reason.
TEST_F(DurableWriteTest, AFailureReportsItsStepAndCauseAndChangesNothing) {
    const struct Case {
        const char *name;
        // Makes the files the write meets; answers the path to write.
        std::function<QString()> prepare;
        QString message;      // how the message begins
        QString reason;       // the cause, when a test can know it
        int errorNumber = 0;  // its errno, when a test can know it
        // In bytes; 0 sets no limit.
        std::size_t fileSizeLimit = 0;
        bool cannotFailForRoot = false;
    } cases[] = {
        {"the target is a folder that holds a file",
         [this] {
             // The file inside matters: a folder that is not empty cannot be replaced by renaming
             // a file over it. The row gives no reason, so its text and errno are not compared.
             writeFile(QStringLiteral("in/target.txt/keep.txt"), "kept");
             return path(QStringLiteral("in/target.txt"));
         },
         QStringLiteral("Cannot replace "), QString()},
        {"the folder does not exist", [this] { return path(QStringLiteral("missing/target.txt")); },
         QStringLiteral("Cannot create "), QStringLiteral("No such file or directory"), ENOENT},
        {"the folder is a file",
         [this] {
             writeFile(QStringLiteral("in"), "a file");
             return path(QStringLiteral("in/target.txt"));
         },
         QStringLiteral("Cannot create "), QStringLiteral("Not a directory"), ENOTDIR},
#ifdef Q_OS_UNIX
        {"the folder is read-only",
         [this] {
             // Mode 0555 forbids new entries in the folder, while the old file itself stays
             // writable. The write must still fail, and at the step of creating a file. The 0755
             // set after the write lets the folder be emptied and removed again.
             writeFile(QStringLiteral("in/target.txt"), "old");
             ::chmod(QFile::encodeName(path(QStringLiteral("in"))).constData(), 0555);
             return path(QStringLiteral("in/target.txt"));
         },
         QStringLiteral("Cannot create "), QStringLiteral("Permission denied"), EACCES, 0, true},
        {"the bytes stop short of their end",
         [this] {
             // The limit of 4096 bytes is far below the 65536 written, so creating the file
             // succeeds and the failure comes midway through the bytes.
             writeFile(QStringLiteral("in/target.txt"), "old");
             return path(QStringLiteral("in/target.txt"));
         },
         QStringLiteral("Cannot write "), QStringLiteral("File too large"), EFBIG, 4096},
#endif
    };
#ifdef Q_OS_UNIX
    const bool root = ::geteuid() == 0;
#else
    const bool root = false;
#endif
    for (const Case &row : cases) {
        SCOPED_TRACE(row.name);
        // Root writes into read-only folders.
        if (row.cannotFailForRoot && root)
            continue;
        // Depending on the row before, "in" is a folder or a plain file; the first call clears the
        // one and the second the other.
        QDir(path(QStringLiteral("in"))).removeRecursively();
        QFile::remove(path(QStringLiteral("in")));
        const QString target = row.prepare();
        // Taken after the row's files are made and before the write, so it holds just what the
        // write meets.
        const auto before = snapshot();

        QString reason;
        int errorNumber = 0;
        // Starts as true so that the check below fails if no WriteError was caught to set it.
        bool diskFull = true;
        const std::string message = test_support::messageOf<WriteError>([&] {
#ifdef Q_OS_UNIX
            // Lives inside the lambda, so the limit is lifted as the exception leaves it, before
            // the snapshot and the checks run.
            std::optional<FileSizeLimit> limit;
            if (row.fileSizeLimit != 0)
                limit.emplace(row.fileSizeLimit);
#endif
            try {
                writeDurably(target, pattern(64 * 1024, 'a'));
            } catch (const WriteError &error) {
                // The details are copied out here because messageOf gives back only the text; the
                // error is then thrown on for it to catch.
                reason = error.reason();
                errorNumber = error.errorNumber();
                diskFull = error.isDiskFull();
                throw;
            }
        });
#ifdef Q_OS_UNIX
        ::chmod(QFile::encodeName(path(QStringLiteral("in"))).constData(), 0755);
#endif

        const QString text = QString::fromStdString(message);
        EXPECT_TRUE(text.startsWith(row.message)) << message;
        EXPECT_TRUE(text.contains(QStringLiteral("target.txt"))) << message;
        EXPECT_FALSE(reason.isEmpty());
        EXPECT_TRUE(text.endsWith(QStringLiteral(": ") + reason)) << message;
        // "Unknown error" is what Qt answers for a device on which no error was set; a reason
        // taken from there would say nothing of the cause.
        EXPECT_FALSE(reason.contains(QStringLiteral("Unknown error"), Qt::CaseInsensitive));
        if (!row.reason.isEmpty()) {
            EXPECT_EQ(reason, row.reason);
            EXPECT_EQ(errorNumber, row.errorNumber);
        }
        // None of the rows runs out of space, and a file over its size limit must not count as a
        // full disk either.
        EXPECT_FALSE(diskFull);
        EXPECT_EQ(snapshot(), before);
    }
}

TEST_F(DurableWriteTest, SyncingAFolderThatIsGoneFailsNamingIt) {
    EXPECT_NO_THROW(files::syncDirectory(path(QString())));
    const std::string message = test_support::messageOf<WriteError>(
        [&] { files::syncDirectory(path(QStringLiteral("gone"))); });
#ifdef Q_OS_UNIX
    EXPECT_NE(message.find("gone"), std::string::npos) << message;
#endif
}

TEST_F(DurableWriteTest, WritesThroughASymbolicLinkWhichStays) {
    const QString real = writeFile(QStringLiteral("real/settings.ini"), "old");
    QDir().mkpath(path(QStringLiteral("links")));
    const QString link = path(QStringLiteral("links/settings.ini"));
    // Without the link the write would simply create a plain file there, and the checks below
    // would mean nothing.
    ASSERT_TRUE(QFile::link(real, link));

    writeDurably(link, "new");

    // Renaming a new file onto the link's own path would put a plain file in its place, so the
    // write has to go to the path the link points to.
    EXPECT_TRUE(QFileInfo(link).isSymLink());
    EXPECT_EQ(readFile(QStringLiteral("real/settings.ini")), "new");
    EXPECT_EQ(entriesOf(QStringLiteral("real")), QStringList{QStringLiteral("settings.ini")});
    EXPECT_EQ(entriesOf(QStringLiteral("links")), QStringList{QStringLiteral("settings.ini")});
}

#ifdef Q_OS_UNIX
// The permission bits alone, without the file type. It answers 0 when the file cannot be examined,
// a mode that no row expects, so that fails the comparison.
unsigned modeOf(const QString &path) {
    struct stat info {};
    if (::stat(QFile::encodeName(path).constData(), &info) != 0)
        return 0;
    return info.st_mode & 0777;
}

TEST_F(DurableWriteTest, TheFileHasTheRightsAskedForOrThoseOfTheFileItReplaces) {
    constexpr QFileDevice::Permissions ownerOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
    // Rights asked for win over those of the old file: 0644 on disk with owner-only asked gives
    // 0600. With none asked, the old mode is kept.
    const struct Case {
        const char *name;
        std::optional<unsigned> oldMode;
        std::optional<QFileDevice::Permissions> asked;
        unsigned mode;
    } cases[] = {
        {"owner-only for a new file", std::nullopt, ownerOnly, 0600},
        {"owner-only over a file others could read", 0644, ownerOnly, 0600},
        {"none asked: those of an owner-only file", 0600, std::nullopt, 0600},
        {"none asked: those of a group-readable file", 0640, std::nullopt, 0640},
        {"none asked: a new file's, less the umask", std::nullopt, std::nullopt, 0644},
    };
    // Fixes the mask so that the last row has one answer: 0666 less 022 is 0644. The mask belongs
    // to the whole process, so the former one is put back after the loop.
    const mode_t savedMask = ::umask(022);
    for (const Case &row : cases) {
        SCOPED_TRACE(row.name);
        const QString target = path(QStringLiteral("file.txt"));
        // A file left by the row before would hand its rights on to a row that wants a new file.
        QFile::remove(target);
        if (row.oldMode) {
            writeFile(QStringLiteral("file.txt"), "old");
            ::chmod(QFile::encodeName(target).constData(), *row.oldMode);
        }

        writeDurably(target, "new", DurableWriteOptions{.permissions = row.asked});

        EXPECT_EQ(modeOf(target), row.mode);
        EXPECT_EQ(readFile(QStringLiteral("file.txt")), "new");
    }
    ::umask(savedMask);
}
#endif

TEST_F(DurableWriteTest, LeftoverTemporariesOfTheFileAreRemovedAndNothingElse) {
    // Each name but the first and "notes.txt" misses the pattern in one way: seven characters
    // after the dash, an ending after them, a dash among them, the name of another file, or a
    // letter before the right name.
    const QStringList kept = {
        QStringLiteral("draft.json"),
        QStringLiteral("draft.json.tmp-Ab12Cd3"),  // too short
        QStringLiteral("draft.json.tmp-Ab12Cd34.txt"),
        QStringLiteral("draft.json.tmp-Ab12-d34"),
        QStringLiteral("notes.txt"),
        QStringLiteral("other.json.tmp-Ab12Cd34"),
        QStringLiteral("xdraft.json.tmp-Ab12Cd34"),
    };
    // The file's full name, then ".tmp-", then exactly eight letters or digits.
    const QStringList leftovers = {
        QStringLiteral("draft.json.tmp-Ab12Cd34"),
        QStringLiteral("draft.json.tmp-zZ09yY87"),
    };
    for (const QString &name : kept + leftovers)
        writeFile(QStringLiteral("drafts/") + name, name.toUtf8());

    files::removeLeftoverTemporaries(path(QStringLiteral("drafts/draft.json")));

    QStringList expected = kept;
    expected.sort();
    EXPECT_EQ(entriesOf(QStringLiteral("drafts")), expected);
}

}  // namespace
