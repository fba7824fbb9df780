#pragma once

// The three kinds of attributes an editor knows: line attributes sit on the line feed that ends
// their line, embed attributes ("style") on an embed alone, inline attributes on text and embeds.
// The helpers here build format changes and read the style at a selection from these rules.

#include "lib/rich_text/controller.h"

#include <string_view>
#include <utility>

namespace rich_text {

bool isLineAttribute(std::string_view key);
bool isEmbedAttribute(std::string_view key);

// The attributes split into inline and line ones; empty objects where there are none. Embed
// attributes count as inline.
std::pair<Json, Json> splitAttributes(const Json &attributes);

// The change that sets `attributes` on [index, index + length): inline ones on the text and
// embeds there (embed ones on the embeds alone), line ones on the line feeds of every line the
// range touches (the caret's line for an empty range).
delta::Delta formattingChange(const delta::Delta &document, qsizetype index, qsizetype length,
                              const Json &attributes);

// What text typed at `offset` is formatted with: the inline attributes of the character before
// it (a link only inside the link), then `toggled` over them. Null for none.
Json typingAttributes(const delta::Delta &document, qsizetype offset, const Json &toggled);

// The inline and line attributes set across the whole selection, `toggled` over them at a
// caret; an empty object for none.
Json styleAt(const delta::Delta &document, const TextSelection &selection, const Json &toggled);

}  // namespace rich_text
