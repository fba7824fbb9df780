#pragma once

// Pasted Markdown (GitHub's dialect) as a Delta document.

#include "lib/delta/delta.h"

#include <QString>

#include <optional>

namespace rich_text {

// Blocks and spans nested deeper than this count as this deep: the parser reports nesting as
// deep as the input goes (100,000 nested quotes are 100,000 nested blocks), and what is kept
// per level stays bounded. No document anyone pastes nests this deep.
inline constexpr int maxMarkdownNesting = 100;

// The document of pasted Markdown, with the attributes htmlToDelta gives the same structure;
// raw HTML in it stays literal text. An empty document for empty input; none for input over
// maxPasteBytes (html_to_delta.h) of UTF-8: paste the plain text then.
std::optional<delta::Delta> markdownToDelta(const QString &markdown);

}  // namespace rich_text
