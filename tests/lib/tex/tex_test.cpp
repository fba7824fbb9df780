// The TeX formula layer: what the formula dialog writes parses and lays out; errors carry where
// and why; bounds hold; the layout follows the MATH table's constants; painting uses the colours.

#include "lib/tex/math_font.h"
#include "lib/tex/tex.h"
#include "support/qt_printers.h"

#include <QFile>
#include <QImage>
#include <QPainter>
#include <QRawFont>

#include <gtest/gtest.h>

#include <cmath>

namespace {

using tex::Formula;
using tex::NodeKind;
using tex::TexError;
using tex::detail::Constant;
using tex::detail::MathFont;

// In pixels. It is also the default size of constantAt, so a test that lays out at another size
// must pass that size there too.
constexpr double formulaSize = 40;

// Throws instead of handing out null, so a machine without the font gives a failed test with a
// reason and not a crash.
MathFont &mathFont() {
    MathFont *font = MathFont::instance();
    if (!font)
        throw std::runtime_error("Latin Modern Math is not installed");
    return *font;
}

// A MATH constant in pixels at the given size.
double constantAt(Constant which, double pixelSize = formulaSize) {
    // Scales font design units to pixels: 250 units in a font of 1000 units per em give 250 * 40 /
    // 1000 = 10 pixels. Percentages such as ScriptPercentScaleDown are not lengths and must be
    // read with constant() directly.
    return mathFont().constant(which) * pixelSize / mathFont().unitsPerEm();
}

// Asks only the math face, so the result means nothing for a glyph placed from the fallback font.
quint32 glyphOf(char32_t codePoint) {
    return mathFont().face.glyphFor(codePoint);
}

// The ink of a placed glyph, y downwards.
QRectF inkOf(const Formula::PlacedGlyph &placed) {
    // A glyph index has meaning only within its own face, so metrics and units per em must both
    // come from the face the glyph was placed with. Font metrics count upwards and the layout
    // counts downwards, hence the subtraction: with 1000 units per em at 40 pixels, a top of 700
    // units lies 28 pixels above the origin.
    auto &face = placed.fallbackFont ? mathFont().fallback : mathFont().face;
    const auto &metrics = face.metrics(placed.glyph);
    const double k = placed.pixelSize / face.unitsPerEm();
    return QRectF(
        QPointF(placed.origin.x() + metrics.left * k, placed.origin.y() - metrics.top * k),
        QPointF(placed.origin.x() + metrics.right * k, placed.origin.y() - metrics.bottom * k));
}

// Finds glyphs by the index the font maps the code point to. A larger variant has an index of its
// own and is not found, and fallbackFont is not looked at, so this suits formulas set wholly in
// the math font. Variables have to be asked for by their mathematical italic code point, while
// digits go by their plain one.
std::vector<Formula::PlacedGlyph> glyphsOf(const Formula &formula, char32_t codePoint) {
    std::vector<Formula::PlacedGlyph> found;
    for (const auto &placed : formula.glyphs())
        if (placed.glyph == glyphOf(codePoint))
            found.push_back(placed);
    return found;
}

// Gives an empty list when the file cannot be opened. The parameterised suite would then just run
// fewer cases, which is why BenchmarkFileHoldsTwentyLines counts the lines separately.
QStringList benchmarkFormulas() {
    QFile file(QStringLiteral(TEX_FORMULAS_PATH));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll()).split(u'\n', Qt::SkipEmptyParts);
}

// What the formula dialog's generator writes, empty slots ("\;") included, and more that
// authors type.
const char *const acceptedFormulas[] = {
    R"(\;)",
    R"(x)",
    R"(\frac{a}{b})",
    R"(\frac{x+1}{\;})",
    R"(a^{b})",
    R"(a_{b})",
    R"(a_{b}^{c})",
    R"(\;^{\;})",
    R"(\sqrt{a})",
    R"(\sqrt[a]{b})",
    R"(\sqrt[\;]{\;})",
    R"(\sum_{i=1}^{n} i)",
    R"(\sum_{\;}^{\;} \;)",
    R"(\prod_{k=1}^{n} k)",
    R"(\int_{0}^{1} x dx)",
    R"(\lim_{x \to 0} \frac{1}{x})",
    R"(\lim_{\; \to \;} \;)",
    R"(\vec{a})",
    R"(\left|a\right|)",
    R"(\left(a\right))",
    R"(\log_{2}\left(8\right))",
    R"(\ln\left(x\right))",
    R"(\sin\left(x\right))",
    R"(\operatorname{\cos}\left(\theta\right))",
    R"(\operatorname{arcsinh}\left(x\right))",
    R"(\color{#ff0000}{\tan}\left(x\right))",
    R"(\frac{d}{dx} y)",
    R"(\frac{\partial}{\partial x} f)",
    R"(\binom{n}{k})",
    R"(\left\|v\right\|)",
    R"(\left\lfloor x \right\rfloor)",
    R"(\left\lceil x \right\rceil)",
    R"(\begin{matrix} \; & \; \\ \; & \; \end{matrix})",
    R"(\begin{cases} \;, & \; \\ \;, & \; \end{cases})",
    R"(\begin{aligned} a &= b \\ c &= d \end{aligned})",
    R"(\begin{aligned} a &= b & c \\ d &= e & f \end{aligned})",
    R"(\begin{cases} a, & b & c \end{cases})",
    R"(\frac{\sqrt[\;]{\;}}{\binom{\;}{\;}}+\left\lfloor \begin{matrix} \; \end{matrix} \right\rfloor)",
    // Typed by authors, or written by the symbol panel as Unicode.
    R"(α ≤ β ∑ x ∫ y)",
    R"(中文 x^2)",
    R"(\text{速度} = \frac{s}{t})",
    R"(\color{blue} x + y)",
    R"(\phantom{x} \square)",
    R"(\mathbf{v} + \mathrm{d}x)",
    R"(\dfrac{1}{2} \tfrac{1}{2})",
    R"(\hat{x} \bar{y} \dot{z} \tilde{w} \overline{AB})",
    R"(\left\langle x \right\rangle \left. x \right| \left\{ x \right\} \left[ x \right])",
    R"(\oint_C F \max_{x} f \min g \exp x \tan x \cos x)",
    R"(a\,b\:c\;d\quad e\qquad f\!g\ h)",
    R"(x \le y \leq z \ge w \geq v \ne u \neq t \approx s \to r \in q \subset p)",
    R"(\pm \times \div \cdot \infty \partial \nabla)",
    R"(\alpha\beta\gamma\delta\epsilon\zeta\eta\theta\iota\kappa\lambda\mu\nu\xi\pi\rho\sigma\tau\upsilon\phi\chi\psi\omega)",
    R"(\Gamma\Delta\Theta\Lambda\Xi\Pi\Sigma\Upsilon\Phi\Psi\Omega)",
    R"(\begin{pmatrix} 1 & 2 \\ 3 & 4 \end{pmatrix} \begin{bmatrix} 1 \\ 2 \end{bmatrix})",
    R"(f'(x) + g''(x))",
    R"(\sum\limits_{i} x \int\limits_0^1 y)",
    R"(x \in \mathbb{R}, \mathcal{L}, \mathbb{1})",
    R"(a \overset{\triangle}{=} b \stackrel{def}{=} c \underset{n}{\sim} d \not= e \not\in f \not \subset g)",
    R"(\operatorname*{arg\,max}_{x} f \operatorname{rank}\limits_{A} \operatorname{tr}_B)",
    R"(\displaystyle \frac{1}{2} \textstyle \frac{1}{2} \scriptstyle x \scriptscriptstyle y)",
    R"(\big( x \big) \Bigl[ y \Bigr] \bigg| \Biggl\{ \bigm|)",
};

class TexAccepts : public ::testing::TestWithParam<QString> {};

// Parsing is asserted on its own first, so a formula that does not parse stops here and is told
// apart from one that parses but fails to lay out.
TEST_P(TexAccepts, ParsesAndLaysOut) {
    const QString latex = GetParam();
    ASSERT_NO_THROW(tex::parse(latex)) << latex.toStdString();
    for (const auto style : {tex::Style::display, tex::Style::text}) {
        const Formula formula = tex::layout(latex, 18, style);
        EXPECT_GT(formula.width(), 0) << latex.toStdString();
        EXPECT_TRUE(std::isfinite(formula.ascent()) && std::isfinite(formula.descent()));
        EXPECT_GE(formula.ascent(), 0);
        EXPECT_GE(formula.descent(), 0);
        // Only empty slots draw nothing.
        QString ink = latex;
        // Takes away the markup that draws nothing; if nothing remains, the formula must have no
        // glyphs. From "\;^{\;}" first both "\;" go, then "^", "{" and "}", which leaves an empty
        // string. From "\frac{x+1}{\;}" the text "\fracx+1" remains, so glyphs are expected. The
        // environment commands must come before the single braces in the list, or "\beginmatrix"
        // would be left over.
        for (const char *structure :
             {R"(\;)", R"(\begin{matrix})", R"(\end{matrix})", R"(\\)", "&", "^", "{", "}", " "})
            ink.remove(QString::fromUtf8(structure));
        EXPECT_EQ(formula.glyphs().empty(), ink.isEmpty()) << latex.toStdString();
        // Index 0 is the glyph a font shows for characters it does not have, so none may reach the
        // output.
        for (const auto &placed : formula.glyphs())
            EXPECT_NE(placed.glyph, 0u) << latex.toStdString();
    }
}

// Runs while the tests are being registered, before the first of them starts. The benchmark lines
// come last, so additions to the table shift their indices.
QStringList acceptedCases() {
    QStringList cases;
    for (const char *latex : acceptedFormulas)
        cases << QString::fromUtf8(latex);
    cases << benchmarkFormulas();
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Generator, TexAccepts, ::testing::ValuesIn(acceptedCases()),
                         [](const ::testing::TestParamInfo<QString> &row) {
                             // Test names may hold only letters, digits and underscores and must
                             // be unique, so the formula itself cannot serve as a name. The index
                             // can, but a row inserted in the middle renames all those after it.
                             return "f" + std::to_string(row.index);
                         });

TEST(TexParse, BenchmarkFileHoldsTwentyLines) {
    EXPECT_EQ(benchmarkFormulas().size(), 20);
}

TEST(TexParse, TreeShowsStructure) {
    const auto tree = tex::parse(QStringLiteral(R"(\frac{a}{b}+x_{1}^{2})"));
    // The kind and size are asserted, not just expected, because the lines below index into the
    // children.
    ASSERT_EQ(tree->kind, NodeKind::row);
    ASSERT_EQ(tree->children.size(), 3u);
    EXPECT_EQ(tree->children[0]->kind, NodeKind::fraction);
    EXPECT_EQ(tree->children[1]->atomClass, tex::AtomClass::bin);
    const auto &scripts = *tree->children[2];
    ASSERT_EQ(scripts.kind, NodeKind::scripts);
    // Positions count from 0 in the source: "\frac{a}{b}" takes 0 to 10, the plus sign is at 11
    // and x at 12. The scripts node carries the position of its base.
    EXPECT_EQ(scripts.position, 12);
    ASSERT_EQ(scripts.children.size(), 3u);
    // The children are the base, the subscript and the superscript, in that order. A braced script
    // is a group, so its text sits one level further down than that of the bare base.
    EXPECT_EQ(scripts.children[0]->text, QStringLiteral("x"));
    EXPECT_EQ(scripts.children[1]->children.front()->text, QStringLiteral("1"));
    EXPECT_EQ(scripts.children[2]->children.front()->text, QStringLiteral("2"));
    const auto matrix = tex::parse(QStringLiteral(R"(\begin{matrix} a & b \\ c \end{matrix})"));
    const auto &array = *matrix->children.front();
    EXPECT_EQ(array.kind, NodeKind::array);
    EXPECT_EQ(array.rows, 2);
    EXPECT_EQ(array.cols, 2);
    // The second row of the source has one cell, yet the array holds rows times cols children: the
    // short row is filled up, so a cell can be found by its row and column.
    EXPECT_EQ(array.children.size(), 4u);
    // Synonyms are compared with each other, so the test does not depend on which character stands
    // for them.
    const auto synonyms = tex::parse(QStringLiteral(R"(\le\leq\ne\neq)"));
    EXPECT_EQ(synonyms->children[0]->text, synonyms->children[1]->text);
    EXPECT_EQ(synonyms->children[2]->text, synonyms->children[3]->text);
    EXPECT_EQ(synonyms->children[0]->atomClass, tex::AtomClass::rel);
}

// One rejected formula: name becomes part of the test's name, position is the zero-based index in
// latex the error must point at, and message is a fragment that its text must contain, so the
// wording around it is free to change.
struct ErrorCase {
    const char *name;
    QString latex;
    int position;
    const char *message;
};

class TexRejects : public ::testing::TestWithParam<ErrorCase> {};

TEST_P(TexRejects, WithPositionAndReason) {
    const ErrorCase &error = GetParam();
    try {
        // Calls layout and not parse, so errors from either step end in the same catch. FAIL
        // returns from the test and throws nothing by default, so the catch below does not take it
        // for a rejection.
        tex::layout(error.latex, 18);
        FAIL() << "accepted: " << error.latex.toStdString();
    } catch (const TexError &caught) {
        EXPECT_EQ(caught.position(), error.position) << caught.message().toStdString();
        EXPECT_TRUE(caught.message().contains(QString::fromUtf8(error.message)))
            << caught.message().toStdString();
        // Code that catches the error as a plain std::exception must get the same reason, encoded
        // as UTF-8.
        EXPECT_EQ(QString::fromUtf8(caught.what()), caught.message());
    }
}

QString repeated(const QString &piece, int times) {
    return piece.repeated(times);
}

// Something left open is reported where it was opened: in "x+\frac{a}{b" the unclosed brace is at
// 10. A missing argument is reported where the source ends, a second superscript at its own sign.
// The depth cases point at the first level too many: the 65th brace is at index 64, the 66th
// "\sqrt" at 65 * 5 = 325, and the brace of the 65th "x^{" at 64 * 3 + 2 = 194. In the last case
// 14 + 9990 + 12 = 10016 characters exceed the length bound, so the cells are never counted.
INSTANTIATE_TEST_SUITE_P(
    Errors, TexRejects,
    ::testing::Values(
        ErrorCase{"OpenBrace", QStringLiteral(R"(x+\frac{a}{b)"), 10, "unbalanced brace"},
        ErrorCase{"CloseBrace", QStringLiteral("a}b"), 1, "unbalanced brace"},
        ErrorCase{"UnknownCommand", QStringLiteral(R"(x + \foo y)"), 4, "unknown command: \\foo"},
        ErrorCase{"UnknownEnvironment", QStringLiteral(R"(\begin{foo} x \end{foo})"), 7,
                  "unknown environment"},
        ErrorCase{"LeftWithoutRight", QStringLiteral(R"(a \left( x)"), 2, "\\left without \\right"},
        ErrorCase{"RightWithoutLeft", QStringLiteral(R"(x \right))"), 2, "\\right without \\left"},
        ErrorCase{"BadDelimiter", QStringLiteral(R"(\left x \right))"), 6, "not a delimiter"},
        ErrorCase{"BeginWithoutEnd", QStringLiteral(R"(\begin{matrix} a & b)"), 0, "without \\end"},
        ErrorCase{"MismatchedEnd", QStringLiteral(R"(\begin{matrix} a \end{pmatrix})"), 17,
                  "ended by"},
        ErrorCase{"DoubleSuperscript", QStringLiteral("a^b^c"), 3, "double superscript"},
        ErrorCase{"MissingArgument", QStringLiteral(R"(\frac{a})"), 8, "missing argument"},
        ErrorCase{"TextUnbalanced", QStringLiteral(R"(x \text{ab)"), 7, "unbalanced brace"},
        ErrorCase{"SqrtDegreeUnclosed", QStringLiteral(R"(\sqrt[3 x)"), 5, "[ without ]"},
        ErrorCase{"NotBeforeNothingNegatable", QStringLiteral(R"(a \not x)"), 7, "cannot negate"},
        ErrorCase{"UnknownColour", QStringLiteral(R"(\color{nocolour}{x})"), 7, "unknown colour"},
        ErrorCase{"AmpersandOutside", QStringLiteral("a & b"), 2, "outside an environment"},
        ErrorCase{"TooDeep",
                  repeated(QStringLiteral("{"), 65) + "x" + repeated(QStringLiteral("}"), 65), 64,
                  "nested too deeply"},
        ErrorCase{"TooDeepWithoutBraces", repeated(QStringLiteral(R"(\sqrt)"), 70) + "x", 325,
                  "nested too deeply"},
        ErrorCase{"TooDeepScripts",
                  repeated(QStringLiteral("x^{"), 65) + repeated(QStringLiteral("}"), 65), 194,
                  "nested too deeply"},
        ErrorCase{"TooLong", repeated(QStringLiteral("x"), tex::maxSourceLength + 1), 10000,
                  "longer than"},
        ErrorCase{"TooManyCellsForTheLength",
                  QStringLiteral(R"(\begin{matrix})") + repeated(QStringLiteral("&"), 9990) +
                      QStringLiteral(R"(\end{matrix})"),
                  10000, "longer than"}),
    [](const ::testing::TestParamInfo<ErrorCase> &row) { return std::string(row.param.name); });

// Takes the accepted side of the bounds whose other side TexRejects covers: 64 nested braces
// against 65, and a source of exactly maxSourceLength against one character more.
TEST(TexBounds, AcceptsWhatIsWithinThem) {
    EXPECT_NO_THROW(tex::layout(
        repeated(QStringLiteral("{"), 64) + "x" + repeated(QStringLiteral("}"), 64), 18));
    EXPECT_NO_THROW(tex::layout(repeated(QStringLiteral("x"), tex::maxSourceLength), 18));
    // A tall matrix between stretched delimiters.
    const Formula tall = tex::layout(QStringLiteral(R"(\left(\begin{matrix})") +
                                         repeated(QStringLiteral(R"(x\\)"), 2000) +
                                         QStringLiteral(R"(\end{matrix}\right))"),
                                     18);
    // The 2000 rows take 6000 characters of source, which is within the length bound. Each must
    // add at least the font size on average, so the total has to pass 36000 pixels.
    EXPECT_GT(tall.ascent() + tall.descent(), 2000 * 18);
}

// Trees need not come from the parser: the layout checks arrays itself.
TEST(TexBounds, LayoutRejectsArraysPastTheCellBound) {
    // The tree is built by hand, and resize leaves its cells null. The 2 by 2 layout below, which
    // must not throw, shows that a null cell is accepted.
    auto array = std::make_shared<tex::Node>();
    array->kind = NodeKind::array;
    array->text = QStringLiteral("matrix");
    // Any value that can be recognised will do; the error must hand it back as its position.
    array->position = 3;
    array->rows = 101;
    array->cols = 100;
    array->children.resize(101 * 100);
    try {
        tex::layout(array, 18);
        FAIL() << "laid out";
    } catch (const TexError &error) {
        EXPECT_EQ(error.position(), 3);
        EXPECT_TRUE(error.message().contains(QStringLiteral("too many cells")));
    }
    array->rows = 2;
    array->cols = 2;  // more cells than the size says: the surplus is ignored
    EXPECT_NO_THROW(tex::layout(array, 18));
    array->children.resize(4);
    // The size now claims 3 * 2 = 6 cells while 4 are held. The layout has to refuse this, or it
    // would read past the end of the children.
    array->rows = 3;  // fewer cells than the size says
    EXPECT_THROW(tex::layout(array, 18), TexError);
}

// A hand-built tree does not pass the parser's depth check, so the layout needs its own and must
// give up before the recursion uses up the stack.
TEST(TexBounds, LayoutRejectsTreesTooDeep) {
    std::shared_ptr<tex::Node> tree = std::make_shared<tex::Node>();
    tree->kind = NodeKind::symbol;
    tree->text = QStringLiteral("x");
    // Builds from the leaf outwards: each pass wraps the tree so far in one more row, so the root
    // is the node made last.
    for (int i = 0; i < 100000; ++i) {
        auto group = std::make_shared<tex::Node>();
        group->kind = NodeKind::row;
        group->position = i;
        group->children.push_back(tree);
        tree = group;
    }
    EXPECT_THROW(tex::layout(tree, 18), TexError);
    // Released from the root down, each node still held by the list, so that destruction does
    // not recurse either.
    std::vector<std::shared_ptr<const tex::Node>> chain;
    std::shared_ptr<const tex::Node> at = tree;
    // This reference has to go before the loops. If tree kept the root, the whole chain would stay
    // alive until the end of the test and then be destroyed recursively. Without it, resetting an
    // entry of the list frees one node, whose child is still held by the next entry.
    tree.reset();
    while (at && !at->children.empty()) {
        chain.push_back(at);
        at = at->children.front();
    }
    for (auto &node : chain)
        node.reset();
}

TEST(TexBounds, RejectsSizesOutOfRange) {
    // NaN needs a case of its own: each ordered comparison with it is false, so a check that only
    // asks whether the size is too small or too large would let it through.
    for (const double bad : {0.0, -5.0, std::nan(""), 1e9})
        EXPECT_THROW(tex::layout(QStringLiteral("x"), bad), TexError);
}

// The fraction bar is centred on the math axis with the MATH rule thickness.
TEST(TexLayout, FractionBarSitsOnTheAxis) {
    for (const auto style : {tex::Style::display, tex::Style::text}) {
        const Formula formula = tex::layout(QStringLiteral(R"(\frac{1}{2})"), formulaSize, style);
        const auto rules = formula.rules();
        ASSERT_EQ(rules.size(), 1u);
        // The layout's y grows downwards from the baseline, so the axis, which lies above it, has
        // a negative y.
        EXPECT_NEAR(rules[0].center().y(), -constantAt(Constant::AxisHeight), 1e-9);
        EXPECT_NEAR(rules[0].height(), constantAt(Constant::FractionRuleThickness), 1e-9);
        // The numerator's baseline is at least the numerator shift above the baseline.
        const auto ones = glyphsOf(formula, '1');
        ASSERT_EQ(ones.size(), 1u);
        // The MATH table has separate shifts for display style and the other styles. The shift is
        // a minimum, since the numerator may be pushed further up to clear the bar; further up
        // means a smaller y, hence the comparison with "at most".
        const Constant shift = style == tex::Style::display
                                   ? Constant::FractionNumeratorDisplayStyleShiftUp
                                   : Constant::FractionNumeratorShiftUp;
        EXPECT_LE(ones[0].origin.y(), -constantAt(shift) + 1e-9);
    }
}

TEST(TexLayout, ScriptShiftsFollowTheConstants) {
    // A percentage of the base size: 70 percent of 40 gives 28 pixels.
    const double scriptSize =
        formulaSize * mathFont().constant(Constant::ScriptPercentScaleDown) / 100;
    const Formula sup = tex::layout(QStringLiteral("x^2"), formulaSize);
    const auto two = glyphsOf(sup, '2');
    ASSERT_EQ(two.size(), 1u);
    EXPECT_DOUBLE_EQ(two[0].pixelSize, scriptSize);
    // Over a base as low as x the shift is the constant itself, so equality can be asked for here
    // and not just a minimum.
    EXPECT_NEAR(two[0].origin.y(), -constantAt(Constant::SuperscriptShiftUp), 1e-9);

    const Formula sub = tex::layout(QStringLiteral("x_2"), formulaSize);
    EXPECT_NEAR(glyphsOf(sub, '2').at(0).origin.y(), constantAt(Constant::SubscriptShiftDown),
                1e-9);

    // Both: the gap between them is at least SubSuperscriptGapMin.
    const Formula both = tex::layout(QStringLiteral("x_2^3"), formulaSize);
    const QRectF three = inkOf(glyphsOf(both, '3').at(0));
    const double supBottom = -glyphsOf(both, '3').at(0).origin.y();
    // Both edges are heights above the baseline. The superscript's lower edge is taken as its own
    // baseline; the subscript's upper edge is its baseline plus the ink height of the 2. With the
    // superscript raised by 16, the subscript lowered by 6 and ink 14 high, the gap is 16 - (14 -
    // 6) = 8.
    const double subTop =
        -glyphsOf(both, '2').at(0).origin.y() +
        mathFont().face.metrics(glyphOf('2')).top * scriptSize / mathFont().unitsPerEm();
    EXPECT_GE(supBottom - subTop + 1e-9, constantAt(Constant::SubSuperscriptGapMin));
    EXPECT_GT(three.height(), 0);

    // In script style, scripts of scripts are smaller still.
    const Formula nested = tex::layout(QStringLiteral("x^{y^2}"), formulaSize);
    // The second level is a percentage of the formula's size, not of the script size around it:
    // taking 70 percent twice would give 49 percent, whatever the font asks for.
    EXPECT_DOUBLE_EQ(glyphsOf(nested, '2').at(0).pixelSize,
                     formulaSize * mathFont().constant(Constant::ScriptScriptPercentScaleDown) /
                         100);
}

// Delimiters after \left and \right grow with their content, through variants and then
// assemblies, and stay centred on the axis.
TEST(TexLayout, DelimitersCoverTheirContent) {
    // Ordered from low to tall, because each delimiter is compared with the one before it. A new
    // entry has to keep that order.
    const QString contents[] = {
        QStringLiteral("x"),
        QStringLiteral(R"(\frac{a}{b})"),
        QStringLiteral(R"(\frac{\frac{a}{b}}{\frac{c}{d}})"),
        QStringLiteral(R"(\begin{matrix} 1 \\ 2 \\ 3 \\ 4 \\ 5 \\ 6 \\ 7 \\ 8 \end{matrix})"),
    };
    double previous = 0;
    for (const QString &content : contents) {
        const Formula inner = tex::layout(content, formulaSize);
        const Formula wrapped = tex::layout(
            QStringLiteral(R"(\left()") + content + QStringLiteral(R"(\right))"), formulaSize);
        QRectF left;
        // Only the left delimiter starts at x = 0, since the content begins to the right of it. An
        // assembled delimiter has several pieces at that same x, so their boxes are joined into
        // one.
        for (const auto &placed : wrapped.glyphs())
            if (placed.origin.x() < 1e-9)
                left = left.isNull() ? inkOf(placed) : left.united(inkOf(placed));
        const double contentHeight = inner.ascent() + inner.descent();
        // The delimiter may fall short of its content by a tenth but no more. The centre is
        // allowed to be off the axis by a twentieth of the delimiter's height.
        EXPECT_GE(left.height(), 0.9 * contentHeight) << content.toStdString();
        EXPECT_GT(left.height(), previous) << content.toStdString();
        EXPECT_NEAR(-left.center().y(), constantAt(Constant::AxisHeight), 0.05 * left.height());
        previous = left.height();
    }
}

TEST(TexLayout, RadicalsGrowWithTheirContent) {
    // As with the delimiters, the contents must grow from entry to entry for the comparison with
    // the previous height to hold.
    const QString contents[] = {
        QStringLiteral("x"),
        QStringLiteral(R"(\frac{a}{b})"),
        QStringLiteral(R"(\frac{\frac{a}{b}}{\frac{c}{d}})"),
        QStringLiteral(R"(\begin{matrix} 1 \\ 2 \\ 3 \\ 4 \\ 5 \\ 6 \end{matrix})"),
    };
    double previous = 0;
    for (const QString &content : contents) {
        const Formula root = tex::layout(QStringLiteral(R"(\sqrt{)") + content + u'}', formulaSize);
        QRectF surd;
        // Without a degree the root sign is what starts at the left edge, in one glyph or in
        // several stacked pieces, so the same selection by x works here.
        for (const auto &placed : root.glyphs())
            if (placed.origin.x() < 1e-9)
                surd = surd.isNull() ? inkOf(placed) : surd.united(inkOf(placed));
        const auto rules = root.rules();
        ASSERT_FALSE(rules.empty());
        // Fractions in the content bring rules of their own, and these come before the radical's,
        // so the bar is the last in the list.
        const QRectF bar = rules.back();
        EXPECT_NEAR(bar.height(), constantAt(Constant::RadicalRuleThickness), 1e-9);
        // The surd reaches the bar and goes below the content.
        EXPECT_LE(surd.top(), bar.bottom()) << content.toStdString();
        // The descent counts downwards from the baseline, as y does, so the two compare directly.
        // The surd may end up to 2 pixels above the content's bottom.
        EXPECT_GE(surd.bottom(), tex::layout(content, formulaSize).descent() - 0.05 * formulaSize);
        EXPECT_GT(surd.height(), previous) << content.toStdString();
        previous = surd.height();
    }
}

// The limits are fractions of the size: at 40 pixels x may reach at most 0.8 below the baseline
// and must rise between 14 and 24 above it, while the tail of y must go more than 4 below.
TEST(TexLayout, BaselineSitsUnderLettersWithoutDescenders) {
    const Formula x = tex::layout(QStringLiteral("x"), formulaSize, tex::Style::text);
    const Formula y = tex::layout(QStringLiteral("y"), formulaSize, tex::Style::text);
    EXPECT_LT(x.descent(), 0.02 * formulaSize);
    EXPECT_GT(x.ascent(), 0.35 * formulaSize);
    EXPECT_LT(x.ascent(), 0.6 * formulaSize);
    EXPECT_GT(y.descent(), 0.1 * formulaSize);
    // Lengths scale with the pixel size.
    EXPECT_NEAR(tex::layout(QStringLiteral(R"(\frac{a}{b})"), 2 * formulaSize).width(),
                2 * tex::layout(QStringLiteral(R"(\frac{a}{b})"), formulaSize).width(), 1e-6);
}

TEST(TexLayout, ATypedRootSignSitsOnTheBaseline) {
    // √ typed as a symbol, in both styles and inside \text, stands on the line like a digit; the
    // radical of \sqrt still reaches below its content.
    for (const QString &latex :
         {QStringLiteral("√2"), QStringLiteral("√2≈1.414"), QStringLiteral(R"(\text{√2})")}) {
        for (const auto style : {tex::Style::text, tex::Style::display}) {
            const Formula formula = tex::layout(latex, formulaSize, style);
            EXPECT_LT(formula.descent(), 0.05 * formulaSize) << latex.toStdString();
            EXPECT_GT(formula.ascent(), 0.6 * formulaSize) << latex.toStdString();
        }
    }
    // The same threshold of 2 pixels as above, from the other side, so the two kinds of root sign
    // cannot come out alike.
    EXPECT_GT(tex::layout(QStringLiteral(R"(\sqrt{2})"), formulaSize).descent(),
              0.05 * formulaSize);
}

TEST(TexLayout, LimitsGoAboveInDisplayAndBesideInText) {
    const QString latex = QStringLiteral(R"(\sum_{i}^{n})");
    const Formula display = tex::layout(latex, formulaSize, tex::Style::display);
    const Formula text = tex::layout(latex, formulaSize, tex::Style::text);
    // The limits are set at script size, so the first glyph at full size is the operator.
    // Comparing doubles for equality works because the size is passed on without arithmetic. If
    // there is no such glyph the rectangle is null.
    const auto sumIn = [](const Formula &formula) {
        for (const auto &placed : formula.glyphs())
            if (placed.pixelSize == formulaSize)
                return inkOf(placed);
        return QRectF();
    };
    const QRectF bigSum = sumIn(display);
    const QRectF smallSum = sumIn(text);
    EXPECT_GT(bigSum.height(), smallSum.height());
    // Letters are set in mathematical italic, so n is looked up as U+1D45B; a plain 'n' would find
    // nothing and at(0) would throw.
    const QRectF n = inkOf(glyphsOf(display, U'\U0001D45B').at(0));
    // With y downwards, a bottom smaller than the sum's top means that n lies entirely above the
    // sign.
    EXPECT_LT(n.bottom(), bigSum.top());
    EXPECT_GT(n.left(), bigSum.left());
    const QRectF nBeside = inkOf(glyphsOf(text, U'\U0001D45B').at(0));
    // The script may overlap the sign's box by up to 2 pixels.
    EXPECT_GT(nBeside.left(), smallSum.right() - 0.05 * formulaSize);
    // Integrals keep their scripts beside them in display style.
    const Formula integral = tex::layout(QStringLiteral(R"(\int_0^1)"), formulaSize);
    const QRectF one = inkOf(glyphsOf(integral, '1').at(0));
    // A limit set above the sign would be centred over it and so start left of its centre; one set
    // beside it starts to the right.
    EXPECT_GT(one.left(), sumIn(integral).center().x());
}

TEST(TexLayout, StyleSwitchesApplyToTheRestOfTheGroup) {
    // Lays out in text style, where \displaystyle makes a difference; in display style the first
    // comparison below would find equal heights.
    const auto height = [](const char *latex) {
        const Formula formula =
            tex::layout(QString::fromUtf8(latex), formulaSize, tex::Style::text);
        return formula.ascent() + formula.descent();
    };
    EXPECT_GT(height(R"(\displaystyle \frac{1}{2})"), height(R"(\frac{1}{2})"));
    EXPECT_LT(height(R"(\scriptstyle x)"), height(R"(x)"));
    // The fraction is taller than the small x, so it alone sets the height. If the switch leaked
    // out of its braces, the fraction would shrink and the heights would differ.
    EXPECT_DOUBLE_EQ(height(R"({\scriptstyle x} \frac{1}{2})"), height(R"(\frac{1}{2})"));
    // \big and kin grow in steps.
    double previous = 0;
    // Each size must be strictly taller than the last, so a step that picks the same glyph as the
    // one before it fails.
    for (const char *latex : {"(", R"(\big()", R"(\Big()", R"(\bigg()", R"(\Bigg()"}) {
        EXPECT_GT(height(latex), previous) << latex;
        previous = height(latex);
    }
}

TEST(TexLayout, StarredOperatorNamesTakeLimitsInDisplay) {
    // No style is passed, so the default, display, applies; that is where names such as \max take
    // their limits below.
    const auto heightOf = [](const char *latex) {
        const Formula formula = tex::layout(QString::fromUtf8(latex), formulaSize);
        return formula.ascent() + formula.descent();
    };
    const auto widthOf = [](const char *latex) {
        return tex::layout(QString::fromUtf8(latex), formulaSize).width();
    };
    // Below: taller and no wider; beside: as tall as the name with a subscript, and wider.
    EXPECT_GT(heightOf(R"(\operatorname*{max}_{x})"), heightOf(R"(\operatorname{max}_{x})"));
    EXPECT_LT(widthOf(R"(\operatorname*{max}_{x})"), widthOf(R"(\operatorname{max}_{x})"));
    // The starred form must match the built-in \max in height, and the plain form with \limits
    // must match it in width, so all three ways to ask for limits come to the same layout.
    EXPECT_DOUBLE_EQ(heightOf(R"(\operatorname*{max}_{x})"), heightOf(R"(\max_{x})"));
    EXPECT_DOUBLE_EQ(widthOf(R"(\operatorname{max}\limits_{x})"), widthOf(R"(\max_{x})"));
}

TEST(TexLayout, MarkedRelationsKeepTheirSpacing) {
    const auto widthOf = [](const char *latex) {
        return tex::layout(QString::fromUtf8(latex), formulaSize).width();
    };
    // With nothing above the sign only the spacing can change the width, so equality with a plain
    // relation shows that the marked one is still spaced as a relation.
    EXPECT_DOUBLE_EQ(widthOf(R"(a \overset{}{=} b)"), widthOf(R"(a = b)"));
    EXPECT_DOUBLE_EQ(widthOf(R"(a \stackrel{}{=} b)"), widthOf(R"(a = b)"));
    // Braces turn the sign into an ordinary atom without that spacing. This shows that the spacing
    // is there at all and that the equalities above do not hold for want of it.
    EXPECT_GT(widthOf(R"(a \overset{}{=} b)"), widthOf(R"(a {=} b)"));
}

TEST(TexLayout, CharactersMissingFromTheMathFontUseTheTextFont) {
    const Formula formula = tex::layout(QStringLiteral(R"(中 \text{文} x)"), formulaSize);
    const auto glyphs = formula.glyphs();
    // Spaces place no glyphs, so there are three, in the order of the source. The count is
    // asserted because the lines below use the indices.
    ASSERT_EQ(glyphs.size(), 3u);
    EXPECT_TRUE(glyphs[0].fallbackFont);
    EXPECT_TRUE(glyphs[1].fallbackFont);
    EXPECT_FALSE(glyphs[2].fallbackFont);
    // The two Chinese characters are each a full em wide, 80 pixels together, and x has to add to
    // that.
    EXPECT_GT(formula.width(), 2 * formulaSize);
}

int countPixels(const QImage &image, const std::function<bool(QColor)> &test) {
    int count = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            count += test(image.pixelColor(x, y)) ? 1 : 0;
    return count;
}

TEST(TexPaint, DrawsInTheGivenColourAndColoursOverride) {
    const Formula formula =
        tex::layout(QStringLiteral(R"(\frac{x}{y} \color{#ff0000}{\frac{a}{b}})"), formulaSize);
    // The cast cuts off the fraction, and the 4 extra pixels make up for it and leave a margin
    // around the origin at 2. A width of 50.7 gives 54 pixels, with the formula running from 2 to
    // 52.7.
    QImage image(static_cast<int>(formula.width()) + 4,
                 static_cast<int>(formula.ascent() + formula.descent()) + 4, QImage::Format_RGB32);
    image.fill(Qt::white);
    {
        // The braces around the painter end it before the pixels are read.
        QPainter painter(&image);
        formula.paint(painter, QPointF(2, 2 + formula.ascent()), QColor(0, 0, 255));
    }
    // The test for a low second channel keeps out the white ground, whose channels are all 255,
    // and pale edge pixels: blue blended half with white still has a red of about 127.
    const int blue = countPixels(image, [](QColor c) { return c.blue() > 200 && c.red() < 60; });
    const int red = countPixels(image, [](QColor c) { return c.red() > 200 && c.blue() < 60; });
    EXPECT_GT(blue, 40);
    EXPECT_GT(red, 40);
    // The red half is right of the blue half: the coloured bar too.
    const int middle = image.width() / 2;
    EXPECT_EQ(countPixels(image.copy(middle, 0, image.width() - middle, image.height()),
                          [](QColor c) { return c.blue() > 200 && c.red() < 60; }),
              0);
    // A copy paints the same.
    const Formula copy = formula;
    // Same size, format and ground as the first image, so the comparison can only fail on what the
    // copy paints.
    QImage again(image.size(), QImage::Format_RGB32);
    again.fill(Qt::white);
    {
        QPainter painter(&again);
        copy.paint(painter, QPointF(2, 2 + formula.ascent()), QColor(0, 0, 255));
    }
    EXPECT_EQ(again, image);
}

TEST(TexPaint, ColourSwitchEndsWithItsGroup) {
    const Formula formula = tex::layout(QStringLiteral(R"({\color{#ff0000} M} \qquad M)"),
                                        formulaSize, tex::Style::text);
    QImage image(static_cast<int>(formula.width()) + 4,
                 static_cast<int>(formula.ascent() + formula.descent()) + 4, QImage::Format_RGB32);
    image.fill(Qt::white);
    {
        QPainter painter(&image);
        formula.paint(painter, QPointF(2, 2 + formula.ascent()), QColor(0, 0, 255));
    }
    // The two letters are equally wide with the \qquad between them, so the middle of the image
    // falls into the gap and each half holds one letter.
    const int middle = image.width() / 2;
    const auto isRed = [](QColor c) { return c.red() > 200 && c.blue() < 60; };
    const auto isBlue = [](QColor c) { return c.blue() > 200 && c.red() < 60; };
    const QImage left = image.copy(0, 0, middle, image.height());
    const QImage right = image.copy(middle, 0, image.width() - middle, image.height());
    EXPECT_GT(countPixels(left, isRed), 20);
    // Each half is checked for the other colour too, which catches a switch that starts late as
    // well as one that runs on past its group.
    EXPECT_EQ(countPixels(left, isBlue), 0);
    EXPECT_GT(countPixels(right, isBlue), 20);
    EXPECT_EQ(countPixels(right, isRed), 0);
}

TEST(TexPaint, PhantomTakesRoomWithoutInk) {
    const Formula phantom = tex::layout(QStringLiteral(R"(\phantom{\frac{a}{b}})"), formulaSize);
    const Formula fraction = tex::layout(QStringLiteral(R"(\frac{a}{b})"), formulaSize);
    // The hidden content still has to be measured in full. A fraction gives both glyphs and a
    // rule, so both lists must be seen to be empty.
    EXPECT_DOUBLE_EQ(phantom.width(), fraction.width());
    EXPECT_DOUBLE_EQ(phantom.ascent(), fraction.ascent());
    EXPECT_TRUE(phantom.glyphs().empty());
    EXPECT_TRUE(phantom.rules().empty());
}

TEST(TexFont, MathTableReaderRejectsTruncatedTables) {
    MathFont font;
    // The table is read from the font file directly, at a size that does not matter because the
    // table is in design units. If the file is not at this path the table is empty, and the
    // assertion below stops the test.
    const QByteArray table = mathFont().face.isValid()
                                 ? QRawFont(QStringLiteral("/usr/share/texmf/fonts/opentype/public/"
                                                           "lm-math/latinmodern-math.otf"),
                                            10)
                                       .fontTable("MATH")
                                 : QByteArray();
    ASSERT_FALSE(table.isEmpty());
    EXPECT_NO_THROW(font.readMathTable(table));
    // Percentages are stored as plain numbers, so this value is exact and does not depend on the
    // units per em.
    EXPECT_EQ(font.constant(Constant::ScriptPercentScaleDown), 70);
    EXPECT_GT(font.constant(Constant::AxisHeight), 0);
    // The table's header is ten bytes, two version numbers and three offsets: 0 and 3 cut into it,
    // and 10 leaves nothing behind it. Each length gets a fresh MathFont, so values from the good
    // table cannot hide a failed read.
    for (const int length : {0, 3, 10, 100, 213})
        EXPECT_THROW(MathFont().readMathTable(table.left(length)), std::runtime_error) << length;
    // Works on a copy, so the good table stays as it was. Bytes 8 and 9 hold one 16-bit offset,
    // high byte first, and setting both makes it 65535.
    QByteArray corrupt = table;
    corrupt[9] = static_cast<char>(0xff);  // the variants offset points past the end
    corrupt[8] = static_cast<char>(0xff);
    EXPECT_THROW(MathFont().readMathTable(corrupt), std::runtime_error);
}

}  // namespace
