#include "services/node_editing/pending_media_storage.h"

#include "lib/files/durable_write.h"
#include "protocol/features/storage/storage.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QRegularExpression>
#include <QSet>
#include <QStandardPaths>

#include <algorithm>
#include <cstdio>
#include <optional>
#include <stdexcept>
#include <vector>

namespace node_editing {
namespace {

struct Unreadable : std::runtime_error {
    using std::runtime_error::runtime_error;
};

template <class E>
struct EnumNames {
    E value;
    const char *name;
};

constexpr EnumNames<protocol::DeltaType> deltaTypeNames[] = {
    {protocol::DeltaType::problemContent, "problemContent"},
    {protocol::DeltaType::problemAnswer, "problemAnswer"},
    {protocol::DeltaType::introBody, "introBody"},
};
constexpr EnumNames<PendingMediaKind> kindNames[] = {
    {PendingMediaKind::image, "image"},
    {PendingMediaKind::video, "video"},
};
constexpr EnumNames<PendingMediaStatus> statusNames[] = {
    {PendingMediaStatus::awaitingSync, "awaitingSync"},
    {PendingMediaStatus::waitingForProblemId, "waitingForProblemId"},
    {PendingMediaStatus::readyToUpload, "readyToUpload"},
    {PendingMediaStatus::uploading, "uploading"},
    {PendingMediaStatus::failed, "failed"},
};

template <class E, std::size_t N>
QString nameOf(const EnumNames<E> (&names)[N], E value) {
    for (const auto &entry : names)
        if (entry.value == value)
            return QString::fromLatin1(entry.name);
    return {};
}

template <class E, std::size_t N>
E valueOf(const EnumNames<E> (&names)[N], const QJsonValue &json, const char *field) {
    const QString text = json.toString();
    for (const auto &entry : names)
        if (text == QLatin1String(entry.name))
            return entry.value;
    throw Unreadable(std::string("unknown ") + field);
}

QJsonValue optionalText(const std::optional<QString> &text) {
    return text ? QJsonValue(*text) : QJsonValue(QJsonValue::Null);
}

QString requiredText(const QJsonObject &object, const char *field) {
    const QJsonValue value = object.value(QLatin1String(field));
    if (!value.isString())
        throw Unreadable(std::string("no ") + field);
    return value.toString();
}

std::optional<QString> readOptionalText(const QJsonObject &object, const char *field) {
    const QJsonValue value = object.value(QLatin1String(field));
    if (value.isNull() || value.isUndefined())
        return std::nullopt;
    if (!value.isString())
        throw Unreadable(std::string("bad ") + field);
    return value.toString();
}

std::int64_t requiredInteger(const QJsonObject &object, const char *field) {
    const QJsonValue value = object.value(QLatin1String(field));
    // Written as text: a double cannot hold every 64-bit id.
    bool ok = false;
    const std::int64_t number = value.toString().toLongLong(&ok);
    if (!ok)
        throw Unreadable(std::string("no ") + field);
    return number;
}

QByteArray encodeFields(const PendingMediaUpload &upload, std::int64_t generation) {
    QJsonObject object;
    object.insert(QStringLiteral("embedId"), upload.embedId);
    object.insert(QStringLiteral("nodeId"), upload.nodeId.toString(QUuid::WithoutBraces));
    object.insert(QStringLiteral("spectrumId"), QString::number(upload.spectrumId));
    object.insert(QStringLiteral("problemTempId"), optionalText(upload.problemTempId));
    object.insert(
        QStringLiteral("problemContentId"),
        optionalText(upload.problemContentId
                         ? std::optional(upload.problemContentId->toString(QUuid::WithoutBraces))
                         : std::nullopt));
    object.insert(QStringLiteral("deltaType"), nameOf(deltaTypeNames, upload.deltaType));
    object.insert(QStringLiteral("kind"), nameOf(kindNames, upload.kind));
    object.insert(QStringLiteral("mimeType"), upload.mimeType);
    object.insert(QStringLiteral("fileName"), upload.fileName);
    object.insert(QStringLiteral("localPath"), optionalText(upload.localPath));
    object.insert(QStringLiteral("status"), nameOf(statusNames, upload.status));
    object.insert(QStringLiteral("error"), optionalText(upload.error));
    object.insert(QStringLiteral("bytesGeneration"), QString::number(generation));
    object.insert(QStringLiteral("byteCount"), QString::number(upload.bytes.size()));
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

struct DecodedFields {
    PendingMediaUpload upload;
    std::int64_t generation = 0;
    std::int64_t byteCount = 0;
};

QUuid readUuid(const QString &text, const char *field) {
    const QUuid id(text);
    if (id.isNull() && text != QUuid().toString(QUuid::WithoutBraces))
        throw Unreadable(std::string("bad ") + field);
    return id;
}

DecodedFields decodeFields(const QByteArray &bytes) {
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        throw Unreadable("not a JSON object");
    const QJsonObject object = document.object();
    DecodedFields fields;
    PendingMediaUpload &upload = fields.upload;
    upload.embedId = requiredText(object, "embedId");
    if (upload.embedId.isEmpty())
        throw Unreadable("no embedId");
    upload.nodeId = readUuid(requiredText(object, "nodeId"), "nodeId");
    upload.spectrumId = requiredInteger(object, "spectrumId");
    upload.problemTempId = readOptionalText(object, "problemTempId");
    if (const auto id = readOptionalText(object, "problemContentId"))
        upload.problemContentId = readUuid(*id, "problemContentId");
    upload.deltaType =
        valueOf(deltaTypeNames, object.value(QStringLiteral("deltaType")), "deltaType");
    upload.kind = valueOf(kindNames, object.value(QStringLiteral("kind")), "kind");
    upload.mimeType = requiredText(object, "mimeType");
    upload.fileName = requiredText(object, "fileName");
    upload.localPath = readOptionalText(object, "localPath");
    upload.status = valueOf(statusNames, object.value(QStringLiteral("status")), "status");
    upload.error = readOptionalText(object, "error");
    fields.generation = requiredInteger(object, "bytesGeneration");
    fields.byteCount = requiredInteger(object, "byteCount");
    return fields;
}

void logLine(const QString &line) {
    std::fprintf(stderr, "[pending_media] %s\n", qPrintable(line));
}

}  // namespace

QString pendingMediaStatusName(PendingMediaStatus status) {
    return nameOf(statusNames, status);
}

PendingMediaStorage::PendingMediaStorage()
    : PendingMediaStorage(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation)) {}

PendingMediaStorage::PendingMediaStorage(QString appSupportDirectory)
    : directory_(std::move(appSupportDirectory) + QStringLiteral("/pending_media")) {}

QString PendingMediaStorage::directoryPath() const {
    return directory_;
}

QString PendingMediaStorage::asideDirectoryPath() const {
    return directory_ + QStringLiteral("/unreadable");
}

QString PendingMediaStorage::fieldsPath(std::int64_t number) const {
    return directory_ + QStringLiteral("/%1.json").arg(number);
}

QString PendingMediaStorage::bytesPath(std::int64_t number, std::int64_t generation) const {
    return directory_ + QStringLiteral("/%1.%2.bin").arg(number).arg(generation);
}

void PendingMediaStorage::moveAside(const QString &fileName, const QString &reason) const {
    QDir().mkpath(asideDirectoryPath());
    const QString stamp =
        QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    QString target = asideDirectoryPath() + u'/' + stamp + u'-' + fileName;
    for (int counter = 2; QFileInfo::exists(target); ++counter)
        target =
            asideDirectoryPath() + u'/' + stamp + u'-' + QString::number(counter) + u'-' + fileName;
    const QString source = directory_ + u'/' + fileName;
    if (QFile::rename(source, target))
        logLine(QStringLiteral("unreadable entry %1 moved aside to %2: %3")
                    .arg(fileName, QDir::toNativeSeparators(target), reason));
    else
        logLine(QStringLiteral("unreadable entry %1 could not be moved aside (%2); left in place")
                    .arg(fileName, reason));
}

PendingMediaMap PendingMediaStorage::load() {
    entries_.clear();
    lastNumber_ = 0;
    PendingMediaMap map;
    const QDir folder(directory_);
    if (!folder.exists())
        return map;

    static const QRegularExpression fieldsName(QStringLiteral("^(\\d{1,18})\\.json$"));
    static const QRegularExpression bytesName(QStringLiteral("^(\\d{1,18})\\.(\\d{1,18})\\.bin$"));
    struct Found {
        std::int64_t number;
        QString name;
    };
    std::vector<Found> found;
    QHash<std::int64_t, QStringList> bytesFiles;
    const QStringList names = folder.entryList(QDir::Files | QDir::Hidden | QDir::System);
    for (const QString &name : names) {
        if (name.contains(QStringLiteral(".tmp-"))) {
            // What a killed write left: only this store writes here.
            QFile::remove(folder.filePath(name));
            continue;
        }
        const auto match = fieldsName.match(name);
        if (match.hasMatch())
            found.push_back({match.captured(1).toLongLong(), name});
        if (const auto bytesMatch = bytesName.match(name); bytesMatch.hasMatch()) {
            const std::int64_t number = bytesMatch.captured(1).toLongLong();
            lastNumber_ = std::max(lastNumber_, number);
            bytesFiles[number].append(name);
        }
    }
    std::sort(found.begin(), found.end(),
              [](const Found &a, const Found &b) { return a.number < b.number; });

    QSet<QString> kept;
    for (const Found &entry : found) {
        lastNumber_ = std::max(lastNumber_, entry.number);
        try {
            QFile fields(folder.filePath(entry.name));
            if (!fields.open(QIODevice::ReadOnly))
                throw Unreadable(fields.errorString().toStdString());
            DecodedFields decoded = decodeFields(fields.readAll());
            if (map.contains(decoded.upload.embedId))
                throw Unreadable("a second entry of one upload");
            const QString bytesFile = bytesPath(entry.number, decoded.generation);
            QFile bytes(bytesFile);
            if (!bytes.open(QIODevice::ReadOnly))
                throw Unreadable("bytes: " + bytes.errorString().toStdString());
            decoded.upload.bytes = bytes.readAll();
            if (bytes.error() != QFileDevice::NoError ||
                decoded.upload.bytes.size() != decoded.byteCount)
                throw Unreadable("bytes cut short");
            // The uploader that marked it is gone; the next synchronisation starts it again.
            if (decoded.upload.status == PendingMediaStatus::uploading)
                decoded.upload.status = PendingMediaStatus::readyToUpload;
            entries_.insert(decoded.upload.embedId,
                            {entry.number, decoded.generation, decoded.upload.bytes});
            kept.insert(entry.name);
            kept.insert(QFileInfo(bytesFile).fileName());
            map.put(std::move(decoded.upload));
        } catch (const std::exception &error) {
            const QString reason = QString::fromUtf8(error.what());
            moveAside(entry.name, reason);
            for (const QString &bytesFile : bytesFiles.value(entry.number))
                moveAside(bytesFile, reason);
        }
    }
    // Bytes no entry names: written by a store killed before its fields, or left by a change.
    for (const QString &name : folder.entryList({QStringLiteral("*.bin")}, QDir::Files))
        if (!kept.contains(name))
            QFile::remove(folder.filePath(name));
    return map;
}

void PendingMediaStorage::store(const PendingMediaUpload &upload) {
    auto found = entries_.find(upload.embedId);
    const bool known = found != entries_.end();
    Entry entry = known ? *found : Entry{++lastNumber_, 0, {}};
    const bool sameBytes = known && (entry.bytes.constData() == upload.bytes.constData() ||
                                     entry.bytes == upload.bytes);
    const std::int64_t previousGeneration = entry.generation;
    try {
        QDir().mkpath(directory_);
        if (!sameBytes) {
            entry.generation = known ? previousGeneration + 1 : 1;
            files::writeDurably(bytesPath(entry.number, entry.generation), upload.bytes);
        }
        files::writeDurably(fieldsPath(entry.number), encodeFields(upload, entry.generation));
    } catch (const files::WriteError &error) {
        logLine(QStringLiteral("cannot keep upload %1 for the next start: %2")
                    .arg(upload.embedId, QString::fromUtf8(error.what())));
        if (!known)
            --lastNumber_;
        return;
    }
    if (!sameBytes && known)
        QFile::remove(bytesPath(entry.number, previousGeneration));
    entry.bytes = upload.bytes;
    entries_.insert(upload.embedId, entry);
}

void PendingMediaStorage::erase(const QString &embedId) {
    const auto found = entries_.constFind(embedId);
    if (found == entries_.constEnd())
        return;
    const Entry entry = *found;
    entries_.erase(found);
    // The fields first: without them the bytes are a leftover the next start removes.
    if (!QFile::remove(fieldsPath(entry.number)) && QFileInfo::exists(fieldsPath(entry.number))) {
        logLine(QStringLiteral("cannot delete upload %1").arg(embedId));
        return;
    }
    QFile::remove(bytesPath(entry.number, entry.generation));
    try {
        files::syncDirectory(directory_);
    } catch (const files::WriteError &error) {
        logLine(QString::fromUtf8(error.what()));
    }
}

}  // namespace node_editing
