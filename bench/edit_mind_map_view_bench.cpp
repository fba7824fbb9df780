// The editable map over a 10,000-node session (a tree of fan-out 8; every node a problem node
// with two problems, half of them with a solution flow, a dirty reference every 50 nodes and a
// moderation marker every 100). Goals: each under 16 ms.
//
// - BM_TitleEditToChipStates: one title edit (a history step) until the chip state of every node
//   has been worked out again; the findings of unchanged records are kept. Counter:
//   validations (node validations run per edit, 1 expected).
// - BM_PanFrame: one pan of the map and the frame painted offscreen at 1280 × 800.

#include "features/mindmap_editor/widgets/edit_mind_map_chips.h"
#include "features/mindmap_editor/widgets/edit_mind_map_view.h"
#include "lib/ui/theme.h"
#include "loaded_session.h"
#include "protocol/features/moderation/moderation.h"
#include "protocol/features/spectrum/development/development.h"
#include "protocol/features/spectrum/general/general.h"
#include "protocol/values/value_codec.h"
#include "shared/authoring/edit_mindmap_notifier.h"
#include "shared/authoring/versions/rollback_notifier.h"
#include "shared/mindmap/views/mindmap_view.h"

#include <QCoreApplication>
#include <QImage>
#include <QVBoxLayout>

#include <benchmark/benchmark.h>

#include <chrono>

namespace {

using Clock = std::chrono::steady_clock;

constexpr int nodeCount = 10'000;
constexpr int fanOut = 8;

authoring::EditSpectrumPtr makeTenThousandNodes() {
    auto spectrum = std::make_shared<protocol::Spectrum>();
    spectrum->id = 1;
    spectrum->spectrumName = QStringLiteral("大图");
    spectrum->spectrumVersion = 1;
    QList<std::shared_ptr<protocol::SolutionFlow>> flows;
    auto editSpectrum = std::make_shared<protocol::EditSpectrum>();
    for (int i = 0; i < nodeCount; ++i) {
        auto node = std::make_shared<protocol::ServerNode>();
        node->id = protocol::newUuidV4();
        node->title = QStringLiteral("函数的单调性与极值 %1").arg(i);
        if (i % 4 == 0)
            node->tags = QStringList{QStringLiteral("模块:函数"), QStringLiteral("来源:课本")};
        for (int p = 0; p < 2; ++p) {
            auto problem = std::make_shared<protocol::Problem>();
            problem->contentId = protocol::newUuidV4();
            node->problems.push_back(problem);
            if (i % 2 == 0) {
                auto flow = std::make_shared<protocol::SolutionFlow>();
                flow->scopeKind = protocol::SolutionFlowScopeKind::problem;
                flow->scopeRefId = problem->contentId->toString(QUuid::WithoutBraces);
                flows.push_back(flow);
            }
        }
        if (i % 50 == 0) {
            auto ref = std::make_shared<protocol::ProblemContentNodeRef>();
            ref->id = protocol::newUuidV4();
            ref->refParentId = *node->problems[0]->contentId;
            ref->refedNodeId = node->id;
            ref->dirty = true;
            editSpectrum->problemContentNodeRef.push_back(ref);
        }
        if (i % 100 == 0) {
            auto marker = std::make_shared<protocol::ViolationMarker>();
            marker->nodeId = node->id;
            marker->field = QStringLiteral("title");
            marker->label = QStringLiteral("违规");
            editSpectrum->violationMarkers.push_back(marker);
        }
        if (i > 0)
            spectrum->nodes[(i - 1) / fanOut]->childrenIds.push_back(node->id);
        spectrum->nodes.push_back(node);
    }
    spectrum->rootNodeOrder = {spectrum->nodes.first()->id};
    spectrum->solutionFlows = flows;
    editSpectrum->id = 1;
    editSpectrum->spectrumId = 1;
    editSpectrum->spectrum = spectrum;
    editSpectrum->ownerId = protocol::newUuidV4();
    return editSpectrum;
}

std::shared_ptr<state::Container> loadedSession(state::Subscription &keep) {
    const auto editSpectrum = makeTenThousandNodes();
    auto container = state::Container::root({authoring::editMindmapInitProvider.overrideWith(
        [editSpectrum] { return std::make_shared<bench::LoadedInit>(editSpectrum); })});
    keep = container->listen(authoring::editMindmapProvider, [](auto *, auto &) {});
    while (container->read(authoring::editMindmapProvider).isLoading())
        QCoreApplication::processEvents();
    if (!container->read(authoring::editMindmapProvider).hasData())
        throw std::runtime_error("the session did not load");
    return container;
}

void BM_TitleEditToChipStates(benchmark::State &state) {
    state::Subscription keep;
    const auto container = loadedSession(keep);
    auto &notifier = container->notifier(authoring::editMindmapProvider);
    mindmap_editor::EditMindMapChips chips;
    const auto inputsOf = [&] {
        mindmap_editor::EditMindMapInputs inputs;
        inputs.state = std::make_shared<const authoring::EditMindmapState>(notifier.current());
        return inputs;
    };
    chips.update(inputsOf());
    for (const auto &node : notifier.current().history().nodes)
        benchmark::DoNotOptimize(chips.stateOf(node));
    const int before = chips.validation().validations();
    int edits = 0;
    double editMs = 0, updateMs = 0, statesMs = 0;
    const auto since = [](Clock::time_point start) {
        return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    };
    for (auto _ : state) {
        state.PauseTiming();
        const auto &nodes = notifier.current().history().nodes;
        // A node without references: its edit leaves the session's reference list as it is.
        const int target = (edits * 37) % (nodes.size() - 1) + 1;
        auto renamed = std::make_shared<protocol::ServerNode>(*nodes[target % 50 ? target : 1]);
        renamed->title = QStringLiteral("新标题 %1").arg(edits++);
        state.ResumeTiming();
        auto started = Clock::now();
        notifier.editContent(renamed);
        editMs += since(started);
        started = Clock::now();
        chips.update(inputsOf());
        updateMs += since(started);
        started = Clock::now();
        for (const auto &node : notifier.current().history().nodes)
            benchmark::DoNotOptimize(chips.stateOf(node));
        statesMs += since(started);
    }
    state.counters["validations"] =
        edits ? double(chips.validation().validations() - before) / edits : 0;
    // Where the time goes: the history step, the index and node sets, the chip states.
    state.counters["edit_ms"] = edits ? editMs / edits : 0;
    state.counters["update_ms"] = edits ? updateMs / edits : 0;
    state.counters["states_ms"] = edits ? statesMs / edits : 0;
    container->dispose();
}
BENCHMARK(BM_TitleEditToChipStates)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_PanFrame(benchmark::State &state) {
    state::Subscription keep;
    const auto container = loadedSession(keep);
    auto rollback = container->listen(authoring::rollbackProvider, [](auto *, auto &) {});
    QWidget window;
    state::Container::attach(&window, container);
    (new ui::ThemeHost(&window))
        ->setTheme(ui::themeFor(ui::PaletteName::zinc, ui::Brightness::light), false);
    auto *layout = new QVBoxLayout(&window);
    layout->setContentsMargins(0, 0, 0, 0);
    auto *view = new mindmap_editor::EditMindMapView(&window);
    layout->addWidget(view);
    QImage image(1280, 800, QImage::Format_ARGB32_Premultiplied);
    window.resize(image.size());
    window.show();
    view->refreshNow();
    // The first frame lays out and measures every chip, outside the time; then the view moves
    // to the first child rows, where every row holds a chip.
    window.render(&image);
    mindmap::MindmapView *map = view->mapView();
    const int row = map->rowOf(map->mapLayout().rows.at(2).node->id);
    map->zoomAt(1.0 / map->scale(), map->chipRectInView(row).center());
    map->panBy(QPointF(640, 400) - map->chipRectInView(row).center());
    window.render(&image);
    double step = 24;
    for (auto _ : state) {
        map->panBy(QPointF(-step, -step / 2));
        image.fill(Qt::white);
        window.render(&image);
        benchmark::DoNotOptimize(image.constBits());
        step = -step;
    }
    state.counters["rows"] = int(view->mapView()->mapLayout().rows.size());
    // The frame shows chips, not an empty stretch of the map: the share of painted pixels.
    int inked = 0;
    for (int y = 0; y < image.height(); y += 4)
        for (int x = 0; x < image.width(); x += 4)
            inked += image.pixel(x, y) != qRgb(255, 255, 255);
    state.counters["scale"] = map->scale();
    state.counters["inked"] = double(inked) / ((image.height() / 4) * (image.width() / 4));
    container->dispose();
}
BENCHMARK(BM_PanFrame)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
