// The trunk, connectors, dots and grid of the flow canvas against numbers worked out by hand.

#include "flow_fixture.h"
#include "services/node_editing/solution_flow/flow_connector_geometry.h"

#include <gtest/gtest.h>

namespace {

using namespace node_editing;
using namespace flow_fixture;
using ConnectorKind = ConnectorSegment::Kind;

// A straight segment has no bend, so its control point stays at the default. Its start is not
// given either: it is wherever the previous segment stopped.
ConnectorSegment line(double x, double y) {
    return ConnectorSegment{ConnectorKind::line, {}, {x, y}};
}
// The control point is the square corner being rounded, so the radius is its distance to the
// curve's end, as in 320 - 310 = 10.
ConnectorSegment quad(double cx, double cy, double x, double y) {
    return ConnectorSegment{ConnectorKind::quad, {cx, cy}, {x, y}};
}

struct HandCard {
    QString name;
    double top = 0;
    double height = 100;
};

// A trunk at x 40 with cards 480 wide at x 80; each step lists its cards, its bottom given.
struct HandStep {
    QString key;
    QList<HandCard> cards;
    double bottom = 0;
    // Segments of the step that have no card.
    QStringList withoutCard = {};
};

// Builds a layout without the layout engine, so the expected numbers do not depend on it. A step's
// segmentIds hold its cards first and then the names in withoutCard; those ids get no entry in
// indexById, which is what makes them segments without a card. trunkTop keeps its default.
TrunkLayoutData handLayout(const QList<HandStep> &steps) {
    QList<FlowLayoutNode> nodes;
    QHash<QUuid, int> indexById;
    TrunkLayoutData layout;
    for (const auto &step : steps) {
        StepLayoutInfo info;
        info.stepKey = step.key;
        info.top = step.cards.isEmpty() ? 0 : step.cards.front().top;
        for (const auto &card : step.cards) {
            // The index is read before the append, so it is the position the node is about to
            // take; swapping the two statements would shift it by one.
            indexById.insert(idOf(card.name), int(nodes.size()));
            nodes.append(FlowLayoutNode{logical(card.name, step.key), QPointF(80, card.top),
                                        QSizeF(480, card.height)});
            info.segmentIds.append(idOf(card.name));
        }
        for (const auto &name : step.withoutCard)
            info.segmentIds.append(idOf(name));
        // Segments without a card count too, so one card and one missing card still make a
        // parallel step.
        info.isParallel = info.segmentIds.size() > 1;
        info.bottom = step.bottom;
        layout.steps.append(info);
    }
    layout.nodeLayouts = FlowNodeLayoutMap(nodes, indexById);
    layout.trunkBottom = steps.isEmpty() ? 0 : steps.back().bottom + 48;
    return layout;
}

TEST(FlowConnectorGeometry, ASingleCardEntersAtItsMiddleAndReturnsRoundTheStepBottom) {
    // T = 20, H = 100, B = 144.
    const auto layout = handLayout({{"A", {{"A", 20, 100}}, 144}});
    const auto paths = singleCardConnectors(layout, layout.steps[0]);
    ASSERT_EQ(paths.size(), 2);
    // The card's middle is 20 + 100 / 2 = 70.
    EXPECT_EQ(paths[0], (ConnectorPath{{40, 70}, {line(80, 70)}}));
    // The way back leaves the middle of the card's lower edge, at x 80 + 480 / 2 = 320 and y 20 +
    // 100 = 120, and turns 10 above the step bottom.
    EXPECT_EQ(paths[1], (ConnectorPath{{320, 120},
                                       {line(320, 134), quad(320, 144, 310, 144), line(40, 144)}}));
}

TEST(FlowConnectorGeometry, ASingleCardCloseAboveTheStepBottomBendsNoFurtherThanTheRoomLeft) {
    const auto layout = handLayout({{"A", {{"A", 0, 100}}, 104}});
    const auto paths = singleCardConnectors(layout, layout.steps[0]);
    ASSERT_EQ(paths.size(), 2);
    // Only 104 - 100 = 4 is left under the card, so the radius drops from 10 to 4. The vertical
    // line stays in the path with zero length, which keeps the number of segments the same.
    EXPECT_EQ(paths[1], (ConnectorPath{{320, 100},
                                       {line(320, 100), quad(320, 104, 316, 104), line(40, 104)}}));
}

TEST(FlowConnectorGeometry, AThreeCardParallelStepBranchesRoundsTheOuterCardsAndMerges) {
    // Centres 50, 166, 282: branch point y 166; bottom 356.
    const auto layout = handLayout({{"s", {{"C", 0, 100}, {"D", 116, 100}, {"E", 232, 100}}, 356}});
    const auto parallel = parallelConnectors(layout, layout.steps[0]);
    // One line to the branch point, three into the cards, one merge rail and two joins: 1 + 3 + 1
    // + 2. The checks below index into that order.
    ASSERT_EQ(parallel.paths.size(), 7);
    EXPECT_EQ(parallel.paths[0], (ConnectorPath{{40, 166}, {line(64, 166)}}));
    EXPECT_EQ(parallel.paths[1],
              (ConnectorPath{{64, 166}, {line(64, 60), quad(64, 50, 74, 50), line(80, 50)}}));
    EXPECT_EQ(parallel.paths[2], (ConnectorPath{{64, 166}, {line(80, 166)}}));
    EXPECT_EQ(parallel.paths[3],
              (ConnectorPath{{64, 166}, {line(64, 272), quad(64, 282, 74, 282), line(80, 282)}}));
    // The first card's path carries the whole merge: from the right edge at 80 + 480 = 560 to the
    // rail at 576, down it and back along the step bottom to the trunk. The later cards only reach
    // the rail.
    EXPECT_EQ(parallel.paths[4],
              (ConnectorPath{{560, 50},
                             {line(566, 50), quad(576, 50, 576, 60), line(576, 346),
                              quad(576, 356, 566, 356), line(40, 356)}}));
    EXPECT_EQ(parallel.paths[5], (ConnectorPath{{560, 166}, {line(576, 166)}}));
    EXPECT_EQ(parallel.paths[6], (ConnectorPath{{560, 282}, {line(576, 282)}}));
    EXPECT_EQ(parallel.branchPoint, QPointF(64, 166));

    const auto geometry = flowEdgeGeometry(layout, {}, {});
    EXPECT_EQ(geometry.dots, (QList<QPointF>{{64, 166}, {40, 356}}));
}

TEST(FlowConnectorGeometry, CentresTwelveApartGiveCornersOfSix) {
    const auto layout = handLayout({{"s", {{"C", 0, 100}, {"D", 12, 100}}, 136}});
    const auto parallel = parallelConnectors(layout, layout.steps[0]);
    ASSERT_EQ(parallel.paths.size(), 5);
    // The branch point lies halfway between the centres 50 and 62, at 56. That leaves 6 to either
    // card, less than the full radius of 10, so the vertical line has zero length.
    EXPECT_EQ(parallel.paths[1],
              (ConnectorPath{{64, 56}, {line(64, 56), quad(64, 50, 70, 50), line(80, 50)}}));
    EXPECT_EQ(parallel.paths[2],
              (ConnectorPath{{64, 56}, {line(64, 56), quad(64, 62, 70, 62), line(80, 62)}}));
}

TEST(FlowConnectorGeometry, TheLayoutEnginesParallelStepStandsOnRailsAt64And576) {
    FlowLayoutInput input;
    input.segments = {logical("A"), logical("C", QStringLiteral("s")),
                      logical("D", QStringLiteral("s"))};
    input.edges = chain({"A>C", "A>D"});
    const auto layout = FlowLayoutEngine().calculateLayout(input);
    ASSERT_EQ(layout.steps.size(), 2);
    const auto parallel = parallelConnectors(layout, layout.steps[1]);
    ASSERT_EQ(parallel.paths.size(), 5);
    ASSERT_TRUE(parallel.branchPoint);
    EXPECT_EQ(parallel.branchPoint->x(), 64);
    // With two cards, path 3 is the first card's merge rail and its segment 1 the upper corner,
    // whose control point lies on the rail.
    EXPECT_EQ(parallel.paths[3].segments[1].control.x(), 576);
    // Every corner gets the full radius.
    EXPECT_EQ(parallel.paths[1].segments[1].end.x() - 64, 10);
    EXPECT_EQ(parallel.paths[3].segments[1].end.y() - parallel.paths[3].start.y(), 10);
}

TEST(FlowConnectorGeometry, CardsWithoutALayoutAreLeftOut) {
    // A single step whose segment has no card draws no connector; its trunk dot stays.
    auto layout = handLayout({{"A", {}, 144, {"A"}}});
    auto geometry = flowEdgeGeometry(layout, {}, {});
    ASSERT_EQ(geometry.steps.size(), 1);
    EXPECT_TRUE(geometry.steps[0].paths.isEmpty());
    EXPECT_EQ(geometry.dots, (QList<QPointF>{{40, 144}}));

    // A parallel step whose first segment has no card: no merge rail from it, the others join.
    layout = handLayout({{"s", {{"C", 0, 100}, {"D", 116, 100}}, 240, {"X"}}});
    // The segment without a card was appended last; the swap puts X first, where the path with the
    // merge rail would come from.
    std::swap(layout.steps[0].segmentIds[0], layout.steps[0].segmentIds[2]);
    const auto parallel = parallelConnectors(layout, layout.steps[0]);
    // One line to the branch point, two into the cards and two joins.
    EXPECT_EQ(parallel.paths.size(), 5);
    for (const auto &path : parallel.paths)
        EXPECT_NE(path.segments.size(), 5) << "no merge rail without the first card";
}

TEST(FlowConnectorGeometry, AnEmptyLayoutDrawsNothing) {
    // A selected segment and summary are passed as well, to show that a selection adds nothing to
    // an empty layout.
    const auto geometry = flowEdgeGeometry(TrunkLayoutData{}, QUuid::createUuid(), QString("A"));
    EXPECT_TRUE(geometry.steps.isEmpty());
    EXPECT_FALSE(geometry.trunk);
    EXPECT_TRUE(geometry.dots.isEmpty());
}

TEST(FlowConnectorGeometry, TheTrunkRunsFromTopToBottomOverEveryStep) {
    auto layout = handLayout({{"A", {{"A", 0, 100}}, 124}, {"B", {{"B", 172, 100}}, 296}});
    layout.trunkTop = 0;
    const auto geometry = flowEdgeGeometry(layout, {}, {});
    ASSERT_TRUE(geometry.trunk);
    EXPECT_EQ(geometry.trunk->first, QPointF(40, 0));
    // The trunk goes 48 past the last step's bottom: 296 + 48 = 344.
    EXPECT_EQ(geometry.trunk->second, QPointF(40, 344));
    EXPECT_EQ(geometry.dots, (QList<QPointF>{{40, 124}, {40, 296}}));
}

struct PenRow {
    const char *name;
    std::optional<QString> selectedSegment;
    std::optional<QString> selectedSummaryStep;
    ConnectorPen stepA;
    ConnectorPen stepB;
};

// GoogleTest finds this overload by the argument's type and uses it to print the parameter in
// place of its raw bytes.
void PrintTo(const PenRow &row, std::ostream *out) {
    *out << row.name;
}

class FlowConnectorPens : public testing::TestWithParam<PenRow> {};

// Step B is parallel, so selecting B2 shows that one segment decides the pen of its whole step.
TEST_P(FlowConnectorPens, FollowTheSelection) {
    const auto &row = GetParam();
    const auto layout =
        handLayout({{"A", {{"A", 0, 100}}, 124}, {"B", {{"B1", 172, 100}, {"B2", 288, 100}}, 412}});
    std::optional<QUuid> segment;
    if (row.selectedSegment)
        segment = idOf(*row.selectedSegment);
    const auto geometry = flowEdgeGeometry(layout, segment, row.selectedSummaryStep);
    ASSERT_EQ(geometry.steps.size(), 2);
    EXPECT_EQ(geometry.steps[0].pen, row.stepA);
    EXPECT_EQ(geometry.steps[1].pen, row.stepB);
}

using P = ConnectorPen;
// Once something is selected, a step that does not match is dimmed, even when the selection
// matches no step at all. The row names become test names, which GoogleTest limits to letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Rows, FlowConnectorPens,
    testing::Values(PenRow{"nothing", {}, {}, P::normal, P::normal},
                    PenRow{"segment", QString("B2"), {}, P::dimmed, P::highlighted},
                    PenRow{"summary", {}, QString("A"), P::highlighted, P::dimmed},
                    PenRow{"unknownSegment", QString("Z"), {}, P::dimmed, P::dimmed},
                    PenRow{"unknownSummary", {}, QString("Z"), P::dimmed, P::dimmed},
                    PenRow{"both", QString("B1"), QString("A"), P::highlighted, P::highlighted}),
    [](const auto &row) { return std::string(row.param.name); });

TEST(FlowGrid, LinesStartAtTheMiddleAndGoOutwardsEveryForty) {
    // From 200 upwards first, then downwards. Position 0 is included but 400, the far edge, is
    // not.
    EXPECT_EQ(gridLinePositions(400),
              (QList<double>{200, 240, 280, 320, 360, 160, 120, 80, 40, 0}));
    EXPECT_EQ(gridLinePositions(90), (QList<double>{45, 85, 5}));
    EXPECT_TRUE(gridLinePositions(0).isEmpty());
    EXPECT_TRUE(gridLinePositions(std::numeric_limits<double>::quiet_NaN()).isEmpty());
}

}  // namespace
