#pragma once

// The drill-down pairs as a bar chart: one primary-coloured bar per pair, in the server's order,
// under two-line labels "来源:…" / "目标:…", with a tooltip on hover. When the width gives a
// group less than 24 pixels, the chart scrolls sideways at 24 pixels per group: the chart holds
// bars only for the scrolled window and a screenful on each side, its value x axis shows the
// window, and the labels are painted for the visible bars only, so 100,000 pairs cost what a
// few screenfuls do.

#include "features/spectrum_management/statistics/drill_views.h"

#include <QRectF>
#include <QString>
#include <QWidget>

#include <cstdint>
#include <memory>
#include <vector>

class QLabel;
class QScrollBar;

namespace spectrum_management {

class ThemedBarChart;

// 28 per edge, within 120 to 400.
int drillChartHeight(int edgeCount);
// "来源:" and the source's label, a line break, "目标:" and the target's label.
QString drillBottomLabel(const std::shared_ptr<protocol::ServerNode> &source,
                         const std::shared_ptr<protocol::ServerNode> &target);
// "来源: …", "目标: …" and "n 次", one per line.
QString drillTooltipText(const std::shared_ptr<protocol::ServerNode> &source,
                         const std::shared_ptr<protocol::ServerNode> &target, std::int64_t count);

class DrillChartView : public QWidget {
    Q_OBJECT

public:
    static constexpr int barWidth = 12;
    static constexpr int minimumGroupWidth = 24;
    static constexpr int animationMs = 150;

    DrillChartView(const std::shared_ptr<protocol::Spectrum> &spectrum,
                   const std::shared_ptr<protocol::DrillDownStats> &stats,
                   QWidget *parent = nullptr);
    DrillChartView(const DrillNodeLookup &nodes, const DrillEdges &edges,
                   QWidget *parent = nullptr);

    ThemedBarChart *chart() const { return chart_; }
    // Shown only while the groups would be narrower than 24 pixels.
    QScrollBar *scrollBar() const { return scrollBar_; }
    int edgeCount() const { return int(edges_.size()); }
    // The tooltip of the hovered bar; null while none is hovered.
    QLabel *tooltip() const { return tooltip_; }
    // Shows (index >= 0) or hides (-1) the tooltip of a bar, as hovering does.
    void showTooltipFor(int index);
    // The bar of an edge in this view's coordinates; empty while it is scrolled out.
    QRectF barRect(int index) const;
    // The edges the chart holds bars for now: the visible ones and some on each side.
    int firstBuiltEdge() const { return sliceFirst_; }
    int builtEdgeCount() const { return sliceCount_; }

protected:
    void resizeEvent(QResizeEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    struct Edge {
        std::shared_ptr<protocol::ServerNode> source;
        std::shared_ptr<protocol::ServerNode> target;
        std::int64_t count = 0;
    };
    void updateWindow();
    void fitHeight();
    // Hands the chart the bars of edges [first, first + count).
    void setSlice(int first, int count);

    std::vector<Edge> edges_;
    int sliceFirst_ = 0;
    int sliceCount_ = -1;
    ThemedBarChart *chart_;
    QScrollBar *scrollBar_;
    QLabel *tooltip_ = nullptr;
    int tooltipIndex_ = -1;
};

}  // namespace spectrum_management
