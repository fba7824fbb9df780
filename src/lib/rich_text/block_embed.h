#pragma once

// Putting a block embed (a player, a flow card, a node reference) into a document. A block takes
// a line of its own: written next to text on the same line, its view would cover that text.

#include "lib/delta/delta.h"

#include <cstdint>

namespace rich_text {

class Controller;
enum class ChangeOrigin : std::uint8_t;

struct BlockEmbedInsertion {
    // Replaces the range it was made for: an optional line break, the embed, an optional one.
    delta::Delta with;
    // Where the embed lands.
    qsizetype embedOffset = 0;
};

enum class CaretPlacement : std::uint8_t { afterEmbed, beforeEmbed };

// What replaces `length` characters at `index` of `document` so that `embed` stands on a line
// of its own: a line break before it unless the range starts a line, one after it unless the
// range ends one. The break that ends the text before takes that line's attributes, so a
// heading split by the block stays a heading.
BlockEmbedInsertion blockEmbedInsertion(const delta::Delta &document, qsizetype index,
                                        qsizetype length, const delta::Json &embed);

// Writes `embed` over `length` characters at `index` (clamped before the final line break) on a
// line of its own and puts the caret next to it.
bool insertBlockEmbed(Controller &controller, qsizetype index, qsizetype length,
                      const delta::Json &embed, CaretPlacement caret, ChangeOrigin origin);

}  // namespace rich_text
