#pragma once

// The dashboard's "消费统计" tab: balance, recharges and spending; the spending by type as a ring
// and as bars, with a legend; and the latest transactions. A plain view of what the dashboard
// loaded.

#include <QList>
#include <QWidget>

#include <memory>

class QChartView;
class QPieSeries;

namespace protocol {
struct ConsumptionOverview;
}

namespace spectrum_management {

class ThemedBarChart;
namespace detail {
class LegendItem;
class StatRow;
}  // namespace detail

class ConsumptionChartView : public QWidget {
    Q_OBJECT

public:
    explicit ConsumptionChartView(std::shared_ptr<const protocol::ConsumptionOverview> stats,
                                  QWidget *parent = nullptr);

    // Null without entries of a non-zero total.
    QPieSeries *ring() const { return ring_; }
    ThemedBarChart *bars() const { return bars_; }
    QList<detail::LegendItem *> legend() const { return legend_; }
    QList<detail::StatRow *> transactions() const { return transactions_; }

private:
    QPieSeries *ring_ = nullptr;
    ThemedBarChart *bars_ = nullptr;
    QList<detail::LegendItem *> legend_;
    QList<detail::StatRow *> transactions_;
};

}  // namespace spectrum_management
