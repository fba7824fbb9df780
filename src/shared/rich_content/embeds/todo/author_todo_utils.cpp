/*
 * Reads to-do marks out of stored documents. Text is decoded to a Delta, its insert operations are
 * walked with a running offset, and the embeds go through readAuthorTodoInsert, which leans on the
 * lenient value readers for its fields. Counting and locating both build on that walk, so they
 * agree on what a mark is. The timestamp functions turn creation times to and from text, and the
 * author hash stands apart from the rest. Apart from compiled patterns, nothing is kept between
 * calls.
 */
#include "shared/rich_content/embeds/todo/author_todo_utils.h"

#include "lib/rich_text/json_text.h"

#include <QRegularExpression>

#include <cmath>
#include <limits>

namespace rich_content {
namespace {

// Past this depth a value is not turned into text: writing it would recurse that deep.
constexpr std::size_t maxTextFormDepth = 64;

}  // namespace

std::optional<QString> todoTextForm(const Json &value) {
    if (value.is_null())
        return std::nullopt;
    if (value.is_string())
        return QString::fromStdString(value.get<std::string>());
    // Depth is measured before writing, as the writer recurses; numbers and booleans have no depth
    // and skip the test.
    if (value.is_structured() && rich_text::nestingDepth(value) > maxTextFormDepth)
        return std::nullopt;
    return QString::fromStdString(rich_text::compactJson(value));
}

namespace {

// The pointer leads into the given object and is valid only while that object lives unchanged. A
// key that holds null gives a non-null pointer to a null value, so callers must tell the two
// apart.
const Json *member(const Json &object, const char *key) {
    if (!object.is_object())
        return nullptr;
    const auto found = object.find(key);
    return found == object.end() ? nullptr : &*found;
}

}  // namespace

std::optional<TodoTimestamp> parseTodoTimestamp(QStringView text) {
    // Groups 1 to 3 are the date, 4 to 7 the time and fraction, 8 the zone. Time and zone are
    // optional, and a fraction needs seconds before it.
    static const QRegularExpression pattern(QStringLiteral(
        R"(^(\d{4})-(\d{2})-(\d{2})(?:[T ](\d{2}):(\d{2})(?::(\d{2})(?:[.,](\d{1,9}))?)?)?)"
        R"(\s?(Z|z|[+-]\d{2}(?::?\d{2})?)?$)"));
    const QString trimmed = text.trimmed().toString();
    if (trimmed.isEmpty())
        return std::nullopt;
    const QRegularExpressionMatch match = pattern.match(trimmed);
    if (!match.hasMatch())
        return std::nullopt;
    const QDate date(match.captured(1).toInt(), match.captured(2).toInt(),
                     match.captured(3).toInt());
    // Padded and cut to six digits: "5" becomes "500000", or 500 ms, and "1234567" becomes
    // "123456", or 123 ms and 456 µs. Further digits are dropped, not rounded.
    const QString fraction = (match.captured(7) + QStringLiteral("000000")).left(6);
    // Groups that did not take part read as 0, so a date alone means midnight.
    const QTime time(match.captured(4).toInt(), match.captured(5).toInt(),
                     match.captured(6).toInt(), fraction.left(3).toInt());
    // The pattern checks digits, not the calendar: "2024-02-30" or hour 25 gets this far and is
    // refused here.
    if (!date.isValid() || !time.isValid())
        return std::nullopt;
    TodoTimestamp result;
    result.microseconds = fraction.mid(3).toInt();
    const QString zone = match.captured(8);
    if (zone.isEmpty()) {
        result.time = QDateTime(date, time, Qt::LocalTime);
    } else {
        result.time = QDateTime(date, time, Qt::UTC);
        // A lone "Z" needs no shift. With an offset the clock time is first taken as UTC and then
        // moved back: 12:00+08:00 has offset 28800 s and becomes 04:00 UTC.
        if (zone.size() > 1) {
            // Without the colon "+08:00" and "+0800" are cut alike; for "+08" the minutes are
            // empty and read as 0.
            const QString digits = QString(zone).remove(u':');
            const int sign = digits.front() == u'-' ? -1 : 1;
            const int offset = digits.mid(1, 2).toInt() * 3600 + digits.mid(3, 2).toInt() * 60;
            result.time = result.time.addSecs(-sign * offset);
        }
    }
    if (!result.time.isValid())
        return std::nullopt;
    return result;
}

QString formatTodoTimestamp(const TodoTimestamp &timestamp) {
    QString text = timestamp.time.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz"));
    // Padded to three digits so that they extend the milliseconds: .123 with 7 µs is written
    // .123007, which parseTodoTimestamp splits back into 123 and 7.
    if (timestamp.microseconds != 0)
        text += QStringLiteral("%1").arg(timestamp.microseconds, 3, 10, QLatin1Char('0'));
    if (timestamp.time.timeSpec() == Qt::UTC)
        text += u'Z';
    return text;
}

TodoTimestamp currentTodoTimestamp() {
    return {QDateTime::currentDateTime(), 0};
}

std::optional<std::int64_t> readTodoInteger(const Json &value) {
    if (value.is_number_integer()) {
        // An unsigned value above the signed maximum would turn negative in the conversion below,
        // so it gives none.
        if (value.is_number_unsigned() &&
            value.get<std::uint64_t>() > std::uint64_t(std::numeric_limits<std::int64_t>::max()))
            return std::nullopt;
        return value.get<std::int64_t>();
    }
    if (value.is_number_float()) {
        // The fraction is cut toward zero: 3.9 gives 3 and -3.9 gives -3. The limit of 9.2e18 lies
        // just under 2^63, so the cast that follows is in range.
        const double number = std::trunc(value.get<double>());
        // Outside the integers' range (and NaN) there is no integer to give.
        if (!(number >= -9.2e18 && number <= 9.2e18))
            return std::nullopt;
        return std::int64_t(number);
    }
    if (value.is_string()) {
        // The pattern is stricter than toLongLong, which would skip surrounding spaces. "+5" reads
        // as 5, "3.0" gives none, and so does a run of digits too long for 64 bits.
        static const QRegularExpression integer(QStringLiteral(R"(^[+-]?\d+$)"));
        const QString text = QString::fromStdString(value.get<std::string>());
        if (!integer.match(text).hasMatch())
            return std::nullopt;
        bool ok = false;
        const qlonglong read = text.toLongLong(&ok);
        if (ok)
            return read;
    }
    return std::nullopt;
}

// Numbers and other spellings, such as 1 or "True", give none; readAuthorTodoInsert then takes the
// mark as unresolved.
std::optional<bool> readTodoBoolean(const Json &value) {
    if (value.is_boolean())
        return value.get<bool>();
    if (value.is_string()) {
        const std::string &text = value.get_ref<const std::string &>();
        if (text == "true")
            return true;
        if (text == "false")
            return false;
    }
    return std::nullopt;
}

std::optional<Json> readTodoObject(const Json &value) {
    if (value.is_object())
        return value;
    if (value.is_string() && !value.get_ref<const std::string &>().empty()) {
        std::optional<Json> parsed = rich_text::parseJson(value.get_ref<const std::string &>());
        if (parsed && parsed->is_object())
            return parsed;
    }
    return std::nullopt;
}

std::optional<AuthorTodoData> readAuthorTodoInsert(const Json &insertValue) {
    if (!insertValue.is_object())
        return std::nullopt;
    std::optional<Json> holder;
    // In the bare form the insert itself is the holder. A null under the key does not count as
    // bare, so the custom envelope is still tried.
    if (const Json *bare = member(insertValue, authorTodoType); bare && !bare->is_null()) {
        holder = insertValue;
    } else {
        const Json *custom = member(insertValue, "custom");
        if (!custom)
            return std::nullopt;
        // Both the envelope and the payload inside it may be JSON text, so each goes through
        // readTodoObject.
        holder = readTodoObject(*custom);
        if (!holder || holder->empty())
            return std::nullopt;
    }
    const Json *inner = member(*holder, authorTodoType);
    if (!inner)
        return std::nullopt;
    const std::optional<Json> payload = readTodoObject(*inner);
    if (!payload)
        return std::nullopt;

    AuthorTodoData data;
    // A numeric id 42 becomes the text "42". The id is the one field a mark cannot do without:
    // missing, null or blank, it makes the whole insert no mark.
    if (const Json *id = member(*payload, "id"))
        data.id = todoTextForm(*id).value_or(QString()).trimmed();
    if (data.id.isEmpty())
        return std::nullopt;
    if (const Json *typeId = member(*payload, "type_id"))
        data.typeId = readTodoInteger(*typeId).value_or(0);
    if (const Json *content = member(*payload, "content"))
        data.content = todoTextForm(*content).value_or(QString()).trimmed();
    if (const Json *resolved = member(*payload, "is_resolved"))
        data.isResolved = readTodoBoolean(*resolved).value_or(false);
    // An unreadable time leaves createdAt unset and keeps the mark.
    if (const Json *created = member(*payload, "created_at"); created && created->is_string())
        data.createdAt =
            parseTodoTimestamp(QString::fromStdString(created->get_ref<const std::string &>()));
    return data;
}

delta::Delta decodeDeltaFromJsonString(const std::optional<QString> &text) {
    if (!text || text->trimmed().isEmpty())
        return {};
    // A well-formed document goes through the streaming reader; only one it refuses takes the
    // lenient road through a JSON tree, several times slower.
    const QByteArray utf8 = text->toUtf8();
    if (std::optional<delta::Delta> read =
            delta::Delta::tryFromJsonText(std::string_view(utf8.constData(), utf8.size())))
        return std::move(*read);
    const std::optional<Json> parsed = rich_text::parseJson(*text);
    if (!parsed)
        return {};
    // Points into parsed, which therefore has to outlive the copying loop below.
    const Json *list = nullptr;
    if (parsed->is_array())
        list = &*parsed;
    else if (const Json *ops = member(*parsed, "ops"); ops && ops->is_array())
        list = ops;
    if (!list)
        return {};
    Json objects = Json::array();
    for (const Json &element : *list)
        if (element.is_object())
            objects.push_back(element);
    // Objects that still do not form valid operations may make fromJson throw; the document then
    // counts as empty.
    try {
        return delta::Delta::fromJson(objects, delta::Delta::Shapes::listOnly);
    } catch (...) {
        return {};
    }
}

std::vector<AuthorTodoDeltaEntry> extractAuthorTodoEntriesFromDelta(const delta::Delta &document) {
    std::vector<AuthorTodoDeltaEntry> entries;
    // Counts the length of insert operations alone. An entry is stored before its own length is
    // added, so it holds the mark's start: after a text of length 2 the mark is at 2. Embeds that
    // are no marks still move the offset on.
    qsizetype offset = 0;
    for (const delta::Op &op : document.ops()) {
        if (!op.isInsert())
            continue;
        if (op.isEmbed()) {
            if (std::optional<AuthorTodoData> mark = readAuthorTodoInsert(op.embed.get()))
                entries.push_back({std::move(*mark), offset});
        }
        offset += op.length();
    }
    return entries;
}

std::vector<AuthorTodoDeltaEntry>
extractAuthorTodoEntriesFromDeltaJson(const std::optional<QString> &text) {
    return extractAuthorTodoEntriesFromDelta(decodeDeltaFromJsonString(text));
}

int countUnresolvedTodosInDelta(const delta::Delta &document) {
    int count = 0;
    for (const AuthorTodoDeltaEntry &entry : extractAuthorTodoEntriesFromDelta(document))
        count += entry.data.isResolved ? 0 : 1;
    return count;
}

std::optional<qsizetype> findTodoOffsetInDelta(const delta::Delta &document, const QString &id) {
    // The ids of the marks were trimmed when read, so trimming this side is enough for an exact
    // comparison.
    const QString wanted = id.trimmed();
    if (wanted.isEmpty())
        return std::nullopt;
    for (const AuthorTodoDeltaEntry &entry : extractAuthorTodoEntriesFromDelta(document))
        if (entry.data.id == wanted)
            return entry.offset;
    return std::nullopt;
}

// The text is hashed as given, so case and braces change the result. An empty text returns the
// offset basis as a signed number, -2128831035.
std::int32_t todoAuthorIdHash(const QString &authorIdText) {
    std::uint32_t hash = 0x811C9DC5u;
    for (const char byte : authorIdText.toUtf8()) {
        // char may be signed; without the cast a byte from 0x80 up would be sign-extended and
        // disturb the upper 24 bits as well. The unsigned product wraps modulo 2^32, as the hash
        // requires.
        hash ^= std::uint8_t(byte);
        hash *= 0x01000193u;
    }
    return std::int32_t(hash);
}

}  // namespace rich_content
