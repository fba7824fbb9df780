/*
 * Paints a clickable row directly instead of building it from child widgets. The setters store
 * what the row shows and ask for a repaint. paintEvent() then works inwards from both ends: the
 * leading icon moves the left edge, the trailing icon and text move the right one, and the title
 * and subtitle are elided to the space between.
 */
#include "lib/ui/tile.h"

#include "lib/ui/focus_ring.h"
#include "lib/ui/paint_helpers.h"
#include "lib/ui/plain_label.h"
#include "lib/ui/theme.h"

#include <QPainter>

#include <algorithm>

namespace ui {

Tile::Tile(const QString &title, const QString &subtitle, QWidget *parent)
    : Pressable(parent)
    , subtitle_(subtitle) {
    // The title is kept as the base class's text; paintEvent() reads it back through text().
    setText(title);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void Tile::setLeadingIcon(std::optional<IconKind> icon) {
    leading_ = icon;
    update();
}

void Tile::setLeadingIconColor(std::optional<QColor> color) {
    leadingColor_ = color;
    update();
}

void Tile::setSubtitle(const QString &subtitle) {
    if (subtitle_ == subtitle)
        return;
    subtitle_ = subtitle;
    // A subtitle changes the row's height.
    updateGeometry();
    update();
}

void Tile::setTrailingText(const QString &text) {
    trailing_ = unlaidText(text);
    update();
}

void Tile::setTrailingIcon(std::optional<IconKind> icon) {
    trailingIcon_ = icon;
    update();
}

void Tile::setSelected(bool selected) {
    selected_ = selected;
    update();
}

QSize Tile::sizeHint() const {
    // Keep in step with paintEvent(): with a subtitle the title takes 10 to 30 and the subtitle 30
    // to 48 of the 60 pixels.
    return {240, subtitle_.isEmpty() ? 44 : 60};
}

void Tile::paintEvent(QPaintEvent *) {
    const Theme &t = themeOf(this);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    if (selected_ || isHighlighted()) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(t.accent);
        painter.drawRoundedRect(box, metrics::radius, metrics::radius);
    }
    if (showsFocusRing(this))
        paintFocusRing(painter, QRectF(rect()), metrics::radius, t);
    int x = 12;
    if (leading_) {
        paintIcon(painter, *leading_, QRectF(x, (height() - 20) / 2.0, 20, 20),
                  leadingColor_.value_or(t.foreground));
        // 20 for the icon and a gap of 12, so the title starts at 44 instead of 12.
        x += 32;
    }
    int right = width() - 12;
    if (trailingIcon_) {
        paintIcon(painter, *trailingIcon_, QRectF(right - 16, (height() - 16) / 2.0, 16, 16),
                  t.mutedForeground);
        right -= 16 + 12;
    }
    const QFont small = withPixelSize(font(), 12);
    if (!trailing_.isEmpty()) {
        painter.setFont(small);
        // Measured after setFont(), since the painter's metrics follow its current font. The
        // trailing text is not elided; the title gives way to it.
        const int w = painter.fontMetrics().horizontalAdvance(trailing_);
        painter.setPen(t.mutedForeground);
        painter.drawText(QRect(right - w, 0, w, height()), Qt::AlignVCenter, trailing_);
        right -= w + 12;
    }
    const QFont titleFont = withPixelSize(font(), 14, true);
    painter.setFont(titleFont);
    painter.setPen(isEnabled() ? t.foreground : t.mutedForeground);
    // In a row 240 wide with both icons and a trailing text of 50, right goes 228, 200, 138 and x
    // is 44, which leaves 94. In a very narrow row the difference can fall below zero, hence the
    // floor.
    const int textWidth = std::max(0, right - x);
    const QString title = elidedLine(painter.fontMetrics(), text(), textWidth);
    if (subtitle_.isEmpty()) {
        painter.drawText(QRect(x, 0, textWidth, height()), Qt::AlignVCenter, title);
        return;
    }
    painter.drawText(QRect(x, 10, textWidth, 20), Qt::AlignVCenter, title);
    painter.setFont(small);
    painter.setPen(t.mutedForeground);
    painter.drawText(QRect(x, 30, textWidth, 18), Qt::AlignVCenter,
                     elidedLine(painter.fontMetrics(), subtitle_, textWidth));
}

}  // namespace ui
