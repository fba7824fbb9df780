// Reading and writing Delta JSON text.
//
// The reader walks the text once, through json::Scanner, and builds operations straight from
// it: texts decode from UTF-8 into UTF-16 in one pass, and only embeds and attributes become
// JSON values, each distinct spelling parsed once per document (attributes repeat on most
// operations). It accepts exactly the texts that the JSON parser followed by Delta::fromJson
// accepts, with the same result: duplicate keys keep their last value, as the parser does, so
// problems with an operation's fields are judged when its object ends.

#include "lib/delta/delta.h"
#include "lib/delta/op_tree.h"
#include "lib/json/parse.h"
#include "lib/json/scanner.h"

#include <algorithm>
#include <charconv>
#include <optional>
#include <string>
#include <unordered_map>
#include <variant>
#include <vector>

namespace delta {
namespace {

constexpr const char *notTextNorEmbed = "\"insert\" is neither a text nor an embed with one entry";

bool attributesEmpty(const Json &attributes) {
    return attributes.is_null() || (attributes.is_object() && attributes.empty());
}

// Large embeds and attributes read before, by their spelling, across documents: the texts of a
// flow cite the same proposition again and again, each citation carrying its whole wording, and
// a value met again is neither checked nor decoded twice, and shared rather than held twice.
// One per thread (readers run on workers too); a few entries, their spellings within a bound,
// the one used last kept longest.
class KnownValues {
public:
    // Smaller values cost little to read again; a document shares them within itself.
    static constexpr std::size_t smallest = 4096;
    static constexpr std::size_t maximumEntries = 16;
    static constexpr std::size_t maximumBytes = std::size_t(4) << 20;

    static KnownValues &ofThisThread() {
        static thread_local KnownValues known;
        return known;
    }

    const SharedJson *find(std::string_view spelling) {
        for (auto entry = entries_.begin(); entry != entries_.end(); ++entry) {
            if (entry->spelling.size() != spelling.size() || entry->spelling != spelling)
                continue;
            if (entry != entries_.begin())
                std::rotate(entries_.begin(), entry, entry + 1);
            return &entries_.front().value;
        }
        return nullptr;
    }

    void add(std::string_view spelling, SharedJson value) {
        if (spelling.size() > maximumBytes)
            return;
        while (!entries_.empty() &&
               (entries_.size() >= maximumEntries || bytes_ + spelling.size() > maximumBytes)) {
            bytes_ -= entries_.back().spelling.size();
            entries_.pop_back();
        }
        entries_.insert(entries_.begin(), Entry{std::string(spelling), std::move(value)});
        bytes_ += spelling.size();
    }

private:
    struct Entry {
        std::string spelling;
        SharedJson value;
    };
    std::vector<Entry> entries_;
    std::size_t bytes_ = 0;
};

class JsonTextReader {
public:
    explicit JsonTextReader(std::string_view text)
        : in_(text) {}

    Delta read(Delta::Shapes shapes) {
        try {
            return readDocument(shapes);
        } catch (const json::SyntaxError &error) {
            syntaxError(error.what());
        }
    }

private:
    struct ReadOps {
        detail::Builder ops;
        std::optional<std::string> error;  // the first, kept while the syntax is still checked
    };

    Delta readDocument(Delta::Shapes shapes) {
        // The JSON parser skips a byte-order mark.
        in_.skipByteOrderMark();
        in_.skipSpace();
        ReadOps result;
        if (in_.peek() == '[') {
            result = readOps();
        } else if (in_.peek() == '{' && shapes == Delta::Shapes::listOrObject) {
            result = readWrapper();
        } else {
            skipValue();
            result.error = "neither a list of operations nor an object with \"ops\"";
        }
        in_.skipSpace();
        if (!in_.atEnd())
            syntaxError("unexpected text after the document");
        if (result.error)
            throw DeltaFormatError("Malformed Delta: " + *result.error);
        return detail::DeltaAccess::make(result.ops.finish());
    }

    // ---- Structure ----------------------------------------------------------------------

    ReadOps readWrapper() {
        in_.skip();  // {
        std::optional<ReadOps> ops;
        forEachMember([&](std::string_view key) {
            if (key != "ops") {
                skipValue();
            } else if (in_.peek() == '[') {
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
        in_.skip();  // [
        ReadOps result;
        in_.skipSpace();
        if (in_.peek() == ']') {
            in_.skip();
            return result;
        }
        for (;;) {
            in_.skipSpace();
            if (in_.peek() == '{') {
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
            in_.skipSpace();
            const char c = in_.next();
            if (c == ']')
                return result;
            if (c != ',')
                syntaxError("expected ',' or ']' in a list");
        }
    }

    // What one key of an operation held; a later duplicate replaces it.
    enum class Field { absent, text, embed, count, invalid };

    std::variant<Op, std::string> readOp() {
        in_.skip();  // {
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
                const char c = in_.peek();
                if (c == '"') {
                    text = in_.readString();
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
                if (in_.peek() == '{') {
                    auto shared = readShared();
                    if (shared)
                        attributes = std::move(*shared);
                    else
                        attributesError = "attributes nest too deeply";
                } else {
                    const bool null = in_.peek() == 'n';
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
        if (op.kind == Op::Kind::remove && !attributesEmpty(attributes))
            return std::string("a delete has no attributes");
        if (!attributesEmpty(attributes))
            op.attributes = std::move(attributes);
        return op;
    }

    // Calls onMember(key) with the text at the member's value, for each member of an object
    // whose opening brace has been read; onMember reads the value. The key lasts until the
    // next string is read.
    template <class OnMember>
    void forEachMember(OnMember &&onMember) {
        in_.skipSpace();
        if (in_.peek() == '}') {
            in_.skip();
            return;
        }
        for (;;) {
            in_.skipSpace();
            const std::string_view key = in_.readBytes();
            in_.skipSpace();
            if (in_.next() != ':')
                syntaxError("expected ':' after a key");
            in_.skipSpace();
            onMember(key);
            in_.skipSpace();
            const char c = in_.next();
            if (c == '}')
                return;
            if (c != ',')
                syntaxError("expected ',' or '}' in an object");
        }
    }

    // ---- Values -------------------------------------------------------------------------

    // A retain or delete count: a non-negative integer below Delta::infinity.
    Field readCount(qsizetype &count, const char *key, std::string &error) {
        if (in_.peek() != '-' && !json::isDigit(in_.peek())) {
            skipValue();
            error = std::string("\"") + key + "\" is not an integer";
            return Field::invalid;
        }
        const json::Scanner::Number number = in_.readNumber();
        if (!checkNumber(number)) {
            error = std::string("\"") + key + "\" is not an integer";
            return Field::invalid;
        }
        if (*number.start == '-') {
            // Zero is the only negative spelling that reads as a count ("-0").
            std::int64_t value = 0;
            const auto [end, status] = std::from_chars(number.start, number.end, value);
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
        const auto [end, status] = std::from_chars(number.start, number.end, value);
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

    // An embed or attributes object: parsed once per distinct spelling in this document, and a
    // large one once for the documents read after it too. None when it nests deeper than
    // maxValueNesting.
    std::optional<SharedJson> readShared() {
        const char *start = in_.cursor();
        // The same bytes read the same: a large value met before is passed over unchecked.
        const std::size_t extent = in_.extentOfValue();
        const bool large = extent >= KnownValues::smallest;
        if (large) {
            if (const SharedJson *known =
                    KnownValues::ofThisThread().find(std::string_view(start, extent))) {
                in_.skipBytes(extent);
                return *known;
            }
        }
        if (skipValue() > std::size_t(maxValueNesting))
            return std::nullopt;
        const std::string_view spelling(start, std::size_t(in_.cursor() - start));
        if (large) {
            SharedJson value = parseShared(spelling);
            KnownValues::ofThisThread().add(spelling, value);
            return value;
        }
        const auto found = shared_.find(spelling);
        if (found != shared_.end())
            return found->second;
        SharedJson value = parseShared(spelling);
        shared_.emplace(spelling, value);
        return value;
    }

    // A value's spelling, checked by skipValue, into a value.
    SharedJson parseShared(std::string_view spelling) const {
        if (std::optional<Json> flat = flatTextObject(spelling))
            return SharedJson(std::move(*flat));
        try {
            return SharedJson(json::parse(spelling));
        } catch (const nlohmann::json::exception &error) {
            syntaxError(error.what());
        }
    }

    // An object of texts only, such as an embed whose payload is one JSON text (a citation
    // carries a proposition's whole wording): built from the scanner's strings, which the
    // parser would read once more character by character. None for any other value. The
    // spelling has passed skipValue, so it is well-formed.
    static std::optional<Json> flatTextObject(std::string_view spelling) {
        json::Scanner in(spelling);
        in.skipSpace();
        if (!in.skipIf('{'))
            return std::nullopt;
        Json object = Json::object();
        in.skipSpace();
        if (in.skipIf('}'))
            return object;
        for (;;) {
            in.skipSpace();
            if (in.peek() != '"')
                return std::nullopt;
            std::string key(in.readBytes());
            in.skipSpace();
            if (!in.skipIf(':'))
                return std::nullopt;
            in.skipSpace();
            if (in.peek() != '"')
                return std::nullopt;
            // A repeated key keeps its first place and takes the last value, as in the parser.
            object[key] = std::string(in.readBytes());
            in.skipSpace();
            if (in.skipIf('}'))
                return object;
            if (!in.skipIf(','))
                return std::nullopt;
        }
    }

    // Checks and passes over one value of any kind; answers how deep it nests.
    std::size_t skipValue() {
        return in_.skipValue([this](const json::Scanner::Number &number) { checkNumber(number); });
    }

    // Answers whether a number reads as an integer in the parser, whose integers have 64 bits
    // (else it reads a real). A real too large for a double fails, as it does in the parser;
    // one too small reads as zero there and passes.
    bool checkNumber(const json::Scanner::Number &number) const {
        const bool fits = number.integer && fitsInteger(number);
        if (!fits)
            checkRealRange(number);
        return fits;
    }

    static bool fitsInteger(const json::Scanner::Number &number) {
        if (*number.start == '-') {
            std::int64_t value = 0;
            return std::from_chars(number.start, number.end, value).ec == std::errc();
        }
        std::uint64_t value = 0;
        return std::from_chars(number.start, number.end, value).ec == std::errc();
    }

    void checkRealRange(const json::Scanner::Number &found) const {
        double value = 0;
        const auto [end, status] = std::from_chars(found.start, found.end, value);
        if (status == std::errc())
            return;
        // Out of range: an overflow has a large decimal exponent, an underflow a small one.
        const std::string_view number = found.spelling();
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

    [[noreturn]] void syntaxError(const std::string &what) const {
        throw DeltaFormatError("Malformed Delta JSON: " + what);
    }

    json::Scanner in_;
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
