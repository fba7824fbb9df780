#include "shared/mindmap/views/title_delta_renderer.h"

#include "lib/ui/plain_label.h"
#include "lib/ui/theme.h"

#include <QEvent>
#include <QFontMetricsF>
#include <QHash>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QTextBoundaryFinder>

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <memory>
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

// Runs up to this long are measured whole; a longer one (a "word" of thousands of letters) is
// measured a part at a time, and only as far as a line can reach.
constexpr int wholeRun = 256;

// Where the start of a long text may be cut off for measuring: not inside a surrogate pair, nor
// before a mark or joiner that belongs to the character before it.
int cleanCut(QStringView text, int at, int from) {
    while (at > from + 1) {
        const QChar next = text.at(at);
        if (!next.isLowSurrogate() && !next.isMark() && next.category() != QChar::Other_Format)
            break;
        --at;
    }
    return at;
}

// What one line feed ends: text in runs, formulas as whole boxes.
struct Paragraph {
    struct Item {
        int start = 0;     // in `text`
        QStringView text;  // of a text item, in `text`
        const rich_text::TitleRun *formula = nullptr;
        // A formula is laid out when a line reaches it: a line limit may leave most unread.
        mutable std::unique_ptr<TitlePiece> atom;
        int end() const { return start + (formula ? 1 : int(text.size())); }
    };
    QString text;  // the items' text, each formula one object character
    std::vector<Item> items;

    // The first item that ends after `position`.
    std::vector<Item>::const_iterator itemAt(int position) const {
        return std::partition_point(items.begin(), items.end(),
                                    [&](const Item &item) { return item.end() <= position; });
    }
};

const TitlePiece &atomOf(const Paragraph::Item &item, const QFont &font,
                         const QFontMetricsF &metrics) {
    if (!item.atom)
        item.atom = std::make_unique<TitlePiece>(formulaPiece(*item.formula, font, metrics));
    return *item.atom;
}

// The paragraphs of the runs one at a time, so that a line limit leaves the rest unread. Each is
// bounded before anything of it is shaped, as every view bounds text from outside: its runs of
// marks and format controls kept to a few (a title can be one letter under 100,000 accents,
// costing seconds to shape), and no longer than its lines can show.
class ParagraphReader {
public:
    ParagraphReader(const std::vector<rich_text::TitleRun> &runs, qsizetype shownLength)
        : runs_(runs)
        , shownLength_(shownLength) {}

    // There is one paragraph at least, and one more after each line feed.
    bool more() const { return more_; }

    Paragraph next() {
        // The paragraph as written, each formula one object character at its place in it.
        QString written;
        std::vector<std::pair<qsizetype, const rich_text::TitleRun *>> formulas;
        more_ = false;
        for (; run_ < runs_.size(); ++run_, offset_ = 0) {
            const rich_text::TitleRun &run = runs_[run_];
            if (run.kind == rich_text::TitleRun::Kind::formula) {
                formulas.emplace_back(written.size(), &run);
                written += QChar(objectReplacement);
                continue;
            }
            // Embeds come as their "[embed]" text.
            const qsizetype feed = run.text.indexOf(QLatin1Char('\n'), offset_);
            QStringView part =
                QStringView(run.text).mid(offset_, (feed < 0 ? run.text.size() : feed) - offset_);
            if (feed >= 0 && part.endsWith(QLatin1Char('\r')))
                part.chop(1);
            written += part;
            if (feed >= 0) {
                offset_ = feed + 1;
                more_ = true;
                break;
            }
        }
        return bounded(written, formulas);
    }

private:
    // The paragraph shown of what was written. Bounding only drops characters that attach to
    // others and cuts the end, so the n-th object character shown is the n-th written; text may
    // hold object characters of its own, which stay text.
    Paragraph
    bounded(const QString &written,
            const std::vector<std::pair<qsizetype, const rich_text::TitleRun *>> &formulas) const {
        Paragraph paragraph;
        paragraph.text = ui::displayedText(written, std::min(written.size(), shownLength_));
        auto formula = formulas.begin();
        qsizetype writtenAt = -1;
        int textStart = 0;
        const auto endText = [&](int at) {
            if (at > textStart)
                paragraph.items.push_back(
                    {textStart, QStringView(paragraph.text).mid(textStart, at - textStart)});
        };
        for (qsizetype at = paragraph.text.indexOf(QChar(objectReplacement));
             at >= 0 && formula != formulas.end();
             at = paragraph.text.indexOf(QChar(objectReplacement), at + 1)) {
            writtenAt = written.indexOf(QChar(objectReplacement), writtenAt + 1);
            if (writtenAt < 0)
                break;
            if (formula->first != writtenAt)
                continue;
            endText(int(at));
            paragraph.items.push_back({int(at), {}, formula->second, nullptr});
            textStart = int(at) + 1;
            ++formula;
        }
        endText(int(paragraph.text.size()));
        // The items view the paragraph's own text, which a move hands over as it is.
        return paragraph;
    }

    const std::vector<rich_text::TitleRun> &runs_;
    const qsizetype shownLength_;
    std::size_t run_ = 0;
    qsizetype offset_ = 0;
    bool more_ = true;
};

// The width of [from, to) of the paragraph on one line.
double widthOf(const Paragraph &paragraph, int from, int to, const QFont &font,
               const QFontMetricsF &metrics) {
    double width = 0;
    QString text;
    for (auto item = paragraph.itemAt(from); item != paragraph.items.end() && item->start < to;
         ++item) {
        const int start = std::max(from, item->start);
        const int end = std::min(to, item->end());
        if (!item->formula) {
            text += QStringView(item->text).mid(start - item->start, end - start);
            continue;
        }
        // Text on either side of a formula is shaped apart.
        if (!text.isEmpty())
            width += metrics.horizontalAdvance(std::exchange(text, {}));
        width += atomOf(*item, font, metrics).width;
    }
    return width + (text.isEmpty() ? 0 : metrics.horizontalAdvance(text));
}

// [from, to) as pieces: neighbouring texts merge (they share the font), formulas stand alone.
// The pieces stop at the first one that takes them past `within`: what follows could not be
// shown, and a long text is measured only as far as it reaches beyond that.
std::vector<TitlePiece> piecesOf(const Paragraph &paragraph, int from, int to, const QFont &font,
                                 const QFontMetricsF &metrics,
                                 double within = std::numeric_limits<double>::infinity()) {
    std::vector<TitlePiece> pieces;
    double x = 0;
    QString text;
    // Whether the pieces now reach past `within`.
    const auto flush = [&] {
        if (text.isEmpty())
            return false;
        for (int step = wholeRun; std::isfinite(within) && step < text.size(); step *= 2) {
            TitlePiece start = textPiece(text.left(cleanCut(text, step, 0)), font, metrics);
            if (x + start.width > within) {
                pieces.push_back(std::move(start));
                return true;
            }
        }
        pieces.push_back(textPiece(std::exchange(text, {}), font, metrics));
        x += pieces.back().width;
        return x > within;
    };
    for (auto item = paragraph.itemAt(from); item != paragraph.items.end() && item->start < to;
         ++item) {
        const int start = std::max(from, item->start);
        const int end = std::min(to, item->end());
        if (!item->formula) {
            text += QStringView(item->text).mid(start - item->start, end - start);
            continue;
        }
        if (flush())
            return pieces;
        pieces.push_back(atomOf(*item, font, metrics));
        x += pieces.back().width;
        if (x > within)
            return pieces;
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

// The line break opportunities of a paragraph, found a window at a time, so that a line limit
// reads only the start of a long paragraph. A window reaches some way past the breaks taken from
// it on either side, for the rules that look at neighbours (none after "( ", none in "1,000").
class BreakOpportunities {
public:
    explicit BreakOpportunities(const QString &text)
        : text_(text) {}

    // The first opportunity after `position`; the end of the text is one.
    int after(int position) {
        for (;;) {
            const auto found = std::upper_bound(breaks_.begin(), breaks_.end(), position);
            if (found != breaks_.end())
                return *found;
            read();
        }
    }

private:
    static constexpr int context = 128;

    void read() {
        const int length = int(text_.size());
        const int start = std::max(0, read_ - context);
        const int end = int(std::min<qint64>(length, qint64(read_) + window_));
        const int trusted = end == length ? length : end - context;
        QTextBoundaryFinder finder(QTextBoundaryFinder::Line,
                                   QStringView(text_).mid(start, end - start));
        for (qsizetype at = finder.toNextBoundary(); at != -1; at = finder.toNextBoundary()) {
            const int position = start + int(at);
            if (position > read_ && position <= trusted)
                breaks_.push_back(position);
        }
        read_ = trusted;
        // Each window twice as long: a long paragraph takes few, a line limit reads the first.
        window_ = std::min(window_ * 2, 1 << 20);
    }

    const QString &text_;
    std::vector<int> breaks_;  // in (0, read_]
    int read_ = 0;
    int window_ = 4096;
};

// Widths of runs of text by their text: titles repeat words and characters, so most runs are
// shaped once per layout.
class RunWidths {
public:
    RunWidths(const QFont &font, const QFontMetricsF &metrics)
        : font_(font)
        , metrics_(metrics) {}

    // The width of [from, to) as its runs side by side. Of a run longer than `wholeRun` only as
    // much is measured as it takes to pass `enough`.
    double of(const Paragraph &paragraph, int from, int to, double enough) {
        double width = 0;
        for (auto item = paragraph.itemAt(from);
             item != paragraph.items.end() && item->start < to && width <= enough; ++item) {
            if (item->formula) {
                width += atomOf(*item, font_, metrics_).width;
                continue;
            }
            const int start = std::max(from, item->start);
            const int end = std::min(to, item->end());
            width += ofText(QStringView(item->text).mid(start - item->start, end - start),
                            enough - width);
        }
        return width;
    }

private:
    double ofText(QStringView text, double enough) {
        if (text.size() <= wholeRun) {
            // A long text of ever new runs would keep them all.
            constexpr qsizetype mostKept = 100000;
            if (widths_.size() > mostKept)
                widths_.clear();
            QString key = text.toString();
            if (const auto found = widths_.constFind(key); found != widths_.constEnd())
                return *found;
            const double width = metrics_.horizontalAdvance(key);
            widths_.insert(std::move(key), width);
            return width;
        }
        double width = 0;
        for (qsizetype at = 0; at < text.size() && width <= enough;) {
            const qsizetype end = at + wholeRun >= text.size()
                                      ? text.size()
                                      : cleanCut(text, int(at + wholeRun), int(at));
            width += metrics_.horizontalAdvance(text.mid(at, end - at).toString());
            at = end;
        }
        return width;
    }

    const QFont &font_;
    const QFontMetricsF &metrics_;
    QHash<QString, double> widths_;
};

// Where the lines of a paragraph end: after the last segment between break opportunities that
// fits; when not even the first does, after as many graphemes as fit, and at least one, so that
// a formula wider than the line takes a line of its own.
//
// Each run between two opportunities is measured once and the widths are added up to find the
// end; the line itself is then measured whole, as it is drawn, to settle it, as shaping across
// runs (kerning) makes the sum differ from the whole by a hair. So a line costs about its own
// length, whatever follows it.
class LineBreaker {
public:
    LineBreaker(const Paragraph &paragraph, double limit, const QFont &font,
                const QFontMetricsF &metrics, RunWidths &runWidths)
        : paragraph_(paragraph)
        , limit_(limit)
        , font_(font)
        , metrics_(metrics)
        , runWidths_(runWidths)
        , breaks_(paragraph.text)
        // Shaping between two runs moves a width by a fraction of a pixel; this is far more.
        , margin_(pixelSizeOf(font) / 4) {}

    struct Line {
        int to = 0;
        std::vector<TitlePiece> pieces;
    };

    Line lineFrom(int from) {
        from_ = from;
        const int length = int(paragraph_.text.size());
        // A short rest is tried whole first: most titles are a line or two.
        if (!std::isfinite(limit_) || length - from <= wholeRun) {
            std::vector<TitlePiece> pieces =
                piecesOf(paragraph_, from, trimmedEnd(paragraph_, from, length), font_, metrics_);
            if (widthOfPieces(pieces) <= limit_)
                return {length, std::move(pieces)};
        }
        Line line;
        candidates_.clear();
        int fitting = lastFitting([this] { return nextBreak(); }, line.pieces);
        if (fitting >= 0) {
            line.to = candidates_[fitting].end;
            return line;
        }
        const int wordEnd = candidates_.front().measuredEnd;
        candidates_.clear();
        graphemeWindow_ = 64;
        fitting = lastFitting([&] { return nextGraphemes(wordEnd); }, line.pieces);
        line.to = candidates_[std::max(0, fitting)].end;
        const int shown = trimmedEnd(paragraph_, from, line.to);
        if (fitting < 0 || shown != line.to)
            line.pieces = piecesOf(paragraph_, from, shown, font_, metrics_);
        return line;
    }

private:
    // Where a line from `from_` could end.
    struct Candidate {
        int end = 0;
        int measuredEnd = 0;  // without the spaces at the end of the line
        double estimate = 0;  // of the width up to measuredEnd, by runs
        double onward = 0;    // of the width up to end, by runs
    };

    // The index of the last candidate whose line fits (`pieces` then its pieces), or -1.
    template <class Extend>
    int lastFitting(Extend extend, std::vector<TitlePiece> &pieces) {
        int fitting = -1;
        for (std::size_t i = 0; i < candidates_.size() || extend(); ++i) {
            if (candidates_[i].estimate > limit_)
                break;
            fitting = int(i);
        }
        if (fitting < 0 && !candidates_.empty() && !exceeds(candidates_.front().measuredEnd))
            fitting = 0;
        bool nextIsTooWide = false;
        while (fitting >= 0) {
            const Candidate here = candidates_[std::size_t(fitting)];
            pieces = piecesOf(paragraph_, from_, here.measuredEnd, font_, metrics_);
            const double width = widthOfPieces(pieces);
            if (width > limit_) {
                --fitting;
                nextIsTooWide = true;
                continue;
            }
            if (nextIsTooWide || (std::size_t(fitting) + 1 == candidates_.size() && !extend()))
                break;
            const Candidate next = candidates_[std::size_t(fitting) + 1];
            // Far too wide by its runs, it needs no measuring: the runs were measured whole.
            if (next.measuredEnd - here.measuredEnd <= wholeRun &&
                width + (next.estimate - here.estimate) > limit_ + margin_)
                break;
            if (exceeds(next.measuredEnd))
                break;
            ++fitting;
        }
        return fitting;
    }

    // Whether [from_, to) is wider than the line, measured whole; a long range only as far as
    // it takes to tell.
    bool exceeds(int to) const {
        for (int step = 64;; step *= 2) {
            if (to - from_ <= step)
                return widthOf(paragraph_, from_, to, font_, metrics_) > limit_;
            const int end = cleanCut(paragraph_.text, from_ + step, from_);
            if (widthOf(paragraph_, from_, end, font_, metrics_) > limit_)
                return true;
        }
    }

    bool nextBreak() {
        const int at = candidates_.empty() ? from_ : candidates_.back().end;
        if (at >= int(paragraph_.text.size()))
            return false;
        Candidate next;
        next.end = breaks_.after(at);
        next.measuredEnd = trimmedEnd(paragraph_, from_, next.end);
        const double before = candidates_.empty() ? 0 : candidates_.back().onward;
        const int runEnd = std::max(at, next.measuredEnd);
        next.estimate = before + runWidths_.of(paragraph_, at, runEnd, limit_ + margin_);
        next.onward = next.estimate + runWidths_.of(paragraph_, runEnd, next.end, limit_ + margin_);
        candidates_.push_back(next);
        return true;
    }

    // The next graphemes up to `wordEnd`, read a window at a time: a word may be very long.
    bool nextGraphemes(int wordEnd) {
        const int at = candidates_.empty() ? from_ : candidates_.back().end;
        const std::size_t count = candidates_.size();
        while (at < wordEnd && candidates_.size() == count) {
            const int end = int(std::min<qint64>(wordEnd, qint64(at) + graphemeWindow_));
            graphemeWindow_ *= 2;
            QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme,
                                          QStringView(paragraph_.text).mid(at, end - at));
            int previous = at;
            double estimate = candidates_.empty() ? 0 : candidates_.back().estimate;
            for (qsizetype next = graphemes.toNextBoundary(); next != -1;
                 next = graphemes.toNextBoundary()) {
                // The window's end is one only where the word ends.
                if (at + int(next) == end && end < wordEnd)
                    break;
                Candidate candidate;
                candidate.end = candidate.measuredEnd = at + int(next);
                estimate += runWidths_.of(paragraph_, previous, candidate.end, limit_);
                candidate.estimate = candidate.onward = estimate;
                candidates_.push_back(candidate);
                previous = candidate.end;
            }
        }
        return candidates_.size() > count;
    }

    const Paragraph &paragraph_;
    const double limit_;  // the width a line may take
    const QFont &font_;
    const QFontMetricsF &metrics_;
    RunWidths &runWidths_;
    BreakOpportunities breaks_;
    const double margin_;
    int from_ = 0;
    std::vector<Candidate> candidates_;
    qint64 graphemeWindow_ = 64;
};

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
    const double limit = layout.width + slack;
    RunWidths runWidths(font, metrics);
    // At an unbounded width a paragraph is one line; without a line limit every line shows.
    const qsizetype lineLength = ui::lineTextLength(layout.width);
    qsizetype shownLength = std::numeric_limits<qsizetype>::max();
    if (!std::isfinite(layout.width))
        shownLength = lineLength;
    else if (maxLines && lastLine < shownLength / lineLength)
        shownLength = lineLength * (lastLine + 1);
    ParagraphReader reader(runs, shownLength);
    while (reader.more()) {
        const Paragraph paragraph = reader.next();
        const int length = int(paragraph.text.size());
        LineBreaker breaker(paragraph, limit, font, metrics, runWidths);
        int from = 0;
        do {
            if (int(layout.lines.size()) == lastLine) {
                // The last line allowed takes the rest of its paragraph unwrapped; what the
                // overflow does with it depends on whether anything is left out. An ellipsis
                // keeps only a start that fits, so no more of the rest is measured than that.
                const int to = trimmedEnd(paragraph, from, length);
                std::vector<TitlePiece> pieces =
                    overflow == TitleOverflow::ellipsis
                        ? piecesOf(paragraph, from, to, font, metrics, limit)
                        : piecesOf(paragraph, from, to, font, metrics);
                const bool cut = reader.more() || widthOfPieces(pieces) > limit;
                if (cut && overflow == TitleOverflow::ellipsis)
                    pieces = elided(std::move(pieces), layout.width, font, metrics);
                addLine(layout, std::move(pieces), cut, font, metrics);
                return layout;
            }
            LineBreaker::Line line = breaker.lineFrom(from);
            addLine(layout, std::move(line.pieces), false, font, metrics);
            from = line.to;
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
    return laidOutAt(width.value_or(double(this->width())));
}

const TitleLayout &TitleDeltaRenderer::laidOutAt(double width) const {
    for (const auto &[at, layout] : laidOut_)
        if (at == width)
            return layout;
    // The natural width, the width laid out at and a few a layout pass tries.
    if (laidOut_.size() >= 6)
        laidOut_.erase(laidOut_.begin());
    std::optional<int> maxLines = options_.maxLines;
    TitleOverflow overflow = options_.overflow;
    if (!maxLines && !options_.whole) {
        maxLines = wrappedTitleLineLimit;
        // What the bound leaves out is cut as text is cut; without a limit of the caller's no
        // line is left to run on or fade, and a last line that did would be measured whole.
        overflow = TitleOverflow::ellipsis;
    }
    laidOut_.emplace_back(width, layoutTitle(runs_, effectiveFont(), width, maxLines, overflow));
    return laidOut_.back().second;
}

QSize TitleDeltaRenderer::sizeHint() const {
    const TitleLayout &natural = laidOutAt(std::numeric_limits<double>::infinity());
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
    // As wide as its lines or wider, nothing wraps: the height is the natural one. Layouts ask
    // at the hint's width, less each nesting's margins, before they settle.
    const TitleLayout &natural = laidOutAt(std::numeric_limits<double>::infinity());
    if (double(width) >= natural.contentWidth())
        return int(std::ceil(natural.height()));
    return int(std::ceil(laidOutAt(double(width)).height()));
}

void TitleDeltaRenderer::paintEvent(QPaintEvent *) {
    if (runs_.empty())
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    paintTitle(painter, laidOutAt(double(width())), QPointF(0, 0), effectiveColor());
}

void TitleDeltaRenderer::changeEvent(QEvent *event) {
    if (event->type() == QEvent::FontChange)
        changed();
    QWidget::changeEvent(event);
}

void TitleDeltaRenderer::changed() {
    laidOut_.clear();
    updateGeometry();
    update();
}

}  // namespace mindmap
