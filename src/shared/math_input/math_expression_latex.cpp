// The generator recurses once per container level: trees read from JSON nest at most
// tex::maxNestingDepth containers deep (math_expression_json.h), and the dialog builds deeper
// ones only one level per click.

#include "shared/math_input/math_expression_latex.h"

#include <cstddef>
#include <string_view>

namespace math_input {
namespace {

using Slots = std::vector<std::unique_ptr<MathExpression>>;

// Also what trigonometryLatex strips from a name slot: slots reach it as finished LaTeX, so an
// empty one shows up as this text and not as an empty string.
const QString emptyPlaceholder = QStringLiteral("\\;");

// The index is unsigned, so one comparison covers both a slot missing from a short list and an
// index that wrapped below zero.
QString slotLatex(const Slots &slotList, std::size_t index) {
    return index < slotList.size() ? mathExpressionToLatex(*slotList[index]) : emptyPlaceholder;
}

// A template's LaTeX with #1, #2 and #3 standing for its slots, as in a TeX macro; the
// empty pattern for the grid kinds and for trigonometry, whose LaTeX depends on its name slot.
std::u16string_view pattern(MathTemplateKind kind) {
    using Kind = MathTemplateKind;
    switch (kind) {
    case Kind::fraction:
        return uR"(\frac{#1}{#2})";
    case Kind::superscript:
        return uR"(#1^{#2})";
    case Kind::subscript:
        return uR"(#1_{#2})";
    case Kind::superAndSub:
        // The second slot is the subscript and the third the superscript, against the order in the
        // kind's name: x, i and 2 give x_{i}^{2}.
        return uR"(#1_{#2}^{#3})";
    case Kind::sqrt:
        return uR"(\sqrt{#1})";
    case Kind::nthRoot:
        // The root's index is the first slot: 3 and x give \sqrt[3]{x}.
        return uR"(\sqrt[#1]{#2})";
    case Kind::sum:
        return uR"(\sum_{#1}^{#2} #3)";
    case Kind::product:
        return uR"(\prod_{#1}^{#2} #3)";
    case Kind::integral:
        return uR"(\int_{#1}^{#2} #3)";
    case Kind::limit:
        return uR"(\lim_{#1 \to #2} #3)";
    case Kind::vector:
        return uR"(\vec{#1})";
    case Kind::absolute:
        return uR"(\left|#1\right|)";
    case Kind::parentheses:
        return uR"(\left(#1\right))";
    case Kind::logarithm:
        return uR"(\log_{#1}\left(#2\right))";
    case Kind::naturalLog:
        return uR"(\ln\left(#1\right))";
    case Kind::derivative:
        return uR"(\frac{d}{d#1} #2)";
    case Kind::partialDerivative:
        return uR"(\frac{\partial}{\partial #1} #2)";
    case Kind::binomial:
        return uR"(\binom{#1}{#2})";
    case Kind::norm:
        return uR"(\left\|#1\right\|)";
    case Kind::floor:
        return uR"(\left\lfloor #1 \right\rfloor)";
    case Kind::ceil:
        return uR"(\left\lceil #1 \right\rceil)";
    case Kind::trigonometry:
    case Kind::matrix:
    case Kind::cases:
    case Kind::align:
        break;
    }
    return {};
}

// The name "sinh" with the argument x gives \operatorname{sinh}\left(x\right). A name with nothing
// left once placeholders and outer spaces are gone falls back to \sin.
QString trigonometryLatex(const QString &nameSlot, const QString &argument) {
    QString name = nameSlot;
    name.remove(emptyPlaceholder);
    name = name.trimmed();
    const QString call = QStringLiteral("\\left(") + argument + QStringLiteral("\\right)");
    if (name.isEmpty())
        return QStringLiteral("\\sin") + call;
    // A coloured name is already a complete command.
    if (name.startsWith(QStringLiteral("\\color")))
        return name + call;
    return QStringLiteral("\\operatorname{") + name + u'}' + call;
}

// Tests the joined text and not just the element list, unlike mathExpressionToLatex: a cell whose
// only element yields an empty string, such as a plain template of a grid kind, still gets the
// placeholder.
QString cellLatex(const Slots &slotList, qsizetype index) {
    if (index >= qsizetype(slotList.size()))
        return emptyPlaceholder;
    QString latex;
    for (const auto &element : slotList[std::size_t(index)]->elements)
        latex += elementToLatex(*element);
    return latex.isEmpty() ? emptyPlaceholder : latex;
}

// `column` is the cell to the left of the gap. Four align columns therefore join as a &= b & c &=
// d, with the relation after columns 0 and 2.
QString cellSeparator(MathTemplateKind kind, int column) {
    if (kind == MathTemplateKind::cases && column == 0)
        return QStringLiteral(", & ");
    if (kind == MathTemplateKind::align && column % 2 == 0)
        return QStringLiteral(" &= ");
    return QStringLiteral(" & ");
}

}  // namespace

QString mathExpressionToLatex(const MathExpression &expression) {
    if (expression.elements.empty())
        return emptyPlaceholder;
    QString latex;
    for (const auto &element : expression.elements)
        latex += elementToLatex(*element);
    return latex;
}

QString elementToLatex(const MathElement &element) {
    if (const auto *text = dynamic_cast<const MathTextElement *>(&element))
        return text->text;
    // Has to come before the container case: templateToLatex has no pattern for the grid kinds and
    // would return an empty string.
    if (const auto *grid = dynamic_cast<const MathGridElement *>(&element))
        return gridToLatex(*grid);
    const auto &container = dynamic_cast<const MathContainerElement &>(element);
    return templateToLatex(container.kind, container.slotExpressions);
}

QString templateToLatex(MathTemplateKind kind, const Slots &slotList) {
    if (kind == MathTemplateKind::trigonometry)
        return trigonometryLatex(slotLatex(slotList, 0), slotLatex(slotList, 1));
    const std::u16string_view text = pattern(kind);
    QString latex;
    // Only the pattern is scanned, never the inserted LaTeX, so a "#1" typed into a slot stays as
    // it is. In \frac{#1}{#2} the digit 2 becomes index 1, the second slot.
    for (std::size_t at = 0; at < text.size(); ++at) {
        if (text[at] == u'#' && at + 1 < text.size()) {
            latex += slotLatex(slotList, std::size_t(text[++at] - u'1'));
            continue;
        }
        latex += QChar(text[at]);
    }
    return latex;
}

QString gridToLatex(const MathGridElement &grid) {
    QString environment;
    if (grid.kind == MathTemplateKind::matrix)
        environment = QStringLiteral("matrix");
    else if (grid.kind == MathTemplateKind::cases)
        environment = QStringLiteral("cases");
    else if (grid.kind == MathTemplateKind::align)
        environment = QStringLiteral("aligned");
    QString latex;
    if (!environment.isEmpty())
        latex += QStringLiteral("\\begin{") + environment + QStringLiteral("} ");
    for (int row = 0; row < grid.rows; ++row) {
        if (row > 0)
            latex += QStringLiteral(" \\\\ ");
        for (int column = 0; column < grid.cols; ++column) {
            if (column > 0)
                latex += cellSeparator(grid.kind, column - 1);
            latex += cellLatex(grid.slotExpressions, qsizetype(row) * grid.cols + column);
        }
    }
    if (!environment.isEmpty())
        latex += QStringLiteral(" \\end{") + environment + u'}';
    return latex;
}

}  // namespace math_input
