// TeX's layout of a math list (The TeXbook, appendix G) with the parameters of the OpenType MATH
// table: boxes of glyphs and rules, in pixels, y downwards, the baseline at y = 0.

#include "lib/tex/math_font.h"
#include "lib/tex/symbols.h"
#include "lib/tex/tex.h"

#include <QGlyphRun>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace tex {

using detail::Constant;
using detail::FontFace;
using detail::MathFont;

// What a finished formula keeps: extents measured from the baseline, and glyphs already grouped
// into runs, so painting needs no layout. Runs and rules refer to colors by index, so its entries
// must not be reordered or removed once one is in use.
struct Formula::Data {
    double width = 0;
    double ascent = 0;
    double descent = 0;
    struct Run {
        QGlyphRun run;
        int color = -1;  // an index into colors, or -1 for the painter's colour
        // This and pixelSize are carried along for glyphs(); paint reads neither.
        bool fallback = false;
        double pixelSize = 0;
    };
    struct Rule {
        QRectF rect;
        int color = -1;
    };
    std::vector<Run> runs;
    std::vector<Rule> rules;
    std::vector<QColor> colors;
};

namespace {

using NodePtr = std::shared_ptr<const Node>;

// One thing to draw: a glyph or, when rule is set, a filled rectangle. The position is relative to
// the box that holds it until flatten adds the offsets of the boxes around it.
struct Item {
    QPointF position;  // a glyph's pen origin, or a rule's top-left corner
    QSizeF size;       // a rule's size
    quint32 glyph = 0;
    float pixelSize = 0;
    int color = -1;
    bool rule = false;
    bool fallback = false;
};

// Extents are measured from the box's origin on the baseline, height upwards and depth downwards,
// while the positions inside run y downwards. Whoever builds a box sets its extents; place does
// not grow them, so content may stick out of its box on purpose.
struct Box {
    double width = 0;
    double height = 0;
    double depth = 0;
    // The italic correction. scripts uses it to move one of the two scripts sideways, and limits
    // to shift both by half of it.
    double italic = 0;
    double topAccent = -1;  // where an accent attaches, for a box of one glyph
    // Cleared where the box stops being a plain character, as in delimiter and operatorBox, so
    // that accent then takes the middle of the box instead of topAccent.
    bool isGlyph = false;
    QPointF offset;             // where the box sits in its parent
    std::vector<Item> items;    // its own glyphs and rules
    std::vector<Box> children;  // nested boxes, flattened once when the layout is done

    // Places a child with its origin at (x, baseline raised by up). Children are kept, not
    // copied into this box, so that deep nesting costs no more than shallow.
    void place(Box &&child, double x, double up) {
        // up is subtracted because y grows downwards: place(child, 3, 5) puts the child's origin
        // at (3, -5). The child is moved away, so callers work out positions and extents from it
        // first.
        child.offset += QPointF(x, -up);
        children.push_back(std::move(child));
    }
    // Moves the contents down by shift (up when negative), keeping the box's origin.
    void lower(double shift) {
        for (Item &item : items)
            item.position.ry() += shift;
        for (Box &child : children)
            child.offset.ry() += shift;
        // The two change by opposite amounts, so the total stays: height 10 and depth 2 lowered by
        // 3 become 7 and 5.
        height -= shift;
        depth += shift;
    }
    // Sums the offsets on the way down, so the items end up in the coordinates of origin. The
    // box's own offset is not applied here; the caller has to add it. A box's own items come
    // before those of its children, which sets the drawing order.
    void flatten(const QPointF &origin, std::vector<Item> &into) const {
        for (Item item : items) {
            item.position += origin;
            into.push_back(item);
        }
        for (const Box &child : children)
            child.flatten(origin + child.offset, into);
    }
};

enum class Level { display, text, script, scriptScript };
// normal and italic pick the same letters in character(); roman leaves the code point as it is.
enum class FontStyle { normal, roman, bold, italic, doubleStruck, script };

// What a subtree inherits. Each construct makes a changed copy for its children, so nothing has to
// be restored afterwards.
struct Context {
    Level level = Level::display;
    bool cramped = false;
    double size = 0;  // the pixel size of this level
    int color = -1;
    FontStyle font = FontStyle::normal;
};

// Indexed [left][right] with the numeric values of AtomClass, so rows and columns must keep the
// order of that enum. For example [ord][bin] is -2: a medium space that vanishes in the script
// levels. row() turns 1, 2 and 3 into 3, 4 and 5 mu.
constexpr int spacingTable[8][8] = {
    // ord op  bin rel open close punct inner: thin 1, medium 2, thick 3; negative only in
    // display and text style.
    {0, 1, -2, -3, 0, 0, 0, -1},      // ord
    {1, 1, 0, -3, 0, 0, 0, -1},       // op
    {-2, -2, 0, 0, -2, 0, 0, -2},     // bin
    {-3, -3, 0, 0, -3, 0, 0, -3},     // rel
    {0, 0, 0, 0, 0, 0, 0, 0},         // open
    {0, 1, -2, -3, 0, 0, 0, -1},      // close
    {-1, -1, 0, -1, -1, -1, -1, -1},  // punct
    {-1, 1, -2, -3, -1, 0, -1, -1},   // inner
};

// Joins a surrogate pair into one code point, so characters beyond U+FFFF work. Empty text gives
// 0, which delimiter takes as "no delimiter" and accent as a plain bar.
char32_t firstCodePoint(const QString &text) {
    if (text.isEmpty())
        return 0;
    if (text.size() > 1 && text[0].isHighSurrogate() && text[1].isLowSurrogate())
        return QChar::surrogateToUcs4(text[0], text[1]);
    return text[0].unicode();
}

// Builds the tree of boxes recursively: node() dispatches on the kind, and the method for that
// kind lays out the children, then places them in a new box by the font's constants. The font and
// the colour vector are held by reference and must outlive the engine; colours met on the way are
// appended to that vector.
class Layout {
public:
    Layout(MathFont &font, double pixelSize, std::vector<QColor> &colors)
        : font_(font)
        , face_(font.face)
        , baseSize_(pixelSize)
        , colors_(colors) {}

    // Formulas start uncramped, in the painter's colour and with normal letters, all from the
    // defaults of Context. Display and text differ in level only, not in size.
    Context rootContext(Style style) const {
        Context context;
        context.level = style == Style::display ? Level::display : Level::text;
        context.size = baseSize_;
        return context;
    }

    // Lays out one subtree. Nested nodes come back here through child(), collect() and scripts(),
    // so depth_ counts the calls that are open at once, not the nodes of the tree.
    Box node(const Node &node, const Context &context) {
        // Trees need not come from the parser; a bound on the depth keeps the stack safe. The
        // parser's trees stay far within it (a few levels per nesting level).
        if (++depth_ > 8 * maxNestingDepth)
            throw TexError(node.position, QStringLiteral("formula nested too deeply"));
        // Takes the count back on return and also when a nested call throws, so siblings start
        // from the same depth.
        struct Leave {
            int &depth;
            ~Leave() { --depth; }
        } leave{depth_};
        return dispatch(node, context);
    }

private:
    Box dispatch(const Node &node, const Context &context) {
        switch (node.kind) {
        case NodeKind::row:
            return row(node.children, context);
        case NodeKind::symbol:
            return character(firstCodePoint(node.text), context);
        case NodeKind::text:
            return text(node.text, context);
        case NodeKind::space: {
            Box box;
            // The amount is in mu, eighteenths of the current size: 3 at 36 pixels gives 6 pixels.
            // It may be negative and pull back what follows.
            box.width = node.amount * context.size / 18;
            return box;
        }
        case NodeKind::fraction:
            return fraction(node, context);
        case NodeKind::radical:
            return radical(node, context);
        case NodeKind::scripts:
            return scripts(node, context);
        case NodeKind::bigOperator:
            return bigOperator(node, context);
        case NodeKind::accent:
            return accent(node, context);
        case NodeKind::overUnder: {
            // The children here are base, over, under, whereas scripts has the lower one before
            // the upper one. An absent part is passed on as null, because limits would otherwise
            // reserve the gap for an empty box.
            const bool hasOver = node.children.size() > 1 && node.children[1];
            const bool hasUnder = node.children.size() > 2 && node.children[2];
            const Level level = scriptLevel(context.level);
            Box over = hasOver ? child(node, 1, atLevel(context, level, context.cramped)) : Box{};
            Box under = hasUnder ? child(node, 2, atLevel(context, level, true)) : Box{};
            Box base = child(node, 0, context);
            // limits shifts its two parts apart by the italic correction; without it both are
            // centred on the base.
            base.italic = 0;
            return limits(std::move(base), hasUnder ? &under : nullptr, hasOver ? &over : nullptr,
                          context);
        }
        case NodeKind::delimited:
            return delimited(node, context);
        case NodeKind::array:
            return array(node, context);
        case NodeKind::phantom: {
            Box box = child(node, 0, context);
            // Only the drawing goes. Width, height, depth and italic correction stay, so the
            // hidden content takes the same room as the visible one.
            box.items.clear();
            box.children.clear();
            box.isGlyph = false;
            return box;
        }
        case NodeKind::color: {
            Context colored = context;
            // Items carry the index and not the colour itself, so an inner colour replaces an
            // outer one simply by changing the context.
            colored.color = colorIndex(node.color);
            return child(node, 0, colored);
        }
        case NodeKind::font: {
            // One node kind serves both the size switches and the alphabets, told apart by the
            // ending of the name. Any ending in "style" that is not matched below means the
            // smallest level.
            if (node.text.endsWith(u"style")) {
                const Level level = node.text == u"displaystyle"  ? Level::display
                                    : node.text == u"textstyle"   ? Level::text
                                    : node.text == u"scriptstyle" ? Level::script
                                                                  : Level::scriptScript;
                // Since atLevel starts from the base size, displaystyle inside a script brings
                // back the full size.
                return child(node, 0, atLevel(context, level, context.cramped));
            }
            Context styled = context;
            // A name not listed here gives upright letters.
            styled.font = node.text == u"mathbf"    ? FontStyle::bold
                          : node.text == u"mathit"  ? FontStyle::italic
                          : node.text == u"mathbb"  ? FontStyle::doubleStruck
                          : node.text == u"mathcal" ? FontStyle::script
                                                    : FontStyle::roman;
            return child(node, 0, styled);
        }
        }
        return {};
    }

    // Pixels per design unit of the math face: at 20 pixels and 1000 units per em one unit is 0.02
    // pixels.
    double scale(const Context &context) const { return context.size / face_.unitsPerEm(); }
    // For constants that are lengths. With the scale 0.02, a value of 250 becomes 5 pixels.
    // Percentages, and comparisons made in design units, must read font_.constant directly.
    double constant(Constant which, const Context &context) const {
        return font_.constant(which) * scale(context);
    }
    double axis(const Context &context) const { return constant(Constant::AxisHeight, context); }

    // An index past the end and a null child both give an empty box. Where absence changes the
    // layout, as with the degree of a radical, the caller has to test for it itself.
    Box child(const Node &node, std::size_t index, const Context &context) {
        if (index >= node.children.size() || !node.children[index])
            return {};
        return this->node(*node.children[index], context);
    }

    // An equal colour gets its old index back, so glyphs in the same colour can share a run even
    // when the colour was set in separate places.
    int colorIndex(const QColor &color) {
        for (std::size_t i = 0; i < colors_.size(); ++i)
            if (colors_[i] == color)
                return static_cast<int>(i);
        colors_.push_back(color);
        return static_cast<int>(colors_.size() - 1);
    }

    // The size is taken from the base size and not from the current one, so reductions do not pile
    // up: with a base of 20 pixels and 70 percent, a script is 14 pixels from wherever it is
    // entered. A percentage of zero or less counts as 100. Colour and alphabet carry over.
    Context atLevel(const Context &context, Level level, bool cramped) const {
        Context changed = context;
        changed.level = level;
        changed.cramped = cramped;
        const double percent =
            level == Level::script         ? font_.constant(Constant::ScriptPercentScaleDown)
            : level == Level::scriptScript ? font_.constant(Constant::ScriptScriptPercentScaleDown)
                                           : 100;
        changed.size = baseSize_ * (percent > 0 ? percent : 100) / 100;
        return changed;
    }
    // Scripts of scripts reach the smallest level and stay there, so deep nesting stops shrinking.
    static Level scriptLevel(Level level) {
        return level == Level::display || level == Level::text ? Level::script
                                                               : Level::scriptScript;
    }
    // The parts of a display fraction go to text level and so keep its size; shrinking starts with
    // the fraction inside.
    static Level fractionLevel(Level level) {
        return level == Level::display ? Level::text
               : level == Level::text  ? Level::script
                                       : Level::scriptScript;
    }

    // Makes a box of one glyph with metrics turned from design units into pixels. top and bottom
    // count upwards from the baseline, hence the minus for the depth. Neither extent goes below
    // zero: at 10 pixels and 1000 units per em, top 700 and bottom 100 give height 7 and depth 0,
    // not -1.
    Box glyph(quint32 glyphIndex, const Context &context, bool fallback = false) {
        FontFace &face = fallback ? font_.fallback : face_;
        const auto &metrics = face.metrics(glyphIndex);
        // The fallback face has units of its own, so scale(), which is tied to the math face,
        // would be wrong for it.
        const double k = context.size / face.unitsPerEm();
        Box box;
        box.width = metrics.advance * k;
        box.height = std::max(0.0, metrics.top * k);
        box.depth = std::max(0.0, -metrics.bottom * k);
        box.italic = metrics.italic * k;
        box.topAccent = metrics.topAccent ? *metrics.topAccent * k : -1;
        box.isGlyph = true;
        Item item;
        item.glyph = glyphIndex;
        item.pixelSize = static_cast<float>(context.size);
        item.color = context.color;
        item.fallback = fallback;
        box.items.push_back(item);
        return box;
    }

    // Maps the letter to the alphabet of the context first, then looks for a glyph. Characters
    // that have no counterpart in that alphabet still appear, through the steps below.
    Box character(char32_t codePoint, const Context &context) {
        char32_t mapped = codePoint;
        switch (context.font) {
        case FontStyle::normal:
        case FontStyle::italic:
            mapped = detail::mathItalic(codePoint);
            break;
        case FontStyle::bold:
            mapped = detail::mathBold(codePoint);
            break;
        case FontStyle::doubleStruck:
            mapped = detail::mathDoubleStruck(codePoint);
            break;
        case FontStyle::script:
            mapped = detail::mathScript(codePoint);
            break;
        case FontStyle::roman:
            break;
        }
        // Index 0 means there is no glyph. The order is the mapped letter in the math face, the
        // plain letter there, then the plain letter in the fallback face; when that face is not
        // valid, the box is built from the math face.
        quint32 index = face_.glyphFor(mapped);
        if (!index && mapped != codePoint)
            index = face_.glyphFor(codePoint);
        if (!index)
            return glyph(font_.fallback.glyphFor(codePoint), context, font_.fallback.isValid());
        Box box = glyph(index, context);
        // The math font draws √ where a radical wants it, hanging about an em below the line;
        // typed as a symbol it stands on the baseline like the digits beside it.
        if (codePoint == 0x221A && box.depth > 0)
            box.lower(-box.depth);
        return box;
    }

    Box text(const QString &content, const Context &context) {
        Box box;
        Context upright = context;
        // Roman skips the mapping to math letters, so words and operator names stay upright
        // whatever alphabet surrounds them.
        upright.font = FontStyle::roman;
        for (qsizetype i = 0; i < content.size(); ++i) {
            char32_t codePoint = content[i].unicode();
            // A pair counts as one character and the index steps over its second half. The bounds
            // test comes first, so a high surrogate at the very end is taken as it is.
            if (content[i].isHighSurrogate() && i + 1 < content.size() &&
                content[i + 1].isLowSurrogate()) {
                codePoint = QChar::surrogateToUcs4(content[i], content[i + 1]);
                ++i;
            }
            if (codePoint == ' ' || codePoint == '\n' || codePoint == '\t') {
                // A blank draws nothing and adds a third of the size: 6 pixels at 18.
                box.width += context.size / 3;
                continue;
            }
            Box letter = character(codePoint, upright);
            const double x = box.width;
            box.width += letter.width;
            box.height = std::max(box.height, letter.height);
            box.depth = std::max(box.depth, letter.depth);
            box.place(std::move(letter), x, 0);
        }
        return box;
    }

    // One element of a row before spacing. A kern is explicit space: it takes up width, but the
    // class rules look past it to the atoms on either side.
    struct Atom {
        AtomClass atomClass = AtomClass::ord;
        Box box;
        bool kern = false;
    };

    // Lays out the children in order and appends them to atoms. A coloured row is opened up and
    // its children join the surrounding list; a colour around anything else goes through node()
    // and stays one atom.
    void collect(const std::vector<NodePtr> &children, const Context &context,
                 std::vector<Atom> &atoms) {
        for (const auto &child : children) {
            if (!child)
                continue;
            if (child->kind == NodeKind::color && !child->children.empty() &&
                child->children.front() && child->children.front()->kind == NodeKind::row) {
                // A colour keeps the classes of what it colours, so spacing is as without it.
                Context colored = context;
                colored.color = colorIndex(child->color);
                collect(child->children.front()->children, colored, atoms);
                continue;
            }
            Atom atom;
            atom.kern = child->kind == NodeKind::space;
            atom.atomClass = child->atomClass;
            atom.box = node(*child, context);
            atoms.push_back(std::move(atom));
        }
    }

    // With leadingOrd the row is spaced as if an ordinary atom stood before it. array() asks for
    // this in the right-hand columns of aligned, so that a cell starting with "=" gets the thick
    // space it would have after the left-hand side.
    Box row(const std::vector<NodePtr> &children, const Context &context, bool leadingOrd = false) {
        std::vector<Atom> atoms;
        atoms.reserve(children.size());
        collect(children, context, atoms);
        // A lone atom is passed up unwrapped, so its italic correction and accent point are still
        // there for scripts and accent. Not so with leadingOrd, where the space in front is yet to
        // be added.
        if (atoms.size() == 1 && !atoms.front().kern && !leadingOrd)
            return std::move(atoms.front().box);
        // A binary operator with nothing to bind on its left, or before a relation or a
        // closing, is ordinary.
        int previous = -1;
        // previous is the index of the last atom that is not a kern, or -1. Its class has already
        // been settled against its own left neighbour: in "--x" the first minus becomes ordinary,
        // and the second, now following an ordinary atom, stays binary.
        for (std::size_t i = 0; i < atoms.size(); ++i) {
            Atom &atom = atoms[i];
            if (atom.kern)
                continue;
            // The start of a row counts as a binary operator, which makes a leading minus ordinary
            // and keeps it close to its operand.
            const AtomClass before = previous >= 0 ? atoms[previous].atomClass
                                     : leadingOrd  ? AtomClass::ord
                                                   : AtomClass::bin;
            // In "x = -1" the minus follows a relation and turns ordinary, so there is a thick
            // space before it and none after it.
            if (atom.atomClass == AtomClass::bin &&
                (before == AtomClass::bin || before == AtomClass::op || before == AtomClass::rel ||
                 before == AtomClass::open || before == AtomClass::punct))
                atom.atomClass = AtomClass::ord;
            if (previous >= 0 && atoms[previous].atomClass == AtomClass::bin &&
                (atom.atomClass == AtomClass::rel || atom.atomClass == AtomClass::close ||
                 atom.atomClass == AtomClass::punct))
                atoms[previous].atomClass = AtomClass::ord;
            previous = static_cast<int>(i);
        }
        // A binary operator at the end of the row has nothing to bind on its right either. The
        // loop only looks at pairs and cannot see this.
        if (previous >= 0 && atoms[previous].atomClass == AtomClass::bin)
            atoms[previous].atomClass = AtomClass::ord;
        const bool scriptStyle =
            context.level == Level::script || context.level == Level::scriptScript;
        // Eighteen mu make the current size: at 36 pixels one mu is 2 pixels, and the thin, medium
        // and thick spaces are 6, 8 and 10.
        const double mu = context.size / 18;
        Box box;
        std::optional<AtomClass> before;
        if (leadingOrd)
            before = AtomClass::ord;
        for (Atom &atom : atoms) {
            if (!atom.kern) {
                if (before) {
                    const int code =
                        spacingTable[static_cast<int>(*before)][static_cast<int>(atom.atomClass)];
                    if (code > 0 || (code < 0 && !scriptStyle))
                        box.width += std::abs(code) == 1   ? 3 * mu
                                     : std::abs(code) == 2 ? 4 * mu
                                                           : 5 * mu;
                }
                // Left alone by kerns, so the space due between two classes is added on top of an
                // explicit space standing between them.
                before = atom.atomClass;
            }
            box.height = std::max(box.height, atom.box.height);
            box.depth = std::max(box.depth, atom.box.depth);
            const double width = atom.box.width;
            box.place(std::move(atom.box), box.width, 0);
            box.width += width;
        }
        return box;
    }

    // Both parts are measured against the baseline of the fraction: up and down are the distances
    // to the baselines of numerator and denominator. A forced level changes the parts as well,
    // since they and the constants all derive from here.
    Box fraction(const Node &node, const Context &context) {
        Level level = context.level;
        if (node.forceDisplay)
            level = Level::display;
        else if (node.forceText)
            level = Level::text;
        const Context here = atLevel(context, level, context.cramped);
        const bool display = level == Level::display;
        Box numerator = child(node, 0, atLevel(here, fractionLevel(level), here.cramped));
        // The denominator is cramped in every case; the numerator only if the surroundings are.
        Box denominator = child(node, 1, atLevel(here, fractionLevel(level), true));
        const double axisHeight = axis(here);
        double up = 0;
        double down = 0;
        double thickness = 0;
        if (node.hasRule) {
            thickness = constant(Constant::FractionRuleThickness, here);
            // The font's usual shift, or more when a deep numerator would come too close to the
            // rule. With the axis at 5, thickness 1, gap 2 and numerator depth 3, at least 5 + 0.5
            // + 2 + 3 = 10.5 is needed.
            up = std::max(constant(display ? Constant::FractionNumeratorDisplayStyleShiftUp
                                           : Constant::FractionNumeratorShiftUp,
                                   here),
                          axisHeight + thickness / 2 +
                              constant(display ? Constant::FractionNumDisplayStyleGapMin
                                               : Constant::FractionNumeratorGapMin,
                                       here) +
                              numerator.depth);
            // The underside of the rule lies above the baseline, so its height is taken off:
            // denominator height 8, gap 2, axis 5 and thickness 1 need at least 8 + 2 - 4.5 = 5.5.
            down = std::max(constant(display ? Constant::FractionDenominatorDisplayStyleShiftDown
                                             : Constant::FractionDenominatorShiftDown,
                                     here),
                            denominator.height +
                                constant(display ? Constant::FractionDenomDisplayStyleGapMin
                                                 : Constant::FractionDenominatorGapMin,
                                         here) -
                                (axisHeight - thickness / 2));
        } else {
            up = constant(
                display ? Constant::StackTopDisplayStyleShiftUp : Constant::StackTopShiftUp, here);
            down = constant(display ? Constant::StackBottomDisplayStyleShiftDown
                                    : Constant::StackBottomShiftDown,
                            here);
            const double minimum =
                constant(display ? Constant::StackDisplayStyleGapMin : Constant::StackGapMin, here);
            // The space between the bottom of the upper part and the top of the lower one, both
            // measured upwards from the baseline. If it falls short by 2, each part moves away by
            // 1.
            const double gap = (up - numerator.depth) - (denominator.height - down);
            if (gap < minimum) {
                up += (minimum - gap) / 2;
                down += (minimum - gap) / 2;
            }
        }
        const double pad = 0.12 * here.size;  // TeX's null delimiter space on either side
        const double inner = std::max(numerator.width, denominator.width);
        Box box;
        box.width = inner + 2 * pad;
        box.height = up + numerator.height;
        box.depth = down + denominator.depth;
        // The narrower part is centred over or under the wider one, inside the padding.
        const double numeratorX = pad + (inner - numerator.width) / 2;
        const double denominatorX = pad + (inner - denominator.width) / 2;
        box.place(std::move(numerator), numeratorX, up);
        box.place(std::move(denominator), denominatorX, -down);
        if (node.hasRule) {
            Item rule;
            rule.rule = true;
            rule.color = context.color;
            // The position is the top-left corner, so half the thickness above the axis centres
            // the rule on it.
            rule.position = QPointF(pad, -(axisHeight + thickness / 2));
            rule.size = QSizeF(inner, thickness);
            box.items.push_back(rule);
            return box;
        }
        // A binomial: the stack between parentheses of TeX's sizes.
        const double minimum = (display ? 2.39 : 1.01) * here.size;
        // Twice the larger reach from the axis, because delimiter centres its glyph there. Height
        // 12, depth 6 and axis 2 reach 10 up and 8 down, so the target is 20.
        const double target =
            std::max(minimum, 2 * std::max(box.height - axisHeight, box.depth + axisHeight));
        Box left = delimiter('(', target, here);
        Box right = delimiter(')', target, here);
        Box wrapped;
        wrapped.width = left.width + box.width + right.width;
        wrapped.height = std::max({left.height, box.height, right.height});
        wrapped.depth = std::max({left.depth, box.depth, right.depth});
        const double boxX = left.width;
        const double rightX = left.width + box.width;
        wrapped.place(std::move(left), 0, 0);
        wrapped.place(std::move(box), boxX, 0);
        wrapped.place(std::move(right), rightX, 0);
        return wrapped;
    }

    // A glyph, or a bigger variant of it, or an assembly of its parts, at least target tall
    // (when the font allows), centred on the math axis.
    Box delimiter(char32_t codePoint, double target, const Context &context) {
        if (!codePoint) {
            Box empty;
            // Draws nothing but takes the same room as the padding beside a fraction, so a missing
            // side does not let the neighbours touch.
            empty.width = 0.12 * context.size;
            return empty;
        }
        Box box = stretched(codePoint, target, context, true);
        // How far the middle of the glyph lies above the axis. Height 20, depth 4 and axis 3 give
        // 8 - 3 = 5; lowered by that, the box has height 15 and depth 9, whose middle is at 3.
        const double shift = (box.height - box.depth) / 2 - axis(context);
        box.lower(shift);
        box.isGlyph = false;
        return box;
    }

    // Picks the first of these that exists: a ready-made variant that reaches the target, an
    // assembly of parts, the last variant, the plain glyph. The first match is the smallest
    // fitting one only as long as variants run from small to large. The result may be shorter than
    // the target, so callers must use the extents of the box they get.
    Box stretched(char32_t codePoint, double target, const Context &context, bool vertical) {
        const quint32 base = face_.glyphFor(codePoint);
        // The variants belong to the math face, so a character it lacks comes back at its ordinary
        // size.
        if (!base)
            return character(codePoint, context);
        const double k = scale(context);
        const auto *construction = vertical ? font_.vertical(base) : font_.horizontal(base);
        if (!construction)
            return glyph(base, context);
        for (const auto &variant : construction->variants)
            if (variant.advance * k >= target)
                return glyph(variant.glyph, context);
        if (!construction->parts.empty())
            return assembly(*construction, target, context, vertical);
        if (!construction->variants.empty())
            return glyph(construction->variants.back().glyph, context);
        return glyph(base, context);
    }

    // Strings the parts together, repeating the extenders. The number of repeats is worked out for
    // the smallest overlap allowed, which gives at least the target where extenders can supply it;
    // then the overlap is widened to come back down to the target as far as the connectors allow.
    Box assembly(const detail::GlyphConstruction &construction, double target,
                 const Context &context, bool vertical) {
        const double k = scale(context);
        const double minOverlap = font_.minConnectorOverlap() * k;
        double fixedLength = 0;
        double extenderLength = 0;
        int fixedCount = 0;
        int extenderCount = 0;
        for (const auto &part : construction.parts) {
            if (part.extender) {
                extenderLength += part.fullAdvance * k;
                ++extenderCount;
            } else {
                fixedLength += part.fullAdvance * k;
                ++fixedCount;
            }
        }
        // Remains 1 when there is no extender or when the overlap would use up all that a repeat
        // adds, which also keeps the division below away from zero. It can become 0 when the fixed
        // parts are long enough alone.
        int repeats = 1;
        const double perRepeat = extenderLength - extenderCount * minOverlap;
        if (extenderCount > 0 && perRepeat > 0) {
            // Solves the total length for the number of repeats. Target 100, two fixed parts of 40
            // together, an extender of 12 and overlap 2: a repeat adds 10, and (100 - 40 + 2) / 10
            // = 6.2 rounds up to 7.
            const double needed =
                (target - fixedLength + (fixedCount - 1) * minOverlap) / perRepeat;
            // Bounded: the tallest content the parser admits needs far fewer.
            repeats = static_cast<int>(std::clamp(std::ceil(needed), 0.0, 20000.0));
        }
        std::vector<const detail::GlyphPart *> sequence;
        for (const auto &part : construction.parts) {
            const int times = part.extender ? repeats : 1;
            for (int i = 0; i < times; ++i)
                sequence.push_back(&part);
        }
        // Happens when all parts are extenders and none is repeated.
        if (sequence.empty())
            return {};
        double total = 0;
        for (const auto *part : sequence)
            total += part->fullAdvance * k;
        double overlap = 0;
        if (sequence.size() > 1) {
            // One overlap is used at every joint, so the shortest connector at any joint limits
            // them all.
            double maxOverlap = std::numeric_limits<double>::max();
            for (std::size_t i = 1; i < sequence.size(); ++i)
                maxOverlap = std::min(
                    maxOverlap,
                    std::min(sequence[i - 1]->endConnector, sequence[i]->startConnector) * k);
            // std::clamp needs its lower bound not to exceed the upper one, and short connectors
            // could break that.
            maxOverlap = std::max(maxOverlap, minOverlap);
            // To go on with the numbers above: nine parts add up to 40 + 84 = 124, which is 24 too
            // long over eight joints, so each overlaps by 3 if the connectors are that long, and
            // the result is exactly 100.
            overlap = std::clamp((total - target) / (sequence.size() - 1), minOverlap, maxOverlap);
            total -= overlap * (sequence.size() - 1);
        }
        Box box;
        double at = 0;
        for (const auto *part : sequence) {
            // The parts are glyphs of this box, not boxes of their own: there may be thousands.
            const auto &metrics = face_.metrics(part->glyph);
            Item item;
            item.glyph = part->glyph;
            item.pixelSize = static_cast<float>(context.size);
            item.color = context.color;
            if (vertical) {
                // Parts run from bottom to top and at is the height reached. The pen is set so
                // that the glyph's lower edge sits there: with at 10 and bottom -2 the pen is at y
                // = -12, and the ink starts at -10.
                item.position = QPointF(0, -(at - metrics.bottom * k));
                box.width = std::max(box.width, metrics.advance * k);
            } else {
                item.position = QPointF(at, 0);
                box.height = std::max(box.height, metrics.top * k);
                box.depth = std::max(box.depth, -metrics.bottom * k);
            }
            box.items.push_back(item);
            at += part->fullAdvance * k - overlap;
        }
        if (vertical) {
            // The depth stays zero, so a vertical assembly stands on the baseline; delimiter and
            // radical then move it into place.
            box.height = total;
            box.italic = construction.assemblyItalic * k;
        } else {
            box.width = total;
        }
        return box;
    }

    // Chooses a sign tall enough for body, gap and rule, then hangs it so that its top meets the
    // top of the rule. The body keeps the baseline of the whole box.
    Box radical(const Node &node, const Context &context) {
        const bool display = context.level == Level::display;
        Box body = child(node, 0, atLevel(context, context.level, true));
        const double thickness = constant(Constant::RadicalRuleThickness, context);
        double gap = constant(display ? Constant::RadicalDisplayStyleVerticalGap
                                      : Constant::RadicalVerticalGap,
                              context);
        const double target = body.height + body.depth + gap + thickness;
        Box surd = stretched(0x221A, target, context, true);
        const double surdTotal = surd.height + surd.depth;
        // A sign taller than asked shares the excess between above and below the body: target 20
        // and sign 24 add 2 to the gap and leave 2 below.
        if (surdTotal > target)
            gap += (surdTotal - target) / 2;
        const double ruleTop = body.height + gap + thickness;
        // The sign's own baseline is of no use here, since its glyph may hang almost wholly below
        // it; only its top edge counts.
        const double surdUp = ruleTop - surd.height;
        Box box;
        double x = 0;
        if (node.children.size() > 1 && node.children[1]) {
            Box degree = child(node, 1, atLevel(context, Level::scriptScript, false));
            const double before = constant(Constant::RadicalKernBeforeDegree, context);
            const double after = constant(Constant::RadicalKernAfterDegree, context);
            const double raise =
                font_.constant(Constant::RadicalDegreeBottomRaisePercent) / 100 * surdTotal;
            // The lower edge of the sign, raised by a share of its full height, is where the lower
            // edge of the degree goes; adding the degree's depth turns that into its baseline.
            const double degreeUp = surdUp - surd.depth + raise + degree.depth;
            double degreeX = before;
            x = before + degree.width + after;
            // A negative kern after the degree tucks it into the sign. If that carries the sign
            // past the left edge, both move right: before 2, width 3 and after -8 give x = -3, so
            // the degree starts at 5 and the sign at 0.
            if (x < 0) {
                degreeX -= x;
                x = 0;
            }
            box.height = degreeUp + degree.height;
            box.depth = std::max(0.0, degree.depth - degreeUp);
            box.width = degreeX + degree.width;
            box.place(std::move(degree), degreeX, degreeUp);
        }
        const double surdWidth = surd.width;
        const double surdDepth = surd.depth;
        box.place(std::move(surd), x, surdUp);
        x += surdWidth;
        const double bodyWidth = body.width;
        const double bodyDepth = body.depth;
        box.place(std::move(body), x, 0);
        Item rule;
        rule.rule = true;
        rule.color = context.color;
        rule.position = QPointF(x, -ruleTop);
        rule.size = QSizeF(bodyWidth, thickness);
        box.items.push_back(rule);
        // The degree may reach further right than a narrow body, and in the same way higher than
        // the rule, so the extents set for it above are kept as lower limits.
        box.width = std::max(box.width, x + bodyWidth);
        box.height =
            std::max(box.height, ruleTop + constant(Constant::RadicalExtraAscender, context));
        box.depth = std::max({box.depth, bodyDepth, surdDepth - surdUp});
        return box;
    }

    Box operatorBox(const Node &node, const Context &context) {
        const char32_t codePoint = firstCodePoint(node.text);
        // More than two UTF-16 units cannot be one character, so this is a name and is set as
        // upright text. Two units may still be a surrogate pair, so there the first code point
        // decides.
        if (node.text.size() > 2 || !detail::isBigOperator(codePoint)) {
            Box box = text(node.text, context);
            return box;
        }
        quint32 index = face_.glyphFor(codePoint);
        if (!index)
            return character(codePoint, context);
        if (context.level == Level::display) {
            if (const auto *construction = font_.vertical(index)) {
                // Stays in design units, as the variants' sizes are. The glyph is assigned before
                // the test, so when no variant is tall enough the last one is used.
                const double minimum = font_.constant(Constant::DisplayOperatorMinHeight);
                for (const auto &variant : construction->variants) {
                    index = variant.glyph;
                    if (variant.advance >= minimum)
                        break;
                }
            }
        }
        Box box = glyph(index, context);
        // Centres the operator on the axis, as delimiter does. The italic correction is kept for
        // scripts and limits to use.
        box.lower((box.height - box.depth) / 2 - axis(context));
        box.isGlyph = false;
        return box;
    }

    Box bigOperator(const Node &node, const Context &context) { return operatorBox(node, context); }

    // The children are nucleus, subscript, superscript. Both scripts are laid out first; then an
    // operator may hand everything over to limits, and otherwise the scripts are shifted up and
    // down beside the nucleus.
    Box scripts(const Node &node, const Context &context) {
        const Node *nucleus = node.children.empty() ? nullptr : node.children[0].get();
        const bool hasSub = node.children.size() > 1 && node.children[1];
        const bool hasSup = node.children.size() > 2 && node.children[2];
        const Level level = scriptLevel(context.level);
        Box sup = hasSup ? child(node, 2, atLevel(context, level, context.cramped)) : Box{};
        Box sub = hasSub ? child(node, 1, atLevel(context, level, true)) : Box{};
        // An operator wrapped in an alphabet node counts too, if the wrapper has the operator
        // class.
        const bool isOperator =
            nucleus && (nucleus->kind == NodeKind::bigOperator ||
                        (nucleus->kind == NodeKind::font && nucleus->atomClass == AtomClass::op));
        Box base = nucleus ? this->node(*nucleus, context) : Box{};
        // Without an explicit choice, the scripts go above and below in display level only, and
        // beside the operator elsewhere.
        if (isOperator &&
            (nucleus->limits == Limits::above ||
             (nucleus->limits == Limits::automatic && context.level == Level::display)))
            return limits(std::move(base), hasSub ? &sub : nullptr, hasSup ? &sup : nullptr,
                          context);
        const bool isCharacter = nucleus && nucleus->kind == NodeKind::symbol;
        double up = 0;
        double down = 0;
        if (hasSup) {
            // Beside a single character the font's shifts are enough. Beside anything else the
            // superscript follows the top of the box: height 20 and a drop of 4 raise it by at
            // least 16.
            const double drop = isCharacter
                                    ? 0
                                    : base.height - constant(Constant::SuperscriptBaselineDropMax,
                                                             atLevel(context, level, false));
            up = std::max({drop,
                           constant(context.cramped ? Constant::SuperscriptShiftUpCramped
                                                    : Constant::SuperscriptShiftUp,
                                    context),
                           sup.depth + constant(Constant::SuperscriptBottomMin, context)});
        }
        if (hasSub) {
            const double drop = isCharacter
                                    ? 0
                                    : base.depth + constant(Constant::SubscriptBaselineDropMin,
                                                            atLevel(context, level, true));
            // The same idea downwards: a deep nucleus pushes the subscript below its lower edge.
            down = std::max(drop, constant(Constant::SubscriptShiftDown, context));
            // A subscript standing alone must not rise above SubscriptTopMax. With a superscript
            // present, the gap between the two is looked after below.
            if (!hasSup)
                down = std::max(down, sub.height - constant(Constant::SubscriptTopMax, context));
        }
        if (hasSub && hasSup) {
            // The space from the bottom of the superscript to the top of the subscript: up 8,
            // depth 1, subscript height 5 and down 2 give 7 - 3 = 4. With a minimum of 5 the
            // subscript goes down by 1 more.
            const double gap = (up - sup.depth) - (sub.height - down);
            const double minimum = constant(Constant::SubSuperscriptGapMin, context);
            if (gap < minimum)
                down += minimum - gap;
            const double lift =
                constant(Constant::SuperscriptBottomMaxWithSubscript, context) - (up - sup.depth);
            if (lift > 0) {
                up += lift;
                down -= lift;
            }
        }
        // Beside an operator the subscript moves left by the italic correction; beside other bases
        // the superscript moves right by it. Width 10 and correction 2 put superscript and
        // subscript at 10 and 8 for an operator, at 12 and 10 otherwise.
        const double supX = base.width + (isOperator ? 0 : base.italic);
        const double subX = base.width - (isOperator ? base.italic : 0);
        Box box;
        box.height = base.height;
        box.depth = base.depth;
        box.width = base.width;
        box.place(std::move(base), 0, 0);
        // Added after each script, and the wider one decides the width: scripts ending at 15 and
        // 13 with a space of 1 give 16.
        const double after = constant(Constant::SpaceAfterScript, context);
        if (hasSup) {
            box.width = std::max(box.width, supX + sup.width + after);
            box.height = std::max(box.height, up + sup.height);
            box.depth = std::max(box.depth, sup.depth - up);
            box.place(std::move(sup), supX, up);
        }
        if (hasSub) {
            box.width = std::max(box.width, subX + sub.width + after);
            box.depth = std::max(box.depth, down + sub.depth);
            box.height = std::max(box.height, sub.height - down);
            box.place(std::move(sub), subX, -down);
        }
        return box;
    }

    // Stacks the parts over and under the base, which keeps its baseline. sub and sup may be null;
    // where given, the boxes they point to are moved from and must not be used by the caller
    // afterwards.
    Box limits(Box base, Box *sub, Box *sup, const Context &context) {
        const double width = std::max({base.width, sub ? sub->width : 0.0, sup ? sup->width : 0.0});
        const double italic = base.italic;
        Box box;
        box.width = width;
        box.height = base.height;
        box.depth = base.depth;
        const double baseHeight = base.height;
        const double baseDepth = base.depth;
        const double baseX = (width - base.width) / 2;
        box.place(std::move(base), baseX, 0);
        if (sup) {
            // The distance between the baselines: the font's minimum rise, or more when a deep
            // upper part needs it. Base height 10, rise 4, gap 2 and depth 3 give 10 + 5 = 15.
            const double up =
                baseHeight + std::max(constant(Constant::UpperLimitBaselineRiseMin, context),
                                      constant(Constant::UpperLimitGapMin, context) + sup->depth);
            box.height = up + sup->height;
            // Half the italic correction to the right here and to the left below, so the parts
            // follow the slant of the operator.
            const double supX = (width - sup->width) / 2 + italic / 2;
            box.place(std::move(*sup), supX, up);
        }
        if (sub) {
            const double down =
                baseDepth + std::max(constant(Constant::LowerLimitBaselineDropMin, context),
                                     constant(Constant::LowerLimitGapMin, context) + sub->height);
            box.depth = down + sub->depth;
            const double subX = (width - sub->width) / 2 - italic / 2;
            box.place(std::move(*sub), subX, -down);
        }
        return box;
    }

    // Empty text means a bar over the base. Otherwise the text is the mark, and hasRule tells
    // whether it widens with the base or keeps its natural size.
    Box accent(const Node &node, const Context &context) {
        Box base = child(node, 0, atLevel(context, context.level, true));
        Box box;
        // The result takes its width and italic correction from the base alone, so a mark neither
        // spreads the row nor moves a superscript sideways. A mark wider than the base sticks out.
        box.width = base.width;
        box.height = base.height;
        box.depth = base.depth;
        box.italic = base.italic;
        const char32_t codePoint = firstCodePoint(node.text);
        if (!codePoint) {
            const double thickness = constant(Constant::OverbarRuleThickness, context);
            const double gap = constant(Constant::OverbarVerticalGap, context);
            box.place(std::move(base), 0, 0);
            Item rule;
            rule.rule = true;
            rule.color = context.color;
            // The corner is the top of the bar: base height 8, gap 2 and thickness 1 put it at
            // -11, with its lower edge at -10. The bar's extra ascender is then added as empty
            // room.
            rule.position = QPointF(0, -(box.height + gap + thickness));
            rule.size = QSizeF(box.width, thickness);
            box.items.push_back(rule);
            box.height += gap + thickness + constant(Constant::OverbarExtraAscender, context);
            return box;
        }
        Box mark;
        const quint32 index = face_.glyphFor(codePoint);
        if (!index) {
            mark = character(codePoint, context);
        } else if (node.hasRule) {
            mark = glyph(index, context);
            if (const auto *construction = font_.horizontal(index)) {
                const double k = scale(context);
                bool found = false;
                // Keeps the widest variant that is not wider than the base, the reverse of
                // stretched, which takes the first one to reach its target.
                for (const auto &variant : construction->variants) {
                    if (variant.advance * k > base.width)
                        break;
                    mark = glyph(variant.glyph, context);
                    found = true;
                }
                const bool last = !construction->variants.empty() &&
                                  construction->variants.back().advance * k <= base.width;
                // An assembly is built only where the variants run out, and only if the mark is
                // clearly too narrow. For a base of 100 a mark of 96 stays, since 96 * 1.05 is
                // above 100, while one of 90 is replaced.
                if ((!found || last) && !construction->parts.empty() &&
                    base.width > mark.width * 1.05)
                    mark = assembly(*construction, base.width, context, false);
            }
        } else {
            mark = glyph(index, context);
        }
        const double k = scale(context);
        double markAttach = mark.topAccent;
        if (markAttach < 0) {
            if (mark.isGlyph && !mark.items.empty()) {
                const auto &metrics = face_.metrics(mark.items.front().glyph);
                markAttach = (metrics.left + metrics.right) / 2 * k;
            } else {
                markAttach = mark.width / 2;
            }
        }
        // The two attachment points are put on one vertical line: 6 on the base and 4 on the mark
        // place the mark at x = 2. A base that is not a single glyph offers its middle.
        const double baseAttach =
            base.isGlyph && base.topAccent >= 0 ? base.topAccent : base.width / 2;
        // Accents are drawn to fit above a base of AccentBaseHeight, so only what exceeds it lifts
        // the mark: with the constant at 9, a base of 12 lifts it by 3 and a base of 5 not at all.
        const double up =
            base.height - std::min(base.height, constant(Constant::AccentBaseHeight, context));
        const double markHeight = mark.height;
        box.place(std::move(base), 0, 0);
        box.place(std::move(mark), baseAttach - markAttach, up);
        box.height = std::max(box.height, up + markHeight);
        return box;
    }

    Box delimited(const Node &node, const Context &context) {
        if (node.amount > 0)  // \big and kin: no body, a size of their own
            return delimiter(firstCodePoint(node.left), node.amount * context.size, context);
        Box body = child(node, 0, context);
        const double axisHeight = axis(context);
        const double distance = std::max(body.height - axisHeight, body.depth + axisHeight);
        // Delimiters may fall a little short of the body: they cover 90.1 percent of it or all but
        // half the size, whichever is more. At size 10, a distance of 10 gives 18.02 rather than
        // 15, and a distance of 100 gives 195 rather than 180.2.
        const double target = std::max(2 * distance * 0.901, 2 * distance - 0.5 * context.size);
        // An empty side gives code point 0, so delimiter leaves just its small blank there.
        Box left = delimiter(firstCodePoint(node.left), target, context);
        Box right = delimiter(firstCodePoint(node.right), target, context);
        Box box;
        box.height = std::max({left.height, body.height, right.height});
        box.depth = std::max({left.depth, body.depth, right.depth});
        box.width = left.width + body.width + right.width;
        const double bodyX = left.width;
        const double rightX = left.width + body.width;
        box.place(std::move(left), 0, 0);
        box.place(std::move(body), bodyX, 0);
        box.place(std::move(right), rightX, 0);
        return box;
    }

    Box array(const Node &node, const Context &context) {
        const int rows = node.rows;
        const int cols = node.cols;
        // Tested before any storage is set up for the cells, and widened so that the product is
        // not formed in int.
        if (static_cast<qsizetype>(rows) * cols > maxArrayCells)
            throw TexError(node.position, QStringLiteral("too many cells"));
        // Cells are read at r * cols + c, so a shorter list of children would be read past its
        // end.
        if (rows <= 0 || cols <= 0 ||
            static_cast<qsizetype>(node.children.size()) < static_cast<qsizetype>(rows) * cols)
            throw TexError(node.position, QStringLiteral("malformed array"));
        const bool aligned = node.text == u"aligned" || node.text == u"gathered";
        const bool cases = node.text == u"cases";
        Level level = context.level;
        // aligned and gathered raise text level to display, while the other kinds bring display
        // down to text. Script levels stay as they are in both cases.
        if (aligned)
            level = context.level == Level::text ? Level::display : context.level;
        else if (level == Level::display)
            level = Level::text;
        const Context cellContext = atLevel(context, level, context.cramped);
        std::vector<Box> cells;
        cells.reserve(node.children.size());
        std::vector<double> widths(cols, 0);
        // Each row starts with a minimum line of 1.2 times the size, split 0.7 above and 0.3 below
        // the baseline: 8.4 and 3.6 pixels at 10. Rows of low content are thus evenly spaced.
        std::vector<double> heights(rows, 0.7 * 1.2 * context.size);
        std::vector<double> depths(rows, 0.3 * 1.2 * context.size);
        for (int r = 0; r < rows; ++r) {
            for (int c = 0; c < cols; ++c) {
                const Node *cell = node.children[r * cols + c].get();
                Box box;
                // A cell that is not a row is wrapped in one, so that the leading ordinary atom of
                // the odd columns works for it as well.
                if (cell)
                    box = row(cell->kind == NodeKind::row
                                  ? cell->children
                                  : std::vector<NodePtr>{node.children[r * cols + c]},
                              cellContext, aligned && c % 2 == 1);
                widths[c] = std::max(widths[c], box.width);
                heights[r] = std::max(heights[r], box.height);
                depths[r] = std::max(depths[r], box.depth);
                // A null cell adds its empty box too, which keeps the index r * cols + c valid in
                // the second pass.
                cells.push_back(std::move(box));
            }
        }
        const double rowGap = aligned ? 0.3 * context.size : 0;
        double total = 0;
        for (int r = 0; r < rows; ++r)
            total += heights[r] + depths[r];
        total += rowGap * (rows - 1);
        std::vector<double> columnX(cols, 0);
        double x = 0;
        for (int c = 0; c < cols; ++c) {
            if (c > 0)
                x += aligned ? (c % 2 == 0 ? 1.0 : 0.0) * context.size : 1.0 * context.size;
            columnX[c] = x;
            x += widths[c];
        }
        Box box;
        box.width = x;
        // Centres the whole array on the axis: a total of 40 with the axis at 3 gives height 23
        // and depth 17.
        box.height = total / 2 + axis(context);
        box.depth = total / 2 - axis(context);
        double top = -box.height;
        for (int r = 0; r < rows; ++r) {
            const double baseline = top + heights[r];
            for (int c = 0; c < cols; ++c) {
                Box &cell = cells[r * cols + c];
                double offset = (widths[c] - cell.width) / 2;
                if (cases || (aligned && c % 2 == 1))
                    offset = 0;
                else if (aligned)
                    offset = widths[c] - cell.width;
                // baseline is counted downwards from that of the array, while place wants the
                // distance upwards, hence the minus.
                box.place(std::move(cell), columnX[c] + offset, -baseline);
            }
            top = baseline + depths[r] + rowGap;
        }
        return box;
    }

    MathFont &font_;
    FontFace &face_;
    // The size of display and text level; atLevel derives the others from it.
    double baseSize_ = 0;
    std::vector<QColor> &colors_;
    int depth_ = 0;
};

}  // namespace

// An empty formula has data too, so the accessors and paint can use data_ without a null test.
Formula::Formula()
    : data_(std::make_shared<Data>()) {}
Formula::Formula(std::shared_ptr<const Data> data)
    : data_(std::move(data)) {}

double Formula::width() const {
    return data_->width;
}
double Formula::ascent() const {
    return data_->ascent;
}
double Formula::descent() const {
    return data_->descent;
}

// Everything is stored relative to the start of the baseline, so one shift puts the formula in
// place. Glyph runs take their colour from the pen, which is why it is saved and set back; rules
// are filled directly and come after all glyphs.
void Formula::paint(QPainter &painter, const QPointF &baselineOrigin, const QColor &color) const {
    const QPen savedPen = painter.pen();
    for (const auto &run : data_->runs) {
        painter.setPen(run.color >= 0 ? data_->colors[run.color] : color);
        painter.drawGlyphRun(baselineOrigin, run.run);
    }
    for (const auto &rule : data_->rules)
        painter.fillRect(rule.rect.translated(baselineOrigin),
                         rule.color >= 0 ? data_->colors[rule.color] : color);
    painter.setPen(savedPen);
}

// Positions are relative to the formula's baseline origin, and the order is that of the runs, not
// that of reading.
std::vector<Formula::PlacedGlyph> Formula::glyphs() const {
    std::vector<PlacedGlyph> placed;
    for (const auto &run : data_->runs) {
        const QList<quint32> indexes = run.run.glyphIndexes();
        const QList<QPointF> positions = run.run.positions();
        for (qsizetype i = 0; i < indexes.size() && i < positions.size(); ++i)
            placed.push_back({indexes[i], positions[i], run.pixelSize, run.fallback});
    }
    return placed;
}

std::vector<QRectF> Formula::rules() const {
    std::vector<QRectF> rects;
    for (const auto &rule : data_->rules)
        rects.push_back(rule.rect);
    return rects;
}

Formula layout(const std::shared_ptr<const Node> &tree, double pixelSize, Style style) {
    if (!tree)
        throw TexError(0, QStringLiteral("no formula"));
    // NaN would pass both comparisons, so it has to be caught by the finiteness test.
    if (!std::isfinite(pixelSize) || pixelSize <= 0 || pixelSize > 4096)
        throw TexError(0, QStringLiteral("font size out of range"));
    MathFont *font = MathFont::instance();
    if (!font)
        throw TexError(0, QStringLiteral("the math font Latin Modern Math is missing"));
    auto data = std::make_shared<Formula::Data>();
    // The engine fills the very colour vector that the formula keeps, so the indexes in the items
    // stay valid in the result.
    Layout engine(*font, pixelSize, data->colors);
    Box box = engine.node(*tree, engine.rootContext(style));
    // Negative space can pull a box below zero width; callers reserve room with these.
    data->width = std::max(0.0, box.width);
    data->ascent = std::max(0.0, box.height);
    data->descent = std::max(0.0, box.depth);
    // One glyph run per font, size and colour, in the order the glyphs came.
    struct Group {
        bool fallback;
        float pixelSize;
        int color;
        QList<quint32> glyphs;
        QList<QPointF> positions;
    };
    std::vector<Group> groups;
    std::vector<Item> items;
    box.flatten(QPointF(), items);
    for (const Item &item : items) {
        if (item.rule) {
            data->rules.push_back({QRectF(item.position, item.size), item.color});
            continue;
        }
        // Glyphs from different boxes may share a run, because flatten has already given them
        // positions in common coordinates.
        auto group = std::find_if(groups.begin(), groups.end(), [&](const Group &candidate) {
            return candidate.fallback == item.fallback && candidate.pixelSize == item.pixelSize &&
                   candidate.color == item.color;
        });
        if (group == groups.end()) {
            groups.push_back({item.fallback, item.pixelSize, item.color, {}, {}});
            // push_back may have moved the elements, so the iterator is taken anew.
            group = groups.end() - 1;
        }
        group->glyphs.push_back(item.glyph);
        group->positions.push_back(item.position);
    }
    for (auto &group : groups) {
        // A glyph index has meaning only in the face it came from, so the run must get the face
        // and size the box was built with.
        detail::FontFace &face = group.fallback ? font->fallback : font->face;
        QGlyphRun run;
        run.setRawFont(face.rawFont(group.pixelSize));
        run.setGlyphIndexes(group.glyphs);
        run.setPositions(group.positions);
        data->runs.push_back({std::move(run), group.color, group.fallback, group.pixelSize});
    }
    return Formula(std::move(data));
}

// Parses on each call; a caller that needs one formula in several sizes can keep the tree and use
// the overload above.
Formula layout(const QString &latex, double pixelSize, Style style) {
    return layout(parse(latex), pixelSize, style);
}

}  // namespace tex
