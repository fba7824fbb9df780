#include "lib/json/parse.h"

#include "lib/json/scanner.h"

#include <nlohmann/json.hpp>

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

template <class Value>
Value parseBounded(std::string_view text) {
    if (const std::optional<std::size_t> at = nulAt(text))
        throw SyntaxError(Problem::controlCharacter, *at);
    if (const std::optional<std::size_t> at = tooDeepAt(text))
        throw SyntaxError(Problem::tooDeep, *at);
    return Value::parse(text.begin(), text.end());
}

}  // namespace

nlohmann::ordered_json parse(std::string_view text) {
    return parseBounded<nlohmann::ordered_json>(text);
}

nlohmann::json parseUnordered(std::string_view text) {
    return parseBounded<nlohmann::json>(text);
}

std::optional<nlohmann::ordered_json> parseOrNone(std::string_view text) {
    if (nulAt(text) || tooDeepAt(text))
        return std::nullopt;
    nlohmann::ordered_json value =
        nlohmann::ordered_json::parse(text.begin(), text.end(), nullptr, false);
    if (value.is_discarded())
        return std::nullopt;
    return value;
}

}  // namespace json
