#pragma once

// The LaTeX of a visual formula, derived from its tree. Text elements go in unchanged; an empty
// expression is the thin space "\;", which the formula embed treats as an empty placeholder.

#include "shared/math_input/math_expression.h"

#include <QString>

#include <memory>
#include <vector>

namespace math_input {

// "\;" when empty, else its elements' LaTeX joined.
QString mathExpressionToLatex(const MathExpression &expression);
QString elementToLatex(const MathElement &element);
// A template's LaTeX from its slots (a missing slot counts as empty); the empty string for the
// grid kinds, whose templates only a stored tree can hold.
QString templateToLatex(MathTemplateKind kind,
                        const std::vector<std::unique_ptr<MathExpression>> &slotList);
// A matrix, cases or aligned environment (no environment for another kind), rows × cols cells,
// each "\;" when empty or beyond the slot list.
QString gridToLatex(const MathGridElement &grid);

}  // namespace math_input
