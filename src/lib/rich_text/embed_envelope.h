#pragma once

// An embed is one insert whose value maps its type to its data. The system's own embeds travel
// in the custom envelope: {"custom": "<JSON text of {type: data}>"}; readers open it and see the
// inner type and data. Nothing here throws.

#include "lib/delta/delta.h"

#include <string>

namespace rich_text {

struct EmbedValue {
    std::string type;  // the key of the embed's one entry, after the envelope is opened
    delta::Json data;  // its value, usually a text
};

// The embed an insert value stands for: a "custom" entry holding the JSON text of an object
// with exactly one entry (or such an object itself) is read as that entry; anything else is
// read as it stands, the envelope included when it cannot be opened.
EmbedValue openEmbed(const delta::Json &insertValue);

}  // namespace rich_text
