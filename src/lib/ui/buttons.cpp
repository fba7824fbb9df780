#include "lib/ui/buttons.h"

#include "lib/ui/focus_ring.h"
#include "lib/ui/paint_helpers.h"
#include "lib/ui/theme.h"

#include <QFontMetrics>
#include <QPainter>

#include <algorithm>

namespace ui {

Button::Button(const QString &text, ButtonVariant variant, QWidget *parent)
    : Pressable(parent)
    , variant_(variant) {
    setText(text);
}

void Button::setVariant(ButtonVariant variant) {
    variant_ = variant;
    update();
}

void Button::setButtonSize(ButtonSize size) {
    size_ = size;
    updateGeometry();
    update();
}

void Button::setIconKind(std::optional<IconKind> kind) {
    iconKind_ = kind;
    updateGeometry();
    update();
}

int Button::height_() const {
    switch (size_) {
    case ButtonSize::small:
        return metrics::smallControlHeight;
    case ButtonSize::large:
        return 40;
    case ButtonSize::medium:
        break;
    }
    return metrics::controlHeight;
}

QSize Button::sizeHint() const {
    const QFont font = withPixelSize(this->font(), 14, true);
    const int textWidth = QFontMetrics(font).horizontalAdvance(text());
    const int padding = size_ == ButtonSize::small ? 12 : 16;
    int width = 2 * padding + textWidth;
    if (iconKind_)
        width += metrics::iconSize + (text().isEmpty() ? 0 : 8);
    return {std::max(width, height_()), height_()};
}

Button::Colors Button::colors() const {
    const Theme &t = themeOf(this);
    Colors c{Qt::transparent, t.foreground, Qt::transparent};
    switch (variant_) {
    case ButtonVariant::primary:
        c = {t.primary, t.primaryForeground, Qt::transparent};
        break;
    case ButtonVariant::secondary:
        c = {t.secondary, t.secondaryForeground, Qt::transparent};
        break;
    case ButtonVariant::outline:
        c = {t.background, t.foreground, t.border};
        break;
    case ButtonVariant::ghost:
        c = {Qt::transparent, t.foreground, Qt::transparent};
        break;
    case ButtonVariant::destructive:
        c = {t.destructive, t.destructiveForeground, Qt::transparent};
        break;
    case ButtonVariant::quiet:
        c = {Qt::transparent, t.mutedForeground, Qt::transparent};
        break;
    case ButtonVariant::destructiveGhost:
        c = {Qt::transparent, t.destructive, Qt::transparent};
        break;
    }
    if (isHighlighted()) {
        if (variant_ == ButtonVariant::ghost || variant_ == ButtonVariant::outline ||
            variant_ == ButtonVariant::quiet || variant_ == ButtonVariant::destructiveGhost)
            c.ground = t.accent;
        else
            c.ground.setAlphaF(isDown() ? 0.8f : 0.9f);
    }
    if (!isEnabled()) {
        c.ground.setAlphaF(c.ground.alphaF() * 0.5f);
        c.text.setAlphaF(0.5f);
    }
    return c;
}

void Button::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const Colors c = colors();
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    painter.setPen(c.border.alpha() ? QPen(c.border, 1) : Qt::NoPen);
    painter.setBrush(c.ground);
    painter.drawRoundedRect(box, metrics::radius, metrics::radius);
    if (showsFocusRing(this))
        paintFocusRing(painter, QRectF(rect()), metrics::radius, themeOf(this));

    painter.setFont(withPixelSize(font(), 14, true));
    const int textWidth = painter.fontMetrics().horizontalAdvance(text());
    const int iconWidth = iconKind_ ? metrics::iconSize : 0;
    const int gap = iconKind_ && !text().isEmpty() ? 8 : 0;
    const int content = iconWidth + gap + textWidth;
    int x = (width() - content) / 2;
    if (iconKind_) {
        paintIcon(
            painter, *iconKind_,
            QRectF(x, (height() - metrics::iconSize) / 2.0, metrics::iconSize, metrics::iconSize),
            c.text);
        x += iconWidth + gap;
    }
    if (!text().isEmpty()) {
        painter.setPen(c.text);
        painter.drawText(QRect(x, 0, textWidth + 1, height()), Qt::AlignVCenter | Qt::AlignLeft,
                         text());
    }
}

IconButton::IconButton(IconKind icon, ButtonVariant variant, QWidget *parent)
    : Button({}, variant, parent) {
    setIconKind(icon);
}

QSize IconButton::sizeHint() const {
    return {height_(), height_()};
}

}  // namespace ui
