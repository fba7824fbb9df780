/*
 * Converts formulas between MathEmbedData, the payload string that stores them and the Delta
 * inserts that carry the payload. A payload is bare LaTeX or a JSON object with the LaTeX and its
 * extras, and decoding takes whatever is not such an object as LaTeX. An insert holds the payload
 * under "math", either directly or inside "custom"; readers unwrap it first and then decode, while
 * the builders here write the "custom" form. The URI component functions at the end percent-encode
 * text as UTF-8 and back, and the plain-text marker of a formula relies on the encoder.
 */
#include "lib/rich_text/math_payload.h"

#include "lib/rich_text/json_text.h"

#include <QRandomGenerator>

#include <algorithm>
#include <chrono>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace rich_text {
namespace {

const char *const mathKey = "math";
const char *const customKey = "custom";

// A visual tree is carried and later canonicalised recursively: one deeper than documents may
// nest is dropped rather than risking the stack.
bool acceptableVisual(const Json &value) {
    // The null that encodeMathData writes for a missing visual is not an object, so it reads back
    // as missing.
    return value.is_object() && nestingDepth(value) <= std::size_t(delta::maxValueNesting);
}

// Object keys in ascending UTF-16 code-unit order at every depth; lists keep their order.
Json canonical(const Json &value) {
    // Recursion is bounded: the outside caller passes a visual that decodeMathData has already
    // checked for depth.
    if (value.is_object()) {
        // UTF-16 order differs from the byte order of UTF-8: U+1F600 starts with the unit D83D and
        // sorts before U+FF5E here, but after it by bytes. The pointers refer into value, which
        // outlives them.
        std::vector<std::pair<std::u16string, const Json::object_t::value_type *>> entries;
        entries.reserve(value.size());
        for (const auto &entry : value.get_ref<const Json::object_t &>())
            entries.emplace_back(jsonText(entry.first).toStdU16String(), &entry);
        std::sort(entries.begin(), entries.end(),
                  [](const auto &a, const auto &b) { return a.first < b.first; });
        Json result = Json::object();
        for (const auto &[sortKey, entry] : entries)
            result[entry->first] = canonical(entry->second);
        return result;
    }
    if (value.is_array()) {
        Json result = Json::array();
        for (const Json &item : value)
            result.push_back(canonical(item));
        return result;
    }
    return value;
}

// A member of another type counts as missing, so a number under "latex" gives none.
std::optional<QString> textMember(const Json &object, const char *key) {
    const auto found = object.find(key);
    if (found == object.end() || !found->is_string())
        return std::nullopt;
    return jsonText(found->get_ref<const std::string &>());
}

int hexDigit(QChar c) {
    const char16_t u = c.unicode();
    if (u >= '0' && u <= '9')
        return u - '0';
    if (u >= 'a' && u <= 'f')
        return u - 'a' + 10;
    if (u >= 'A' && u <= 'F')
        return u - 'A' + 10;
    return -1;
}

// The byte of the escape at text[at] ("%XX"); -1 when there is none.
int escapedByte(QStringView text, qsizetype at) {
    // Both digits must lie inside the text: "%4" at the end is no escape.
    if (at + 2 >= text.size() || text[at] != u'%')
        return -1;
    const int high = hexDigit(text[at + 1]);
    const int low = hexDigit(text[at + 2]);
    // "%4A" is 4 * 16 + 10 = 74.
    return high < 0 || low < 0 ? -1 : high * 16 + low;
}

}  // namespace

QString MathEmbedData::generateId() {
    // One generator for all ids, seeded once; ids need to differ, not to be unpredictable.
    static std::mutex lock;
    static QRandomGenerator generator(QRandomGenerator::system()->generate());
    quint32 draw = 0;
    {
        // The generator is shared by all threads and each draw changes its state, so only the draw
        // needs the lock.
        const std::lock_guard guard(lock);
        // The bound is exclusive, so draws run from 0 to 0xfffe. Ids made in the same microsecond
        // differ by this part alone.
        draw = generator.bounded(0xffffu);
    }
    const auto micros = std::chrono::duration_cast<std::chrono::microseconds>(
                            std::chrono::system_clock::now().time_since_epoch())
                            .count();
    return QString::number(qint64(micros)) + u'_' + QString::number(draw, 16);
}

QString encodeMathData(const MathEmbedData &data) {
    // A formula without extras is stored as its plain LaTeX; one extra is enough to switch to the
    // JSON form.
    if (!data.fontSize && !data.visual && !data.templateId)
        return data.latex;
    Json object = Json::object();
    object["latex"] = data.latex.toStdString();
    // Missing extras are written as null, so the object has the same four keys each time.
    object["fontSize"] = data.fontSize ? Json(*data.fontSize) : Json();
    object["visual"] = data.visual ? *data.visual : Json();
    object["templateId"] = data.templateId ? Json(data.templateId->toStdString()) : Json();
    return QString::fromStdString(compactJson(object));
}

// Has no failure result: "x^2" does not parse and "12" parses to a number, so both are taken as
// LaTeX.
MathEmbedData decodeMathData(const QString &payload) {
    MathEmbedData data;
    const std::optional<Json> parsed = parseJson(payload);
    if (!parsed || !parsed->is_object()) {
        data.latex = payload;
        return data;
    }
    std::optional<QString> latex = textMember(*parsed, "latex");
    // An object without a text "latex" is kept whole as the formula, so nothing of the payload is
    // lost.
    if (!latex) {
        data.latex = payload;
        return data;
    }
    data.latex = std::move(*latex);
    // Null or text leaves the size unset; an integer such as 14 is read as 14.0.
    if (const auto size = parsed->find("fontSize"); size != parsed->end() && size->is_number())
        data.fontSize = size->get<double>();
    if (const auto visual = parsed->find("visual");
        visual != parsed->end() && acceptableVisual(*visual))
        data.visual = *visual;
    data.templateId = textMember(*parsed, "templateId");
    return data;
}

// Brings payloads that mean the same to one value: the text x and the object {"latex":"x"} both
// give x with three nulls, and the order of keys inside the visual makes no difference.
Json normalizeMathEmbedData(const QString &payload) {
    const MathEmbedData data = decodeMathData(payload);
    Json result = Json::object();
    result["fontSize"] = data.fontSize ? Json(*data.fontSize) : Json();
    result["latex"] = data.latex.toStdString();
    result["templateId"] = data.templateId ? Json(data.templateId->toStdString()) : Json();
    result["visual"] = data.visual ? canonical(*data.visual) : Json();
    return result;
}

std::optional<QString> extractMathRawFromInsert(const Json &value) {
    if (!value.is_object())
        return std::nullopt;
    // A text "math" wins over "custom"; with another type there, the search goes on to "custom".
    if (std::optional<QString> bare = textMember(value, mathKey))
        return bare;
    const auto custom = value.find(customKey);
    if (custom == value.end())
        return std::nullopt;
    // The usual form from buildLegacySafeMathInsert: "custom" holds JSON text, which has to be
    // parsed before its "math" can be read.
    if (custom->is_string()) {
        const std::optional<Json> inner = parseJson(custom->get_ref<const std::string &>());
        if (!inner || !inner->is_object())
            return std::nullopt;
        return textMember(*inner, mathKey);
    }
    if (custom->is_object())
        return textMember(*custom, mathKey);
    return std::nullopt;
}

// None means that the insert carries no formula; once a payload is found, decoding it succeeds.
std::optional<MathEmbedData> decodeMathInsert(const Json &value) {
    const std::optional<QString> payload = extractMathRawFromInsert(value);
    if (!payload)
        return std::nullopt;
    return decodeMathData(*payload);
}

Json buildLegacySafeMathInsert(const QString &latex, std::optional<double> fontSize,
                               std::optional<QString> templateId, std::optional<Json> visual) {
    MathEmbedData data;
    data.latex = latex;
    data.fontSize = fontSize;
    data.visual = std::move(visual);
    // With an id present in every case, encodeMathData takes its JSON form here, even for plain
    // LaTeX.
    data.templateId = templateId ? std::move(templateId) : MathEmbedData::generateId();
    Json envelope = Json::object();
    // The data is encoded twice: the payload is JSON text inside the envelope, and the envelope
    // becomes JSON text under "custom". extractMathRawFromInsert and decodeMathData undo one layer
    // each.
    envelope[mathKey] = encodeMathData(data).toStdString();
    Json insert = Json::object();
    insert[customKey] = compactJson(envelope);
    return insert;
}

Json buildMathBlockEmbed(const QString &latex, std::optional<double> fontSize,
                         std::optional<Json> visual, std::optional<QString> templateId) {
    // The last two arguments change places: this function takes the visual before the template id,
    // the one it calls takes them the other way round.
    return buildLegacySafeMathInsert(latex, fontSize, std::move(templateId), std::move(visual));
}

std::optional<MathEmbedData> decodeMathFromEmbeddable(const std::string &type, const Json &data) {
    if (type == mathKey)
        return data.is_string() ? std::optional(decodeMathData(jsonText(data.get<std::string>())))
                                : std::nullopt;
    if (type != customKey)
        return std::nullopt;
    // Rebuilds the insert with its single key, so that text and object values are told apart in
    // one place.
    return decodeMathInsert(Json{{customKey, data}});
}

QString encodeMathPlainText(const QString &latex) {
    // Encoding escapes the brackets, so LaTeX containing "]]" cannot end the marker early: "a]]"
    // becomes [[math:a%5D%5D]].
    return QStringLiteral("[[math:") + encodeUriComponent(latex) + QStringLiteral("]]");
}

QString encodeUriComponent(QStringView text) {
    static const char hex[] = "0123456789ABCDEF";
    static const QStringView unreserved = u"-_.!~*'()";
    QString out;
    out.reserve(text.size());
    const auto escape = [&out](unsigned byte) {
        out += u'%';
        out += QLatin1Char(hex[byte >> 4]);
        out += QLatin1Char(hex[byte & 0xF]);
    };
    // Works on code points, not units: a surrogate pair is joined first, since UTF-8 encodes it as
    // one sequence of four bytes.
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
            unreserved.contains(QChar(c))) {
            out += QChar(c);
            continue;
        }
        char32_t point = c;
        // A surrogate without its partner is encoded as U+FFFD, "%EF%BF%BD". For the pair D83D
        // DE00 the sum is 0x10000 + 0xF400 + 0x200 = 0x1F600, and ++i skips the second half.
        if (c >= 0xD800 && c <= 0xDFFF) {
            point = 0xFFFD;
            if (c <= 0xDBFF && i + 1 < text.size() && text[i + 1].isLowSurrogate())
                point = 0x10000 + ((char32_t(c) - 0xD800) << 10) + (text[++i].unicode() - 0xDC00);
        }
        if (point < 0x80) {
            escape(point);
        } else if (point < 0x800) {
            // U+00E9 gives 0xC0 | 3 and 0x80 | 0x29, written "%C3%A9".
            escape(0xC0 | (point >> 6));
            escape(0x80 | (point & 0x3F));
        } else if (point < 0x10000) {
            escape(0xE0 | (point >> 12));
            escape(0x80 | ((point >> 6) & 0x3F));
            escape(0x80 | (point & 0x3F));
        } else {
            escape(0xF0 | (point >> 18));
            escape(0x80 | ((point >> 12) & 0x3F));
            escape(0x80 | ((point >> 6) & 0x3F));
            escape(0x80 | (point & 0x3F));
        }
    }
    return out;
}

// Strict: one malformed escape or invalid UTF-8 sequence gives none for the whole text. Characters
// outside escapes are copied as they are, so '+' stays '+'.
std::optional<QString> decodeUriComponent(QStringView text) {
    QString out;
    out.reserve(text.size());
    qsizetype i = 0;
    while (i < text.size()) {
        if (text[i] != u'%') {
            out += text[i++];
            continue;
        }
        const int lead = escapedByte(text, i);
        if (lead < 0)
            return std::nullopt;
        i += 3;
        if (lead < 0x80) {
            out += QChar(char16_t(lead));
            continue;
        }
        int following = 0;
        char32_t point = 0;
        // The smallest code point that needs this many bytes. It rules out overlong forms:
        // "%C0%AF" yields 0x2F, below 0x80, and is refused.
        char32_t least = 0;
        if ((lead & 0xE0) == 0xC0) {
            following = 1;
            point = lead & 0x1F;
            least = 0x80;
        } else if ((lead & 0xF0) == 0xE0) {
            following = 2;
            point = lead & 0x0F;
            least = 0x800;
        } else if ((lead & 0xF8) == 0xF0) {
            following = 3;
            point = lead & 0x07;
            least = 0x10000;
        } else {
            return std::nullopt;
        }
        // Each continuation byte must be an escape of its own with 10 as its top bits, so "%C3A9"
        // is refused.
        for (int k = 0; k < following; ++k) {
            const int byte = escapedByte(text, i);
            if (byte < 0 || (byte & 0xC0) != 0x80)
                return std::nullopt;
            point = (point << 6) | char32_t(byte & 0x3F);
            i += 3;
        }
        if (point < least || point > 0x10FFFF || (point >= 0xD800 && point <= 0xDFFF))
            return std::nullopt;
        // Not through fromUcs4, which would take a U+FEFF for a byte-order mark and drop it.
        if (point < 0x10000) {
            out += QChar(char16_t(point));
        } else {
            // Code points above U+FFFF take two UTF-16 units, the high surrogate first.
            out += QChar(QChar::highSurrogate(point));
            out += QChar(QChar::lowSurrogate(point));
        }
    }
    return out;
}

}  // namespace rich_text
