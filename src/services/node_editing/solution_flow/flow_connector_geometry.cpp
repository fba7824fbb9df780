/*
 * Computes the lines drawn around the cards of a finished trunk layout, in the layout's own
 * coordinates. flowEdgeGeometry walks the steps, picks a pen for each from the current selection,
 * and takes the paths from singleCardConnectors or parallelConnectors depending on whether the
 * step is parallel. It also collects the dots and the trunk line. Each path is a start point
 * followed by segments that continue from the previous end, so their order matters.
 * gridLinePositions is independent of the rest and only spaces the background lines.
 */
#include "services/node_editing/solution_flow/flow_connector_geometry.h"

#include <algorithm>
#include <cmath>

namespace node_editing {

namespace {

using Kind = ConnectorSegment::Kind;

ConnectorSegment lineTo(double x, double y) {
    return ConnectorSegment{Kind::line, {}, {x, y}};
}

ConnectorSegment quadTo(QPointF control, double x, double y) {
    return ConnectorSegment{Kind::quad, control, {x, y}};
}

// A corner never bends backwards: layouts from odd data may give no room for one.
double cornerRadiusOf(std::initializer_list<double> room) {
    // The tightest room wins. With 0 the curve's start, control and end points coincide, which
    // leaves a square corner instead of a loop.
    return std::max(0.0, std::min(room));
}

}  // namespace

ConnectorPen connectorPenFor(const StepLayoutInfo &step,
                             const std::optional<QUuid> &selectedSegmentId,
                             const std::optional<QString> &selectedSummaryStepKey) {
    // Without a selection nothing is dimmed. Once either id is set, each step that does not match
    // is dimmed, so a selection found in no step dims them all.
    if (!selectedSegmentId && !selectedSummaryStepKey)
        return ConnectorPen::normal;
    const bool highlighted = (selectedSegmentId && step.segmentIds.contains(*selectedSegmentId)) ||
                             (selectedSummaryStepKey && step.stepKey == *selectedSummaryStepKey);
    return highlighted ? ConnectorPen::highlighted : ConnectorPen::dimmed;
}

QList<ConnectorPath> singleCardConnectors(const TrunkLayoutData &layout,
                                          const StepLayoutInfo &step) {
    // Only the first segment is used. Without one, or without a layout for it, the step gets no
    // paths.
    if (step.segmentIds.isEmpty())
        return {};
    const auto *card = layout.nodeLayouts.find(step.segmentIds.front());
    if (!card)
        return {};
    const double x = layout.trunkX;
    const double left = card->offset.x();
    const double top = card->offset.y();
    const double width = card->size.width();
    const double height = card->size.height();
    const double bottom = step.bottom;
    const double middleY = top + height / 2;
    const double centreX = left + width / 2;
    // The corner turns from going down to going left, so it needs room both below the card and
    // between its centre and the trunk. A card from 100 to 160 with the step ending at 180 allows
    // at most 20.
    const double radius =
        cornerRadiusOf({bottom - (top + height), centreX - x, flow_connectors::cornerRadius});
    // The first path enters the card's left edge at mid-height; the second leaves the middle of
    // its bottom edge and returns to the trunk at the step's bottom.
    return {
        ConnectorPath{{x, middleY}, {lineTo(left, middleY)}},
        ConnectorPath{{centreX, top + height},
                      {lineTo(centreX, bottom - radius),
                       quadTo({centreX, bottom}, centreX - radius, bottom), lineTo(x, bottom)}},
    };
}

ParallelConnectors parallelConnectors(const TrunkLayoutData &layout, const StepLayoutInfo &step) {
    QList<const FlowLayoutNode *> cards;
    // Ids without a layout are skipped, so there may be fewer cards than segment ids.
    for (const auto &id : step.segmentIds)
        if (const auto *card = layout.nodeLayouts.find(id))
            cards.append(card);
    if (cards.isEmpty())
        return {};

    const double x = layout.trunkX;
    auto centreY = [](const FlowLayoutNode *card) {
        return card->offset.y() + card->size.height() / 2;
    };
    // Cards are joined at their vertical centres, so the rails span from the highest centre to the
    // lowest, not from edge to edge.
    double top = centreY(cards.front());
    double bottom = top;
    double right = cards.front()->offset.x() + cards.front()->size.width();
    for (const auto *card : cards) {
        top = std::min(top, centreY(card));
        bottom = std::max(bottom, centreY(card));
        right = std::max(right, card->offset.x() + card->size.width());
    }
    // The branch leaves the trunk halfway between the outer centres: 100 and 300 put it at 200.
    const double branchY = (top + bottom) / 2;
    const double railX = x + flow_connectors::branchRailOffset;

    ParallelConnectors result;
    result.paths.append(ConnectorPath{{x, branchY}, {lineTo(railX, branchY)}});

    // The room between the branch rail and the card column.
    const double room = flow_layout::cardX - railX;
    // Each arm's corner is limited by its own vertical run and by the gap between rail and cards.
    // For a single card top, bottom and branchY are equal, so both radii are 0 and the arm is a
    // straight line.
    const double upper = cornerRadiusOf({branchY - top, room, flow_connectors::cornerRadius});
    const double lower = cornerRadiusOf({bottom - branchY, room, flow_connectors::cornerRadius});
    const bool several = step.segmentIds.size() >= 2;
    for (qsizetype i = 0; i < cards.size(); ++i) {
        const double left = cards[i]->offset.x();
        // The first and last cards take the outer arms, drawn to the highest and lowest centres,
        // so the segment ids are expected in order from top to bottom.
        if (i == 0 && several) {
            result.paths.append(
                ConnectorPath{{railX, branchY},
                              {lineTo(railX, top + upper), quadTo({railX, top}, railX + upper, top),
                               lineTo(left, top)}});
        } else if (i == cards.size() - 1) {
            result.paths.append(ConnectorPath{{railX, branchY},
                                              {lineTo(railX, bottom - lower),
                                               quadTo({railX, bottom}, railX + lower, bottom),
                                               lineTo(left, bottom)}});
        } else {
            // Cards in between need only a straight stub, because the two outer arms already draw
            // the rail past them.
            const double middle = centreY(cards[i]);
            result.paths.append(ConnectorPath{{railX, middle}, {lineTo(left, middle)}});
        }
    }

    // Measured from the rightmost card edge, so the merge rail clears the widest card and each
    // stub reaches it going right.
    const double mergeX = right + flow_connectors::mergeRailOffset;
    const auto *first = layout.nodeLayouts.find(step.segmentIds.front());
    // The first card's path draws the whole merge rail: right from the card, down to the step's
    // bottom and back left to the trunk. The other cards only join it.
    if (first) {
        const double firstRight = first->offset.x() + first->size.width();
        const double into = cornerRadiusOf({mergeX - firstRight, flow_connectors::cornerRadius});
        const double back = cornerRadiusOf({mergeX - x, flow_connectors::cornerRadius});
        result.paths.append(ConnectorPath{
            {firstRight, top},
            {lineTo(mergeX - into, top), quadTo({mergeX, top}, mergeX, top + into),
             lineTo(mergeX, step.bottom - back),
             quadTo({mergeX, step.bottom}, mergeX - back, step.bottom), lineTo(x, step.bottom)}});
    }
    for (const auto *card : cards) {
        // Comparing pointers is enough, since both come from lookups in the same unchanged map.
        if (card == first)
            continue;
        const double middle = centreY(card);
        result.paths.append(ConnectorPath{{card->offset.x() + card->size.width(), middle},
                                          {lineTo(mergeX, middle)}});
    }
    result.branchPoint = QPointF(railX, branchY);
    return result;
}

FlowEdgeGeometry flowEdgeGeometry(const TrunkLayoutData &layout,
                                  const std::optional<QUuid> &selectedSegmentId,
                                  const std::optional<QString> &selectedSummaryStepKey) {
    FlowEdgeGeometry geometry;
    // Without steps the result goes back before any trunk line is set.
    if (layout.steps.isEmpty())
        return geometry;
    for (const auto &step : layout.steps) {
        StepConnectors connectors{
            step.stepKey, connectorPenFor(step, selectedSegmentId, selectedSummaryStepKey), {}};
        if (step.isParallel) {
            auto parallel = parallelConnectors(layout, step);
            connectors.paths = std::move(parallel.paths);
            if (parallel.branchPoint)
                geometry.dots.append(*parallel.branchPoint);
        } else {
            connectors.paths = singleCardConnectors(layout, step);
        }
        // Marks where the step returns to the trunk. It is added for each step, after the branch
        // dot of a parallel one, even when no card had a layout.
        geometry.dots.append(QPointF(layout.trunkX, step.bottom));
        geometry.steps.append(std::move(connectors));
    }
    geometry.trunk = std::pair{QPointF(layout.trunkX, layout.trunkTop),
                               QPointF(layout.trunkX, layout.trunkBottom)};
    return geometry;
}

// Works outwards from the middle, so one line always runs through the centre. The list is not
// sorted: an extent of 100 with spacing 30 gives 50, 80, 20. A line at 0 is included, one at the
// extent itself is not.
QList<double> gridLinePositions(double extent, double spacing) {
    QList<double> positions;
    // A spacing of 0 would keep both loops from ending.
    if (!std::isfinite(extent) || extent <= 0 || !std::isfinite(spacing) || spacing <= 0)
        return positions;
    const double middle = extent / 2;
    // Multiples, not running sums: a long canvas would drift off the spacing.
    for (int k = 0; middle + k * spacing < extent; ++k)
        positions.append(middle + k * spacing);
    for (int k = 1; middle - k * spacing >= 0; ++k)
        positions.append(middle - k * spacing);
    return positions;
}

}  // namespace node_editing
