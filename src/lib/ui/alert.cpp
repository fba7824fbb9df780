#include "lib/ui/alert.h"

#include "lib/ui/icons.h"
#include "lib/ui/paint_helpers.h"
#include "lib/ui/plain_label.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

#include <algorithm>

namespace ui {
namespace {

constexpr int kPadding = 14;
constexpr int kIconGap = 12;
// Faint enough that the tone colour stays readable as text on it (4.5 : 1 on white).
constexpr double kGroundTint = 0.04;

// `colour` laid over `ground` at `alpha`, opaque, so that the text contrast can be judged.
QColor tint(const QColor &ground, const QColor &colour, double alpha) {
    const auto mix = [alpha](int from, int to) { return qRound(from + (to - from) * alpha); };
    return QColor(mix(ground.red(), colour.red()), mix(ground.green(), colour.green()),
                  mix(ground.blue(), colour.blue()));
}

void setTextColour(QWidget *widget, const QColor &colour) {
    // The same colour again would send another palette change.
    if (widget->palette().color(QPalette::WindowText) == colour)
        return;
    QPalette colours = widget->palette();
    colours.setColor(QPalette::WindowText, colour);
    colours.setColor(QPalette::Text, colour);
    widget->setPalette(colours);
}

}  // namespace

AlertColors alertColors(AlertTone tone, const Theme &theme) {
    AlertColors colors;
    switch (tone) {
    case AlertTone::primary:
        colors.border = theme.border;
        colors.ground = theme.card;
        // The primary colour of a pale family (yellow) would not show on the card.
        colors.icon = theme.cardForeground;
        colors.title = theme.cardForeground;
        colors.text = theme.mutedForeground;
        break;
    case AlertTone::warning:
        colors.border = theme.warning;
        colors.ground = tint(theme.card, theme.warning, kGroundTint);
        colors.icon = theme.warning;
        colors.title = theme.warning;
        colors.text = theme.cardForeground;
        break;
    case AlertTone::destructive:
        colors.border = theme.destructive;
        colors.ground = tint(theme.card, theme.destructive, kGroundTint);
        colors.icon = theme.destructive;
        colors.title = theme.destructive;
        colors.text = theme.cardForeground;
        break;
    }
    return colors;
}

Alert::Alert(IconKind icon, const QString &title, AlertTone tone, QWidget *parent)
    : QWidget(parent)
    , icon_(icon)
    , tone_(tone)
    , title_(plainLabel(title)) {
    setObjectName(QStringLiteral("Alert"));
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(kPadding + iconSize + kIconGap, kPadding, kPadding, kPadding);
    row->setSpacing(0);
    column_ = new QVBoxLayout();
    column_->setContentsMargins(0, 0, 0, 0);
    column_->setSpacing(space::xxs);
    title_->setFont(withPixelSize(title_->font(), 14, true));
    title_->setWordWrap(true);
    column_->addWidget(title_);
    row->addLayout(column_, 1);
    // Only once it has its parent: a parentless label made visible opens a window of its own,
    // which takes the activation from the application's window.
    title_->setVisible(!title.isEmpty());
}

Alert::Alert(IconKind icon, const QString &title, const QString &text, AlertTone tone,
             QWidget *parent)
    : Alert(icon, title, tone, parent) {
    textLabel_ = plainLabel(text);
    textLabel_->setWordWrap(true);
    textLabel_->setFont(withPixelSize(textLabel_->font(), 13));
    setBody(textLabel_);
}

Alert::Alert(IconKind icon, const QString &title, QWidget *body, AlertTone tone, QWidget *parent)
    : Alert(icon, title, tone, parent) {
    setBody(body);
}

void Alert::setBody(QWidget *body) {
    body_ = body;
    if (body_)
        column_->addWidget(body_);
    recolor();
}

void Alert::setTone(AlertTone tone) {
    if (tone_ == tone)
        return;
    tone_ = tone;
    recolor();
    update();
}

QString Alert::title() const {
    return title_->text();
}

QString Alert::text() const {
    return textLabel_ ? textLabel_->text() : QString();
}

void Alert::changeEvent(QEvent *event) {
    QWidget::changeEvent(event);
    // The window's theme arrives as a palette change.
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::ParentChange)
        recolor();
}

void Alert::showEvent(QShowEvent *event) {
    recolor();
    QWidget::showEvent(event);
}

void Alert::recolor() {
    const AlertColors c = colors();
    // The body inherits the text colour from the alert; the title has its own.
    setTextColour(this, c.text);
    setTextColour(title_, c.title);
}

void Alert::paintEvent(QPaintEvent *) {
    const AlertColors c = colors();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(c.border, 1));
    painter.setBrush(c.ground);
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), metrics::radius,
                            metrics::radius);
    // The icon sits beside the title's first line.
    const int lineHeight = title_->isVisible() ? title_->fontMetrics().height() : iconSize;
    const double top = kPadding + std::max(0, lineHeight - iconSize) / 2.0;
    paintIcon(painter, icon_, QRectF(kPadding, top, iconSize, iconSize), c.icon);
}

}  // namespace ui
