// The blackboard's strokes: `BM_AppendToOneStroke`, a trace grown point by point to 1,000 and to
// 20,000 points (the time per point should not grow with the trace: each move appends to the
// trace's shared buffer); `BM_EraseAt`, the eraser over 1,000 strokes of 200 points, missing
// every point and cutting one stroke in two; `BM_PaintThousandStrokes`, 1,000 pen strokes of
// 50 points (and as many laser traces) painted into a 1920 × 1080 image; `BM_FrameWhileDrawing`,
// a frame of the blackboard's surface at 1920 × 1080 over 1,000 finished strokes of 50 points
// while more are drawn (a move, then the repaint; goal: under 16 ms): the finished ones come
// from the surface's kept image.

#include "features/presentation/blackboard/blackboard_canvas_layer.h"
#include "features/presentation/blackboard/blackboard_painter.h"
#include "lib/async/clock.h"
#include "shared/presentation_state/blackboard_controller.h"

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QWidget>

#include <benchmark/benchmark.h>

#include <cmath>

namespace {

using presentation_state::BlackboardController;
using presentation_state::BlackboardLayerKind;
using presentation_state::BlackboardTool;

QPointF wave(int index, double row) {
    return {std::fmod(index * 0.37, 1900.0) + 10, row + 8 * std::sin(index * 0.3)};
}

void BM_AppendToOneStroke(benchmark::State &benchmarkState) {
    const int points = int(benchmarkState.range(0));
    for (auto _ : benchmarkState) {
        BlackboardController controller(async::Clock::system());
        controller.startStroke(BlackboardLayerKind::outer, wave(0, 500));
        for (int i = 1; i < points; ++i)
            controller.appendStroke(BlackboardLayerKind::outer, wave(i, 500));
        controller.endStroke(BlackboardLayerKind::outer);
        benchmark::DoNotOptimize(controller.strokesOf(BlackboardLayerKind::outer));
    }
    benchmarkState.counters["ns_per_point"] =
        benchmark::Counter(double(points), benchmark::Counter::kIsIterationInvariantRate |
                                               benchmark::Counter::kInvert);
}
BENCHMARK(BM_AppendToOneStroke)->Arg(1'000)->Arg(20'000)->Unit(benchmark::kMicrosecond);

void drawStrokes(BlackboardController &controller, int strokes, int points) {
    for (int s = 0; s < strokes; ++s) {
        const double row = 20 + (s % 100) * 10.5;
        controller.startStroke(BlackboardLayerKind::outer, wave(s * points, row));
        for (int i = 1; i < points; ++i)
            controller.appendStroke(BlackboardLayerKind::outer, wave(s * points + i, row));
        controller.endStroke(BlackboardLayerKind::outer);
    }
}

void BM_EraseAt(benchmark::State &benchmarkState) {
    const bool hit = benchmarkState.range(0) != 0;
    BlackboardController controller(async::Clock::system());
    drawStrokes(controller, 1'000, 200);
    const auto drawn = controller.strokesOf(BlackboardLayerKind::outer);
    controller.setTool(BlackboardTool::eraser);
    controller.setEraserRadius(6);
    const QPointF miss(960, 1070);
    std::int64_t cuts = 0;
    for (auto _ : benchmarkState) {
        // Each cut lands on a point not yet erased: stroke after stroke, along their traces.
        const auto &stroke = drawn[cuts % drawn.size()];
        const QPointF cut = stroke->points()[std::size_t((cuts / drawn.size()) * 7 + 3) % 200];
        controller.eraseAt(BlackboardLayerKind::outer, hit ? cut : miss);
        ++cuts;
    }
    benchmarkState.counters["strokes_after"] =
        double(controller.strokesOf(BlackboardLayerKind::outer).size());
    benchmarkState.SetLabel(hit ? "cuts strokes" : "misses every point");
}
BENCHMARK(BM_EraseAt)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

void BM_PaintThousandStrokes(benchmark::State &benchmarkState) {
    const bool laser = benchmarkState.range(0) != 0;
    BlackboardController controller(async::Clock::system());
    controller.setWidth(4);
    if (laser)
        controller.setTool(BlackboardTool::laser);
    drawStrokes(controller, 1'000, 50);
    QImage image(1920, 1080, QImage::Format_ARGB32_Premultiplied);
    for (auto _ : benchmarkState) {
        image.fill(Qt::transparent);
        QPainter painter(&image);
        presentation::BlackboardPainter::paint(painter,
                                               controller.strokesOf(BlackboardLayerKind::outer));
    }
    benchmarkState.SetLabel(laser ? "laser" : "pen");
}
BENCHMARK(BM_PaintThousandStrokes)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_FrameWhileDrawing(benchmark::State &benchmarkState) {
    const bool laser = benchmarkState.range(0) != 0;
    BlackboardController controller(async::Clock::system());
    controller.setWidth(4);
    if (laser)
        controller.setTool(BlackboardTool::laser);
    drawStrokes(controller, 1'000, 50);
    QWidget window;
    window.resize(1920, 1080);
    auto *surface =
        new presentation::BlackboardCanvasLayer(&controller, BlackboardLayerKind::outer, &window);
    surface->setGeometry(window.rect());
    window.show();
    QApplication::processEvents();
    controller.startStroke(BlackboardLayerKind::outer, wave(0, 540));
    int move = 1;
    for (auto _ : benchmarkState) {
        // A trace of 50 points, then the next one, as a hand draws.
        if (move % 50 == 0) {
            controller.endStroke(BlackboardLayerKind::outer);
            controller.startStroke(BlackboardLayerKind::outer, wave(move, 540));
        } else {
            controller.appendStroke(BlackboardLayerKind::outer, wave(move, 540));
        }
        ++move;
        surface->repaint();
    }
    controller.endStroke(BlackboardLayerKind::outer);
    benchmarkState.counters["strokes"] =
        double(controller.strokesOf(BlackboardLayerKind::outer).size());
    benchmarkState.counters["surface_px"] = double(surface->width() * surface->height());
    benchmarkState.SetLabel(laser ? "laser" : "pen");
}
BENCHMARK(BM_FrameWhileDrawing)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace
