/*
 * Draws drill-down edges as bars and gives the chart only a slice of them when there are too many
 * for its width. Scrolling, resizing and plot area changes all lead to updateWindow(), which
 * decides whether to scroll, replaces the slice if the window has left it, and sets the axis, bar
 * width and height. Edge indices count through edges_, while the chart counts bars from 0 within
 * the slice, so sliceFirst_ converts between the two in labels, hovering and barRect().
 */
#include "features/spectrum_management/statistics/drill_chart_view.h"

#include "features/spectrum_management/dashboard/themed_bar_chart.h"
#include "lib/ui/plain_label.h"
#include "lib/ui/theme.h"
#include "protocol/features/spectrum/analytics/analytics.h"
#include "protocol/features/spectrum/general/general.h"

#include <QAbstractBarSeries>
#include <QChart>
#include <QEasingCurve>
#include <QEvent>
#include <QLabel>
#include <QPainter>
#include <QScrollBar>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

namespace spectrum_management {

namespace {

constexpr int drillEdgeHeight = 28;
constexpr int drillMinimumHeight = 120;
constexpr int drillMaximumHeight = 400;

// The hovered bar's texts on a card; plain text, centred, within a tooltip's width and lines
// however long the nodes' titles.
class DrillTooltip : public QLabel {
public:
    explicit DrillTooltip(QWidget *parent)
        : QLabel(parent) {
        setObjectName(QStringLiteral("drillChartTooltip"));
        setTextFormat(Qt::PlainText);
        setAlignment(Qt::AlignCenter);
        // Splits the difference between the tooltip's full width and its text width evenly over
        // the two sides.
        const int side = (ui::toolTipWidth - ui::toolTipTextWidth) / 2;
        setContentsMargins(side, ui::space::sm, side, ui::space::sm);
        // The tooltip lies over the bar it describes. If it took the mouse, the chart would see
        // the pointer leave, hide the tooltip, and then see it enter again.
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    void setTip(const QString &text) { setText(ui::toolTipText(font(), text)); }
    // adjustSize() in showTooltipFor() takes its size from here. The text is measured with the
    // same wrapping flags as paintEvent() draws it, so the two must change together.
    QSize sizeHint() const override {
        const QRect lines =
            fontMetrics().boundingRect(QRect(0, 0, ui::toolTipTextWidth, QWIDGETSIZE_MAX),
                                       Qt::AlignCenter | Qt::TextWordWrap, text());
        const QMargins margins = contentsMargins();
        return {lines.width() + margins.left() + margins.right(),
                lines.height() + margins.top() + margins.bottom()};
    }

protected:
    void paintEvent(QPaintEvent *) override {
        const ui::Theme &theme = ui::themeOf(this);
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        ui::paintCard(painter, rect(), theme, ui::metrics::radius);
        painter.setPen(theme.cardForeground);
        painter.setFont(font());
        painter.drawText(contentsRect(), Qt::AlignCenter | Qt::TextWordWrap, text());
    }
};

}  // namespace

// For example 3 edges want 84 and get 120, 10 get 280, and 15 want 420 and get 400.
int drillChartHeight(int edgeCount) {
    return std::clamp(drillEdgeHeight * edgeCount, drillMinimumHeight, drillMaximumHeight);
}

QString drillBottomLabel(const std::shared_ptr<protocol::ServerNode> &source,
                         const std::shared_ptr<protocol::ServerNode> &target) {
    return QStringLiteral("来源:") + drillChartNodeLabel(source) + QLatin1Char('\n') +
           QStringLiteral("目标:") + drillChartNodeLabel(target);
}

QString drillTooltipText(const std::shared_ptr<protocol::ServerNode> &source,
                         const std::shared_ptr<protocol::ServerNode> &target, std::int64_t count) {
    return QStringLiteral("来源: ") + drillChartNodeLabel(source) + QLatin1Char('\n') +
           QStringLiteral("目标: ") + drillChartNodeLabel(target) + QLatin1Char('\n') +
           QString::number(count) + QStringLiteral(" 次");
}

DrillChartView::DrillChartView(const std::shared_ptr<protocol::Spectrum> &spectrum,
                               const std::shared_ptr<protocol::DrillDownStats> &stats,
                               QWidget *parent)
    : DrillChartView(drillNodeLookup(spectrum), drillEdgesOf(stats), parent) {}

DrillChartView::DrillChartView(const DrillNodeLookup &nodes, const DrillEdges &edges,
                               QWidget *parent)
    : QWidget(parent)
    , chart_(new ThemedBarChart())
    , scrollBar_(new QScrollBar(Qt::Horizontal)) {
    setObjectName(QStringLiteral("drillChartView"));
    // Null edges are dropped, so an index into edges_ can differ from the position in the server's
    // list. An edge whose nodes are unknown keeps its bar, with null nodes and empty labels; the
    // pair list, in contrast, leaves out edges without a target.
    edges_.reserve(std::size_t(edges.size()));
    for (const auto &edge : edges)
        if (edge)
            edges_.push_back(
                Edge{nodes.value(edge->parentNodeId), nodes.value(edge->childNodeId), edge->count});
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(chart_);
    column->addWidget(scrollBar_);
    scrollBar_->hide();
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);

    QChart *chart = chart_->chart();
    chart->setAnimationOptions(QChart::SeriesAnimations);
    chart->setAnimationDuration(animationMs);
    chart->setAnimationEasingCurve(QEasingCurve(QEasingCurve::Linear));
    std::int64_t largest = 0;
    for (const Edge &edge : edges_)
        largest = std::max(largest, edge.count);
    // Leaves a tenth of headroom above the tallest bar: a largest count of 20 gives an axis up to
    // 22. Without edges the axis ends at 1.1, so it still has a span.
    chart_->setYMaximum(1.1 * double(edges_.empty() ? 1 : largest));
    chart_->setBottomLabels(
        [this](int local) {
            // The chart asks by position within the slice: with sliceFirst_ 272, local 28 is edge
            // 300. The checks below answer positions outside the slice with an empty label instead
            // of reading past edges_.
            const int index = sliceFirst_ + local;
            if (local < 0 || local >= sliceCount_ || index >= edgeCount())
                return QString();
            const Edge &edge = edges_[std::size_t(index)];
            return drillBottomLabel(edge.source, edge.target);
        },
        2);
    // The height is the bars' room; the two label lines under them come on top of it, or at
    // 120 pixels they would leave the bars a sliver.
    fitHeight();
    chart_->viewport()->installEventFilter(this);
    connect(chart, &QChart::plotAreaChanged, this, [this] { updateWindow(); });
    connect(scrollBar_, &QScrollBar::valueChanged, this, [this] {
        // The growing bars were the data's arrival; a scroll moves the window at once.
        chart_->chart()->setAnimationOptions(QChart::NoAnimation);
        showTooltipFor(-1);
        updateWindow();
    });
    connect(chart_, &ThemedBarChart::barHovered, this, [this](bool entered, int local) {
        showTooltipFor(entered ? sliceFirst_ + local : -1);
    });
    // Until the chart is laid out, it holds the bars that fit any width without scrolling.
    setSlice(0, std::min(edgeCount(), 256));
}

// The range must lie within edges_, as the loop does not check it. sliceCount_ starts at -1, so
// the first call goes through even for 0 edges; later calls with an unchanged range return early
// and leave the bars alone.
void DrillChartView::setSlice(int first, int count) {
    if (first == sliceFirst_ && count == sliceCount_)
        return;
    sliceFirst_ = first;
    sliceCount_ = count;
    QList<ThemedBarChart::Bar> bars;
    bars.reserve(count);
    for (int i = first; i < first + count; ++i)
        bars.push_back({double(edges_[std::size_t(i)].count), std::nullopt});
    chart_->setBars(bars);
}

void DrillChartView::updateWindow() {
    const double plotWidth = chart_->chart()->plotArea().width();
    // Before the chart is laid out there is no width to divide by; plotAreaChanged calls again
    // once there is.
    if (plotWidth <= 0)
        return;
    const int count = edgeCount();
    const bool scrolls = double(count) * minimumGroupWidth > plotWidth;
    if (scrolls) {
        // The scroll bar counts pixels: 1000 edges need 24000, so a plot 600 wide leaves 23400 to
        // scroll.
        const int overflow = int(std::ceil(double(count) * minimumGroupWidth - plotWidth));
        {
            // setRange() can pull the value back into the new range and emit valueChanged, which
            // would re-enter this method and switch the arrival animation off. The value is read
            // only after this block, so a corrected one is used.
            const QSignalBlocker quiet(scrollBar_);
            scrollBar_->setRange(0, overflow);
            scrollBar_->setPageStep(int(plotWidth));
            scrollBar_->setSingleStep(minimumGroupWidth);
        }
        const double first = scrollBar_->value() / double(minimumGroupWidth);
        const double shown = plotWidth / minimumGroupWidth;
        // A screenful on each side, so most scrolls only move the axis.
        const int from = std::max(0, int(std::floor(first)) - 1);
        // With a plot 600 wide and the scroll bar at 7200, first is 300 and shown is 25, so the
        // bars needed are 299 up to, but not including, 326.
        const int to = std::min(count, int(std::ceil(first + shown)) + 1);
        if (from < sliceFirst_ || to > sliceFirst_ + sliceCount_) {
            // Continuing that example, a slice of 0 to 256 does not reach 326. A screen is 27
            // bars, so the new slice starts at 272 and holds 81 bars, up to 353, and the axis
            // window starts at 300 - 272 = 28.
            const int screen = int(std::ceil(shown)) + 2;
            const int sliceFirst = std::max(0, from - screen);
            setSlice(sliceFirst, std::min(count, to + screen) - sliceFirst);
        }
        chart_->setXWindow(first - sliceFirst_, shown);
    } else {
        setSlice(0, count);
        chart_->setXWindow(0, 0);
    }
    // isVisibleTo() tells whether the bar would show along with this view, so the comparison also
    // holds while the view itself is hidden.
    if (scrollBar_->isVisibleTo(this) != scrolls)
        scrollBar_->setVisible(scrolls);
    fitHeight();
    // The bar width is a fraction of its group: 12 of 24 pixels is 0.5 when scrolling, and 10
    // edges on 600 pixels give groups of 60 and a fraction of 0.2. The divisor of at least 1
    // covers a chart without edges.
    const double groupWidth = scrolls ? minimumGroupWidth : plotWidth / std::max(count, 1);
    if (QAbstractBarSeries *series = chart_->series())
        series->setBarWidth(std::min(1.0, barWidth / groupWidth));
}

void DrillChartView::fitHeight() {
    // The label lines' room follows the font, which the window may change after construction.
    const QMargins margins = chart_->chart()->margins();
    const int chartHeight = drillChartHeight(edgeCount()) + margins.top() + margins.bottom();
    // Sizes are set only when they differ. A new height comes back here through resizeEvent() and
    // updateWindow(), and this check ends that round.
    if (chart_->height() != chartHeight)
        chart_->setFixedHeight(chartHeight);
    const int height =
        chartHeight + (scrollBar_->isVisibleTo(this) ? scrollBar_->sizeHint().height() : 0);
    // The minimum is compared as well, because the height may happen to match before it has ever
    // been fixed.
    if (this->height() != height || minimumHeight() != height)
        setFixedHeight(height);
}

QRectF DrillChartView::barRect(int index) const {
    // Index -1 and edges outside the slice give an empty rectangle, which showTooltipFor() takes
    // as the order to hide.
    const int local = index - sliceFirst_;
    if (index < 0 || local < 0 || local >= sliceCount_)
        return {};
    const QRectF bar = chart_->barRect(local);
    return bar.isEmpty() ? QRectF() : bar.translated(chart_->pos());
}

void DrillChartView::resizeEvent(QResizeEvent *event) {
    QWidget::resizeEvent(event);
    // The window comes first, as the tooltip is then placed by the bar's new position, or hidden
    // if the bar is gone.
    updateWindow();
    showTooltipFor(tooltipIndex_);
}

bool DrillChartView::eventFilter(QObject *watched, QEvent *event) {
    // The chart's own view takes every wheel over the bars; sideways ones scroll them here, an
    // upright one goes on to the page.
    if (event->type() == QEvent::Wheel && watched == chart_->viewport()) {
        auto *wheel = static_cast<QWheelEvent *>(event);
        // Returning false leaves the event to the chart's view; only a wheel step handled here is
        // consumed.
        if (!scrollBar_->isVisible() || wheel->angleDelta().x() == 0)
            return false;
        // A notch (120) moves three groups; a touchpad's smaller steps move proportionally.
        scrollBar_->setValue(scrollBar_->value() -
                             wheel->angleDelta().x() * 3 * minimumGroupWidth / 120);
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

void DrillChartView::showTooltipFor(int index) {
    const QRectF bar = barRect(index);
    // Besides hiding the tooltip, this guards the access to edges_ below: a bar with an area
    // belongs to an edge inside the slice.
    if (bar.isEmpty()) {
        tooltipIndex_ = -1;
        if (tooltip_)
            tooltip_->hide();
        return;
    }
    tooltipIndex_ = index;
    // Made at the first hover and reused after that; this view owns it as its parent.
    if (!tooltip_)
        tooltip_ = new DrillTooltip(this);
    const Edge &edge = edges_[std::size_t(index)];
    static_cast<DrillTooltip *>(tooltip_)->setTip(
        drillTooltipText(edge.source, edge.target, edge.count));
    tooltip_->adjustSize();
    QRect box(QPoint(0, 0), tooltip_->size());
    box.moveCenter(bar.center().toPoint());
    // Keeps the box inside the view: in a view 300 wide, a box 120 wide whose centred left edge
    // would be -40 moves to 0, and one at 230 moves to 180. The inner max keeps the upper bound
    // from falling below 0 when the box is wider than the view, as std::clamp requires ordered
    // bounds.
    box.moveLeft(std::clamp(box.left(), 0, std::max(0, width() - box.width())));
    box.moveTop(std::clamp(box.top(), 0, std::max(0, height() - box.height())));
    tooltip_->setGeometry(box);
    tooltip_->show();
    tooltip_->raise();
}

}  // namespace spectrum_management
