/*
 * Places widgets in rows by working out rectangles from a width alone. The height for a width, the
 * lookup of one cell and the real placement all take their numbers from cellRects, so they agree
 * with each other. The column rule is asked anew each time and must be callable. Resizes and
 * layout requests, the grid's own or a cell's, end in placeCells.
 */
#include "shared/cards/card_grid.h"

#include "shared/cards/spectrum_card.h"

#include <QEvent>

#include <algorithm>
#include <cmath>

namespace cards {

namespace {

// The cell's card: the cell itself, or a card the cell holds directly.
SpectrumCard *cardOfCell(QWidget *cell) {
    if (auto *card = qobject_cast<SpectrumCard *>(cell))
        return card;
    return cell->findChild<SpectrumCard *>(QString(), Qt::FindDirectChildrenOnly);
}

}  // namespace

int cardCellHeight(const QWidget *cell, int width) {
    if (const SpectrumCard *card = cardOfCell(const_cast<QWidget *>(cell)))
        return card->contentHeightFor(width);
    if (cell->hasHeightForWidth())
        return cell->heightForWidth(width);
    return cell->sizeHint().height();
}

CardGrid::CardGrid(QList<QWidget *> cells, GridColumnRule rule, QWidget *parent)
    : QWidget(parent)
    , cells_(std::move(cells))
    , rule_(std::move(rule)) {
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    for (QWidget *cell : cells_)
        if (cell) {
            cell->setParent(this);
            // A card's new height (its picture arrived) reaches the cell that holds it.
            cell->installEventFilter(this);
            // The cell is stretched to its row's height, so the card in it has to spread over that
            // height as well.
            if (SpectrumCard *card = cardOfCell(cell))
                card->fillHeight();
        }
}

int CardGrid::columns() const {
    return rule_(width()).columns;
}

QList<QRect> CardGrid::cellRects(int width) const {
    const GridColumns layout = rule_(width);
    // The loop below advances by this count; a rule answering 0 would keep it on the same cell
    // forever.
    const int columns = std::max(1, layout.columns);
    QList<QRect> rects;
    rects.reserve(cells_.size());
    int top = 0;
    for (int first = 0; first < cells_.size(); first += columns) {
        const int last = std::min(int(cells_.size()), first + columns);
        QList<QRect> row;
        int height = 0;
        for (int index = first; index < last; ++index) {
            // Both edges are rounded from the exact position, so fractions do not add up along the
            // row. With left 0, cell width 100.5 and spacing 16, the first cell spans 0 to 101 and
            // the second 117 to 217.
            const double x = layout.left + (index - first) * (layout.cellWidth + layout.spacing);
            const int left = int(std::round(x));
            const int right = int(std::round(x + layout.cellWidth));
            row.push_back(QRect(left, top, right - left, 0));
            if (const QWidget *cell = cells_[index])
                height = std::max(height, cardCellHeight(cell, right - left));
        }
        for (QRect &rect : row) {
            // The row's height is known only after its last cell is measured, so the rectangles
            // wait with height 0 until then.
            rect.setHeight(height);
            rects.push_back(rect);
        }
        top += height + layout.spacing;
    }
    return rects;
}

QRect CardGrid::cellRect(int index) const {
    // An index outside the list gives a null rectangle.
    return cellRects(width()).value(index);
}

int CardGrid::heightForWidth(int width) const {
    const QList<QRect> rects = cellRects(width);
    // QRect's bottom is the last row of pixels inside, hence the 1. Two rows of height 100 with
    // spacing 16 end at 215, which makes 216; no spacing follows the last row.
    return rects.isEmpty() ? 0 : rects.last().bottom() + 1;
}

QSize CardGrid::sizeHint() const {
    const int width = 800;
    return {width, heightForWidth(width)};
}

bool CardGrid::eventFilter(QObject *watched, QEvent *event) {
    if (event->type() == QEvent::LayoutRequest) {
        // The parent learns that the wanted height may have changed, and the cells move at once,
        // even if the grid itself keeps its size.
        updateGeometry();
        placeCells();
    }
    return QWidget::eventFilter(watched, event);
}

bool CardGrid::event(QEvent *event) {
    // A card whose picture arrived asks for another height: its row follows.
    if (event->type() == QEvent::LayoutRequest) {
        updateGeometry();
        placeCells();
    }
    return QWidget::event(event);
}

void CardGrid::resizeEvent(QResizeEvent *event) {
    QWidget::resizeEvent(event);
    placeCells();
}

void CardGrid::placeCells() {
    const QList<QRect> rects = cellRects(width());
    for (int i = 0; i < cells_.size(); ++i)
        if (QWidget *cell = cells_[i])
            cell->setGeometry(rects[i]);
}

}  // namespace cards
