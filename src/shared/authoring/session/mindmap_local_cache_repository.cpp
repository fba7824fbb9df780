/*
 * Stores one draft per spectrum as a JSON file, keeping replaced drafts beside it under dated
 * names. write assembles the outer object by hand around the encoded spectrum and hands the whole
 * text to files::writeDurably; read goes the other way, with OuterScanner cutting the text into
 * slices and decodeDraft testing the small members before it decodes the large one. write
 * overwrites what is there, so a caller who wants the old draft kept has to call
 * setAsideReplacedDraft first. Failures to write, move or remove a draft surface as
 * MindmapLocalCacheError, while read turns any failure into no draft.
 */
#include "shared/authoring/session/mindmap_local_cache_repository.h"

#include "lib/files/durable_write.h"
#include "protocol/features/spectrum/development/development.h"
#include "protocol/serializer/protocol.h"
#include "protocol/values/json.h"
#include "protocol/values/value_codec.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTimeZone>

#include <algorithm>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace authoring {
namespace {

using protocol::Json;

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

QDateTime localDateTime(std::chrono::system_clock::time_point moment) {
    const auto milliseconds =
        std::chrono::duration_cast<std::chrono::milliseconds>(moment.time_since_epoch()).count();
    return QDateTime::fromMSecsSinceEpoch(milliseconds, QTimeZone::systemTimeZone());
}

// The shared durable write's failures, as this repository reports them.
void syncDirectory(const QString &directory) {
    try {
        files::syncDirectory(directory);
    } catch (const files::WriteError &error) {
        throw MindmapLocalCacheError(error.what(), error.reason(), error.isDiskFull());
    }
}

// Replaces `target` by the whole of `bytes`, durably (files::writeDurably).
void replaceFile(const QString &target, const std::string &bytes) {
    // A spectrum's draft is written by the editor that holds its edit lock, so a temporary file
    // of it is left from a killed write (were there a second writer, its write would fail whole
    // and say so). Older builds named theirs "<draft>.tmp".
    files::removeLeftoverTemporaries(target);
    QFile::remove(target + QStringLiteral(".tmp"));
    try {
        files::writeDurably(target, QByteArrayView(bytes.data(), qsizetype(bytes.size())));
    } catch (const files::WriteError &error) {
        throw MindmapLocalCacheError(error.what(), error.reason(), error.isDiskFull());
    }
}

// ---- Reading ---------------------------------------------------------------------------------
// The draft's outer object is scanned here and only its small members go through a JSON tree;
// "editSpectrum", which holds nearly all of the text, is decoded straight from its slice.

struct Unreadable {};

// Finds where each member's value begins and ends without judging it. Brackets are counted, not
// paired by kind, so `[}` passes as a value here and is refused by the JSON reader of that slice.
// The slices point into the scanned text, which has to outlive them.
class OuterScanner {
public:
    explicit OuterScanner(std::string_view text)
        : at_(text.data())
        , end_(text.data() + text.size()) {}

    // Calls `member(key, value slice)` for each member of the top-level object, in order.
    template <class F>
    void members(F &&member) {
        skipSpace();
        expect('{');
        skipSpace();
        if (peek() == '}') {
            ++at_;
        } else {
            for (;;) {
                skipSpace();
                const std::string key = readKey();
                skipSpace();
                expect(':');
                skipSpace();
                const char *start = at_;
                skipValue();
                member(key, std::string_view(start, std::size_t(at_ - start)));
                skipSpace();
                // After a comma the loop wants another key, so `{"a":1,}` is refused: readKey
                // meets `}` where a quote has to be.
                if (peek() == ',') {
                    ++at_;
                    continue;
                }
                expect('}');
                break;
            }
        }
        skipSpace();
        if (at_ != end_)
            throw Unreadable{};
    }

private:
    // The end of the text reads as NUL, which no caller accepts as a token, so a truncated file
    // ends in Unreadable rather than in a read past the end.
    char peek() const { return at_ < end_ ? *at_ : '\0'; }
    void skipSpace() {
        while (at_ < end_ && (*at_ == ' ' || *at_ == '\n' || *at_ == '\r' || *at_ == '\t'))
            ++at_;
    }
    void expect(char c) {
        if (peek() != c)
            throw Unreadable{};
        ++at_;
    }
    // Moves past a string; answers whether it held an escape.
    bool skipString() {
        expect('"');
        bool escaped = false;
        while (at_ < end_ && *at_ != '"') {
            // An escape takes the next character along with it, so the quote in `\"` does not end
            // the string.
            if (*at_ == '\\') {
                escaped = true;
                ++at_;
            }
            ++at_;
        }
        expect('"');
        return escaped;
    }
    std::string readKey() {
        const char *start = at_;
        const bool escaped = skipString();
        if (!escaped)
            return std::string(start + 1, at_ - 1);
        // Escapes, invalid UTF-8 and the like: the JSON reader decides.
        return protocol::parseJson(std::string_view(start, std::size_t(at_ - start)))
            .get<std::string>();
    }
    // The extent of one value; its validity is checked by whoever reads the slice.
    void skipValue() {
        // `{"a":[1]}` takes depth through 1, 2, 1 and 0, where the loop ends; a string at depth 0
        // ends it after one pass. Strings are skipped whole, so brackets inside them do not count.
        int depth = 0;
        do {
            switch (peek()) {
            case '"':
                skipString();
                break;
            case '{':
            case '[':
                ++depth;
                ++at_;
                break;
            case '}':
            case ']':
                if (--depth < 0)
                    throw Unreadable{};
                ++at_;
                break;
            case '\0':
                throw Unreadable{};
            default:
                if (depth == 0) {
                    // A literal or number: up to the next delimiter.
                    const char *start = at_;
                    // `]` is no delimiter at this level, so `1]` becomes one slice and fails in
                    // the JSON reader. An empty run, as in `{"a":,"b":1}`, is refused right after.
                    while (at_ < end_ && *at_ != ',' && *at_ != '}' && *at_ != ' ' &&
                           *at_ != '\n' && *at_ != '\r' && *at_ != '\t')
                        ++at_;
                    if (at_ == start)
                        throw Unreadable{};
                    return;
                }
                ++at_;
                break;
            }
        } while (depth > 0);
    }

    const char *at_;
    const char *end_;
};

// A misfit ends either in none or in an exception (Unreadable, or the parser's own); read treats
// both alike. The small members are tested first, so a draft of another schema or spectrum costs
// no decoding of the large one.
std::optional<MindmapLocalCacheRecord> decodeDraft(std::string_view text, std::int64_t spectrumId) {
    struct Slices {
        std::optional<std::string_view> schemaVersion, spectrumId, spectrumVersion, savedAt,
            editSpectrum, unsynced;
    } slices;
    std::vector<std::string_view> others;
    OuterScanner(text).members([&](const std::string &key, std::string_view value) {
        // A repeated key counts with its last value, as a JSON tree keeps it.
        if (key == "schemaVersion")
            slices.schemaVersion = value;
        else if (key == "spectrumId")
            slices.spectrumId = value;
        else if (key == "spectrumVersion")
            slices.spectrumVersion = value;
        else if (key == "savedAt")
            slices.savedAt = value;
        else if (key == "editSpectrum")
            slices.editSpectrum = value;
        else if (key == "unsynced")
            slices.unsynced = value;
        else
            others.push_back(value);
    });
    // The whole text must be JSON, members that this format does not use included.
    for (std::string_view other : others)
        if (!Json::accept(other))
            return std::nullopt;
    // A missing member turns into JSON null. That fails the type tests of schemaVersion,
    // spectrumId and savedAt, while for spectrumVersion it means the same as a written null:
    // version unknown.
    const auto small = [](const std::optional<std::string_view> &slice) {
        return slice ? protocol::parseJson(*slice) : Json();
    };

    const Json schema = small(slices.schemaVersion);
    if (!schema.is_number_integer() ||
        schema.get<std::int64_t>() != MindmapLocalCacheRepository::schemaVersion)
        return std::nullopt;
    const Json id = small(slices.spectrumId);
    if (!id.is_number_integer() || id.get<std::int64_t>() != spectrumId)
        return std::nullopt;
    // A number beyond 64 bits reads as an unsigned or a double, not as an integer.
    if (id.is_number_unsigned() && id.get<std::uint64_t>() > std::uint64_t(INT64_MAX))
        return std::nullopt;
    const Json version = small(slices.spectrumVersion);
    if (!version.is_null() && !version.is_number_integer())
        return std::nullopt;
    // Without this test 9223372036854775808, one above the largest signed value, would be taken
    // over as a negative version.
    if (version.is_number_unsigned() && version.get<std::uint64_t>() > std::uint64_t(INT64_MAX))
        return std::nullopt;
    // savedAt has to be there and read as a date, though the record does not carry it.
    const Json savedAt = small(slices.savedAt);
    if (!savedAt.is_string())
        return std::nullopt;
    if (!slices.editSpectrum || !slices.editSpectrum->starts_with('{'))
        return std::nullopt;
    if (!MindmapLocalCacheRepository::isValidSavedAt(
            QString::fromStdString(savedAt.get<std::string>())))
        return std::nullopt;

    auto editSpectrum =
        protocol::Protocol::instance().decodeJson<std::shared_ptr<protocol::EditSpectrum>>(
            *slices.editSpectrum);
    if (!editSpectrum)
        return std::nullopt;
    MindmapLocalCacheRecord record;
    if (!version.is_null())
        record.spectrumVersion = version.get<std::int64_t>();
    record.editSpectrum = std::move(editSpectrum);
    // Only the literal true counts; a missing key, false or the string "true" leaves
    // matchesServer.
    if (small(slices.unsynced) == Json(true))
        record.sync = MindmapDraftSync::unsynced;
    return record;
}

// The id is followed at once by `.replaced-`, so the prefix of spectrum 1 does not match files of
// spectrum 12.
QString replacedPrefix(std::int64_t spectrumId) {
    return QStringLiteral("spectrum_%1.replaced-").arg(spectrumId);
}

// A replaced draft's name: its time and its counter (1 without one), by which they sort.
struct ReplacedName {
    QString fileName;
    QString stamp;
    int counter = 1;
};

std::vector<ReplacedName> replacedNames(const QString &directory, std::int64_t spectrumId) {
    // The wildcard below only narrows the listing; this pattern decides. A file such as
    // `spectrum_7.replaced-old.json` passes the wildcard but not the pattern, and is thus neither
    // listed nor deleted.
    const QRegularExpression pattern(
        QStringLiteral("^%1(\\d{8}-\\d{6})(?:-(\\d+))?\\.json$")
            .arg(QRegularExpression::escape(replacedPrefix(spectrumId))));
    std::vector<ReplacedName> names;
    const QStringList entries =
        QDir(directory).entryList({replacedPrefix(spectrumId) + QStringLiteral("*.json")},
                                  QDir::Files | QDir::Hidden | QDir::System);
    for (const QString &entry : entries) {
        const QRegularExpressionMatch match = pattern.match(entry);
        if (!match.hasMatch())
            continue;
        names.push_back({entry, match.captured(1),
                         match.captured(2).isEmpty() ? 1 : match.captured(2).toInt()});
    }
    // The stamps have a fixed width, so comparing them as text orders them by time. Counters are
    // compared as numbers, which puts -10 after -9.
    std::sort(names.begin(), names.end(), [](const ReplacedName &a, const ReplacedName &b) {
        return a.stamp != b.stamp ? a.stamp < b.stamp : a.counter < b.counter;
    });
    return names;
}

}  // namespace

MindmapLocalCacheRepository::MindmapLocalCacheRepository()
    : MindmapLocalCacheRepository(
          QStandardPaths::writableLocation(QStandardPaths::AppDataLocation)) {}

MindmapLocalCacheRepository::MindmapLocalCacheRepository(QString appSupportDirectory, Now now)
    : appSupportDirectory_(std::move(appSupportDirectory))
    , now_(now ? std::move(now) : Now([] { return std::chrono::system_clock::now(); })) {}

// Checked on each call, so a folder deleted while the program runs is made again. The draft paths
// are built through here, so even read and draftFileExists may create the folder.
QString MindmapLocalCacheRepository::directoryPath() const {
    const QString directory = appSupportDirectory_ + QStringLiteral("/mindmap_local_cache");
    if (!QFileInfo::exists(directory))
        QDir().mkpath(directory);
    return directory;
}

QString MindmapLocalCacheRepository::filePath(std::int64_t spectrumId) const {
    return directoryPath() + QStringLiteral("/spectrum_%1.json").arg(spectrumId);
}

QString MindmapLocalCacheRepository::formatSavedAt(std::chrono::system_clock::time_point moment) {
    const auto sinceEpoch =
        std::chrono::duration_cast<std::chrono::microseconds>(moment.time_since_epoch()).count();
    // The microseconds within the millisecond, also for moments before 1970.
    const auto micros = ((sinceEpoch % 1000) + 1000) % 1000;
    QString text = localDateTime(moment).toString(QStringLiteral("yyyy-MM-dd'T'HH:mm:ss.zzz"));
    // Pads to three digits: 5007 microseconds past a second give `.005` from the milliseconds and
    // then `007`, where an unpadded 7 would read as `.0057`.
    if (micros != 0)
        text += QStringLiteral("%1").arg(micros, 3, 10, QLatin1Char('0'));
    return text;
}

bool MindmapLocalCacheRepository::isValidSavedAt(const QString &text) {
    // A date, optionally a time of day (minutes, seconds and a fraction each optional), and
    // optionally "Z" or an offset; the basic forms without separators too.
    static const QRegularExpression pattern(
        QStringLiteral("^([+-]?\\d{4,6})-?(\\d\\d)-?(\\d\\d)"
                       "(?:[ T](\\d\\d)(?::?(\\d\\d)(?::?(\\d\\d)(?:[.,](\\d+))?)?)?"
                       "( ?[zZ]| ?[-+]\\d\\d(?::?\\d\\d)?)?)?$"));
    const QRegularExpressionMatch match = pattern.match(text);
    if (!match.hasMatch())
        return false;
    // The pattern checks digits only; QDate refuses days such as 2026-02-30.
    const QDate date(match.captured(1).toInt(), match.captured(2).toInt(),
                     match.captured(3).toInt());
    if (!date.isValid())
        return false;
    // Parts left out count as 0, and the last line refuses hour 24 and second 60. The offset is
    // checked for its shape alone.
    const int hour = match.captured(4).isEmpty() ? 0 : match.captured(4).toInt();
    const int minute = match.captured(5).isEmpty() ? 0 : match.captured(5).toInt();
    const int second = match.captured(6).isEmpty() ? 0 : match.captured(6).toInt();
    return hour < 24 && minute < 60 && second < 60;
}

QCoro::Task<> MindmapLocalCacheRepository::write(
    std::shared_ptr<protocol::EditSpectrum> editSpectrum, std::int64_t spectrumId,
    std::optional<std::int64_t> spectrumVersion, MindmapDraftSync sync) const {
    // Being a coroutine, write delivers this and later exceptions to whoever awaits its task, not
    // at the call itself.
    if (!editSpectrum)
        throw std::invalid_argument("MindmapLocalCacheRepository.write: no edit spectrum");
    const QString savedAt = formatSavedAt(now_());
    // The hand-built text needs no escaping: the values put in are integers, null and the date
    // text. With id 7 and no version it starts
    // `{"schemaVersion":2,"spectrumId":7,"spectrumVersion":null`.
    std::string text = "{\"schemaVersion\":" + std::to_string(schemaVersion) +
                       ",\"spectrumId\":" + std::to_string(spectrumId) + ",\"spectrumVersion\":" +
                       (spectrumVersion ? std::to_string(*spectrumVersion) : "null") +
                       ",\"savedAt\":\"" + savedAt.toStdString() + "\",\"editSpectrum\":";
    text += protocol::encodeJson(editSpectrum);
    // Written only when true: a draft that matches the server reads the same to older builds.
    if (sync == MindmapDraftSync::unsynced)
        text += ",\"unsynced\":true";
    text += '}';
    // The text is complete before the old file is touched, so a failure while encoding leaves the
    // previous draft in place.
    replaceFile(filePath(spectrumId), text);
    co_return;
}

QCoro::Task<std::optional<MindmapLocalCacheRecord>>
MindmapLocalCacheRepository::read(std::int64_t spectrumId) const {
    std::optional<MindmapLocalCacheRecord> record;
    try {
        QFile file(filePath(spectrumId));
        if (file.exists() && file.open(QIODevice::ReadOnly)) {
            const QByteArray text = file.readAll();
            file.close();
            if (!text.isEmpty())
                record = decodeDraft(std::string_view(text.constData(), std::size_t(text.size())),
                                     spectrumId);
        }
    } catch (...) {
        // Any failure on the way reads as no draft.
        record.reset();
    }
    co_return record;
}

// Together with read this tells a damaged draft, which exists but reads as none, from a missing
// one.
bool MindmapLocalCacheRepository::draftFileExists(std::int64_t spectrumId) const {
    return QFileInfo::exists(filePath(spectrumId));
}

void MindmapLocalCacheRepository::remove(std::int64_t spectrumId) const {
    const QString path = filePath(spectrumId);
    QFile file(path);
    if (file.exists() && !file.remove())
        throw MindmapLocalCacheError(QStringLiteral("Cannot remove %1: %2")
                                         .arg(native(path), file.errorString())
                                         .toStdString(),
                                     file.errorString());
    // Syncing the folder is meant to make the deletion itself durable; otherwise the draft could
    // be back after a power loss.
    syncDirectory(QFileInfo(path).absolutePath());
}

std::optional<QString>
MindmapLocalCacheRepository::setAsideReplacedDraft(std::int64_t spectrumId) const {
    const QString source = filePath(spectrumId);
    if (!QFileInfo::exists(source))
        return std::nullopt;
    const QString directory = directoryPath();
    const QString base = replacedPrefix(spectrumId) +
                         localDateTime(now_()).toString(QStringLiteral("yyyyMMdd-HHmmss"));
    QString target = directory + QLatin1Char('/') + base + QStringLiteral(".json");
    // Two drafts set aside within one second get the same base name, and rename could silently
    // replace the earlier file; hence the search for a free one.
    for (int counter = 2; QFileInfo::exists(target); ++counter)
        target = directory + QLatin1Char('/') + base + QStringLiteral("-%1.json").arg(counter);
    std::error_code error;
    // Source and target share a folder, so this is a change of name and copies no data. The
    // error_code overload lets a failure be reported as MindmapLocalCacheError.
    std::filesystem::rename(fsPath(source), fsPath(target), error);
    if (error) {
        const QString reason = QString::fromLocal8Bit(error.message());
        throw MindmapLocalCacheError(
            QStringLiteral("Cannot move %1 aside: %2").arg(native(source), reason).toStdString(),
            reason);
    }
    syncDirectory(directory);

    const std::vector<ReplacedName> names = replacedNames(directory, spectrumId);
    // Added on the left because names.size() - 5 would wrap around for fewer than 5 names. With 7
    // names indexes 0 and 1 go; with 3 the first test, 0 + 5 < 3, already fails. A file that
    // cannot be removed is tried again next time.
    for (std::size_t index = 0; index + keptReplacedDrafts < names.size(); ++index)
        QFile::remove(directory + QLatin1Char('/') + names[index].fileName);
    return target;
}

// Lists the folder anew on each call, so the answer shows the files as they stand after any
// pruning.
QStringList MindmapLocalCacheRepository::replacedDraftPaths(std::int64_t spectrumId) const {
    const QString directory = directoryPath();
    QStringList paths;
    for (const ReplacedName &name : replacedNames(directory, spectrumId))
        paths.push_back(directory + QLatin1Char('/') + name.fileName);
    return paths;
}

}  // namespace authoring
