#pragma once

// What the flow canvas draws under its cards, as numbers: the trunk, each step's connectors
// between the trunk and its cards, the dots where steps join the trunk, and the background grid.
// The painters only stroke these, so the shapes are checked here without pixels.
//
// A step with one card gets an entry from the trunk to the card's middle and a return from the
// card's bottom down to the step bottom and back to the trunk; a step of parallel cards gets a
// branch rail left of the cards and a merge rail right of them that returns to the trunk.

#include "services/node_editing/solution_flow/flow_layout_engine.h"

#include <QList>
#include <QPointF>
#include <QString>
#include <QUuid>

#include <optional>

namespace node_editing {

namespace flow_connectors {
inline constexpr double cornerRadius = 10;
// The branch rail's distance right of the trunk, and the merge rail's right of the widest card.
inline constexpr double branchRailOffset = 24;
inline constexpr double mergeRailOffset = 16;
inline constexpr double gridSpacing = 40;
}  // namespace flow_connectors

// A straight line to `end`, or a quadratic curve through `control` to `end`.
struct ConnectorSegment {
    enum class Kind { line, quad };
    Kind kind = Kind::line;
    QPointF control;
    QPointF end;

    friend bool operator==(const ConnectorSegment &, const ConnectorSegment &) = default;
};

struct ConnectorPath {
    QPointF start;
    QList<ConnectorSegment> segments;

    friend bool operator==(const ConnectorPath &, const ConnectorPath &) = default;
};

// Which pen a step's connectors take: normal with nothing selected, highlighted for the step of
// the selection, dimmed for every other step while something is selected.
enum class ConnectorPen { normal, highlighted, dimmed };

struct StepConnectors {
    QString stepKey;
    ConnectorPen pen = ConnectorPen::normal;
    QList<ConnectorPath> paths;
};

struct FlowEdgeGeometry {
    QList<StepConnectors> steps;
    // From the trunk top to the trunk bottom at the trunk x; none when there are no steps.
    std::optional<std::pair<QPointF, QPointF>> trunk;
    // In drawing order: for each step its branch point when parallel, then its trunk dot.
    QList<QPointF> dots;
};

ConnectorPen connectorPenFor(const StepLayoutInfo &step,
                             const std::optional<QUuid> &selectedSegmentId,
                             const std::optional<QString> &selectedSummaryStepKey);

// One card's entry and return; empty when the step's first segment has no card.
QList<ConnectorPath> singleCardConnectors(const TrunkLayoutData &layout,
                                          const StepLayoutInfo &step);

struct ParallelConnectors {
    QList<ConnectorPath> paths;
    // None when none of the step's segments has a card.
    std::optional<QPointF> branchPoint;
};
ParallelConnectors parallelConnectors(const TrunkLayoutData &layout, const StepLayoutInfo &step);

FlowEdgeGeometry flowEdgeGeometry(const TrunkLayoutData &layout,
                                  const std::optional<QUuid> &selectedSegmentId,
                                  const std::optional<QString> &selectedSummaryStepKey);

// The positions of grid lines across `extent`: from the middle outwards, first those at and
// after it, then those before it, every `spacing`, each within [0, extent).
QList<double> gridLinePositions(double extent, double spacing = flow_connectors::gridSpacing);

}  // namespace node_editing
