#pragma once

// Grids of spectrum cards: the author's published products, shared by the products page and the
// dashboard, and any list of cards (a learner's copies) on the same columns.

#include <QList>
#include <QWidget>

#include <functional>
#include <memory>

namespace protocol {
struct SpectrumProduct;
}

namespace spectrum_management {

using ProductPtr = std::shared_ptr<protocol::SpectrumProduct>;

// The standard cell: the product spectrum's card, centred and not stretched, with the
// caller's actions and tap, and the moderation badge 8 px from the cell's top and right edges.
// The product must carry its spectrum.
class ProductCell : public QWidget {
    Q_OBJECT

public:
    static constexpr int badgeInset = 8;

    ProductCell(const ProductPtr &product, QList<QWidget *> actions = {},
                std::function<void()> onTap = {}, QWidget *parent = nullptr);

    QWidget *card() const { return card_; }
    QWidget *badge() const { return badge_; }

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    QWidget *card_;
    QWidget *badge_;
};

// Cards in a fixed number of columns for the width (productGridLayout), in list order, as tall
// as its rows, so that a page scrolls it with whatever stands around it. A null cell stays empty.
class CardGrid : public QWidget {
    Q_OBJECT

public:
    explicit CardGrid(QList<QWidget *> cells, QWidget *parent = nullptr);

    const QList<QWidget *> &cells() const { return cells_; }
    int columns() const;
    // Each cell's place at the current width.
    QRect cellRect(int index) const;

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return {0, 0}; }

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    QRect cellRectAt(int index, int width) const;
    void placeCells();

    QList<QWidget *> cells_;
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
