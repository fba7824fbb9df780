#include "json_writer.h"

#include "errors.h"

#include <QByteArray>
#include <QUrl>
#include <QUuid>

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cmath>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

// Only the JSON library's formatting of doubles is needed here, and its full header costs seconds
// of compile time.
#if __has_include(<nlohmann/detail/conversions/to_chars.hpp>)
#include <nlohmann/detail/conversions/to_chars.hpp>
#else
#include <nlohmann/json.hpp>
#endif

namespace protocol {
namespace {

// Per ASCII code: 0 when it is written as it is, else the letter after the backslash ('u' for
// the six-character form), as dumpJson escapes.
constexpr std::array<char, 128> asciiEscapes = [] {
    std::array<char, 128> table{};
    for (int c = 0; c < 0x20; ++c)
        table[std::size_t(c)] = 'u';
    table['\b'] = 'b';
    table['\t'] = 't';
    table['\n'] = 'n';
    table['\f'] = 'f';
    table['\r'] = 'r';
    table['"'] = '"';
    table['\\'] = '\\';
    return table;
}();

constexpr char hexDigits[] = "0123456789abcdef";

// The longest text of one UTF-16 unit: "\u001f".
constexpr std::size_t maxBytesPerUnit = 6;

char *writeAscii(char *out, unsigned code) {
    const char escape = asciiEscapes[code];
    if (escape == 0) {
        *out = char(code);
        return out + 1;
    }
    out[0] = '\\';
    if (escape != 'u') {
        out[1] = escape;
        return out + 2;
    }
    std::memcpy(out + 1, "u00", 3);
    out[4] = hexDigits[code >> 4];
    out[5] = hexDigits[code & 0xf];
    return out + 6;
}

bool isPlainAscii(char16_t unit) {
    return unit < 0x80 && asciiEscapes[unit] == 0;
}

bool isHighSurrogate(char16_t unit) {
    return unit >= 0xd800 && unit < 0xdc00;
}

bool isLowSurrogate(char16_t unit) {
    return unit >= 0xdc00 && unit < 0xe000;
}

#if defined(__SSE2__)
// How many of the eight units at `in` are printable ASCII that needs no escape, counted from the
// first; their bytes are stored at `out` (eight bytes, whatever the count).
int plainAsciiRun(const char16_t *in, char *out) {
    const __m128i units = _mm_loadu_si128(reinterpret_cast<const __m128i *>(in));
    const __m128i ascii =
        _mm_cmpeq_epi16(_mm_and_si128(units, _mm_set1_epi16(short(0xff80))), _mm_setzero_si128());
    const __m128i special =
        _mm_or_si128(_mm_cmplt_epi16(units, _mm_set1_epi16(0x20)),
                     _mm_or_si128(_mm_cmpeq_epi16(units, _mm_set1_epi16('"')),
                                  _mm_cmpeq_epi16(units, _mm_set1_epi16('\\'))));
    _mm_storel_epi64(reinterpret_cast<__m128i *>(out), _mm_packus_epi16(units, units));
    const auto plain = unsigned(_mm_movemask_epi8(_mm_andnot_si128(special, ascii)));
    return std::countr_one(plain) / 2;
}
#endif

// Writes the UTF-8 of [in, end), escaped; the caller has made room for maxBytesPerUnit a unit.
char *writeEscapedUtf16(char *out, const char16_t *in, const char16_t *end) {
    while (in != end) {
#if defined(__SSE2__)
        // Runs of plain ASCII eight units at a time; the room for eight units covers the store.
        while (end - in >= 8) {
            const int run = plainAsciiRun(in, out);
            in += run;
            out += run;
            if (run < 8)
                break;
        }
        if (in == end)
            break;
#endif
        // Then one unit at a time, up to the next plain ASCII that a vector can take.
        do {
            const char16_t unit = *in++;
            if (unit < 0x80) {
                out = writeAscii(out, unit);
            } else if (unit < 0x800) {
                out[0] = char(0xc0 | unit >> 6);
                out[1] = char(0x80 | (unit & 0x3f));
                out += 2;
            } else if (unit < 0xd800 || unit >= 0xe000) {
                out[0] = char(0xe0 | unit >> 12);
                out[1] = char(0x80 | (unit >> 6 & 0x3f));
                out[2] = char(0x80 | (unit & 0x3f));
                out += 3;
            } else if (isHighSurrogate(unit) && in != end && isLowSurrogate(*in)) {
                const char32_t code = 0x10000 + (char32_t(unit - 0xd800) << 10) + (*in++ - 0xdc00);
                out[0] = char(0xf0 | code >> 18);
                out[1] = char(0x80 | (code >> 12 & 0x3f));
                out[2] = char(0x80 | (code >> 6 & 0x3f));
                out[3] = char(0x80 | (code & 0x3f));
                out += 4;
            } else {
                *out++ = '?';  // what QString::toStdString makes of a lone surrogate
            }
        } while (in != end && (end - in < 8 || !isPlainAscii(*in)));
    }
    return out;
}

// How a UTF-8 sequence starts at the front of `text`, whose first byte is not ASCII: its length
// when it is well formed, else the length of its longest start that could still have become one
// (at least 1), which stands for one replacement character.
struct Utf8Sequence {
    std::size_t length;
    bool valid;
};

Utf8Sequence utf8Sequence(std::string_view text) {
    const auto lead = static_cast<unsigned char>(text[0]);
    std::size_t needed = 0;
    unsigned secondLow = 0x80;
    unsigned secondHigh = 0xbf;
    if (lead >= 0xc2 && lead <= 0xdf) {
        needed = 2;
    } else if (lead >= 0xe0 && lead <= 0xef) {
        needed = 3;
        if (lead == 0xe0)
            secondLow = 0xa0;  // no overlong forms
        else if (lead == 0xed)
            secondHigh = 0x9f;  // no surrogates
    } else if (lead >= 0xf0 && lead <= 0xf4) {
        needed = 4;
        if (lead == 0xf0)
            secondLow = 0x90;  // no overlong forms
        else if (lead == 0xf4)
            secondHigh = 0x8f;  // nothing beyond U+10FFFF
    } else {
        return {1, false};
    }
    std::size_t length = 1;
    for (; length < needed && length < text.size(); ++length) {
        const auto byte = static_cast<unsigned char>(text[length]);
        const bool fits =
            length == 1 ? byte >= secondLow && byte <= secondHigh : (byte & 0xc0) == 0x80;
        if (!fits)
            break;
    }
    return {length, length == needed};
}

}  // namespace

std::string JsonWriter::take() {
    if (!chunks_.empty())
        chunks_.back().size = std::size_t(cursor_ - chunks_.back().bytes.get());
    std::size_t total = 0;
    for (const Chunk &chunk : chunks_)
        total += chunk.size;
    std::string text;
    text.reserve(total);
    for (const Chunk &chunk : chunks_)
        text.append(chunk.bytes.get(), chunk.size);
    chunks_.clear();
    cursor_ = limit_ = nullptr;
    return text;
}

void JsonWriter::startChunk(std::size_t count) {
    // Small for the many short messages, doubling up to a size where the chunks' count stays low.
    constexpr std::size_t firstCapacity = 4 * 1024;
    constexpr std::size_t largestCapacity = 1024 * 1024;
    std::size_t capacity = firstCapacity;
    if (!chunks_.empty()) {
        Chunk &last = chunks_.back();
        last.size = std::size_t(cursor_ - last.bytes.get());
        capacity = std::min(last.capacity * 2, largestCapacity);
    }
    capacity = std::max(capacity, count);
    Chunk &chunk =
        chunks_.emplace_back(Chunk{std::make_unique_for_overwrite<char[]>(capacity), capacity, 0});
    cursor_ = chunk.bytes.get();
    limit_ = cursor_ + capacity;
}

void JsonWriter::integer(std::int64_t value) {
    char *out = reserve(20);
    cursor_ = std::to_chars(out, out + 20, value).ptr;
}

void JsonWriter::unsignedInteger(std::uint64_t value) {
    char *out = reserve(20);
    cursor_ = std::to_chars(out, out + 20, value).ptr;
}

void JsonWriter::real(double value) {
    if (!std::isfinite(value))
        throw EncodeError("Converting object to an encodable object failed: " +
                          std::string(std::isnan(value) ? "NaN" : "Infinity"));
    // The formatting dumpJson uses (Grisu2, then "1.0", "1e+300", "-0.0" and the like).
    constexpr std::size_t room = 64;
    char *out = reserve(room);
    cursor_ = nlohmann::detail::to_chars(out, out + room, value);
}

void JsonWriter::string(QStringView text) {
    const auto *units = reinterpret_cast<const char16_t *>(text.utf16());
    char *out = reserve(std::size_t(text.size()) * maxBytesPerUnit + 2);
    *out++ = '"';
    out = writeEscapedUtf16(out, units, units + text.size());
    *out++ = '"';
    cursor_ = out;
}

void JsonWriter::utf8String(std::string_view text) {
    // A replacement character (three bytes) stands for at least one byte.
    char *out = reserve(text.size() * maxBytesPerUnit + 2);
    *out++ = '"';
    for (std::size_t index = 0; index < text.size();) {
        const auto byte = static_cast<unsigned char>(text[index]);
        if (byte < 0x80) {
            out = writeAscii(out, byte);
            ++index;
            continue;
        }
        const Utf8Sequence sequence = utf8Sequence(text.substr(index));
        if (sequence.valid) {
            std::memcpy(out, text.data() + index, sequence.length);
            out += sequence.length;
        } else {
            // Texts come from QString, so this is rare; it is what dumpJson writes.
            std::memcpy(out, "\xef\xbf\xbd", 3);
            out += 3;
        }
        index += sequence.length;
    }
    *out++ = '"';
    cursor_ = out;
}

void JsonWriter::uuid(const QUuid &value) {
    // 8-4-4-4-12 lower-case hexadecimal digits, as QUuid::toByteArray(QUuid::WithoutBraces).
    char *out = reserve(38);
    const auto hex = [&out](std::uint64_t bits, int digits) {
        for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4)
            *out++ = hexDigits[bits >> shift & 0xf];
    };
    *out++ = '"';
    hex(value.data1, 8);
    *out++ = '-';
    hex(value.data2, 4);
    *out++ = '-';
    hex(value.data3, 4);
    *out++ = '-';
    hex(std::uint64_t(value.data4[0]) << 8 | value.data4[1], 4);
    *out++ = '-';
    std::uint64_t node = 0;
    for (int index = 2; index < 8; ++index)
        node = node << 8 | value.data4[index];
    hex(node, 12);
    *out++ = '"';
    cursor_ = out;
}

void JsonWriter::timestamp(Timestamp value) {
    // Digits, signs, 'T', ':', '.' and 'Z' only: nothing to escape.
    raw('"');
    raw(value.toIso8601Utf8());
    raw('"');
}

void JsonWriter::bytes(const QByteArray &value) {
    raw("\"decode('");
    const QByteArray base64 = value.toBase64();
    raw(std::string_view(base64.constData(), std::size_t(base64.size())));
    raw("', 'base64')\"");
}

void JsonWriter::url(const QUrl &value) {
    string(value.toString(QUrl::FullyEncoded));
}

bool JsonWriter::hasLoneSurrogate(QStringView text) {
    const auto *units = reinterpret_cast<const char16_t *>(text.utf16());
    const qsizetype size = text.size();
    for (qsizetype index = 0; index < size; ++index) {
        if (!isHighSurrogate(units[index]) && !isLowSurrogate(units[index]))
            continue;
        if (!isHighSurrogate(units[index]) || index + 1 == size ||
            !isLowSurrogate(units[index + 1]))
            return true;
        ++index;
    }
    return false;
}

}  // namespace protocol
