// The flow model and the editor's operations on the shared authored flow of 1,000 segments,
// with edges added up to 1,500 and its ledger grown to 300 propositions: the graph metrics and
// the tagged titles, the reference scan and the tracker's activation, each topology operation
// and the save normalisation; and the conditions preview and the narrative of one claim with 200
// items in stages nested 6 deep.

#include "flow_bench_flows.h"
#include "services/node_editing/solution_flow/condition_narrative_generator.h"
#include "services/node_editing/solution_flow/flow_lifecycle.h"
#include "services/node_editing/solution_flow/flow_metrics.h"
#include "services/node_editing/solution_flow/flow_model.h"
#include "services/node_editing/solution_flow/flow_rich_text.h"
#include "services/node_editing/solution_flow/flow_topology.h"
#include "services/node_editing/solution_flow/proposition_ref_scanner.h"
#include "services/node_editing/solution_flow/proposition_tracker.h"

#include <benchmark/benchmark.h>

namespace {

using namespace node_editing;
using namespace flow_bench;

// Five segments make one block, so these sizes give 200 blocks. The index arithmetic in modelFlow
// relies on segmentCount being a multiple of 5 and on there being at least two blocks, since it
// takes a remainder by segmentCount / 5 - 1.
constexpr int segmentCount = 1'000;
constexpr int edgeCount = 1'500;
constexpr int propositionCount = 300;

// The authored flow with cross edges between neighbouring blocks (a branch to the next main
// step, a main step to the next aside) up to 1,500 edges, and 100 more propositions embedded in
// the asides.
ConstFlowPtr modelFlow() {
    // Works on a copy, so the edges, segments and ledger changed below leave the flow returned by
    // authoredFlow as it was.
    auto flow = std::make_shared<protocol::SolutionFlow>(*authoredFlow(segmentCount));
    for (int block = 0; flow->edges.size() < edgeCount; ++block) {
        // The remainder by 199 leaves out the last block, which has no successor. The highest base
        // is 198 * 5 = 990, whose targets 995 and 999 still exist.
        const int base = (block % (segmentCount / 5 - 1)) * 5;
        // Block 0 links 1 to 5 and, below, 0 to 9. From block 200 on, the source moves to the
        // second branch, base + 2. Both kinds of edge run from a lower index to a higher one.
        addEdge(*flow, base + 1 + (block / 200) % 2, base + 5);
        // Checked again because the edge just added may have been the last one wanted; without
        // this the total could end at 1,501.
        if (flow->edges.size() < edgeCount)
            addEdge(*flow, base, base + 9);
    }
    // The ledger must be present here, as it is dereferenced unchecked. The additions go to this
    // local copy, which replaces the flow's ledger after the loop.
    auto ledger = *flow->propositionLedger;
    for (qsizetype i = ledger.size(); i < propositionCount; ++i) {
        auto proposition = std::make_shared<protocol::SolutionProposition>();
        proposition->text = QStringLiteral("补充命题 %1").arg(i);
        // Picks the fifth segment of block i % 200: proposition 200 goes to segment 4, proposition
        // 299 to segment 499. It is a reference into the list, so the assignment below replaces
        // the entry itself.
        auto &aside = flow->segments[(i % (segmentCount / 5)) * 5 + 4];
        // Puts a changed copy in the list instead of editing the segment, which the authored flow
        // may still point to. The embed takes the place of the aside's former narrative.
        aside = aside->copyWith({.narrativeDelta = embedDelta(proposition->id)});
        // Records the link from the proposition's side too, so that the ledger and the embed in
        // the narrative agree.
        proposition->linkedSegmentIds = {aside->id};
        ledger.append(proposition);
    }
    flow->propositionLedger = ledger;
    return flow;
}

// Built on the first call and kept until the program ends. The benchmarks fetch it before their
// timed loops, so construction is not measured, and since they share one instance none of them may
// change it.
const ConstFlowPtr &sharedModelFlow() {
    static const ConstFlowPtr flow = modelFlow();
    return flow;
}

// Stages nested `depth` deep, two children each (63 stages for 6), 200 items dealt over them:
// every other one cites a ledger proposition with a qualifier, the rest hold a premise with a
// formula.
MatchClaimPtr deepClaim(const PropositionLedger &ledger, int depth, int items) {
    // Holds every stage of the tree in one flat list, so the items can be dealt out by index
    // without walking the tree.
    QList<std::shared_ptr<protocol::SolutionEvidenceStage>> all;
    // A std::function because the lambda has to call itself by name.
    std::function<std::shared_ptr<protocol::SolutionEvidenceStage>(int)> build = [&](int level) {
        auto stage = std::make_shared<protocol::SolutionEvidenceStage>();
        // Levels alternate between the two relations: the root and other even levels require all,
        // odd levels any.
        stage->relation = level % 2 == 0 ? protocol::SolutionEvidenceRelation::all
                                         : protocol::SolutionEvidenceRelation::any;
        // Appended before its children are built, so the list is in preorder and the root is at
        // index 0.
        all.append(stage);
        // Level depth - 1 holds the leaves. For depth 6 the levels hold 1 + 2 + 4 + 8 + 16 + 32 =
        // 63 stages; a depth of 1 gives the root alone.
        if (level + 1 < depth)
            stage->childStages = QList<std::shared_ptr<protocol::SolutionEvidenceStage>>{
                build(level + 1), build(level + 1)};
        return stage;
    };
    const auto root = build(0);
    for (int i = 0; i < items; ++i) {
        auto item = std::make_shared<protocol::SolutionEvidenceItem>();
        if (i % 2 == 0) {
            // The remainder wraps around a ledger shorter than the item count, but the ledger must
            // not be empty.
            item->propositionId = ledger[i % ledger.size()]->id;
            item->qualifierText = QStringLiteral("当 x > 0");
        } else {
            item->premiseText = QStringLiteral("条件 %1").arg(i);
            item->premiseDelta = textDelta(item->premiseText);
        }
        // With 200 items over 63 stages, the first 11 stages get four items and the others three.
        // As 63 is odd, successive items of one stage alternate in kind: the root gets items 0,
        // 63, 126 and 189.
        all[i % all.size()]->evidences.append(item);
    }
    auto claim = std::make_shared<protocol::SolutionMatchClaim>();
    claim->stages = {root};
    return claim;
}

void BM_GraphMetrics(benchmark::State &state) {
    const auto &flow = *sharedModelFlow();
    for (auto _ : state)
        benchmark::DoNotOptimize(buildGraphMetrics(flow.segments, flow.edges));
    // Takes the counts from the flow itself, so the label shows the sizes really measured.
    state.SetLabel(QStringLiteral("%1 segments, %2 edges")
                       .arg(flow.segments.size())
                       .arg(flow.edges.size())
                       .toStdString());
}

void BM_TaggedTitles(benchmark::State &state) {
    const auto &flow = sharedModelFlow();
    for (auto _ : state) {
        // What the edit page does on every rebuild: metrics, titles, then the tags of each.
        const auto metrics = buildGraphMetrics(flow->segments, flow->edges);
        const auto titles = buildSolutionSegmentTitles(flow);
        QList<QString> tagged;
        tagged.reserve(flow->segments.size());
        for (qsizetype i = 0; i < flow->segments.size(); ++i) {
            const auto &segment = *flow->segments[i];
            // A segment without an entry in titles falls back to its position counted from 1. The
            // fallback string is formatted for each segment even when a title is found, so its
            // cost is part of the time.
            tagged.append(displayTitleForSegment(
                titles.value(segment.id, QStringLiteral("第%1步").arg(i + 1)), metrics, segment));
        }
        benchmark::DoNotOptimize(tagged);
    }
}

void BM_ConditionsPreview(benchmark::State &state) {
    // The claim cites propositions by id, so the same ledger must be passed to deepClaim and to
    // the call measured.
    const auto ledger = *sharedModelFlow()->propositionLedger;
    const auto claim = deepClaim(ledger, 6, 200);
    for (auto _ : state)
        benchmark::DoNotOptimize(composeConditionsDeltaFromClaims({claim}, ledger));
}

void BM_Narrative(benchmark::State &state) {
    const auto ledger = *sharedModelFlow()->propositionLedger;
    // The same claim shape as in BM_ConditionsPreview, so the two times can be compared.
    const auto claim = deepClaim(ledger, 6, 200);
    for (auto _ : state)
        benchmark::DoNotOptimize(
            ConditionNarrativeGenerator::generateFromStages(claim->stages, ledger));
}

void BM_ScanFlow(benchmark::State &state) {
    const auto &flow = *sharedModelFlow();
    for (auto _ : state)
        benchmark::DoNotOptimize(PropositionRefScanner::scanFlow(flow));
    state.SetLabel(
        QStringLiteral("%1 propositions").arg(flow.propositionLedger->size()).toStdString());
}

void BM_TrackerActivate(benchmark::State &state) {
    const auto &flow = *sharedModelFlow();
    // Any index below propositionCount would do; 150 is the middle of the ledger.
    const auto id = (*flow.propositionLedger)[150]->id.toString(QUuid::WithoutBraces);
    // One tracker serves all iterations, so each one after the first activates an id that was
    // activated before.
    PropositionTracker tracker;
    for (auto _ : state) {
        tracker.activate(id, flow);
        benchmark::DoNotOptimize(tracker.occurrences());
    }
}

void BM_InsertStep(benchmark::State &state) {
    const auto &flow = *sharedModelFlow();
    // Segment 500 is the first of block 100, a main step in the middle of the flow. The key is
    // worked out before the loop and is not timed.
    const auto key = effectiveStepKey(*flow.segments[500]);
    for (auto _ : state)
        benchmark::DoNotOptimize(insertIndependentStepAfterStep(flow.segments, flow.edges, key,
                                                                NewSegmentType::logical));
}

void BM_AddBranch(benchmark::State &state) {
    const auto &flow = *sharedModelFlow();
    // Segment 501 is the first branch of block 100.
    const auto id = flow.segments[501]->id;
    for (auto _ : state)
        benchmark::DoNotOptimize(
            addBranchWithinStep(flow.segments, flow.edges, id, NewSegmentType::logical));
}

void BM_RemoveSegment(benchmark::State &state) {
    const auto &flow = *sharedModelFlow();
    const auto id = flow.segments[500]->id;
    // The flow is const and the result is discarded, so every iteration removes the segment from
    // the same full flow.
    for (auto _ : state)
        benchmark::DoNotOptimize(computeSegmentRemoval(flow.segments, flow.edges, id));
}

void BM_NormalizeBeforeSave(benchmark::State &state) {
    const auto &flow = sharedModelFlow();
    for (auto _ : state)
        benchmark::DoNotOptimize(detail::_normalizeFlowBeforeSave(flow));
}

BENCHMARK(BM_GraphMetrics)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TaggedTitles)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ConditionsPreview)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Narrative)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ScanFlow)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TrackerActivate)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_InsertStep)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AddBranch)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RemoveSegment)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NormalizeBeforeSave)->Unit(benchmark::kMillisecond);

}  // namespace

// Supplies main without creating a Qt application object, so a benchmark that needs one does not
// belong here.
BENCHMARK_MAIN();
