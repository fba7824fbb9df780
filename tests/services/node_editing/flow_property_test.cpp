// Properties of the flow services over generated flows: merges with and without content, step
// keys that differ by spaces, unknown edge ends, repeated edges, self-loops and cycles.

#include "services/node_editing/flow_fixture.h"
#include "services/node_editing/solution_flow/flow_graph.h"
#include "services/node_editing/solution_flow/solution_flow_validation.h"
#include "services/node_editing/stem_analysis.h"
#include "support/property_scale.h"
#include "support/qt_printers.h"

#include <QSet>

#include <gtest/gtest.h>

#include <functional>
#include <random>

using namespace node_editing;
using namespace flow_fixture;

namespace {

// All choices come from the engine that is passed in, so its seed fixes the sequence of flows.
// Adding or removing a draw here shifts every flow generated after it.
FlowPtr generateFlow(std::mt19937 &random) {
    // Gives 0 to bound - 1. The bound must be above zero, as a remainder by zero is undefined;
    // callers below that could pass an empty count guard against it.
    const auto pick = [&](int bound) { return int(random() % unsigned(bound)); };
    const int count = pick(12);
    const QStringList stepKeys{"a", " a", "b", "c", " ", "stem-analysis:1"};
    QList<SegmentPtr> segments;
    for (int i = 0; i < count; ++i) {
        // A few repeated ids: the services must take flows as they come.
        const auto name = QStringLiteral("S%1").arg(pick(10) == 0 && i > 0 ? pick(i) : i);
        auto segment = pick(3) == 0 ? merge(name) : logical(name);
        // Half of the segments get a listed key and an eighth lose theirs (1/2 times 1/4); the
        // other three eighths keep what the fixture gave them.
        if (pick(2) == 0)
            segment->stepKey = stepKeys[pick(stepKeys.size())];
        else if (pick(4) == 0)
            segment->stepKey.reset();
        if (pick(5) == 0)
            segment->type = protocol::SolutionSegmentType::narrative;
        if (pick(6) == 0)
            segment->outputDelta = QStringLiteral(R"([{"insert":"x\n"}])");
        if (pick(8) == 0)
            segment->derivationDelta = QStringLiteral(R"([{"insert":"\n"}])");
        segments.append(segment);
    }
    QList<EdgePtr> edges;
    // With 3 segments the bound is 7, so 0 to 6 edges. A flow without segments gets no edges,
    // because end() would then call pick(0).
    const int edgeCount = count == 0 ? 0 : pick(count * 2 + 1);
    for (int i = 0; i < edgeCount; ++i) {
        // "X" is no segment's name. An S name can also lack a segment, when the segment at that
        // index took an earlier one's id.
        const auto end = [&] {
            return pick(12) == 0 ? QStringLiteral("X") : QStringLiteral("S%1").arg(pick(count));
        };
        edges.append(edge(end(), end(), EdgeType(pick(3))));
    }
    std::optional<QList<SummaryPtr>> summaries;
    // Half of the flows have no summary list at all, and a quarter of the others have an empty
    // one, so both cases are met.
    if (pick(2) == 0) {
        summaries.emplace();
        // For 3 segments the names run from S0 to S3, and S3 belongs to none. The extra one also
        // keeps the bound above zero for an empty flow.
        for (int i = pick(4); i > 0; --i)
            summaries->append(summary(pick(2) == 0 ? stepKeys[pick(stepKeys.size())]
                                                   : QStringLiteral("S%1").arg(pick(count + 1)),
                                      QString::number(i)));
    }
    return flow(segments, edges, summaries);
}

// The bridges as a plain recursive walk computes them; the services' own walk keeps a stack of
// its own and shares work between the segments of merge chains.
QStringList expectedEdges(const FlowPtr &flow) {
    QSet<QUuid> removed;
    // The bridges are compared in order, and a QSet has none, so the ids are also listed in
    // segment order.
    QList<QUuid> removedIds;
    for (const auto &segment : flow->segments)
        if (!removed.contains(segment->id) && isTopologyOnlyMergeSegment(*segment)) {
            removed.insert(segment->id);
            removedIds.append(segment->id);
        }
    // This needs a pass of its own: with repeated ids, a segment with content may stand before the
    // removable merge that shares its id, and the id then counts as removed for both.
    QSet<QUuid> kept;
    for (const auto &segment : flow->segments)
        if (!removed.contains(segment->id))
            kept.insert(segment->id);
    const auto graph = buildFlowGraph(flow->segments, flow->edges);
    QList<EdgePtr> result;
    QSet<std::pair<QUuid, QUuid>> keys;
    // Direct edges and bridges both pass through here. Self-loops and ends that are not kept are
    // dropped, and the first edge of a pair wins, whatever the type of a later one.
    const auto add = [&](const QUuid &from, const QUuid &to, EdgeType type) {
        if (from == to || !kept.contains(from) || !kept.contains(to) || keys.contains({from, to}))
            return;
        keys.insert({from, to});
        auto edge = std::make_shared<protocol::SolutionSegmentEdge>();
        edge->fromSegmentId = from;
        edge->toSegmentId = to;
        edge->edgeType = type;
        result.append(edge);
    };
    // Direct edges go first so that they keep their type. Given A to B and also A to M to B with M
    // removed, the bridge is a repeat and is dropped.
    for (const auto &edge : flow->edges)
        if (!removed.contains(edge->fromSegmentId) && !removed.contains(edge->toSegmentId))
            add(edge->fromSegmentId, edge->toSegmentId, edge->edgeType);
    // Finds the nearest kept segments in one direction: the walk stops at a kept one and goes on
    // through the others. It is a std::function because it calls itself.
    std::function<QList<QUuid>(const QUuid &, QSet<QUuid> &, bool)> resolve =
        [&](const QUuid &id, QSet<QUuid> &visited, bool upstream) -> QList<QUuid> {
        // Ends the walk on cycles of merges, and lets a segment reached by two paths count once.
        if (visited.contains(id))
            return {};
        visited.insert(id);
        if (kept.contains(id))
            return {id};
        QList<QUuid> found;
        for (const auto &edge : upstream ? graph.incomingOf(id) : graph.outgoingOf(id))
            for (const auto &next :
                 resolve(upstream ? edge->fromSegmentId : edge->toSegmentId, visited, upstream))
                if (!found.contains(next))
                    found.append(next);
        return found;
    };
    // Two sources and three targets give up to six bridges. In a chain A, M1, M2, B both merges
    // yield A to B, and add() takes the first.
    for (const auto &id : removedIds) {
        // Each direction needs its own set: both walks start at the same id, so with a shared one
        // the second would return nothing at once.
        QSet<QUuid> up, down;
        const auto sources = resolve(id, up, true);
        const auto targets = resolve(id, down, false);
        for (const auto &source : sources)
            for (const auto &target : targets)
                add(source, target, EdgeType::next);
    }
    return edgeNames(result);
}

}  // namespace

TEST(FlowProperties, CollapseSortTitlesAndChecksHoldOnGeneratedFlows) {
    std::mt19937 random(38);
    const int rounds = test_support::propertyRounds(3000);
    for (int round = 0; round < rounds; ++round) {
        SCOPED_TRACE(round);
        const auto given = generateFlow(random);
        // Dumped before any service runs, so a failure prints the flow as it was generated.
        const auto trace = given->toJson().dump();
        const auto collapsed = collapseTopologyOnlyMergeSegments(given);

        // Collapsing must reach its end in one pass, so a second pass changes nothing.
        EXPECT_EQ(collapseTopologyOnlyMergeSegments(collapsed)->toJson(), collapsed->toJson())
            << trace;
        QSet<QUuid> keptIds;
        for (const auto &segment : collapsed->segments) {
            EXPECT_FALSE(isTopologyOnlyMergeSegment(*segment)) << trace;
            keptIds.insert(segment->id);
        }
        if (collapsed == given) {
            // The flow comes back as it is, odd edges included, only when nothing is removable.
            for (const auto &segment : given->segments)
                EXPECT_FALSE(isTopologyOnlyMergeSegment(*segment)) << trace;
        } else {
            // Joined into one string, the edges must agree in order as well as in content.
            EXPECT_EQ(edgeNames(collapsed->edges).join(", ").toStdString(),
                      expectedEdges(given).join(", ").toStdString())
                << trace;
            QSet<std::pair<QUuid, QUuid>> keys;
            for (const auto &edge : collapsed->edges) {
                EXPECT_TRUE(keptIds.contains(edge->fromSegmentId) &&
                            keptIds.contains(edge->toSegmentId))
                    << trace;
                EXPECT_NE(edge->fromSegmentId, edge->toSegmentId) << trace;
                const std::pair key{edge->fromSegmentId, edge->toSegmentId};
                EXPECT_FALSE(keys.contains(key)) << trace;
                keys.insert(key);
            }
            EXPECT_TRUE(!collapsed->stepSummaries || !collapsed->stepSummaries->isEmpty()) << trace;
        }

        const auto titles = buildSolutionSegmentTitles(given);
        for (const auto &segment : collapsed->segments)
            EXPECT_TRUE(titles.contains(segment->id)) << trace;

        // The sort is given the flow before the collapse, yet must return the very segment objects
        // that the collapse keeps, repeated ids included.
        auto sorted = topologicalSortSegments(given);
        auto expected = collapsed->segments;
        const auto byAddress = [](const SegmentPtr &a, const SegmentPtr &b) {
            return a.get() < b.get();
        };
        // Ordering both lists by address leaves membership as the thing compared. The sequence
        // itself is not checked, since a flow with cycles has no topological order.
        std::sort(sorted.begin(), sorted.end(), byAddress);
        std::sort(expected.begin(), expected.end(), byAddress);
        EXPECT_EQ(sorted, expected) << trace;

        // No generated segment has a claim, so every checked segment has a gap of its own.
        const auto result = validateSolutionFlowWithContext(given, std::nullopt);
        // Warnings without a segment id cannot vouch for a segment, so they are passed over.
        QSet<QUuid> reported;
        for (const auto &issue : result.warnings)
            if (issue.location.segmentId)
                reported.insert(*issue.location.segmentId);
        for (const auto &segment : collapsed->segments)
            EXPECT_TRUE(reported.contains(segment->id) ||
                        isStemAnalysisSegmentForFlow(*collapsed, *segment))
                << trace;
        // The result is not looked at; the call just has to get through flows of this kind.
        collectStrictPropositionViolations(given);
    }
}
