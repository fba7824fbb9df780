#pragma once

// How learners drilled from one node into another: the label of a node in those views, and the
// pair list (one row per source/target pair whose target is in the spectrum). The list may hold
// 100,000 pairs, so it builds row controls only where it can be seen, inside whatever scrolls it.

#include "lib/ui/pressable.h"

#include <QColor>
#include <QHash>
#include <QList>
#include <QPointer>
#include <QUuid>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace protocol {
struct DrillDownEdgeCount;
struct DrillDownStats;
struct ServerNode;
struct Spectrum;
}  // namespace protocol

namespace ui {
struct Theme;
}

namespace spectrum_management {

using DrillEdges = QList<std::shared_ptr<protocol::DrillDownEdgeCount>>;
using DrillNodeLookup = QHash<QUuid, std::shared_ptr<protocol::ServerNode>>;
using DrillNodeTap = std::function<void(const std::shared_ptr<protocol::ServerNode> &)>;

// The spectrum's nodes by id; empty without a spectrum.
DrillNodeLookup drillNodeLookup(const std::shared_ptr<protocol::Spectrum> &spectrum);
// The edges of the statistics; empty without statistics.
DrillEdges drillEdgesOf(const std::shared_ptr<protocol::DrillDownStats> &stats);

// A node's plain title, trimmed: "精讲" for a section without one, "T（精讲）" for a titled
// section; empty without a node.
QString drillChartNodeLabel(const std::shared_ptr<protocol::ServerNode> &node);
// The largest count of the edges; 1 when there are none.
std::int64_t drillLargestCount(const DrillEdges &edges);
// count ÷ largest, or 0 when the largest is below 1.
double drillIntensity(std::int64_t count, std::int64_t largest);
// The strip of a pair: the muted colour at 30 % opacity (0) towards the primary colour (1).
QColor drillStripColor(const ui::Theme &theme, double intensity);

struct DrillPairRow {
    std::shared_ptr<protocol::ServerNode> source;  // may be missing
    std::shared_ptr<protocol::ServerNode> target;
    std::int64_t count = 0;
    double intensity = 0;
};

// The rows of the pair list: the edges whose target is found, in the edges' order.
std::vector<DrillPairRow> drillPairRows(const DrillEdges &edges, const DrillNodeLookup &nodes);

class DrillTreeOverview;

// One pair: the strip, "来源" with the source's title (when there is one), "目标" with the
// target's title and its "精讲" pill, and the count. A press taps the target.
class DrillPairTile : public ui::Pressable {
    Q_OBJECT

public:
    explicit DrillPairTile(DrillTreeOverview *list);
    int row() const { return row_; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    friend class DrillTreeOverview;
    void setRow(int row);

    DrillTreeOverview *list_;
    int row_ = -1;
};

// The pair list. Its height is every row's; it builds a tile only for the rows that show inside
// its ancestors (the page's scroll area among them) and reuses tiles as they scroll out.
class DrillTreeOverview : public QWidget {
    Q_OBJECT

public:
    DrillTreeOverview(const std::shared_ptr<protocol::Spectrum> &spectrum,
                      const std::shared_ptr<protocol::DrillDownStats> &stats,
                      DrillNodeTap onNodeTap, QWidget *parent = nullptr);
    DrillTreeOverview(const DrillNodeLookup &nodes, const DrillEdges &edges, DrillNodeTap onNodeTap,
                      QWidget *parent = nullptr);

    int rowCount() const { return int(rows_.size()); }
    const DrillPairRow &pairRow(int row) const { return rows_[std::size_t(row)]; }
    QRect rowRect(int row) const;
    // The tile showing the row, or none while it is out of sight.
    DrillPairTile *tileForRow(int row) const { return tiles_.value(row); }
    // The rows that have a tile now, in order.
    QList<int> builtRows() const;
    // Builds the row's tile, brings it into view and focuses it.
    void focusRow(int row);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    bool event(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    friend class DrillPairTile;
    struct Metrics {
        int smallLine = 0;
        int titleLine = 0;
        int gap = 2;
        int padding = 8;
        int rowGap = 4;
    };
    void measure();
    void watchAncestors();
    QRect visibleArea() const;
    // The first row whose bottom is below y.
    int rowAt(int y) const;
    void syncTiles();
    void tap(int row);

    std::vector<DrillPairRow> rows_;
    DrillNodeTap onNodeTap_;
    Metrics metrics_;
    std::vector<int> tops_;  // rowCount() + 1 entries: the last is the total height
    QHash<int, DrillPairTile *> tiles_;
    QList<DrillPairTile *> spare_;
    QList<QPointer<QWidget>> watched_;
    bool syncing_ = false;
};

}  // namespace spectrum_management
