// Random flows of any shape through the canvas layout and the viewport clamp: every distinct
// segment gets one card, rows never overlap, and at any allowed zoom a clamped canvas covers the
// viewport.

#include "protocol/features/spectrum/development/development.h"
#include "services/node_editing/solution_flow/flow_canvas_layout.h"
#include "services/node_editing/solution_flow/flow_canvas_transform.h"
#include "support/property_scale.h"

#include <QObject>
#include <QSet>

#include <gtest/gtest.h>

#include <cstdint>
#include <random>

namespace {

using namespace node_editing;

// Cycles, several roots, links inside steps, to unknown ids and repeated; repeated segment ids;
// sizes measured, unmeasured or nonsense.
struct RandomFlowLayoutCase {
    FlowLayoutInput input;
    QSizeF viewport;
    // Counts ids, not segments: a repeated id adds an entry to input.segments but nothing here.
    int distinctSegments = 0;
};

// Drawn from the seed, so that a failing round reproduces.
QUuid drawnLayoutId(std::mt19937 &random) {
    // The fixed 0x80 byte keeps the id from being null even if every drawn part came out zero.
    return QUuid(std::uint32_t(random()), std::uint16_t(random()), std::uint16_t(random()), 0x80, 0,
                 0, 0, 0, 0, 0, std::uint8_t(random()));
}

RandomFlowLayoutCase randomFlowLayoutCase(std::mt19937 &random) {
    auto pick = [&](int low, int high) { return std::uniform_int_distribution(low, high)(random); };
    auto real = [&](double low, double high) {
        return std::uniform_real_distribution(low, high)(random);
    };
    RandomFlowLayoutCase drawn;
    auto &input = drawn.input;
    const int count = pick(0, 30);
    // With no segments this is 1, so a summary can still be drawn for a flow that has no steps.
    const int stepCount = std::max(1, pick(1, count + 1));
    QList<QUuid> ids;
    for (int i = 0; i < count; ++i) {
        auto segment = std::make_shared<protocol::SolutionSegment>();
        segment->id = drawnLayoutId(random);
        // The first segment finds ids empty and keeps its fresh id; later ones repeat an earlier
        // id about one time in ten, which leaves ids, and so the distinct count, unchanged.
        if (!ids.isEmpty() && pick(0, 9) == 0)
            segment->id = ids[pick(0, int(ids.size()) - 1)];  // repeated id
        else
            ids.append(segment->id);
        const int step = pick(0, stepCount - 1);
        switch (pick(0, 3)) {
        case 0:
            break;  // a step of its own
        // A padded key and the plain key of the same number must end up in one step.
        case 1:
            segment->stepKey = QStringLiteral(" k%1 ").arg(step);
            break;
        default:
            segment->stepKey = QStringLiteral("k%1").arg(step);
        }
        input.segments.append(segment);
        // 0 to 3 give a real size, 4 a negative or NaN height, 5 no entry. For a repeated id a new
        // size replaces the earlier one.
        const int sized = pick(0, 5);
        if (sized <= 3)
            input.nodeSizes.insert(segment->id, QSizeF(real(0, 600), real(0, 300)));
        else if (sized == 4)
            input.nodeSizes.insert(segment->id, QSizeF(-1, pick(0, 1) ? -20.0 : qQNaN()));
    }
    drawn.distinctSegments = int(ids.size());
    // Without ids there can be no links, since the draws below index into ids.
    const int edgeCount = ids.isEmpty() ? 0 : pick(0, 2 * count);
    for (int e = 0; e < edgeCount; ++e) {
        auto edge = std::make_shared<protocol::SolutionSegmentEdge>();
        edge->fromSegmentId =
            pick(0, 15) == 0 ? drawnLayoutId(random) : ids[pick(0, int(ids.size()) - 1)];
        edge->toSegmentId = ids[pick(0, int(ids.size()) - 1)];
        input.edges.append(edge);
        if (pick(0, 5) == 0)
            input.edges.append(edge);
    }
    for (int s = 0; s < stepCount; ++s) {
        if (pick(0, 2) != 0)
            continue;
        auto summary = std::make_shared<protocol::SolutionStepSummary>();
        // No drawn segment carries the stem-analysis key, so such a summary matches none of the
        // drawn keys.
        summary->stepKey =
            pick(0, 4) == 0 ? QStringLiteral("stem-analysis:x") : QStringLiteral("k%1").arg(s);
        input.stepSummaries.append(summary);
        if (pick(0, 1))
            input.summarySizes.insert(summary->stepKey, QSizeF(real(0, 900), real(0, 200)));
    }
    input.allowAddSummary = pick(0, 1) == 1;
    drawn.viewport = QSizeF(real(1, 1600), real(1, 1200));
    return drawn;
}

// Walks the steps from top to bottom and carries the end of each row into the next check, so every
// card, summary and button must start at or below whatever precedes it.
void expectRowsApart(const FlowLayoutResult &result) {
    double previousEnd = -1e300;
    for (const auto &step : result.trunk.steps) {
        EXPECT_GE(step.top, previousEnd) << step.stepKey.toStdString();
        double cardEnd = step.top;
        for (const auto &id : step.segmentIds) {
            const auto *node = result.nodeLayouts.find(id);
            // A missing card leaves only this helper; the caller learns of it through HasFailure.
            ASSERT_TRUE(node);
            EXPECT_GE(node->offset.y(), cardEnd);
            cardEnd = node->offset.y() + node->size.height();
        }
        EXPECT_LE(cardEnd, step.bottom);
        // A row ends with its summary or button if it has one, otherwise with the step itself; the
        // next step is measured against that end.
        double rowEnd = step.bottom;
        if (step.summaryOffset) {
            EXPECT_GE(step.summaryOffset->y(), step.bottom);
            rowEnd = step.summaryOffset->y() + step.summarySize->height();
        }
        if (step.addSummaryButtonOffset) {
            EXPECT_GE(step.addSummaryButtonOffset->y(), step.bottom);
            rowEnd = step.addSummaryButtonOffset->y() + flow_layout::addSummaryButtonHeight;
        }
        previousEnd = rowEnd;
    }
    EXPECT_GE(result.trunk.trunkBottom, previousEnd);
}

TEST(FlowLayoutProperty, EverySegmentOnceRowsApartAndTheClampedCanvasCoversTheViewport) {
    std::mt19937 random(7204);
    const FlowLayoutEngine engine;
    QObject owner;
    const auto transform = useFlowCanvasTransform(&owner);
    const int rounds = test_support::propertyRounds(400);
    for (int round = 0; round < rounds; ++round) {
        SCOPED_TRACE(round);
        const auto drawn = randomFlowLayoutCase(random);
        const auto result = calculateFlowLayout(drawn.input, drawn.viewport, engine);

        QSet<QUuid> placed;
        for (const auto &node : result.nodeLayouts.nodes()) {
            EXPECT_FALSE(placed.contains(node.segment->id));
            placed.insert(node.segment->id);
            EXPECT_EQ(node.size.width(), flow_layout::cardWidth);
        }
        EXPECT_EQ(placed.size(), drawn.distinctSegments);
        // Counting through the steps as well shows a card that was placed but left out of its
        // step, or listed twice.
        qsizetype inSteps = 0;
        for (const auto &step : result.trunk.steps)
            inSteps += step.segmentIds.size();
        EXPECT_EQ(inSteps, drawn.distinctSegments);
        expectRowsApart(result);
        // Stops at the first broken round, whose number SCOPED_TRACE adds to the message.
        if (HasFailure())
            return;

        const QSizeF canvas(result.canvasWidth, result.canvasHeight);
        const double minimum = calculateMinScalePublic(canvas, result.focusRect, drawn.viewport);
        const QRectF view(QPointF(), drawn.viewport);
        for (const double scale : {minimum, minimum * 1.37, 1.0, 2.0}) {
            // Below the minimum the canvas need not cover the viewport, so a fixed 1.0 or 2.0 is
            // tried only when it is allowed.
            if (scale < minimum)
                continue;
            // Starts from offsets of -1200 to 1200 across and -1000 to 1000 down, so the clamp has
            // to pull the canvas back from different sides; round 0 begins at (-1200, -1000).
            transform.controller->setValue(
                QTransform(scale, 0, 0, scale, (round % 7 - 3) * 400.0, (round % 5 - 2) * 500.0));
            transform.clampCurrentTransform(result.canvasRect, drawn.viewport);
            // The canvas in viewport coordinates: covering means its edges lie on or outside all
            // four sides of the view, with 1e-6 left for rounding.
            const QRectF shown = transform.controller->value().mapRect(result.canvasRect);
            EXPECT_LE(shown.left(), 1e-6) << scale;
            EXPECT_LE(shown.top(), 1e-6) << scale;
            EXPECT_GE(shown.right(), view.right() - 1e-6) << scale;
            EXPECT_GE(shown.bottom(), view.bottom() - 1e-6) << scale;
        }
        if (HasFailure())
            return;
    }
}

}  // namespace
