#pragma once

// Small builders of visual formula trees for the tests: elements are move-only, so trees are
// spelled as nested calls rather than braced lists.

#include "shared/math_input/math_expression.h"

#include <QString>

#include <memory>
#include <utility>
#include <vector>

namespace math_trees {

using math_input::MathElement;
using math_input::MathExpression;
using math_input::MathTemplateKind;

inline std::unique_ptr<MathElement> text(const char *latex) {
    return std::make_unique<math_input::MathTextElement>(QString::fromUtf8(latex));
}

template <class... Elements>
std::unique_ptr<MathExpression> expression(Elements... elements) {
    auto result = std::make_unique<MathExpression>();
    (result->elements.push_back(std::move(elements)), ...);
    return result;
}

template <class... Slots>
std::vector<std::unique_ptr<MathExpression>> slotList(Slots... each) {
    std::vector<std::unique_ptr<MathExpression>> result;
    (result.push_back(std::move(each)), ...);
    return result;
}

// A template with the given slots and id.
template <class... Slots>
std::unique_ptr<MathElement> templateOf(MathTemplateKind kind, const char *id, Slots... each) {
    return std::make_unique<math_input::MathTemplateElement>(kind, slotList(std::move(each)...),
                                                             QString::fromUtf8(id));
}

// A grid whose cells are single text elements, in row-major order; "" leaves a cell empty.
inline std::unique_ptr<math_input::MathGridElement> gridOf(MathTemplateKind kind, int rows,
                                                           int cols,
                                                           const std::vector<const char *> &cells,
                                                           const char *id = "grid_test") {
    std::vector<std::unique_ptr<MathExpression>> cellExpressions;
    for (const char *cell : cells)
        cellExpressions.push_back(*cell ? expression(text(cell)) : expression());
    return std::make_unique<math_input::MathGridElement>(
        kind, rows, cols, std::move(cellExpressions), QString::fromUtf8(id));
}

}  // namespace math_trees
