// The trunk layout of a flow and its placement on the canvas, against coordinates worked out by
// hand.

#include "flow_fixture.h"
#include "services/node_editing/solution_flow/flow_canvas_layout.h"
#include "services/node_editing/solution_flow/flow_layout_engine.h"

#include <QStringList>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

using namespace node_editing;
using namespace flow_fixture;

// "A C:s B" → segments A (step A), C (step s), B (step B).
QList<SegmentPtr> layoutSegments(const QString &spec) {
    QList<SegmentPtr> segments;
    // Skipping empty parts makes an empty spec an empty list, not one nameless segment.
    for (const auto &token : spec.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        const auto parts = token.split(QLatin1Char(':'));
        segments.append(logical(parts[0], parts.size() > 1 ? parts[1] : parts[0]));
    }
    return segments;
}

// "A>B B>C" → next edges.
QList<EdgePtr> layoutEdges(const QString &spec) {
    QList<EdgePtr> edges;
    for (const auto &token : spec.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        // Each token needs its '>', because parts[1] is read without a check.
        const auto parts = token.split(QLatin1Char('>'));
        edges.append(edge(parts[0], parts[1]));
    }
    return edges;
}

// "A s(C,D) B": each step by key, its segments in brackets when they are not just the key.
QString groupsText(const QList<detail::StepGroup> &groups) {
    QStringList texts;
    for (const auto &group : groups) {
        QStringList names;
        for (const auto &id : group.segmentIds)
            names.append(nameOf(id));
        // Step A holding only card A prints as "A", while step s holding only C prints as "s(C)",
        // so a key that differs from its card stays visible.
        const bool plain = names.size() == 1 && names.front() == group.stepKey;
        texts.append(plain ? group.stepKey
                           : group.stepKey + QLatin1Char('(') + names.join(QLatin1Char(',')) +
                                 QLatin1Char(')'));
    }
    return texts.join(QLatin1Char(' '));
}

// Gives an empty rectangle for a card that was not placed, so a comparison with a real one fails
// instead of dereferencing null.
QRectF cardRect(const TrunkLayoutData &trunk, const QString &name) {
    const auto *node = trunk.nodeLayouts.find(idOf(name));
    return node ? QRectF(node->offset, node->size) : QRectF();
}

// Step A: one card 120 high, summary measured 300 x 50; step B: cards 100 and 80 high, no summary.
FlowLayoutInput workedExample() {
    FlowLayoutInput input;
    input.segments = layoutSegments(QStringLiteral("A B1:B B2:B"));
    input.edges = layoutEdges(QStringLiteral("A>B1 A>B2"));
    input.stepSummaries = {summary(QStringLiteral("A"))};
    input.nodeSizes = {{idOf(QStringLiteral("A")), QSizeF(480, 120)},
                       {idOf(QStringLiteral("B1")), QSizeF(480, 100)},
                       {idOf(QStringLiteral("B2")), QSizeF(480, 80)}};
    input.summarySizes = {{QStringLiteral("A"), QSizeF(300, 50)}};
    input.allowAddSummary = true;
    return input;
}

// Step A's card ends at 120 and 24 of padding puts the step's bottom at 144. The summary starts 24
// lower at 168 and ends at 218, and a gap of 48 puts step B at 266. Its cards stand 16 apart: 266
// + 100 + 16 = 382. The last one ends at 462, the step at 486 and the button starts at 510.
TEST(FlowLayoutEngine, StacksTheWorkedExampleAlongTheTrunk) {
    const auto trunk = FlowLayoutEngine().calculateLayout(workedExample());

    EXPECT_EQ(trunk.trunkX, 40);
    EXPECT_EQ(trunk.trunkTop, 0);
    EXPECT_EQ(trunk.trunkBottom, 570);
    ASSERT_EQ(trunk.nodeLayouts.size(), 3);
    QStringList order;
    for (const auto &node : trunk.nodeLayouts.nodes())
        order.append(nameOf(node.segment->id));
    // The nodes come in the order in which they are placed along the trunk, so a list is compared,
    // not a set.
    EXPECT_EQ(order, QStringList({"A", "B1", "B2"}));
    EXPECT_EQ(cardRect(trunk, "A"), QRectF(80, 0, 480, 120));
    EXPECT_EQ(cardRect(trunk, "B1"), QRectF(80, 266, 480, 100));
    EXPECT_EQ(cardRect(trunk, "B2"), QRectF(80, 382, 480, 80));

    ASSERT_EQ(trunk.steps.size(), 2);
    const auto &a = trunk.steps[0];
    EXPECT_EQ(a.stepKey, "A");
    EXPECT_EQ(a.top, 0);
    EXPECT_EQ(a.bottom, 144);
    EXPECT_FALSE(a.isParallel);
    // Only a step with several cards has a parallel bottom; for step B below it equals the step's
    // bottom.
    EXPECT_FALSE(a.parallelBottom);
    EXPECT_EQ(a.summaryOffset, QPointF(40, 168));
    EXPECT_EQ(a.summarySize, QSizeF(300, 50));
    // The summary takes the slot under the step, so there is no button even though the input
    // allows one.
    EXPECT_FALSE(a.addSummaryButtonOffset);

    const auto &b = trunk.steps[1];
    EXPECT_EQ(b.stepKey, "B");
    EXPECT_EQ(b.top, 266);
    EXPECT_EQ(b.segmentIds, QList<QUuid>({idOf("B1"), idOf("B2")}));
    EXPECT_TRUE(b.isParallel);
    EXPECT_EQ(b.bottom, 486);
    EXPECT_EQ(b.parallelBottom, 486.0);
    EXPECT_FALSE(b.summaryOffset);
    EXPECT_FALSE(b.summarySize);
    EXPECT_EQ(b.addSummaryButtonOffset, QPointF(40, 510));
}

TEST(FlowLayoutEngine, AnEmptyFlowHasNoStepsAndAZeroTrunk) {
    const auto trunk = FlowLayoutEngine().calculateLayout({});
    EXPECT_TRUE(trunk.nodeLayouts.isEmpty());
    EXPECT_TRUE(trunk.steps.isEmpty());
    // The trunk keeps its x without any steps; only its length is zero.
    EXPECT_EQ(trunk.trunkX, 40);
    EXPECT_EQ(trunk.trunkTop, 0);
    EXPECT_EQ(trunk.trunkBottom, 0);
}

// The segments and edges are written as layoutSegments and layoutEdges read them, and the order as
// groupsText prints it.
struct StepOrderRow {
    const char *name;
    const char *segments;
    const char *edges;
    const char *order;
};

// GoogleTest finds this overload by argument lookup and prints the row's name in messages instead
// of its bytes.
void PrintTo(const StepOrderRow &row, std::ostream *out) {
    *out << row.name;
}

class FlowStepOrder : public testing::TestWithParam<StepOrderRow> {};

TEST_P(FlowStepOrder, FollowsTheLinksBetweenSteps) {
    const auto &row = GetParam();
    // Calls the grouping directly, so these rows need no sizes and depend on no coordinates.
    const auto groups = detail::buildOrderedStepGroups(
        layoutSegments(QString::fromUtf8(row.segments)), layoutEdges(QString::fromUtf8(row.edges)));
    EXPECT_EQ(groupsText(groups), QString::fromUtf8(row.order));
}

// Where a single step has no incoming link, steps go by the length of the longest path from it,
// and ties by first appearance. In LongestPathWins C is one link from A but two by way of B, so it
// follows B although it is listed earlier. With two such roots, or none because of a cycle, the
// order of appearance stays: in TwoRootsKeepFirstAppearance C comes first despite its links from A
// and B. In CycleStepsAfterTheDeepestLevel F is at level 3, so C, left over from the cycle, goes
// to level 4.
INSTANTIATE_TEST_SUITE_P(
    Rows, FlowStepOrder,
    testing::Values(
        StepOrderRow{"NoEdgesKeepFirstAppearance", "C A:x B:x D", "", "C x(A,B) D"},
        // Only links inside a step or to unknown segments: as if there were none.
        StepOrderRow{"SameStepAndDanglingEdges", "C A B1:b B2:b", "B1>B2 Z>A C>Y C>C",
                     "C A b(B1,B2)"},
        StepOrderRow{"TwoRootsKeepFirstAppearance", "C A B", "A>C B>C", "C A B"},
        StepOrderRow{"EveryStepInACycle", "B A", "A>B B>A", "B A"},
        StepOrderRow{"DiamondTiesByFirstIndex", "A C B D", "A>B A>C B>D C>D", "A C B D"},
        StepOrderRow{"LongestPathWins", "A C B", "A>B B>C A>C", "A B C"},
        // B is reached from A but never freed (C -> B); C only through the cycle: level 2.
        StepOrderRow{"CycleBehindTheRoot", "A C B", "A>B B>C C>B", "A B C"},
        StepOrderRow{"CycleStepsAfterTheDeepestLevel", "A C B D E F", "A>B B>C C>B A>D D>E E>F",
                     "A B D E F C"},
        // Repeated links count once: B comes free, so D keeps level 3 instead of trailing.
        StepOrderRow{"RepeatedLinksCountOnce", "A B C D F G H I",
                     "A>B A>B A>C C>B B>D A>F F>G G>H H>I", "A C F B G D H I"},
        // Two segments of a step linked to another step make one link.
        StepOrderRow{"LinksBetweenParallelSegmentsCountOnce", "R1:r R2:r Y X", "R1>X R2>X X>Y R1>Y",
                     "r(R1,R2) X Y"},
        StepOrderRow{"ARepeatedIdIsPlacedAtItsFirstPlace", "A B A:z", "A>B", "A B"}),
    [](const testing::TestParamInfo<StepOrderRow> &row) { return std::string(row.param.name); });

// Grouping trims the keys, while the summary is looked up under its key as given.
TEST(FlowLayoutEngine, KeysDifferingBySpacesMakeOneStepWhoseUntrimmedSummaryIsNotFound) {
    FlowLayoutInput input;
    input.segments = {logical("P", QStringLiteral(" s1 ")), logical("Q", QStringLiteral("s1"))};
    input.stepSummaries = {summary(QStringLiteral(" s1 "))};
    input.allowAddSummary = true;
    const auto trunk = FlowLayoutEngine().calculateLayout(input);
    ASSERT_EQ(trunk.steps.size(), 1);
    EXPECT_EQ(trunk.steps[0].stepKey, "s1");
    EXPECT_EQ(trunk.steps[0].segmentIds, QList<QUuid>({idOf("P"), idOf("Q")}));
    // The step is now called "s1" and the summary still " s1 ", so the step counts as having no
    // summary and gets the button instead.
    EXPECT_FALSE(trunk.steps[0].summaryOffset);
    EXPECT_TRUE(trunk.steps[0].addSummaryButtonOffset);
}

// One step "S" of one card; what sits under it and where the next step would begin.
struct SlotRow {
    const char *name;
    QString stepKey;
    bool hasSummary;
    bool allowAddSummary;
    // Measured card sizes by segment id; a card without a usable height is taken as 100 high.
    QHash<QUuid, QSizeF> nodeSizes;
    // Measured summary sizes by step key; a summary without a usable size is taken as 320 x 60.
    QHash<QString, QSizeF> summarySizes;
    // Expected end of the step: the card's height plus 24, so 124 for an unmeasured card.
    double bottom;
    // Expected place and size of the summary, which starts 24 below the step's bottom; empty when
    // there must be none.
    std::optional<QRectF> summary;
    std::optional<QPointF> button;
    // Expected end of the trunk, 48 below the summary, or below the step when nothing sits under
    // it: 124 + 48 = 172, and with an unmeasured summary 148 + 60 + 48 = 256.
    double trunkBottom;
};

void PrintTo(const SlotRow &row, std::ostream *out) {
    *out << row.name;
}

class FlowStepSlot : public testing::TestWithParam<SlotRow> {};

TEST_P(FlowStepSlot, ReservesTheSlotUnderTheStep) {
    const auto &row = GetParam();
    FlowLayoutInput input;
    input.segments = {logical("S", row.stepKey)};
    // The unrelated summary comes first, so the right one has to be found by its key and not by
    // its position.
    if (row.hasSummary)
        input.stepSummaries = {summary(QStringLiteral("other")), summary(row.stepKey)};
    input.nodeSizes = row.nodeSizes;
    input.summarySizes = row.summarySizes;
    input.allowAddSummary = row.allowAddSummary;
    const auto trunk = FlowLayoutEngine().calculateLayout(input);

    ASSERT_EQ(trunk.steps.size(), 1);
    const auto &step = trunk.steps[0];
    // Cards keep the fixed width whatever width was measured.
    EXPECT_EQ(cardRect(trunk, "S").width(), 480);
    EXPECT_EQ(step.bottom, row.bottom);
    // Offset and size must be present together or absent together, since a caller needs both to
    // place the summary.
    EXPECT_EQ(step.summaryOffset.has_value(), row.summary.has_value());
    EXPECT_EQ(step.summarySize.has_value(), row.summary.has_value());
    // Guards the dereferences: a missing value has already been reported by the two checks above.
    if (step.summaryOffset && step.summarySize && row.summary) {
        EXPECT_EQ(QRectF(*step.summaryOffset, *step.summarySize), *row.summary);
    }
    // Compares optionals, so an expected absence is checked as strictly as a position.
    EXPECT_EQ(step.addSummaryButtonOffset, row.button);
    EXPECT_EQ(trunk.trunkBottom, row.trunkBottom);
}

// Unusable measurements for the rows below and for the viewports further down.
const double nan = std::numeric_limits<double>::quiet_NaN();
const double infinity = std::numeric_limits<double>::infinity();

// In MeasuredWidthIgnoredAndStrangersUnused the card's 50 gives a bottom of 74 and a summary at
// 98; the size stored for T does not apply, so the summary is 60 high and the trunk ends at 98 +
// 60 + 48 = 206. A height of 0 is a valid measurement and gives 24, whereas negative, NaN and
// infinite heights fall back to 100. One infinite side discards the whole summary size: the finite
// height of 40 is dropped too. A stem-analysis key suppresses the button but not a summary.
INSTANTIATE_TEST_SUITE_P(
    Rows, FlowStepSlot,
    testing::Values(
        SlotRow{"UnmeasuredSummary",
                "S",
                true,
                true,
                {},
                {},
                124,
                QRectF(40, 148, 320, 60),
                std::nullopt,
                256},
        SlotRow{
            "AddSummaryButton", "S", false, true, {}, {}, 124, std::nullopt, QPointF(40, 148), 208},
        SlotRow{"NoButtonWhenNotAllowed",
                "S",
                false,
                false,
                {},
                {},
                124,
                std::nullopt,
                std::nullopt,
                172},
        SlotRow{"StemStepHasNoButton",
                "stem-analysis:1",
                false,
                true,
                {},
                {},
                124,
                std::nullopt,
                std::nullopt,
                172},
        SlotRow{"StemStepSummaryPlacedAsAnyOther",
                "stem-analysis:1",
                true,
                true,
                {},
                {{QStringLiteral("stem-analysis:1"), QSizeF(200, 30)}},
                124,
                QRectF(40, 148, 200, 30),
                std::nullopt,
                226},
        // Only the height of a card counts; sizes of other ids and keys change nothing.
        SlotRow{"MeasuredWidthIgnoredAndStrangersUnused",
                "S",
                true,
                false,
                {{idOf("S"), QSizeF(900, 50)}, {idOf("Stranger"), QSizeF(10, 10)}},
                {{QStringLiteral("T"), QSizeF(10, 10)}},
                74,
                QRectF(40, 98, 320, 60),
                std::nullopt,
                206},
        SlotRow{"ZeroHeightIsMeasured",
                "S",
                false,
                false,
                {{idOf("S"), QSizeF(480, 0)}},
                {},
                24,
                std::nullopt,
                std::nullopt,
                72},
        SlotRow{"NegativeHeightReadsAsUnmeasured",
                "S",
                false,
                false,
                {{idOf("S"), QSizeF(480, -5)}},
                {},
                124,
                std::nullopt,
                std::nullopt,
                172},
        SlotRow{"NaNHeightReadsAsUnmeasured",
                "S",
                false,
                false,
                {{idOf("S"), QSizeF(480, nan)}},
                {},
                124,
                std::nullopt,
                std::nullopt,
                172},
        SlotRow{"InfiniteSummaryReadsAsUnmeasured",
                "S",
                true,
                false,
                {{idOf("S"), QSizeF(480, infinity)}},
                {{QStringLiteral("S"), QSizeF(infinity, 40)}},
                124,
                QRectF(40, 148, 320, 60),
                std::nullopt,
                256}),
    [](const testing::TestParamInfo<SlotRow> &row) { return std::string(row.param.name); });

// The layout's bounds start at x 40 and y 0, so the shift to a margin of 40 is (0, 40): each y of
// the trunk test grows by 40 and each x stays.
TEST(FlowCanvasLayout, MovesTheWorkedExampleToTheMarginAndSizesTheCanvas) {
    const FlowLayoutEngine engine;
    const auto result = calculateFlowLayout(workedExample(), QSizeF(300, 200), engine);

    // Cards are reachable both from the result and from its trunk; sharing one body means that
    // both show the shifted positions.
    EXPECT_TRUE(result.nodeLayouts.sharesBodyWith(result.trunk.nodeLayouts));
    EXPECT_EQ(cardRect(result.trunk, "A"), QRectF(80, 40, 480, 120));
    EXPECT_EQ(cardRect(result.trunk, "B1"), QRectF(80, 306, 480, 100));
    EXPECT_EQ(cardRect(result.trunk, "B2"), QRectF(80, 422, 480, 80));
    EXPECT_EQ(result.trunk.trunkX, 40);
    EXPECT_EQ(result.trunk.trunkTop, 40);
    EXPECT_EQ(result.trunk.trunkBottom, 610);
    ASSERT_EQ(result.trunk.steps.size(), 2);
    const auto &a = result.trunk.steps[0];
    EXPECT_EQ(a.top, 40);
    EXPECT_EQ(a.bottom, 184);
    EXPECT_EQ(a.summaryOffset, QPointF(40, 208));
    EXPECT_EQ(a.summarySize, QSizeF(300, 50));
    const auto &b = result.trunk.steps[1];
    EXPECT_EQ(b.top, 306);
    EXPECT_EQ(b.bottom, 526);
    EXPECT_EQ(b.parallelBottom, 526.0);
    EXPECT_EQ(b.addSummaryButtonOffset, QPointF(40, 550));

    // The cards' right edge 560 plus a margin of 40; the height is the trunk bottom 610 plus 40.
    // Both exceed what the small viewport asks for.
    EXPECT_EQ(result.canvasWidth, 600);
    EXPECT_EQ(result.canvasHeight, 650);
    // The focus spans cards and summaries only: it ends with the last card at 422 + 80 = 502, not
    // with the step's padding, the button or the trunk.
    EXPECT_EQ(result.focusRect, QRectF(QPointF(40, 40), QPointF(560, 502)));
    EXPECT_EQ(result.canvasRect, QRectF(0, 0, 600, 650));

    // A larger viewport stretches the canvas to its own size but moves no content, so the focus
    // stays the same.
    const auto wide = calculateFlowLayout(workedExample(), QSizeF(1200, 900), engine);
    EXPECT_EQ(wide.canvasWidth, 1200);
    EXPECT_EQ(wide.canvasHeight, 900);
    EXPECT_EQ(wide.focusRect, result.focusRect);
}

TEST(FlowCanvasLayout, ASummaryWiderThanTheCardsAndAFlatCardCountInTheBounds) {
    FlowLayoutInput input;
    input.segments = {logical("S")};
    input.stepSummaries = {summary("S")};
    input.nodeSizes = {{idOf("S"), QSizeF(480, 0)}};
    input.summarySizes = {{QStringLiteral("S"), QSizeF(700, 20)}};
    // A default QSizeF is invalid, with -1 on both sides, and so puts no demand on the canvas.
    const auto result = calculateFlowLayout(input, QSizeF(), FlowLayoutEngine());
    // Bounds x 40 … 740, y 0 … 116 (the trunk bottom: 24 + 24 + 20 + 48): shift (0, 40).
    // The card, though 0 high, keeps the top at 0.
    EXPECT_EQ(cardRect(result.trunk, "S"), QRectF(80, 40, 480, 0));
    // The summary sets the width: 740 plus a margin of 40. The height would be 116 + 40 + 40 = 196
    // and is raised to the minimum of 400.
    EXPECT_EQ(result.canvasWidth, 780);
    EXPECT_EQ(result.canvasHeight, 400);
    // The summary begins at 24 + 24 + 40 = 88 and ends at 108, which closes the focus.
    EXPECT_EQ(result.focusRect, QRectF(QPointF(40, 40), QPointF(740, 108)));
}

TEST(FlowCanvasLayout, AnEmptyFlowCentresADefaultFocus) {
    const FlowLayoutEngine engine;
    const auto result = calculateFlowLayout({}, QSizeF(1000, 200), engine);
    // With no content the shift is 40 on both axes, so the trunk's x goes from 40 to 80, unlike in
    // a flow whose leftmost edge already lies at 40.
    EXPECT_EQ(result.trunk.trunkX, 80);
    EXPECT_EQ(result.trunk.trunkTop, 40);
    EXPECT_EQ(result.trunk.trunkBottom, 40);
    EXPECT_EQ(result.canvasWidth, 1000);
    EXPECT_EQ(result.canvasHeight, 400);
    // A focus of 520 x 220 centred on the canvas: (1000 - 520) / 2 = 240 and (400 - 220) / 2 = 90.
    EXPECT_EQ(result.focusRect, QRectF(240, 90, 520, 220));
    EXPECT_EQ(result.canvasRect, QRectF(0, 0, 1000, 400));

    // A NaN or negative side counts as unknown and the canvas falls back to 400 on that axis. The
    // focus narrows to 220 and stays centred: (400 - 220) / 2 = 90.
    const auto unknownViewport = calculateFlowLayout({}, QSizeF(nan, -3), engine);
    EXPECT_EQ(unknownViewport.canvasWidth, 400);
    EXPECT_EQ(unknownViewport.canvasHeight, 400);
    EXPECT_EQ(unknownViewport.focusRect, QRectF(90, 90, 220, 220));
}

// The scale is (width - 32) / 480, held between 0.05 and 1. At a width of 20 the share would be
// negative, so the floor applies; an infinite width also gives the floor, not 1.
TEST(FlowCanvasLayout, TheCardFitScaleIsOneWhereACardFitsAndTheViewportsShareElsewhere) {
    EXPECT_DOUBLE_EQ(cardFitScale(1600), 1.0);
    EXPECT_DOUBLE_EQ(cardFitScale(512), 1.0) << "480 and 16 on each side";
    EXPECT_DOUBLE_EQ(cardFitScale(511), 479.0 / 480);
    EXPECT_DOUBLE_EQ(cardFitScale(350), 318.0 / 480);
    for (const double unusable : {0.0, 20.0, -5.0, nan, infinity})
        EXPECT_DOUBLE_EQ(cardFitScale(unusable), 0.05) << unusable;
}

// The worked example in a viewport narrower than a card: the canvas is tall enough to cover
// the viewport at the scale where a card fits, and at that scale the card and its margins span
// the viewport while the canvas leaves no gap.
TEST(FlowCanvasLayout, ANarrowViewportGetsACanvasThatCoversItAtTheCardFit) {
    const FlowLayoutEngine engine;
    // The fit here is (350 - 32) / 480 = 0.6625.
    const QSizeF viewport(350, 1000);
    const auto result = calculateFlowLayout(workedExample(), viewport, engine);
    const double fit = cardFitScale(viewport.width());
    EXPECT_EQ(cardRect(result.trunk, "A"), QRectF(80, 40, 480, 120)) << "the cards stay put";
    EXPECT_EQ(result.canvasWidth, 600);
    // The viewport's height in canvas units at that scale, about 1509, exceeds the 650 that the
    // content needs. A canvas of just 1000 would shrink to about 663 and leave a gap below.
    EXPECT_DOUBLE_EQ(result.canvasHeight, 1000 / fit);
    EXPECT_EQ(result.focusRect, QRectF(QPointF(40, 40), QPointF(560, 502)));

    const QSizeF canvas(result.canvasWidth, result.canvasHeight);
    const double minimum = calculateMinScalePublic(canvas, result.focusRect, viewport);
    // The cover by height is 1000 / 1509.4 = 0.6625, above both the cover by width, 350 / 600 =
    // 0.583, and the fit share of about 0.41.
    EXPECT_DOUBLE_EQ(minimum, fit);
    EXPECT_DOUBLE_EQ(flow_layout::cardWidth * minimum + 2 * flow_canvas::cardFitMargin,
                     viewport.width());
    EXPECT_GE(canvas.width() * minimum, viewport.width());
    // The height was divided by the fit and is now multiplied by it again, so the product may miss
    // 1000 by a rounding error.
    EXPECT_GE(canvas.height() * minimum, viewport.height() - 1e-9);

    // Wide enough for a card: the canvas is as it always was.
    const auto wide = calculateFlowLayout(workedExample(), QSizeF(512, 1000), engine);
    // At a width of 512 the fit is exactly 1, so dividing by it leaves the viewport's height
    // unchanged.
    EXPECT_EQ(wide.canvasWidth, 600);
    EXPECT_EQ(wide.canvasHeight, 1000);
}

struct MinScaleRow {
    const char *name;
    QSizeF canvas;
    // Written in the rows as x, y, width and height, unlike the corner points used for focus
    // rectangles above.
    QRectF focus;
    QSizeF viewport;
    double expected;
};

void PrintTo(const MinScaleRow &row, std::ostream *out) {
    *out << row.name;
}

class FlowMinScale : public testing::TestWithParam<MinScaleRow> {};

// The larger of the two is further limited to the scale at which a card fits the viewport's width,
// and the result does not drop below 0.05.
TEST_P(FlowMinScale, IsTheLargerOfTheFitShareAndTheCover) {
    const auto &row = GetParam();
    // The expected values are quotients, so they are compared within a few units of the last
    // place.
    EXPECT_DOUBLE_EQ(calculateMinScalePublic(row.canvas, row.focus, row.viewport), row.expected);
}

// In ANarrowViewportFitsACard the cover is max(350 / 600, 460 / 460) = 1, but a card fits only at
// 318 / 480 = 0.6625, and that limit wins. At a width of 512 the limit is 1, so the cover of 1
// stands. In TinyFlowIsOneToOne the fit share alone would be min(1600 / 260, 1000 / 210) × 0.8,
// about 3.8, yet the minimum stays at 1. A viewport side of zero or less gives the floor at once,
// whatever the canvas.
INSTANTIATE_TEST_SUITE_P(
    Rows, FlowMinScale,
    testing::Values(
        // Fit: 800 / (2000 + 160) = 0.370…, 600 / (3000 + 160) = 0.1899 → 0.8 × 0.1899 = 0.1519;
        // cover: max(800 / 4000, 600 / 4000) = 0.2.
        MinScaleRow{"CoverWins", {4000, 4000}, {40, 40, 2000, 3000}, {800, 600}, 0.2},
        // Fit: min(800 / 660, 600 / 660) × 0.8 = 480 / 660; cover: 800 / 2000.
        MinScaleRow{"FitShareWins", {2000, 2000}, {40, 40, 500, 500}, {800, 600}, 480.0 / 660},
        MinScaleRow{"TinyFlowIsOneToOne", {1600, 1000}, {40, 40, 100, 50}, {1600, 1000}, 1.0},
        MinScaleRow{"NeverBelowTheFloor", {1e6, 1e6}, {0, 0, 1e6, 1e6}, {100, 100}, 0.05},
        MinScaleRow{"NoViewportWidth", {1000, 1000}, {0, 0, 10, 10}, {0, 600}, 0.05},
        MinScaleRow{"NegativeViewportHeight", {1000, 1000}, {0, 0, 10, 10}, {600, -1}, 0.05},
        // Sizes below 1 count as 1: no division by zero. Cover: max(600 / 6000, 0.5 / 1).
        MinScaleRow{"DegenerateSizes", {6000, 0}, {0, 0, -200, -200}, {600, 0.5}, 0.5},
        // A short flow's canvas is the viewport's height, whose cover would be 1:1: in a
        // viewport narrower than a card and its margins the card fits instead.
        MinScaleRow{"ANarrowViewportFitsACard",
                    {600, 460},
                    {40, 40, 520, 100},
                    {350, 460},
                    (350.0 - 32) / 480},
        MinScaleRow{
            "ACardWithItsMarginsFitsOneToOne", {600, 460}, {40, 40, 520, 100}, {512, 460}, 1.0},
        MinScaleRow{"TooNarrowForAnyCard", {600, 460}, {40, 40, 520, 100}, {20, 460}, 0.05}),
    [](const testing::TestParamInfo<MinScaleRow> &row) { return std::string(row.param.name); });

}  // namespace
