#pragma once

// The full JSON header: include this from .cpp files only; headers take json_fwd.h.
#include "json_fwd.h"

#include <nlohmann/json.hpp>

#include <string>
#include <string_view>

namespace protocol {

// Parses JSON text; malformed text, invalid UTF-8 included, and text nested deeper than
// json::maxNesting throw FormatError.
Json parseJson(std::string_view text);

// Compact JSON text (no blanks or line breaks added), object keys in insertion order.
std::string dumpJson(const Json &value);

// The name of a JSON value's kind as the protocol writes it in messages: "null", "bool", "int",
// "double", "String", "List" or "Map".
const char *jsonKindName(const Json &value);

}  // namespace protocol
