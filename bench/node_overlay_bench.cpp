// One scroll step of a node editor page of three problems under the overlay host, drawer open
// and the detached toolbar showing: the page's layout report, the bridge, the host's binding
// and layout resolution with its metrics, and the frame Qt repaints for it (offscreen, 560 × 720).
// Goal: under 4 ms.
//
// Each step moves the page by 3 px, back and forth over 300 px below the point where the inline
// toolbar has left the viewport, so every step changes the reported toolbar rectangle and
// reaches the host.

#include "features/node_editor/overlay/node_editor_detached_toolbar.h"
#include "features/node_editor/overlay/node_editor_overlay_host.h"
#include "lib/ui/theme.h"
#include "overlay_problems_page.h"
#include "paint_counter.h"

#include <QApplication>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include <benchmark/benchmark.h>

#include <stdexcept>

namespace {

void settle() {
    for (int pass = 0; pass < 3; ++pass)
        QCoreApplication::processEvents();
}

void BM_OverlayScrollStep(benchmark::State &state) {
    auto root = state::Container::root();
    QWidget window;
    state::Container::attach(&window, root);
    (new ui::ThemeHost(&window))
        ->setTheme(ui::themeFor(ui::PaletteName::zinc, ui::Brightness::light), false);
    auto *column = new QVBoxLayout(&window);
    column->setContentsMargins(0, 56, 0, 0);
    auto *host =
        new node_editor::NodeEditorOverlayHost(nullptr, {.enabled = true, .container = root});
    column->addWidget(host);
    auto *page = new overlay_test::ProblemsPage(host->bridge(), host->scope());
    host->setChild(page);
    window.resize(560, 720);
    window.show();
    settle();
    page->report();
    page->focusStem(0);
    const QWidget *toolbar = page->inlineToolbar();
    const int start = toolbar->mapTo(page->widget(), QPoint(0, toolbar->height())).y() + 1;
    page->verticalScrollBar()->setValue(start);
    settle();
    host->toggleDrawer();
    host->drawerAnimation()->setCurrentTime(host->drawerAnimation()->duration());
    settle();
    if (host->metrics().reveal != 1 || !host->detachedToolbar()->isVisible())
        throw std::runtime_error("the detached toolbar does not show");

    // The frame is the one Qt paints on its own in the event turns after the step: the scrolled
    // page and whatever the host moved.
    bench::PaintCounter paints;
    page->widget()->installEventFilter(&paints);
    const int ticks = host->rebuildTick();
    int offset = start;
    int step = 3;
    for (auto _ : state) {
        if (offset + step > start + 300 || offset + step < start)
            step = -step;
        offset += step;
        page->verticalScrollBar()->setValue(offset);
        settle();
    }
    state.counters["rebuilds"] =
        benchmark::Counter(double(host->rebuildTick() - ticks), benchmark::Counter::kAvgIterations);
    state.counters["page_paints"] =
        benchmark::Counter(double(paints.count), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_OverlayScrollStep)->Unit(benchmark::kMillisecond);

}  // namespace
