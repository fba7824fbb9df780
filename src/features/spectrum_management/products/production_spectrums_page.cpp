/*
 * Shows the published products as a scrolling grid that follows productionSpectrumsProvider. The
 * first refresh starts watching the provider, and later ones put an error, progress or the product
 * view into the shown body. Each cell gets a seat button and a tap that opens the preview route.
 */
#include "features/spectrum_management/products/production_spectrums_page.h"

#include "features/spectrum_management/products/product_grid.h"
#include "lib/router/page_stack.h"
#include "lib/router/router.h"
#include "lib/ui/buttons.h"
#include "lib/ui/layout.h"
#include "lib/ui/overlays.h"
#include "lib/ui/progress.h"
#include "protocol/features/spectrum/production/production.h"
#include "services/config/app_routes.h"
#include "shared/seats/seat_grant_dialog.h"
#include "widgets/shared/app_controls.h"

#include <QCoro/QCoroTask>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

namespace spectrum_management {

namespace {

constexpr int pagePadding = 16;

}  // namespace

ProductionSpectrumsPage::ProductionSpectrumsPage(QWidget *parent)
    : QWidget(parent)
    , consumer_(this, [this] { refresh(); })
    , body_(this) {
    setObjectName(QStringLiteral("ProductionSpectrumsPage"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    // The provider scope is the page stack's, reached once the page stands in it.
    QTimer::singleShot(0, this, [this] { refresh(); });
}

// Null until the first products are built and again while an error or progress stands in their
// place.
ProductGrid *ProductionSpectrumsPage::grid() const {
    return grid_;
}

// Runs once after construction and again from the consumer's callback. Retrying after an error
// invalidates the provider, which makes it load afresh.
void ProductionSpectrumsPage::refresh() {
    const auto &value = consumer_.watch(products::productionSpectrumsProvider);
    if (body_.showErrorOrProgress(value, value.hasData(), Shown::error, Shown::loading, [this] {
            consumer_.container().invalidate(products::productionSpectrumsProvider);
        })) {
        // The products are no longer on screen, so grid() must not hand out their old grid.
        grid_ = nullptr;
        return;
    }
    body_.showState(Shown::data, *value.value(),
                    [this](const products::ProductionSpectrumsState &state) {
                        return buildProducts(state.spectrumProds());
                    });
}

// Builds the whole view, header included, and records the new grid in grid_ for grid().
QWidget *ProductionSpectrumsPage::buildProducts(const QList<products::SpectrumProductPtr> &list) {
    auto *scaffold = new ui::Scaffold();
    auto *header = new ui::Header(QStringLiteral("已发布题谱"));
    header->addLeading(new app::FBackButton());
    scaffold->setHeader(header);

    grid_ = new ProductGrid(list, [this](const ProductPtr &product) { return buildCell(product); });
    auto *content = new QWidget();
    content->setAutoFillBackground(false);
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(pagePadding, pagePadding, pagePadding, pagePadding);
    column->addWidget(grid_);
    // Takes the spare height, so a few rows stay at the top instead of spreading over the page.
    column->addStretch(1);
    auto *scroll = new QScrollArea();
    scroll->setFrameShape(QFrame::NoFrame);
    // The content follows the viewport's width, which lets the grid choose its columns anew when
    // the window changes; without it the content would keep its own width.
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->viewport()->setAutoFillBackground(false);
    scroll->setWidget(content);
    scaffold->setBody(scroll);
    return scaffold;
}

QWidget *ProductionSpectrumsPage::buildCell(const products::SpectrumProductPtr &product) {
    auto *seatButton = new ui::IconButton(ui::IconKind::groupAdd);
    seatButton->setObjectName(QStringLiteral("manageSeats"));
    new ui::Tooltip(seatButton, QStringLiteral("管理席位"));
    // The lambda holds the product by shared pointer, so it outlives a reload of the list for as
    // long as the button exists.
    QObject::connect(seatButton, &QAbstractButton::clicked, this, [this, product] {
        // Not awaited: the page has nothing to do once the dialog closes.
        QCoro::connect(seats::showSeatGrantDialog(this, product), this, [] {});
    });
    // Safe to dereference only because ProductGrid calls the builder just for products with an id.
    const std::int64_t id = *product->id;
    const auto openPreview = [this, id] {
        // Looked up at the tap, not when the cell is built; without a router the tap does nothing.
        if (router::Router *router = router::PageStack::routerOf(this))
            router->push(app::AppRoutes::previewMindmapPath(id));
    };
    return new ProductCell(product, {seatButton}, openPreview);
}

}  // namespace spectrum_management
