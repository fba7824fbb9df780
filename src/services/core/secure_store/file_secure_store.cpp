#include "services/core/secure_store/file_secure_store.h"

#include "lib/files/durable_write.h"
#include "services/core/app_log.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStandardPaths>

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

void save(const QString &path, const Entries &entries) {
    QJsonObject object;
    for (const auto &[key, value] : entries)
        object.insert(key, value);
    const QByteArray bytes = QJsonDocument(object).toJson(QJsonDocument::Compact);

    if (!QDir().mkpath(QFileInfo(path).absolutePath()))
        throw SecureStoreException(
            QStringLiteral("Cannot create the folder of %1").arg(QDir::toNativeSeparators(path)));
    QFile::remove(path + QStringLiteral(".tmp"));  // left by builds that used this one name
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
    const Entries entries = load(filePath_);
    const auto found = entries.find(key);
    if (found == entries.end())
        co_return std::nullopt;
    co_return found->second;
}

QCoro::Task<> FileSecureStore::write(QString key, QString value) {
    Entries entries = load(filePath_);
    entries[key] = std::move(value);
    save(filePath_, entries);
    co_return;
}

QCoro::Task<> FileSecureStore::remove(QString key) {
    Entries entries = load(filePath_);
    if (entries.erase(key) == 0)
        co_return;
    save(filePath_, entries);
}

}  // namespace app
