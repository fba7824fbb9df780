#pragma once

// The trunk layout of a solution flow: its steps ordered by their links and stacked top to bottom
// along a vertical trunk, each with its cards and, below them, a summary slot, an add-summary
// button or a plain gap. Coordinates are logical pixels with the first step at y = 0; the canvas
// layout moves them onto the canvas. Flows come from other clients, so any edge set is answered:
// unknown ends, edges inside one step, repeated edges and cycles all still place every segment
// once; a segment id repeated in the list is laid out at its first place only.

#include "services/node_editing/solution_flow/flow_graph.h"

#include <QHash>
#include <QList>
#include <QPointF>
#include <QSizeF>
#include <QString>
#include <QUuid>

#include <memory>
#include <optional>

namespace protocol {
struct SolutionStepSummary;
}

namespace node_editing {

using StepSummaryPtr = std::shared_ptr<protocol::SolutionStepSummary>;

namespace flow_layout {
inline constexpr double trunkX = 40;  // also the x of summaries and add-summary buttons
inline constexpr double cardX = 80;
inline constexpr double cardWidth = 480;
inline constexpr double defaultCardHeight = 100;
inline constexpr double parallelCardGap = 16;
inline constexpr double stepBottomBelowCard = 24;
inline constexpr double slotTopBelowStepBottom = 24;
inline constexpr double defaultSummaryWidth = 320;
inline constexpr double defaultSummaryHeight = 60;
inline constexpr double gapBelowSummary = 48;
inline constexpr double addSummaryButtonWidth = 320;
inline constexpr double addSummaryButtonHeight = 36;
inline constexpr double gapBelowAddSummaryButton = 24;
inline constexpr double gapBelowStepWithoutSlot = 48;
}  // namespace flow_layout

struct FlowLayoutNode {
    SegmentPtr segment;
    QPointF offset;
    QSizeF size;
};

// The card placements of one layout, in insertion order, found by segment id. Copies share one
// body; a copy that moves its cards gets a body of its own first.
class FlowNodeLayoutMap {
public:
    FlowNodeLayoutMap();
    FlowNodeLayoutMap(QList<FlowLayoutNode> nodes, QHash<QUuid, int> indexById);

    const QList<FlowLayoutNode> &nodes() const { return body_->nodes; }
    qsizetype size() const { return body_->nodes.size(); }
    bool isEmpty() const { return body_->nodes.isEmpty(); }
    bool contains(const QUuid &id) const { return body_->indexById.contains(id); }
    // Null for an id that has no card.
    const FlowLayoutNode *find(const QUuid &id) const;
    // Moves every card by (dx, dy): in place when no other copy shares the body, else into a body
    // of its own (other copies keep theirs).
    void translate(double dx, double dy);
    // True when both are the very same map, not merely equal ones.
    bool sharesBodyWith(const FlowNodeLayoutMap &other) const { return body_ == other.body_; }

private:
    struct Body {
        QList<FlowLayoutNode> nodes;
        QHash<QUuid, int> indexById;
    };
    std::shared_ptr<Body> body_;
};

struct StepLayoutInfo {
    QString stepKey;
    double top = 0;
    QList<QUuid> segmentIds;
    bool isParallel = false;
    std::optional<double> parallelBottom;
    // The last card's bottom plus the step's own margin: the trunk dot sits on it.
    double bottom = 0;
    std::optional<QPointF> summaryOffset;
    std::optional<QSizeF> summarySize;
    std::optional<QPointF> addSummaryButtonOffset;
};

struct TrunkLayoutData {
    FlowNodeLayoutMap nodeLayouts;
    double trunkX = flow_layout::trunkX;
    double trunkTop = 0;
    // Where a further step would begin.
    double trunkBottom = 0;
    QList<StepLayoutInfo> steps;
};

// What a layout pass reads. Sizes that are negative, NaN or infinite count as not measured yet;
// of a card's size only the height is used.
struct FlowLayoutInput {
    QList<SegmentPtr> segments;
    QList<EdgePtr> edges;
    QList<StepSummaryPtr> stepSummaries;
    QHash<QUuid, QSizeF> nodeSizes;
    QHash<QString, QSizeF> summarySizes;
    bool allowAddSummary = false;
};

// Stateless: equal inputs give equal layouts. The time is linear in segments and edges plus the
// sort of the steps.
class FlowLayoutEngine {
public:
    TrunkLayoutData calculateLayout(const FlowLayoutInput &input) const;
};

namespace detail {

struct StepGroup {
    QString stepKey;
    QList<QUuid> segmentIds;

    bool operator==(const StepGroup &) const = default;
};

// The steps in display order: by longest-path level from the one root step; by first appearance
// when there are no links between steps or not exactly one root.
QList<StepGroup> buildOrderedStepGroups(const QList<SegmentPtr> &segments,
                                        const QList<EdgePtr> &edges);

}  // namespace detail

}  // namespace node_editing
