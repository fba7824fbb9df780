#pragma once

#include <QLabel>
#include <QString>

#include <optional>
#include <utility>
#include <vector>

class QFont;
class QFontMetrics;
class QFontMetricsF;
class QWidget;

namespace ui {

// Every view that shows text from outside (names, titles, descriptions, messages) shows what
// these functions make of it. A name can be one character followed by 100,000 combining marks,
// or 100,000 joiners or bidi controls: each a few characters to show, yet shaping them costs
// seconds. So each run of characters that attach to others (combining marks, joiners, bidi and
// other format controls) is kept to its first `zeroWidthRunLength`, bidi controls left open are
// closed at the end (a name set in a sentence cannot turn the words after it), and the length
// shown is bounded before anything is shaped.
inline constexpr qsizetype zeroWidthRunLength = 8;

// The start of `text` a view shows: at most `maxLength` UTF-16 units, cut at a grapheme boundary
// when one lies a little before the cut (else between characters), then an ellipsis when cut.
// It reads only a few times `maxLength` of `text`. Texts without long runs and within
// `maxLength` come back unchanged.
QString displayedText(const QString &text, qsizetype maxLength);

// The most a plain label holds of a text: a page of wrapped lines, or more than any screen
// shows on one. A label lays out all it holds, each time it is measured.
inline constexpr qsizetype labelTextLength = 1024;

// What a plain label holds of a text: its start up to `labelTextLength`, its runs bounded. For
// texts from outside set on a label later (setText).
QString labelText(const QString &text);

// A label that never interprets markup (for every text from outside); it holds labelText(text).
QLabel *plainLabel(const QString &text, QWidget *parent = nullptr);
// As plainLabel, but holding the whole text, its runs bounded: only for a text the user opened a
// page or dialog to read, in a view that scrolls.
QLabel *wholeTextLabel(const QString &text, QWidget *parent = nullptr);

// The start of a name (of a person, a product) set in a sentence, short enough that the words
// after it still show in a toast or a message of a few lines.
inline constexpr qsizetype nameInSentenceLength = 48;
QString nameInSentence(const QString &name);

// How much of a text shows where it is clamped: how many lines in all, and of each of its
// paragraphs (what a line feed starts; 0 for no limit of each paragraph's own); with a length,
// no more than its start up to that many UTF-16 units, then an ellipsis (0: what the lines hold).
struct LineClamp {
    int maxLines = 3;
    int maxLinesPerParagraph = 0;
    qsizetype maxLength = 0;

    friend bool operator==(const LineClamp &, const LineClamp &) = default;
};

// What shows of `text` in `font` wrapped `width` pixels wide, as a word-wrapping label wraps it,
// over at most the clamp's lines: its start, each paragraph cut at the end of its last line
// allowed with an ellipsis when more of it follows, the last line shown ending with one when
// more text follows. The paragraphs that follow one keep a line each of those left. A word wider
// than the line is broken between two of its graphemes, where a zero-width space lets a
// word-wrapping label break it too: a word-wrapping label of that width holding the result takes
// no more lines, none wider than `width`. Runs of marks and controls are bounded as
// displayedText bounds them; only a few lines' worth of each paragraph is read, so a text of any
// length costs what its lines shown cost.
QString clampedText(const QFont &font, const QString &text, int width, LineClamp clamp);

// The bound of a message: a toast's title or text, a dialog's title or text, a description.
// The program's own messages and a server's ordinary ones are well within messageTextLength
// and show whole, on as many lines as they take; only a longer text is cut, to its start up to
// that length, which a toast's narrowest text still shows on messageClamp's lines. The lines
// bound a text of many short paragraphs.
inline constexpr qsizetype messageTextLength = 300;
inline constexpr LineClamp messageClamp{.maxLines = 24, .maxLength = messageTextLength};

// A tooltip's bubble: at most toolTipWidth wide, its text clamped to toolTipClamp's lines
// toolTipTextWidth wide (the rest is the bubble's padding), whatever its words.
inline constexpr int toolTipWidth = 320;
inline constexpr int toolTipTextWidth = toolTipWidth - 20;
inline constexpr LineClamp toolTipClamp{.maxLines = 8, .maxLinesPerParagraph = 4};

// What a tooltip's bubble in `font` shows of a text: clampedText at toolTipTextWidth.
QString toolTipText(const QFont &font, const QString &text);

// A widget's tooltip property (Qt's own tooltip) that shows the text as written (for every text
// from outside): Qt takes a tooltip for markup whenever it looks like some, and wraps markup at a
// width of its own. This one holds toolTipText's lines, each set apart, so the tooltip stands
// within toolTipWidth too.
QString plainToolTip(const QString &text);

// The most UTF-16 units of a text bounded as above that a line `width` pixels wide can show: a
// few units a pixel allow for the narrowest characters, pairs and their few marks, and never
// fewer than unlaidTextLength (below). A line of unbounded width shows unlaidTextLength: no
// screen is wide enough for more.
qsizetype lineTextLength(double width);

// `text` on one line cut at the right with an ellipsis to `width` pixels, as
// QFontMetrics::elidedText cuts its displayedText, but measuring only a part of the text that is
// already wider than `width`: a name of any length costs about what one line of it costs.
QString elidedLine(const QFontMetrics &metrics, const QString &text, int width);
QString elidedLine(const QFontMetricsF &metrics, const QString &text, qreal width);

// What a label cut to its width shows before its layout gives it one: a text of any length
// shows at most its first `unlaidTextLength` characters, then an ellipsis. A label measures all
// it holds for its size hints, and no screen is wide enough for more.
inline constexpr qsizetype unlaidTextLength = 1024;
QString unlaidText(const QString &text);

// The theme colours a ToneLabel can take.
enum class LabelTone { foreground, muted, primary, destructive };

// One line of plain text cut with an ellipsis at the width it is given: it takes no more room
// than its place, so whatever stands beside it keeps its own. text() is what shows; before the
// first layout that is unlaidText(text).
class ElidedLabel : public QLabel {
    Q_OBJECT

public:
    explicit ElidedLabel(const QString &text, QWidget *parent = nullptr);
    // In one of the theme's colours, following theme changes, as a ToneLabel.
    ElidedLabel(const QString &text, LabelTone tone, QWidget *parent = nullptr);
    const QString &fullText() const { return full_; }
    void setFullText(const QString &text);
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent *event) override;
    void changeEvent(QEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void elide();

    QString full_;
    std::optional<LabelTone> tone_;
};

// Plain text wrapped at the width it is given over at most the clamp's lines, cut with an
// ellipsis (clampedText): a text of any length takes a few lines, and whatever stands below it
// keeps its place. Its height follows its width; text() is what shows.
class ClampedLabel : public QLabel {
    Q_OBJECT

public:
    ClampedLabel(const QString &text, LineClamp clamp, QWidget *parent = nullptr);
    const QString &fullText() const { return full_; }
    void setFullText(const QString &text);
    const LineClamp &clamp() const { return clamp_; }
    void setClamp(LineClamp clamp);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    int heightForWidth(int width) const override;

protected:
    void resizeEvent(QResizeEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    // What shows at a width of the whole label, margins included.
    QString shownAt(int width) const;
    int textWidth(int width) const;
    void clampToWidth();
    // What shows changed: measured and clamped again.
    void reclamp();

    QString full_;
    LineClamp clamp_;
    // The few widths a layout pass asks for, until the font changes.
    mutable std::vector<std::pair<int, QString>> shown_;
    mutable std::optional<int> hintWidth_;
};

// A word-wrapping label of a message, clamped by messageClamp at whatever width it is given.
ClampedLabel *messageLabel(const QString &text, QWidget *parent = nullptr);

// A plain-text label in one of the theme's colours, following theme changes; it holds
// labelText(text).
class ToneLabel : public QLabel {
    Q_OBJECT

public:
    ToneLabel(const QString &text, LabelTone tone, QWidget *parent = nullptr);
    LabelTone tone() const { return tone_; }
    void setTone(LabelTone tone);

protected:
    void changeEvent(QEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void recolor();

    LabelTone tone_;
};

}  // namespace ui
