// Formulas of bench/data/formulas.tex: parse and layout from the LaTeX each time (fonts and glyph
// metrics warm, no cache of results), and painting a laid-out formula into an image; each line
// alone and all twenty together. bench/peers/katex_bench.js times KaTeX on the same lines.

#include "lib/tex/tex.h"

#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>

#include <benchmark/benchmark.h>

namespace {

constexpr double pixelSize = 18;

const QStringList &formulas() {
    static const QStringList lines = [] {
        QFile file(QStringLiteral(TEX_FORMULAS_PATH));
        if (!file.open(QIODevice::ReadOnly))
            qFatal("cannot read %s", TEX_FORMULAS_PATH);
        return QString::fromUtf8(file.readAll()).split(u'\n', Qt::SkipEmptyParts);
    }();
    return lines;
}

void BM_ParseAndLayout(benchmark::State &state) {
    const QString &latex = formulas().at(state.range(0));
    state.SetLabel(latex.toStdString());
    for (auto _ : state)
        benchmark::DoNotOptimize(tex::layout(latex, pixelSize));
}
BENCHMARK(BM_ParseAndLayout)->DenseRange(0, 19)->Unit(benchmark::kMicrosecond);

void BM_ParseAndLayoutAll(benchmark::State &state) {
    for (auto _ : state)
        for (const QString &latex : formulas())
            benchmark::DoNotOptimize(tex::layout(latex, pixelSize));
}
BENCHMARK(BM_ParseAndLayoutAll)->Unit(benchmark::kMicrosecond);

// At a device pixel ratio of 2, antialiased, as the editor paints.
struct Canvas {
    QImage image{QSize(480, 160), QImage::Format_ARGB32_Premultiplied};
    QPainter painter;
    Canvas() {
        image.setDevicePixelRatio(2);
        image.fill(Qt::white);
        painter.begin(&image);
        painter.setRenderHint(QPainter::Antialiasing);
    }
};

void BM_Paint(benchmark::State &state) {
    const QString &latex = formulas().at(state.range(0));
    state.SetLabel(latex.toStdString());
    const tex::Formula formula = tex::layout(latex, pixelSize);
    Canvas canvas;
    for (auto _ : state)
        formula.paint(canvas.painter, QPointF(4, 60), Qt::black);
}
BENCHMARK(BM_Paint)->DenseRange(0, 19)->Unit(benchmark::kMicrosecond);

void BM_PaintAll(benchmark::State &state) {
    std::vector<tex::Formula> laidOut;
    for (const QString &latex : formulas())
        laidOut.push_back(tex::layout(latex, pixelSize));
    Canvas canvas;
    for (auto _ : state)
        for (const auto &formula : laidOut)
            formula.paint(canvas.painter, QPointF(4, 60), Qt::black);
}
BENCHMARK(BM_PaintAll)->Unit(benchmark::kMicrosecond);

}  // namespace
