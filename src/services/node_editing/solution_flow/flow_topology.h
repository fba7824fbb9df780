#pragma once

// The editor's changes to a flow's shape: a new step after a step, a parallel segment within a
// step, and the removal of a segment with its neighbours reconnected. Each takes the segment and
// edge lists and returns new ones whose edges are valid, one per (source, target) and typed by
// the shape (resolveEdgeType); the records given are never changed.

#include "services/node_editing/solution_flow/flow_graph.h"

#include <QList>
#include <QString>
#include <QUuid>

#include <optional>

namespace node_editing {

struct FlowTopologyResult {
    QList<SegmentPtr> segments;
    QList<EdgePtr> edges;
    // The segment made, or for an operation that changed nothing the first segment (nil when
    // there is none).
    QUuid selectedSegmentId;
};

struct FlowDeleteResult {
    QString removedStepKey;
    // No other segment shares the removed segment's step.
    bool stepBecomesEmpty = false;
    // The ends of the removed segment's valid edges, each once, in edge order.
    QList<QUuid> upstreamIds;
    QList<QUuid> downstreamIds;
    QList<SegmentPtr> remainingSegments;
    QList<EdgePtr> edges;
    std::optional<QUuid> nextSelectedSegmentId;
};

enum class NewSegmentType { logical, narrative };

// A new step of one new segment after the step `stepKey`: whatever left that step now leaves
// the new one, which follows the step's exits and its open ends. Nothing changes for a key no
// segment has.
FlowTopologyResult insertIndependentStepAfterStep(const QList<SegmentPtr> &segments,
                                                  const QList<EdgePtr> &edges,
                                                  const QString &stepKey, NewSegmentType type);

// A new segment beside `segmentId` in its step, fed by every parent of the step; the step's
// segments take role branch and one shared explicit step key.
FlowTopologyResult addBranchWithinStep(const QList<SegmentPtr> &segments,
                                       const QList<EdgePtr> &edges, const QUuid &segmentId,
                                       NewSegmentType type);

// The flow without `segmentId`; when its step becomes empty, every upstream segment is joined
// to every downstream one.
FlowDeleteResult computeSegmentRemoval(const QList<SegmentPtr> &segments,
                                       const QList<EdgePtr> &edges, const QUuid &segmentId);

namespace detail {
// The valid edges, each typed by resolveEdgeType over these lists.
QList<EdgePtr> _normalizeEdgeTypes(const QList<SegmentPtr> &segments, const QList<EdgePtr> &edges);
FlowTopologyResult _noopResult(const QList<SegmentPtr> &segments, const QList<EdgePtr> &edges);
}  // namespace detail

}  // namespace node_editing
