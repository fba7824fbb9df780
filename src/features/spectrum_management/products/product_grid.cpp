#include "features/spectrum_management/products/product_grid.h"

#include "features/spectrum_management/products/product_grid_layout.h"
#include "protocol/features/spectrum/general/general.h"
#include "protocol/features/spectrum/production/production.h"
#include "shared/cards/moderation_badge.h"
#include "shared/cards/spectrum_card.h"

#include <QVBoxLayout>

#include <cmath>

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
    // Over the card, outside the layout.
    badge_->setParent(this);
    badge_->raise();
}

void ProductCell::resizeEvent(QResizeEvent *event) {
    QWidget::resizeEvent(event);
    const QSize size = badge_->sizeHint();
    badge_->setGeometry(width() - badgeInset - size.width(), badgeInset, size.width(),
                        size.height());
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
        cells.push_back(cell);
    }
    return cells;
}

}  // namespace

CardGrid::CardGrid(QList<QWidget *> cells, QWidget *parent)
    : QWidget(parent)
    , cells_(std::move(cells)) {
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    for (QWidget *cell : cells_)
        if (cell)
            cell->setParent(this);
}

int CardGrid::columns() const {
    return productGridLayout(width()).columns;
}

QRect CardGrid::cellRectAt(int index, int width) const {
    const ProductGridLayout layout = productGridLayout(width);
    const int cellHeight = int(std::floor(layout.cellWidth / layout.cellAspect));
    const int row = index / layout.columns;
    const double x = layout.left + (index % layout.columns) * (layout.cellWidth + layout.spacing);
    const int left = int(std::round(x));
    const int right = int(std::round(x + layout.cellWidth));
    return QRect(left, row * (cellHeight + layout.spacing), right - left, cellHeight);
}

QRect CardGrid::cellRect(int index) const {
    return cellRectAt(index, width());
}

int CardGrid::heightForWidth(int width) const {
    if (cells_.isEmpty())
        return 0;
    return cellRectAt(int(cells_.size()) - 1, width).bottom() + 1;
}

QSize CardGrid::sizeHint() const {
    const int width = ProductGridLayout::minCellWidth;
    return {width, heightForWidth(width)};
}

void CardGrid::resizeEvent(QResizeEvent *event) {
    QWidget::resizeEvent(event);
    placeCells();
}

void CardGrid::placeCells() {
    for (int i = 0; i < cells_.size(); ++i)
        if (QWidget *cell = cells_[i])
            cell->setGeometry(cellRectAt(i, width()));
}

ProductGrid::ProductGrid(QList<ProductPtr> products, CellBuilder buildCell, QWidget *parent)
    : CardGrid(productCells(products, buildCell), parent)
    , products_(std::move(products)) {
    setObjectName(QStringLiteral("ProductGrid"));
}

}  // namespace spectrum_management
