#include "lib/ui/plain_label.h"

#include "lib/ui/theme.h"

#include <QEvent>
#include <QTextDocument>

namespace ui {

QLabel *plainLabel(const QString &text, QWidget *parent) {
    auto *label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
    return label;
}

QString plainToolTip(const QString &text) {
    return text.isEmpty() ? QString() : Qt::convertFromPlainText(text, Qt::WhiteSpaceNormal);
}

ElidedLabel::ElidedLabel(const QString &text, QWidget *parent)
    : QLabel(parent)
    , full_(text) {
    setTextFormat(Qt::PlainText);
    // Line breaks would make a second line the height has no room for.
    full_.replace(QLatin1Char('\n'), QLatin1Char(' '));
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    setText(full_);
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
}

void ElidedLabel::elide() {
    const QString shown = fontMetrics().elidedText(full_, Qt::ElideRight, contentsRect().width());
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
    const Theme &theme = themeOf(this);
    QColor color = theme.foreground;
    switch (tone_) {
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
    if (palette().color(QPalette::WindowText) == color)
        return;
    QPalette colours = palette();
    colours.setColor(QPalette::WindowText, color);
    setPalette(colours);
}

}  // namespace ui
