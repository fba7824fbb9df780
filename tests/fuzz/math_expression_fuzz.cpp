// Arbitrary JSON as a stored visual formula: what reads keeps the reader's bounds and shapes
// (texts not empty, templates with their slots, grids of 1 to 100 rows and columns with all
// their cells, at most 64 containers deep), writes back to JSON that reads as the same tree,
// and gives LaTeX that the TeX parser either parses or refuses with TexError. Aborts otherwise.

#include "lib/tex/tex.h"
#include "shared/math_input/math_expression_json.h"
#include "shared/math_input/math_expression_latex.h"

#include <nlohmann/json.hpp>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

using Json = nlohmann::ordered_json;

void require(bool holds, const char *what) {
    if (holds)
        return;
    std::fprintf(stderr, "math_expression_fuzz: %s\n", what);
    std::abort();
}

void checkExpression(const math_input::MathExpression &expression, int depth);

// `depth`: the containers the element sits in, plus one.
void checkElement(const math_input::MathElement &element, int depth) {
    if (const auto *text = dynamic_cast<const math_input::MathTextElement *>(&element)) {
        require(!text->text.isEmpty(), "an empty text element");
        return;
    }
    const auto *container = dynamic_cast<const math_input::MathContainerElement *>(&element);
    require(container != nullptr, "an element of no known class");
    require(depth <= tex::maxNestingDepth, "a container nested too deep");
    std::size_t wanted = std::size_t(math_input::templateSlotCount(container->kind));
    if (const auto *grid = dynamic_cast<const math_input::MathGridElement *>(container)) {
        require(grid->rows >= 1 && grid->rows <= math_input::maxGridExtent && grid->cols >= 1 &&
                    grid->cols <= math_input::maxGridExtent,
                "a grid's size out of bounds");
        wanted = std::size_t(grid->rows) * std::size_t(grid->cols);
    }
    require(container->slotExpressions.size() >= wanted, "a container with missing slots");
    for (const auto &slot : container->slotExpressions) {
        require(slot != nullptr, "a null slot");
        checkExpression(*slot, depth + 1);
    }
}

void checkExpression(const math_input::MathExpression &expression, int depth) {
    for (const auto &element : expression.elements) {
        require(element != nullptr, "a null element");
        checkElement(*element, depth);
    }
}

void checkLatex(const QString &latex) {
    try {
        tex::parse(latex);
    } catch (const tex::TexError &error) {
        require(error.position() >= 0 && error.position() <= latex.size(),
                "a TeX error outside the formula");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *bytes, std::size_t size) {
    const Json value = Json::parse(bytes, bytes + size, nullptr, false);
    if (value.is_discarded())
        return 0;

    // The same value as a lone element, which reads the same way one level down.
    if (const auto element = math_input::deserializeElement(value)) {
        checkElement(*element, 1);
        checkLatex(math_input::elementToLatex(*element));
    }

    const auto expression = math_input::deserializeExpression(value);
    if (!expression)
        return 0;
    checkExpression(*expression, 1);
    const QString latex = math_input::mathExpressionToLatex(*expression);
    require(!expression->elements.empty() || latex == QStringLiteral("\\;"),
            "an empty expression without its placeholder");
    checkLatex(latex);

    const Json written = math_input::serializeExpression(*expression);
    const std::string text = written.dump();
    const auto reread = math_input::deserializeExpression(Json::parse(text));
    require(reread.has_value(), "a written tree does not read");
    require(math_input::serializeExpression(*reread) == written, "a tree changes on a round trip");
    require(math_input::mathExpressionToLatex(*reread) == latex,
            "a tree's LaTeX changes on a round trip");
    return 0;
}
