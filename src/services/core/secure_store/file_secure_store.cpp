#include "services/core/secure_store/file_secure_store.h"

#include "lib/files/durable_write.h"
#include "lib/files/lock_files.h"
#include "services/core/app_log.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLockFile>
#include <QStandardPaths>

#include <chrono>
#include <filesystem>
#include <map>

namespace app {
namespace {

using Entries = std::map<QString, QString>;

constexpr QFile::Permissions ownerOnly = QFile::ReadOwner | QFile::WriteOwner;

// Moves an unreadable file out of the way so that the next write starts afresh without
// destroying what may still be recovered by hand.
void moveAside(const QString &path) {
    const QString aside =
        path + QStringLiteral(".unreadable-") +
        QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMdd'T'HHmmsszzz"));
    std::error_code error;
    std::filesystem::rename(QFile::encodeName(path).toStdString(),
                            QFile::encodeName(aside).toStdString(), error);
    if (error)
        throw SecureStoreException(
            QStringLiteral("Cannot move the unreadable secure store %1 aside")
                .arg(QDir::toNativeSeparators(path)));
    logLine(QStringLiteral("⚠️ SecureStore: %1 could not be read and was moved to %2")
                .arg(QDir::toNativeSeparators(path), QDir::toNativeSeparators(aside)));
}

// The entries of the file; none when there is no file. A file that is not a JSON object of
// texts is moved aside and reads as empty.
Entries load(const QString &path) {
    QFile file(path);
    if (!file.exists())
        return {};
    bool readable = file.open(QIODevice::ReadOnly);
    Entries entries;
    if (readable) {
        QJsonParseError parseError;
        const QJsonDocument document = QJsonDocument::fromJson(file.readAll(), &parseError);
        readable = parseError.error == QJsonParseError::NoError && document.isObject();
        const QJsonObject object = document.object();
        for (auto it = object.begin(); readable && it != object.end(); ++it) {
            readable = it.value().isString();
            entries[it.key()] = it.value().toString();
        }
        file.close();
    }
    if (!readable) {
        moveAside(path);
        return {};
    }
    return entries;
}

void makeFolder(const QString &path) {
    if (!QDir().mkpath(QFileInfo(path).absolutePath()))
        throw SecureStoreException(
            QStringLiteral("Cannot create the folder of %1").arg(QDir::toNativeSeparators(path)));
}

// Held from the read of the file to the write that replaces it: without it, two processes
// that change different keys at once each write back what they read, and one change is lost.
// A writer holds it for milliseconds. One that died leaves a lock naming a process that is
// gone, which QLockFile breaks at once; a lock file that names no process at all (empty or
// garbled, as a crash or a full disk leaves it) it breaks once the file is older than the stale
// time, and only if no live owner holds it. That age is what keeps a writer that has just
// created its lock file, and not yet written it, from having the file taken away.
class StoreLock {
public:
    explicit StoreLock(const QString &path)
        : lock_(path + QStringLiteral(".lock")) {
        lock_.setStaleLockTime(files::unnamedLockAge);
        if (!lock_.tryLock(lockWait))
            throw SecureStoreException(
                QStringLiteral("The secure store %1 stayed locked by another process")
                    .arg(QDir::toNativeSeparators(path)));
    }

private:
    static constexpr std::chrono::milliseconds lockWait{5000};
    QLockFile lock_;
};

void save(const QString &path, const Entries &entries) {
    QJsonObject object;
    for (const auto &[key, value] : entries)
        object.insert(key, value);
    const QByteArray bytes = QJsonDocument(object).toJson(QJsonDocument::Compact);

    // Temporaries of writers killed mid-write hold old secrets; under the lock no live writer
    // owns one.
    QFile::remove(path + QStringLiteral(".tmp"));  // left by builds that used this one name
    files::removeLeftoverTemporaries(path);
    try {
        files::writeDurably(path, bytes, {.permissions = ownerOnly});
    } catch (const files::WriteError &error) {
        throw SecureStoreException(QString::fromStdString(error.what()));
    }
}

}  // namespace

FileSecureStore::FileSecureStore(QString filePath)
    : filePath_(std::move(filePath)) {}

QString FileSecureStore::defaultFilePath() {
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) +
           QStringLiteral("/secure_store.json");
}

QCoro::Task<std::optional<QString>> FileSecureStore::read(QString key) {
    if (!QFileInfo::exists(filePath_))
        co_return std::nullopt;
    // A damaged file is moved aside under the lock too, never while a writer replaces it.
    const StoreLock lock(filePath_);
    const Entries entries = load(filePath_);
    const auto found = entries.find(key);
    if (found == entries.end())
        co_return std::nullopt;
    co_return found->second;
}

QCoro::Task<> FileSecureStore::write(QString key, QString value) {
    makeFolder(filePath_);
    const StoreLock lock(filePath_);
    Entries entries = load(filePath_);
    entries[key] = std::move(value);
    save(filePath_, entries);
    co_return;
}

QCoro::Task<> FileSecureStore::remove(QString key) {
    if (!QFileInfo(filePath_).absoluteDir().exists())
        co_return;
    const StoreLock lock(filePath_);
    // Signing out must not leave the secret in a killed writer's temporary, even when the key
    // is gone from the store itself.
    QFile::remove(filePath_ + QStringLiteral(".tmp"));
    files::removeLeftoverTemporaries(filePath_);
    if (!QFileInfo::exists(filePath_))
        co_return;
    Entries entries = load(filePath_);
    if (entries.erase(key) == 0)
        co_return;
    save(filePath_, entries);
}

}  // namespace app
