// The painted items of a flow canvas: 1,000 segment cards, each with three short texts holding
// one formula each (a condition of its claim, its derivation, its conclusion), stacked along a
// trunk as the layout places them. Measuring (cards made and laid out) and painting them; painting
// a 1280 × 800 view of them at scales 0.1, 1 and 2 (trunk, connectors and cards, as the canvas
// paints under its transform); and a repaint after the scale changed (no card is measured again).

#include "lib/rich_text/math_payload.h"
#include "lib/theme/theme.h"
#include "protocol/features/spectrum/development/development.h"
#include "services/node_editing/solution_flow/flow_layout_engine.h"
#include "shared/formulas/math_embed.h"
#include "shared/solution_flow/canvas/flow_edge_painter.h"
#include "shared/solution_flow/canvas/flow_node_card.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QPainter>

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include <memory>
#include <vector>

namespace {

using solution_flow::FlowNodeCard;
using solution_flow::FlowNodeCardInputs;

// Sizes the flow and is reported as the `cards` counter. paintView() indexes card 400 directly, so
// this must stay above 400.
constexpr int cardCount = 1000;

// Returns a delta serialised as JSON: a text insert, a formula embed, then a closing insert whose
// newline ends the paragraph.
QString shortText(const QString &before, const QString &latex) {
    delta::Json ops = delta::Json::array();
    ops.push_back({{"insert", before.toStdString()}});
    ops.push_back({{"insert", rich_text::buildLegacySafeMathInsert(latex)}});
    ops.push_back({{"insert", "。\n"}});
    return QString::fromStdString(ops.dump());
}

// The shared input of the benchmarks here. The constructor fills `input` and lays it out once;
// makeCards() then only reads, so it can be called repeatedly to get fresh cards over the same
// layout.
struct BenchFlow {
    node_editing::FlowLayoutInput input;
    std::shared_ptr<const node_editing::TrunkLayoutData> layout;
    ui::Theme theme = ui::themeFor(ui::PaletteName::zinc, ui::Brightness::light);
    rich_text::EmbedBuilders builders = formulas::ensureMathEmbedBuilder({});

    BenchFlow() {
        for (int i = 0; i < cardCount; ++i) {
            auto segment = std::make_shared<protocol::SolutionSegment>();
            segment->type = protocol::SolutionSegmentType::logical;
            segment->role = protocol::SolutionSegmentRole::main;
            // Integer division puts two consecutive segments in each step: 0 and 1 share "step-0",
            // 998 and 999 share "step-499", giving 500 steps.
            segment->stepKey = QStringLiteral("step-%1").arg(i / 2);
            // The index goes into each of the card's three formulas, so the flow holds 3,000
            // different formulas instead of a few repeated ones.
            segment->derivationDelta =
                shortText(QStringLiteral("由条件得 "), QStringLiteral("x_{%1}^2+1").arg(i));
            segment->outputDelta =
                shortText(QStringLiteral("所以 "), QStringLiteral("y=%1").arg(i));
            auto item = std::make_shared<protocol::SolutionEvidenceItem>();
            item->premiseText = QStringLiteral("条件");
            item->premiseDelta =
                shortText(QStringLiteral("已知 "), QStringLiteral("a_{%1}>0").arg(i));
            auto stage = std::make_shared<protocol::SolutionEvidenceStage>();
            stage->evidences = {item};
            auto claim = std::make_shared<protocol::SolutionMatchClaim>();
            claim->stages = {stage};
            segment->matchClaims = {claim};
            input.segments.append(segment);
        }
        // Must follow the loop, since the layout is calculated from the finished segment list.
        // Edges and node sizes are left at their defaults in the input.
        layout = std::make_shared<const node_editing::TrunkLayoutData>(
            node_editing::FlowLayoutEngine().calculateLayout(input));
    }

    // Makes one card per layout node, in the layout's order, and hands ownership to the caller.
    // The cards are not laid out yet: callers run layout() on each before painting, which lets
    // that phase be timed apart.
    std::vector<std::unique_ptr<FlowNodeCard>> makeCards() const {
        std::vector<std::unique_ptr<FlowNodeCard>> cards;
        cards.reserve(cardCount);
        int i = 0;
        for (const auto &node : layout->nodeLayouts.nodes()) {
            FlowNodeCardInputs inputs;
            inputs.segment = node.segment;
            inputs.title = QStringLiteral("环节 %1").arg(++i);
            inputs.layoutNode = node;
            inputs.inDegree = 1;
            inputs.outDegree = 1;
            inputs.readOnly = true;
            inputs.embedBuilders = builders;
            auto card = std::make_unique<FlowNodeCard>(inputs, nullptr);
            card->setTheme(theme);
            cards.push_back(std::move(card));
        }
        return cards;
    }
};

// Built on the first call and kept for the whole run. Each benchmark calls this ahead of its loop,
// so building the flow is never part of a measured iteration.
const BenchFlow &benchFlow() {
    static const BenchFlow flow;
    return flow;
}

// Expects cards that are already laid out, because culling relies on their rectangles.
void paintView(QImage &image, const BenchFlow &flow,
               const std::vector<std::unique_ptr<FlowNodeCard>> &cards, double scale) {
    image.fill(flow.theme.background);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    // The view starts at the 400th card, as if scrolled down the trunk.
    const QPointF origin = cards[400]->offset();
    // Qt applies the later call to a point first, so a canvas point p lands at scale × (p − origin
    // + (0, 40)). Card 400 therefore starts 80 pixels down at scale 2 and 4 pixels down at scale
    // 0.1.
    painter.scale(scale, scale);
    painter.translate(-origin + QPointF(0, 40));
    // The image's bounds in canvas units: 1280 × 800 pixels cover 640 × 400 units at scale 2 but
    // 12,800 × 8,000 at 0.1, so many more cards pass the test below when zoomed out.
    const QRectF visible = painter.transform().inverted().mapRect(QRectF(image.rect()));
    // Painted before the cards so that they cover it where they overlap. It is given the trunk's
    // full height, not just the visible part.
    solution_flow::FlowEdgePainter(flow.layout, flow.theme)
        .paint(painter, QSizeF(640, flow.layout->trunkBottom));
    for (const auto &card : cards)
        if (card->rect().intersects(visible))
            card->paint(painter);
}

// The iteration time also includes destroying the cards and the events that follow, so it exceeds
// the sum of the three phase counters.
void BM_MeasureAndPaintThousandCards(benchmark::State &state) {
    const BenchFlow &flow = benchFlow();
    QImage image(480, 600, QImage::Format_ARGB32_Premultiplied);
    double makeMs = 0;
    double layoutMs = 0;
    double paintMs = 0;
    QElapsedTimer clock;
    for (auto _ : state) {
        clock.start();
        auto cards = flow.makeCards();
        // What the event loop would do between frames; piled up, each deletion scans it.
        QCoreApplication::sendPostedEvents();
        makeMs += double(clock.nsecsElapsed()) / 1e6;
        clock.start();
        for (const auto &card : cards)
            card->layout();
        layoutMs += double(clock.nsecsElapsed()) / 1e6;
        clock.start();
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        for (const auto &card : cards) {
            // Each card painted whole at the image's origin.
            painter.resetTransform();
            // A card paints at its canvas offset, which this cancels. Without the reset before it,
            // the translations would add up from card to card.
            painter.translate(-card->offset());
            card->paint(painter);
        }
        // Ended explicitly so that finishing the painter still counts towards the paint time read
        // next.
        painter.end();
        paintMs += double(clock.nsecsElapsed()) / 1e6;
        cards.clear();
        QCoreApplication::sendPostedEvents();
        benchmark::DoNotOptimize(image.constBits());
    }
    state.counters["cards"] = cardCount;
    // Where the time goes: making the cards (documents, controllers, mirrors), laying them out,
    // painting them.
    const double runs = double(state.iterations());
    // The totals run over all iterations, so dividing gives the mean per iteration.
    state.counters["make_ms"] = makeMs / runs;
    state.counters["layout_ms"] = layoutMs / runs;
    state.counters["paint_ms"] = paintMs / runs;
}
BENCHMARK(BM_MeasureAndPaintThousandCards)->Unit(benchmark::kMillisecond);

void BM_PaintThousandSegmentsAtScale(benchmark::State &state) {
    const BenchFlow &flow = benchFlow();
    // Benchmark arguments are integers, so the scale is passed in tenths: 1, 10 and 20 become 0.1,
    // 1 and 2.
    const double scale = double(state.range(0)) / 10;
    auto cards = flow.makeCards();
    for (const auto &card : cards)
        card->layout();
    QImage image(1280, 800, QImage::Format_ARGB32_Premultiplied);
    // An untimed first paint, so that anything prepared on first use at this scale stays out of
    // the loop.
    paintView(image, flow, cards, scale);
    for (auto _ : state) {
        paintView(image, flow, cards, scale);
        benchmark::DoNotOptimize(image.constBits());
    }
    state.counters["scale"] = scale;
}
BENCHMARK(BM_PaintThousandSegmentsAtScale)->Arg(1)->Arg(10)->Arg(20)->Unit(benchmark::kMillisecond);

void BM_RepaintAtNewScale(benchmark::State &state) {
    const BenchFlow &flow = benchFlow();
    auto cards = flow.makeCards();
    for (const auto &card : cards)
        card->layout();
    QImage image(1280, 800, QImage::Format_ARGB32_Premultiplied);
    paintView(image, flow, cards, 1.0);
    bool zoomed = false;
    for (auto _ : state) {
        // Flipping before the paint makes the first timed scale 1.2, after the untimed paint at
        // 1.0. Every timed paint thus differs in scale from the one before it.
        zoomed = !zoomed;
        paintView(image, flow, cards, zoomed ? 1.2 : 1.0);
        benchmark::DoNotOptimize(image.constBits());
    }
}
BENCHMARK(BM_RepaintAtNewScale)->Unit(benchmark::kMillisecond);

}  // namespace
