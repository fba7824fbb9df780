#pragma once

// Grids of spectrum cards: the author's published products, shared by the products page and the
// dashboard, and any list of cards (a learner's copies) on the same columns.

#include "shared/cards/card_grid.h"

#include <QList>
#include <QWidget>

#include <functional>
#include <memory>

namespace protocol {
struct SpectrumProduct;
}

namespace cards {
class SpectrumCard;
}

namespace spectrum_management {

using ProductPtr = std::shared_ptr<protocol::SpectrumProduct>;

// The standard cell: the product spectrum's card, centred and as tall as its row, with the
// caller's actions and tap, and the moderation badge 8 px from the card's top and right edges
// (the cell's, where the card fills it). The product must carry its spectrum.
class ProductCell : public QWidget {
    Q_OBJECT

public:
    static constexpr int badgeInset = 8;

    ProductCell(const ProductPtr &product, QList<QWidget *> actions = {},
                std::function<void()> onTap = {}, QWidget *parent = nullptr);

    QWidget *card() const;
    QWidget *badge() const { return badge_; }

    // As tall as the card asks for at the width.
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void placeBadge();

    cards::SpectrumCard *card_;
    QWidget *badge_;
};

// Cards in the columns of productGridLayout, in list order, each row as tall as its tallest
// card. A null cell stays empty.
class CardGrid : public cards::CardGrid {
    Q_OBJECT

public:
    explicit CardGrid(QList<QWidget *> cells, QWidget *parent = nullptr);

    QSize sizeHint() const override;
};

class ProductGrid : public CardGrid {
    Q_OBJECT

public:
    // The view of one product's cell; called only for products with an id and a spectrum.
    using CellBuilder = std::function<QWidget *(const ProductPtr &product)>;

    // Without a builder every cell is the standard one, without actions or tap. The cell of a
    // product without an id or a spectrum stays empty (null in cells()).
    explicit ProductGrid(QList<ProductPtr> products, CellBuilder buildCell = {},
                         QWidget *parent = nullptr);

    const QList<ProductPtr> &products() const { return products_; }

private:
    QList<ProductPtr> products_;
};

}  // namespace spectrum_management
