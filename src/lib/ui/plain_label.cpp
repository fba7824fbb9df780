#include "lib/ui/plain_label.h"

#include "lib/ui/theme.h"

#include <QEvent>
#include <QFontMetrics>
#include <QTextBoundaryFinder>
#include <QTextDocument>

#include <algorithm>
#include <iterator>
#include <limits>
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

QLabel *plainLabel(const QString &text, QWidget *parent) {
    auto *label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    // Whole, but with its runs of marks and controls bounded.
    label->setText(displayedText(text, text.size()));
    return label;
}

QString plainToolTip(const QString &text) {
    return text.isEmpty() ? QString()
                          : Qt::convertFromPlainText(displayedText(text, toolTipTextLength),
                                                     Qt::WhiteSpaceNormal);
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
    setText(text);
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
