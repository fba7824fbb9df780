// A map lays out every node chip when it opens and paints those in view on each frame: the
// layout of 10,000 chips with marks, and the painting of one.

#include "lib/ui/theme.h"
#include "shared/mindmap/views/node_button.h"

#include <QGuiApplication>
#include <QImage>
#include <QPainter>

#include <benchmark/benchmark.h>

#include <vector>

namespace {

// Each mark follows its own divisor of the index, so the mix is the same in every run and repeats
// every 210 chips. Chip 0 meets every condition and carries all the marks; chip 1 carries none of
// the optional ones.
std::vector<mindmap::NodeButton> makeChips(int count) {
    std::vector<mindmap::NodeButton> chips;
    chips.reserve(count);
    for (int i = 0; i < count; ++i) {
        auto node = std::make_shared<protocol::ServerNode>();
        // arg() fills only the lowest-numbered marker, here %1, so the escapes %5E and %2B in the
        // formula stay intact.
        node->title = i % 3 == 0 ? QStringLiteral("求 [[math:x%5E2%2B1]] 的最小值 %1").arg(i)
                                 : QStringLiteral("函数的单调性与极值 %1").arg(i);
        if (i % 2 == 0)
            node->tags =
                QList<QString>{QStringLiteral("函数图像与性质综合"), QStringLiteral("导数")};
        if (i % 5 == 0)
            node->todoCount = 3;
        mindmap::NodeButton chip(node);
        chip.onTap = [](const auto &) {};
        chip.syncState = mindmap::NodeSyncVisualState::synced;
        chip.lectureBookmark = i % 7 == 0;
        chips.push_back(std::move(chip));
    }
    return chips;
}

void BM_LayoutChips(benchmark::State &state) {
    const auto chips = makeChips(static_cast<int>(state.range(0)));
    const QFont font = QGuiApplication::font();
    // One iteration lays out the whole set: at 10,000 chips, 10 ms reported means 1 µs a chip.
    for (auto _ : state)
        for (const auto &chip : chips)
            benchmark::DoNotOptimize(chip.layout(font, 320));
}
BENCHMARK(BM_LayoutChips)->Arg(10000)->Unit(benchmark::kMillisecond);

void BM_PaintChip(benchmark::State &state) {
    const auto chips = makeChips(10);
    const QFont font = QGuiApplication::font();
    // Laid out once, outside the loop, so only painting is timed.
    const auto geometry = chips[0].layout(font, 320);
    QImage image(geometry.size.toSize() * 2, QImage::Format_ARGB32_Premultiplied);
    // Set before the painter opens, so it draws in logical units onto twice the pixels each way.
    image.setDevicePixelRatio(2);
    QPainter painter(&image);
    const ui::Theme &theme = ui::themeFor(ui::PaletteName::zinc, ui::Brightness::light);
    for (auto _ : state)
        chips[0].paint(painter, geometry, theme, font, {});
}
BENCHMARK(BM_PaintChip)->Unit(benchmark::kMicrosecond);

}  // namespace
