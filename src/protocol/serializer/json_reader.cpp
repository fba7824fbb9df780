#include "protocol/serializer/json_reader.h"

#include "lib/json/parse.h"
#include "protocol/values/errors.h"

#include <array>
#include <charconv>
#include <optional>
#include <system_error>

namespace protocol {
// From value_codec.h, whose JSON header this file does without.
QUuid parseUuid(std::string_view text);
}  // namespace protocol

namespace protocol::detail {
namespace {

constexpr std::string_view classNameKey = "__className__";
constexpr std::string_view byteOrderMark = "\xEF\xBB\xBF";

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
    : in_(text)
    , levels_(levels) {
    in_.skipByteOrderMark();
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
    } catch (const json::SyntaxError &) {
    } catch (const ProtocolError &) {
    }
    return false;
}

void JsonReader::giveUp() {
    throw GiveUp{};
}

void JsonReader::finish() {
    skipSpace();
    if (!in_.atEnd())
        giveUp();
}

void JsonReader::expect(char c) {
    if (!in_.skipIf(c))
        giveUp();
}

void JsonReader::open(char c) {
    expect(c);
    if (++depth_ > json::maxNesting)
        giveUp();
}

// ---- Structure ----------------------------------------------------------------------------

bool JsonReader::nextMember(bool &first, char close) {
    skipSpace();
    if (first) {
        first = false;
        if (!in_.skipIf(close))
            return true;
        --depth_;
        return false;
    }
    const char c = in_.next();
    if (c == close) {
        --depth_;
        return false;
    }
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
    open('{');
    if (--levels_ < 0)
        giveUp();
}

int JsonReader::nextField(Object &object) {
    const Fields &fields = *object.fields_;
    while (nextMember(object.first_, '}')) {
        const std::string_view key = in_.readBytes();
        skipSpace();
        expect(':');
        skipSpace();
        // Fields usually come in declaration order, each after the one before.
        int index =
            object.next_ < fields.count && fields.keys[object.next_] == key ? object.next_ : -1;
        if (index < 0) {
            if (key == classNameKey) {
                // Another class name decodes by that name, or fails: the tree path's work.
                if (object.classNameSeen_ || peek() != '"' || in_.readBytes() != fields.className)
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
    open('[');
}

bool JsonReader::nextItem(bool &first) {
    return nextMember(first, ']');
}

void JsonReader::beginMap() {
    open('{');
}

bool JsonReader::nextMapKey(QString &key, bool &first) {
    if (!nextMember(first, '}'))
        return false;
    const std::string_view bytes = in_.readBytes();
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

void JsonReader::readLiteral(std::string_view word) {
    if (!in_.skipLiteral(word))
        giveUp();
}

void JsonReader::read(std::int64_t &value) {
    const json::Scanner::Number number = in_.readNumber();
    const std::optional<std::int64_t> integer =
        number.integer ? asInt64(number.start, number.end) : std::nullopt;
    if (!integer)
        giveUp();
    value = *integer;
}

void JsonReader::read(double &value) {
    const json::Scanner::Number number = in_.readNumber();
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
    const std::string_view text = in_.readBytes();
    if (!readUsualUuid(text, value))
        value = parseUuid(text);
}

void JsonReader::read(Timestamp &value) {
    if (peek() == '"') {
        value = Timestamp::parse(in_.readBytes());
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
    const std::string_view name = in_.readBytes();
    for (std::size_t index = 0; index < count; ++index)
        if (names[index] == name)
            return index;
    if (fallback >= count)
        giveUp();
    return fallback;
}

// ---- Values passed over -------------------------------------------------------------------

// Checks and passes one value of any kind, with the numbers that the tree reads alike.
void JsonReader::skipValue() {
    const std::size_t depth = in_.skipValue([](const json::Scanner::Number &number) {
        std::uint64_t unsignedValue = 0;
        double real = 0;
        const bool fits =
            number.integer &&
            (asInt64(number.start, number.end) ||
             (*number.start != '-' &&
              std::from_chars(number.start, number.end, unsignedValue).ec == std::errc()));
        if (!fits && std::from_chars(number.start, number.end, real).ec != std::errc())
            giveUp();
    });
    if (depth_ + depth > json::maxNesting)
        giveUp();
}

}  // namespace protocol::detail
