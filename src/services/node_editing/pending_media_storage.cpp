/*
 * Keeps a copy of the pending uploads on disk and rebuilds the map from it at the next start.
 * load() has to run first: it takes the lock, without which store() and erase() return at once,
 * and fills entries_, the index from embed id to file names, sequence number and last bytes.
 * store() and erase() change that index on the calling thread and give the worker copied paths and
 * data, so the index can run ahead of the disk and the tasks touch no member of the store.
 */
#include "services/node_editing/pending_media_storage.h"

#include "lib/files/durable_write.h"
#include "lib/files/lock_files.h"
#include "protocol/features/storage/storage.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QLockFile>
#include <QRegularExpression>
#include <QSet>
#include <QStandardPaths>
#include <QThreadPool>
#include <QUuid>

#include <algorithm>
#include <cstdio>
#include <optional>
#include <stdexcept>
#include <vector>

namespace node_editing {
namespace {

// Thrown while one entry is read back. load() catches it per entry, uses the message as the reason
// for moving the file aside and goes on, so a damaged entry does not cost the others.
struct Unreadable : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// A row pairing an enum value with its name in the fields file. nameOf() and valueOf() search the
// same table in opposite directions, so what one writes the other reads back.
template <class E>
struct EnumNames {
    E value;
    const char *name;
};

// These names are stored on disk: after a rename, entries written earlier fail in valueOf() and
// are moved aside. The same happens to a value that has no row here.
constexpr EnumNames<protocol::DeltaType> deltaTypeNames[] = {
    {protocol::DeltaType::problemContent, "problemContent"},
    {protocol::DeltaType::problemAnswer, "problemAnswer"},
    {protocol::DeltaType::introBody, "introBody"},
};
constexpr EnumNames<PendingMediaKind> kindNames[] = {
    {PendingMediaKind::image, "image"},
    {PendingMediaKind::video, "video"},
};
// Also the source of pendingMediaStatusName(), so a change here reaches its callers as well as the
// files.
constexpr EnumNames<PendingMediaStatus> statusNames[] = {
    {PendingMediaStatus::awaitingSync, "awaitingSync"},
    {PendingMediaStatus::waitingForProblemId, "waitingForProblemId"},
    {PendingMediaStatus::readyToUpload, "readyToUpload"},
    {PendingMediaStatus::uploading, "uploading"},
    {PendingMediaStatus::failed, "failed"},
};

// The table's length comes from its type, so a row can be added without touching the lookup. A
// value without a row gives a null string.
template <class E, std::size_t N>
QString nameOf(const EnumNames<E> (&names)[N], E value) {
    for (const auto &entry : names)
        if (entry.value == value)
            return QString::fromLatin1(entry.name);
    return {};
}

// A missing field, or one that is not text, becomes an empty string here; that matches no row, so
// it throws like an unknown name.
template <class E, std::size_t N>
E valueOf(const EnumNames<E> (&names)[N], const QJsonValue &json, const char *field) {
    const QString text = json.toString();
    for (const auto &entry : names)
        if (text == QLatin1String(entry.name))
            return entry.value;
    throw Unreadable(std::string("unknown ") + field);
}

// None is written as JSON null, not as an empty string, so that readOptionalText() can tell the
// two apart.
QJsonValue optionalText(const std::optional<QString> &text) {
    return text ? QJsonValue(*text) : QJsonValue(QJsonValue::Null);
}

// An empty text passes; a missing field or one of another type throws. Where empty is wrong the
// caller tests for it, as decodeFields() does for embedId.
QString requiredText(const QJsonObject &object, const char *field) {
    const QJsonValue value = object.value(QLatin1String(field));
    if (!value.isString())
        throw Unreadable(std::string("no ") + field);
    return value.toString();
}

// A missing field counts as none, just like null; a value of another type is taken as damage and
// throws.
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
    // A JSON number is refused too: toString() gives an empty text for it, which does not parse.
    // As a double, 9007199254740993 would come back as 9007199254740992.
    const std::int64_t number = value.toString().toLongLong(&ok);
    if (!ok)
        throw Unreadable(std::string("no ") + field);
    return number;
}

// The form newFileName(".json") produces, in lower-case hex digits. load() takes only such names
// for entries, so store.lock and unrelated files in the folder are neither read nor moved.
const QRegularExpression &fieldsFileName() {
    static const QRegularExpression name(
        QStringLiteral("^[0-9a-f]{8}(-[0-9a-f]{4}){3}-[0-9a-f]{12}\\.json$"));
    return name;
}

// Also the test for a name read out of a fields file, before it is joined to the folder path: a
// damaged "../x.bin" must not lead a move to a file outside the folder.
const QRegularExpression &bytesFileName() {
    static const QRegularExpression name(
        QStringLiteral("^[0-9a-f]{8}(-[0-9a-f]{4}){3}-[0-9a-f]{12}\\.bin$"));
    return name;
}

// What a killed durable write of one of this store's files left.
bool isLeftoverTemporary(const QString &name) {
    // What stands before the mark must be a name of this store: "<uuid>.json.tmp-1" is a leftover,
    // "notes.tmp-1" is not and stays.
    const qsizetype mark = name.indexOf(QStringLiteral(".tmp-"));
    if (mark < 0)
        return false;
    const QString target = name.left(mark);
    return fieldsFileName().match(target).hasMatch() || bytesFileName().match(target).hasMatch();
}

QString newFileName(const char *suffix) {
    return QUuid::createUuid().toString(QUuid::WithoutBraces) + QLatin1String(suffix);
}

// `storedPath` is not written: load() forms it again from bytesFile and the current folder, so the
// folder can move between runs.
QByteArray encodeFields(const PendingMediaUpload &upload, std::int64_t sequence,
                        const QString &bytesName, std::int64_t byteCount) {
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
    object.insert(QStringLiteral("sequence"), QString::number(sequence));
    object.insert(QStringLiteral("bytesFile"), bytesName);
    object.insert(QStringLiteral("byteCount"), QString::number(byteCount));
    // The compact form matters to load(): when a text no longer parses, it is searched for
    // "bytesFile":" with no space after the colon.
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

// What one fields file yields: the upload, still without `storedPath`, and the values load() needs
// to order the entries, check the bytes file and fill the index.
struct DecodedFields {
    PendingMediaUpload upload;
    std::int64_t sequence = 0;
    QString bytesName;
    std::int64_t byteCount = 0;
};

// QUuid turns text it cannot parse into the null id. Null is therefore accepted only when the text
// spells the null id out; "abc" throws.
QUuid readUuid(const QString &text, const char *field) {
    const QUuid id(text);
    if (id.isNull() && text != QUuid().toString(QUuid::WithoutBraces))
        throw Unreadable(std::string("bad ") + field);
    return id;
}

// Returns a complete result or throws Unreadable. It judges the text alone; whether the bytes file
// exists and has the stated size is checked by load().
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
    fields.sequence = requiredInteger(object, "sequence");
    fields.bytesName = requiredText(object, "bytesFile");
    if (!bytesFileName().match(fields.bytesName).hasMatch())
        throw Unreadable("bad bytesFile");
    fields.byteCount = requiredInteger(object, "byteCount");
    return fields;
}

// Called from the worker as well as from the caller's thread. Each line goes out in a single
// fprintf, so that two lines do not mix.
void logLine(const QString &line) {
    std::fprintf(stderr, "[pending_media] %s\n", qPrintable(line));
}

}  // namespace

// Defined here, beside the table, so that the name given to callers and the name on disk cannot
// drift apart.
QString pendingMediaStatusName(PendingMediaStatus status) {
    return nameOf(statusNames, status);
}

// Qt builds this path from the application's organisation and name, so both must be set before the
// store is made.
PendingMediaStorage::PendingMediaStorage()
    : PendingMediaStorage(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation)) {}

// A pool handed in is cut to one thread as well, for whatever else runs on it, and waitForWrites()
// then waits for that other work too.
PendingMediaStorage::PendingMediaStorage(QString appSupportDirectory,
                                         std::shared_ptr<QThreadPool> writer)
    : directory_(std::move(appSupportDirectory) + QStringLiteral("/pending_media"))
    , writer_(std::move(writer)) {
    if (!writer_)
        writer_ = std::make_shared<QThreadPool>();
    // One thread: the writes of an upload land in the order they were asked for.
    writer_->setMaxThreadCount(1);
}

PendingMediaStorage::~PendingMediaStorage() {
    release();
}

// The lock goes last, because queued tasks still write and delete files in the folder. The index
// is dropped since another process may change the files before load() takes the folder again.
void PendingMediaStorage::release() {
    waitForWrites();
    entries_.clear();
    lock_.reset();
}

QString PendingMediaStorage::directoryPath() const {
    return directory_;
}

QString PendingMediaStorage::asideDirectoryPath() const {
    return directory_ + QStringLiteral("/unreadable");
}

QString PendingMediaStorage::filePath(const QString &name) const {
    return directory_ + u'/' + name;
}

// Blocks the calling thread until the pool is idle, which can take as long as writing a large
// video.
void PendingMediaStorage::waitForWrites() {
    writer_->waitForDone();
}

// Keeps the damaged file for a person to look at, while load() does not meet it again: it lists
// the files of the folder itself and does not go down into "unreadable".
void PendingMediaStorage::moveAside(const QString &fileName, const QString &reason) const {
    QDir().mkpath(asideDirectoryPath());
    const QString stamp =
        QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    QString target = asideDirectoryPath() + u'/' + stamp + u'-' + fileName;
    // The stamp counts whole seconds, so a target can already exist. The second file then gets
    // "-2-" between stamp and name, the next "-3-"; QFile::rename does not overwrite.
    for (int counter = 2; QFileInfo::exists(target); ++counter)
        target =
            asideDirectoryPath() + u'/' + stamp + u'-' + QString::number(counter) + u'-' + fileName;
    if (QFile::rename(filePath(fileName), target))
        logLine(QStringLiteral("unreadable entry %1 moved aside to %2: %3")
                    .arg(fileName, QDir::toNativeSeparators(target), reason));
    else
        logLine(QStringLiteral("unreadable entry %1 could not be moved aside (%2); left in place")
                    .arg(fileName, reason));
}

// lock_ is set only on success, so it doubles as the flag that store(), erase() and keepsFolder()
// test. The folder has to exist before the lock file can be made in it.
bool PendingMediaStorage::takeFolder() {
    if (!QDir().mkpath(directory_)) {
        logLine(QStringLiteral("cannot make %1: media inserted now are kept in memory only")
                    .arg(QDir::toNativeSeparators(directory_)));
        return false;
    }
    const QString lockPath = filePath(QStringLiteral("store.lock"));
    auto lock = std::make_unique<QLockFile>(lockPath);
    // Held for the whole run: only a holder that is gone makes it stale, never its age.
    lock->setStaleLockTime(0);
    // A lock file a crash left empty or garbled would otherwise shut out every later run.
    const bool taken = files::tryLockBreakingAbandoned(*lock);
    if (!taken) {
        logLine(QStringLiteral("%1 is kept by another copy of the program: media inserted in this "
                               "one are kept in memory only and lost when it ends")
                    .arg(QDir::toNativeSeparators(directory_)));
        return false;
    }
    lock_ = std::move(lock);
    return true;
}

// Works in passes: read and check the fields files, sort them, build map and index, then delete
// the bytes files that no kept entry names. The deletion must come last, when `kept` is complete.
// If the lock is already held it is kept and the folder is read again.
PendingMediaMap PendingMediaStorage::load() {
    entries_.clear();
    lastSequence_ = 0;
    PendingMediaMap map;
    if (!lock_ && !takeFolder())
        return map;

    const QDir folder(directory_);
    struct Found {
        DecodedFields fields;
        QString name;
    };
    std::vector<Found> found;
    // The list is a snapshot, so removing and moving files inside the loop does not disturb the
    // walk.
    const QStringList names = folder.entryList(QDir::Files | QDir::Hidden | QDir::System);
    for (const QString &name : names) {
        if (isLeftoverTemporary(name)) {
            // Under the lock no other writer owns it: a killed write left it.
            QFile::remove(folder.filePath(name));
            continue;
        }
        if (!fieldsFileName().match(name).hasMatch())
            continue;
        // Declared outside the try so that the handler can still search the damaged text for the
        // name of its bytes file.
        QByteArray text;
        try {
            QFile fields(folder.filePath(name));
            if (!fields.open(QIODevice::ReadOnly))
                throw Unreadable(fields.errorString().toStdString());
            text = fields.readAll();
            DecodedFields decoded = decodeFields(text);
            // Comparing sizes needs no read of the bytes. An entry that states 5000 bytes while
            // its file holds 4096 is moved aside.
            const QFileInfo bytes(folder.filePath(decoded.bytesName));
            if (!bytes.isFile())
                throw Unreadable("no bytes file");
            if (bytes.size() != decoded.byteCount)
                throw Unreadable("bytes cut short");
            found.push_back({std::move(decoded), name});
        } catch (const std::exception &error) {
            const QString reason = QString::fromUtf8(error.what());
            moveAside(name, reason);
            // Its bytes, when the damaged text still names them, go with it.
            static const QRegularExpression named(QStringLiteral("\"bytesFile\":\"([^\"]+)\""));
            // If the fields file could not be opened, the text is empty, nothing is captured, and
            // the name test below refuses the empty name.
            const QString bytesName = named.match(QString::fromUtf8(text)).captured(1);
            if (bytesFileName().match(bytesName).hasMatch() &&
                QFileInfo::exists(folder.filePath(bytesName)))
                moveAside(bytesName, reason);
        }
    }
    // File names are random, so only the sequence number tells the order of insertion. The name
    // breaks a tie, which gives the same order at each start.
    std::sort(found.begin(), found.end(), [](const Found &a, const Found &b) {
        return a.fields.sequence != b.fields.sequence ? a.fields.sequence < b.fields.sequence
                                                      : a.name < b.name;
    });

    QSet<QString> kept;
    for (Found &entry : found) {
        // Counts each readable entry, a second one for the same upload included, so that new
        // numbers lie above all of them: with 3, 7 and 12 on disk, the next new upload gets 13.
        lastSequence_ = std::max(lastSequence_, entry.fields.sequence);
        PendingMediaUpload &upload = entry.fields.upload;
        // The entry sorted first wins: of sequences 4 and 9 for one embed id, 9 goes aside. Its
        // bytes must go with it here, or the sweep at the end would delete them.
        if (map.contains(upload.embedId)) {
            const QString reason = QStringLiteral("a second entry of one upload");
            moveAside(entry.name, reason);
            moveAside(entry.fields.bytesName, reason);
            continue;
        }
        // The uploader that marked it is gone; the next synchronisation starts it again.
        if (upload.status == PendingMediaStatus::uploading)
            upload.status = PendingMediaStatus::readyToUpload;
        // store() compares this path with filePath(entry.bytesName) to see that the bytes are
        // unchanged, so both must be formed the same way.
        upload.storedPath = filePath(entry.fields.bytesName);
        // With `bytes` left null, store() has nothing to compare against: an upload that arrives
        // without `storedPath` is then written as new bytes.
        Entry keptEntry;
        keptEntry.name = entry.name;
        keptEntry.bytesName = entry.fields.bytesName;
        keptEntry.sequence = entry.fields.sequence;
        keptEntry.byteCount = entry.fields.byteCount;
        entries_.insert(upload.embedId, keptEntry);
        kept.insert(entry.fields.bytesName);
        map.put(std::move(upload));
    }
    // Bytes no entry names: written by a store killed before its fields, or replaced.
    for (const QString &name : folder.entryList({QStringLiteral("*.bin")}, QDir::Files))
        if (bytesFileName().match(name).hasMatch() && !kept.contains(name))
            QFile::remove(folder.filePath(name));
    return map;
}

// Decides on the calling thread what has to be written, then queues one task for it. The index is
// updated before the task runs, so a second call made meanwhile already compares with the newest
// bytes and file names.
void PendingMediaStorage::store(const PendingMediaUpload &upload) {
    if (!lock_)
        return;
    const auto found = entries_.constFind(upload.embedId);
    const bool known = found != entries_.constEnd();
    Entry entry;
    if (known) {
        entry = *found;
    } else {
        // Name and sequence are given once and kept through later calls, so a change rewrites the
        // same fields file and the upload keeps its place in the order.
        entry.name = newFileName(".json");
        entry.sequence = ++lastSequence_;
    }
    // An upload read back at start names its stored bytes; one given bytes in this run has them
    // compared with those stored last (shared, so mostly by address).
    bool sameBytes = false;
    // A read-back upload whose status changes has empty bytes and the entry's own path, so only
    // its fields are written. Once it carries bytes of its own the test fails and they go to a new
    // file.
    if (known && upload.storedPath)
        sameBytes = upload.bytes.isEmpty() && *upload.storedPath == filePath(entry.bytesName);
    else if (known && !entry.bytes.isNull())
        sameBytes =
            entry.bytes.constData() == upload.bytes.constData() || entry.bytes == upload.bytes;
    // Set only when a known upload gets other bytes. It must be taken before entry.bytesName is
    // replaced below, or the task would delete the new file instead of the old.
    const QString oldBytesPath = known && !sameBytes ? filePath(entry.bytesName) : QString();
    if (!sameBytes) {
        entry.bytesName = newFileName(".bin");
        entry.byteCount = upload.bytes.size();
        // Never null, so that it tells bytes given in this run from bytes read back at start.
        entry.bytes = upload.bytes.isNull() ? QByteArray("") : upload.bytes;
    }
    entries_.insert(upload.embedId, entry);

    const QString embedId = upload.embedId;
    const QString fieldsPath = filePath(entry.name);
    const QString bytesPath = filePath(entry.bytesName);
    const QByteArray fields =
        encodeFields(upload, entry.sequence, entry.bytesName, entry.byteCount);
    // The copy shares the upload's buffer, so a large video is not duplicated in memory, and it
    // keeps the buffer alive until the task has run, even if the upload is dropped meanwhile.
    const QByteArray bytes = sameBytes ? QByteArray() : upload.bytes;
    // Stopped after the bytes, the old fields still find their old bytes; stopped after the
    // fields, only an unnamed old file remains for load() to remove. Deleting the old bytes any
    // earlier would break the first case.
    writer_->start([embedId, fieldsPath, bytesPath, oldBytesPath, fields, bytes, sameBytes] {
        try {
            if (!sameBytes) {
                files::writeDurably(bytesPath, bytes);
            } else if (!QFileInfo::exists(bytesPath)) {
                // Its bytes never reached the disk: the entry stays as it was there.
                logLine(QStringLiteral("cannot keep upload %1 for the next start: its bytes were "
                                       "not written")
                            .arg(embedId));
                return;
            }
            files::writeDurably(fieldsPath, fields);
        } catch (const files::WriteError &error) {
            logLine(QStringLiteral("cannot keep upload %1 for the next start: %2")
                        .arg(embedId, QString::fromUtf8(error.what())));
            // Only bytes written by this task are removed. With unchanged bytes, the file may
            // still be named by the fields on disk, and deleting it would lose the upload.
            if (!sameBytes)
                QFile::remove(bytesPath);
            return;
        }
        if (!oldBytesPath.isEmpty())
            QFile::remove(oldBytesPath);
    });
}

void PendingMediaStorage::erase(const QString &embedId) {
    const auto found = entries_.constFind(embedId);
    if (!lock_ || found == entries_.constEnd())
        return;
    // Both paths are copied out before the index entry goes, since `found` is invalid after that.
    // A later store() under the same embed id starts with new file names, which this queued
    // deletion cannot hit.
    const QString fieldsPath = filePath(found->name);
    const QString bytesPath = filePath(found->bytesName);
    entries_.erase(found);
    writer_->start([embedId, fieldsPath, bytesPath, directory = directory_] {
        // The fields first: without them the bytes are a leftover the next start removes.
        if (!QFile::remove(fieldsPath) && QFileInfo::exists(fieldsPath)) {
            // The fields file is still there, so its bytes stay with it and the upload comes back
            // whole at the next start. A file that was already gone does not lead here.
            logLine(QStringLiteral("cannot delete upload %1").arg(embedId));
            return;
        }
        QFile::remove(bytesPath);
        try {
            // Removing a file changes the directory, so it is the directory that has to reach the
            // disk. A failure is only logged.
            files::syncDirectory(directory);
        } catch (const files::WriteError &error) {
            logLine(QString::fromUtf8(error.what()));
        }
    });
}

}  // namespace node_editing
