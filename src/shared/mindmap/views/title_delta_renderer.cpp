#include "shared/mindmap/views/title_delta_renderer.h"

#include "lib/ui/theme.h"

#include <QEvent>
#include <QFontMetricsF>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QTextBoundaryFinder>

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <utility>

namespace mindmap {

namespace {

// Pieces are measured one by one and lines as a whole; shaping makes the two differ by a hair.
constexpr double slack = 0.5;
// Stands for a formula in the text that line breaking reads: an object, with break
// opportunities around it unless punctuation forbids one (no break before "，").
constexpr char16_t objectReplacement = u'\uFFFC';

const QString &ellipsisText() {
    static const QString text = QStringLiteral("…");
    return text;
}

TitleFormulaPainter &formulaPainter() {
    static TitleFormulaPainter painter;
    return painter;
}

double pixelSizeOf(const QFont &font) {
    if (font.pixelSize() > 0)
        return font.pixelSize();
    return font.pointSizeF() > 0 ? font.pointSizeF() * 96.0 / 72.0 : 16.0;
}

double formulaPixelSize(const QFont &title, const rich_text::TitleRun &run) {
    return run.fontSize && *run.fontSize > 0 ? *run.fontSize : pixelSizeOf(title);
}

QFont formulaFont(const QFont &title, const rich_text::TitleRun &run) {
    QFont font = title;
    if (run.fontSize && *run.fontSize > 0)
        font.setPixelSize(int(std::lround(*run.fontSize)));
    return font;
}

// Titles are laid out over and over (a map holds many); their formulas once per size.
std::optional<tex::Formula> laidOutFormula(const QString &latex, double pixelSize) {
    constexpr std::size_t maxCached = 512;
    static std::map<std::pair<QString, double>, std::optional<tex::Formula>> cache;
    const auto key = std::make_pair(latex, pixelSize);
    if (const auto found = cache.find(key); found != cache.end())
        return found->second;
    if (cache.size() >= maxCached)
        cache.clear();
    std::optional<tex::Formula> formula;
    try {
        formula = tex::layout(latex, pixelSize, tex::Style::display);
    } catch (const tex::TexError &) {
    }
    return cache.emplace(key, formula).first->second;
}

TitlePiece textPiece(QString text, const QFont &font, const QFontMetricsF &metrics) {
    TitlePiece piece;
    piece.width = metrics.horizontalAdvance(text);
    piece.text = std::move(text);
    piece.font = font;
    piece.ascent = metrics.ascent();
    piece.descent = metrics.descent();
    return piece;
}

// A formula's box; one that does not parse is the error text in the title's own style.
TitlePiece formulaPiece(const rich_text::TitleRun &run, const QFont &font,
                        const QFontMetricsF &metrics) {
    TitlePiece piece;
    piece.kind = TitlePiece::Kind::formula;
    piece.latex = run.latex;
    piece.font = formulaFont(font, run);
    if (formulaPainter().width) {
        const QFontMetricsF shown(piece.font);
        piece.width = formulaPainter().width(run.latex, piece.font);
        piece.ascent = shown.ascent();
        piece.descent = shown.descent();
        return piece;
    }
    if (auto formula = laidOutFormula(run.latex, formulaPixelSize(font, run))) {
        piece.width = formula->width();
        piece.ascent = formula->ascent();
        piece.descent = formula->descent();
        piece.formula = std::move(formula);
        return piece;
    }
    piece = textPiece(titleFormulaErrorText, font, metrics);
    piece.kind = TitlePiece::Kind::formulaError;
    return piece;
}

// What one line feed ends: text in runs, formulas as whole boxes.
struct Paragraph {
    struct Item {
        int start = 0;  // in `text`
        QString text;   // of a text item
        std::optional<TitlePiece> atom;
        int end() const { return start + (atom ? 1 : int(text.size())); }
    };
    QString text;  // the items' text, each formula one object character
    std::vector<Item> items;
};

std::vector<Paragraph> paragraphsOf(const std::vector<rich_text::TitleRun> &runs, const QFont &font,
                                    const QFontMetricsF &metrics) {
    std::vector<Paragraph> paragraphs(1);
    for (const rich_text::TitleRun &run : runs) {
        if (run.kind == rich_text::TitleRun::Kind::formula) {
            Paragraph &paragraph = paragraphs.back();
            paragraph.items.push_back(
                {int(paragraph.text.size()), {}, formulaPiece(run, font, metrics)});
            paragraph.text += QChar(objectReplacement);
            continue;
        }
        // Embeds come as their "[embed]" text.
        const QStringList parts = run.text.split(QLatin1Char('\n'));
        for (qsizetype i = 0; i < parts.size(); ++i) {
            if (i > 0)
                paragraphs.emplace_back();
            QString part = parts[i];
            if (i + 1 < parts.size() && part.endsWith(QLatin1Char('\r')))
                part.chop(1);
            if (part.isEmpty())
                continue;
            Paragraph &paragraph = paragraphs.back();
            paragraph.items.push_back({int(paragraph.text.size()), part, std::nullopt});
            paragraph.text += part;
        }
    }
    return paragraphs;
}

// The width of [from, to) of the paragraph on one line.
double widthOf(const Paragraph &paragraph, int from, int to, const QFontMetricsF &metrics) {
    double width = 0;
    QString text;
    for (const Paragraph::Item &item : paragraph.items) {
        const int start = std::max(from, item.start);
        const int end = std::min(to, item.end());
        if (start >= end)
            continue;
        if (!item.atom) {
            text += QStringView(item.text).mid(start - item.start, end - start);
            continue;
        }
        // Text on either side of a formula is shaped apart.
        if (!text.isEmpty())
            width += metrics.horizontalAdvance(std::exchange(text, {}));
        width += item.atom->width;
    }
    return width + (text.isEmpty() ? 0 : metrics.horizontalAdvance(text));
}

// [from, to) as pieces: neighbouring texts merge (they share the font), formulas stand alone.
std::vector<TitlePiece> piecesOf(const Paragraph &paragraph, int from, int to, const QFont &font,
                                 const QFontMetricsF &metrics) {
    std::vector<TitlePiece> pieces;
    QString text;
    const auto flush = [&] {
        if (!text.isEmpty())
            pieces.push_back(textPiece(std::exchange(text, {}), font, metrics));
    };
    for (const Paragraph::Item &item : paragraph.items) {
        const int start = std::max(from, item.start);
        const int end = std::min(to, item.end());
        if (start >= end)
            continue;
        if (item.atom) {
            flush();
            pieces.push_back(*item.atom);
        } else {
            text += QStringView(item.text).mid(start - item.start, end - start);
        }
    }
    flush();
    return pieces;
}

// The pieces are shaped as `widthOf` shapes the same range, so their sum is its width.
double widthOfPieces(const std::vector<TitlePiece> &pieces) {
    double width = 0;
    for (const TitlePiece &piece : pieces)
        width += piece.width;
    return width;
}

// Spaces at the end of a line take no room: the break stands for them.
int trimmedEnd(const Paragraph &paragraph, int from, int to) {
    while (to > from && paragraph.text.at(to - 1).isSpace())
        --to;
    return to;
}

std::vector<int> lineBreaksOf(const QString &text) {
    std::vector<int> breaks;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Line, text);
    for (qsizetype at = finder.toNextBoundary(); at != -1; at = finder.toNextBoundary())
        breaks.push_back(int(at));
    return breaks;
}

// Where a line from `from` ends: after the last segment between break opportunities that fits;
// when not even the first does, after as many graphemes as fit, and at least one, so that a
// formula wider than the line takes a line of its own.
int lineEnd(const Paragraph &paragraph, int from, const std::vector<int> &breaks, double width,
            const QFontMetricsF &metrics) {
    int end = from;
    for (auto at = std::upper_bound(breaks.begin(), breaks.end(), from); at != breaks.end(); ++at) {
        if (widthOf(paragraph, from, trimmedEnd(paragraph, from, *at), metrics) > width + slack)
            break;
        end = *at;
    }
    if (end > from)
        return end;
    QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, paragraph.text);
    graphemes.setPosition(from);
    int fitted = int(graphemes.toNextBoundary());
    for (qsizetype next = graphemes.toNextBoundary(); next != -1;
         next = graphemes.toNextBoundary()) {
        if (widthOf(paragraph, from, int(next), metrics) > width + slack)
            break;
        fitted = int(next);
    }
    return fitted;
}

// The longest start of `text`, cut between graphemes, at most `room` wide.
QString fittingStart(const QString &text, double room, const QFontMetricsF &metrics) {
    std::vector<int> ends;
    QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, text);
    for (qsizetype at = graphemes.toNextBoundary(); at != -1; at = graphemes.toNextBoundary())
        ends.push_back(int(at));
    // Widths grow with the length: find the last end that fits by halving.
    const auto first = std::partition_point(ends.begin(), ends.end(), [&](int end) {
        return metrics.horizontalAdvance(text.left(end)) <= room + slack;
    });
    return first == ends.begin() ? QString() : text.left(*(first - 1));
}

void chopTrailingSpaces(std::vector<TitlePiece> &pieces, const QFontMetricsF &metrics) {
    if (pieces.empty() || pieces.back().kind != TitlePiece::Kind::text)
        return;
    QString &text = pieces.back().text;
    qsizetype end = text.size();
    while (end > 0 && text.at(end - 1).isSpace())
        --end;
    if (end == text.size())
        return;
    text.truncate(end);
    if (text.isEmpty())
        pieces.pop_back();
    else
        pieces.back().width = metrics.horizontalAdvance(text);
}

// Keeps what fits before "…" and closes the line with it; a formula that does not fit goes
// whole, as there is no half of one to show.
std::vector<TitlePiece> elided(std::vector<TitlePiece> pieces, double width, const QFont &font,
                               const QFontMetricsF &metrics) {
    TitlePiece ellipsis = textPiece(ellipsisText(), font, metrics);
    const double room = width - ellipsis.width;
    std::vector<TitlePiece> kept;
    double x = 0;
    for (TitlePiece &piece : pieces) {
        if (x + piece.width <= room + slack) {
            x += piece.width;
            kept.push_back(std::move(piece));
            continue;
        }
        if (piece.kind == TitlePiece::Kind::text) {
            piece.text = fittingStart(piece.text, room - x, metrics);
            piece.width = metrics.horizontalAdvance(piece.text);
            if (!piece.text.isEmpty())
                kept.push_back(std::move(piece));
        }
        break;
    }
    // "word …" reads as a gap, not as a cut.
    chopTrailingSpaces(kept, metrics);
    if (ellipsis.width <= width + slack)
        kept.push_back(std::move(ellipsis));
    return kept;
}

// A line is as tall as its tallest box; every box is centred on the line's middle, so text
// keeps its baseline and a formula sits on the middle of the text.
void addLine(TitleLayout &layout, std::vector<TitlePiece> pieces, bool cut, const QFont &font,
             const QFontMetricsF &metrics) {
    // A formula's box is its ink while the text's has room above and below its glyphs: a tall
    // formula gets some too, or it touches the lines next to it.
    const double formulaMargin = pixelSizeOf(font) * 0.15;
    TitleLine line;
    line.top = layout.height();
    line.cut = cut;
    line.height = metrics.ascent() + metrics.descent();
    for (const TitlePiece &piece : pieces) {
        const double margin = piece.formula ? 2 * formulaMargin : 0;
        line.height = std::max(line.height, piece.ascent + piece.descent + margin);
    }
    const double middle = line.top + line.height / 2;
    double x = 0;
    for (TitlePiece &piece : pieces) {
        piece.origin = QPointF(x, middle - (piece.ascent + piece.descent) / 2 + piece.ascent);
        x += piece.width;
    }
    line.width = x;
    line.pieces = std::move(pieces);
    layout.lines.push_back(std::move(line));
}

void paintLine(QPainter &painter, const TitleLine &line, const QPointF &topLeft,
               const QColor &color) {
    painter.setPen(color);
    for (const TitlePiece &piece : line.pieces) {
        const QPointF origin = topLeft + piece.origin;
        if (piece.kind != TitlePiece::Kind::formula) {
            painter.setFont(piece.font);
            painter.drawText(origin, piece.text);
        } else if (formulaPainter().paint) {
            formulaPainter().paint(painter, piece.latex, piece.font, origin, color);
        } else if (piece.formula) {
            piece.formula->paint(painter, origin, color);
        }
    }
}

// Device pixels per logical pixel, canvas zoom included.
double deviceScale(const QPainter &painter) {
    const QTransform transform = painter.deviceTransform();
    const double scale = std::max(std::hypot(transform.m11(), transform.m12()),
                                  std::hypot(transform.m21(), transform.m22()));
    return scale > 0 ? scale : 1.0;
}

// The line goes through a layer of its own whose end is then faded by its alpha, so formulas
// and text fade alike and the fade shows on any ground.
void paintFaded(QPainter &painter, const TitleLayout &layout, const TitleLine &line,
                const QPointF &topLeft, const QColor &color) {
    const double end = std::min(line.width, layout.width);
    if (end <= 0)
        return;
    // Ink reaches a little beyond the line's box (accents, slanted glyphs): the layer keeps room.
    const double margin = line.height / 2;
    const QRectF area(topLeft.x(), topLeft.y() + line.top - margin, end, line.height + 2 * margin);
    const double scale = deviceScale(painter);
    QImage layer(int(std::ceil(area.width() * scale)), int(std::ceil(area.height() * scale)),
                 QImage::Format_ARGB32_Premultiplied);
    if (layer.isNull())
        return;
    layer.setDevicePixelRatio(scale);
    layer.fill(Qt::transparent);
    {
        QPainter inner(&layer);
        inner.setRenderHints(painter.renderHints());
        inner.translate(-area.topLeft());
        paintLine(inner, line, topLeft, color);
        const double fade = std::min(layout.fadeLength, end);
        QLinearGradient gradient(QPointF(area.right() - fade, 0), QPointF(area.right(), 0));
        gradient.setColorAt(0, Qt::black);
        gradient.setColorAt(1, Qt::transparent);
        inner.setCompositionMode(QPainter::CompositionMode_DestinationIn);
        inner.fillRect(area, gradient);
    }
    painter.drawImage(area.topLeft(), layer);
}

}  // namespace

void setTitleFormulaPainter(TitleFormulaPainter painter) {
    formulaPainter() = std::move(painter);
}

double TitleLayout::contentWidth() const {
    double widest = 0;
    for (const TitleLine &line : lines)
        widest = std::max(widest, line.width);
    return widest;
}

TitleLayout layoutTitle(const std::vector<rich_text::TitleRun> &runs, const QFont &font,
                        double width, std::optional<int> maxLines, TitleOverflow overflow) {
    const QFontMetricsF metrics(font);
    TitleLayout layout;
    layout.width = std::max(0.0, width);
    layout.overflow = overflow;
    layout.fadeLength = std::ceil(metrics.height() * 1.5);
    if (runs.empty())
        return layout;
    const int lastLine = maxLines ? std::max(1, *maxLines) - 1 : std::numeric_limits<int>::max();
    const std::vector<Paragraph> paragraphs = paragraphsOf(runs, font, metrics);
    for (std::size_t index = 0; index < paragraphs.size(); ++index) {
        const Paragraph &paragraph = paragraphs[index];
        const int length = int(paragraph.text.size());
        std::vector<int> breaks;
        int from = 0;
        do {
            if (int(layout.lines.size()) == lastLine) {
                // The last line allowed takes the rest of its paragraph unwrapped; what the
                // overflow does with it depends on whether anything is left out.
                const int to = trimmedEnd(paragraph, from, length);
                std::vector<TitlePiece> pieces = piecesOf(paragraph, from, to, font, metrics);
                const bool cut =
                    index + 1 < paragraphs.size() || widthOfPieces(pieces) > layout.width + slack;
                if (cut && overflow == TitleOverflow::ellipsis)
                    pieces = elided(std::move(pieces), layout.width, font, metrics);
                addLine(layout, std::move(pieces), cut, font, metrics);
                return layout;
            }
            int to = length;
            std::vector<TitlePiece> pieces =
                piecesOf(paragraph, from, trimmedEnd(paragraph, from, length), font, metrics);
            if (widthOfPieces(pieces) > layout.width + slack) {
                if (breaks.empty())
                    breaks = lineBreaksOf(paragraph.text);
                to = lineEnd(paragraph, from, breaks, layout.width, metrics);
                pieces = piecesOf(paragraph, from, trimmedEnd(paragraph, from, to), font, metrics);
            }
            addLine(layout, std::move(pieces), false, font, metrics);
            from = to;
        } while (from < length);
    }
    return layout;
}

void paintTitle(QPainter &painter, const TitleLayout &layout, const QPointF &topLeft,
                const QColor &color) {
    for (const TitleLine &line : layout.lines) {
        const bool overruns = line.width > layout.width + slack;
        if (layout.overflow == TitleOverflow::fade && (line.cut || overruns)) {
            paintFaded(painter, layout, line, topLeft, color);
        } else if (overruns && layout.overflow != TitleOverflow::visible) {
            // Only the width is cut: ink above and below the line stays.
            painter.save();
            painter.setClipRect(QRectF(topLeft.x(), topLeft.y() + line.top - line.height,
                                       layout.width, line.height * 3),
                                Qt::IntersectClip);
            paintLine(painter, line, topLeft, color);
            painter.restore();
        } else {
            paintLine(painter, line, topLeft, color);
        }
    }
}

double titleLineWidth(const std::vector<rich_text::TitleRun> &runs, const QFont &font) {
    return layoutTitle(runs, font, std::numeric_limits<double>::infinity(), 1).contentWidth();
}

void paintTitleLine(QPainter &painter, const std::vector<rich_text::TitleRun> &runs,
                    const QFont &font, const QRectF &box, const QColor &color) {
    const TitleLayout layout = layoutTitle(runs, font, box.width(), 1);
    paintTitle(painter, layout,
               QPointF(box.left(), box.top() + (box.height() - layout.height()) / 2), color);
}

TitleDeltaRenderer::TitleDeltaRenderer(const QString &title, QWidget *parent)
    : TitleDeltaRenderer(title, {}, parent) {}

TitleDeltaRenderer::TitleDeltaRenderer(const QString &title, TitleRendererOptions options,
                                       QWidget *parent)
    : QWidget(parent) {
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    if (options.maxLines)
        options.maxLines = std::max(1, *options.maxLines);
    options_ = std::move(options);
    setTitle(title);
}

void TitleDeltaRenderer::setTitle(const QString &title) {
    title_ = title;
    runs_ = rich_text::titleRuns(title);
    changed();
}

void TitleDeltaRenderer::setTextStyle(std::optional<TitleTextStyle> style) {
    options_.style = std::move(style);
    changed();
}

void TitleDeltaRenderer::setMaxLines(std::optional<int> maxLines) {
    if (maxLines)
        maxLines = std::max(1, *maxLines);
    options_.maxLines = maxLines;
    changed();
}

void TitleDeltaRenderer::setOverflow(TitleOverflow overflow) {
    options_.overflow = overflow;
    changed();
}

QFont TitleDeltaRenderer::effectiveFont() const {
    return options_.style ? options_.style->fontOver(font()) : font();
}

QColor TitleDeltaRenderer::effectiveColor() const {
    const QColor ambient = ui::themeOf(this).foreground;
    return options_.style ? options_.style->colorOver(ambient) : ambient;
}

TitleLayout TitleDeltaRenderer::titleLayout(std::optional<double> width) const {
    return layoutTitle(runs_, effectiveFont(), width.value_or(double(this->width())),
                       options_.maxLines, options_.overflow);
}

QSize TitleDeltaRenderer::sizeHint() const {
    const TitleLayout natural = titleLayout(std::numeric_limits<double>::infinity());
    return {int(std::ceil(natural.contentWidth())), int(std::ceil(natural.height()))};
}

// Narrower than its text it still shows a start and the overflow; never shorter than its
// unwrapped lines.
QSize TitleDeltaRenderer::minimumSizeHint() const {
    const QSize natural = sizeHint();
    const int em = int(std::ceil(pixelSizeOf(effectiveFont())));
    return {std::min(natural.width(), em * 2), natural.height()};
}

int TitleDeltaRenderer::heightForWidth(int width) const {
    return int(std::ceil(titleLayout(double(width)).height()));
}

void TitleDeltaRenderer::paintEvent(QPaintEvent *) {
    if (runs_.empty())
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    paintTitle(painter, titleLayout(), QPointF(0, 0), effectiveColor());
}

void TitleDeltaRenderer::changeEvent(QEvent *event) {
    if (event->type() == QEvent::FontChange)
        changed();
    QWidget::changeEvent(event);
}

void TitleDeltaRenderer::changed() {
    updateGeometry();
    update();
}

}  // namespace mindmap
