#pragma once

// JSON text from outside (replies, stored documents, titles, embeds, configuration) read into
// nlohmann values. nlohmann's copies, dumps, comparisons and even its parser (adding a member
// copies the one before) recurse once per level, so a value nested tens of thousands deep
// exhausts the stack. Every such text goes through here, and text nested deeper than maxNesting
// is refused as the parser reaches the level past it, before anything is built there. The bound
// and the check for NUL bytes cost no pass of their own over a valid text.
//
//   std::optional<nlohmann::ordered_json> value = json::parseOrNone(text);

#include <nlohmann/json_fwd.hpp>

#include <cstddef>
#include <optional>
#include <string_view>

namespace json {

// How deep outside JSON may nest. Our own documents stay far below it (records nest a handful of
// levels, an embed or attributes at most 100, a record chain the protocol reads at most 200), and
// a value of this depth is copied, written and compared with a few hundred kilobytes of stack,
// which every thread has.
inline constexpr std::size_t maxNesting = 512;

// The value of a JSON text. Text nested deeper than maxNesting throws SyntaxError
// (Problem::tooDeep, at the bracket that goes past it), and so does a raw NUL byte anywhere
// (Problem::controlCharacter, at it); otherwise malformed text throws nlohmann's parse_error.
nlohmann::ordered_json parse(std::string_view text);
nlohmann::json parseUnordered(std::string_view text);

// The value of a JSON text; none when it is malformed (a raw NUL byte included) or nested
// deeper than maxNesting.
std::optional<nlohmann::ordered_json> parseOrNone(std::string_view text);

}  // namespace json
