/*
 * Paints the action rows by hand and turns mouse input into a current row or a chosen index. Two
 * numbers hold the state: the current row and the first row shown. Painting and hit testing both
 * derive row positions from the latter. The list runs nothing itself; it emits the index and
 * leaves the rest to its owner.
 */
#include "widgets/commands/palette/palette_list.h"

#include "lib/ui/icons.h"
#include "lib/ui/paint_helpers.h"
#include "lib/ui/plain_label.h"
#include "lib/ui/theme.h"

#include <QFontMetrics>
#include <QMouseEvent>
#include <QPainter>
#include <QWheelEvent>

#include <algorithm>

namespace commands {

PaletteList::PaletteList(QWidget *parent)
    : QWidget(parent) {
    // Clicking a row must not take the focus from the query field.
    setFocusPolicy(Qt::NoFocus);
    // Without tracking, move events arrive only while a button is held, and hovering would not
    // move the highlight.
    setMouseTracking(true);
    setCursor(Qt::PointingHandCursor);
}

void PaletteList::setActions(std::vector<PaletteAction> actions) {
    actions_ = std::move(actions);
    // New contents always start at the top with the first row current, or -1 when there is none.
    current_ = actions_.empty() ? -1 : 0;
    first_ = 0;
    // The size hint depends on the number of rows, so the layout has to ask for it again.
    updateGeometry();
    update();
}

void PaletteList::setCurrent(int index) {
    if (actions_.empty() || index < 0 || index >= count() || index == current_)
        return;
    current_ = index;
    // Scrolls just far enough to show the row. With 8 rows visible from row 0, moving to row 8
    // makes row 1 the first.
    if (current_ < first_)
        scrollTo(current_);
    else if (current_ >= first_ + visibleRows())
        scrollTo(current_ - visibleRows() + 1);
    update();
}

void PaletteList::moveBy(int rows) {
    if (actions_.empty())
        return;
    setCurrent(std::clamp(current_ + rows, 0, count() - 1));
}

int PaletteList::visibleRows() const {
    // Counts whole rows only: a height of 396 gives (396 - 12) / 48 = 8. The minimum of 1 keeps
    // the scrolling sums valid before the widget has a useful height.
    return std::max(1, (height() - 2 * padding) / rowHeight);
}

void PaletteList::scrollTo(int first) {
    // Stops where the last row reaches the bottom: 20 actions with 8 visible allow a first row of
    // at most 12.
    first_ = std::clamp(first, 0, std::max(0, count() - visibleRows()));
    update();
}

QRect PaletteList::rowRect(int index) const {
    return {padding, padding + (index - first_) * rowHeight, width() - 2 * padding, rowHeight};
}

int PaletteList::rowAt(QPoint point) const {
    // The check on y is needed because integer division rounds toward zero: at y 5, (5 - 6) / 48
    // is 0, and the padding would count as the first row.
    if (point.y() < padding || point.x() < padding || point.x() >= width() - padding)
        return -1;
    const int index = first_ + (point.y() - padding) / rowHeight;
    return index < count() ? index : -1;
}

QSize PaletteList::sizeHint() const {
    const int rows = std::min(count(), maxVisibleRows);
    // Eight rows or more ask for 8 * 48 + 12 = 396 pixels; no rows ask for no height.
    return {400, rows == 0 ? 0 : rows * rowHeight + 2 * padding};
}

void PaletteList::paintEvent(QPaintEvent *) {
    const ui::Theme &theme = ui::themeOf(this);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QFont labelFont = ui::withPixelSize(font(), 14);
    const QFont smallFont = ui::withPixelSize(font(), 12);
    const QFontMetrics smallMetrics(smallFont);
    // One row beyond the whole ones, so that a row cut off by the bottom edge is painted too.
    const int last = std::min(count(), first_ + visibleRows() + 1);
    for (int index = first_; index < last; ++index) {
        const PaletteAction &action = actions_[std::size_t(index)];
        const QRect row = rowRect(index);
        const bool current = index == current_;
        if (current) {
            painter.setPen(Qt::NoPen);
            painter.setBrush(theme.accent);
            painter.drawRoundedRect(row, 6, 6);
        }
        const QColor text = current ? theme.accentForeground : theme.cardForeground;
        const int iconSide = PaletteAction::iconSize;
        ui::paintIcon(
            painter, action.icon,
            QRectF(row.left() + 12, row.center().y() - iconSide / 2.0 + 0.5, iconSide, iconSide),
            text);

        // The keys at the end, each in its own cap.
        int right = row.right() - 12;
        if (action.shortcutKeys) {
            painter.setFont(smallFont);
            // Caps are placed from the right edge leftward, so the keys are walked backwards: for
            // "Ctrl+S" the S goes down first and Ctrl to its left.
            for (auto key = action.shortcutKeys->crbegin(); key != action.shortcutKeys->crend();
                 ++key) {
                // The minimum width equals the cap's height, which makes a cap with a narrow key
                // square.
                const int capWidth = std::max(22, smallMetrics.horizontalAdvance(*key) + 12);
                const QRect cap(right - capWidth, row.center().y() - 11, capWidth, 22);
                painter.setPen(QPen(theme.border, 1));
                painter.setBrush(theme.muted);
                painter.drawRoundedRect(QRectF(cap).adjusted(0.5, 0.5, -0.5, -0.5), 4, 4);
                painter.setPen(theme.mutedForeground);
                painter.drawText(cap, Qt::AlignCenter, *key);
                right = cap.left() - 4;
            }
            // Together with the 4 pixels left after the last cap, this keeps the label 12 pixels
            // clear of the keys.
            right -= 8;
        }

        const int textLeft = row.left() + 12 + iconSide + 12;
        const int textWidth = std::max(0, right - textLeft);
        painter.setFont(labelFont);
        painter.setPen(text);
        const QFontMetrics labelMetrics(labelFont);
        const QString label = ui::elidedLine(labelMetrics, action.label, textWidth);
        // The two lines take 20 and 16 pixels, leaving 6 above and below them in the 48 pixel row.
        if (action.description) {
            painter.drawText(QRect(textLeft, row.top() + 6, textWidth, 20),
                             Qt::AlignLeft | Qt::AlignVCenter, label);
            painter.setFont(smallFont);
            painter.setPen(theme.mutedForeground);
            painter.drawText(QRect(textLeft, row.top() + 26, textWidth, 16),
                             Qt::AlignLeft | Qt::AlignVCenter,
                             ui::elidedLine(smallMetrics, *action.description, textWidth));
        } else {
            painter.drawText(QRect(textLeft, row.top(), textWidth, row.height()),
                             Qt::AlignLeft | Qt::AlignVCenter, label);
        }
    }
}

// A press inside the list is the list's: it must not reach the overlay as a click outside.
void PaletteList::mousePressEvent(QMouseEvent *event) {
    event->accept();
}

void PaletteList::mouseMoveEvent(QMouseEvent *event) {
    const int index = rowAt(event->position().toPoint());
    // Set directly rather than through setCurrent(), whose scrolling would shift the rows under
    // the pointer when it rests on a partly shown one. Off the rows, the last current row stays.
    if (index >= 0 && index != current_) {
        current_ = index;
        update();
    }
}

void PaletteList::mouseReleaseEvent(QMouseEvent *event) {
    if (event->button() != Qt::LeftButton)
        return;
    // The row under the pointer at release counts, wherever the press began.
    const int index = rowAt(event->position().toPoint());
    if (index >= 0)
        emit chosen(index);
}

void PaletteList::wheelEvent(QWheelEvent *event) {
    // A common wheel notch is 120, which scrolls one row; turning up is positive and lowers the
    // first row. The current row is left alone and may scroll out of view.
    const int steps = event->angleDelta().y() / 120;
    if (steps != 0)
        scrollTo(first_ - steps);
    // Accepted even at either end of the list, so the wheel does not pass on to a parent widget.
    event->accept();
}

}  // namespace commands
