// Arbitrary text as a solution flow from the server: read through the records reader, then
// collapsed, sorted, titled and checked both ways, measured, scanned, told as narratives and
// normalised for saving. Reading may fail with a protocol error; the flow services must answer
// whatever was read. A crash, an escaping exception, a hang, or an answer that breaks the
// services' promises (an edge naming a removed or unknown segment, a repeated edge, an untitled
// segment, a sort that is no permutation, degrees that do not add up, a saved flow without
// exactly one main segment) is a finding.

#include "protocol/features/spectrum/development/development.h"
#include "protocol/serializer/protocol.h"
#include "protocol/values/errors.h"
#include "services/node_editing/solution_flow/condition_narrative_generator.h"
#include "services/node_editing/solution_flow/flow_graph.h"
#include "services/node_editing/solution_flow/flow_lifecycle.h"
#include "services/node_editing/solution_flow/flow_metrics.h"
#include "services/node_editing/solution_flow/proposition_ref_scanner.h"
#include "services/node_editing/solution_flow/solution_flow_validation.h"

#include <QSet>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <utility>

namespace {

using namespace node_editing;

void require(bool holds) {
    if (!holds)
        std::abort();
}

void checkCollapsed(const ConstFlowPtr &flow, const ConstFlowPtr &collapsed) {
    QSet<QUuid> kept;
    for (const auto &segment : collapsed->segments) {
        require(!isTopologyOnlyMergeSegment(*segment));
        kept.insert(segment->id);
    }
    // The very flow comes back, odd edges and all, only when nothing was removed.
    if (collapsed == flow)
        return;
    QSet<std::pair<QUuid, QUuid>> keys;
    for (const auto &edge : collapsed->edges) {
        const std::pair key{edge->fromSegmentId, edge->toSegmentId};
        require(kept.contains(key.first) && kept.contains(key.second));
        require(key.first != key.second && !keys.contains(key));
        keys.insert(key);
    }
    require(!collapsed->stepSummaries || !collapsed->stepSummaries->isEmpty());
    require(collapseTopologyOnlyMergeSegments(collapsed) == collapsed);
}

// Valid, once per (source, target); typed by the shape when `typed`.
void checkEdges(const QList<SegmentPtr> &segments, const QList<EdgePtr> &edges, bool typed) {
    QSet<QUuid> ids;
    for (const auto &segment : segments)
        ids.insert(segment->id);
    const auto metrics = buildGraphMetrics(segments, edges);
    QSet<std::pair<QUuid, QUuid>> keys;
    for (const auto &edge : edges) {
        const std::pair key{edge->fromSegmentId, edge->toSegmentId};
        require(ids.contains(key.first) && ids.contains(key.second) && !keys.contains(key));
        keys.insert(key);
        require(!typed || edge->edgeType == resolveEdgeType(*edge, metrics));
    }
}

void checkMetrics(const protocol::SolutionFlow &flow) {
    const auto metrics = buildGraphMetrics(flow.segments, flow.edges);
    checkEdges(flow.segments, metrics.edges, false);
    qsizetype in = 0;
    qsizetype out = 0;
    for (qsizetype i = 0; i < metrics.inDegree.size(); ++i) {
        in += metrics.inDegree.valueAt(i);
        out += metrics.outDegree.valueAt(i);
        require(metrics.incoming.valueAt(i).size() == metrics.inDegree.valueAt(i));
        require(metrics.outgoing.valueAt(i).size() == metrics.outDegree.valueAt(i));
    }
    require(in == metrics.edges.size() && out == metrics.edges.size());
    for (qsizetype i = 0; i < flow.segments.size(); ++i) {
        const auto &segment = *flow.segments[i];
        require(metrics.inDegree.contains(segment.id) && metrics.outgoing.contains(segment.id));
        const auto title =
            displayTitleForSegment(QStringLiteral("第%1步").arg(i + 1), metrics, segment);
        require(title.startsWith(QStringLiteral("第")));
    }
}

void checkScans(const protocol::SolutionFlow &flow) {
    const auto refs = PropositionRefScanner::scanFlow(flow);
    if (refs.isEmpty())
        return;
    const auto id = refs[refs.size() / 2].propositionId;
    QList<PropositionRef> expected;
    for (const auto &ref : refs)
        if (ref.propositionId == id)
            expected.append(ref);
    require(PropositionRefScanner::scanFlowForProposition(flow, id) == expected);
}

void checkNarratives(const protocol::SolutionFlow &flow) {
    const auto ledger = flow.propositionLedger.value_or(PropositionLedger{});
    for (const auto &segment : flow.segments)
        for (const auto &claim : segment->matchClaims) {
            const auto narrative =
                ConditionNarrativeGenerator::generateFromStages(claim->stages, ledger);
            require(!narrative.header.isEmpty());
        }
}

void checkSaved(const ConstFlowPtr &flow) {
    const auto saved = detail::_normalizeFlowBeforeSave(flow);
    require(!saved->segments.isEmpty());
    checkEdges(saved->segments, saved->edges, true);
    int mains = 0;
    for (const auto &segment : saved->segments)
        mains += segment->role == protocol::SolutionSegmentRole::main ? 1 : 0;
    require(mains == 1);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *bytes, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char *>(bytes), size);
    ConstFlowPtr flow;
    try {
        flow = protocol::Protocol::instance().decodeJson<std::shared_ptr<protocol::SolutionFlow>>(
            text);
    } catch (const protocol::ProtocolError &) {
        return 0;
    }
    if (!flow)
        return 0;

    const auto collapsed = collapseTopologyOnlyMergeSegments(flow);
    checkCollapsed(flow, collapsed);

    auto sorted = topologicalSortSegments(flow);
    auto expected = collapsed->segments;
    const auto byAddress = [](const SegmentPtr &a, const SegmentPtr &b) {
        return a.get() < b.get();
    };
    std::sort(sorted.begin(), sorted.end(), byAddress);
    std::sort(expected.begin(), expected.end(), byAddress);
    require(sorted == expected);

    const auto titles = buildSolutionSegmentTitles(flow);
    for (const auto &segment : collapsed->segments)
        require(titles.contains(segment->id) && !titles.value(segment->id).isEmpty());

    // Every other claim's target as a child: the direct-child check runs both ways.
    QSet<QUuid> children;
    int claims = 0;
    for (const auto &segment : flow->segments)
        for (const auto &claim : segment->matchClaims)
            if (claim->targetSubtypeNodeId && claims++ % 2 == 0)
                children.insert(*claim->targetSubtypeNodeId);
    for (const auto &issue : validateSolutionFlowWithContext(flow, children).warnings)
        require(!issue.message.isEmpty() && issue.location.field);
    validateSolutionFlowWithContext(flow, std::nullopt);
    for (const auto &violation : collectStrictPropositionViolations(flow))
        require(!violation.isEmpty());

    checkMetrics(*flow);
    checkScans(*flow);
    checkNarratives(*flow);
    checkSaved(flow);
    return 0;
}
