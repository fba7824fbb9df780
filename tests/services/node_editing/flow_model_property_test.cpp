// Properties of the flow model and the editor's operations over generated flows: unknown edge
// ends, repeated edges, self-loops, cycles and repeated segment ids.

#include "services/node_editing/flow_fixture.h"
#include "services/node_editing/solution_flow/flow_lifecycle.h"
#include "services/node_editing/solution_flow/flow_metrics.h"
#include "services/node_editing/solution_flow/flow_model.h"
#include "services/node_editing/solution_flow/flow_topology.h"
#include "support/property_scale.h"
#include "support/qt_printers.h"

#include <QSet>

#include <gtest/gtest.h>

#include <random>

using namespace node_editing;
using namespace flow_fixture;

namespace {

// Draws zero to nine segments, and for a flow that has segments between zero and 2 * count + 1
// edges. Nothing is tidied here: repeated ids, dangling ends and wrong edge types are left in for
// the code under test to deal with.
FlowPtr randomEditableFlow(std::mt19937 &random) {
    // The bound must be above zero, since a remainder by zero is undefined. The tests of i and
    // count below keep to that.
    const auto pick = [&](int bound) { return int(random() % unsigned(bound)); };
    const int count = pick(10);
    // After trimming, "a" and " a " are the same step key, while "" and " " leave nothing and make
    // effectiveStepKey fall back on the id.
    const QStringList stepKeys{"a", " a ", "b", "", " "};
    QList<SegmentPtr> segments;
    for (int i = 0; i < count; ++i) {
        // About one segment in eight takes the name, and so the id, of an earlier one. The first
        // cannot, having none before it.
        const auto name = QStringLiteral("S%1").arg(pick(8) == 0 && i > 0 ? pick(i) : i);
        auto segment =
            logical(name, pick(2) == 0 ? std::optional<QString>(stepKeys[pick(5)]) : std::nullopt);
        if (pick(3) == 0)
            segment->stepKey.reset();
        segment->role = protocol::SolutionSegmentRole(pick(3));
        // Merge segments need content to stay through the editor's collapse.
        segment->outputDelta = QStringLiteral("x");
        segments.append(segment);
    }
    QList<EdgePtr> edges;
    // With no segments there must be no edges, because an edge end draws from pick(count).
    const int edgeCount = count == 0 ? 0 : pick(count * 2 + 2);
    for (int i = 0; i < edgeCount; ++i) {
        // "X" names no segment, so such an edge dangles. An S name can dangle too: if segment 3 of
        // four was renamed S1, no segment is left for an end S3.
        const auto end = [&] {
            return pick(10) == 0 ? QStringLiteral("X") : QStringLiteral("S%1").arg(pick(count));
        };
        edges.append(edge(end(), end(), EdgeType(pick(3))));
    }
    return flow(segments, edges);
}

// Repeated ids collapse, so the set's size is the number of distinct ids and can be below the
// number of segments.
QSet<QUuid> idsOf(const QList<SegmentPtr> &segments) {
    QSet<QUuid> ids;
    for (const auto &segment : segments)
        ids.insert(segment->id);
    return ids;
}

// The type an edge's shape gives it, counted here from the edges themselves: merge into a
// segment with two or more incoming edges, else branch out of one with two or more outgoing
// edges, else next.
EdgeType expectedEdgeType(const protocol::SolutionSegmentEdge &edge, const QList<EdgePtr> &edges) {
    // The edge itself is in the list and is counted once on each side, so a count of two means one
    // other edge shares that end.
    int into = 0;
    int outOf = 0;
    for (const auto &other : edges) {
        into += other->toSegmentId == edge.toSegmentId ? 1 : 0;
        outOf += other->fromSegmentId == edge.fromSegmentId ? 1 : 0;
    }
    // The order decides for an edge that is both. With P>S, P>M and O>M, the edge P>M counts two
    // on either side and is a merge, while P>S is a branch.
    if (into >= 2)
        return EdgeType::merge;
    if (outOf >= 2)
        return EdgeType::branch;
    return EdgeType::next;
}

// Every edge joins two of the segments, once per (source, target), typed by the shape.
void expectTidyEdges(const QList<SegmentPtr> &segments, const QList<EdgePtr> &edges) {
    const auto ids = idsOf(segments);
    QSet<std::pair<QUuid, QUuid>> pairs;
    for (const auto &e : edges) {
        EXPECT_TRUE(ids.contains(e->fromSegmentId) && ids.contains(e->toSegmentId));
        EXPECT_FALSE(pairs.contains({e->fromSegmentId, e->toSegmentId}));
        pairs.insert({e->fromSegmentId, e->toSegmentId});
        EXPECT_EQ(e->edgeType, expectedEdgeType(*e, edges));
    }
}

}  // namespace

TEST(FlowModelProperties, MetricsCoverEverySegmentAndCountValidEdges) {
    std::mt19937 random(71);
    // One generator runs through all rounds, so the flow of a round depends on the draws of the
    // rounds before it; the trace gives the round to stop at.
    for (int round = 0; round < test_support::propertyRounds(400); ++round) {
        SCOPED_TRACE(round);
        const auto generated = randomEditableFlow(random);
        const auto metrics = buildGraphMetrics(generated->segments, generated->edges);
        const auto ids = idsOf(generated->segments);
        EXPECT_EQ(metrics.inDegree.size(), ids.size());
        int inSum = 0;
        int outSum = 0;
        for (const auto &segment : generated->segments) {
            EXPECT_TRUE(metrics.inDegree.contains(segment->id));
            EXPECT_EQ(metrics.incoming.value(segment->id).size(),
                      metrics.inDegree.value(segment->id));
            EXPECT_EQ(metrics.outgoing.value(segment->id).size(),
                      metrics.outDegree.value(segment->id));
        }
        // The sums run over the entries of the metrics and not over the segments, where a repeated
        // id would add its degree twice.
        for (qsizetype i = 0; i < metrics.inDegree.size(); ++i) {
            inSum += metrics.inDegree.valueAt(i);
            outSum += metrics.outDegree.valueAt(i);
        }
        // An edge adds one to a single target and one to a single source, a self-loop to the same
        // segment for both, so either sum equals the number of edges.
        EXPECT_EQ(inSum, metrics.edges.size());
        EXPECT_EQ(outSum, metrics.edges.size());
        QSet<std::pair<QUuid, QUuid>> pairs;
        for (const auto &e : metrics.edges) {
            EXPECT_TRUE(ids.contains(e->fromSegmentId) && ids.contains(e->toSegmentId));
            EXPECT_FALSE(pairs.contains({e->fromSegmentId, e->toSegmentId}));
            pairs.insert({e->fromSegmentId, e->toSegmentId});
        }
        // Every usable pair of the input is kept.
        for (const auto &e : generated->edges)
            if (ids.contains(e->fromSegmentId) && ids.contains(e->toSegmentId)) {
                EXPECT_TRUE(pairs.contains({e->fromSegmentId, e->toSegmentId}));
            }
    }
}

TEST(FlowModelProperties, OperationsKeepEdgesTidyAndSavesHaveOneMain) {
    std::mt19937 random(7171);
    const auto pick = [&](int bound) { return int(random() % unsigned(bound)); };
    for (int round = 0; round < test_support::propertyRounds(150); ++round) {
        SCOPED_TRACE(round);
        const auto generated = randomEditableFlow(random);
        auto segments = generated->segments;
        auto edges = generated->edges;
        for (int step = 0; step < 6 && !segments.isEmpty(); ++step) {
            SCOPED_TRACE(step);
            // This reference points into the segments list, so it must not be read once a case
            // below has replaced that list.
            const auto &target = segments[pick(int(segments.size()))];
            const auto type = NewSegmentType(pick(2));
            switch (pick(3)) {
            case 0: {
                const auto result = insertIndependentStepAfterStep(segments, edges,
                                                                   effectiveStepKey(*target), type);
                EXPECT_EQ(result.segments.size(), segments.size() + 1);
                segments = result.segments;
                edges = result.edges;
                break;
            }
            case 1: {
                const auto result = addBranchWithinStep(segments, edges, target->id, type);
                EXPECT_EQ(result.selectedSegmentId, result.segments.last()->id);
                segments = result.segments;
                edges = result.edges;
                break;
            }
            default: {
                const auto result = computeSegmentRemoval(segments, edges, target->id);
                // One segment leaves, even where others carry the same id.
                EXPECT_EQ(result.remainingSegments.size(), segments.size() - 1);
                segments = result.remainingSegments;
                edges = result.edges;
                break;
            }
            }
            // The generated edges may be untidy, so the first operation already has to clean up
            // the whole edge list and not just the edges it adds.
            expectTidyEdges(segments, edges);
        }
        // A copy of the record takes the edited lists, which leaves the generated flow as it was
        // for the comparison run below.
        auto edited = std::make_shared<protocol::SolutionFlow>(*generated);
        edited->segments = segments;
        edited->edges = edges;
        for (const auto &candidate : {ConstFlowPtr(generated), ConstFlowPtr(edited)}) {
            const auto saved = detail::_normalizeFlowBeforeSave(candidate);
            // This holds for a flow without segments as well, whether generated so or emptied by
            // removals: saving must supply one.
            ASSERT_FALSE(saved->segments.isEmpty());
            expectTidyEdges(saved->segments, saved->edges);
            int mains = 0;
            for (const auto &segment : saved->segments)
                mains += segment->role == protocol::SolutionSegmentRole::main ? 1 : 0;
            // Roles were drawn at random for each segment, so the save has to settle on one main
            // whatever number it was given.
            EXPECT_EQ(mains, 1);
        }
    }
}
