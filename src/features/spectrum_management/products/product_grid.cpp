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

ProductGrid::ProductGrid(QList<ProductPtr> products, CellBuilder buildCell, QWidget *parent)
    : QWidget(parent)
    , products_(std::move(products)) {
    setObjectName(QStringLiteral("ProductGrid"));
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    for (const ProductPtr &product : products_) {
        QWidget *cell = nullptr;
        if (product && product->id && product->spectrum)
            cell = buildCell ? buildCell(product) : new ProductCell(product);
        if (cell)
            cell->setParent(this);
        cells_.push_back(cell);
    }
}

int ProductGrid::columns() const {
    return productGridLayout(width()).columns;
}

QRect ProductGrid::cellRectAt(int index, int width) const {
    const ProductGridLayout layout = productGridLayout(width);
    const int cellHeight = int(std::floor(layout.cellWidth / layout.cellAspect));
    const int row = index / layout.columns;
    const double x = layout.left + (index % layout.columns) * (layout.cellWidth + layout.spacing);
    const int left = int(std::round(x));
    const int right = int(std::round(x + layout.cellWidth));
    return QRect(left, row * (cellHeight + layout.spacing), right - left, cellHeight);
}

QRect ProductGrid::cellRect(int index) const {
    return cellRectAt(index, width());
}

int ProductGrid::heightForWidth(int width) const {
    if (products_.isEmpty())
        return 0;
    return cellRectAt(int(products_.size()) - 1, width).bottom() + 1;
}

QSize ProductGrid::sizeHint() const {
    const int width = ProductGridLayout::minCellWidth;
    return {width, heightForWidth(width)};
}

void ProductGrid::resizeEvent(QResizeEvent *event) {
    QWidget::resizeEvent(event);
    placeCells();
}

void ProductGrid::placeCells() {
    for (int i = 0; i < cells_.size(); ++i)
        if (QWidget *cell = cells_[i])
            cell->setGeometry(cellRectAt(i, width()));
}

}  // namespace spectrum_management
