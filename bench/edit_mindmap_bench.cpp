// An editing session on the large spectrum: 2,000 undo steps (title edits, added children,
// moves among siblings, branches put into the recycle bin), then 2,000 undos. Snapshots share
// what a step does not change, so the whole history should cost well under a second copy of the
// loaded map. Counters: heap_ratio = (heap after the steps − heap before loading) / (heap of the
// loaded single snapshot), us_per_step and us_per_undo, and the time of each kind of step.
// BM_AnalyzeBranchUsage: the usage analysis of a removed branch of 10,000 nodes before its
// permanent delete (goal: under 5 ms). BM_GenerateLearningPath10000Nodes: the learning order of
// a 10,000-node map (goal: under 2 ms).

#include "loaded_session.h"
#include "protocol/features/spectrum/development/development.h"
#include "protocol/features/spectrum/general/general.h"
#include "shared/authoring/edit_mindmap_notifier.h"
#include "shared/authoring/editing/branch_usage.h"
#include "shared/authoring/editing/recycle_bin_operations.h"
#include "shared/authoring/learning_path.h"
#include "spectrum_fixture.h"

#include <QCoreApplication>

#include <benchmark/benchmark.h>

#include <chrono>
#include <malloc.h>
#include <random>

namespace {

using namespace authoring;

using bench::LoadedInit;

std::size_t heapInUse() {
    return mallinfo2().uordblks;
}

double microseconds(std::chrono::steady_clock::duration duration) {
    return std::chrono::duration<double, std::micro>(duration).count();
}

void runStep(EditMindmapNotifier &notifier, RecycleBinOperations &recycleBin, std::mt19937 &random,
             int step) {
    const History &history = notifier.current().history();
    const auto any = [&] {
        return history.nodes[static_cast<int>(random() % history.nodes.size())];
    };
    switch (step % 4) {
    case 0: {
        // A title edit: a new record that shares problems, tags and children with the old one.
        auto edited = std::make_shared<protocol::ServerNode>(*any());
        edited->title = QStringLiteral("[{\"insert\":\"标题 %1\\n\"}]").arg(step);
        notifier.editContent(edited);
        break;
    }
    case 1: {
        auto child = std::make_shared<protocol::ServerNode>();
        child->title = QStringLiteral("新节点 %1").arg(step);
        notifier.addChildContent(static_cast<int>(random() % 4) + 1, child, any());
        break;
    }
    case 2: {
        auto parent = any();
        for (int tries = 0; parent->childrenIds.isEmpty() && tries < 20; ++tries)
            parent = any();
        if (!parent->childrenIds.isEmpty())
            notifier.changeRelationIndex(
                0, parent->childrenIds[static_cast<int>(random() % parent->childrenIds.size())],
                parent);
        break;
    }
    default: {
        auto parent = any();
        for (int tries = 0; parent->childrenIds.isEmpty() && tries < 20; ++tries)
            parent = any();
        if (parent->childrenIds.isEmpty())
            break;
        // The last child's branch goes into the recycle bin.
        const auto child = history.nodes.find(parent->childrenIds.back());
        if (child)
            recycleBin.deleteNodeWithOptions(child, parent,
                                             {.addToRecycleBin = true, .wholeBranch = true});
        break;
    }
    }
}

void BM_EditSession2000Steps(benchmark::State &state) {
    constexpr int steps = 2000;
    double stepMicros = 0;
    double undoMicros = 0;
    double ratio = 0;
    double snapshotMegabytes = 0;
    double kindMicros[4] = {0, 0, 0, 0};
    for (auto _ : state) {
        state.PauseTiming();
        malloc_trim(0);
        const std::size_t before = heapInUse();
        auto editSpectrum = std::make_shared<protocol::EditSpectrum>();
        editSpectrum->id = 1;
        editSpectrum->spectrumId = 1;
        editSpectrum->spectrum = bench::makeLargeSpectrum();
        auto container = state::Container::root({editMindmapInitProvider.overrideWith(
            [editSpectrum] { return std::make_shared<LoadedInit>(editSpectrum); })});
        auto subscription = container->listen(editMindmapProvider, [](auto *, auto &) {});
        while (container->read(editMindmapProvider).isLoading())
            QCoreApplication::processEvents();
        editSpectrum.reset();  // the session holds the spectrum now
        auto &notifier = container->notifier(editMindmapProvider);
        auto recycleBin = RecycleBinOperations::of(*container);
        const std::size_t loaded = heapInUse();
        std::mt19937 random(3);
        state.ResumeTiming();

        const auto start = std::chrono::steady_clock::now();
        for (int step = 0; step < steps; ++step) {
            const auto begun = std::chrono::steady_clock::now();
            runStep(notifier, recycleBin, random, step);
            kindMicros[step % 4] += microseconds(std::chrono::steady_clock::now() - begun);
        }
        const auto stepped = std::chrono::steady_clock::now();
        const std::size_t after = heapInUse();
        for (int step = 0; step < steps; ++step)
            notifier.undo();
        const auto undone = std::chrono::steady_clock::now();

        state.PauseTiming();
        const int length = notifier.current().historyLength();
        if (length < steps / 2)
            state.SkipWithError("too few steps were recorded");
        stepMicros += microseconds(stepped - start) / steps;
        undoMicros += microseconds(undone - stepped) / steps;
        ratio += double(after - before) / double(loaded - before);
        snapshotMegabytes += double(loaded - before) / (1024.0 * 1024.0);
        subscription.close();
        container->dispose();
        container.reset();
        state.ResumeTiming();
    }
    const double runs = double(state.iterations());
    state.counters["us_per_step"] = stepMicros / runs;
    state.counters["us_per_undo"] = undoMicros / runs;
    state.counters["heap_ratio"] = ratio / runs;
    state.counters["snapshot_MB"] = snapshotMegabytes / runs;
    const char *kinds[] = {"us_title_edit", "us_add_child", "us_move", "us_recycle"};
    for (int kind = 0; kind < 4; ++kind)
        state.counters[kinds[kind]] = kindMicros[kind] / runs / (steps / 4);
}
BENCHMARK(BM_EditSession2000Steps)->Iterations(3)->Unit(benchmark::kMillisecond);

// A live root L and a removed branch under B: 10,000 nodes, four children each, breadth first.
// Every 50th node also hangs under L and so stays referenced; every 97th node is reached from a
// second node of the branch too.
void BM_AnalyzeBranchUsage(benchmark::State &state) {
    constexpr int branchSize = 10000;
    QList<std::shared_ptr<protocol::ServerNode>> nodes;
    for (int at = 0; at < branchSize; ++at) {
        auto node = std::make_shared<protocol::ServerNode>();
        node->id = QUuid::createUuid();
        node->title = QStringLiteral("节点 %1").arg(at);
        nodes.append(node);
    }
    for (int at = 1; at < branchSize; ++at) {
        nodes[(at - 1) / 4]->childrenIds.append(nodes[at]->id);
        if (at % 97 == 0 && at > 8)
            nodes[(at - 1) / 4 - 1]->childrenIds.append(nodes[at]->id);
    }
    auto live = std::make_shared<protocol::ServerNode>();
    live->id = QUuid::createUuid();
    for (int at = 50; at < branchSize; at += 50)
        live->childrenIds.append(nodes[at]->id);
    QList<QUuid> removed;
    for (const auto &node : nodes)
        removed.append(node->id);
    nodes.append(live);

    auto spectrum = std::make_shared<protocol::Spectrum>();
    spectrum->id = 1;
    spectrum->nodes = nodes;
    spectrum->rootNodeOrder = {live->id};
    auto editSpectrum = std::make_shared<protocol::EditSpectrum>();
    editSpectrum->id = 1;
    editSpectrum->spectrumId = 1;
    editSpectrum->spectrum = spectrum;
    editSpectrum->removedNodes = removed;
    bench::LoadedSession loaded = bench::loadSession(editSpectrum);
    const EditMindmapState &session = loaded.state();
    session.index();  // built once per state, before the timing
    const protocol::ServerNode &root = *nodes.front();

    qsizetype unreferenced = 0;
    for (auto _ : state) {
        const BranchUsageResult result = analyzeBranchUsage(root, session);
        unreferenced = result.unreferencedNodes.size();
        benchmark::DoNotOptimize(result);
    }
    if (unreferenced != branchSize - 1 - (branchSize - 1) / 50)
        state.SkipWithError("unexpected count of unreferenced nodes");
    state.counters["unreferenced"] = double(unreferenced);
    loaded.close();
}
BENCHMARK(BM_AnalyzeBranchUsage)->Unit(benchmark::kMillisecond);

// 10,000 nodes, four children to a parent under two roots; one node in fifty also hangs under a
// second, later parent, which the walk must skip.
mindmap::MindmapIndex learningPathMap() {
    constexpr int nodeCount = 10'000;
    mindmap::NodeList nodes;
    nodes.reserve(nodeCount);
    for (int index = 0; index < nodeCount; ++index) {
        auto node = std::make_shared<protocol::ServerNode>();
        node->id = QUuid::createUuidV5(QUuid(), QString::number(index));
        node->title = QStringLiteral(R"([{"insert":"第%1节\n"}])").arg(index);
        nodes.append(node);
        if (index >= 2)
            nodes[(index - 2) / 4]->childrenIds.append(node->id);
        if (index >= 100 && index % 50 == 0)
            nodes[index / 8 + 1]->childrenIds.append(node->id);
    }
    return mindmap::MindmapIndex(
        {.nodes = nodes, .rootOrder = QList<QUuid>{nodes[0]->id, nodes[1]->id}});
}

void BM_GenerateLearningPath10000Nodes(benchmark::State &state) {
    const mindmap::MindmapIndex index = learningPathMap();
    qsizetype steps = 0;
    for (auto _ : state) {
        const QList<LearningPathNode> path = generateLearningPath(index);
        steps = path.size();
        benchmark::DoNotOptimize(path.constData());
    }
    if (steps != 10'000)
        state.SkipWithError("the path does not hold every node once");
    state.counters["steps"] = double(steps);
}
BENCHMARK(BM_GenerateLearningPath10000Nodes)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
