/*
 * Recognises the stem-analysis segment of a problem flow by its position and its marked step key.
 * Both checks rest on the root search, which counts incoming edges, so a flow with two roots, or
 * whose segments all lie on cycles, has no head whatever its step keys say.
 */
#include "services/node_editing/stem_analysis.h"

#include "protocol/features/spectrum/development/development.h"

#include <QHash>
#include <QUuid>

namespace node_editing {

QString createStemAnalysisStepKey() {
    return stemAnalysisStepKeyPrefix.toString() +
           QUuid::createUuid().toString(QUuid::WithoutBraces);
}

bool isStemAnalysisStepKey(const std::optional<QString> &stepKey) {
    return stepKey && stepKey->startsWith(stemAnalysisStepKeyPrefix);
}

std::shared_ptr<protocol::SolutionSegment>
findUniqueRootSegment(const protocol::SolutionFlow &flow) {
    if (flow.segments.isEmpty())
        return nullptr;
    QHash<QUuid, int> inDegree;
    for (const auto &segment : flow.segments)
        inDegree.insert(segment->id, 0);
    // An edge from an id the flow lacks must not count, or the segment it points to would stop
    // being a root.
    for (const auto &edge : flow.edges)
        if (inDegree.contains(edge->fromSegmentId) && inDegree.contains(edge->toSegmentId))
            ++inDegree[edge->toSegmentId];
    std::shared_ptr<protocol::SolutionSegment> root;
    for (const auto &segment : flow.segments) {
        if (inDegree.value(segment->id) != 0)
            continue;
        // With segments A, B, C and the single edge A→B, A is taken first and C then ends the
        // search with none.
        if (root)
            return nullptr;
        root = segment;
    }
    return root;
}

bool isStemAnalysisSegmentForFlow(const protocol::SolutionFlow &flow,
                                  const protocol::SolutionSegment &segment) {
    // These tests need no graph, so the root search runs only for a marked logical segment.
    if (flow.scopeKind != protocol::SolutionFlowScopeKind::problem ||
        segment.type != protocol::SolutionSegmentType::logical ||
        !isStemAnalysisStepKey(segment.stepKey))
        return false;
    const auto root = findUniqueRootSegment(flow);
    return root && root->id == segment.id;
}

bool hasStemAnalysisHead(const protocol::SolutionFlow &flow) {
    const auto root = findUniqueRootSegment(flow);
    return root && isStemAnalysisSegmentForFlow(flow, *root);
}

}  // namespace node_editing
