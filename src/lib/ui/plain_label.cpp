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
