/*
 * Reads JSON strings and numbers straight from the text, checking them on the way. A string can be
 * read as bytes, read as UTF-16 or only passed over; all three ways share the escape and UTF-8
 * checks and take plain ASCII sixteen bytes at a time where SSE2 is there. They work on a local
 * pointer and move at_ only once the token is accepted, because failInString searches for the
 * closing quote from at_. Failures throw SyntaxError with an offset counted from begin_;
 * extentOfValue checks nothing and answers 0 instead.
 */
#include "lib/json/scanner.h"

#include "lib/json/parse.h"

#include <cstdint>
#include <cstring>
#include <string>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace json {
namespace {

#if defined(__SSE2__)
// A bit for each of 16 bytes that a string cannot copy as it is: a quote, a backslash, a control
// character or any byte of a multi-byte sequence (signed, those compare below the blank).
unsigned specialBytes(__m128i bytes) {
    const __m128i quote = _mm_cmpeq_epi8(bytes, _mm_set1_epi8('"'));
    const __m128i backslash = _mm_cmpeq_epi8(bytes, _mm_set1_epi8('\\'));
    const __m128i low = _mm_cmplt_epi8(bytes, _mm_set1_epi8(0x20));
    // Bit i stands for byte i, so the trailing zeros of the mask count the plain bytes before the
    // first special one: a lone quote at byte 5 gives 0x20, and 5.
    return unsigned(_mm_movemask_epi8(_mm_or_si128(_mm_or_si128(quote, backslash), low)));
}
#endif

// One UTF-8 sequence of two to four bytes at `at`, checked as JSON parsers check it (no
// overlong forms, no surrogates, nothing past U+10FFFF): its length, or 0 when it is malformed.
[[gnu::always_inline]] inline int utf8Sequence(const char *at, const char *end, char32_t &point) {
    const auto *p = reinterpret_cast<const unsigned char *>(at);
    const std::ptrdiff_t available = end - at;
    const unsigned lead = p[0];
    if (lead >= 0xE0 && lead <= 0xEF) {
        if (available < 3)
            return 0;
        // The second byte carries the range checks. E0 80..9F would spell a point below 0x800,
        // which two bytes can hold, and ED A0..BF would spell the surrogates D800 to DFFF.
        const unsigned low = lead == 0xE0 ? 0xA0 : 0x80;
        const unsigned high = lead == 0xED ? 0x9F : 0xBF;
        if (p[1] < low || p[1] > high || (p[2] & 0xC0) != 0x80)
            return 0;
        // E4 B8 AD gives 0x4000 | 0xE00 | 0x2D, which is U+4E2D.
        point = char32_t((lead & 0x0F) << 12 | (p[1] & 0x3F) << 6 | (p[2] & 0x3F));
        return 3;
    }
    // C0 and C1 are not accepted as leads: they could only spell points below 0x80, which take one
    // byte.
    if (lead >= 0xC2 && lead <= 0xDF) {
        if (available < 2 || (p[1] & 0xC0) != 0x80)
            return 0;
        point = char32_t((lead & 0x1F) << 6 | (p[1] & 0x3F));
        return 2;
    }
    if (lead >= 0xF0 && lead <= 0xF4) {
        if (available < 4)
            return 0;
        // F0 90 80 80 is U+10000, the first point that needs four bytes, and F4 8F BF BF is
        // U+10FFFF, the last there is.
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

// Reads exactly four hex digits of either case and moves p past them: "00e9" gives 14 * 16 + 9 =
// 0xE9. On a wrong digit p stays at that digit and unit is untouched, so a caller that reports the
// escape must have kept its start.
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

// The reverse of utf8Sequence, for points decoded from escapes. It checks nothing: readEscape has
// already refused lone surrogates, and a pair cannot exceed U+10FFFF. U+4E2D goes out as E4 B8 AD.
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

}  // namespace

const char *describe(Problem problem) {
    switch (problem) {
    case Problem::unexpectedEnd:
        return "unexpected end of text";
    case Problem::expectedValue:
        return "expected a value";
    case Problem::expectedString:
        return "expected a string";
    case Problem::expectedColon:
        return "expected ':' after a key";
    case Problem::expectedCommaOrClose:
        return "expected ',' or the end of a list or object";
    case Problem::unterminatedString:
        return "unterminated string";
    case Problem::controlCharacter:
        return "control character in a string";
    case Problem::invalidUtf8:
        return "invalid UTF-8";
    case Problem::invalidEscape:
        return "invalid escape";
    case Problem::invalidUnicodeEscape:
        return "invalid \\u escape";
    case Problem::loneLowSurrogate:
        return "a low surrogate without a high one";
    case Problem::loneHighSurrogate:
        return "a high surrogate without a low one";
    case Problem::malformedNumber:
        return "malformed number";
    case Problem::tooDeep: {
        // Static, so that the pointer handed out stays valid after the return, as the literals
        // above do.
        static const std::string text =
            "nested more than " + std::to_string(maxNesting) + " levels deep";
        return text.c_str();
    }
    }
    return "malformed JSON";
}

void Scanner::fail(Problem problem) const {
    failAt(problem, at_);
}

void Scanner::failAt(Problem problem, const char *at) const {
    throw SyntaxError(problem, std::size_t(at - begin_));
}

// Tells a text that stops where a string should start from one that goes on with something else.
void Scanner::failNotString() const {
    fail(at_ >= end_ ? Problem::unexpectedEnd : Problem::expectedString);
}

// A string with no quote to end it is unterminated, whatever else is wrong inside it: the
// problem reported does not depend on how far a reader looked before it failed. The string's
// opening quote is at at_, which its readers move only once it has been read.
void Scanner::failInString(Problem problem, const char *at) const {
    const char *const quote = at_;
    const char *const first = quote + 1;
    for (const char *p = first;;) {
        const void *found = std::memchr(p, '"', std::size_t(end_ - p));
        if (!found)
            failAt(Problem::unterminatedString, quote);
        const char *closing = static_cast<const char *>(found);
        // An odd number of backslashes before a quote means the quote is escaped, an even number
        // that they escape each other: \" goes on, \\" ends the string. The count stops at the
        // string's first byte, so the opening quote is never looked at.
        std::size_t backslashes = 0;
        while (closing - backslashes > first && closing[-1 - std::ptrdiff_t(backslashes)] == '\\')
            ++backslashes;
        if (backslashes % 2 == 0)
            break;
        p = closing + 1;
    }
    // A closing quote exists, so the problem the reader found is the one to report.
    failAt(problem, at);
}

// Takes the longest spelling the grammar allows and leaves the cursor right behind it. What
// follows the number is for the caller to judge.
Scanner::Number Scanner::readNumber() {
    const char *const start = at_;
    const char *p = at_;
    if (p < end_ && *p == '-')
        ++p;
    // A leading zero stands alone: of "012" only "0" is taken, and the cursor stops at the "1".
    if (p < end_ && *p == '0') {
        ++p;
    } else if (p < end_ && *p >= '1' && *p <= '9') {
        while (p < end_ && isDigit(*p))
            ++p;
    } else {
        failAt(Problem::malformedNumber, p);
    }
    // Goes by the spelling, not the value: "1.0" and "1e2" both count as no integer.
    bool integer = true;
    if (p < end_ && *p == '.') {
        integer = false;
        ++p;
        // A point needs a digit after it. "1.e5" fails here, at the "e".
        if (p >= end_ || !isDigit(*p))
            failAt(Problem::malformedNumber, p);
        while (p < end_ && isDigit(*p))
            ++p;
    }
    if (p < end_ && (*p == 'e' || *p == 'E')) {
        integer = false;
        ++p;
        if (p < end_ && (*p == '+' || *p == '-'))
            ++p;
        if (p >= end_ || !isDigit(*p))
            failAt(Problem::malformedNumber, p);
        while (p < end_ && isDigit(*p))
            ++p;
    }
    at_ = p;
    return {start, p, integer};
}

// Decodes the escape at p (a backslash) into one or two UTF-16 units and moves p past it.
int Scanner::readEscape(const char *&p, char16_t *out) const {
    // p moves on while the escape is read; the errors below point at its backslash.
    const char *const escape = p;
    ++p;
    if (p >= end_)
        failInString(Problem::unterminatedString, escape);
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
        failInString(Problem::invalidEscape, escape);
    }
    char16_t unit = 0;
    if (!readHex4(p, end_, unit))
        failInString(Problem::invalidUnicodeEscape, escape);
    if (unit >= 0xDC00 && unit <= 0xDFFF)
        failInString(Problem::loneLowSurrogate, escape);
    // Low surrogates are refused above, so whatever is not a high one is a complete character in
    // one unit.
    if (unit < 0xD800 || unit > 0xDBFF) {
        *out = unit;
        return 1;
    }
    if (end_ - p < 2 || p[0] != '\\' || p[1] != 'u')
        failInString(Problem::loneHighSurrogate, escape);
    p += 2;
    char16_t second = 0;
    if (!readHex4(p, end_, second))
        failInString(Problem::invalidUnicodeEscape, escape);
    if (second < 0xDC00 || second > 0xDFFF)
        failInString(Problem::loneHighSurrogate, escape);
    out[0] = unit;
    out[1] = second;
    return 2;
}

std::string_view Scanner::readBytes() {
    if (at_ >= end_ || *at_ != '"')
        failNotString();
    const char *const start = at_ + 1;
    bool escaped = false;
    const char *const closing = scanString<true>(start, escaped);
    at_ = closing + 1;
    return escaped ? std::string_view(bytes_)
                   : std::string_view(start, std::size_t(closing - start));
}

// Leaves bytes_ alone, so a view that readBytes returned earlier stays usable after skipping
// strings.
void Scanner::skipString() {
    if (at_ >= end_ || *at_ != '"')
        failNotString();
    bool escaped = false;
    at_ = scanString<false>(at_ + 1, escaped) + 1;
}

template <bool decode>
const char *Scanner::scanString(const char *start, bool &escaped) {
    const char *p = start;
    // Checked bytes not yet appended to bytes_: once the string has shown an escape, plain runs
    // go in whole, between escapes.
    const char *run = start;
    for (;;) {
#if defined(__SSE2__)
        // Loads only while sixteen bytes remain, so nothing past the text is read; the tail goes
        // byte by byte below. After the break p is at the first special byte.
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
            failInString(Problem::unterminatedString, p);
        const auto c = static_cast<unsigned char>(*p);
        if (c == '"') {
            // The plain text after the last escape is still waiting in the run.
            if (decode && escaped)
                bytes_.append(run, std::size_t(p - run));
            return p;
        }
        if (c == '\\') {
            if constexpr (decode) {
                // The buffer is cleared at the first escape, not at the start, so a string without
                // one costs no copy. In ab\ncd the run "ab" goes in here, then the newline, and
                // "cd" at the closing quote.
                if (!escaped)
                    bytes_.clear();
                escaped = true;
                bytes_.append(run, std::size_t(p - run));
            }
            char16_t units[2];
            const int count = readEscape(p, units);
            // Two units are a surrogate pair and must become one point before encoding: D83D DE00
            // gives 0x10000 + 0xF400 + 0x200 = U+1F600.
            if constexpr (decode)
                appendUtf8(bytes_, count == 1 ? char32_t(units[0])
                                              : char32_t(0x10000 + ((units[0] - 0xD800) << 10) +
                                                         (units[1] - 0xDC00)));
            (void)count;
            run = p;
            continue;
        }
        if (c < 0x20)
            failInString(Problem::controlCharacter, p);
        if (c < 0x80) {
            ++p;
            continue;
        }
        // Only the length matters here: a valid sequence stays in the run and is copied as it
        // stands.
        char32_t point = 0;
        const int length = utf8Sequence(p, end_, point);
        if (length == 0)
            failInString(Problem::invalidUtf8, p);
        p += length;
    }
}

namespace {

// The closing quote of a string whose text starts at p, by its backslashes alone; null when
// the text ends first.
const char *closingQuoteUnchecked(const char *p, const char *end) {
    for (;;) {
#if defined(__SSE2__)
        while (end - p >= 16) {
            const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
            const unsigned special = unsigned(
                _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(bytes, _mm_set1_epi8('"')),
                                               _mm_cmpeq_epi8(bytes, _mm_set1_epi8('\\')))));
            if (special != 0) {
                p += __builtin_ctz(special);
                break;
            }
            p += 16;
        }
#endif
        while (p < end && *p != '"' && *p != '\\')
            ++p;
        if (p >= end)
            return nullptr;
        if (*p == '"')
            return p;
        // A backslash and the character it escapes.
        p += 2;
        // The text ended on the backslash, with nothing left for it to escape.
        if (p > end)
            return nullptr;
    }
}

}  // namespace

// Braces and brackets share one depth count, so mismatched ones pass: "[}" spans 2. Strings are
// jumped over whole, so the bracket inside ["]"] does not count and the span is 5.
std::size_t Scanner::extentOfValue() const {
    const char *p = at_;
    std::size_t depth = 0;
    while (p < end_) {
        const char c = *p;
        if (c == '"') {
            const char *closing = closingQuoteUnchecked(p + 1, end_);
            if (!closing)
                return 0;
            p = closing + 1;
        } else {
            ++p;
            if (c == '{' || c == '[') {
                ++depth;
            } else if (c == '}' || c == ']') {
                if (depth == 0)
                    return 0;
                --depth;
            } else if (depth == 0) {
                // Outside any list or object only a string or an opening bracket may start the
                // value; a number, a literal or a blank ends up here.
                return 0;
            }
        }
        if (depth == 0)
            return std::size_t(p - at_);
    }
    return 0;
}

// Doubles the buffer, from 1024 units up, and returns the place in the new one that matches out.
// The old block is freed, so the caller must go on with the returned pointer and work out its
// limit anew.
char16_t *Scanner::growScratch(char16_t *out) {
    const std::size_t used = std::size_t(out - scratch_.get());
    const std::size_t size = std::max<std::size_t>(scratchSize_ * 2, 1024);
    auto grown = std::make_unique_for_overwrite<char16_t[]>(size);
    if (used != 0)
        std::memcpy(grown.get(), scratch_.get(), used * sizeof(char16_t));
    scratch_ = std::move(grown);
    scratchSize_ = size;
    return scratch_.get() + used;
}

QString Scanner::readString() {
    if (at_ >= end_ || *at_ != '"')
        failNotString();
    const char *p = at_ + 1;
    // One round below writes at most 31 units past `out`.
    constexpr std::size_t roundUnits = 32;
    char16_t *out = scratch_.get();
    // With no buffer yet, limit equals out and the first round allocates. Even an empty string
    // therefore gets a real pointer below, which makes its QString empty rather than null.
    char16_t *limit = out + scratchSize_ - std::min(scratchSize_, roundUnits);
    for (;;) {
        // Room is checked once per round, not per unit. The largest round takes 15 plain units and
        // then eight surrogate pairs: 15 + 16 = 31.
        if (out >= limit) {
            out = growScratch(out);
            limit = scratch_.get() + scratchSize_ - roundUnits;
        }
#if defined(__SSE2__)
        if (end_ - p >= 16) {
            // Sixteen bytes widened at once; only those before the first special one count.
            const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
            const __m128i zero = _mm_setzero_si128();
            // All sixteen units are stored even if fewer count; out advances only past the plain
            // ones, and later writes cover the rest.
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
            failInString(Problem::unterminatedString, p);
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
                out += readEscape(p, out);
                continue;
            }
            if (c < 0x20)
                failInString(Problem::controlCharacter, p);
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
                failInString(Problem::invalidUtf8, p);
            p += length;
            // Points past FFFF take a surrogate pair: for U+1F600 the rest is 0xF600, whose upper
            // bits give D83D and lower ten DE00.
            if (point < 0x10000) {
                *out++ = char16_t(point);
            } else {
                *out++ = char16_t(0xD800 + ((point - 0x10000) >> 10));
                *out++ = char16_t(0xDC00 + ((point - 0x10000) & 0x3FF));
            }
        }
    }
    at_ = p + 1;
    // The QString takes its own copy, as the next readString writes over the scratch buffer.
    return QString(reinterpret_cast<const QChar *>(scratch_.get()),
                   qsizetype(out - scratch_.get()));
}

}  // namespace json
