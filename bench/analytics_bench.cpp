// A product's drill-down statistics at 100,000 seeded pairs over 5,000 nodes: the chart's model
// built, one chart frame at any scroll position, and the pair list's first frame and one scroll
// frame (goal for each frame: under 16 ms), offscreen.

#include "features/spectrum_management/dashboard/themed_bar_chart.h"
#include "features/spectrum_management/statistics/drill_chart_view.h"
#include "features/spectrum_management/statistics/drill_views.h"
#include "lib/ui/theme.h"
#include "protocol/features/spectrum/analytics/analytics.h"
#include "protocol/features/spectrum/general/general.h"

#include <QApplication>
#include <QChart>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include <benchmark/benchmark.h>

#include <random>
#include <stdexcept>

namespace {

using namespace spectrum_management;

constexpr int nodeCount = 5'000;
constexpr int edgeCount = 100'000;

struct Seeded {
    DrillNodeLookup nodes;
    DrillEdges edges;
};

// Node titles of Chinese text, one in seven with a formula, one in five a section; pairs between
// random nodes with counts from 1 to 1,000, one in a hundred naming a node the spectrum lacks.
const Seeded &seeded() {
    static const Seeded made = [] {
        Seeded seeded;
        std::mt19937 random(20261216);
        QList<QUuid> ids;
        for (int i = 0; i < nodeCount; ++i) {
            auto node = std::make_shared<protocol::ServerNode>();
            node->id = QUuid::createUuidV5(QUuid(), QString::number(i));
            node->kind =
                i % 5 == 0 ? protocol::ServerNodeKind::section : protocol::ServerNodeKind::problem;
            node->title = i % 7 == 0
                              ? QStringLiteral("第 %1 题：求 [[math:x^2+%1]] 的最小值").arg(i)
                              : QStringLiteral("函数与导数 第 %1 节").arg(i);
            seeded.nodes.insert(node->id, node);
            ids.push_back(node->id);
        }
        std::uniform_int_distribution<int> pick(0, nodeCount - 1);
        std::uniform_int_distribution<int> count(1, 1'000);
        seeded.edges.reserve(edgeCount);
        for (int i = 0; i < edgeCount; ++i) {
            auto edge = std::make_shared<protocol::DrillDownEdgeCount>();
            edge->parentNodeId = ids[pick(random)];
            edge->childNodeId = i % 100 == 0 ? QUuid::createUuidV5(QUuid(), QStringLiteral("gone"))
                                             : ids[pick(random)];
            edge->count = count(random);
            seeded.edges.push_back(edge);
        }
        return seeded;
    }();
    return made;
}

void settle() {
    for (int turn = 0; turn < 3; ++turn)
        QApplication::processEvents();
}

std::unique_ptr<QWidget> themedWindow(QSize size) {
    auto window = std::make_unique<QWidget>();
    (new ui::ThemeHost(window.get()))
        ->setTheme(ui::themeFor(ui::PaletteName::zinc, ui::Brightness::light), false);
    window->resize(size);
    return window;
}

// The chart view made from the pairs and shown until its window is laid out: the bars of the
// visible window and a screenful each side handed to Qt Charts, the axes ranged.
void BM_ChartModelBuild(benchmark::State &state) {
    const Seeded &data = seeded();
    for (auto _ : state) {
        auto window = themedWindow({1280, 600});
        auto *column = new QVBoxLayout(window.get());
        auto *view = new DrillChartView(data.nodes, data.edges);
        view->chart()->chart()->setAnimationOptions(QChart::NoAnimation);
        column->addWidget(view);
        window->show();
        settle();
        if (!view->scrollBar()->isVisible())
            throw std::runtime_error("the chart does not scroll");
        state.PauseTiming();
        window.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_ChartModelBuild)->Unit(benchmark::kMillisecond);

// One frame of the chart after a jump to a random scroll position: the window moved, the bars
// handed again when it left those held, the chart painted.
void BM_ChartFrameAtScroll(benchmark::State &state) {
    const Seeded &data = seeded();
    auto window = themedWindow({1280, 600});
    auto *column = new QVBoxLayout(window.get());
    auto *view = new DrillChartView(data.nodes, data.edges);
    view->chart()->chart()->setAnimationOptions(QChart::NoAnimation);
    column->addWidget(view);
    window->show();
    settle();
    QScrollBar *bar = view->scrollBar();
    std::mt19937 random(7);
    std::uniform_int_distribution<int> position(0, bar->maximum());
    for (auto _ : state) {
        bar->setValue(position(random));
        view->chart()->viewport()->repaint();
    }
    state.counters["bars_held"] = view->builtEdgeCount();
}
BENCHMARK(BM_ChartFrameAtScroll)->Unit(benchmark::kMillisecond);

struct PairListWindow {
    std::unique_ptr<QWidget> window;
    QScrollArea *scroll = nullptr;
    QVBoxLayout *inner = nullptr;
    DrillTreeOverview *list = nullptr;
};

// A shown window with a page's scroll area, empty.
PairListWindow pairListWindow() {
    PairListWindow made;
    made.window = themedWindow({720, 900});
    auto *column = new QVBoxLayout(made.window.get());
    column->setContentsMargins(0, 0, 0, 0);
    made.scroll = new QScrollArea();
    made.scroll->setWidgetResizable(true);
    auto *content = new QWidget();
    made.inner = new QVBoxLayout(content);
    made.scroll->setWidget(content);
    column->addWidget(made.scroll);
    made.window->show();
    settle();
    return made;
}

void addPairList(PairListWindow &shown) {
    const Seeded &data = seeded();
    shown.list = new DrillTreeOverview(data.nodes, data.edges, {});
    shown.inner->addWidget(shown.list);
    settle();
    shown.scroll->viewport()->repaint();
}

// The pair list made from the pairs in a shown page, laid out and painted for the first time
// (its rows' offsets over all 100,000 pairs included).
void BM_PairListFirstFrame(benchmark::State &state) {
    for (auto _ : state) {
        state.PauseTiming();
        PairListWindow shown = pairListWindow();
        state.ResumeTiming();
        addPairList(shown);
        state.PauseTiming();
        state.counters["rows_built"] = shown.list->builtRows().size();
        shown.window.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_PairListFirstFrame)->Unit(benchmark::kMillisecond);

// The rows of the list from the pairs alone: targets and sources found, intensities.
void BM_PairRows(benchmark::State &state) {
    const Seeded &data = seeded();
    for (auto _ : state)
        benchmark::DoNotOptimize(drillPairRows(data.edges, data.nodes));
}
BENCHMARK(BM_PairRows)->Unit(benchmark::kMillisecond);

// One 40-pixel scroll step in the middle of the list to its repaint.
void BM_PairListScrollFrame(benchmark::State &state) {
    PairListWindow shown = pairListWindow();
    addPairList(shown);
    QScrollBar *bar = shown.scroll->verticalScrollBar();
    int offset = bar->maximum() / 2;
    int step = 40;
    for (auto _ : state) {
        if (offset + step > bar->maximum() / 2 + 4'000 || offset + step < bar->maximum() / 2)
            step = -step;
        offset += step;
        bar->setValue(offset);
        shown.scroll->viewport()->repaint();
    }
    state.counters["rows"] = shown.list->rowCount();
    state.counters["rows_built"] = shown.list->builtRows().size();
}
BENCHMARK(BM_PairListScrollFrame)->Unit(benchmark::kMillisecond);

}  // namespace
