#pragma once

// The author's published products, "已发布题谱": a card per product with its moderation badge
// and a seat action; a tap opens the product's read-only preview.

#include "lib/state_widgets/consumer.h"
#include "services/products/production_spectrums.h"
#include "widgets/shared/shown_body.h"

#include <QPointer>
#include <QWidget>

#include <optional>

namespace spectrum_management {

class ProductGrid;

class ProductionSpectrumsPage : public QWidget {
    Q_OBJECT

public:
    explicit ProductionSpectrumsPage(QWidget *parent = nullptr);

    // Shown only once the products are loaded.
    ProductGrid *grid() const;

private:
    enum class Shown { nothing, loading, error, data };

    void refresh();
    QWidget *buildProducts(const QList<products::SpectrumProductPtr> &products);
    QWidget *buildCell(const products::SpectrumProductPtr &product);

    state::Consumer consumer_;
    // The products on screen: an equal state (the same records) leaves them.
    app::ShownBody<Shown, products::ProductionSpectrumsState> body_;
    QPointer<ProductGrid> grid_;
};

}  // namespace spectrum_management
