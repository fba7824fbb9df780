#include "lib/files/durable_write.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <cerrno>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>

#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <unistd.h>
#endif
#ifdef Q_OS_WIN
#include <io.h>
#endif

namespace files {
namespace {

const QString temporaryInfix = QStringLiteral(".tmp-");
constexpr qsizetype temporarySuffixLength = 8;
constexpr QFileDevice::Permissions newFilePermissions =
    QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup |
    QFileDevice::WriteGroup | QFileDevice::ReadOther | QFileDevice::WriteOther;

QString native(const QString &path) {
    return QDir::toNativeSeparators(path);
}

std::filesystem::path fsPath(const QString &path) {
#ifdef Q_OS_WIN
    return std::filesystem::path(path.toStdWString());
#else
    return std::filesystem::path(QFile::encodeName(path).toStdString());
#endif
}

// The system's messages come in the locale's encoding (QCoreApplication sets the C locale from
// the environment).
QString fromSystem(const std::string &message) {
    return QString::fromLocal8Bit(message.data(), qsizetype(message.size()));
}

QString describe(int errorNumber) {
    return fromSystem(std::generic_category().message(errorNumber));
}

// The file that a write to `path` replaces: the end of a chain of symbolic links, so that a link
// the user made stays a link. A loop of links is left to fail at the rename.
QString resolvedTarget(const QString &path) {
    QFileInfo info(path);
    for (int depth = 0; depth < 64 && info.isSymLink(); ++depth)
        info.setFile(info.symLinkTarget());
    return info.isSymLink() ? path : info.absoluteFilePath();
}

QString randomSuffix() {
    static const QString letters =
        QStringLiteral("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789");
    QString suffix;
    for (qsizetype index = 0; index < temporarySuffixLength; ++index)
        suffix += letters[QRandomGenerator::global()->bounded(int(letters.size()))];
    return suffix;
}

bool isAsciiLetterOrDigit(QChar c) {
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9');
}

bool isTemporaryOf(const QString &name, const QString &targetName) {
    const QString prefix = targetName + temporaryInfix;
    if (name.size() != prefix.size() + temporarySuffixLength || !name.startsWith(prefix))
        return false;
    for (qsizetype index = prefix.size(); index < name.size(); ++index)
        if (!isAsciiLetterOrDigit(name[index]))
            return false;
    return true;
}

// The temporary file of one write, removed when the write ends without its rename.
class Temporary {
public:
    Temporary(const QString &target, QFileDevice::Permissions permissions) {
        const QString base = target + temporaryInfix;
        int openErrno = 0;
        // NewOnly (O_EXCL) makes the creation itself the check that no other writer holds the
        // name; a name that is taken is passed over.
        for (int attempt = 0; attempt < 16; ++attempt) {
            const QString candidate = base + randomSuffix();
            file_.setFileName(candidate);
            errno = 0;
            if (file_.open(QIODevice::WriteOnly | QIODevice::NewOnly | QIODevice::Unbuffered,
                           permissions)) {
                path_ = candidate;
                return;
            }
            openErrno = errno;
            const QFileInfo taken(candidate);
            if (!taken.exists() && !taken.isSymLink())
                break;
        }
        const QString reason = file_.errorString();
        throw WriteError(
            QStringLiteral("Cannot create %1: %2").arg(native(file_.fileName()), reason), reason,
            openErrno);
    }
    Temporary(const Temporary &) = delete;
    Temporary &operator=(const Temporary &) = delete;
    ~Temporary() {
        if (path_.isEmpty())
            return;
        file_.close();
        QFile::remove(path_);
    }

    QFile &file() { return file_; }
    const QString &path() const { return path_; }
    // Renamed, the temporary file has become the target.
    void release() { path_.clear(); }

private:
    QFile file_;
    QString path_;
};

// A failed step: the system's words for the cause and its error number (0 when unknown).
struct Failure {
    QString reason;
    int errorNumber = 0;
};

Failure failureOf(int errorNumber) {
    return {describe(errorNumber), errorNumber};
}

// The errno of a standard library failure; 0 when it has none (a Windows error).
int errnoOf(const std::error_code &error) {
    const std::error_condition condition = error.default_error_condition();
    return condition.category() == std::generic_category() ? condition.value() : 0;
}

// Writes all of `bytes`.
std::optional<Failure> writeAll(QFile &file, QByteArrayView bytes) {
    if (bytes.isEmpty())
        return std::nullopt;
    errno = 0;
    const qint64 written = file.write(bytes.data(), bytes.size());
    const int writeErrno = errno;
    if (written == bytes.size())
        return std::nullopt;
    if (file.error() != QFileDevice::NoError)
        return Failure{file.errorString(), writeErrno};
    // Qt reports an error only when nothing at all was written: a short write leaves error()
    // at NoError and its errorString at "Unknown error". The system said why (EFBIG past the
    // file size limit, ...); a write that just stopped means the disk is full.
    return failureOf(writeErrno != 0 ? writeErrno : ENOSPC);
}

// Brings the file's content to the disk: an unsynced file renamed over the target may come back
// empty after a power loss.
std::optional<Failure> syncFile(QFile &file) {
    errno = 0;
    if (!file.flush())
        return Failure{file.errorString(), errno};
#if defined(Q_OS_UNIX)
    if (::fsync(file.handle()) != 0)
        return failureOf(errno);
#elif defined(Q_OS_WIN)
    if (::_commit(file.handle()) != 0)
        return failureOf(errno);
#endif
    return std::nullopt;
}

}  // namespace

WriteError::WriteError(const QString &message, QString reason, int errorNumber)
    : std::runtime_error(message.toStdString())
    , reason_(std::move(reason))
    , errorNumber_(errorNumber) {}

bool WriteError::isDiskFull() const {
#ifdef EDQUOT
    if (errorNumber_ == EDQUOT)
        return true;
#endif
    return errorNumber_ == ENOSPC;
}

void writeDurably(const QString &path, QByteArrayView bytes, const DurableWriteOptions &options) {
    const QString target = resolvedTarget(path);
    const QFileInfo existing(target);
    // The "User" flags tell what this process may do, not the file's mode: left out.
    const QFileDevice::Permissions permissions =
        options.permissions ? *options.permissions
        : existing.isFile()
            ? existing.permissions() &
                  ~(QFileDevice::ReadUser | QFileDevice::WriteUser | QFileDevice::ExeUser)
            : newFilePermissions;
    Temporary temporary(target, permissions);

    std::optional<Failure> failure = writeAll(temporary.file(), bytes);
    if (!failure)
        failure = syncFile(temporary.file());
    errno = 0;
    temporary.file().close();
    // Closing may report what a network file system kept back until then.
    if (!failure && temporary.file().error() != QFileDevice::NoError)
        failure = Failure{temporary.file().errorString(), errno};
    if (failure)
        throw WriteError(
            QStringLiteral("Cannot write %1: %2").arg(native(temporary.path()), failure->reason),
            failure->reason, failure->errorNumber);

    // One step on every platform: rename(2) replaces the target atomically, and on Windows
    // std::filesystem::rename is MoveFileEx with MOVEFILE_REPLACE_EXISTING.
    std::error_code error;
    std::filesystem::rename(fsPath(temporary.path()), fsPath(target), error);
    if (error) {
        const QString reason = fromSystem(error.message());
        throw WriteError(QStringLiteral("Cannot replace %1: %2").arg(native(target), reason),
                         reason, errnoOf(error));
    }
    temporary.release();
    syncDirectory(existing.absolutePath());
}

void syncDirectory([[maybe_unused]] const QString &directory) {
#ifdef Q_OS_UNIX
    const int descriptor =
        ::open(QFile::encodeName(directory).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (descriptor < 0) {
        const int openErrno = errno;
        const QString reason = describe(openErrno);
        throw WriteError(
            QStringLiteral("Cannot open %1 to sync it: %2").arg(native(directory), reason), reason,
            openErrno);
    }
    const bool synced = ::fsync(descriptor) == 0;
    const int syncErrno = errno;
    ::close(descriptor);
    if (!synced) {
        const QString reason = describe(syncErrno);
        throw WriteError(QStringLiteral("Cannot sync %1: %2").arg(native(directory), reason),
                         reason, syncErrno);
    }
#endif
    // Windows offers no sync of a folder's entries to ask for.
}

void removeLeftoverTemporaries(const QString &path) {
    const QFileInfo target(resolvedTarget(path));
    const QDir folder = target.absoluteDir();
    const QStringList names = folder.entryList(QDir::Files | QDir::Hidden | QDir::System);
    for (const QString &name : names)
        if (isTemporaryOf(name, target.fileName()))
            QFile::remove(folder.filePath(name));
}

}  // namespace files
