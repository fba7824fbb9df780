// The solution-flow services on a large authored flow and on a pathological one: collapse, sort,
// titles and both checks of a 1,000-segment flow (steps with two branches, joined by merge
// segments, half of which carry no content), and of a chain of 100,000 content-free merges
// between two steps.

#include "flow_bench_flows.h"
#include "protocol/features/spectrum/development/development.h"
#include "services/node_editing/solution_flow/flow_graph.h"
#include "services/node_editing/solution_flow/solution_flow_validation.h"

#include <QUuid>

#include <benchmark/benchmark.h>

namespace {

using namespace node_editing;
using namespace flow_bench;

// Numbers the segments 0 to merges + 1, each linked to the one before. Three merges give segments
// 0 to 4 and four edges; 100,000 give 100,002 segments and 100,001 edges.
ConstFlowPtr mergeChain(int merges) {
    auto flow = std::make_shared<protocol::SolutionFlow>();
    flow->scopeKind = protocol::SolutionFlowScopeKind::section;
    flow->segments.append(segment(0, Role::main, QStringLiteral("first")));
    for (int i = 1; i <= merges; ++i) {
        flow->segments.append(segment(i, Role::merge, QStringLiteral("merge")));
        addEdge(*flow, i - 1, i);
    }
    flow->segments.append(segment(merges + 1, Role::main, QStringLiteral("last")));
    // Closes the chain from the last merge, or straight from the first step when merges is 0.
    addEdge(*flow, merges, merges + 1);
    return flow;
}

// The second argument chooses the flow, 0 for the authored one and anything else for the chain;
// the first is the segment count or the number of merges.
ConstFlowPtr flowFor(const benchmark::State &state) {
    return state.range(1) == 0 ? authoredFlow(int(state.range(0)))
                               : mergeChain(int(state.range(0)));
}

void setLabel(benchmark::State &state) {
    state.SetLabel(state.range(1) == 0 ? "authored flow" : "merge chain");
}

// The flow is built before the loop, so only the collapse is timed, and each iteration starts from
// the same uncollapsed flow.
void BM_Collapse(benchmark::State &state) {
    const auto flow = flowFor(state);
    for (auto _ : state)
        benchmark::DoNotOptimize(collapseTopologyOnlyMergeSegments(flow));
    setLabel(state);
}

void BM_Sort(benchmark::State &state) {
    const auto flow = flowFor(state);
    for (auto _ : state)
        benchmark::DoNotOptimize(topologicalSortSegments(flow));
    setLabel(state);
}

void BM_Titles(benchmark::State &state) {
    const auto flow = flowFor(state);
    for (auto _ : state)
        benchmark::DoNotOptimize(buildSolutionSegmentTitles(flow));
    setLabel(state);
}

void BM_Validate(benchmark::State &state) {
    const auto flow = flowFor(state);
    // The number -1 lies outside those mergeChain gives its segments, which start at 0.
    const QSet<QUuid> children{idFor(-1)};
    for (auto _ : state)
        benchmark::DoNotOptimize(validateSolutionFlowWithContext(flow, children));
    setLabel(state);
}

void BM_StrictPropositions(benchmark::State &state) {
    const auto flow = flowFor(state);
    for (auto _ : state)
        benchmark::DoNotOptimize(collectStrictPropositionViolations(flow));
    setLabel(state);
}

void sizes(benchmark::internal::Benchmark *benchmark) {
    // Each pair is size, then kind, in the order flowFor reads them. Every benchmark registered
    // with this therefore runs twice.
    benchmark->Args({1'000, 0})->Args({100'000, 1})->Unit(benchmark::kMillisecond);
}

BENCHMARK(BM_Collapse)->Apply(sizes);
BENCHMARK(BM_Sort)->Apply(sizes);
BENCHMARK(BM_Titles)->Apply(sizes);
BENCHMARK(BM_Validate)->Apply(sizes);
BENCHMARK(BM_StrictPropositions)->Apply(sizes);

}  // namespace

BENCHMARK_MAIN();
