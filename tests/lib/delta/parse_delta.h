#pragma once

// A Delta read from its JSON text, for the lib tests that write their documents as JSON.

#include "lib/delta/delta.h"

#include <string_view>

inline delta::Delta parse(std::string_view text) {
    return delta::Delta::fromJsonText(text);
}
