// The blackboard's controller: the settings and their clamps, which calls notify, strokes drawn
// with the pen and the laser on the active layer, the laser's fade on the fake clock, the eraser
// cutting strokes in place, undo and clear.

#include "shared/presentation_state/blackboard_controller.h"
#include "support/fake_clock.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

#include <chrono>

namespace {

using presentation_state::BlackboardController;
using presentation_state::BlackboardLayerKind;
using presentation_state::BlackboardStroke;
using presentation_state::BlackboardTool;
using presentation_state::StrokePtr;
using Layer = BlackboardLayerKind;
using namespace std::chrono_literals;

// Copies the points into a QList, so that a test can compare them with a literal list of points.
QList<QPointF> pointsOf(const StrokePtr &stroke) {
    return QList<QPointF>(stroke->points().begin(), stroke->points().end());
}

// Each test gets a fresh controller on a clock that moves only when the test advances it. The spy
// is attached after the controller is built, so its count starts at 0 and covers just what the
// test itself does.
class BlackboardControllerTest : public ::testing::Test {
protected:
    // A drag through the points on a layer.
    void drag(Layer layer, const QList<QPointF> &points) {
        // The list must not be empty, because first() needs an element. A single point makes a
        // start and an end with no append between them, which leaves a one-point stroke.
        controller.startStroke(layer, points.first());
        for (qsizetype i = 1; i < points.size(); ++i)
            controller.appendStroke(layer, points[i]);
        controller.endStroke(layer);
    }

    // Declared before the controller, which takes it at construction. Members are destroyed in
    // reverse order, so the clock is still there while the controller goes.
    test_support::FakeClock clock;
    BlackboardController controller{clock};
    QSignalSpy changes{&controller, &BlackboardController::changed};
};

TEST_F(BlackboardControllerTest, StartsWithThePenInRedAndClampsItsSettings) {
    EXPECT_EQ(controller.tool(), BlackboardTool::pen);
    EXPECT_EQ(controller.color(), QColor::fromRgba(0xFFFF5252));
    EXPECT_EQ(controller.width(), 3);
    EXPECT_EQ(controller.eraserRadius(), 14);
    EXPECT_FALSE(controller.activeLayer().has_value());

    struct Row {
        double given, width, radius;
    };
    // One value goes to both setters, whose ranges differ: the width is held to 1..16 and the
    // eraser radius to 6..40. So 20 becomes a width of 16 but stays 20 as a radius, 2 stays a
    // width but rises to a radius of 6, and 7.5 passes through both without rounding.
    for (const Row row :
         {Row{0.5, 1, 6}, Row{20, 16, 20}, Row{2, 2, 6}, Row{50, 16, 40}, Row{7.5, 7.5, 7.5}}) {
        const auto before = changes.size();
        controller.setWidth(row.given);
        controller.setEraserRadius(row.given);
        EXPECT_EQ(controller.width(), row.width) << row.given;
        EXPECT_EQ(controller.eraserRadius(), row.radius) << row.given;
        EXPECT_EQ(changes.size(), before + 2) << "each setter notifies, changed or not";
    }
}

TEST_F(BlackboardControllerTest, TheToolNotifiesOnlyWhenItChangesTheColourAlways) {
    // The pen is already the starting tool, so setting it again is silent. Setting the current
    // colour again below still counts as a change.
    controller.setTool(BlackboardTool::pen);
    EXPECT_EQ(changes.size(), 0);
    controller.setTool(BlackboardTool::laser);
    EXPECT_EQ(changes.size(), 1);
    controller.setColor(controller.color());
    EXPECT_EQ(changes.size(), 2);
}

TEST_F(BlackboardControllerTest, APenStrokeGrowsOnItsActiveLayerAndStays) {
    controller.setColor(QColor::fromRgba(0xFF448AFF));
    controller.setWidth(5);
    // The two setters above have notified already; clearing the spy makes the count below that of
    // the stroke alone.
    changes.clear();
    controller.startStroke(Layer::inner, {1, 1});
    EXPECT_EQ(controller.activeLayer(), Layer::inner);
    controller.appendStroke(Layer::inner, {2, 2});
    // A move on another layer adds nothing there or here.
    controller.appendStroke(Layer::outer, {9, 9});
    controller.appendStroke(Layer::inner, {3, 3});
    // The start and the two appends on the inner layer make three; the append on the outer layer
    // is silent.
    EXPECT_EQ(changes.size(), 3);
    controller.endStroke(Layer::outer);
    EXPECT_EQ(controller.activeLayer(), Layer::inner) << "the end of another layer is ignored";
    controller.endStroke(Layer::inner);
    EXPECT_FALSE(controller.activeLayer().has_value());

    ASSERT_EQ(controller.strokesOf(Layer::inner).size(), 1);
    EXPECT_TRUE(controller.strokesOf(Layer::outer).isEmpty());
    const StrokePtr stroke = controller.strokesOf(Layer::inner)[0];
    EXPECT_EQ(pointsOf(stroke), (QList<QPointF>{{1, 1}, {2, 2}, {3, 3}}));
    EXPECT_EQ(stroke->color(), QColor::fromRgba(0xFF448AFF));
    EXPECT_EQ(stroke->width(), 5);
    EXPECT_FALSE(stroke->isLaser());
    // Far longer than a laser trace lasts. The pen stroke stays and has no alarm waiting on the
    // clock, so nothing is scheduled for it at all.
    clock.advance(10s);
    EXPECT_EQ(controller.strokesOf(Layer::inner).size(), 1);
    EXPECT_EQ(clock.pendingAlarms(), 0);

    // Settings changed later leave it as it was drawn.
    controller.setColor(Qt::white);
    EXPECT_EQ(controller.strokesOf(Layer::inner)[0]->color(), QColor::fromRgba(0xFF448AFF));
}

// Counted from the release of the first trace, the second trace is released at 700 ms. The first
// is therefore due at 1500 ms and the second at 2200 ms, and each goes alone.
TEST_F(BlackboardControllerTest, ALaserTraceIsRedAndFadesOnItsOwn1500MsAfterRelease) {
    // White is chosen so that the red of the trace can only come from the laser itself; the pen
    // stroke drawn later does take the white.
    controller.setColor(Qt::white);
    controller.setTool(BlackboardTool::laser);
    drag(Layer::outer, {{0, 0}, {5, 5}});
    clock.advance(700ms);
    controller.setTool(BlackboardTool::pen);
    drag(Layer::outer, {{10, 10}});
    controller.setTool(BlackboardTool::laser);
    drag(Layer::outer, {{20, 20}, {25, 25}});

    ASSERT_EQ(controller.strokesOf(Layer::outer).size(), 3);
    const StrokePtr first = controller.strokesOf(Layer::outer)[0];
    EXPECT_TRUE(first->isLaser());
    EXPECT_EQ(first->color(), QColor::fromRgba(0xFFFF5252));
    const StrokePtr pen = controller.strokesOf(Layer::outer)[1];
    EXPECT_EQ(pen->color(), QColor(Qt::white));

    const auto before = changes.size();
    // The clock stood at 700 ms, so this reaches 1499 ms, one short of the first fade. The next
    // millisecond removes the first trace.
    clock.advance(799ms);
    EXPECT_EQ(controller.strokesOf(Layer::outer).size(), 3);
    clock.advance(1ms);
    // With the first trace gone the pen stroke moves up to index 0, as the very same object, and
    // the second trace follows it.
    EXPECT_EQ(controller.strokesOf(Layer::outer),
              (QList<StrokePtr>{pen, controller.strokesOf(Layer::outer)[1]}));
    EXPECT_EQ(changes.size(), before + 1);
    // From 1500 to 2200 ms, when the second trace is due. Each fade notifies once.
    clock.advance(700ms);
    EXPECT_EQ(controller.strokesOf(Layer::outer), QList<StrokePtr>{pen});
    EXPECT_EQ(changes.size(), before + 2);
}

TEST_F(BlackboardControllerTest, AFadeOfAStrokeAlreadyGoneOrAfterDisposalDoesNothing) {
    controller.setTool(BlackboardTool::laser);
    drag(Layer::mindmap, {{0, 0}, {1, 1}});
    // Takes the trace away while its fade is still to come. The pen stroke drawn next lands at the
    // same index 0, so a fade that removed by position would take the wrong stroke.
    controller.undo(Layer::mindmap);
    controller.setTool(BlackboardTool::pen);
    drag(Layer::mindmap, {{0, 0}});
    const auto before = changes.size();
    clock.advance(2s);
    EXPECT_EQ(controller.strokesOf(Layer::mindmap).size(), 1) << "the pen stroke stays";
    EXPECT_EQ(changes.size(), before) << "nothing was there to remove";

    // A second controller on the same clock. The advance above has used up the earlier alarm, so
    // the one pending below belongs to this controller.
    auto other = std::make_unique<BlackboardController>(clock);
    other->setTool(BlackboardTool::laser);
    other->startStroke(Layer::outer, {0, 0});
    other->endStroke(Layer::outer);
    EXPECT_EQ(clock.pendingAlarms(), 1);
    // Destroying the controller withdraws its alarm. Otherwise the advance that follows would run
    // a fade on an object that no longer exists.
    other.reset();
    EXPECT_EQ(clock.pendingAlarms(), 0);
    clock.advance(2s);
}

TEST_F(BlackboardControllerTest, TheEraserCutsStrokesWhereItsCircleHitsAndKeepsTheirPlace) {
    // The points lie 10 apart and the radius used is 6, so each position in the table hits exactly
    // one of them. From (20, 3) the point (20, 0) is 3 away, while its neighbours are about 10.4
    // away.
    const QList<QPointF> line{{0, 0}, {10, 0}, {20, 0}, {30, 0}, {40, 0}};
    struct Row {
        const char *name;
        QPointF at;
        QList<QList<QPointF>> pieces;  // of the middle stroke
    };
    const Row rows[] = {
        {"through the middle: two pieces", {20, 3}, {{{0, 0}, {10, 0}}, {{30, 0}, {40, 0}}}},
        {"the first point only", {-5, 0}, {{{10, 0}, {20, 0}, {30, 0}, {40, 0}}}},
        {"a point exactly the radius away is hit", {40, 6}, {{{0, 0}, {10, 0}, {20, 0}, {30, 0}}}},
        {"the second point: a single point kept", {10, 0}, {{{0, 0}}, {{20, 0}, {30, 0}, {40, 0}}}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        // Clearing notifies as well, which is why the count is taken only just before the erasing
        // call.
        controller.clearAll();
        // The one-point strokes at y = 100 and y = 200 are out of the eraser's reach. They stand
        // before and after the line to show that its pieces take its place in the order.
        drag(Layer::outer, {{0, 100}});
        drag(Layer::outer, line);
        drag(Layer::outer, {{0, 200}});
        // Kept to compare by pointer: strokes the eraser misses must remain the same objects, not
        // equal copies.
        const StrokePtr before = controller.strokesOf(Layer::outer)[0];
        const StrokePtr after = controller.strokesOf(Layer::outer)[2];
        const StrokePtr cut = controller.strokesOf(Layer::outer)[1];
        controller.setTool(BlackboardTool::eraser);
        controller.setEraserRadius(6);
        const auto notified = changes.size();
        // With the eraser chosen, starting a stroke erases at that point at once and opens no
        // stroke, so no layer becomes active.
        controller.startStroke(Layer::outer, row.at);
        EXPECT_EQ(changes.size(), notified + 1);
        EXPECT_FALSE(controller.activeLayer().has_value());

        const QList<StrokePtr> &strokes = controller.strokesOf(Layer::outer);
        ASSERT_EQ(strokes.size(), row.pieces.size() + 2);
        EXPECT_EQ(strokes.first(), before);
        EXPECT_EQ(strokes.last(), after);
        for (qsizetype i = 0; i < row.pieces.size(); ++i) {
            EXPECT_EQ(pointsOf(strokes[i + 1]), row.pieces[i]);
            EXPECT_EQ(strokes[i + 1]->width(), cut->width());
            EXPECT_EQ(strokes[i + 1]->color(), cut->color());
        }
        // The tool outlasts the row; without the pen, the drags of the next row would erase
        // instead of draw.
        controller.setTool(BlackboardTool::pen);
    }
}

TEST_F(BlackboardControllerTest, AMissAnotherLayerAndAnEmptyUndoAreSilent) {
    drag(Layer::outer, {{0, 0}, {10, 0}});
    controller.setTool(BlackboardTool::eraser);
    auto before = changes.size();
    controller.appendStroke(Layer::outer, {100, 100});
    // The outer stroke has a point at exactly this position, but erasing looks only at the layer
    // it is given.
    controller.eraseAt(Layer::inner, {0, 0});
    controller.endStroke(Layer::outer);
    controller.undo(Layer::mindmap);
    EXPECT_EQ(changes.size(), before);
    EXPECT_EQ(controller.strokesOf(Layer::outer).size(), 1);

    // A whole stroke under the eraser goes; the move erases too.
    controller.setEraserRadius(40);
    // Both points are 5 away from here, well within 40, so no piece is left and the stroke
    // disappears entirely.
    controller.appendStroke(Layer::outer, {5, 0});
    EXPECT_TRUE(controller.strokesOf(Layer::outer).isEmpty());
    // One notification from the new radius and one from the erasing move.
    EXPECT_EQ(changes.size(), before + 2);

    controller.setTool(BlackboardTool::pen);
    drag(Layer::outer, {{0, 0}});
    drag(Layer::inner, {{0, 0}});
    drag(Layer::mindmap, {{0, 0}});
    before = changes.size();
    controller.undo(Layer::inner);
    EXPECT_TRUE(controller.strokesOf(Layer::inner).isEmpty());
    EXPECT_EQ(controller.strokesOf(Layer::outer).size(), 1);
    controller.clearAll();
    for (const Layer layer : {Layer::outer, Layer::inner, Layer::mindmap})
        EXPECT_TRUE(controller.strokesOf(layer).isEmpty());
    // One for the undo and one for clearing, although the clear empties two layers.
    EXPECT_EQ(changes.size(), before + 2);
}

TEST(BlackboardStrokeTest, AppendingSharesTheTraceButNeverChangesAnEarlierStroke) {
    const auto first =
        std::make_shared<const BlackboardStroke>(QList<QPointF>{{0, 0}}, QColor(Qt::red), 2, false);
    const StrokePtr second = first->appended({1, 1});
    const StrokePtr third = second->appended({2, 2});
    // Compares addresses, not values: growing the newest stroke of a trace must not copy the
    // points drawn so far.
    EXPECT_EQ(&third->points()[0], &second->points()[0]) << "one buffer along the trace";
    // Grown from an older stroke again: its own buffer, the others untouched.
    const StrokePtr branch = second->appended({9, 9});
    // Checked after the branch was made, so a write into the shared buffer would show up in the
    // older strokes here.
    EXPECT_EQ(pointsOf(first), QList<QPointF>{QPointF(0, 0)});
    EXPECT_EQ(pointsOf(third), (QList<QPointF>{{0, 0}, {1, 1}, {2, 2}}));
    EXPECT_EQ(pointsOf(branch), (QList<QPointF>{{0, 0}, {1, 1}, {9, 9}}));
    // Only the points are replaced; colour and width come along from the source.
    const StrokePtr copied = third->copyWith({{5, 5}});
    EXPECT_EQ(pointsOf(copied), QList<QPointF>{QPointF(5, 5)});
    EXPECT_EQ(copied->color(), QColor(Qt::red));
    EXPECT_EQ(copied->width(), 2);
    // A stroke has at least one point, and the constructor enforces this by throwing.
    EXPECT_THROW(BlackboardStroke({}, Qt::red, 1, false), std::invalid_argument);

    // Past a chunk of the buffer, the points read back in order.
    StrokePtr grown = first;
    // The first stroke holds (0, 0) and the loop adds x = 1 to 2999, so the point at index i has x
    // = i and there are 3000 in all.
    for (int i = 1; i < 3000; ++i)
        grown = grown->appended({double(i), 0});
    ASSERT_EQ(grown->points().size(), 3000u);
    EXPECT_EQ(grown->points()[2999], QPointF(2999, 0));
    EXPECT_EQ(grown->points()[1024], QPointF(1024, 0));
    EXPECT_EQ(pointsOf(grown->copyWith(pointsOf(grown))).size(), 3000);
}

}  // namespace
