#pragma once

// How a ledger proposition reads: its wording is a title delta when it has one with visible
// text, else its plain text. None of these fails.

#include <QString>

#include <optional>

namespace protocol {
struct SolutionProposition;
}

namespace node_editing {

// None for absent or blank text; else the title delta of the text (plain text becomes one, a
// delta is written again), none when that reads as blank.
std::optional<QString> normalizeOptionalTitleDelta(const std::optional<QString> &text);

// The trimmed plain text of the normalised content delta; without one, the trimmed text.
QString propositionToPlainText(const protocol::SolutionProposition &proposition);

// The normalised content delta; without one, the trimmed text when not empty; else none.
std::optional<QString>
propositionToRenderableTitle(const protocol::SolutionProposition &proposition);

}  // namespace node_editing
