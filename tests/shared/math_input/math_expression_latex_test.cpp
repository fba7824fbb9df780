// The LaTeX of visual formulas: every kind's exact string with empty and filled slots, the
// trigonometry name rules, the cell separators of the grid kinds, and that all of it is LaTeX
// the TeX layer parses and lays out.

#include "lib/tex/tex.h"
#include "math_trees.h"
#include "shared/math_input/math_expression_latex.h"
#include "support/qt_printers.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using namespace math_trees;
using math_input::MathContainerElement;
using math_input::MathGridElement;
using K = MathTemplateKind;

// Parses and lays out as the preview would; a failure names the TeX layer's reason.
void expectTexAccepts(const QString &latex) {
    // Only a tex::TexError is caught, and its position and message go into the failure. The layout
    // itself is dropped, since being accepted is all that matters here. ADD_FAILURE is not fatal,
    // so a refused string is reported and the calling test goes on to its next check.
    try {
        tex::layout(latex, 18);
    } catch (const tex::TexError &error) {
        ADD_FAILURE() << "TeX refuses " << latex.toStdString() << " at " << error.position() << ": "
                      << error.message().toStdString();
    }
}

// A new element of the kind with slot i (cell i of a grid) holding the text "a", "b", ...
std::unique_ptr<MathContainerElement> filled(MathTemplateKind kind) {
    // The letters follow the slot index, slot 0 getting "a", slot 1 "b" and so on, so an expected
    // string also shows the order in which slots are written. For nthRoot, \sqrt[a]{b} proves that
    // slot 0 is the degree and slot 1 the radicand.
    auto element = math_input::createTemplateElement(kind);
    // The text is appended to the expressions createTemplateElement has already put in the slots,
    // so each slot has to hold one, even if it has no elements. The cast to int keeps the sum an
    // int, which QChar can be built from.
    for (std::size_t index = 0; index < element->slotExpressions.size(); ++index)
        element->slotExpressions[index]->elements.push_back(
            std::make_unique<math_input::MathTextElement>(QChar(u'a' + int(index))));
    return element;
}

// Each row is checked three ways: the untouched new element, the same kind with lettered slots,
// and that filled element nested in a fraction. The exact string and its acceptance by the TeX
// layer are separate checks, as a string can match its row and still not parse.
TEST(MathExpressionLatex, EveryKindWithEmptyAndFilledSlots) {
    // An empty slot is written as \; so that the command around it keeps its argument: an empty
    // fraction is \frac{\;}{\;}. Trigonometry is the row whose two strings differ in more than
    // their slots: an empty name slot gives \sin, while the name "a" becomes \operatorname{a}. The
    // grid rows have four cells, because a new grid is 2 × 2, lettered row by row.
    const struct {
        MathTemplateKind kind;
        const char *empty;
        const char *filled;
    } cases[] = {
        {K::fraction, R"(\frac{\;}{\;})", R"(\frac{a}{b})"},
        {K::superscript, R"(\;^{\;})", R"(a^{b})"},
        {K::subscript, R"(\;_{\;})", R"(a_{b})"},
        {K::superAndSub, R"(\;_{\;}^{\;})", R"(a_{b}^{c})"},
        {K::sqrt, R"(\sqrt{\;})", R"(\sqrt{a})"},
        {K::nthRoot, R"(\sqrt[\;]{\;})", R"(\sqrt[a]{b})"},
        {K::sum, R"(\sum_{\;}^{\;} \;)", R"(\sum_{a}^{b} c)"},
        {K::product, R"(\prod_{\;}^{\;} \;)", R"(\prod_{a}^{b} c)"},
        {K::integral, R"(\int_{\;}^{\;} \;)", R"(\int_{a}^{b} c)"},
        {K::limit, R"(\lim_{\; \to \;} \;)", R"(\lim_{a \to b} c)"},
        {K::vector, R"(\vec{\;})", R"(\vec{a})"},
        {K::absolute, R"(\left|\;\right|)", R"(\left|a\right|)"},
        {K::parentheses, R"(\left(\;\right))", R"(\left(a\right))"},
        {K::logarithm, R"(\log_{\;}\left(\;\right))", R"(\log_{a}\left(b\right))"},
        {K::naturalLog, R"(\ln\left(\;\right))", R"(\ln\left(a\right))"},
        {K::trigonometry, R"(\sin\left(\;\right))", R"(\operatorname{a}\left(b\right))"},
        {K::derivative, R"(\frac{d}{d\;} \;)", R"(\frac{d}{da} b)"},
        {K::partialDerivative, R"(\frac{\partial}{\partial \;} \;)",
         R"(\frac{\partial}{\partial a} b)"},
        {K::binomial, R"(\binom{\;}{\;})", R"(\binom{a}{b})"},
        {K::norm, R"(\left\|\;\right\|)", R"(\left\|a\right\|)"},
        {K::floor, R"(\left\lfloor \; \right\rfloor)", R"(\left\lfloor a \right\rfloor)"},
        {K::ceil, R"(\left\lceil \; \right\rceil)", R"(\left\lceil a \right\rceil)"},
        {K::matrix, R"(\begin{matrix} \; & \; \\ \; & \; \end{matrix})",
         R"(\begin{matrix} a & b \\ c & d \end{matrix})"},
        {K::cases, R"(\begin{cases} \;, & \; \\ \;, & \; \end{cases})",
         R"(\begin{cases} a, & b \\ c, & d \end{cases})"},
        {K::align, R"(\begin{aligned} \; &= \; \\ \; &= \; \end{aligned})",
         R"(\begin{aligned} a &= b \\ c &= d \end{aligned})"},
    };
    // The table needs one row per kind. A kind added to mathTemplateKinds without a row here makes
    // the counts differ, and the fatal assertion stops the test before the loop.
    ASSERT_EQ(std::size(cases), math_input::mathTemplateKinds.size());
    for (const auto &c : cases) {
        SCOPED_TRACE(math_input::templateKindName(c.kind).toStdString());
        const auto empty = math_input::createTemplateElement(c.kind);
        const QString emptyLatex = math_input::elementToLatex(*empty);
        EXPECT_EQ(emptyLatex, QString::fromUtf8(c.empty));
        expectTexAccepts(emptyLatex);
        // The filled element is a temporary that lives until the end of this statement. That is
        // long enough, because the result is a QString of its own and keeps no reference to the
        // tree.
        const QString filledLatex = math_input::elementToLatex(*filled(c.kind));
        EXPECT_EQ(filledLatex, QString::fromUtf8(c.filled));
        expectTexAccepts(filledLatex);
        // Nested in every slot of a fraction, as the dialog nests them.
        const QString nested = math_input::templateToLatex(
            K::fraction, slotList(expression(filled(c.kind)), expression(filled(c.kind))));
        // arg replaces both occurrences of %1, so one filled string describes numerator and
        // denominator alike. The tree above calls filled twice because every slot owns its
        // expression and one element can't sit in two slots.
        EXPECT_EQ(nested, QStringLiteral("\\frac{%1}{%1}").arg(filledLatex));
        expectTexAccepts(nested);
    }
}

// Covers the joining of elements and the two ways a slot can lack content: an expression without
// elements, and a slot list shorter than the kind expects.
TEST(MathExpressionLatex, ExpressionsAndMissingSlots) {
    // An expression without elements gives the placeholder instead of an empty string, which is
    // what a new formula shows before anything is filled in.
    EXPECT_EQ(math_input::mathExpressionToLatex(MathExpression()), QStringLiteral("\\;"));
    EXPECT_EQ(math_input::mathExpressionToLatex(*expression(text("x"))), QStringLiteral("x"));
    // Elements are joined with nothing between them and their text is not trimmed or escaped: "x",
    // "+" and "1\n" give "x+1\n" with the line break kept.
    EXPECT_EQ(math_input::mathExpressionToLatex(*expression(text("x"), text("+"), text("1\n"))),
              QStringLiteral("x+1\n"));
    // An empty denominator is the placeholder; so is a slot missing from a tree built in code.
    EXPECT_EQ(
        math_input::templateToLatex(K::fraction, slotList(expression(text("x")), expression())),
        QStringLiteral("\\frac{x}{\\;}"));
    // The list holds only the numerator. The template writer has to check the length of the list
    // before it reads slot 1, and it writes \; for the slot that isn't there.
    EXPECT_EQ(math_input::templateToLatex(K::fraction, slotList(expression(text("x")))),
              QStringLiteral("\\frac{x}{\\;}"));
    // A grid kind as a template (only a stored tree holds one) writes nothing, and so does an
    // expression of only such templates: the placeholder stands for empty elements, not for
    // empty LaTeX.
    EXPECT_EQ(math_input::elementToLatex(*templateOf(K::matrix, "t", expression(text("x")))),
              QString());
    // The expression has one element, so it isn't empty, and that element writes nothing. The
    // result is therefore an empty string and not \;.
    EXPECT_EQ(math_input::mathExpressionToLatex(*expression(templateOf(K::cases, "t"))), QString());
}

// The rows pin the order of the name rules. Placeholders are removed wherever they stand and the
// ends are trimmed; if nothing is left, the function is \sin. A name that then starts with \color
// is written as it is, and any other goes into \operatorname{...}. For example " \;" and "\; "
// join to " \;\; ", which leaves only spaces and so gives \sin.
TEST(MathExpressionLatex, TrigonometryName) {
    const struct {
        const char *name;
        std::vector<const char *> nameSlot;  // text elements
        const char *latex;
    } cases[] = {
        {"empty name: sine", {}, R"(\sin\left(x\right))"},
        {"placeholder only", {R"(\;)"}, R"(\sin\left(x\right))"},
        {"placeholders and spaces", {R"( \;)", R"(\; )"}, R"(\sin\left(x\right))"},
        {"command", {R"(\cos)"}, R"(\operatorname{\cos}\left(x\right))"},
        {"trimmed", {" \t", R"(\tan)", "\n"}, R"(\operatorname{\tan}\left(x\right))"},
        {"placeholder inside", {R"(ta\;n)"}, R"(\operatorname{tan}\left(x\right))"},
        {"coloured name as written",
         {R"(\color{red}{\cos})"},
         R"(\color{red}{\cos}\left(x\right))"},
        {"coloured after a space",
         {R"( \color{blue}{\sin})"},
         R"(\color{blue}{\sin}\left(x\right))"},
        {"colour not at the start",
         {R"(a\color{red}{b})"},
         R"(\operatorname{a\color{red}{b}}\left(x\right))"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Every piece becomes a text element of its own, so the rows with several pieces show that
        // the rules apply to the joined name and not to single elements. In the "trimmed" row, the
        // white space to remove sits in separate elements before and after \tan.
        auto nameSlot = expression();
        for (const char *piece : c.nameSlot)
            nameSlot->elements.push_back(text(piece));
        const QString latex = math_input::templateToLatex(
            K::trigonometry, slotList(std::move(nameSlot), expression(text("x"))));
        EXPECT_EQ(latex, QString::fromUtf8(c.latex));
        expectTexAccepts(latex);
    }
}

TEST(MathExpressionLatex, GridSeparators) {
    // For align the separator depends on the column before it: &= after columns 0 and 2, a plain &
    // after column 1, which turns a 1 × 4 grid into two equations side by side. Rows and columns
    // decide how many cells are written, not the list: a 2 × 2 grid with two cells gets \; for
    // indices 2 and 3, and a 1 × 2 grid with three cells drops the third.
    const struct {
        const char *name;
        MathTemplateKind kind;
        int rows;
        int cols;
        std::vector<const char *> cells;
        const char *latex;
    } cases[] = {
        {"matrix 2 × 2",
         K::matrix,
         2,
         2,
         {"a", "b", "c", "d"},
         R"(\begin{matrix} a & b \\ c & d \end{matrix})"},
        {"matrix 2 × 3",
         K::matrix,
         2,
         3,
         {"a", "b", "c", "d", "e", "f"},
         R"(\begin{matrix} a & b & c \\ d & e & f \end{matrix})"},
        {"cases 2 × 2",
         K::cases,
         2,
         2,
         {"a", "b", "c", "d"},
         R"(\begin{cases} a, & b \\ c, & d \end{cases})"},
        {"cases 2 × 3: the comma after column 0 only",
         K::cases,
         2,
         3,
         {"a", "b", "c", "d", "e", "f"},
         R"(\begin{cases} a, & b & c \\ d, & e & f \end{cases})"},
        {"align 2 × 2",
         K::align,
         2,
         2,
         {"a", "b", "c", "d"},
         R"(\begin{aligned} a &= b \\ c &= d \end{aligned})"},
        {"align 2 × 3: &= after even columns",
         K::align,
         2,
         3,
         {"a", "b", "c", "d", "e", "f"},
         R"(\begin{aligned} a &= b & c \\ d &= e & f \end{aligned})"},
        {"align 1 × 4",
         K::align,
         1,
         4,
         {"a", "b", "c", "d"},
         R"(\begin{aligned} a &= b & c &= d \end{aligned})"},
        {"1 × 1", K::matrix, 1, 1, {"a"}, R"(\begin{matrix} a \end{matrix})"},
        {"empty cells and cells beyond the list",
         K::matrix,
         2,
         2,
         {"", "b"},
         R"(\begin{matrix} \; & b \\ \; & \; \end{matrix})"},
        {"surplus cells are not written",
         K::matrix,
         1,
         2,
         {"a", "b", "c"},
         R"(\begin{matrix} a & b \end{matrix})"},
        {"another kind: no environment",
         K::fraction,
         2,
         2,
         {"a", "b", "c", "d"},
         R"(a & b \\ c & d)"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const auto grid = gridOf(c.kind, c.rows, c.cols, c.cells);
        const QString latex = math_input::gridToLatex(*grid);
        EXPECT_EQ(latex, QString::fromUtf8(c.latex));
        // elementToLatex has to recognise a grid element and hand it to the grid writer, so both
        // calls must agree for every row, including the one whose kind is not a grid kind.
        EXPECT_EQ(math_input::elementToLatex(*grid), latex);
        if (math_input::isGridKind(c.kind))
            expectTexAccepts(latex);
    }
}

// A grid judges a cell by the LaTeX it produces, unlike mathExpressionToLatex, which looks at
// whether there are elements. The same content that gives an empty string as an expression
// therefore becomes \; as a cell.
TEST(MathExpressionLatex, GridCellWhoseLatexIsEmptyIsThePlaceholder) {
    auto grid = gridOf(K::matrix, 1, 2, {"", "b"});
    // An align kind held by a plain template writes nothing, so cell 0 has an element and yet no
    // LaTeX of its own.
    grid->slotExpressions[0]->elements.push_back(templateOf(K::align, "t"));
    EXPECT_EQ(math_input::gridToLatex(*grid),
              QStringLiteral("\\begin{matrix} \\; & b \\end{matrix}"));
}

}  // namespace
