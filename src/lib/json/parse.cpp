#include "lib/json/parse.h"

#include "lib/json/scanner.h"

#include <nlohmann/json.hpp>

#include <iterator>

namespace json {
namespace {

// The offset of the '[' or '{' that opens more than maxNesting lists and objects at once; none
// when the text stays within. Brackets in strings do not count, and a backslash in a string
// hides the quote after it. One pass that checks nothing else: on a valid text, or on the
// valid beginning of one where a parser stops, it counts exactly what the parser nests.
std::optional<std::size_t> tooDeepAt(std::string_view text) {
    std::size_t depth = 0;
    bool inString = false;
    for (std::size_t at = 0; at < text.size(); ++at) {
        const char c = text[at];
        if (inString) {
            if (c == '\\')
                ++at;
            else if (c == '"')
                inString = false;
        } else if (c == '"') {
            inString = true;
        } else if (c == '[' || c == '{') {
            if (++depth > maxNesting)
                return at;
        } else if ((c == ']' || c == '}') && depth > 0) {
            --depth;
        }
    }
    return std::nullopt;
}

// nlohmann takes a NUL byte for the end of the input and would read only what comes before it
// as the whole text. A raw NUL is never part of JSON (in a string it must be escaped).
std::optional<std::size_t> nulAt(std::string_view text) {
    const std::size_t at = text.find('\0');
    return at == std::string_view::npos ? std::nullopt : std::optional<std::size_t>(at);
}

// Which problem a text is refused for, in the order callers have always been told: a NUL
// anywhere, then nesting past the bound anywhere, then whatever the parser finds.
template <class Value>
Value parseChecked(std::string_view text) {
    if (const std::optional<std::size_t> at = nulAt(text))
        throw SyntaxError(Problem::controlCharacter, *at);
    if (const std::optional<std::size_t> at = tooDeepAt(text))
        throw SyntaxError(Problem::tooDeep, *at);
    return Value::parse(text.begin(), text.end());
}

// The text as the parser reads it, a byte at a time, noting a NUL when one is read. Between
// tokens the parser takes a NUL for the end of the text; a parse that read one has not seen the
// whole text, which this tells without a second pass over it.
class NulNotingReader {
public:
    using iterator_category = std::input_iterator_tag;
    using value_type = char;
    using difference_type = std::ptrdiff_t;
    using pointer = const char *;
    using reference = char;

    NulNotingReader(const char *at, bool *readNul)
        : at_(at)
        , readNul_(readNul) {}

    char operator*() const {
        const char c = *at_;
        if (c == '\0') [[unlikely]]
            *readNul_ = true;
        return c;
    }
    NulNotingReader &operator++() {
        ++at_;
        return *this;
    }
    friend bool operator==(const NulNotingReader &a, const NulNotingReader &b) {
        return a.at_ == b.at_;
    }

private:
    const char *at_;
    bool *readNul_;
};

// nlohmann's own tree builder, stopping at the first list or object that nests past the bound,
// before it is built.
template <class Value>
class BoundedTreeBuilder : public nlohmann::detail::json_sax_dom_parser<Value> {
    using Base = nlohmann::detail::json_sax_dom_parser<Value>;

public:
    using Base::Base;

    bool start_object(std::size_t size) {
        return ++depth_ <= maxNesting && Base::start_object(size);
    }
    bool end_object() {
        --depth_;
        return Base::end_object();
    }
    bool start_array(std::size_t size) { return ++depth_ <= maxNesting && Base::start_array(size); }
    bool end_array() {
        --depth_;
        return Base::end_array();
    }

private:
    std::size_t depth_ = 0;
};

// The value of a text that holds no NUL and stays within the bound, checked while it is
// parsed; none when the text is refused for any reason.
template <class Value>
std::optional<Value> parseInOnePass(std::string_view text) {
    Value value;
    bool readNul = false;
    BoundedTreeBuilder<Value> builder(value, false);
    const bool parsed =
        Value::sax_parse(NulNotingReader(text.data(), &readNul),
                         NulNotingReader(text.data() + text.size(), &readNul), &builder);
    if (!parsed || readNul)
        return std::nullopt;
    return value;
}

// Valid text costs one pass. A refused one is looked at again as parseChecked does, so that
// the problem reported stays the one callers have always been told.
template <class Value>
Value parseBounded(std::string_view text) {
    std::optional<Value> value = parseInOnePass<Value>(text);
    if (!value)
        return parseChecked<Value>(text);
    return std::move(*value);
}

}  // namespace

nlohmann::ordered_json parse(std::string_view text) {
    return parseBounded<nlohmann::ordered_json>(text);
}

nlohmann::json parseUnordered(std::string_view text) {
    return parseBounded<nlohmann::json>(text);
}

std::optional<nlohmann::ordered_json> parseOrNone(std::string_view text) {
    return parseInOnePass<nlohmann::ordered_json>(text);
}

}  // namespace json
