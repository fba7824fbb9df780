#pragma once

// The JSON form of a visual formula, stored in the "visual" field of a formula's payload:
//   expression  {"elements": [element...]}
//   text        {"type": "text", "text": "..."}
//   template    {"type": "template", "id": "...", "kind": "fraction", "slots": [expression...]}
//   grid        {"type": "grid", "id": "...", "kind": "matrix", "rows": 2, "cols": 2,
//                "slots": [expression...]}   (cells in row-major order)
//
// Reading is lenient: an unreadable element is dropped and the rest of its expression read;
// slots that are missing are added empty, surplus ones kept; a container without a string id
// gets a new one.
//
// A stored tree comes from other authors, and a grid's slots are padded to the size it states,
// so the reader bounds what a tree may make it allocate. These read as unreadable elements:
// - a grid stating more than maxGridExtent rows or columns;
// - a grid whose padding would take the cells added by padding, over the whole read, past
//   maxPaddedCells (without it, each few bytes of a stored grid could cost 10,000 cells);
// - a container inside more than tex::maxNestingDepth (64) others: the bound the TeX parser
//   keeps, which also bounds the recursion of the reader, the writer and the LaTeX generator
//   on any tree read here.

#include "shared/math_input/math_expression.h"

#include <nlohmann/json_fwd.hpp>

#include <memory>
#include <optional>

namespace math_input {

inline constexpr int maxGridExtent = 100;
// One grid of the largest size.
inline constexpr int maxPaddedCells = maxGridExtent * maxGridExtent;

nlohmann::ordered_json serializeExpression(const MathExpression &expression);
nlohmann::ordered_json serializeElement(const MathElement &element);

// None when `map` has no "elements" list.
std::optional<MathExpression> deserializeExpression(const nlohmann::ordered_json &map);
// Null when `value` is not a readable element.
std::unique_ptr<MathElement> deserializeElement(const nlohmann::ordered_json &value);

}  // namespace math_input
