/*
 * Draws a bar chart on Qt Charts with its own bottom labels and the theme's colours. Bar i is
 * centred on x = i, and the ranges, the labels and barRect() all rely on that. New bars rebuild
 * the series, then set the ranges, then apply the colours, since fresh bar sets have none of the
 * theme's. The x axis shows no labels; drawForeground() paints them into a bottom margin that
 * setBottomLabels() reserves. A window of positions can narrow the view, and a window count of 0
 * means that the bars are shown in full.
 */
#include "features/spectrum_management/dashboard/themed_bar_chart.h"

#include "lib/ui/plain_label.h"
#include "lib/ui/theme.h"

#include <QBarSeries>
#include <QBarSet>
#include <QChart>
#include <QEvent>
#include <QFontMetricsF>
#include <QGraphicsLayout>
#include <QPainter>
#include <QStackedBarSeries>
#include <QValueAxis>

#include <algorithm>
#include <cmath>

namespace spectrum_management {

namespace {

constexpr double labelGap = 4;

// The tick step for values up to `largest`: 1, 2 or 5 times a power of ten, at least 1.
double niceStep(double largest) {
    // Aims at about five steps. For 120, rough is 24 and power is 10; 10 and 20 are too small, so
    // the step is 50.
    const double rough = largest / 5;
    // Steps below 1 would repeat labels, as the axis writes whole numbers.
    if (rough <= 1)
        return 1;
    const double power = std::pow(10.0, std::floor(std::log10(rough)));
    for (double factor : {1.0, 2.0, 5.0})
        if (factor * power >= rough)
            return factor * power;
    // Reached when rough is more than five times the power: 400 gives 80 with a power of 10, so
    // the step is 100.
    return 10 * power;
}

// The height of `lines` label lines. Chinese glyphs come from a fallback font whose lines are
// taller than the widget font's line spacing, so the block is measured on Chinese text.
double labelBlockHeight(const QFont &font, int lines) {
    QStringList sample;
    for (int i = 0; i < lines; ++i)
        sample.push_back(QStringLiteral("来源"));
    const QFontMetricsF metrics(font);
    return std::max(
        lines * metrics.lineSpacing(),
        metrics.boundingRect(QRectF(0, 0, 1e6, 1e6), Qt::AlignLeft, sample.join('\n')).height());
}

}  // namespace

double niceAxisMaximum(double largest) {
    // Written as a negation so that NaN also ends here, along with zero and negative values. The
    // result is above zero, which gives the axis a real range.
    if (!(largest > 0))
        return 1;
    const double step = niceStep(largest);
    // Rounds up to a whole step, so the top grid line lies at or above the tallest bar: 120 with a
    // step of 50 gives 150.
    return std::ceil(largest / step) * step;
}

ThemedBarChart::ThemedBarChart(QWidget *parent)
    : QChartView(parent) {
    setFrameShape(QFrame::NoFrame);
    setRenderHint(QPainter::Antialiasing);
    auto *chart = new QChart;
    chart->legend()->hide();
    chart->setBackgroundRoundness(0);
    chart->setPlotAreaBackgroundVisible(false);
    chart->layout()->setContentsMargins(0, 0, 0, 0);
    setChart(chart);

    xAxis_ = new QValueAxis(chart);
    xAxis_->setLabelsVisible(false);
    xAxis_->setGridLineVisible(false);
    xAxis_->setMinorGridLineVisible(false);
    xAxis_->setTickCount(2);
    yAxis_ = new QValueAxis(chart);
    yAxis_->setLabelFormat(QStringLiteral("%d"));
    yAxis_->setTickType(QValueAxis::TicksDynamic);
    yAxis_->setTickAnchor(0);
    yAxis_->setMinorGridLineVisible(false);
    chart->addAxis(xAxis_, Qt::AlignBottom);
    chart->addAxis(yAxis_, Qt::AlignLeft);
    // The axes are on the chart by now, which rebuildSeries() needs in order to attach the series
    // to them. From here on series_ is set, even without bars.
    setBottomLabels({}, 1);
    rebuildSeries();
    applyTheme();
}

void ThemedBarChart::setBars(const QList<Bar> &bars) {
    bars_ = bars;
    rebuildSeries();
    updateRanges();
    applyTheme();
}

void ThemedBarChart::rebuildSeries() {
    if (series_) {
        // removeSeries() hands ownership back to the caller, so the old series has to be deleted
        // here.
        chart()->removeSeries(series_);
        delete series_;
        series_ = nullptr;
    }
    // Also true for an empty list, which then gets a plain series with an empty set.
    const bool oneColour =
        std::all_of(bars_.begin(), bars_.end(), [](const Bar &bar) { return !bar.colour; });
    if (oneColour) {
        auto *series = new QBarSeries;
        auto *set = new QBarSet(QString());
        QList<qreal> values;
        values.reserve(bars_.size());
        for (const Bar &bar : bars_)
            values.push_back(bar.value);
        set->append(values);
        series->append(set);
        series_ = series;
    } else {
        // Qt colours a bar set as a whole, so bars with their own colours need a set each. Set i
        // holds zeros except at position i: the second of three bars gives 0, v, 0. Stacking keeps
        // each bar centred at full width, where a plain series would place the sets side by side.
        auto *series = new QStackedBarSeries;
        for (int i = 0; i < bars_.size(); ++i) {
            auto *set = new QBarSet(QString());
            QList<qreal> values(bars_.size(), 0.0);
            values[i] = bars_[i].value;
            set->append(values);
            series->append(set);
        }
        series_ = series;
    }
    // The series has to be on the chart before its axes can be attached.
    chart()->addSeries(series_);
    series_->attachAxis(xAxis_);
    series_->attachAxis(yAxis_);
    connect(series_, &QAbstractBarSeries::hovered, this,
            [this](bool entered, int index, QBarSet *) { emit barHovered(entered, index); });
}

void ThemedBarChart::setBottomLabels(std::function<QString(int)> label, int lines) {
    bottomLabel_ = std::move(label);
    labelLines_ = std::max(lines, 1);
    // Reserves the label block with a gap of 4 above and below, rounded up: a block of 16.5 gives
    // a margin of 25.
    const int bottom = int(std::ceil(labelBlockHeight(font(), labelLines_) + 2 * labelGap));
    chart()->setMargins(QMargins(4, 8, 8, bottom));
    viewport()->update();
}

void ThemedBarChart::setXWindow(double first, double count) {
    windowFirst_ = first;
    // A count of zero or less becomes 0, which turns the window off and makes windowFirst_
    // irrelevant.
    windowCount_ = std::max(count, 0.0);
    updateRanges();
}

double ThemedBarChart::xWindowCount() const {
    // At least 1 without a window, so an empty chart still has a range and the group width is not
    // divided by zero.
    return windowCount_ > 0 ? windowCount_ : std::max<double>(bars_.size(), 1);
}

void ThemedBarChart::setYMaximum(std::optional<double> maximum) {
    yMaximum_ = maximum;
    updateRanges();
}

void ThemedBarChart::updateRanges() {
    const double first = windowCount_ > 0 ? windowFirst_ : 0;
    // Half a position on each side shows the outer bars whole: four bars give -0.5 to 3.5, and a
    // window of 3 from 2 gives 1.5 to 4.5.
    xAxis_->setRange(first - 0.5, first + xWindowCount() - 0.5);
    double largest = 0;
    for (const Bar &bar : bars_)
        largest = std::max(largest, bar.value);
    // A set maximum is used as it is, without rounding; clearing it returns to one derived from
    // the tallest bar, whether or not that bar is in the window.
    const double top = yMaximum_ ? *yMaximum_ : niceAxisMaximum(largest);
    yAxis_->setTickInterval(niceStep(top));
    yAxis_->setRange(0, top > 0 ? top : 1);
    viewport()->update();
}

void ThemedBarChart::applyTheme() {
    const ui::Theme &theme = ui::themeOf(this);
    setBackgroundBrush(theme.background);
    chart()->setBackgroundBrush(theme.background);
    chart()->setBackgroundPen(Qt::NoPen);
    for (QValueAxis *axis : {xAxis_, yAxis_}) {
        axis->setLabelsColor(theme.mutedForeground);
        axis->setLinePenColor(theme.border);
        axis->setGridLineColor(theme.border);
    }
    // Only the value axis draws its line: the grid marks the values, the x axis its base.
    yAxis_->setLineVisible(false);
    if (series_) {
        // The kind of series tells what a set stands for: one bar in a stacked series, where set i
        // takes the colour of bar i or the primary colour, and the whole chart in a plain one.
        const bool perBar = qobject_cast<QStackedBarSeries *>(series_) != nullptr;
        const QList<QBarSet *> sets = series_->barSets();
        for (int i = 0; i < sets.size(); ++i) {
            const QColor fill = perBar && i < bars_.size() ? bars_[i].colour.value_or(theme.primary)
                                                           : theme.primary;
            sets[i]->setColor(fill);
            sets[i]->setBorderColor(fill);
            sets[i]->setPen(Qt::NoPen);
        }
    }
    viewport()->update();
}

QList<ThemedBarChart::Label> ThemedBarChart::layoutBottomLabels() const {
    QList<Label> labels;
    if (!bottomLabel_ || bars_.isEmpty())
        return labels;
    const QRectF plot = chart()->plotArea();
    const double count = xWindowCount();
    const double groupWidth = plot.width() / count;
    const double first = windowCount_ > 0 ? windowFirst_ : 0;
    // Picks the bars whose centres lie in the visible range, limited to bars that exist. A window
    // of 4 from 2.25 spans 1.75 to 5.75, so labels 2 to 5 are laid out.
    const int from = std::max(0, int(std::ceil(first - 0.5)));
    const int to = std::min<int>(bars_.size() - 1, int(std::floor(first + count - 0.5)));
    const QFontMetricsF metrics(font());
    const double blockHeight = labelBlockHeight(font(), labelLines_);
    for (int i = from; i <= to; ++i) {
        const double centre = chart()->mapToPosition(QPointF(i, 0), series_).x();
        QStringList lines = bottomLabel_(i).split(QLatin1Char('\n'));
        // Lines are cut one by one to the bar's share of the width, less 2 so that neighbours do
        // not touch.
        for (QString &line : lines)
            line = ui::elidedLine(metrics, line, std::max(groupWidth - 2, 1.0));
        const QRectF rect(centre - groupWidth / 2, plot.bottom() + labelGap, groupWidth,
                          blockHeight);
        labels.push_back({rect, lines.join(QLatin1Char('\n'))});
    }
    return labels;
}

QStringList ThemedBarChart::visibleBottomLabels() const {
    QStringList texts;
    for (const Label &label : layoutBottomLabels())
        texts.push_back(label.text);
    return texts;
}

// The bar's rectangle in the view's coordinates, worked out from the same axis mapping as the
// labels. It is empty for an unknown position or one whose centre lies outside the window.
QRectF ThemedBarChart::barRect(int index) const {
    if (index < 0 || index >= bars_.size() || !series_)
        return {};
    const double first = windowCount_ > 0 ? windowFirst_ : 0;
    if (index < first - 0.5 || index > first + xWindowCount() - 0.5)
        return {};
    const QRectF plot = chart()->plotArea();
    const double groupWidth = plot.width() / xWindowCount();
    const double width = groupWidth * series_->barWidth();
    const QPointF top = chart()->mapToPosition(QPointF(index, bars_[index].value), series_);
    const QPointF base = chart()->mapToPosition(QPointF(index, 0), series_);
    const QRectF scene(top.x() - width / 2, top.y(), width, base.y() - top.y());
    return mapFromScene(scene).boundingRect();
}

void ThemedBarChart::changeEvent(QEvent *event) {
    QChartView::changeEvent(event);
    // The window's theme arrives as a palette change.
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::ParentChange)
        applyTheme();
    // The reserved margin depends on the font, so the same labels are set again to measure it
    // anew.
    if (event->type() == QEvent::FontChange)
        setBottomLabels(bottomLabel_, labelLines_);
}

void ThemedBarChart::showEvent(QShowEvent *event) {
    applyTheme();
    QChartView::showEvent(event);
}

void ThemedBarChart::resizeEvent(QResizeEvent *event) {
    QChartView::resizeEvent(event);
    viewport()->update();
}

void ThemedBarChart::drawForeground(QPainter *painter, const QRectF &rect) {
    QChartView::drawForeground(painter, rect);
    // The labels are laid out on each paint, so they follow the plot area after a resize or a
    // range change without anything to invalidate.
    const QList<Label> labels = layoutBottomLabels();
    if (labels.isEmpty())
        return;
    painter->save();
    painter->setFont(font());
    painter->setPen(ui::themeOf(this).mutedForeground);
    for (const Label &label : labels)
        painter->drawText(label.rect, Qt::AlignHCenter | Qt::AlignTop, label.text);
    painter->restore();
}

}  // namespace spectrum_management
