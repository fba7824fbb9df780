// Arbitrary text as a solution flow from the server: read through the records reader, then
// collapsed, sorted, titled and checked both ways. Reading may fail with a protocol error; the
// flow services must answer whatever was read. A crash, an escaping exception, a hang, or an
// answer that breaks the services' promises (an edge naming a removed segment, a repeated edge,
// an untitled segment, a sort that is no permutation) is a finding.

#include "protocol/features/spectrum/development/development.h"
#include "protocol/serializer/protocol.h"
#include "protocol/values/errors.h"
#include "services/node_editing/solution_flow/flow_graph.h"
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
    return 0;
}
