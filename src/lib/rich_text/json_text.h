#pragma once

// JSON helpers shared by the rich-text readers: nothing here throws.

#include "lib/delta/delta.h"

#include <QString>

#include <cstddef>
#include <optional>
#include <string>

namespace rich_text {

// The value of a JSON text; none when it does not parse or nests deeper than json::maxNesting.
std::optional<delta::Json> parseJson(const QString &text);
std::optional<delta::Json> parseJson(const std::string &utf8);

// A JSON string's value as text. A leading U+FEFF is text here, not a byte-order mark.
QString jsonText(const std::string &utf8);

// How deep a value nests (a scalar 0, an empty list or object 1), without recursion.
std::size_t nestingDepth(const delta::Json &value);

// Compact JSON text; invalid UTF-8 (which no QString yields) is replaced rather than thrown.
std::string compactJson(const delta::Json &value);

}  // namespace rich_text
