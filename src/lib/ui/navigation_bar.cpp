/*
 * Draws a row of equally growing tabs along the bottom of a window and reports which one was
 * clicked. Each tab is a pressable widget that paints its own pill, icon, dot and label from its
 * state and the theme. A click travels from the tab through a lambda to itemChosen with the tab's
 * index, and changes no selection by itself. The owner answers by calling setCurrentIndex, which
 * pushes the choice down to the tabs.
 */
#include "lib/ui/navigation_bar.h"

#include "lib/ui/focus_ring.h"
#include "lib/ui/paint_helpers.h"
#include "lib/ui/theme.h"

#include <QHBoxLayout>
#include <QPainter>

namespace ui {

NavigationBarItem::NavigationBarItem(const QString &label, IconKind icon, QWidget *parent)
    : Pressable(parent)
    , icon_(icon) {
    setText(label);
    setAccessibleName(label);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // A click chooses the tab without leaving a focus ring around it; Tab still reaches it.
    setFocusPolicy(Qt::TabFocus);
}

void NavigationBarItem::setSelected(bool selected) {
    // setCurrentIndex calls this on every item, so the early return limits the repaint to the tabs
    // whose state changed.
    if (selected_ == selected)
        return;
    selected_ = selected;
    update();
}

void NavigationBarItem::setDot(bool dot) {
    if (dot_ == dot)
        return;
    dot_ = dot;
    update();
}

void NavigationBarItem::paintEvent(QPaintEvent *) {
    const Theme &t = themeOf(this);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // One colour serves both icon and label.
    const QColor color = selected_ ? t.foreground : t.mutedForeground;
    // The selected item's icon sits on a pill, as in the platform's own bottom bars.
    const QRectF iconBox(width() / 2.0 - 11, 8, 22, 22);
    if (selected_ || isHighlighted()) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(t.accent);
        // At a width of 96 the icon box spans x 37 to 59 and the pill 23 to 73. The pill is 28
        // high, so radius 14 rounds its ends fully.
        painter.drawRoundedRect(iconBox.adjusted(-14, -3, 14, 3), 14, 14);
    }
    if (showsFocusRing(this))
        paintFocusRing(painter, QRectF(rect()), metrics::radius, t);
    paintIcon(painter, icon_, iconBox, color);
    // Drawn after the icon so that it lies over the icon's top right corner.
    if (dot_) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(t.destructive);
        painter.drawEllipse(QPointF(iconBox.right() + 1, iconBox.top() + 1), 4, 4);
    }
    painter.setFont(withPixelSize(font(), 12, selected_));
    painter.setPen(color);
    painter.drawText(QRect(0, 36, width(), 18), Qt::AlignCenter, text());
}

NavigationBar::NavigationBar(QWidget *parent)
    : QWidget(parent) {
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(8, 4, 8, 4);
    layout->setSpacing(0);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

int NavigationBar::addItem(const QString &label, IconKind icon) {
    auto *item = new NavigationBarItem(label, icon, this);
    const int index = int(items_.size());
    items_.push_back(item);
    layout()->addWidget(item);
    // The index is captured by value; it stays right because items are only appended, never
    // removed or reordered.
    connect(item, &NavigationBarItem::clicked, this, [this, index] { emit itemChosen(index); });
    return index;
}

void NavigationBar::setCurrentIndex(int index) {
    // Kept as given, without a range check: an index that matches no item, such as -1, leaves
    // every tab unselected.
    current_ = index;
    for (int i = 0; i < items_.size(); ++i)
        items_[i]->setSelected(i == index);
}

void NavigationBar::paintEvent(QPaintEvent *) {
    const Theme &t = themeOf(this);
    QPainter painter(this);
    painter.fillRect(rect(), t.background);
    painter.setPen(t.border);
    painter.drawLine(0, 0, width(), 0);
}

}  // namespace ui
