/*
 * Converts single protocol values between their JSON form and C++ types, refusing input that does
 * not fit by throwing. The read functions check the JSON kind first, then range or syntax, and
 * only then build the result; readers of text go through textOf, while UUIDs continue into
 * parseUuid. The toJsonValue overloads go the other way and are what the header's container
 * templates call for their elements. No state is shared, so calls may come in any order.
 */
#include "value_codec.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace protocol {
namespace {

constexpr std::string_view byteDataPrefix = "decode('";
constexpr std::string_view byteDataSuffix = "', 'base64')";

// Returns a reference into the Json itself, so the result, and a string_view made from it, is
// valid only while that value lives unchanged.
const std::string &textOf(const Json &value) {
    if (!value.is_string())
        throwTypeError("String", value);
    return value.get_ref<const std::string &>();
}

// The value of a hexadecimal digit of either case, or -1.
int hexValue(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Reads 8-4-4-4-12 hexadecimal digits of either case into 16 bytes.
bool readUuidBytes(std::string_view text, std::array<quint8, 16> &bytes) {
    if (text.size() != 36)
        return false;
    std::size_t byte = 0;
    // Length 36 less four hyphens leaves 32 digits, exactly 16 bytes. Each group has an even
    // number of digits, so a pair never straddles a hyphen and text[i + 1] stays in bounds.
    for (std::size_t i = 0; i < text.size();) {
        if (i == 8 || i == 13 || i == 18 || i == 23) {
            if (text[i] != '-')
                return false;
            ++i;
            continue;
        }
        const int high = hexValue(text[i]);
        const int low = hexValue(text[i + 1]);
        if (high < 0 || low < 0)
            return false;
        bytes[byte++] = quint8(high << 4 | low);
        i += 2;
    }
    return true;
}

}  // namespace

// Must throw on every path: it is declared [[noreturn]], and readers such as readInt end with this
// call instead of a return.
void throwTypeError(const char *expected, const Json &actual) {
    throw TypeError(std::string("Expected a value of type '") + expected +
                    "', but got one of type '" + jsonKindName(actual) + "'");
}

void throwUnknownEnumName(std::string_view name, std::string_view className) {
    throw ArgumentError("Value \"" + std::string(name) + "\" cannot be converted to \"" +
                        std::string(className) + "\"");
}

std::int64_t readInt(const Json &value) {
    // Tested before is_number_integer, which is also true for unsigned numbers.
    // 9223372036854775807 passes, while 9223372036854775808 would turn negative in the cast and is
    // refused.
    if (value.is_number_unsigned()) {
        const auto unsignedValue = value.get<std::uint64_t>();
        if (unsignedValue > std::uint64_t(std::numeric_limits<std::int64_t>::max()))
            throw TypeError("Integer " + std::to_string(unsignedValue) +
                            " does not fit in 64 signed bits");
        return std::int64_t(unsignedValue);
    }
    if (value.is_number_integer())
        return value.get<std::int64_t>();
    throwTypeError("int", value);
}

double readDouble(const Json &value) {
    if (!value.is_number())
        throwTypeError("double", value);
    return value.get<double>();
}

bool readBool(const Json &value) {
    if (value.is_boolean())
        return value.get<bool>();
    if (value.is_number_integer()) {
        if (value.is_number_unsigned()
                ? value.get<std::uint64_t>() <= 1
                : (value.get<std::int64_t>() == 0 || value.get<std::int64_t>() == 1))
            return value.get<std::int64_t>() == 1;
        throw TypeNotFoundError("Expected int to be 0 or 1, but got " + value.dump());
    }
    throw TypeNotFoundError(std::string("No deserialization found for type ") +
                            jsonKindName(value));
}

QString readString(const Json &value) {
    const std::string &text = textOf(value);
    // The explicit length keeps text after an embedded NUL character.
    QString result = QString::fromUtf8(text.data(), qsizetype(text.size()));
    // fromUtf8 takes a leading U+FEFF for a byte-order mark and drops it; here it is text.
    if (text.starts_with("\xEF\xBB\xBF"))
        result.prepend(QChar(0xFEFF));
    return result;
}

QUuid parseUuid(std::string_view text) {
    std::array<quint8, 16> bytes{};
    if (!readUuidBytes(text, bytes))
        throw FormatError("The provided UUID is invalid.");
    const QUuid uuid = QUuid::fromRfc4122(
        QByteArrayView(reinterpret_cast<const char *>(bytes.data()), qsizetype(bytes.size())));
    // These two are let through before the digit checks, which they would fail: the max UUID has
    // version 15, and the nil UUID has variant bits 00.
    const bool nilOrMax =
        std::all_of(bytes.begin(), bytes.end(), [](quint8 b) { return b == 0; }) ||
        std::all_of(bytes.begin(), bytes.end(), [](quint8 b) { return b == 0xff; });
    if (nilOrMax)
        return uuid;
    // Version: the high nibble of byte 6, 0 to 8. Variant: the high bits of byte 8, 10.
    if ((bytes[6] >> 4) > 8)
        throw FormatError("The provided UUID is invalid.");
    // The mask keeps the top two bits: digits 8 to b (1000 to 1011) give 0x80, while c (1100)
    // gives 0xc0 and is refused.
    if ((bytes[8] & 0xc0) != 0x80)
        throw FormatError("The provided UUID is not RFC 4122 compliant: its variant digit must "
                          "be 8, 9, a or b.");
    return uuid;
}

QUuid readUuid(const Json &value) {
    return parseUuid(textOf(value));
}

QUuid newUuidV4() {
    return QUuid::createUuid();
}

Timestamp readTimestamp(const Json &value) {
    if (value.is_number_unsigned()) {
        const auto milliseconds = value.get<std::uint64_t>();
        // Compared while still unsigned: 18446744073709551615 would become -1 in the cast and pass
        // as one millisecond before the epoch.
        if (milliseconds > std::uint64_t(Timestamp::maxMilliseconds))
            throw FormatError("Timestamp out of range: " + std::to_string(milliseconds) +
                              " milliseconds since the epoch");
        return Timestamp::fromMillisecondsSinceEpoch(std::int64_t(milliseconds));
    }
    if (value.is_number_integer())
        return Timestamp::fromMillisecondsSinceEpoch(value.get<std::int64_t>());
    if (value.is_string())
        return Timestamp::parse(value.get_ref<const std::string &>());
    throwTypeError("DateTime", value);
}

QByteArray readByteData(const Json &value) {
    const std::string_view text = textOf(value);
    // The length test keeps prefix and suffix from sharing a quote. "decode(', 'base64')" has 19
    // characters and matches both ends, but the two need 20, so the length subtraction below would
    // wrap around. Exactly 20 characters means empty bytes.
    if (text.size() < byteDataPrefix.size() + byteDataSuffix.size() ||
        !text.starts_with(byteDataPrefix) || !text.ends_with(byteDataSuffix))
        throw FormatError("Expected bytes written as decode('<base64>', 'base64')");
    const std::string_view base64 = text.substr(
        byteDataPrefix.size(), text.size() - byteDataPrefix.size() - byteDataSuffix.size());
    // Without the abort flag Qt skips characters outside the base64 alphabet instead of reporting
    // them.
    auto decoded =
        QByteArray::fromBase64Encoding(QByteArray(base64.data(), qsizetype(base64.size())),
                                       QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        throw FormatError("Invalid base64 in bytes value");
    return *std::move(decoded);
}

Duration readDuration(const Json &value) {
    const std::int64_t milliseconds = readInt(value);
    // Duration counts microseconds, so the conversion on return multiplies by 1000; this bound
    // keeps that product within 64 bits. 1500 ms becomes 1500000.
    constexpr std::int64_t limit = std::numeric_limits<std::int64_t>::max() / 1000;
    if (milliseconds > limit || milliseconds < -limit)
        throw FormatError("Duration out of range: " + std::to_string(milliseconds) + " ms");
    return std::chrono::milliseconds(milliseconds);
}

QUrl readUri(const Json &value) {
    const QUrl url(readString(value), QUrl::StrictMode);
    // QUrl also counts an empty URL as invalid, so empty text throws here.
    if (!url.isValid())
        throw FormatError("Invalid URI: " + url.errorString().toStdString());
    return url;
}

Json toJsonValue(double value) {
    // JSON has no literal for these values. Both infinities are reported as "Infinity", without
    // the sign.
    if (!std::isfinite(value))
        throw EncodeError("Converting object to an encodable object failed: " +
                          std::string(std::isnan(value) ? "NaN" : "Infinity"));
    return value;
}

Json toJsonValue(const QString &value) {
    return value.toStdString();
}

Json toJsonValue(const std::string &value) {
    return value;
}

Json toJsonValue(const QUuid &value) {
    return value.toByteArray(QUuid::WithoutBraces).toStdString();
}

Json toJsonValue(Timestamp value) {
    return value.toIso8601Utf8();
}

// Uses the same prefix and suffix as readByteData, so the two must change together. Bytes 01 02
// become "decode('AQI=', 'base64')".
Json toJsonValue(const QByteArray &value) {
    std::string text(byteDataPrefix);
    text += value.toBase64().toStdString();
    text += byteDataSuffix;
    return text;
}

// A round trip loses the part below a millisecond: 1999 microseconds is written as 1 and read back
// as 1000.
Json toJsonValue(Duration value) {
    // duration_cast truncates toward zero, as whole milliseconds should.
    return std::chrono::duration_cast<std::chrono::milliseconds>(value).count();
}

Json toJsonValue(const QUrl &value) {
    return value.toString(QUrl::FullyEncoded).toStdString();
}

}  // namespace protocol
