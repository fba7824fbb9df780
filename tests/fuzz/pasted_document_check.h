#pragma once

// What a pasted document must be, whatever the bytes: a document of inserts only, no link or
// image outside the safe schemes, and the same document after its JSON text. Aborts otherwise.

#include "lib/delta/delta.h"

#include <cctype>
#include <cstdlib>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

namespace paste_fuzz {

// Whether a value begins, after leading spaces and control characters, with one of the schemes
// (lower case, with their colon), in any case.
inline bool startsWithScheme(const delta::Json &value,
                             std::initializer_list<std::string_view> schemes) {
    if (!value.is_string())
        return false;
    std::string text = value.get<std::string>();
    text.erase(0, text.find_first_not_of(std::string_view("\x01\x02\x03\x04\x05\x06\x07\x08\t\n"
                                                          "\x0b\x0c\r\x0e\x0f\x10\x11\x12\x13"
                                                          "\x14\x15\x16\x17\x18\x19\x1a\x1b"
                                                          "\x1c\x1d\x1e\x1f ")));
    for (char &c : text)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    for (const std::string_view scheme : schemes) {
        if (text.rfind(scheme, 0) == 0)
            return true;
    }
    return false;
}

inline void checkPastedDocument(const std::optional<delta::Delta> &document) {
    if (!document)
        return;  // a refusal is fine
    if (!document->isDocument())
        std::abort();
    for (const delta::Op &op : document->ops()) {
        const delta::Json &attributes = op.attributes;
        if (attributes.contains("link") &&
            !startsWithScheme(attributes["link"], {"http:", "https:", "mailto:"}))
            std::abort();
        if (op.isEmbed() &&
            !startsWithScheme(op.embed.get()["image"], {"http://", "https://", "data:"}))
            std::abort();
    }
    if (delta::Delta::fromJsonText(document->toJsonText()) != *document)
        std::abort();
}

}  // namespace paste_fuzz
