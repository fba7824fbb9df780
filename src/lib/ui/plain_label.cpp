#include "lib/ui/plain_label.h"

#include "lib/ui/theme.h"

#include <QEvent>
#include <QFontMetrics>
#include <QTextBoundaryFinder>
#include <QTextDocument>

#include <algorithm>

namespace ui {

namespace {

// The start of `text` up to a grapheme boundary at or before `length`, so no pair or cluster
// is split.
QString graphemePrefix(const QString &text, qsizetype length) {
    if (length >= text.size())
        return text;
    // A boundary depends on what lies near it: look only a little past the cut.
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text.constData(),
                               std::min(text.size(), length + 32));
    finder.setPosition(length);
    if (!finder.isAtBoundary())
        finder.toPreviousBoundary();
    return text.left(std::max<qsizetype>(finder.position(), 0));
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

QLabel *plainLabel(const QString &text, QWidget *parent) {
    auto *label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
    return label;
}

QString plainToolTip(const QString &text) {
    return text.isEmpty() ? QString() : Qt::convertFromPlainText(text, Qt::WhiteSpaceNormal);
}

QString elidedLine(const QFontMetrics &metrics, const QString &text, int width) {
    // Qt measures the whole text before it cuts. Any start of the text that is already wider
    // than `width` is cut at the same place as the whole, so measure growing starts: the first
    // holds about twice what the width shows in average characters.
    const qsizetype average = std::max(1, metrics.averageCharWidth());
    qsizetype length = std::max<qsizetype>(64, 2 * (qsizetype(std::max(width, 0)) / average + 1));
    while (length < text.size()) {
        const QString start = graphemePrefix(text, length);
        if (metrics.horizontalAdvance(start) > width)
            return metrics.elidedText(start, Qt::ElideRight, width);
        length *= 2;
    }
    return metrics.elidedText(text, Qt::ElideRight, width);
}

QString unlaidText(const QString &text) {
    if (text.size() <= unlaidTextLength)
        return text;
    return graphemePrefix(text, unlaidTextLength) + QChar(0x2026);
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
