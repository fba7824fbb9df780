/*
 * Draws balance figures, spending by type and latest transactions from one ConsumptionOverview,
 * all in the constructor; the view has no update path, so new data means a new view. The breakdown
 * is first reduced to entries with a non-zero total, and that one list feeds ring, legend and bars
 * by index, which gives a type the same colour in all three. RingChart keeps the ring in the
 * theme's colours and takes the series over, while ring_ goes on pointing at it for callers.
 */
#include "features/spectrum_management/dashboard/consumption_chart_view.h"

#include "features/spectrum_management/dashboard/dashboard_format.h"
#include "features/spectrum_management/dashboard/dashboard_parts.h"
#include "features/spectrum_management/dashboard/themed_bar_chart.h"
#include "lib/ui/flow_layout.h"
#include "lib/ui/theme.h"
#include "lib/ui/tile_group.h"
#include "protocol/features/socializes/socializes.h"
#include "protocol/features/spectrum/analytics/analytics.h"
#include "services/core/balance_transaction_labels.h"

#include <QChart>
#include <QChartView>
#include <QEvent>
#include <QGraphicsLayout>
#include <QLabel>
#include <QPieSeries>
#include <QPieSlice>
#include <QVBoxLayout>

#include <cstdlib>

namespace spectrum_management {

namespace {

constexpr int consumptionRingHeight = 280;
constexpr int consumptionBarsHeight = 260;

// The spending ring under the window's theme: background and slice labels follow a change.
class RingChart : public QChartView {
public:
    // `series` must already hold its slices, as applyTheme() colours those it finds. The chart
    // takes ownership of the series, and the view that of the chart, so series_ stays valid as
    // long as the chart does.
    explicit RingChart(QPieSeries *series, QWidget *parent = nullptr)
        : QChartView(parent)
        , series_(series) {
        setFrameShape(QFrame::NoFrame);
        setRenderHint(QPainter::Antialiasing);
        auto *chart = new QChart();
        chart->legend()->hide();
        chart->setBackgroundRoundness(0);
        chart->layout()->setContentsMargins(0, 0, 0, 0);
        chart->addSeries(series);
        setChart(chart);
        setFixedHeight(consumptionRingHeight);
        applyTheme();
    }

protected:
    void changeEvent(QEvent *event) override {
        QChartView::changeEvent(event);
        // The theme is looked up from the widget, so a new parent can bring another one; the ring
        // is built without a parent and gets its place only later.
        if (event->type() == QEvent::PaletteChange || event->type() == QEvent::ParentChange)
            applyTheme();
    }
    // By now the widget stands in its window, whose theme may differ from the one the constructor
    // found.
    void showEvent(QShowEvent *event) override {
        applyTheme();
        QChartView::showEvent(event);
    }

private:
    void applyTheme() {
        const ui::Theme &theme = ui::themeOf(this);
        setBackgroundBrush(theme.background);
        chart()->setBackgroundBrush(theme.background);
        chart()->setBackgroundPen(Qt::NoPen);
        for (QPieSlice *slice : series_->slices()) {
            slice->setLabelColor(theme.foreground);
            // Borders in the background colour read as gaps between the slices.
            slice->setBorderColor(theme.background);
        }
    }

    QPieSeries *series_;
};

}  // namespace

ConsumptionChartView::ConsumptionChartView(
    std::shared_ptr<const protocol::ConsumptionOverview> stats, QWidget *parent)
    : QWidget(parent) {
    setObjectName(QStringLiteral("ConsumptionChartView"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(ui::space::lg);
    // Stands in for null statistics; the reference below may refer to it until the constructor
    // ends.
    const protocol::ConsumptionOverview empty;
    const protocol::ConsumptionOverview &overview = stats ? *stats : empty;

    column->addWidget(detail::metricsCard({
        {QStringLiteral("可用余额"), QString::number(overview.currentBalance)},
        {QStringLiteral("累计充值"), QString::number(overview.totalRecharge)},
        {QStringLiteral("累计消费"), QString::number(overview.totalConsume)},
    }));

    QList<std::shared_ptr<protocol::ConsumptionByType>> entries;
    // A zero total would take up a palette colour and a legend item for a slice and a bar of no
    // size. Leaving it out also keeps the sum in sharePercents above zero whenever there are
    // entries.
    for (const auto &entry : overview.breakdownByType)
        if (entry && entry->totalAmount != 0)
            entries.push_back(entry);

    if (entries.isEmpty()) {
        column->addWidget(detail::mutedLine(QStringLiteral("暂无消费统计数据")));
    } else {
        QList<std::int64_t> amounts;
        for (const auto &entry : entries)
            amounts.push_back(entry->totalAmount);
        // Same order and length as `entries`, so shares[i] belongs to entries[i].
        const QList<int> shares = detail::sharePercents(amounts);

        column->addWidget(detail::heading(QStringLiteral("类型分布")));
        ring_ = new QPieSeries();
        // Both sizes are relative to the chart's space: the ring reaches out to 0.7 and its hole
        // to 0.55, which leaves room for the labels outside.
        ring_->setHoleSize(0.55);
        ring_->setPieSize(0.7);
        for (int i = 0; i < entries.size(); ++i) {
            // Slices and bars go by the amount without its sign, while the legend keeps it: totals
            // of -300 and 100 give slices of 75% and 25%, and a first legend text ending in
            // (-300).
            QPieSlice *slice = ring_->append(QString::number(shares[i]) + QLatin1Char('%'),
                                             double(std::llabs(entries[i]->totalAmount)));
            slice->setColor(detail::chartPaletteColour(i));
            slice->setLabelVisible(true);
            slice->setLabelPosition(QPieSlice::LabelOutside);
        }
        column->addWidget(new RingChart(ring_));

        auto *legendBox = new QWidget();
        auto *flow = new ui::FlowLayout(legendBox, ui::space::lg);
        flow->setContentsMargins(0, 0, 0, 0);
        for (int i = 0; i < entries.size(); ++i) {
            auto *item = new detail::LegendItem(detail::chartPaletteColour(i),
                                                QStringLiteral("%1 (%2)")
                                                    .arg(detail::typeLabel(entries[i]->typeName))
                                                    .arg(entries[i]->totalAmount));
            legend_.push_back(item);
            flow->addWidget(item);
        }
        column->addWidget(legendBox);

        column->addWidget(detail::heading(QStringLiteral("类型柱状")));
        bars_ = new ThemedBarChart();
        bars_->setFixedHeight(consumptionBarsHeight);
        QList<ThemedBarChart::Bar> bars;
        QStringList labels;
        for (int i = 0; i < entries.size(); ++i) {
            bars.push_back(
                {double(std::llabs(entries[i]->totalAmount)), detail::chartPaletteColour(i)});
            labels.push_back(detail::typeLabel(entries[i]->typeName));
        }
        bars_->setBars(bars);
        // The lambda owns a copy of the labels, as the chart may ask for them after the
        // constructor has returned; value(i) gives an empty text for an index out of range.
        bars_->setBottomLabels([labels](int i) { return labels.value(i); });
        column->addWidget(bars_);
    }

    column->addWidget(detail::heading(QStringLiteral("最近交易")));
    if (overview.recentTransactions.isEmpty()) {
        column->addWidget(detail::mutedLine(QStringLiteral("暂无交易记录")));
    } else {
        auto *group = new ui::TileGroup();
        for (const auto &transaction : overview.recentTransactions) {
            if (!transaction)
                continue;
            auto *row =
                new detail::StatRow(app::balanceTransactionTypeLabel(transaction->transactionType),
                                    detail::formatTime(transaction->timestamp.toDateTime()));
            const std::int64_t amount = transaction->amount;
            // A negative number brings its own minus sign; others get a plus in front, so 0 shows
            // as +0 in the positive tone.
            if (amount < 0)
                row->setTrailing(QString::number(amount), detail::StatRow::Trailing::bold,
                                 detail::StatRow::Tone::destructive);
            else
                row->setTrailing(QStringLiteral("+") + QString::number(amount),
                                 detail::StatRow::Trailing::bold, detail::StatRow::Tone::positive);
            transactions_.push_back(row);
            group->addRow(row);
        }
        column->addWidget(group);
    }
}

}  // namespace spectrum_management
