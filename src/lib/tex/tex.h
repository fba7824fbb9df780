#pragma once

// TeX formulas: a parser for the LaTeX subset that formula authors write, and a layout that follows
// TeX's rules with the metrics of an OpenType MATH font (Latin Modern Math), painted with glyph
// runs. Everything here runs on one thread (the user-interface thread): fonts and metrics are
// cached without locks.

#include <QColor>
#include <QPointF>
#include <QRectF>
#include <QString>

#include <memory>
#include <stdexcept>
#include <vector>

class QPainter;

namespace tex {

// A LaTeX text that cannot be parsed or laid out: where (UTF-16 offset into the source) and why.
class TexError : public std::runtime_error {
public:
    TexError(int position, const QString &message);
    int position() const { return position_; }
    QString message() const { return message_; }

private:
    int position_ = 0;
    QString message_;
};

enum class Style { display, text };

// TeX's classes of atoms; they decide the spacing between neighbours.
enum class AtomClass { ord, op, bin, rel, open, close, punct, inner };

enum class NodeKind {
    row,       // children: the items in order
    symbol,    // text: one character (code point) drawn from the math font (or the text fallback)
    text,      // text: upright text (\text, operator names), spaces kept
    space,     // amount: width in mu (18 mu = 1 em); negative for \!
    fraction,  // children: numerator, denominator; hasRule false for \binom; forceDisplay,
               // forceText for \dfrac, \tfrac
    radical,   // children: radicand, then the degree when given
    scripts,   // children: nucleus, subscript, superscript (either may be null)
    bigOperator,  // text: the operator character or name; limits: where scripts go
    accent,       // text: the accent character ("" for \overline); children: the base; hasRule: a
                  // wide accent that stretches over its base
    delimited,    // left, right: delimiters ("" for "."); children: the body (a row); or, for
                  // \big and kin, amount: the height in em and no body
    array,        // text: environment; rows, cols; children: cells row-major (each a row)
    phantom,      // children: the body, taking room but not drawn
    color,        // color: the colour; children: the body
    font,  // text: "mathrm", "mathbf", "mathit", "mathbb", "mathcal", "operatorname" or a style
           // switch ("displaystyle" ...); children: the body
    overUnder,  // children: base, over, under (either may be null): \overset and kin
};

enum class Limits { automatic, above, side };

struct Node {
    NodeKind kind = NodeKind::row;
    int position = 0;  // UTF-16 offset of the node's start in the source
    AtomClass atomClass = AtomClass::ord;
    QString text;
    QString left;
    QString right;
    double amount = 0;
    bool hasRule = true;
    bool forceDisplay = false;  // \dfrac
    bool forceText = false;     // \tfrac
    Limits limits = Limits::automatic;
    int rows = 0;
    int cols = 0;
    QColor color;
    std::vector<std::shared_ptr<const Node>> children;
};

// Limits on what the parser accepts; LaTeX comes from other authors and from the server.
inline constexpr int maxNestingDepth = 64;
inline constexpr int maxSourceLength = 10000;
inline constexpr int maxArrayCells = 10000;

std::shared_ptr<const Node> parse(const QString &latex);  // throws TexError

// A laid-out formula: immutable, cheap to copy (shared), paints without laying out again.
class Formula {
public:
    Formula();
    double width() const;
    double ascent() const;  // logical pixels; baseline at y = 0, ascent above
    double descent() const;
    void paint(QPainter &painter, const QPointF &baselineOrigin, const QColor &color) const;

    // What paint draws, for tests: glyphs by their pen origin and rules as rectangles, relative
    // to the baseline origin (y grows downwards).
    struct PlacedGlyph {
        quint32 glyph = 0;
        QPointF origin;
        double pixelSize = 0;
        bool fallbackFont = false;
    };
    std::vector<PlacedGlyph> glyphs() const;
    std::vector<QRectF> rules() const;

    struct Data;
    explicit Formula(std::shared_ptr<const Data> data);

private:
    std::shared_ptr<const Data> data_;
};

// Parses and lays out; throws TexError (also when the math font is missing).
Formula layout(const QString &latex, double pixelSize, Style style = Style::display);
Formula layout(const std::shared_ptr<const Node> &tree, double pixelSize,
               Style style = Style::display);

}  // namespace tex
