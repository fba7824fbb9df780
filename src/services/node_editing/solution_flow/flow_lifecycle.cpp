#include "services/node_editing/solution_flow/flow_lifecycle.h"

#include "protocol/features/spectrum/development/development.h"
#include "services/node_editing/solution_flow/flow_metrics.h"
#include "services/node_editing/stem_analysis.h"

namespace node_editing::detail {

namespace {

using protocol::SolutionSegmentRole;

EdgePtr migratedEdge(const QUuid &from, const QUuid &to, protocol::SolutionSegmentEdgeType type) {
    auto edge = std::make_shared<protocol::SolutionSegmentEdge>();
    edge->fromSegmentId = from;
    edge->toSegmentId = to;
    edge->edgeType = type;
    return edge;
}

// The segment with the role, shared when it already has it; a copy shares the nested records,
// which nobody changes.
SegmentPtr withRole(const SegmentPtr &segment, SolutionSegmentRole role) {
    if (segment->role == role)
        return segment;
    auto copy = std::make_shared<protocol::SolutionSegment>(*segment);
    copy->role = role;
    return copy;
}

}  // namespace

ConstFlowPtr _buildInitialFlow(protocol::SolutionFlowScopeKind scopeKind,
                               const QString &scopeRefId) {
    auto segment = std::make_shared<protocol::SolutionSegment>();
    segment->id = QUuid::createUuid();
    segment->role = SolutionSegmentRole::main;
    segment->type = protocol::SolutionSegmentType::logical;
    segment->stepKey = scopeKind == protocol::SolutionFlowScopeKind::problem
                           ? createStemAnalysisStepKey()
                           : QUuid::createUuid().toString(QUuid::WithoutBraces);
    auto flow = std::make_shared<protocol::SolutionFlow>();
    flow->id = QUuid::createUuid();
    flow->scopeKind = scopeKind;
    flow->scopeRefId = scopeRefId;
    flow->segments = {segment};
    return flow;
}

bool _needsLegacyMigration(const protocol::SolutionFlow &flow) {
    return flow.segments.size() >= 2 && flow.edges.isEmpty();
}

ConstFlowPtr _migrateLegacyFlow(const ConstFlowPtr &flow) {
    if (!flow || !_needsLegacyMigration(*flow))
        return flow;
    const auto &segments = flow->segments;
    SegmentPtr head = segments.first();
    for (const auto &segment : segments)
        if (segment->role == SolutionSegmentRole::main) {
            head = segment;
            break;
        }
    // Without a main segment the head may itself have another role. It is neither its own branch
    // nor the merge target: either would link it back to itself.
    QList<SegmentPtr> branches;
    SegmentPtr mergeTarget;
    QList<SegmentPtr> rest;
    for (const auto &segment : segments) {
        if (segment == head)
            continue;
        if (segment->role == SolutionSegmentRole::branch)
            branches.append(segment);
        else if (segment->role == SolutionSegmentRole::merge && !mergeTarget)
            mergeTarget = segment;
        else
            rest.append(segment);
    }
    QList<EdgePtr> edges;
    if (branches.isEmpty()) {
        for (qsizetype i = 0; i + 1 < segments.size(); ++i)
            edges.append(migratedEdge(segments[i]->id, segments[i + 1]->id,
                                      protocol::SolutionSegmentEdgeType::next));
    } else {
        // The segments the roles leave out follow the branches in list order, the first of them
        // where the branches meet when no merge segment is left: unlinked, each would stand as a
        // start of its own that no edit of the page can ever join to the rest.
        SegmentPtr join = mergeTarget;
        if (!join && !rest.isEmpty())
            join = rest.takeFirst();
        for (const auto &branch : branches) {
            edges.append(
                migratedEdge(head->id, branch->id, protocol::SolutionSegmentEdgeType::branch));
            if (join)
                edges.append(
                    migratedEdge(branch->id, join->id, protocol::SolutionSegmentEdgeType::merge));
        }
        SegmentPtr previous = join;
        for (const auto &segment : rest) {
            edges.append(
                migratedEdge(previous->id, segment->id, protocol::SolutionSegmentEdgeType::next));
            previous = segment;
        }
    }
    auto migrated = std::make_shared<protocol::SolutionFlow>(*flow);
    migrated->edges = edges;
    return migrated;
}

ConstFlowPtr _normalizeFlowBeforeSave(const ConstFlowPtr &flow) {
    if (!flow)
        return flow;
    if (flow->segments.isEmpty())
        return _buildInitialFlow(flow->scopeKind, flow->scopeRefId);
    // The types are read from the metrics of the same valid edges that the result keeps.
    const auto metrics = buildGraphMetrics(flow->segments, flow->edges);
    QList<EdgePtr> edges;
    edges.reserve(metrics.edges.size());
    for (const auto &edge : metrics.edges) {
        const auto type = resolveEdgeType(*edge, metrics);
        edges.append(edge->edgeType == type ? edge : edge->copyWith({.edgeType = type}));
    }
    qsizetype root = 0;
    for (qsizetype i = 0; i < flow->segments.size(); ++i)
        if (metrics.inDegree.value(flow->segments[i]->id) == 0) {
            root = i;
            break;
        }
    QList<SegmentPtr> segments;
    segments.reserve(flow->segments.size());
    for (qsizetype i = 0; i < flow->segments.size(); ++i)
        segments.append(withRole(flow->segments[i], i == root ? SolutionSegmentRole::main
                                                              : SolutionSegmentRole::branch));
    auto normalized = std::make_shared<protocol::SolutionFlow>(*flow);
    normalized->segments = segments;
    normalized->edges = edges;
    return normalized;
}

}  // namespace node_editing::detail
