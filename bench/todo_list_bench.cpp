// The to-do list of the large spectrum (5,000 nodes, 8,000 problems of ~2 KB statements, 3,000
// flows bound to their problems or sections) holding 2,000 author to-do marks: 1,200 in problem
// statements, 400 in section bodies, 400 in flow steps, one in ten resolved. Measures the
// gathering and sorting of the open marks that the list does on every rebuild.

#include "features/mindmap_editor/widgets/todo/todo_list_items.h"
#include "loaded_session.h"
#include "protocol/features/spectrum/development/development.h"
#include "protocol/features/spectrum/general/general.h"
#include "shared/authoring/edit_mindmap_notifier.h"
#include "spectrum_fixture.h"

#include <QCoreApplication>

#include <benchmark/benchmark.h>

namespace {

using namespace authoring;

// The mark as the first operation of a stored Delta list.
QString withMark(const QString &delta, int number) {
    const QString mark =
        QStringLiteral(R"({"insert":{"author_todo":{"id":"todo-%1","type_id":%2,)"
                       R"("content":"待核对第 %1 处","is_resolved":%3,)"
                       R"("created_at":"2026-%4-%5T08:%6:00.000Z"}}},)")
            .arg(number)
            .arg(number % 3)
            .arg(number % 10 == 0 ? QStringLiteral("true") : QStringLiteral("false"))
            .arg(1 + number % 12, 2, 10, QLatin1Char('0'))
            .arg(1 + number % 28, 2, 10, QLatin1Char('0'))
            .arg(number % 60, 2, 10, QLatin1Char('0'));
    return QStringLiteral("[") + mark + delta.mid(1);
}

std::shared_ptr<protocol::Spectrum> markedSpectrum() {
    auto spectrum = bench::makeLargeSpectrum();
    int marks = 0;
    int flowMarks = 0;
    int bodyMarks = 0;
    int statementMarks = 0;
    // Each flow bound to its node: a problem node's flow to its first problem, a section's to it.
    for (qsizetype index = 0; index < spectrum->solutionFlows->size(); ++index) {
        const auto &node = spectrum->nodes[index];
        auto &flow = (*spectrum->solutionFlows)[index];
        if (node->problems.isEmpty()) {
            flow->scopeKind = protocol::SolutionFlowScopeKind::section;
        } else {
            flow->scopeRefId = node->problems.first()->contentId->toString(QUuid::WithoutBraces);
        }
        if (index % 7 == 0 && flowMarks++ < 400)
            flow->segments[1]->derivationDelta =
                withMark(*flow->segments[1]->derivationDelta, marks++);
    }
    for (const auto &node : spectrum->nodes) {
        if (node->introBody && bodyMarks++ < 400)
            node->introBody = withMark(*node->introBody, marks++);
        for (const auto &problem : node->problems)
            if (statementMarks++ < 1200)
                problem->content->content = withMark(problem->content->content, marks++);
    }
    return spectrum;
}

void BM_CollectTodoItems(benchmark::State &state) {
    auto editSpectrum = std::make_shared<protocol::EditSpectrum>();
    editSpectrum->id = 1;
    editSpectrum->spectrumId = 1;
    editSpectrum->spectrum = markedSpectrum();
    bench::LoadedSession loaded = bench::loadSession(editSpectrum);
    const EditMindmapState &session = loaded.state();
    std::size_t open = 0;
    for (auto _ : state) {
        const auto items = mindmap_editor::detail::_collectTodoItems(session);
        open = items.size();
        benchmark::DoNotOptimize(items.data());
    }
    if (open != 1800)
        state.SkipWithError("expected 1,800 open marks");
    state.counters["open_marks"] = double(open);
    loaded.close();
}
BENCHMARK(BM_CollectTodoItems)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
