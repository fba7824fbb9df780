/*
 * Turns products into card widgets and sets them out in centred columns. ProductGrid makes one
 * cell per product through productCells, then passes the cells to CardGrid, which asks
 * productGridLayout for the columns at a given width. ProductCell wraps a spectrum card and keeps
 * the moderation badge on its tap area, moving it whenever that area is resized.
 */
#include "features/spectrum_management/products/product_grid.h"

#include "features/spectrum_management/products/product_grid_layout.h"
#include "protocol/features/spectrum/general/general.h"
#include "protocol/features/spectrum/production/production.h"
#include "shared/cards/moderation_badge.h"
#include "shared/cards/spectrum_card.h"

#include <QEvent>
#include <QVBoxLayout>

#include <algorithm>

namespace spectrum_management {

// ---- The standard cell -------------------------------------------------------------------

ProductCell::ProductCell(const ProductPtr &product, QList<QWidget *> actions,
                         std::function<void()> onTap, QWidget *parent)
    : QWidget(parent)
    , card_(new cards::SpectrumCard(product->spectrum, std::move(actions), false, std::move(onTap)))
    , badge_(new cards::ModerationBadge(product->moderationStatus)) {
    setObjectName(QStringLiteral("ProductCell"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(card_);
    // Over the card itself, not the cell: a cell may be wider than the card it centres, and the
    // badge must stand on the card whatever the width.
    QWidget *tapArea = card_->tapArea();
    // The badge was created without a parent; from here the tap area owns it and its coordinates
    // are relative to that area.
    badge_->setParent(tapArea);
    badge_->raise();
    tapArea->installEventFilter(this);
}

QWidget *ProductCell::card() const {
    return card_;
}

int ProductCell::heightForWidth(int width) const {
    return card_->contentHeightFor(width);
}

// Only observes: the event still goes on to the tap area, which needs it for its own layout.
bool ProductCell::eventFilter(QObject *watched, QEvent *event) {
    if (watched == card_->tapArea() && event->type() == QEvent::Resize)
        placeBadge();
    return QWidget::eventFilter(watched, event);
}

void ProductCell::placeBadge() {
    const QWidget *tapArea = card_->tapArea();
    // On a card narrower than the badge and its inset the badge still keeps to the card.
    const int width = std::min(badge_->sizeHint().width(), tapArea->width());
    // With a tap area of 100 and a badge of 60, x is 100 - 8 - 60 = 32. With an area of 50 the
    // width is cut to 50 and x would be -8, so it is held at 0.
    const int x = std::max(0, tapArea->width() - badgeInset - width);
    badge_->setGeometry(x, badgeInset, width, badge_->sizeHint().height());
}

// ---- The grid ----------------------------------------------------------------------------

namespace {

QList<QWidget *> productCells(const QList<ProductPtr> &products,
                              const ProductGrid::CellBuilder &buildCell) {
    QList<QWidget *> cells;
    for (const ProductPtr &product : products) {
        QWidget *cell = nullptr;
        if (product && product->id && product->spectrum)
            cell = buildCell ? buildCell(product) : new ProductCell(product);
        // A null is stored too, so a cell's index stays that of its product.
        cells.push_back(cell);
    }
    return cells;
}

}  // namespace

CardGrid::CardGrid(QList<QWidget *> cells, QWidget *parent)
    : cards::CardGrid(
          std::move(cells),
          [](int width) {
              const ProductGridLayout layout = productGridLayout(width);
              return cards::GridColumns{layout.columns, layout.cellWidth, layout.left,
                                        layout.spacing};
          },
          parent) {}

// The hint is one column at the narrowest cell width, 332, with the height the cards need there.
QSize CardGrid::sizeHint() const {
    const int width = ProductGridLayout::minCellWidth;
    return {width, heightForWidth(width)};
}

// The base is initialised before products_, so the cells are built from the list before it is
// moved away. The builder is used only during construction.
ProductGrid::ProductGrid(QList<ProductPtr> products, CellBuilder buildCell, QWidget *parent)
    : CardGrid(productCells(products, buildCell), parent)
    , products_(std::move(products)) {
    setObjectName(QStringLiteral("ProductGrid"));
}

}  // namespace spectrum_management
