#pragma once

// One published product's drill-down statistics ("/data/author/:spectrumProductId"): a chart
// and a pair list over the same fetched value, whose targets open a read-only node preview.

#include "lib/state_widgets/consumer.h"

#include <QWidget>

#include <cstdint>
#include <memory>
#include <optional>

class QStackedLayout;

namespace protocol {
struct ServerNode;
struct Spectrum;
struct SpectrumProduct;
}  // namespace protocol

namespace ui {
class Header;
class Tabs;
}  // namespace ui

namespace spectrum_management {

class DrillChartView;
class DrillTreeOverview;

class AuthorSpectrumDataDetailPage : public QWidget {
    Q_OBJECT

public:
    explicit AuthorSpectrumDataDetailPage(std::shared_ptr<protocol::SpectrumProduct> product,
                                          QWidget *parent = nullptr);

    const std::shared_ptr<protocol::SpectrumProduct> &product() const { return product_; }
    ui::Header *header() const { return header_; }
    // None when the product has no spectrum to show ("题谱数据异常").
    ui::Tabs *tabs() const { return tabs_; }

    // What both tabs show.
    enum class Shown { none, loading, error, empty, data };
    Shown shown() const { return shown_; }
    // The tab's view for the shown value (spinner, error, notice, chart or list); null without
    // tabs.
    QWidget *chartTabContent() const { return chartContent_; }
    QWidget *pairTabContent() const { return pairContent_; }
    DrillChartView *chart() const { return chart_; }
    DrillTreeOverview *pairList() const { return pairList_; }

private:
    void refresh();
    void display(Shown kind, QWidget *chartTab, QWidget *pairTab);
    void _openPreview(QWidget *context, const std::shared_ptr<protocol::ServerNode> &node,
                      const std::shared_ptr<protocol::Spectrum> &spectrum,
                      std::optional<std::int64_t> spectrumProductId);

    std::shared_ptr<protocol::SpectrumProduct> product_;
    state::Consumer consumer_;
    ui::Header *header_ = nullptr;
    ui::Tabs *tabs_ = nullptr;
    QStackedLayout *chartStack_ = nullptr;
    QStackedLayout *pairStack_ = nullptr;
    Shown shown_ = Shown::none;
    QWidget *chartContent_ = nullptr;
    QWidget *pairContent_ = nullptr;
    DrillChartView *chart_ = nullptr;
    DrillTreeOverview *pairList_ = nullptr;
};

}  // namespace spectrum_management
