/*
 * Rewires a solution flow held as a segment list and an edge list. An operation first takes the
 * valid edges from buildGraphMetrics, then builds new lists from them, and last runs the edges
 * through _normalizeEdgeTypes, because adding or dropping a segment can change what type an
 * untouched edge should have. Segments belong to the same step when effectiveStepKey gives the
 * same text for them, so a step exists only through its segments. Records are shared pointers that
 * may sit in older lists too, so a change replaces the pointer with a copy. The segment and edge
 * pointers given must not be null, as they are dereferenced without a test.
 */
#include "services/node_editing/solution_flow/flow_topology.h"

#include "protocol/features/spectrum/development/development.h"
#include "services/node_editing/solution_flow/flow_metrics.h"
#include "services/node_editing/solution_flow/flow_model.h"

#include <QSet>

#include <utility>

namespace node_editing {

namespace {

using TopologyEdgeKey = std::pair<QUuid, QUuid>;

// The type is provisional: the edges made here later pass through _normalizeEdgeTypes, which
// settles the type from the finished shape.
EdgePtr newEdge(const QUuid &from, const QUuid &to, protocol::SolutionSegmentEdgeType type) {
    auto edge = std::make_shared<protocol::SolutionSegmentEdge>();
    edge->fromSegmentId = from;
    edge->toSegmentId = to;
    edge->edgeType = type;
    return edge;
}

// A narrative segment starts with its narrative delta present but empty, while a logical one keeps
// the field's default.
SegmentPtr newSegment(protocol::SolutionSegmentRole role, NewSegmentType type, QString stepKey) {
    auto segment = std::make_shared<protocol::SolutionSegment>();
    segment->id = QUuid::createUuid();
    segment->role = role;
    if (type == NewSegmentType::narrative) {
        segment->type = protocol::SolutionSegmentType::narrative;
        segment->narrativeDelta = QString();
    } else {
        segment->type = protocol::SolutionSegmentType::logical;
    }
    segment->stepKey = std::move(stepKey);
    return segment;
}

// A random key keeps a new step from merging by accident with one that exists, since equal keys
// mean the same step.
QString newStepKeyText() {
    return QUuid::createUuid().toString(QUuid::WithoutBraces);
}

// The list keeps the order of first appearance and the set makes the test quick. Both must be
// passed together on each call for one list, or repeats slip in.
void appendOnce(QList<QUuid> &ids, QSet<QUuid> &seen, const QUuid &id) {
    if (!seen.contains(id)) {
        seen.insert(id);
        ids.append(id);
    }
}

}  // namespace

// The metrics must come from the final lists, since the type is resolved from the whole shape and
// not from the edge alone. Edges that buildGraphMetrics does not keep are gone from the result.
QList<EdgePtr> detail::_normalizeEdgeTypes(const QList<SegmentPtr> &segments,
                                           const QList<EdgePtr> &edges) {
    const auto metrics = buildGraphMetrics(segments, edges);
    QList<EdgePtr> typed;
    typed.reserve(metrics.edges.size());
    for (const auto &edge : metrics.edges) {
        const auto type = resolveEdgeType(*edge, metrics);
        // Records are never changed in place: an edge of another type is copied.
        typed.append(edge->edgeType == type ? edge : edge->copyWith({.edgeType = type}));
    }
    return typed;
}

FlowTopologyResult detail::_noopResult(const QList<SegmentPtr> &segments,
                                       const QList<EdgePtr> &edges) {
    return {segments, edges, segments.isEmpty() ? QUuid() : segments.first()->id};
}

FlowTopologyResult insertIndependentStepAfterStep(const QList<SegmentPtr> &segments,
                                                  const QList<EdgePtr> &edges,
                                                  const QString &stepKey, NewSegmentType type) {
    const auto metrics = buildGraphMetrics(segments, edges);
    // Example: a step holds a1 and a2, with the one edge a1→b. The exit a1→b is dropped, a1 is an
    // exit source and a2 an open end, so the new segment n gets a1→n, a2→n and n→b.
    QSet<QUuid> stepIds;
    QList<SegmentPtr> stepSegments;
    for (const auto &segment : segments)
        if (effectiveStepKey(*segment) == stepKey) {
            stepIds.insert(segment->id);
            stepSegments.append(segment);
        }
    if (stepSegments.isEmpty())
        return detail::_noopResult(segments, edges);

    QSet<TopologyEdgeKey> exitKeys;
    QList<QUuid> exitSources;
    QList<QUuid> exitTargets;
    QSet<QUuid> seenSources;
    QSet<QUuid> seenTargets;
    // An edge counts as an exit only when it starts in the step and ends outside it. Edges between
    // two segments of the step stay as they are.
    for (const auto &edge : metrics.edges) {
        if (!stepIds.contains(edge->fromSegmentId) || stepIds.contains(edge->toSegmentId))
            continue;
        exitKeys.insert({edge->fromSegmentId, edge->toSegmentId});
        appendOnce(exitSources, seenSources, edge->fromSegmentId);
        appendOnce(exitTargets, seenTargets, edge->toSegmentId);
    }
    QList<QUuid> predecessors = exitSources;
    // Open ends join the same list through the same seen set. A segment whose edges all lead to
    // others in its step has an out-degree above zero and no exit, so it is not tied to the new
    // step.
    for (const auto &segment : stepSegments)
        if (metrics.outDegree.value(segment->id) == 0)
            appendOnce(predecessors, seenSources, segment->id);

    const auto created = newSegment(protocol::SolutionSegmentRole::main, type, newStepKeyText());
    auto nextSegments = segments;
    nextSegments.append(created);
    QList<EdgePtr> nextEdges;
    for (const auto &edge : metrics.edges)
        if (!exitKeys.contains({edge->fromSegmentId, edge->toSegmentId}))
            nextEdges.append(edge);
    for (const auto &id : predecessors)
        nextEdges.append(newEdge(id, created->id, protocol::SolutionSegmentEdgeType::next));
    for (const auto &id : exitTargets)
        nextEdges.append(newEdge(created->id, id, protocol::SolutionSegmentEdgeType::next));
    return {nextSegments, detail::_normalizeEdgeTypes(nextSegments, nextEdges), created->id};
}

FlowTopologyResult addBranchWithinStep(const QList<SegmentPtr> &segments,
                                       const QList<EdgePtr> &edges, const QUuid &segmentId,
                                       NewSegmentType type) {
    SegmentPtr given;
    for (const auto &segment : segments)
        if (segment->id == segmentId) {
            given = segment;
            break;
        }
    if (!given)
        return detail::_noopResult(segments, edges);
    const auto metrics = buildGraphMetrics(segments, edges);
    // Taken before the loop below rewrites any segment, so that membership is judged by the step
    // as it was.
    const QString stepKey = effectiveStepKey(*given);
    const QString trimmed = given->stepKey.value_or(QString()).trimmed();
    // The key is written out explicitly because the new segment can join the step only by carrying
    // the same one. A blank or absent key on the given segment is replaced by a fresh one for the
    // whole step.
    const QString sharedKey = trimmed.isEmpty() ? newStepKeyText() : trimmed;

    QList<QUuid> parents;
    QSet<QUuid> seenParents;
    auto nextSegments = segments;
    for (auto &segment : nextSegments) {
        if (effectiveStepKey(*segment) != stepKey)
            continue;
        // Parents are gathered before the skip below, so a segment that needs no change still
        // contributes its own. The ids stay usable afterwards because the copies keep theirs.
        for (const auto &edge : metrics.incoming.value(segment->id))
            appendOnce(parents, seenParents, edge->fromSegmentId);
        // A segment that already has the role and the exact key keeps its record, so unchanged
        // segments stay pointer-equal.
        if (segment->role == protocol::SolutionSegmentRole::branch && segment->stepKey == sharedKey)
            continue;
        auto copy = std::make_shared<protocol::SolutionSegment>(*segment);
        copy->role = protocol::SolutionSegmentRole::branch;
        copy->stepKey = sharedKey;
        segment = std::move(copy);
    }
    const auto created = newSegment(protocol::SolutionSegmentRole::branch, type, sharedKey);
    nextSegments.append(created);
    auto nextEdges = metrics.edges;
    for (const auto &id : parents)
        nextEdges.append(newEdge(id, created->id, protocol::SolutionSegmentEdgeType::branch));
    return {nextSegments, detail::_normalizeEdgeTypes(nextSegments, nextEdges), created->id};
}

FlowDeleteResult computeSegmentRemoval(const QList<SegmentPtr> &segments,
                                       const QList<EdgePtr> &edges, const QUuid &segmentId) {
    const auto metrics = buildGraphMetrics(segments, edges);
    FlowDeleteResult result;
    SegmentPtr removed;
    for (const auto &segment : segments) {
        // Only the first segment with the id is taken out, and the others keep their order.
        if (segment->id == segmentId && !removed)
            removed = segment;
        else
            result.remainingSegments.append(segment);
    }
    // With an unknown id the segments come back whole and no next selection is set, but the edges
    // are still normalized.
    if (!removed) {
        result.edges = detail::_normalizeEdgeTypes(segments, edges);
        return result;
    }
    result.removedStepKey = effectiveStepKey(*removed);
    QList<SegmentPtr> siblings;
    for (const auto &segment : result.remainingSegments)
        if (effectiveStepKey(*segment) == result.removedStepKey)
            siblings.append(segment);
    result.stepBecomesEmpty = siblings.isEmpty();

    QSet<QUuid> seen;
    for (const auto &edge : metrics.incoming.value(segmentId))
        appendOnce(result.upstreamIds, seen, edge->fromSegmentId);
    // Cleared because a neighbour on both sides must appear in both lists.
    seen.clear();
    for (const auto &edge : metrics.outgoing.value(segmentId))
        appendOnce(result.downstreamIds, seen, edge->toSegmentId);

    QList<EdgePtr> nextEdges;
    for (const auto &edge : metrics.edges)
        if (edge->fromSegmentId != segmentId && edge->toSegmentId != segmentId)
            nextEdges.append(edge);
    // Bridges are made only when the step vanishes. Upstream u1, u2 and downstream d1, d2 give
    // four edges: u1→d1, u1→d2, u2→d1, u2→d2. While a sibling remains, the removed segment's edges
    // just disappear.
    if (result.stepBecomesEmpty)
        for (const auto &from : result.upstreamIds)
            for (const auto &to : result.downstreamIds)
                // A self-loop of the removed segment names it on both sides; the ids left are
                // remaining segments, and one that was both upstream and downstream gets no
                // edge to itself.
                if (from != to && from != segmentId && to != segmentId)
                    nextEdges.append(newEdge(from, to, protocol::SolutionSegmentEdgeType::next));
    result.edges = detail::_normalizeEdgeTypes(result.remainingSegments, nextEdges);

    if (!siblings.isEmpty()) {
        result.nextSelectedSegmentId = siblings.first()->id;
        return result;
    }
    // The selection prefers a sibling, then a downstream segment, then an upstream one, each time
    // the first in segment order rather than in edge order. A removed segment without neighbours
    // or siblings leaves the selection unset.
    for (const auto *ids : {&result.downstreamIds, &result.upstreamIds}) {
        const QSet<QUuid> wanted(ids->cbegin(), ids->cend());
        for (const auto &segment : result.remainingSegments)
            if (wanted.contains(segment->id)) {
                result.nextSelectedSegmentId = segment->id;
                return result;
            }
    }
    return result;
}

}  // namespace node_editing
