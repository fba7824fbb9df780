#include "lib/ui/plain_label.h"

#include "lib/ui/theme.h"

#include <QEvent>
#include <QFontMetrics>
#include <QResizeEvent>
#include <QTextBoundaryFinder>
#include <QTextLayout>
#include <QToolTip>

#include <algorithm>
#include <iterator>
#include <limits>
#include <optional>
#include <vector>

namespace ui {

namespace {

// How far back from a cut a grapheme boundary is looked for. One grapheme can be as long as a
// text (a chain of emoji joined by zero-width joiners, a run of Hangul jamo): past this the text
// is cut between characters instead.
constexpr qsizetype graphemeLookBack = 32;

// The start of `text` up to a grapheme boundary at or before `length`, so no pair or cluster
// is split; when no boundary lies within graphemeLookBack of the cut, up to `length` without
// splitting a surrogate pair.
QString graphemePrefix(const QString &text, qsizetype length) {
    if (length >= text.size())
        return text;
    length = std::max<qsizetype>(length, 0);
    // A boundary depends on what lies near it: look only a little past the cut.
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text.constData(),
                               std::min(text.size(), length + graphemeLookBack));
    finder.setPosition(length);
    if (!finder.isAtBoundary())
        finder.toPreviousBoundary();
    if (finder.position() >= 0 && finder.position() + graphemeLookBack >= length)
        return text.left(finder.position());
    if (length > 0 && text.at(length - 1).isHighSurrogate() && text.at(length).isLowSurrogate())
        --length;
    return text.left(length);
}

// Characters that draw nothing of their own beside what they attach to: combining marks,
// joiners, bidi and other format controls. Shaping a run of them costs far more than its
// length, and a few already show all a run can.
bool attachesToOthers(char32_t character) {
    switch (QChar::category(character)) {
    case QChar::Mark_NonSpacing:
    case QChar::Mark_SpacingCombining:
    case QChar::Mark_Enclosing:
    case QChar::Other_Format:
        return true;
    default:
        return false;
    }
}

// Closes the bidi embeddings, overrides and isolates `text` leaves open, innermost first, so
// that text set after it keeps its own direction.
void closeOpenBidi(QString &text) {
    constexpr char16_t popFormatting = 0x202C;
    constexpr char16_t popIsolate = 0x2069;
    std::vector<char16_t> open;
    for (const QChar character : std::as_const(text)) {
        switch (character.unicode()) {
        case 0x202A:
        case 0x202B:
        case 0x202D:
        case 0x202E:
            open.push_back(popFormatting);
            break;
        case 0x2066:
        case 0x2067:
        case 0x2068:
            open.push_back(popIsolate);
            break;
        case popFormatting:
            if (!open.empty() && open.back() == popFormatting)
                open.pop_back();
            break;
        case popIsolate: {
            // An isolate's end also ends the embeddings opened inside it.
            const auto isolate = std::find(open.rbegin(), open.rend(), popIsolate);
            if (isolate != open.rend())
                open.erase(std::next(isolate).base(), open.end());
            break;
        }
        default:
            break;
        }
    }
    for (auto closing = open.rbegin(); closing != open.rend(); ++closing)
        text.append(QChar(*closing));
}

struct BoundedText {
    QString text;
    // Whether characters past `text` were left out (not counting those left out of long runs).
    bool cut = false;
};

// The text a view shows of `text`: each run of characters that attach to others kept to its
// first zeroWidthRunLength, at most `maxLength` UTF-16 units of that, the bidi controls left open
// closed. It reads no more than a few times `maxLength` of `text`, so a text of any length costs
// what its shown start costs.
BoundedText boundedText(const QString &text, qsizetype maxLength) {
    maxLength = std::clamp<qsizetype>(maxLength, 0, text.size());
    // The cut needs a little of what follows it to find a grapheme boundary.
    const qsizetype keepLimit = maxLength + graphemeLookBack;
    // Reading stops a few times past the bound: only a text made mostly of long runs gets
    // there, and what follows such runs would not show either.
    const qsizetype readLimit = keepLimit > text.size() / 4 ? text.size() : 4 * keepLimit;
    BoundedText bounded;
    bounded.text.reserve(std::min(text.size(), keepLimit + 1));
    qsizetype run = 0;
    qsizetype read = 0;
    while (read < text.size() && read < readLimit && bounded.text.size() < keepLimit) {
        qsizetype units = 1;
        char32_t character = text.at(read).unicode();
        if (text.at(read).isHighSurrogate() && read + 1 < text.size() &&
            text.at(read + 1).isLowSurrogate()) {
            character = QChar::surrogateToUcs4(text.at(read), text.at(read + 1));
            units = 2;
        }
        run = attachesToOthers(character) ? run + 1 : 0;
        if (run <= zeroWidthRunLength)
            bounded.text.append(text.constData() + read, units);
        read += units;
    }
    if (read < text.size() || bounded.text.size() > maxLength) {
        bounded.cut = true;
        bounded.text = graphemePrefix(bounded.text, maxLength);
    }
    closeOpenBidi(bounded.text);
    return bounded;
}

void applyTone(QLabel *label, LabelTone tone) {
    const Theme &theme = themeOf(label);
    QColor color = theme.foreground;
    switch (tone) {
    case LabelTone::muted:
        color = theme.mutedForeground;
        break;
    case LabelTone::primary:
        color = theme.primary;
        break;
    case LabelTone::destructive:
        color = theme.destructive;
        break;
    case LabelTone::foreground:
        break;
    }
    // Setting the same colour again would send another palette change.
    if (label->palette().color(QPalette::WindowText) == color)
        return;
    QPalette colours = label->palette();
    colours.setColor(QPalette::WindowText, color);
    label->setPalette(colours);
}

}  // namespace

QString displayedText(const QString &text, qsizetype maxLength) {
    BoundedText bounded = boundedText(text, maxLength);
    if (bounded.cut)
        bounded.text.append(QChar(0x2026));
    return bounded.text;
}

QString labelText(const QString &text) {
    return displayedText(text, labelTextLength);
}

QLabel *plainLabel(const QString &text, QWidget *parent) {
    auto *label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    label->setText(labelText(text));
    return label;
}

QLabel *wholeTextLabel(const QString &text, QWidget *parent) {
    auto *label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    // Whole, but with its runs of marks and controls bounded.
    label->setText(displayedText(text, text.size()));
    return label;
}

QString nameInSentence(const QString &name) {
    return displayedText(name, nameInSentenceLength);
}

qsizetype lineTextLength(double width) {
    // Infinity, or a width no screen has: nothing to count the pixels of.
    if (!(width < double(std::numeric_limits<int>::max())))
        return unlaidTextLength;
    return std::max<qsizetype>(unlaidTextLength, 4 * qsizetype(std::max(width, 0.0)));
}

namespace {

template <class Metrics, class Width>
QString elidedLineOf(const Metrics &metrics, const QString &text, Width width) {
    width = std::max<Width>(width, 0);
    // No line of that width shows more.
    const BoundedText bounded = boundedText(text, lineTextLength(double(width)));
    // Qt measures the whole text before it cuts. Any start of the text that is already wider
    // than `width` is cut at the same place as the whole, so measure growing starts: the first
    // holds about twice what the width shows in average characters.
    const qsizetype average = std::max<qsizetype>(1, qsizetype(metrics.averageCharWidth()));
    qsizetype length = std::max<qsizetype>(64, 2 * (qsizetype(width) / average + 1));
    while (length < bounded.text.size()) {
        const QString start = graphemePrefix(bounded.text, length);
        if (metrics.horizontalAdvance(start) > width)
            return metrics.elidedText(start, Qt::ElideRight, width);
        length *= 2;
    }
    return metrics.elidedText(bounded.cut ? bounded.text + QChar(0x2026) : bounded.text,
                              Qt::ElideRight, width);
}

}  // namespace

QString elidedLine(const QFontMetrics &metrics, const QString &text, int width) {
    return elidedLineOf(metrics, text, width);
}

QString elidedLine(const QFontMetricsF &metrics, const QString &text, qreal width) {
    return elidedLineOf(metrics, text, width);
}

QString unlaidText(const QString &text) {
    return displayedText(text, unlaidTextLength);
}

namespace {

constexpr QChar ellipsisCharacter(0x2026);
constexpr QChar zeroWidthSpace(0x200B);

// The lines of a paragraph (no line feeds in it) as a word-wrapping label breaks them, but for
// a word wider than a line: broken between two of its graphemes with `breakWords`, else left
// to run past the line's end.
enum class LongWords { overflow, breakWords };

class ParagraphLines {
public:
    ParagraphLines(const QString &paragraph, const QFont &font, int width,
                   LongWords longWords = LongWords::breakWords)
        : layout_(paragraph, font)
        , width_(width) {
        QTextOption option;
        option.setWrapMode(longWords == LongWords::breakWords
                               ? QTextOption::WrapAtWordBoundaryOrAnywhere
                               : QTextOption::WordWrap);
        layout_.setTextOption(option);
        layout_.beginLayout();
    }
    ~ParagraphLines() { layout_.endLayout(); }
    ParagraphLines(const ParagraphLines &) = delete;
    ParagraphLines &operator=(const ParagraphLines &) = delete;

    // The next line and whether there is one.
    std::optional<QTextLine> nextLine() {
        QTextLine line = layout_.createLine();
        if (!line.isValid())
            return std::nullopt;
        line.setLineWidth(width_);
        return line;
    }

private:
    QTextLayout layout_;
    int width_ = 0;
};

// `line` (a rest of a paragraph beginning a line) cut to one line `width` wide closed by an
// ellipsis.
QString closedLine(const QFontMetrics &metrics, const QString &line, int width) {
    QString closed = elidedLine(metrics, line + ellipsisCharacter, width);
    // "word …" reads as a gap, not as a cut.
    if (closed.endsWith(ellipsisCharacter)) {
        qsizetype end = closed.size() - 1;
        while (end > 0 && closed.at(end - 1).isSpace())
            --end;
        if (end < closed.size() - 1)
            closed = closed.left(end) + ellipsisCharacter;
    }
    return closed;
}

// A paragraph's start on at most its lines.
struct ClampedParagraph {
    QString text;       // what was laid out: the paragraph, or a bounded start of it
    int lines = 0;      // that it takes, at most the lines allowed
    int lastStart = 0;  // of its last line, in `text`
    bool cut = false;   // more of the paragraph follows what its lines show
    // The starts of its lines that break a word, in order.
    std::vector<int> brokenWords;
};

// Of the lines starting at `starts`, those that break a word of `text`: where a word-wrapping
// label finds no place to break the line.
std::vector<int> brokenWordsAt(const QString &text, const std::vector<int> &starts) {
    std::vector<int> broken;
    std::optional<QTextBoundaryFinder> breaks;
    for (const int start : starts) {
        if (start <= 0 || start >= text.size() || text.at(start - 1).isSpace())
            continue;
        if (!breaks)
            breaks.emplace(QTextBoundaryFinder::Line, text);
        breaks->setPosition(start);
        if (!breaks->isAtBoundary())
            broken.push_back(start);
    }
    return broken;
}

// `text` up to `end`, a zero-width space before each of `broken` (in order) up to `end`: there
// a word-wrapping label breaks the word as the clamp's lines broke it.
QString withWordBreaks(const QString &text, const std::vector<int> &broken, qsizetype end) {
    QString marked;
    marked.reserve(end + qsizetype(broken.size()));
    qsizetype from = 0;
    for (const int start : broken) {
        if (start > end)
            break;
        marked += QStringView(text).mid(from, start - from);
        marked += zeroWidthSpace;
        from = start;
    }
    marked += QStringView(text).mid(from, end - from);
    return marked;
}

// The lines of `paragraph` (no line feeds in it), at most `allowed`, reading a few lines' worth
// of it: about twice what the lines hold in average characters first, then four times more each
// round while the lines are not filled, never more than the lines could show.
ClampedParagraph clampParagraph(const QFont &font, const QString &paragraph, int width,
                                int allowed) {
    const qsizetype most = allowed * lineTextLength(double(width));
    const qsizetype average =
        std::max<qsizetype>(1, qsizetype(QFontMetrics(font).averageCharWidth()));
    qsizetype length = std::max<qsizetype>(64, 2 * allowed * (qsizetype(width) / average + 1));
    for (;;) {
        length = std::min(length, most);
        const BoundedText bounded = boundedText(paragraph, length);
        ClampedParagraph clamped;
        ParagraphLines lines(bounded.text, font, width);
        std::vector<int> starts;
        bool filled = false;
        while (const std::optional<QTextLine> line = lines.nextLine()) {
            if (clamped.lines == allowed) {
                filled = true;
                break;
            }
            clamped.lastStart = line->textStart();
            starts.push_back(clamped.lastStart);
            ++clamped.lines;
            // One grapheme wider than the line (a chain of joined emoji) breaks nowhere: its line
            // is the last, cut to the width. (A pixel's rounding is no such grapheme.)
            if (line->naturalTextWidth() > width + 1) {
                filled = true;
                break;
            }
        }
        if (filled || !bounded.cut || length >= most) {
            clamped.text = bounded.text;
            clamped.lines = std::max(clamped.lines, 1);
            clamped.cut = filled || bounded.cut;
            clamped.brokenWords = brokenWordsAt(clamped.text, starts);
            return clamped;
        }
        length *= 4;
    }
}

}  // namespace

QString clampedText(const QFont &font, const QString &text, int width, LineClamp clamp) {
    width = std::max(width, 1);
    const QFontMetrics metrics(font);
    const int perParagraph = clamp.maxLinesPerParagraph > 0 ? clamp.maxLinesPerParagraph
                                                            : std::numeric_limits<int>::max();
    int linesLeft = std::max(1, clamp.maxLines);
    // Past the clamp's length only a start shows, its last line closed as a cut paragraph's.
    BoundedText start;
    if (clamp.maxLength > 0 && text.size() > clamp.maxLength)
        start = boundedText(text, clamp.maxLength);
    const QString &source = start.cut ? start.text : text;
    // The paragraphs after the one clamped: each keeps a line of those left, so a long first
    // paragraph cannot push out a short last one (a count, a hint).
    qsizetype following = source.count(QLatin1Char('\n'));
    QString shown;
    // Paragraph by paragraph, so that each is read only as far as its lines reach.
    for (qsizetype from = 0;;) {
        const qsizetype feed = source.indexOf(QLatin1Char('\n'), from);
        const QString paragraph = feed < 0 ? source.mid(from) : source.mid(from, feed - from);
        const int kept = int(std::min<qsizetype>(following, linesLeft - 1));
        const ClampedParagraph clamped =
            clampParagraph(font, paragraph, width, std::min(linesLeft - kept, perParagraph));
        linesLeft -= clamped.lines;
        --following;
        // Its last line closes with an ellipsis when what follows it does not show.
        if (clamped.cut || (start.cut && feed < 0) || (linesLeft == 0 && feed >= 0)) {
            QString closed = withWordBreaks(clamped.text, clamped.brokenWords, clamped.lastStart) +
                             closedLine(metrics, clamped.text.mid(clamped.lastStart), width);
            // The cut drops the closings of the bidi controls still open there.
            closeOpenBidi(closed);
            shown += closed;
        } else {
            shown += withWordBreaks(clamped.text, clamped.brokenWords, clamped.text.size());
        }
        if (feed < 0 || linesLeft == 0)
            return shown;
        shown += QLatin1Char('\n');
        from = feed + 1;
    }
}

QString toolTipText(const QFont &font, const QString &text) {
    return clampedText(font, text, toolTipTextWidth, toolTipClamp);
}

QString plainToolTip(const QString &text) {
    if (text.isEmpty())
        return {};
    const QFont font = QToolTip::font();
    QStringList lines;
    for (const QString &paragraph : toolTipText(font, text).split(QLatin1Char('\n'))) {
        ParagraphLines laid(paragraph, font, toolTipTextWidth, LongWords::overflow);
        const qsizetype before = lines.size();
        while (const std::optional<QTextLine> line = laid.nextLine()) {
            QString shown = paragraph.mid(line->textStart(), line->textLength());
            while (!shown.isEmpty() && shown.back().isSpace())
                shown.chop(1);
            lines.append(shown.toHtmlEscaped());
        }
        if (lines.size() == before)
            lines.append(QString());
    }
    // Each line set apart and never wrapped again: Qt's tooltip would wrap them at a width of
    // its own, narrower or wider.
    return QStringLiteral("<p style='white-space:pre'>") + lines.join(QStringLiteral("<br>")) +
           QStringLiteral("</p>");
}

ClampedLabel::ClampedLabel(const QString &text, LineClamp clamp, QWidget *parent)
    : QLabel(parent)
    , full_(text)
    , clamp_(clamp) {
    setTextFormat(Qt::PlainText);
    setWordWrap(true);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    // Until its layout gives it a width, it shows what its size hint's width shows.
    setText(shownAt(sizeHint().width()));
}

int ClampedLabel::textWidth(int width) const {
    const QMargins margins = contentsMargins();
    return std::max(1, width - margins.left() - margins.right() - 2 * margin());
}

QString ClampedLabel::shownAt(int width) const {
    for (const auto &[at, shown] : shown_)
        if (at == width)
            return shown;
    if (shown_.size() >= 6)
        shown_.erase(shown_.begin());
    shown_.emplace_back(width, clampedText(font(), full_, textWidth(width), clamp_));
    return shown_.back().second;
}

QSize ClampedLabel::sizeHint() const {
    const QMargins margins = contentsMargins();
    const int extra = margins.left() + margins.right() + 2 * margin();
    if (!hintWidth_) {
        // The first line's own width, up to what a label wrapping its text asks for.
        const QFontMetrics metrics = fontMetrics();
        const int widest = 80 * metrics.averageCharWidth();
        const qsizetype feed = full_.indexOf(QLatin1Char('\n'));
        const QString first = full_.left(feed < 0 ? full_.size() : feed);
        hintWidth_ =
            std::min(widest, metrics.horizontalAdvance(elidedLine(metrics, first, widest)) + 1);
    }
    return {*hintWidth_ + extra, heightForWidth(*hintWidth_ + extra)};
}

QSize ClampedLabel::minimumSizeHint() const {
    const QMargins margins = contentsMargins();
    return {0, fontMetrics().height() + margins.top() + margins.bottom() + 2 * margin()};
}

int ClampedLabel::heightForWidth(int width) const {
    const QMargins margins = contentsMargins();
    // From the top: centred in so tall a box, the lines' box rounds a pixel taller.
    const QRect lines = fontMetrics().boundingRect(QRect(0, 0, textWidth(width), QWIDGETSIZE_MAX),
                                                   int(alignment() & Qt::AlignHorizontal_Mask) |
                                                       Qt::AlignTop | Qt::TextWordWrap,
                                                   shownAt(width));
    return lines.height() + margins.top() + margins.bottom() + 2 * margin();
}

void ClampedLabel::resizeEvent(QResizeEvent *event) {
    QLabel::resizeEvent(event);
    clampToWidth();
}

void ClampedLabel::changeEvent(QEvent *event) {
    QLabel::changeEvent(event);
    if (event->type() == QEvent::FontChange)
        reclamp();
}

void ClampedLabel::clampToWidth() {
    const QString shown = shownAt(width());
    if (shown != text())
        setText(shown);
}

void ClampedLabel::setFullText(const QString &text) {
    if (text == full_)
        return;
    full_ = text;
    reclamp();
}

void ClampedLabel::setClamp(LineClamp clamp) {
    if (clamp == clamp_)
        return;
    clamp_ = clamp;
    reclamp();
}

void ClampedLabel::reclamp() {
    shown_.clear();
    hintWidth_.reset();
    clampToWidth();
    updateGeometry();
}

ClampedLabel *messageLabel(const QString &text, QWidget *parent) {
    return new ClampedLabel(text, messageClamp, parent);
}

ElidedLabel::ElidedLabel(const QString &text, QWidget *parent)
    : QLabel(parent)
    , full_(text) {
    setTextFormat(Qt::PlainText);
    // Line breaks would make a second line the height has no room for.
    full_.replace(QLatin1Char('\n'), QLatin1Char(' '));
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    setText(unlaidText(full_));
}

ElidedLabel::ElidedLabel(const QString &text, LabelTone tone, QWidget *parent)
    : ElidedLabel(text, parent) {
    tone_ = tone;
}

void ElidedLabel::setFullText(const QString &text) {
    QString full = text;
    full.replace(QLatin1Char('\n'), QLatin1Char(' '));
    if (full == full_)
        return;
    full_ = full;
    // Laid out, it is cut to its width; else to what shows before a layout gives it one.
    if (testAttribute(Qt::WA_Resized))
        elide();
    else
        setText(unlaidText(full_));
}

QSize ElidedLabel::minimumSizeHint() const {
    return {0, QLabel::minimumSizeHint().height()};
}

void ElidedLabel::resizeEvent(QResizeEvent *event) {
    QLabel::resizeEvent(event);
    elide();
}

void ElidedLabel::changeEvent(QEvent *event) {
    QLabel::changeEvent(event);
    if (event->type() == QEvent::FontChange)
        elide();
    // The window's theme arrives as a palette change.
    if (tone_ && (event->type() == QEvent::PaletteChange || event->type() == QEvent::ParentChange))
        applyTone(this, *tone_);
}

void ElidedLabel::showEvent(QShowEvent *event) {
    if (tone_)
        applyTone(this, *tone_);
    QLabel::showEvent(event);
}

void ElidedLabel::elide() {
    const QString shown = elidedLine(fontMetrics(), full_, contentsRect().width());
    if (shown != text())
        setText(shown);
}

ToneLabel::ToneLabel(const QString &text, LabelTone tone, QWidget *parent)
    : QLabel(parent)
    , tone_(tone) {
    setTextFormat(Qt::PlainText);
    setText(labelText(text));
}

void ToneLabel::setTone(LabelTone tone) {
    tone_ = tone;
    recolor();
}

void ToneLabel::changeEvent(QEvent *event) {
    QLabel::changeEvent(event);
    // The window's theme arrives as a palette change.
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::ParentChange)
        recolor();
}

void ToneLabel::showEvent(QShowEvent *event) {
    recolor();
    QLabel::showEvent(event);
}

void ToneLabel::recolor() {
    applyTone(this, tone_);
}

}  // namespace ui
