/*
 * Shows one product's drill-down statistics in two tabs that change together. Once the page stands
 * in the widget tree, refresh() watches the provider for the product's spectrum id and turns the
 * value's state into a pair of views, which display() puts into the two stacks. A tap in the pair
 * list leads on to a node preview. For an unusable product the tabs are not built, and refresh()
 * relies on that null pointer to do nothing.
 */
#include "features/spectrum_management/statistics/author_spectrum_data_detail_page.h"

#include "features/spectrum_management/statistics/author_data_drill_stats.h"
#include "features/spectrum_management/statistics/drill_chart_view.h"
#include "features/spectrum_management/statistics/drill_views.h"
#include "features/spectrum_management/statistics/student_progress_views.h"
#include "lib/ui/layout.h"
#include "lib/ui/plain_label.h"
#include "lib/ui/tabs.h"
#include "lib/ui/theme.h"
#include "protocol/features/spectrum/analytics/analytics.h"
#include "protocol/features/spectrum/general/general.h"
#include "protocol/features/spectrum/production/production.h"
#include "services/core/errors/error_text.h"
#include "services/node_editing/content_init_args.h"
#include "shared/node_content/preview/preview_node_page.h"
#include "widgets/shared/app_controls.h"
#include "widgets/shared/centred_progress.h"
#include "widgets/shared/shown_body.h"

#include <QPointer>
#include <QScrollArea>
#include <QStackedLayout>
#include <QTimer>
#include <QVBoxLayout>

namespace spectrum_management {

namespace {

const QString drillPreviewTag = QStringLiteral("AuthorSpectrumDataDetailPage._openPreview");

QWidget *drillPageNotice(const QString &text) {
    auto *label = new ui::ToneLabel(text, ui::LabelTone::muted);
    label->setAlignment(Qt::AlignCenter);
    return label;
}

// A tab's content inside the page's margins, at the top of its scroll area.
QScrollArea *drillPagePadded(QWidget *view) {
    auto *content = new QWidget();
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(ui::space::xl, ui::space::lg, ui::space::xl, ui::space::xl);
    column->addWidget(view);
    column->addStretch(1);
    return ui::verticalScrollArea(content);
}

}  // namespace

AuthorSpectrumDataDetailPage::AuthorSpectrumDataDetailPage(
    std::shared_ptr<protocol::SpectrumProduct> product, QWidget *parent)
    : QWidget(parent)
    , product_(std::move(product))
    , consumer_(this, [this] { refresh(); }) {
    setObjectName(QStringLiteral("AuthorSpectrumDataDetailPage"));
    auto *scaffold = new ui::Scaffold();
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(scaffold);
    // refresh() dereferences the product and its spectrum id without checking them. This test,
    // with the early return below that leaves tabs_ null, is what makes that valid.
    const bool usable = product_ && product_->spectrum && product_->spectrumId;
    header_ = new ui::Header(usable ? product_->spectrum->spectrumName : QString());
    header_->addLeading(new app::FBackButton());
    scaffold->setHeader(header_);
    if (!usable) {
        scaffold->setBody(drillPageNotice(QStringLiteral("题谱数据异常")));
        return;
    }
    tabs_ = new ui::Tabs();
    auto *chartTab = new QWidget();
    chartStack_ = new QStackedLayout(chartTab);
    auto *pairTab = new QWidget();
    pairStack_ = new QStackedLayout(pairTab);
    tabs_->addTab(QStringLiteral("统计图"), chartTab);
    tabs_->addTab(QStringLiteral("Vorlin概览"), pairTab);
    tabs_->setCurrentIndex(0);
    scaffold->setBody(tabs_);
    // The provider scope is the page stack's, reached once the page stands in it.
    QTimer::singleShot(0, this, [this] { refresh(); });
}

// Takes one new view per tab; the same widget cannot serve both, as it can stand in one stack
// only. The old views go through deleteLater(), so a handler still running in one of them, such as
// the retry button's, can finish first.
void AuthorSpectrumDataDetailPage::display(Shown kind, QWidget *chartTab, QWidget *pairTab) {
    for (QWidget *old : {chartContent_, pairContent_})
        if (old)
            old->deleteLater();
    shown_ = kind;
    // These point into the contents being discarded, so they are cleared for every kind of view;
    // refresh() sets them again for data alone.
    chart_ = nullptr;
    pairList_ = nullptr;
    chartContent_ = chartTab;
    pairContent_ = pairTab;
    chartStack_->addWidget(chartTab);
    chartStack_->setCurrentWidget(chartTab);
    pairStack_->addWidget(pairTab);
    pairStack_->setCurrentWidget(pairTab);
}

void AuthorSpectrumDataDetailPage::refresh() {
    if (!tabs_)
        return;
    const auto &value = consumer_.watch(authorDataDrillStatsProvider(*product_->spectrumId));
    // Invalidating drops the held result, so the request runs again, and the watch above brings
    // the new state back to refresh().
    const auto retry = [this] {
        consumer_.container().invalidate(authorDataDrillStatsProvider(*product_->spectrumId));
    };
    // Both tabs show the same state: the second view is made like the first.
    if (app::showPendingValue(value, value.hasData(), shown_, Shown::error, Shown::loading, retry,
                              [&](Shown kind, QWidget *view) {
                                  display(
                                      kind, view,
                                      kind == Shown::error
                                          ? app::asyncErrorView(value.error(), value.stack(), retry)
                                          : app::asyncProgressView());
                              }))
        return;
    // Reached only with data present, since the pending and error states have returned above. The
    // pointer inside may still be null, which counts as empty.
    const std::shared_ptr<protocol::DrillDownStats> stats = *value.value();
    if (!stats || stats->edges.isEmpty()) {
        // A repeated empty result keeps the notices already shown. Data gets new views each time,
        // because the chart and the list copy their edges at construction.
        if (shown_ != Shown::empty)
            display(Shown::empty, drillPageNotice(QStringLiteral("暂无下钻数据")),
                    drillPageNotice(QStringLiteral("暂无下钻数据")));
        return;
    }
    const auto spectrum = product_->spectrum;
    const auto productId = product_->id;
    auto *chart = new DrillChartView(spectrum, stats);
    // The list holds this callback, so it keeps a guarded pointer to the page, and its own copies
    // of the spectrum and the product id.
    QPointer<AuthorSpectrumDataDetailPage> page(this);
    auto *list =
        new DrillTreeOverview(spectrum, stats, [page, spectrum, productId](const auto &node) {
            if (page)
                page->_openPreview(page, node, spectrum, productId);
        });
    display(Shown::data, drillPagePadded(chart), drillPagePadded(list));
    // Must follow display(), which resets both pointers.
    chart_ = chart;
    pairList_ = list;
}

void AuthorSpectrumDataDetailPage::_openPreview(QWidget *context,
                                                const std::shared_ptr<protocol::ServerNode> &node,
                                                const std::shared_ptr<protocol::Spectrum> &spectrum,
                                                std::optional<std::int64_t> spectrumProductId) {
    // Without arguments for this node there is nothing to preview, and the tap has no effect.
    auto args = spectrumPreviewArgs(context, node, spectrum, drillPreviewTag);
    if (!args)
        return;
    args->viewerReadonly = false;
    // This is the product's own id, not the spectrum id that keys the statistics; mixing them up
    // would address another record.
    if (spectrumProductId)
        args->contentSource =
            node_editing::ProblemContentSource::publishedProduct(*spectrumProductId);
    node_content::previewNode(std::move(args), context);
}

}  // namespace spectrum_management
