// Opening a large spectrum from its local draft: the 5,000-node draft of makeLargeSpectrum()
// (8,000 problems with ~2 KB statements, 3,000 solution flows) read from its file, checked and
// decoded, indexed, and its mind map laid out and painted into an offscreen 1280x800 image.
// Goal: under 500 ms, and a peak resident set (VmHWM of this process) under 200 MB.
//
// The draft file is written once before timing; the peak is reset (/proc/self/clear_refs) before
// each opening, so it counts what the opening adds to the running program, not what building
// the fixture cost. Counters: draft_MB, ms_read (file to records), ms_map (index, layout and
// paint), peak_RSS_MB (highest of the openings), setup_peak_RSS_MB (the fixture's), cold_ms (the
// first opening, fonts not yet loaded).

#include "lib/ui/theme.h"
#include "process_memory.h"
#include "protocol/features/spectrum/development/development.h"
#include "protocol/features/spectrum/general/general.h"
#include "protocol/values/value_codec.h"
#include "shared/authoring/session/mindmap_local_cache_repository.h"
#include "shared/mindmap/views/mindmap_view.h"
#include "spectrum_fixture.h"

#include <QApplication>
#include <QCoro/QCoroTask>
#include <QFileInfo>
#include <QImage>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <malloc.h>

namespace {

using Clock = std::chrono::steady_clock;

double milliseconds(Clock::duration duration) {
    return std::chrono::duration<double, std::milli>(duration).count();
}

// The repository's tasks finish without suspending; this takes their result.
template <class T>
T resultOf(QCoro::Task<T> task) {
    std::optional<T> value;
    auto take = [&value](QCoro::Task<T> inner) -> QCoro::Task<> {
        value.emplace(co_await std::move(inner));
    };
    auto taken = take(std::move(task));
    if (!value)
        throw std::runtime_error("the draft read suspended");
    return std::move(*value);
}

struct Opened {
    double readMs = 0;
    double mapMs = 0;
    int chips = 0;
};

Opened openDraft(const authoring::MindmapLocalCacheRepository &cache, QImage &image) {
    Opened opened;
    const auto started = Clock::now();
    auto record = resultOf(cache.read(1));
    if (!record)
        throw std::runtime_error("the draft did not read back");
    const auto read = Clock::now();
    {
        const auto &spectrum = record->editSpectrum->spectrum;
        mindmap::MindmapIndex index({.nodes = spectrum->nodes,
                                     .rootOrder = spectrum->rootNodeOrder,
                                     .rootOrderAuthoritative = true});
        auto container = state::Container::root();
        {
            QWidget window;
            state::Container::attach(&window, container);
            (new ui::ThemeHost(&window))
                ->setTheme(ui::themeFor(ui::PaletteName::zinc, ui::Brightness::light), false);
            auto *view = new mindmap::MindmapView(
                std::move(index), mindmap::MindmapType::edit,
                [](QWidget *, const mindmap::NodePtr &node, const mindmap::NodePtr &) {
                    mindmap::NodeButton button(node);
                    button.onTap = [](const auto &) {};
                    return button;
                },
                &window);
            view->resize(image.size());
            image.fill(Qt::white);
            view->render(&image, QPoint(), QRegion(), QWidget::RenderFlags());
            benchmark::DoNotOptimize(image.constBits());
            opened.chips = int(view->mapLayout().rows.size());
        }
        container->dispose();
    }
    opened.readMs = milliseconds(read - started);
    opened.mapMs = milliseconds(Clock::now() - read);
    return opened;
}

void BM_OpenLargeDraftToPaintedMap(benchmark::State &state) {
    QTemporaryDir directory;
    const authoring::MindmapLocalCacheRepository cache(directory.path());
    {
        auto editSpectrum = std::make_shared<protocol::EditSpectrum>();
        editSpectrum->id = 1;
        editSpectrum->spectrumId = 1;
        editSpectrum->spectrum = bench::makeLargeSpectrum();
        editSpectrum->ownerId = protocol::newUuidV4();
        auto written = cache.write(editSpectrum, 1, editSpectrum->spectrum->spectrumVersion);
        Q_UNUSED(written);
    }
    const double draftMegabytes = double(QFileInfo(cache.filePath(1)).size()) / (1024.0 * 1024.0);
    QImage image(1280, 800, QImage::Format_ARGB32_Premultiplied);
    // What building and writing the fixture reached, which the resets leave out.
    const double setupPeak = statusMegabytes("VmHWM");

    double readMs = 0;
    double mapMs = 0;
    double peak = 0;
    double cold = -1;
    int chips = 0;
    for (auto _ : state) {
        state.PauseTiming();
        malloc_trim(0);
        resetPeakMemory();
        state.ResumeTiming();
        const Opened opened = openDraft(cache, image);
        state.PauseTiming();
        peak = std::max(peak, statusMegabytes("VmHWM"));
        if (cold < 0)
            cold = opened.readMs + opened.mapMs;
        readMs += opened.readMs;
        mapMs += opened.mapMs;
        chips = opened.chips;
        state.ResumeTiming();
    }
    const double runs = double(state.iterations());
    state.counters["draft_MB"] = draftMegabytes;
    state.counters["ms_read"] = readMs / runs;
    state.counters["ms_map"] = mapMs / runs;
    state.counters["cold_ms"] = cold;
    state.counters["peak_RSS_MB"] = peak;
    state.counters["chips"] = chips;
    state.counters["setup_peak_RSS_MB"] = setupPeak;
    // A missed goal is said and kept: skipping the run would drop its figures from the report.
    const bool withinGoal = cold <= 500 && peak <= 200;
    state.counters["within_goal"] = withinGoal ? 1 : 0;
    if (!withinGoal)
        std::fprintf(
            stderr,
            "over the goal of 500 ms and 200 MB peak resident: cold %.1f ms, read %.1f ms, "
            "map %.1f ms, peak %.1f MB\n",
            cold, readMs / runs, mapMs / runs, peak);
}
BENCHMARK(BM_OpenLargeDraftToPaintedMap)
    ->Iterations(5)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// The local save of the same draft: encoding, the synced temporary file and the rename, as the
// editor's save runs it on the user-interface thread.
void BM_WriteLargeDraft(benchmark::State &state) {
    QTemporaryDir directory;
    const authoring::MindmapLocalCacheRepository cache(directory.path());
    auto editSpectrum = std::make_shared<protocol::EditSpectrum>();
    editSpectrum->id = 1;
    editSpectrum->spectrumId = 1;
    editSpectrum->spectrum = bench::makeLargeSpectrum();
    editSpectrum->ownerId = protocol::newUuidV4();
    for (auto _ : state) {
        auto written = cache.write(editSpectrum, 1, editSpectrum->spectrum->spectrumVersion);
        Q_UNUSED(written);
    }
    state.SetBytesProcessed(std::int64_t(state.iterations()) *
                            std::int64_t(QFileInfo(cache.filePath(1)).size()));
}
BENCHMARK(BM_WriteLargeDraft)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
