// The flow canvas layout of a seeded flow, as every canvas build runs it: steps of one to three
// segments, each segment fed from the step before (branches and merges), forward links that skip
// steps, one link back over the last three steps (a cycle), links to unknown segments and repeated
// links; every card and summary measured. 1,000 segments (about 1,500 edges) against the goal,
// 10,000 for the growth.

#include "flow_bench_flows.h"
#include "protocol/features/spectrum/development/development.h"
#include "services/node_editing/solution_flow/flow_canvas_layout.h"
#include "services/node_editing/solution_flow/flow_layout_engine.h"

#include <QSizeF>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <random>

namespace {

using namespace node_editing;
using flow_bench::idFor;
using flow_bench::Role;

FlowLayoutInput seededFlow(int segmentCount) {
    std::mt19937 random(1000 + std::uint32_t(segmentCount));
    auto pick = [&](int low, int high) { return std::uniform_int_distribution(low, high)(random); };
    protocol::SolutionFlow flow;
    FlowLayoutInput input;
    QList<QList<int>> steps;
    for (int index = 0; index < segmentCount;) {
        const int size = std::min(pick(1, 3), segmentCount - index);
        const auto key = steps.isEmpty() ? QStringLiteral("stem-analysis:1")
                                         : QStringLiteral("step-%1").arg(steps.size());
        QList<int> members;
        for (int i = 0; i < size; ++i, ++index) {
            flow.segments.append(flow_bench::segment(index, Role::main, key));
            input.nodeSizes.insert(idFor(index), QSizeF(480, pick(80, 240)));
            members.append(index);
        }
        if (steps.size() % 3 == 1) {
            auto summary = std::make_shared<protocol::SolutionStepSummary>();
            summary->stepKey = key;
            input.stepSummaries.append(summary);
            input.summarySizes.insert(key, QSizeF(pick(200, 480), pick(40, 120)));
        }
        steps.append(members);
    }
    auto anyOf = [&](int step) { return steps[step][pick(0, int(steps[step].size()) - 1)]; };
    const int stepCount = int(steps.size());
    for (int step = 1; step < stepCount; ++step)
        for (const int member : steps[step])
            flow_bench::addEdge(flow, anyOf(step - 1), member);
    for (int extra = 0; extra < segmentCount * 45 / 100 && stepCount > 2; ++extra) {
        const int from = pick(0, stepCount - 2);
        flow_bench::addEdge(flow, anyOf(from), anyOf(std::min(stepCount - 1, from + pick(1, 5))));
    }
    if (stepCount > 2)
        flow_bench::addEdge(flow, anyOf(stepCount - 1), anyOf(stepCount - 3));
    for (int dangling = 0; dangling < segmentCount / 50; ++dangling)
        flow_bench::addEdge(flow, anyOf(pick(0, stepCount - 1)), segmentCount + dangling);
    const auto unique = flow.edges.size();
    for (int repeat = 0; repeat < segmentCount * 3 / 100; ++repeat)
        flow.edges.append(flow.edges[pick(0, int(unique) - 1)]);
    input.segments = flow.segments;
    input.edges = flow.edges;
    input.allowAddSummary = true;
    return input;
}

void BM_CalculateFlowLayout(benchmark::State &state) {
    const auto input = seededFlow(int(state.range(0)));
    const FlowLayoutEngine engine;
    const QSizeF viewport(1280, 800);
    // As on the canvas, the latest result lives until the next one replaces it.
    FlowLayoutResult latest;
    for (auto _ : state) {
        latest = calculateFlowLayout(input, viewport, engine);
        benchmark::DoNotOptimize(latest);
    }
    state.counters["edges"] = double(input.edges.size());
    state.counters["steps"] = double(latest.trunk.steps.size());
}
BENCHMARK(BM_CalculateFlowLayout)->Arg(1'000)->Arg(10'000)->Unit(benchmark::kMicrosecond);

// The engine alone: the step order and the stacking, without the canvas placement.
void BM_TrunkLayout(benchmark::State &state) {
    const auto input = seededFlow(int(state.range(0)));
    const FlowLayoutEngine engine;
    TrunkLayoutData latest;
    for (auto _ : state) {
        latest = engine.calculateLayout(input);
        benchmark::DoNotOptimize(latest);
    }
}
BENCHMARK(BM_TrunkLayout)->Arg(1'000)->Arg(10'000)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
