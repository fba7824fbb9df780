#include "protocol/serializer/json_reader.h"

#include "protocol/values/errors.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstring>
#include <optional>
#include <system_error>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace protocol {
// From value_codec.h, whose JSON header this file does without.
QUuid parseUuid(std::string_view text);
}  // namespace protocol

namespace protocol::detail {
namespace {

constexpr std::string_view classNameKey = "__className__";
constexpr std::string_view byteOrderMark = "\xEF\xBB\xBF";

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

#if defined(__SSE2__)
// A bit for each of 16 bytes that a text cannot copy as it is: a quote, a backslash, a control
// character or any byte of a multi-byte sequence (signed, those compare below the blank).
unsigned specialBytes(__m128i bytes) {
    const __m128i quote = _mm_cmpeq_epi8(bytes, _mm_set1_epi8('"'));
    const __m128i backslash = _mm_cmpeq_epi8(bytes, _mm_set1_epi8('\\'));
    const __m128i low = _mm_cmplt_epi8(bytes, _mm_set1_epi8(0x20));
    return unsigned(_mm_movemask_epi8(_mm_or_si128(_mm_or_si128(quote, backslash), low)));
}
#endif

// One UTF-8 sequence of two to four bytes at `at`, checked as the JSON parser checks it (no
// overlong forms, no surrogates, nothing past U+10FFFF): its length, or 0 when it is malformed.
[[gnu::always_inline]] inline int utf8Sequence(const char *at, const char *end, char32_t &point) {
    const auto *p = reinterpret_cast<const unsigned char *>(at);
    const std::ptrdiff_t available = end - at;
    const unsigned lead = p[0];
    if (lead >= 0xE0 && lead <= 0xEF) {
        if (available < 3)
            return 0;
        const unsigned low = lead == 0xE0 ? 0xA0 : 0x80;
        const unsigned high = lead == 0xED ? 0x9F : 0xBF;
        if (p[1] < low || p[1] > high || (p[2] & 0xC0) != 0x80)
            return 0;
        point = char32_t((lead & 0x0F) << 12 | (p[1] & 0x3F) << 6 | (p[2] & 0x3F));
        return 3;
    }
    if (lead >= 0xC2 && lead <= 0xDF) {
        if (available < 2 || (p[1] & 0xC0) != 0x80)
            return 0;
        point = char32_t((lead & 0x1F) << 6 | (p[1] & 0x3F));
        return 2;
    }
    if (lead >= 0xF0 && lead <= 0xF4) {
        if (available < 4)
            return 0;
        const unsigned low = lead == 0xF0 ? 0x90 : 0x80;
        const unsigned high = lead == 0xF4 ? 0x8F : 0xBF;
        if (p[1] < low || p[1] > high || (p[2] & 0xC0) != 0x80 || (p[3] & 0xC0) != 0x80)
            return 0;
        point = char32_t((lead & 0x07) << 18 | (p[1] & 0x3F) << 12 | (p[2] & 0x3F) << 6 |
                         (p[3] & 0x3F));
        return 4;
    }
    return 0;
}

bool readHex4(const char *&p, const char *end, char16_t &unit) {
    if (end - p < 4)
        return false;
    unsigned value = 0;
    for (int index = 0; index < 4; ++index, ++p) {
        const char c = *p;
        unsigned digit = 0;
        if (c >= '0' && c <= '9')
            digit = unsigned(c - '0');
        else if (c >= 'a' && c <= 'f')
            digit = unsigned(c - 'a' + 10);
        else if (c >= 'A' && c <= 'F')
            digit = unsigned(c - 'A' + 10);
        else
            return false;
        value = value * 16 + digit;
    }
    unit = char16_t(value);
    return true;
}

// Decodes the escape at p (a backslash) into one or two UTF-16 units and moves p past it; 0 when
// the parser would refuse it (a lone surrogate included).
int readEscape(const char *&p, const char *end, char16_t *out) {
    ++p;
    if (p >= end)
        return 0;
    const char kind = *p++;
    switch (kind) {
    case '"':
    case '\\':
    case '/':
        *out = char16_t(kind);
        return 1;
    case 'b':
        *out = u'\b';
        return 1;
    case 'f':
        *out = u'\f';
        return 1;
    case 'n':
        *out = u'\n';
        return 1;
    case 'r':
        *out = u'\r';
        return 1;
    case 't':
        *out = u'\t';
        return 1;
    case 'u':
        break;
    default:
        return 0;
    }
    char16_t unit = 0;
    if (!readHex4(p, end, unit) || (unit >= 0xDC00 && unit <= 0xDFFF))
        return 0;
    if (unit < 0xD800 || unit > 0xDBFF) {
        *out = unit;
        return 1;
    }
    char16_t second = 0;
    if (end - p < 2 || p[0] != '\\' || p[1] != 'u')
        return 0;
    p += 2;
    if (!readHex4(p, end, second) || second < 0xDC00 || second > 0xDFFF)
        return 0;
    out[0] = unit;
    out[1] = second;
    return 2;
}

void appendUtf8(std::string &out, char32_t point) {
    if (point < 0x80) {
        out += char(point);
    } else if (point < 0x800) {
        out += char(0xC0 | point >> 6);
        out += char(0x80 | (point & 0x3F));
    } else if (point < 0x10000) {
        out += char(0xE0 | point >> 12);
        out += char(0x80 | (point >> 6 & 0x3F));
        out += char(0x80 | (point & 0x3F));
    } else {
        out += char(0xF0 | point >> 18);
        out += char(0x80 | (point >> 12 & 0x3F));
        out += char(0x80 | (point >> 6 & 0x3F));
        out += char(0x80 | (point & 0x3F));
    }
}

// The value of each hexadecimal digit of either case; 0xFF for any other character.
constexpr std::array<std::uint8_t, 256> hexDigits = [] {
    std::array<std::uint8_t, 256> digits{};
    digits.fill(0xFF);
    for (int digit = 0; digit < 10; ++digit)
        digits[std::size_t('0' + digit)] = std::uint8_t(digit);
    for (int digit = 0; digit < 6; ++digit) {
        digits[std::size_t('a' + digit)] = std::uint8_t(10 + digit);
        digits[std::size_t('A' + digit)] = std::uint8_t(10 + digit);
    }
    return digits;
}();

// The usual UUID, read without branching on each digit: 8-4-4-4-12 hexadecimal digits, a
// version digit up to 8 and a variant digit of 8, 9, a or b. Anything else (the nil and max
// UUIDs included) is left to parseUuid, whose failures are the tree path's.
bool readUsualUuid(std::string_view text, QUuid &uuid) {
    if (text.size() != 36 || text[8] != '-' || text[13] != '-' || text[18] != '-' ||
        text[23] != '-')
        return false;
    static constexpr std::uint8_t starts[16] = {0,  2,  4,  6,  9,  11, 14, 16,
                                                19, 21, 24, 26, 28, 30, 32, 34};
    std::uint8_t bytes[16];
    unsigned invalid = 0;
    for (int index = 0; index < 16; ++index) {
        const unsigned high = hexDigits[static_cast<unsigned char>(text[starts[index]])];
        const unsigned low = hexDigits[static_cast<unsigned char>(text[starts[index] + 1])];
        invalid |= high | low;
        bytes[index] = std::uint8_t(high << 4 | low);
    }
    if ((invalid & 0xF0) != 0 || (bytes[6] >> 4) > 8 || (bytes[8] & 0xC0) != 0x80)
        return false;
    uuid = QUuid(uint(bytes[0]) << 24 | uint(bytes[1]) << 16 | uint(bytes[2]) << 8 | bytes[3],
                 ushort(bytes[4] << 8 | bytes[5]), ushort(bytes[6] << 8 | bytes[7]), bytes[8],
                 bytes[9], bytes[10], bytes[11], bytes[12], bytes[13], bytes[14], bytes[15]);
    return true;
}

// The integer spelled from start to end, when it fits 64 signed bits. The parser holds such
// integers as integers (the positive ones unsigned, up to 2^64 - 1) and any other number as a
// double.
std::optional<std::int64_t> asInt64(const char *start, const char *end) {
    std::int64_t value = 0;
    if (std::from_chars(start, end, value).ec != std::errc())
        return std::nullopt;
    return value;
}

}  // namespace

JsonReader::JsonReader(std::string_view text, int levels)
    : at_(text.data())
    , end_(text.data() + text.size())
    , levels_(levels) {
    // The parser passes over a byte-order mark, and only there.
    if (text.starts_with(byteOrderMark))
        at_ += byteOrderMark.size();
    skipSpace();
}

bool readText(std::string_view text, int levels, void (*read)(JsonReader &in, void *out),
              void *out) {
    try {
        JsonReader in(text, levels);
        read(in, out);
        in.finish();
        return true;
    } catch (const GiveUp &) {
    } catch (const ProtocolError &) {
    }
    return false;
}

void JsonReader::giveUp() {
    throw GiveUp{};
}

void JsonReader::finish() {
    skipSpace();
    if (at_ != end_)
        giveUp();
}

void JsonReader::expect(char c) {
    if (at_ >= end_ || *at_ != c)
        giveUp();
    ++at_;
}

// ---- Structure ----------------------------------------------------------------------------

bool JsonReader::nextMember(bool &first, char close) {
    skipSpace();
    if (first) {
        first = false;
        if (peek() == close) {
            ++at_;
            return false;
        }
        return true;
    }
    if (at_ >= end_)
        giveUp();
    const char c = *at_++;
    if (c == close)
        return false;
    if (c != ',')
        giveUp();
    skipSpace();
    return true;
}

int JsonReader::fieldIndex(const Fields &fields, std::string_view key) {
    for (int index = 0; index < fields.count; ++index)
        if (fields.keys[index] == key)
            return index;
    return -1;
}

void JsonReader::beginRecord() {
    expect('{');
    if (--levels_ < 0)
        giveUp();
}

int JsonReader::nextField(Object &object) {
    const Fields &fields = *object.fields_;
    while (nextMember(object.first_, '}')) {
        const std::string_view key = readBytes();
        skipSpace();
        expect(':');
        skipSpace();
        // Fields usually come in declaration order, each after the one before.
        int index =
            object.next_ < fields.count && fields.keys[object.next_] == key ? object.next_ : -1;
        if (index < 0) {
            if (key == classNameKey) {
                // Another class name decodes by that name, or fails: the tree path's work.
                if (object.classNameSeen_ || peek() != '"' || readBytes() != fields.className)
                    giveUp();
                object.classNameSeen_ = true;
                continue;
            }
            index = fieldIndex(fields, key);
            if (index < 0) {
                skipValue();
                continue;
            }
        }
        // The tree keeps the last of duplicate keys; a duplicate is rare enough to leave to it.
        const std::uint64_t bit = std::uint64_t(1) << index;
        if (object.seen_ & bit)
            giveUp();
        object.seen_ |= bit;
        if (peek() == 'n') {
            readLiteral("null");  // null reads as no value
            continue;
        }
        object.present_ |= bit;
        object.next_ = index + 1;
        return index;
    }
    return -1;
}

void JsonReader::endRecord(const Object &object, std::uint64_t required) {
    if ((object.present_ & required) != required)
        giveUp();
    ++levels_;
}

bool JsonReader::readNull() {
    if (peek() != 'n')
        return false;
    readLiteral("null");
    return true;
}

void JsonReader::beginList() {
    expect('[');
}

bool JsonReader::nextItem(bool &first) {
    return nextMember(first, ']');
}

void JsonReader::beginMap() {
    expect('{');
}

bool JsonReader::nextMapKey(QString &key, bool &first) {
    if (!nextMember(first, '}'))
        return false;
    const std::string_view bytes = readBytes();
    // A class name entry sends the map through decoding by name; a key that begins with a
    // byte-order mark loses it in the tree's QString::fromStdString.
    if (bytes == classNameKey || bytes.starts_with(byteOrderMark))
        giveUp();
    key = QString::fromUtf8(bytes.data(), qsizetype(bytes.size()));
    skipSpace();
    expect(':');
    skipSpace();
    return true;
}

// ---- Scalars ------------------------------------------------------------------------------

JsonReader::Number JsonReader::readNumber() {
    const char *const start = at_;
    const char *p = at_;
    if (p < end_ && *p == '-')
        ++p;
    if (p < end_ && *p == '0') {
        ++p;
    } else if (p < end_ && *p >= '1' && *p <= '9') {
        while (p < end_ && isDigit(*p))
            ++p;
    } else {
        giveUp();
    }
    bool integer = true;
    if (p < end_ && *p == '.') {
        integer = false;
        ++p;
        if (p >= end_ || !isDigit(*p))
            giveUp();
        while (p < end_ && isDigit(*p))
            ++p;
    }
    if (p < end_ && (*p == 'e' || *p == 'E')) {
        integer = false;
        ++p;
        if (p < end_ && (*p == '+' || *p == '-'))
            ++p;
        if (p >= end_ || !isDigit(*p))
            giveUp();
        while (p < end_ && isDigit(*p))
            ++p;
    }
    at_ = p;
    return {start, p, integer};
}

void JsonReader::readLiteral(std::string_view word) {
    if (std::size_t(end_ - at_) < word.size() || std::memcmp(at_, word.data(), word.size()) != 0)
        giveUp();
    at_ += word.size();
}

void JsonReader::read(std::int64_t &value) {
    const Number number = readNumber();
    const std::optional<std::int64_t> integer =
        number.integer ? asInt64(number.start, number.end) : std::nullopt;
    if (!integer)
        giveUp();
    value = *integer;
}

void JsonReader::read(double &value) {
    const Number number = readNumber();
    // The tree holds integers as 64-bit integers and converts them; "-0" is a plain 0 there.
    if (number.integer) {
        if (const std::optional<std::int64_t> integer = asInt64(number.start, number.end)) {
            value = double(*integer);
            return;
        }
        std::uint64_t unsignedValue = 0;
        if (*number.start != '-' &&
            std::from_chars(number.start, number.end, unsignedValue).ec == std::errc()) {
            value = double(unsignedValue);
            return;
        }
    }
    // Correctly rounded, as strtod is; a value out of range is left to the tree.
    if (std::from_chars(number.start, number.end, value).ec != std::errc())
        giveUp();
}

void JsonReader::read(bool &value) {
    const char c = peek();
    if (c == 't') {
        readLiteral("true");
        value = true;
    } else if (c == 'f') {
        readLiteral("false");
        value = false;
    } else {
        // 0 and 1 also read as booleans.
        std::int64_t integer = 0;
        read(integer);
        if (integer != 0 && integer != 1)
            giveUp();
        value = integer == 1;
    }
}

void JsonReader::read(QUuid &value) {
    if (peek() != '"')
        giveUp();
    const std::string_view text = readBytes();
    if (!readUsualUuid(text, value))
        value = parseUuid(text);
}

void JsonReader::read(Timestamp &value) {
    if (peek() == '"') {
        value = Timestamp::parse(readBytes());
        return;
    }
    std::int64_t milliseconds = 0;
    read(milliseconds);
    value = Timestamp::fromMillisecondsSinceEpoch(milliseconds);
}

std::size_t JsonReader::readEnum(const std::string_view *names, std::size_t count,
                                 std::size_t fallback) {
    if (peek() != '"')
        giveUp();
    const std::string_view name = readBytes();
    for (std::size_t index = 0; index < count; ++index)
        if (names[index] == name)
            return index;
    if (fallback >= count)
        giveUp();
    return fallback;
}

// ---- Texts --------------------------------------------------------------------------------

std::string_view JsonReader::readBytes() {
    if (at_ >= end_ || *at_ != '"')
        giveUp();
    const char *const start = at_ + 1;
    const char *p = start;
    for (;;) {
#if defined(__SSE2__)
        while (end_ - p >= 16) {
            const unsigned special =
                specialBytes(_mm_loadu_si128(reinterpret_cast<const __m128i *>(p)));
            if (special != 0) {
                p += __builtin_ctz(special);
                break;
            }
            p += 16;
        }
#endif
        if (p >= end_)
            giveUp();
        const auto c = static_cast<unsigned char>(*p);
        if (c == '"') {
            at_ = p + 1;
            return {start, std::size_t(p - start)};
        }
        if (c == '\\')
            return readEscapedBytes(start, p);
        if (c < 0x20)
            giveUp();
        if (c < 0x80) {
            ++p;
            continue;
        }
        char32_t point = 0;
        const int length = utf8Sequence(p, end_, point);
        if (length == 0)
            giveUp();
        p += length;
    }
}

std::string_view JsonReader::readEscapedBytes(const char *start, const char *p) {
    bytes_.assign(start, p);
    for (;;) {
        if (p >= end_)
            giveUp();
        const auto c = static_cast<unsigned char>(*p);
        if (c == '"') {
            at_ = p + 1;
            return bytes_;
        }
        if (c == '\\') {
            char16_t units[2];
            const int count = readEscape(p, end_, units);
            if (count == 0)
                giveUp();
            appendUtf8(bytes_, count == 1 ? char32_t(units[0])
                                          : char32_t(0x10000 + ((units[0] - 0xD800) << 10) +
                                                     (units[1] - 0xDC00)));
        } else if (c < 0x20) {
            giveUp();
        } else if (c < 0x80) {
            bytes_ += char(c);
            ++p;
        } else {
            char32_t point = 0;
            const int length = utf8Sequence(p, end_, point);
            if (length == 0)
                giveUp();
            bytes_.append(p, std::size_t(length));
            p += length;
        }
    }
}

char16_t *JsonReader::growScratch(char16_t *out) {
    const std::size_t used = std::size_t(out - scratch_.get());
    const std::size_t size = std::max<std::size_t>(scratchSize_ * 2, 1024);
    auto grown = std::make_unique_for_overwrite<char16_t[]>(size);
    if (used != 0)
        std::memcpy(grown.get(), scratch_.get(), used * sizeof(char16_t));
    scratch_ = std::move(grown);
    scratchSize_ = size;
    return scratch_.get() + used;
}

void JsonReader::read(QString &value) {
    if (at_ >= end_ || *at_ != '"')
        giveUp();
    const char *p = at_ + 1;
    // One round below writes at most 31 units past `out`.
    constexpr std::size_t roundUnits = 32;
    char16_t *out = scratch_.get();
    char16_t *limit = out + scratchSize_ - std::min(scratchSize_, roundUnits);
    for (;;) {
        if (out >= limit) {
            out = growScratch(out);
            limit = scratch_.get() + scratchSize_ - roundUnits;
        }
#if defined(__SSE2__)
        if (end_ - p >= 16) {
            // Sixteen bytes widened at once; only those before the first special one count.
            const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
            const __m128i zero = _mm_setzero_si128();
            _mm_storeu_si128(reinterpret_cast<__m128i *>(out), _mm_unpacklo_epi8(bytes, zero));
            _mm_storeu_si128(reinterpret_cast<__m128i *>(out + 8), _mm_unpackhi_epi8(bytes, zero));
            const unsigned special = specialBytes(bytes);
            if (special == 0) {
                p += 16;
                out += 16;
                continue;
            }
            const int plain = __builtin_ctz(special);
            p += plain;
            out += plain;
        }
#endif
        if (p >= end_)
            giveUp();
        const auto c = static_cast<unsigned char>(*p);
        if (c < 0x80) {
            if (c == '"')
                break;
            if (c == '\\') {
                // Escaped quotes and backslashes fill texts that hold JSON (Delta documents).
                if (end_ - p >= 2 && (p[1] == '"' || p[1] == '\\')) {
                    *out++ = char16_t(p[1]);
                    p += 2;
                    continue;
                }
                const int units = readEscape(p, end_, out);
                if (units == 0)
                    giveUp();
                out += units;
                continue;
            }
            if (c < 0x20)
                giveUp();
            *out++ = char16_t(c);
            ++p;
            continue;
        }
        // A run of multi-byte sequences (Chinese text), eight at most per round.
        for (int count = 0; count < 8 && p < end_ && static_cast<unsigned char>(*p) >= 0x80;
             ++count) {
            char32_t point = 0;
            const int length = utf8Sequence(p, end_, point);
            if (length == 0)
                giveUp();
            p += length;
            if (point < 0x10000) {
                *out++ = char16_t(point);
            } else {
                *out++ = char16_t(0xD800 + ((point - 0x10000) >> 10));
                *out++ = char16_t(0xDC00 + ((point - 0x10000) & 0x3FF));
            }
        }
    }
    at_ = p + 1;
    // An empty text is not null, as in the tree.
    value =
        QString(reinterpret_cast<const QChar *>(scratch_.get()), qsizetype(out - scratch_.get()));
}

// ---- Values passed over -------------------------------------------------------------------

// Checks and passes one value of any kind. Iterative: JSON nests without bound, and the stack
// does not.
void JsonReader::skipValue() {
    const std::size_t base = nesting_.size();
    for (;;) {
        skipSpace();
        const char c = peek();
        if (c == '{' || c == '[') {
            ++at_;
            skipSpace();
            const char close = c == '{' ? '}' : ']';
            if (peek() == close) {
                ++at_;
            } else {
                nesting_.push_back(close);
                if (c == '{') {
                    readBytes();
                    skipSpace();
                    expect(':');
                }
                continue;
            }
        } else if (c == '"') {
            readBytes();
        } else if (c == 't') {
            readLiteral("true");
        } else if (c == 'f') {
            readLiteral("false");
        } else if (c == 'n') {
            readLiteral("null");
        } else {
            const Number number = readNumber();
            std::uint64_t unsignedValue = 0;
            double real = 0;
            const bool fits =
                number.integer &&
                (asInt64(number.start, number.end) ||
                 (*number.start != '-' &&
                  std::from_chars(number.start, number.end, unsignedValue).ec == std::errc()));
            if (!fits && std::from_chars(number.start, number.end, real).ec != std::errc())
                giveUp();
        }
        // After a value: close what ends here, or go on to the next member.
        for (;;) {
            if (nesting_.size() == base)
                return;
            skipSpace();
            if (at_ >= end_)
                giveUp();
            const char d = *at_++;
            if (d == ',') {
                if (nesting_.back() == '}') {
                    skipSpace();
                    readBytes();
                    skipSpace();
                    expect(':');
                }
                break;
            }
            if (d != nesting_.back())
                giveUp();
            nesting_.pop_back();
        }
    }
}

}  // namespace protocol::detail
