// Reading and writing Delta JSON text.
//
// The reader walks the text once and builds operations straight from it: texts decode from
// UTF-8 into UTF-16 in one pass, and only embeds and attributes become JSON values, each
// distinct spelling parsed once per document (attributes repeat on most operations). It accepts
// exactly the texts that the JSON parser followed by Delta::fromJson accepts, with the same
// result: duplicate keys keep their last value, as the parser does, so problems with an
// operation's fields are judged when its object ends.

#include "lib/delta/delta.h"
#include "lib/delta/op_tree.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <optional>
#include <string>
#include <unordered_map>
#include <variant>

namespace delta {
namespace {

constexpr const char *notTextNorEmbed = "\"insert\" is neither a text nor an embed with one entry";

bool noAttributes(const Json &attributes) {
    return attributes.is_null() || (attributes.is_object() && attributes.empty());
}

class JsonTextReader {
public:
    explicit JsonTextReader(std::string_view text)
        : at_(text.data())
        , end_(text.data() + text.size()) {}

    Delta read(Delta::Shapes shapes) {
        // The JSON parser skips a byte-order mark.
        if (end_ - at_ >= 3 && std::memcmp(at_, "\xEF\xBB\xBF", 3) == 0)
            at_ += 3;
        skipSpace();
        ReadOps result;
        if (peek() == '[') {
            result = readOps();
        } else if (peek() == '{' && shapes == Delta::Shapes::listOrObject) {
            result = readWrapper();
        } else {
            skipValue();
            result.error = "neither a list of operations nor an object with \"ops\"";
        }
        skipSpace();
        if (at_ != end_)
            syntaxError("unexpected text after the document");
        if (result.error)
            throw DeltaFormatError("Malformed Delta: " + *result.error);
        return detail::DeltaAccess::make(result.ops.finish());
    }

private:
    struct ReadOps {
        detail::Builder ops;
        std::optional<std::string> error;  // the first, kept while the syntax is still checked
    };

    // ---- Structure ----------------------------------------------------------------------

    ReadOps readWrapper() {
        ++at_;  // {
        std::optional<ReadOps> ops;
        forEachMember([&](std::string_view key) {
            if (key != "ops") {
                skipValue();
            } else if (peek() == '[') {
                ops = readOps();
            } else {
                skipValue();
                ops = ReadOps{{}, "neither a list of operations nor an object with \"ops\""};
            }
        });
        if (!ops)
            return {{}, "an object without \"ops\""};
        return std::move(*ops);
    }

    ReadOps readOps() {
        ++at_;  // [
        ReadOps result;
        skipSpace();
        if (peek() == ']') {
            ++at_;
            return result;
        }
        for (;;) {
            skipSpace();
            if (peek() == '{') {
                auto op = readOp();
                if (auto *error = std::get_if<std::string>(&op)) {
                    if (!result.error)
                        result.error = std::move(*error);
                } else if (!result.error) {
                    result.ops.push(std::move(std::get<Op>(op)));
                }
            } else {
                skipValue();
                if (!result.error)
                    result.error = "an operation is not an object";
            }
            skipSpace();
            const char c = next();
            if (c == ']')
                return result;
            if (c != ',')
                syntaxError("expected ',' or ']' in a list");
        }
    }

    // What one key of an operation held; a later duplicate replaces it.
    enum class Field { absent, text, embed, count, invalid };

    std::variant<Op, std::string> readOp() {
        ++at_;  // {
        Field insert = Field::absent;
        Field retain = Field::absent;
        Field remove = Field::absent;
        const char *insertError = notTextNorEmbed;
        std::string retainError, removeError;
        QString text;
        SharedJson embed;
        qsizetype retainCount = 0;
        qsizetype removeCount = 0;
        SharedJson attributes;
        const char *attributesError = nullptr;

        forEachMember([&](std::string_view key) {
            if (key == "insert") {
                const char c = peek();
                if (c == '"') {
                    text = readText();
                    insert = Field::text;
                } else if (c == '{') {
                    auto shared = readShared();
                    insertError = shared
                                      ? "\"insert\" is neither a text nor an embed with one entry"
                                      : "an embed nests too deeply";
                    insert = shared && shared->get().size() == 1 ? Field::embed : Field::invalid;
                    if (shared)
                        embed = std::move(*shared);
                } else {
                    skipValue();
                    insertError = notTextNorEmbed;
                    insert = Field::invalid;
                }
            } else if (key == "retain") {
                retain = readCount(retainCount, "retain", retainError);
            } else if (key == "delete") {
                remove = readCount(removeCount, "delete", removeError);
            } else if (key == "attributes") {
                attributes = nullptr;
                attributesError = nullptr;
                if (peek() == '{') {
                    auto shared = readShared();
                    if (shared)
                        attributes = std::move(*shared);
                    else
                        attributesError = "attributes nest too deeply";
                } else {
                    const bool null = peek() == 'n';
                    skipValue();
                    if (!null)
                        attributesError = "\"attributes\" is not an object";
                }
            } else {
                skipValue();
            }
        });

        const int kinds = int(insert != Field::absent) + int(retain != Field::absent) +
                          int(remove != Field::absent);
        if (kinds != 1)
            return std::string("an operation needs exactly one of insert, retain and delete");
        Op op;
        if (insert == Field::invalid)
            return std::string(insertError);
        if (retain == Field::invalid)
            return retainError;
        if (remove == Field::invalid)
            return removeError;
        if (insert == Field::text) {
            op.text = std::move(text);
        } else if (insert == Field::embed) {
            op.embed = std::move(embed);
        } else if (retain == Field::count) {
            op.kind = Op::Kind::retain;
            op.count = retainCount;
        } else {
            op.kind = Op::Kind::remove;
            op.count = removeCount;
        }
        if (attributesError)
            return std::string(attributesError);
        if (op.kind == Op::Kind::remove && !noAttributes(attributes))
            return std::string("a delete has no attributes");
        if (!noAttributes(attributes))
            op.attributes = std::move(attributes);
        return op;
    }

    // Calls onMember(key) with the text at the member's value, for each member of an object
    // whose opening brace has been read; onMember reads the value.
    template <class OnMember>
    void forEachMember(OnMember &&onMember) {
        skipSpace();
        if (peek() == '}') {
            ++at_;
            return;
        }
        for (;;) {
            skipSpace();
            const std::string_view key = readKey();
            skipSpace();
            if (next() != ':')
                syntaxError("expected ':' after a key");
            skipSpace();
            onMember(key);
            skipSpace();
            const char c = next();
            if (c == '}')
                return;
            if (c != ',')
                syntaxError("expected ',' or '}' in an object");
        }
    }

    // ---- Values -------------------------------------------------------------------------

    // A retain or delete count: a non-negative integer below Delta::infinity.
    Field readCount(qsizetype &count, const char *key, std::string &error) {
        const char *start = at_;
        if (peek() != '-' && !isDigit(peek())) {
            skipValue();
            error = std::string("\"") + key + "\" is not an integer";
            return Field::invalid;
        }
        const bool integer = skipNumber();
        if (!integer) {
            error = std::string("\"") + key + "\" is not an integer";
            return Field::invalid;
        }
        if (*start == '-') {
            // Zero is the only negative spelling that reads as a count ("-0").
            std::int64_t value = 0;
            const auto [end, status] = std::from_chars(start, at_, value);
            if (status == std::errc() && value == 0) {
                count = 0;
                return Field::count;
            }
            // Beyond 64 bits the parser reads a real.
            error = status == std::errc() ? std::string("\"") + key + "\" is negative"
                                          : std::string("\"") + key + "\" is not an integer";
            return Field::invalid;
        }
        std::uint64_t value = 0;
        const auto [end, status] = std::from_chars(start, at_, value);
        if (status != std::errc()) {
            error = std::string("\"") + key + "\" is not an integer";
            return Field::invalid;
        }
        if (value > std::uint64_t(Delta::infinity - 1)) {
            error = std::string("\"") + key + "\" is too large";
            return Field::invalid;
        }
        count = qsizetype(value);
        return Field::count;
    }

    // An embed or attributes object: parsed once per distinct spelling in this document. None
    // when it nests deeper than maxValueNesting.
    std::optional<SharedJson> readShared() {
        const char *start = at_;
        if (skipValue() > std::size_t(maxValueNesting))
            return std::nullopt;
        const std::string_view spelling(start, std::size_t(at_ - start));
        const auto found = shared_.find(spelling);
        if (found != shared_.end())
            return found->second;
        SharedJson value;
        try {
            value = Json::parse(spelling.begin(), spelling.end());
        } catch (const nlohmann::json::exception &error) {
            syntaxError(error.what());
        }
        shared_.emplace(spelling, value);
        return value;
    }

    // Checks and passes over one value of any kind; answers how deep it nests (a scalar 0, an
    // empty list 1). Iterative: nesting depth is unbounded in JSON, and the stack is not.
    std::size_t skipValue() {
        std::string &open = nesting_;
        const std::size_t base = open.size();
        std::size_t depth = 0;
        for (;;) {
            skipSpace();
            const char c = peek();
            bool closed = true;
            if (c == '{' || c == '[') {
                depth = std::max(depth, open.size() - base + 1);
                ++at_;
                skipSpace();
                const char close = c == '{' ? '}' : ']';
                if (peek() == close) {
                    ++at_;
                } else {
                    open.push_back(c);
                    if (c == '{')
                        skipKeyAndColon();
                    closed = false;
                }
            } else {
                skipScalar();
            }
            if (!closed)
                continue;
            // After a value: close what ends here, or go on to the next element.
            for (;;) {
                if (open.size() == base)
                    return depth;
                skipSpace();
                const char d = next();
                const char container = open.back();
                if (d == ',') {
                    if (container == '{')
                        skipKeyAndColon();
                    break;
                }
                if (d != (container == '{' ? '}' : ']'))
                    syntaxError("expected ',' or the end of a list or object");
                open.pop_back();
            }
        }
    }

    void skipKeyAndColon() {
        skipSpace();
        readKey();
        skipSpace();
        if (next() != ':')
            syntaxError("expected ':' after a key");
    }

    void skipScalar() {
        const char c = peek();
        if (c == '"') {
            readKey();
        } else if (c == '-' || isDigit(c)) {
            skipNumber();
        } else if (!skipLiteral("true") && !skipLiteral("false") && !skipLiteral("null")) {
            syntaxError("expected a value");
        }
    }

    bool skipLiteral(std::string_view word) {
        if (std::size_t(end_ - at_) < word.size() || std::memcmp(at_, word.data(), word.size()))
            return false;
        at_ += word.size();
        return true;
    }

    // Passes over a number; answers whether it is written as an integer. A real too large for
    // a double fails, as it does in the parser; one too small reads as zero there and passes.
    bool skipNumber() {
        const char *start = at_;
        if (peek() == '-')
            ++at_;
        if (peek() == '0') {
            ++at_;
        } else if (isDigit(peek())) {
            while (isDigit(peek()))
                ++at_;
        } else {
            syntaxError("malformed number");
        }
        bool integer = true;
        if (peek() == '.') {
            integer = false;
            ++at_;
            if (!isDigit(peek()))
                syntaxError("malformed number");
            while (isDigit(peek()))
                ++at_;
        }
        if (peek() == 'e' || peek() == 'E') {
            integer = false;
            ++at_;
            if (peek() == '+' || peek() == '-')
                ++at_;
            if (!isDigit(peek()))
                syntaxError("malformed number");
            while (isDigit(peek()))
                ++at_;
        }
        const bool fits = integer && fitsInteger(start);
        if (!fits)
            checkRealRange(start);
        return fits;
    }

    // Whether an integer spelling fits the parser's 64-bit integers (else it reads a real).
    bool fitsInteger(const char *start) const {
        if (*start == '-') {
            std::int64_t value = 0;
            return std::from_chars(start, at_, value).ec == std::errc();
        }
        std::uint64_t value = 0;
        return std::from_chars(start, at_, value).ec == std::errc();
    }

    void checkRealRange(const char *start) {
        double value = 0;
        const auto [end, status] = std::from_chars(start, at_, value);
        if (status == std::errc())
            return;
        // Out of range: an overflow has a large decimal exponent, an underflow a small one.
        const std::string_view number(start, std::size_t(at_ - start));
        const auto exponentAt = number.find_first_of("eE");
        long long exponent = 0;
        if (exponentAt != std::string_view::npos) {
            std::string_view digits = number.substr(exponentAt + 1);
            const bool negative = !digits.empty() && digits.front() == '-';
            if (!digits.empty() && (digits.front() == '-' || digits.front() == '+'))
                digits.remove_prefix(1);
            // Long exponents saturate: their sign is all that matters here.
            for (const char d : digits) {
                exponent = exponent * 10 + (d - '0');
                if (exponent > 1'000'000'000)
                    break;
            }
            if (negative)
                exponent = -exponent;
        }
        const std::string_view mantissa = number.substr(0, exponentAt);
        const auto point = mantissa.find('.');
        std::string_view whole = mantissa.substr(0, point);
        if (whole.front() == '-')
            whole.remove_prefix(1);
        const auto significant = whole.find_first_not_of('0');
        long long magnitude = exponent;
        if (significant != std::string_view::npos)
            magnitude += (long long)(whole.size() - significant);
        if (magnitude > 0)
            syntaxError("number overflow");
    }

    // ---- Strings ------------------------------------------------------------------------

    // A key or any other string: checked, and decoded only when it holds escapes. The view
    // lasts until the next key is read.
    std::string_view readKey() {
        if (next() != '"')
            syntaxError("expected a string");
        const char *start = at_;
        const char *end = closingQuote();
        bool escaped = false;
        for (const char *p = start; p < end;) {
            const auto c = static_cast<unsigned char>(*p);
            if (c == '\\') {
                escaped = true;
                break;
            }
            p = c < 0x80 ? checkAscii(p) : p + utf8Sequence(p, end, nullptr);
        }
        if (!escaped) {
            at_ = end + 1;
            return {start, std::size_t(end - start)};
        }
        key_.clear();
        char16_t buffer[2];
        for (const char *p = start; p < end;) {
            const auto c = static_cast<unsigned char>(*p);
            if (c == '\\') {
                const int units = readEscape(p, end, buffer);
                key_ += QStringView(buffer, units).toUtf8().toStdString();
            } else if (c < 0x80) {
                p = checkAscii(p);
                key_ += char(c);
            } else {
                const int length = utf8Sequence(p, end, nullptr);
                key_.append(p, std::size_t(length));
                p += length;
            }
        }
        at_ = end + 1;
        return key_;
    }

    // The text of an insert, decoded from UTF-8 straight into UTF-16.
    QString readText() {
        ++at_;  // "
        const char *start = at_;
        const char *end = closingQuote();
        QString text(qsizetype(end - start), Qt::Uninitialized);
        char16_t *out = reinterpret_cast<char16_t *>(text.data());
        char16_t *const first = out;
        for (const char *p = start; p < end;) {
            const auto c = static_cast<unsigned char>(*p);
            if (c < 0x80) {
                if (c == '\\') {
                    out += readEscape(p, end, out);
                    continue;
                }
                checkAscii(p);
                *out++ = char16_t(c);
                ++p;
            } else {
                char32_t point = 0;
                p += utf8Sequence(p, end, &point);
                if (point < 0x10000) {
                    *out++ = char16_t(point);
                } else {
                    *out++ = char16_t(0xD800 + ((point - 0x10000) >> 10));
                    *out++ = char16_t(0xDC00 + ((point - 0x10000) & 0x3FF));
                }
            }
        }
        text.truncate(qsizetype(out - first));
        at_ = end + 1;
        return text;
    }

    // The quote that ends the string starting at at_: the first one not escaped.
    const char *closingQuote() const {
        const char *p = at_;
        for (;;) {
            const void *found = std::memchr(p, '"', std::size_t(end_ - p));
            if (!found)
                syntaxError("unterminated string");
            const char *quote = static_cast<const char *>(found);
            std::size_t backslashes = 0;
            while (quote - backslashes > at_ && quote[-1 - std::ptrdiff_t(backslashes)] == '\\')
                ++backslashes;
            if (backslashes % 2 == 0)
                return quote;
            p = quote + 1;
        }
    }

    const char *checkAscii(const char *p) const {
        if (static_cast<unsigned char>(*p) < 0x20)
            syntaxError("control character in a string");
        return p + 1;
    }

    // Checks one well-formed UTF-8 sequence of two to four bytes at p; answers its length.
    int utf8Sequence(const char *p, const char *end, char32_t *point) const {
        const auto byte = [&](std::ptrdiff_t index) {
            return p + index < end ? static_cast<unsigned char>(p[index]) : 0u;
        };
        const unsigned lead = byte(0);
        int length = 0;
        unsigned low = 0x80;
        unsigned high = 0xBF;
        char32_t value = 0;
        if (lead >= 0xC2 && lead <= 0xDF) {
            length = 2;
            value = lead & 0x1F;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            length = 3;
            value = lead & 0x0F;
            if (lead == 0xE0)
                low = 0xA0;
            else if (lead == 0xED)
                high = 0x9F;  // no surrogates
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            length = 4;
            value = lead & 0x07;
            if (lead == 0xF0)
                low = 0x90;
            else if (lead == 0xF4)
                high = 0x8F;
        } else {
            syntaxError("invalid UTF-8");
        }
        for (int index = 1; index < length; ++index) {
            const unsigned next = byte(index);
            if (next < low || next > high)
                syntaxError("invalid UTF-8");
            low = 0x80;
            high = 0xBF;
            value = (value << 6) | (next & 0x3F);
        }
        if (point)
            *point = value;
        return length;
    }

    // Decodes the escape at p into out (one or two UTF-16 units) and moves p past it.
    int readEscape(const char *&p, const char *end, char16_t *out) const {
        ++p;  // the backslash
        if (p >= end)
            syntaxError("unterminated escape");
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
            syntaxError("invalid escape");
        }
        const char16_t unit = readHex4(p, end);
        if (unit >= 0xDC00 && unit <= 0xDFFF)
            syntaxError("a low surrogate without a high one");
        if (unit < 0xD800 || unit > 0xDBFF) {
            *out = unit;
            return 1;
        }
        if (end - p < 2 || p[0] != '\\' || p[1] != 'u')
            syntaxError("a high surrogate without a low one");
        p += 2;
        const char16_t second = readHex4(p, end);
        if (second < 0xDC00 || second > 0xDFFF)
            syntaxError("a high surrogate without a low one");
        out[0] = unit;
        out[1] = second;
        return 2;
    }

    char16_t readHex4(const char *&p, const char *end) const {
        if (end - p < 4)
            syntaxError("invalid \\u escape");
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
                syntaxError("invalid \\u escape");
            value = value * 16 + digit;
        }
        return char16_t(value);
    }

    // ---- Characters ---------------------------------------------------------------------

    static bool isDigit(char c) { return c >= '0' && c <= '9'; }

    char peek() const { return at_ < end_ ? *at_ : '\0'; }

    char next() {
        if (at_ >= end_)
            syntaxError("unexpected end of text");
        return *at_++;
    }

    void skipSpace() {
        while (at_ < end_ && (*at_ == ' ' || *at_ == '\n' || *at_ == '\r' || *at_ == '\t'))
            ++at_;
    }

    [[noreturn]] void syntaxError(const std::string &what) const {
        throw DeltaFormatError("Malformed Delta JSON: " + what);
    }

    const char *at_;
    const char *const end_;
    std::string key_;
    std::string nesting_;
    std::unordered_map<std::string_view, SharedJson> shared_;
};

// JSON string escaping as the JSON writer does it, straight from UTF-16: quotes, backslashes
// and control characters escaped, everything else as UTF-8. A lone surrogate, which no JSON
// text can hold, becomes U+FFFD. Bytes go through a buffer on the stack: appending them one by
// one to the string costs more than encoding them.
void appendJsonString(std::string &out, const QString &text) {
    static const char hex[] = "0123456789abcdef";
    const char16_t *p = reinterpret_cast<const char16_t *>(text.constData());
    const char16_t *const end = p + text.size();
    char buffer[1024];
    char *at = buffer;
    // The most one code unit writes: an escape of six bytes.
    char *const full = buffer + sizeof(buffer) - 6;
    *at++ = '"';
    while (p < end) {
        if (at >= full) {
            out.append(buffer, std::size_t(at - buffer));
            at = buffer;
        }
        const char16_t c = *p++;
        if (c < 0x80) {
            if (c >= 0x20 && c != '"' && c != '\\') {
                *at++ = char(c);
                continue;
            }
            *at++ = '\\';
            switch (c) {
            case '"':
                *at++ = '"';
                break;
            case '\\':
                *at++ = '\\';
                break;
            case '\n':
                *at++ = 'n';
                break;
            case '\r':
                *at++ = 'r';
                break;
            case '\t':
                *at++ = 't';
                break;
            case '\b':
                *at++ = 'b';
                break;
            case '\f':
                *at++ = 'f';
                break;
            default:
                *at++ = 'u';
                *at++ = '0';
                *at++ = '0';
                *at++ = hex[c >> 4];
                *at++ = hex[c & 0xf];
            }
        } else if (c < 0x800) {
            *at++ = char(0xC0 | (c >> 6));
            *at++ = char(0x80 | (c & 0x3F));
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            char32_t point = 0xFFFD;
            if (c <= 0xDBFF && p < end && *p >= 0xDC00 && *p <= 0xDFFF)
                point = 0x10000 + ((char32_t(c) - 0xD800) << 10) + (*p++ - 0xDC00);
            if (point == 0xFFFD) {
                *at++ = char(0xEF);
                *at++ = char(0xBF);
                *at++ = char(0xBD);
            } else {
                *at++ = char(0xF0 | (point >> 18));
                *at++ = char(0x80 | ((point >> 12) & 0x3F));
                *at++ = char(0x80 | ((point >> 6) & 0x3F));
                *at++ = char(0x80 | (point & 0x3F));
            }
        } else {
            *at++ = char(0xE0 | (c >> 12));
            *at++ = char(0x80 | ((c >> 6) & 0x3F));
            *at++ = char(0x80 | (c & 0x3F));
        }
    }
    *at++ = '"';
    out.append(buffer, std::size_t(at - buffer));
}

// Attributes and embeds, written once per value: operations share values, and a document
// repeats a few of them on most of its operations.
class ValueWriter {
public:
    void append(std::string &out, const Json &value) {
        for (const auto &[known, text] : written_)
            if (known == &value) {
                out += text;
                return;
            }
        std::string text = value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
        out += text;
        if (written_.size() < 16)
            written_.emplace_back(&value, std::move(text));
    }

private:
    std::vector<std::pair<const Json *, std::string>> written_;
};

}  // namespace

Delta Delta::fromJsonText(std::string_view text, Shapes shapes) {
    return JsonTextReader(text).read(shapes);
}

std::optional<Delta> Delta::tryFromJsonText(std::string_view text, Shapes shapes) {
    try {
        return fromJsonText(text, shapes);
    } catch (const DeltaFormatError &) {
        return std::nullopt;
    }
}

// Written directly rather than through a JSON tree: documents are large and their texts long.
std::string Delta::toJsonText() const {
    std::string out;
    const OpRange all = ops();
    out.reserve(std::size_t(insertedLength()) * 3 + all.size() * 16);
    ValueWriter values;
    out += '[';
    bool first = true;
    for (const Op &op : all) {
        if (!first)
            out += ',';
        first = false;
        switch (op.kind) {
        case Op::Kind::insert:
            out += "{\"insert\":";
            if (op.embed.is_null())
                appendJsonString(out, op.text);
            else
                values.append(out, op.embed.get());
            break;
        case Op::Kind::retain:
            out += "{\"retain\":";
            out += std::to_string(op.count);
            break;
        case Op::Kind::remove:
            out += "{\"delete\":";
            out += std::to_string(op.count);
            break;
        }
        if (!op.attributes.is_null()) {
            out += ",\"attributes\":";
            values.append(out, op.attributes.get());
        }
        out += '}';
    }
    out += ']';
    return out;
}

}  // namespace delta
