// The narrow editing page over a loaded 5,000-node spectrum (makeLargeSpectrum(): 8,000 problems,
// 3,000 solution flows): from the session's loaded state to the page's first frame painted
// offscreen at 1280 × 800 (header, save and sync actions, the map laid out with its chips, the
// floating tools and the seat-fee chip). Goal: under 300 ms.
//
// The session is loaded once before timing; each run makes a new window and page over it, so
// every chip is measured again. Counters: cold_ms (the first run, fonts not yet loaded), rows
// (the map's drawn rows).

#include "features/mindmap_editor/widgets/edit_mindmap_page.h"
#include "lib/ui/theme.h"
#include "loaded_session.h"
#include "protocol/features/spectrum/development/development.h"
#include "protocol/features/spectrum/general/general.h"
#include "protocol/values/value_codec.h"
#include "shared/authoring/edit_mindmap_notifier.h"
#include "shared/authoring/versions/rollback_notifier.h"
#include "shared/mindmap/views/mindmap_view.h"
#include "spectrum_fixture.h"

#include <QApplication>
#include <QImage>
#include <QVBoxLayout>

#include <benchmark/benchmark.h>

#include <chrono>

namespace {

using Clock = std::chrono::steady_clock;

void BM_LoadedStateToFirstPaintedPage(benchmark::State &state) {
    auto editSpectrum = std::make_shared<protocol::EditSpectrum>();
    editSpectrum->id = 1;
    editSpectrum->spectrumId = 1;
    editSpectrum->spectrum = bench::makeLargeSpectrum();
    editSpectrum->ownerId = protocol::newUuidV4();
    auto container = state::Container::root({authoring::editMindmapInitProvider.overrideWith(
        [editSpectrum] { return std::make_shared<bench::LoadedInit>(editSpectrum); })});
    auto session = container->listen(authoring::editMindmapProvider, [](auto *, auto &) {});
    while (container->read(authoring::editMindmapProvider).isLoading())
        QCoreApplication::processEvents();
    if (!container->read(authoring::editMindmapProvider).hasData())
        throw std::runtime_error("the session did not load");

    QImage image(1280, 800, QImage::Format_ARGB32_Premultiplied);
    double cold = -1;
    int rows = 0;
    for (auto _ : state) {
        const auto started = Clock::now();
        {
            QWidget window;
            state::Container::attach(&window, container);
            (new ui::ThemeHost(&window))
                ->setTheme(ui::themeFor(ui::PaletteName::zinc, ui::Brightness::light), false);
            auto *layout = new QVBoxLayout(&window);
            layout->setContentsMargins(0, 0, 0, 0);
            auto *page = new mindmap_editor::MindmapEditPage(&window);
            layout->addWidget(page);
            window.resize(image.size());
            window.show();
            image.fill(Qt::white);
            // The page and the map are children of the window: they must be painted too.
            window.render(&image);
            benchmark::DoNotOptimize(image.constBits());
            const double elapsed =
                std::chrono::duration<double, std::milli>(Clock::now() - started).count();
            state.PauseTiming();
            if (!page->body())
                throw std::runtime_error("the page showed no map");
            rows = int(page->body()->mapView()->mapLayout().rows.size());
            if (cold < 0)
                cold = elapsed;
        }
        // The closed page's queued work and deferred deletes, outside the time.
        QCoreApplication::processEvents();
        state.ResumeTiming();
    }
    state.counters["cold_ms"] = cold;
    state.counters["rows"] = rows;
    container->dispose();
}
BENCHMARK(BM_LoadedStateToFirstPaintedPage)
    ->Iterations(5)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
