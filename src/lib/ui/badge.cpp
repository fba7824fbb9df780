/*
 * Draws a pill-shaped label, looking its colours up in the theme at each paint. sizeHint() and
 * paintEvent() must use the same 12-pixel font, or the text would not fit the measured width.
 */
#include "lib/ui/badge.h"

#include "lib/ui/paint_helpers.h"
#include "lib/ui/theme.h"

#include <QFontMetrics>
#include <QPainter>

namespace ui {

Badge::Badge(const QString &text, BadgeVariant variant, QWidget *parent)
    : QWidget(parent)
    , text_(text)
    , variant_(variant) {
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void Badge::setText(const QString &text) {
    text_ = text;
    // The Fixed policy takes sizeHint() as the exact size, so the layout must hear of the new text
    // too.
    updateGeometry();
    update();
}

QSize Badge::sizeHint() const {
    const QFont font = withPixelSize(this->font(), 12, true);
    // Ten pixels at each end: a text 40 wide gives 60 by 22.
    return {QFontMetrics(font).horizontalAdvance(text_) + 20, 22};
}

void Badge::paintEvent(QPaintEvent *) {
    const Theme &t = themeOf(this);
    QColor ground = t.primary, text = t.primaryForeground, border = Qt::transparent;
    switch (variant_) {
    case BadgeVariant::primary:
        break;
    case BadgeVariant::secondary:
        ground = t.secondary;
        text = t.secondaryForeground;
        break;
    case BadgeVariant::outline:
        ground = Qt::transparent;
        text = t.foreground;
        border = t.border;
        break;
    case BadgeVariant::destructive:
        ground = t.destructive;
        text = t.destructiveForeground;
        break;
    }
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(border.alpha() ? QPen(border, 1) : Qt::NoPen);
    painter.setBrush(ground);
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    // Half the height as radius rounds the ends fully: 10.5 for a box 21 high.
    painter.drawRoundedRect(box, box.height() / 2, box.height() / 2);
    painter.setPen(text);
    painter.setFont(withPixelSize(font(), 12, true));
    painter.drawText(rect(), Qt::AlignCenter, text_);
}

}  // namespace ui
