#pragma once

// A title (a title delta or plain text) drawn with its formulas inline: wrapped over as many
// lines as it needs or is allowed, and ended with an overflow where it is cut. The node chip
// paints its title on one line with paintTitleLine; the widget shows one anywhere else. Both go
// through layoutTitle, which places every piece of every line.

#include "lib/rich_text/title_delta.h"
#include "lib/tex/tex.h"

#include <QColor>
#include <QFont>
#include <QPointF>
#include <QRectF>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>
#include <vector>

class QPainter;

namespace mindmap {

// Draws the formulas of titles in place of the formula layout, for tests that record them; empty
// functions leave it to the layout.
struct TitleFormulaPainter {
    std::function<double(const QString &latex, const QFont &font)> width;
    // baseline: the left end of the text baseline the formula sits on.
    std::function<void(QPainter &painter, const QString &latex, const QFont &font,
                       const QPointF &baseline, const QColor &color)>
        paint;
};
void setTitleFormulaPainter(TitleFormulaPainter painter);

// How a title ends where the line limit or the width cuts it.
enum class TitleOverflow {
    ellipsis,  // "…" closes the last line shown
    fade,      // the end of the last line shown fades out to transparent
    // The last line shown carries the rest of its paragraph on past the right edge, unclipped.
    // Lines beyond the limit are still not drawn: a line limit that let text spill downwards
    // would overlap whatever the surrounding layout put below, and a widget cannot draw outside
    // its own rectangle anyway, so there the last line runs to the widget's edge.
    visible,
};

// A text style over the ambient one (the widget's font, the theme's foreground): the font
// attributes set on `font` (those in its resolve mask, e.g. only the pixel size) and a given
// colour replace the ambient ones; everything else is the ambient style's.
struct TitleTextStyle {
    QFont font;
    std::optional<QColor> color;

    QFont fontOver(const QFont &ambient) const { return font.resolve(ambient); }
    QColor colorOver(const QColor &ambient) const { return color.value_or(ambient); }
};

inline const QString titleFormulaErrorText = QStringLiteral("公式渲染错误");

// One run's part on one line, placed.
struct TitlePiece {
    enum class Kind { text, formula, formulaError };
    Kind kind = Kind::text;
    QString text;    // text (embeds as "[embed]", the ellipsis too), or the error text
    QString latex;   // formula
    QFont font;      // what it is drawn with: a formula's carries the payload's size
    QPointF origin;  // the left end of its baseline, from the layout's top left
    double width = 0;
    double ascent = 0;  // of its box around the baseline
    double descent = 0;
    std::optional<tex::Formula> formula;  // none when a test's formula painter draws it
};

struct TitleLine {
    std::vector<TitlePiece> pieces;
    double top = 0;
    double height = 0;
    // Of the content: more than the layout's width when a formula alone is wider than the line,
    // or when the last line shown runs on (fade, visible).
    double width = 0;
    // The title goes on beyond this line but is not shown; the line ends with the overflow.
    bool cut = false;
};

struct TitleLayout {
    std::vector<TitleLine> lines;
    double width = 0;  // the width laid out for
    TitleOverflow overflow = TitleOverflow::ellipsis;
    double fadeLength = 0;  // how far before its end a faded line starts to fade
    double height() const { return lines.empty() ? 0 : lines.back().top + lines.back().height; }
    // The widest line's content.
    double contentWidth() const;
    bool cut() const { return !lines.empty() && lines.back().cut; }
};

// The lines of a title in `font`, `width` wide (infinite: one line per paragraph). Text breaks
// at line-break opportunities (between words, anywhere in CJK), inside a word only when the word
// alone is wider than the line; a formula never breaks, sits on the middle of its line, and
// takes a line of its own when it is wider than the line. A line feed ends a line. With
// `maxLines`, the last line allowed holds the rest of its paragraph and, when the title goes on
// beyond it or it is wider than the line, ends with the overflow. Without, nothing is cut.
TitleLayout layoutTitle(const std::vector<rich_text::TitleRun> &runs, const QFont &font,
                        double width, std::optional<int> maxLines = std::nullopt,
                        TitleOverflow overflow = TitleOverflow::ellipsis);
// Draws the layout with its top left at `topLeft`: lines wider than the layout are clipped at its
// right edge, faded there, or left to run on, as its overflow says.
void paintTitle(QPainter &painter, const TitleLayout &layout, const QPointF &topLeft,
                const QColor &color);

// The width the runs take on one line in the font.
double titleLineWidth(const std::vector<rich_text::TitleRun> &runs, const QFont &font);
// Draws the runs on one line vertically centred in the box; what does not fit ends in an
// ellipsis.
void paintTitleLine(QPainter &painter, const std::vector<rich_text::TitleRun> &runs,
                    const QFont &font, const QRectF &box, const QColor &color);

// A title view without a line limit of its own shows at most this many lines, the last closed
// with an ellipsis when more follows (whatever its overflow): a title of any length costs what a
// screenful of it costs.
inline constexpr int wrappedTitleLineLimit = 40;

struct TitleRendererOptions {
    std::optional<TitleTextStyle> style;
    // Positive; absent: as many lines as the title needs, up to wrappedTitleLineLimit unless
    // `whole`.
    std::optional<int> maxLines;
    TitleOverflow overflow = TitleOverflow::ellipsis;
    // Without a line limit, every line however long the title: only where the user asked to
    // read the whole of it, in a view that scrolls.
    bool whole = false;
};

// A title as a read-only view: its height follows its width (hasHeightForWidth), drawn at the
// top left. The ambient style is the widget's font and the theme's foreground.
class TitleDeltaRenderer : public QWidget {
    Q_OBJECT

public:
    explicit TitleDeltaRenderer(const QString &title = {}, QWidget *parent = nullptr);
    TitleDeltaRenderer(const QString &title, TitleRendererOptions options,
                       QWidget *parent = nullptr);

    void setTitle(const QString &title);
    const QString &title() const { return title_; }
    // QWidget::style() is Qt's widget style; this is the text style over the ambient one.
    void setTextStyle(std::optional<TitleTextStyle> style);
    const std::optional<TitleTextStyle> &textStyle() const { return options_.style; }
    // A limit below 1 is taken as 1: a limit that shows nothing is no use to any caller.
    void setMaxLines(std::optional<int> maxLines);
    std::optional<int> maxLines() const { return options_.maxLines; }
    void setOverflow(TitleOverflow overflow);
    TitleOverflow overflow() const { return options_.overflow; }

    QFont effectiveFont() const;
    QColor effectiveColor() const;
    // The layout painted at `width` (the widget's own width by default).
    TitleLayout titleLayout(std::optional<double> width = std::nullopt) const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void changed();
    // The layout at a width, kept for the few widths a layout pass asks for until the title,
    // its style or its font changes: layouts measure a view again and again.
    const TitleLayout &laidOutAt(double width) const;

    QString title_;
    TitleRendererOptions options_;
    std::vector<rich_text::TitleRun> runs_;
    mutable std::vector<std::pair<double, TitleLayout>> laidOut_;
};

}  // namespace mindmap
