/*
 * Paints the two on/off controls from the current theme and their own state. Each constructor
 * makes its control checkable and takes Space as its key; the paint handlers then read the
 * checked, enabled and focus state afresh and keep nothing between paints. Geometry is in fixed
 * pixels, so size hints and painting must agree.
 */
#include "lib/ui/toggles.h"

#include "lib/ui/focus_ring.h"
#include "lib/ui/icons.h"
#include "lib/ui/paint_helpers.h"
#include "lib/ui/theme.h"

#include <QFontMetrics>
#include <QPainter>

#include <algorithm>

namespace ui {

Switch::Switch(QWidget *parent)
    : Pressable(parent, Keys::space) {
    setCheckable(true);
}

void Switch::paintEvent(QPaintEvent *) {
    const Theme &t = themeOf(this);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QColor track = isChecked() ? t.primary : t.input;
    if (!isEnabled())
        track.setAlphaF(0.5f);
    // The half-pixel offset centres the focus ring's pen inside the 36 × 20 hint; radius 9.5, half
    // of 19, rounds the ends fully.
    const QRectF box(0.5, 0.5, 35, 19);
    painter.setPen(Qt::NoPen);
    painter.setBrush(track);
    painter.drawRoundedRect(box, 9.5, 9.5);
    if (showsFocusRing(this)) {
        painter.setPen(QPen(t.ring, 1.5));
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(box, 9.5, 9.5);
    }
    // Leaves 2 pixels at either end: 18 + 16 = 34 of 36.
    const double thumbX = isChecked() ? 18 : 2;
    painter.setPen(Qt::NoPen);
    painter.setBrush(isChecked() ? t.primaryForeground : t.background);
    painter.drawEllipse(QRectF(thumbX, 2, 16, 16));
}

CheckBox::CheckBox(const QString &text, QWidget *parent)
    : Pressable(parent, Keys::space) {
    setText(text);
    setCheckable(true);
}

QSize CheckBox::sizeHint() const {
    const QFont font = withPixelSize(this->font(), 14);
    // The 8 is the gap before the label, which paintEvent starts at 16 + 8 = 24, in this same
    // 14-pixel font.
    const int textWidth = text().isEmpty() ? 0 : 8 + QFontMetrics(font).horizontalAdvance(text());
    return {16 + textWidth, std::max(20, QFontMetrics(font).height())};
}

void CheckBox::paintEvent(QPaintEvent *) {
    const Theme &t = themeOf(this);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Centred vertically: at height 20 the top is 2.5, so the 1-pixel outline covers whole pixels.
    const QRectF box(0.5, (height() - 16) / 2.0 + 0.5, 15, 15);
    painter.setPen(
        QPen(showsFocusRing(this) ? t.ring : (isChecked() ? t.primary : t.mutedForeground), 1));
    painter.setBrush(isChecked() ? t.primary : Qt::transparent);
    painter.drawRoundedRect(box, 4, 4);
    if (isChecked())
        paintIcon(painter, IconKind::check, box.adjusted(2, 2, -2, -2), t.primaryForeground);
    if (!text().isEmpty()) {
        painter.setPen(isEnabled() ? t.foreground : t.mutedForeground);
        painter.setFont(withPixelSize(font(), 14));
        painter.drawText(QRect(24, 0, width() - 24, height()), Qt::AlignVCenter, text());
    }
}

}  // namespace ui
