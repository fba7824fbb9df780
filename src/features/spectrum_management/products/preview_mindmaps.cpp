/*
 * Loads a published product's mind map and shows it read-only with actions that depend on its
 * moderation status. refresh() handles the waiting and error states at once but queues a loaded
 * map, and showMap() checks it again before buildMap() creates the header, the map and its overlay
 * controls. Taps on nodes go to openNode(), which packs the shared map state into the arguments of
 * a preview page; the header action goes to openErrata(), which pushes the editor route. The map
 * on screen is remembered in shownMap_, so a refresh with the same state builds nothing.
 */
#include "features/spectrum_management/products/preview_mindmaps.h"

#include "features/spectrum_management/products/unpublish_confirm_dialog.h"
#include "lib/router/page_stack.h"
#include "lib/router/router.h"
#include "lib/ui/buttons.h"
#include "lib/ui/layout.h"
#include "protocol/features/spectrum/general/general.h"
#include "protocol/features/spectrum/production/production.h"
#include "services/config/app_routes.h"
#include "services/config/route_providers.h"
#include "services/node_editing/content_init_args.h"
#include "shared/mindmap/model/non_edit_mind_map_state.h"
#include "shared/mindmap/views/mindmap_view.h"
#include "shared/mindmap/views/show_index.h"
#include "shared/node_content/preview/preview_node_page.h"
#include "widgets/shared/app_controls.h"
#include "widgets/shared/shown_body.h"

#include <QCoro/QCoroTask>
#include <QTimer>
#include <QVBoxLayout>

namespace spectrum_management {

namespace {

// Distance in pixels between the overlay controls and the body's edges. In a body of 800 by 600, a
// 100 by 40 switch lands at x = 800 - 16 - 100 = 684 and y = 600 - 16 - 40 = 544.
constexpr int cornerInset = 16;

// The map over the whole body, the sibling-order switch in the bottom-right corner and an
// optional action in the bottom-left one.
class PreviewBody : public QWidget {
public:
    using QWidget::QWidget;

    // Call this before the body gets its size: it sets the stacking order, but positions come from
    // resizeEvent. The map covers the whole body, so the controls must be raised above it to be
    // seen and clicked. bottomRight is required, bottomLeft may be null.
    void setParts(QWidget *map, QWidget *bottomRight, QWidget *bottomLeft) {
        map_ = map;
        bottomRight_ = bottomRight;
        bottomLeft_ = bottomLeft;
        bottomRight_->raise();
        if (bottomLeft_)
            bottomLeft_->raise();
    }

protected:
    void resizeEvent(QResizeEvent *) override {
        // A resize can arrive before setParts(); the three parts are set together, so testing the
        // map also covers bottomRight_.
        if (!map_)
            return;
        map_->setGeometry(rect());
        const QSize right = bottomRight_->sizeHint();
        bottomRight_->setGeometry(width() - cornerInset - right.width(),
                                  height() - cornerInset - right.height(), right.width(),
                                  right.height());
        if (bottomLeft_) {
            const QSize left = bottomLeft_->sizeHint();
            bottomLeft_->setGeometry(cornerInset, height() - cornerInset - left.height(),
                                     left.width(), left.height());
        }
    }

private:
    QWidget *map_ = nullptr;
    QWidget *bottomRight_ = nullptr;
    QWidget *bottomLeft_ = nullptr;
};

bool allowsErrata(protocol::ModerationStatus status) {
    return status == protocol::ModerationStatus::passed ||
           status == protocol::ModerationStatus::suspiciousPass;
}

// The flows of the product's spectrum, else of the map's spectrum, else none.
QList<node_editing::ConstFlowPtr> previewFlows(const mindmap::NonEditMindMapState &map) {
    const protocol::Spectrum *fromProduct = map.product ? map.product->spectrum.get() : nullptr;
    // The first spectrum that has a flow list wins, even if that list is empty; the map's spectrum
    // is consulted just when the product's is null or has no list at all.
    for (const protocol::Spectrum *spectrum : {fromProduct, map.spectrum.get()})
        if (spectrum && spectrum->solutionFlows)
            return QList<node_editing::ConstFlowPtr>(spectrum->solutionFlows->begin(),
                                                     spectrum->solutionFlows->end());
    return {};
}

}  // namespace

PreviewMindmaps::PreviewMindmaps(std::int64_t spectrumProductId, QWidget *parent)
    : QWidget(parent)
    , spectrumProductId_(spectrumProductId)
    , consumer_(this, [this] { refresh(); }) {
    setObjectName(QStringLiteral("PreviewMindmaps"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    // The provider scope is the page stack's, reached once the page stands in it.
    QTimer::singleShot(0, this, [this] { refresh(); });
}

mindmap::MindmapView *PreviewMindmaps::mapView() const {
    return map_;
}

mindmap::ShowIndex *PreviewMindmaps::showIndex() const {
    return showIndex_;
}

ui::Button *PreviewMindmaps::errataButton() const {
    return errata_;
}

ui::Button *PreviewMindmaps::unpublishButton() const {
    return unpublish_;
}

// Replaces the body. For data the control pointers are left alone, because buildMap() has already
// pointed them at the new widgets by the time this runs; for the other kinds they are cleared at
// once, since the old widgets live on until deleteLater takes effect and a QPointer would still
// return them.
void PreviewMindmaps::display(Shown kind, QWidget *view) {
    if (shown_)
        shown_->deleteLater();
    if (kind != Shown::data) {
        map_ = nullptr;
        showIndex_ = nullptr;
        errata_ = nullptr;
        unpublish_ = nullptr;
    }
    shown_ = view;
    shownKind_ = kind;
    layout()->addWidget(view);
}

void PreviewMindmaps::refresh() {
    const auto &value = consumer_.watch(productMindMapProvider(spectrumProductId_));
    if (app::showPendingValue(
            value, value.hasData(), shownKind_, Shown::error, Shown::loading,
            [this] {
                consumer_.container().invalidate(productMindMapProvider(spectrumProductId_));
            },
            [this](Shown kind, QWidget *view) { display(kind, view); })) {
        // Gives up the page's hold on the old state, so that it is not kept alive behind a spinner
        // or an error view.
        shownMap_.reset();
        return;
    }
    const ProductMindMap &map = *value.value();
    // Compares the shared pointers, not the contents: a newly loaded state is shown again even if
    // it holds the same map.
    if (shownKind_ == Shown::data && shownMap_ == map)
        return;
    // Built on the next turn: the map's own views start watching as they are made, which must
    // not happen while this page updates.
    QMetaObject::invokeMethod(
        this, [this, map] { showMap(map); }, Qt::QueuedConnection);
}

// Runs a turn after refresh() queued it, when the provider may hold something else or several
// calls may be waiting for the same map. A map that is no longer the provider's value is dropped,
// and the second of two equal calls finds the map already shown.
void PreviewMindmaps::showMap(const ProductMindMap &map) {
    const auto &value = consumer_.container().read(productMindMapProvider(spectrumProductId_));
    const bool current = value.hasData() && *value.value() == map;
    if (!current || (shownKind_ == Shown::data && shownMap_ == map))
        return;
    shownMap_ = map;
    // The new view is fully built before display() lets go of the old one, so errors or spinners
    // stay up until the map is ready.
    display(Shown::data, buildMap(map));
}

// Needs a map whose product is set. It also assigns the four control pointers, with null for an
// action the product does not get, so the accessors match the view that is about to be shown.
QWidget *PreviewMindmaps::buildMap(const ProductMindMap &map) {
    const protocol::SpectrumProduct &product = *map->product;
    // Parented at once: the map and the switch read the page's provider scope as they are made.
    auto *scaffold = new ui::Scaffold(this);
    auto *header = new ui::Header(QStringLiteral("预览已发布题谱"));
    header->addLeading(new app::FBackButton());
    errata_ = nullptr;
    if (product.id && allowsErrata(product.moderationStatus)) {
        errata_ = new ui::Button(QStringLiteral("发布勘误"), ui::ButtonVariant::outline);
        QObject::connect(errata_, &QAbstractButton::clicked, this,
                         [this, map] { openErrata(map); });
        header->addTrailing(errata_);
    }
    scaffold->setHeader(header);

    auto *body = new PreviewBody(scaffold);
    // The builder and its tap handlers stay with the map view, so they hold the state weakly and
    // do not prolong its life; a tap after the state is gone does nothing. A successful lock keeps
    // it alive for the length of openNode().
    const std::weak_ptr<const mindmap::NonEditMindMapState> weak = map;
    const mindmap::NodeBuilder builder = [this, weak](QWidget *, const mindmap::NodePtr &node,
                                                      const mindmap::NodePtr &) {
        mindmap::NodeButton button(node);
        button.onTap = [this, weak](const mindmap::NodeButton::NodePtr &tapped) {
            if (const auto held = weak.lock())
                openNode(held, tapped);
        };
        return button;
    };
    map_ = new mindmap::MindmapView(map->index, mindmap::MindmapType::preview, builder, body);
    showIndex_ = new mindmap::ShowIndex(body);
    unpublish_ = nullptr;
    // A rejected status is not among those allowsErrata() accepts, so a product gets one of the
    // two actions or neither, and without an id it gets neither.
    if (product.id && product.moderationStatus == protocol::ModerationStatus::rejected) {
        unpublish_ =
            new ui::Button(QStringLiteral("修改并重新发布"), ui::ButtonVariant::destructive, body);
        // The id is copied into the handler because product is a local reference that ends with
        // this method, long before a click.
        QObject::connect(unpublish_, &QAbstractButton::clicked, this, [this, id = *product.id] {
            QCoro::connect(showUnpublishConfirmDialog(this, id), this, [] {});
        });
    }
    body->setParts(map_, showIndex_, unpublish_);
    scaffold->setBody(body);
    return scaffold;
}

// Does nothing when the page stands in no router. The version sent along is that of the map the
// button was built for, so the errata editor is told which published version the user was looking
// at.
void PreviewMindmaps::openErrata(const ProductMindMap &map) {
    router::Router *router = router::PageStack::routerOf(this);
    if (!router)
        return;
    app::MindmapEditRouteExtra extra;
    extra.mode = app::MindmapEditorMode::errata;
    extra.spectrumProductId = spectrumProductId_;
    extra.publishedSpectrumVersion = map->spectrum->spectrumVersion;
    router->push(app::AppRoutes::mindmapErrataPath(spectrumProductId_), extra);
}

// Needs both the map's spectrum and its product, since the fallback id is evaluated even when the
// spectrum has one. With no spectrum id and a product record of 7 the result is 7; with neither it
// is 0.
void PreviewMindmaps::openNode(const ProductMindMap &map,
                               const std::shared_ptr<const protocol::ServerNode> &node) {
    auto args = std::make_shared<node_editing::ContentInitArgs>();
    // A spectrum without its id falls back on the product's record of it.
    args->spectrumId = map->spectrum->id.value_or(map->product->spectrumId.value_or(0));
    args->node = node;
    // Shares the state's lifetime: the preview page may outlive this one.
    args->index = node_editing::ConstIndexPtr(map, &map->index);
    args->initialProblemIndex = 0;
    args->viewerReadonly = false;
    args->contentSource = node_editing::ProblemContentSource::publishedProduct(spectrumProductId_);
    node_editing::PreviewFlowSource flows;
    // The list is a copy, so it does not depend on the container inside the spectrum it came from.
    flows.flows = previewFlows(*map);
    args->flowSource = std::move(flows);
    node_content::previewNode(std::move(args), this);
}

}  // namespace spectrum_management
