/*
 * Lays items out in lines that wrap at the available width. One routine, arrange(), both measures
 * and places, so the height reported to a parent layout and the positions given later follow the
 * same wrapping. Items that report themselves empty take neither room nor a gap. The layout owns
 * its items from addItem until takeAt hands them back.
 */
#include "lib/ui/flow_layout.h"

#include "lib/theme/theme.h"

#include <QWidget>

#include <algorithm>

namespace ui {

FlowLayout::FlowLayout(QWidget *parent, int spacing)
    : QLayout(parent) {
    setContentsMargins(0, 0, 0, 0);
    setSpacing(spacing);
}

FlowLayout::~FlowLayout() {
    // takeAt returns null once the list is empty, which ends the loop.
    while (QLayoutItem *item = takeAt(0))
        delete item;
}

void FlowLayout::addItem(QLayoutItem *item) {
    items_.append(item);
}

int FlowLayout::count() const {
    return int(items_.size());
}

QLayoutItem *FlowLayout::itemAt(int index) const {
    // value() gives null for an index out of range, which is how Qt's walks over a layout find its
    // end.
    return items_.value(index);
}

QLayoutItem *FlowLayout::takeAt(int index) {
    if (index < 0 || index >= items_.size())
        return nullptr;
    return items_.takeAt(index);
}

int FlowLayout::gap() const {
    return spacing() >= 0 ? spacing() : metrics::spacing;
}

int FlowLayout::heightForWidth(int width) const {
    // The rectangle's height can be 0 because arrange() reads only its width and position.
    return arrange(QRect(0, 0, width, 0), false);
}

QSize FlowLayout::sizeHint() const {
    // One line of everything: the width it would like, not the width it needs.
    int width = 0;
    int height = 0;
    int shown = 0;
    for (const QLayoutItem *item : items_) {
        if (item->isEmpty())
            continue;
        const QSize hint = item->sizeHint();
        width += hint.width() + (shown++ ? gap() : 0);
        height = std::max(height, hint.height());
    }
    const QMargins margins = contentsMargins();
    return QSize(width + margins.left() + margins.right(),
                 height + margins.top() + margins.bottom());
}

QSize FlowLayout::minimumSize() const {
    // The widest single item: narrower than that nothing can wrap any further.
    QSize size;
    for (const QLayoutItem *item : items_) {
        if (!item->isEmpty())
            size = size.expandedTo(item->minimumSize());
    }
    const QMargins margins = contentsMargins();
    return size + QSize(margins.left() + margins.right(), margins.top() + margins.bottom());
}

void FlowLayout::setGeometry(const QRect &rect) {
    QLayout::setGeometry(rect);
    arrange(rect, true);
}

void FlowLayout::setCentred(bool centred) {
    centred_ = centred;
    invalidate();
}

int FlowLayout::arrange(const QRect &rect, bool apply) const {
    const QRect area = rect.marginsRemoved(contentsMargins());
    // Items of the current line, placed once the line is complete (a centred line needs its
    // width and height first).
    struct Placed {
        QLayoutItem *item;
        QSize size;
    };
    QList<Placed> line;
    int lineWidth = 0;
    int lineHeight = 0;
    int y = area.y();
    const auto flush = [&] {
        if (apply) {
            int x = area.x() + (centred_ ? std::max(0, (area.width() - lineWidth) / 2) : 0);
            for (const Placed &placed : line) {
                const int top = centred_ ? y + (lineHeight - placed.size.height()) / 2 : y;
                placed.item->setGeometry(QRect(QPoint(x, top), placed.size));
                x += placed.size.width() + gap();
            }
        }
        line.clear();
    };
    for (QLayoutItem *item : items_) {
        if (item->isEmpty())
            continue;
        // An item wider than the area is cut to its width, so it fills a line instead of sticking
        // out.
        const QSize hint = item->sizeHint().boundedTo(QSize(area.width(), QWIDGETSIZE_MAX));
        // With width 100, gap 8 and items 40, 40 and 30, the first two make 88; the third would
        // make 126, so it starts a new line. The first item of a line never wraps, which avoids
        // blank lines.
        if (!line.isEmpty() && lineWidth + gap() + hint.width() > area.width()) {
            flush();
            y += lineHeight + gap();
            lineWidth = 0;
            lineHeight = 0;
        }
        lineWidth += (line.isEmpty() ? 0 : gap()) + hint.width();
        lineHeight = std::max(lineHeight, hint.height());
        line.append({item, hint});
    }
    // Only a following item triggers a flush in the loop, so the last line is still waiting here.
    flush();
    const QMargins margins = contentsMargins();
    // y already includes the top margin, so an empty layout comes to its two margins.
    return y + lineHeight - rect.y() + margins.bottom();
}

}  // namespace ui
