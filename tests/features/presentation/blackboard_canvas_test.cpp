// The blackboard's surfaces on real widgets: the outer layer over a page holding a scroll area
// and buttons beneath it, with the flow panel's rectangle cut out of its input; a layer under a
// content transform; the eraser's ring; and the mind map's layer inside a real map view.

#include "features/presentation/blackboard/blackboard_mindmap_overlay.h"
#include "features/presentation/blackboard/blackboard_overlay.h"
#include "features/presentation/blackboard/blackboard_painter.h"
#include "lib/ui/buttons.h"
#include "presentation_view_fixture.h"
#include "shared/mindmap/mind_map_fixtures.h"
#include "shared/mindmap/views/node_button.h"

#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>

namespace {

using namespace presentation_view_test;
using presentation::BlackboardCanvasLayer;
using presentation::BlackboardOverlay;

// Sends mouse events through a shown window and checks both the strokes the controller stores and
// the pixels a grab of the window holds. A surface that takes a press passes its points to the
// shared controller in its own content coordinates and later paints the controller's strokes from
// there; one that declines leaves the press to the widget beneath. The three fixtures build their
// widgets first and call showWindow() last, because the events and grabs need a window that is up.
// Two long tests hold the picture made from a kept image against the same strokes painted afresh.
QList<QPointF> pointsOf(const presentation_state::StrokePtr &stroke) {
    return QList<QPointF>(stroke->points().begin(), stroke->points().end());
}

// A scroll area that a drag on its viewport scrolls, as a touch-friendly content would.
class DragScrollArea : public QScrollArea {
public:
    // The filter sits on the viewport because presses the plain inner widget ignores travel up to
    // it. At 2000 high in an area of 300, the content leaves far more scroll range than the drags
    // use.
    DragScrollArea() {
        auto *tall = new QWidget();
        tall->setFixedSize(200, 2000);
        setWidget(tall);
        viewport()->installEventFilter(this);
    }

protected:
    // A press stores its y and each move scrolls by the distance since the last one. Both are
    // consumed; other events go on as usual. A press at 200 with moves to 150 and 100 scrolls by
    // 50 twice, 100 in total.
    bool eventFilter(QObject *, QEvent *event) override {
        if (event->type() == QEvent::MouseButtonPress) {
            lastY_ = static_cast<QMouseEvent *>(event)->position().y();
            return true;
        }
        if (event->type() == QEvent::MouseMove) {
            const double y = static_cast<QMouseEvent *>(event)->position().y();
            // Moving up makes y smaller and the value larger, so the content follows the pointer.
            // The scroll bar clamps the value to its range, so a pull downwards at the top leaves
            // it at 0.
            verticalScrollBar()->setValue(verticalScrollBar()->value() + int(lastY_ - y));
            lastY_ = y;
            return true;
        }
        return false;
    }

private:
    double lastY_ = 0;
};

// The page: a scroll area on the left, the flow panel (with a button of its own) on the right
// and a button below it, the outer layer over everything.
class BlackboardOverlayTest : public PresentationViewFixture {
protected:
    // The page is laid out so that one coordinate picks one target: x below 240 is the scroll
    // area, (300, 260) is the outside button, and the panel takes x from 260 to 390 and y from 20
    // to 200.
    void SetUp() override {
        makeWindow({400, 300});
        auto *content = new QWidget();
        scroll = new DragScrollArea();
        scroll->setParent(content);
        scroll->setGeometry(0, 0, 240, 300);
        panel = new QWidget(content);
        panel->setGeometry(panelRect.toRect());
        inPanel = new ui::Button(QStringLiteral("面板里"), ui::ButtonVariant::outline, panel);
        // Relative to the panel, so on the page the button starts at (270, 60), well inside the
        // rectangle cut out of the outer layer.
        inPanel->setGeometry(10, 40, 100, 32);
        outside = new ui::Button(QStringLiteral("按钮"), ui::ButtonVariant::outline, content);
        outside->setGeometry(260, 240, 120, 40);
        overlay =
            new BlackboardOverlay(content, &controller, BlackboardMode::drawing, window.get());
        overlay->setGeometry(window->rect());
        // The same rectangle places the panel and is cut out of the input, so the edge where
        // strokes stop is the panel's real edge.
        overlay->setFlowPanelRect(panelRect);
        showWindow();
    }
    const QList<presentation_state::StrokePtr> &outerStrokes() const {
        return controller.strokesOf(BlackboardLayerKind::outer);
    }
    int scrolled() const { return scroll->verticalScrollBar()->value(); }

    // Initialised in the class, so it is ready before SetUp uses it for the panel and the overlay.
    const QRectF panelRect{260, 20, 130, 180};
    // Plain pointers for the tests to reach the widgets; their Qt parents delete them.
    DragScrollArea *scroll = nullptr;
    QWidget *panel = nullptr;
    ui::Button *inPanel = nullptr;
    ui::Button *outside = nullptr;
    BlackboardOverlay *overlay = nullptr;
};

// The same drag and click are played in each mode. Drawing keeps both for the pen; the other two
// modes hand both to the page and add no stroke.
TEST_F(BlackboardOverlayTest, DrawingDrawsWhereTheOtherModesLetThePageScrollAndClick) {
    QSignalSpy outsideClicks(outside, &ui::Button::clicked);
    drag({{100, 200}, {100, 150}, {110, 100}});
    // Asserted rather than expected, since the next line reads the first stroke.
    ASSERT_EQ(outerStrokes().size(), 1);
    EXPECT_EQ(pointsOf(outerStrokes()[0]), (QList<QPointF>{{100, 200}, {100, 150}, {110, 100}}));
    EXPECT_EQ(scrolled(), 0);
    QTest::mouseClick(window->windowHandle(), Qt::LeftButton, {}, {300, 260});
    EXPECT_EQ(outsideClicks.size(), 0);
    EXPECT_EQ(outerStrokes().size(), 2) << "a press is a dot";
    const QImage drawn = grab(window.get());
    // Halfway between the samples (100, 200) and (100, 150). The path runs through the midpoints
    // of its samples, so this pixel lies on the trace.
    EXPECT_EQ(QColor(drawn.pixel(100, 175)), QColor::fromRgba(0xFFFF5252));

    // Both modes run over the two strokes drawn above, so the count must still be 2 after each
    // drag and click.
    for (const BlackboardMode mode : {BlackboardMode::preserveScroll, BlackboardMode::hidden}) {
        SCOPED_TRACE(int(mode));
        overlay->setMode(mode);
        // Back to the top, so that the 100 expected below is this drag's own distance and not
        // added to that of the mode before.
        scroll->verticalScrollBar()->setValue(0);
        drag({{100, 200}, {100, 100}});
        EXPECT_EQ(scrolled(), 100);
        QTest::mouseClick(window->windowHandle(), Qt::LeftButton, {}, {300, 260});
        EXPECT_EQ(outerStrokes().size(), 2);
        const bool shown = grab(window.get()).pixel(100, 175) == QColor(0xFFFF5252).rgba();
        // Hiding affects only the picture: the controller still holds both strokes, as the count
        // above shows.
        EXPECT_EQ(shown, mode == BlackboardMode::preserveScroll);
    }
    // One click for each of the two modes; the click made while drawing never reached the button.
    EXPECT_EQ(outsideClicks.size(), 2);
}

// The fourth sample, x = 270, is past the panel's left edge at 260, so the stroke ends at (250,
// 100). The two samples after it are outside again but are dropped: a stroke that has ended needs
// a new press.
TEST_F(BlackboardOverlayTest, ADragIntoThePanelEndsAtItsLastPointOutsideAndNeverResumes) {
    drag({{150, 100}, {200, 100}, {250, 100}, {270, 100}, {250, 110}, {200, 120}});
    ASSERT_EQ(outerStrokes().size(), 1);
    EXPECT_EQ(pointsOf(outerStrokes()[0]), (QList<QPointF>{{150, 100}, {200, 100}, {250, 100}}));
    // The controller and the layer each keep a note of the drag, and both must be cleared, not
    // just the stroke closed.
    EXPECT_FALSE(controller.activeLayer().has_value());
    EXPECT_FALSE(overlay->outerLayer()->activeDrag());
}

// Where the press lands decides who gets the whole drag. The one from (300, 150) leaves the panel
// and crosses open page, yet it adds no stroke.
TEST_F(BlackboardOverlayTest, APressInsideThePanelReachesItAndNeverStartsAnOuterStroke) {
    QSignalSpy panelClicks(inPanel, &ui::Button::clicked);
    // The middle of the button, which is 100 by 32, turned into window coordinates for the click.
    const QPoint onButton = at(inPanel, {50, 16});
    QTest::mouseClick(window->windowHandle(), Qt::LeftButton, {}, onButton);
    EXPECT_EQ(panelClicks.size(), 1);
    drag({{300, 150}, {200, 150}, {150, 150}});
    EXPECT_TRUE(outerStrokes().isEmpty());

    // Until the panel is measured the outer layer takes nothing.
    overlay->setFlowPanelRect(std::nullopt);
    drag({{100, 200}, {100, 150}});
    EXPECT_TRUE(outerStrokes().isEmpty());
    // The drag fell through to the page instead: from 200 to 150 scrolls by 50.
    EXPECT_EQ(scrolled(), 50);
}

// One layer on its own, filling the window with no page or panel around it, so window and layer
// coordinates are the same.
class BlackboardLayerTest : public PresentationViewFixture {
protected:
    void SetUp() override {
        // Dark, so the eraser's white shows.
        makeWindow({300, 200}, ui::Brightness::dark);
        layer = new BlackboardCanvasLayer(&controller, BlackboardLayerKind::inner, window.get());
        layer->setGeometry(window->rect());
        // Needed for the layer to take the mouse; the ring test turns it off at its end to see the
        // ring go.
        layer->setInteractive(true);
        showWindow();
    }
    BlackboardCanvasLayer *layer = nullptr;
};

// A view point is twice the content point plus (20, 10), so the sample at (40, 30) must be stored
// as ((40 - 20) / 2, (30 - 10) / 2) = (10, 10).
TEST_F(BlackboardLayerTest,
       UnderAContentTransformPointsAreStoredInContentAndPaintedUnderThePointer) {
    QTransform transform;
    // QTransform applies the later call first: content is scaled, then moved. With the two calls
    // swapped the offset would be doubled as well, to (40, 20).
    transform.translate(20, 10);
    transform.scale(2, 2);
    layer->setContentTransform(transform);
    drag({{40, 30}, {80, 30}, {80, 70}});
    const auto &strokes = controller.strokesOf(BlackboardLayerKind::inner);
    ASSERT_EQ(strokes.size(), 1);
    EXPECT_EQ(pointsOf(strokes[0]), (QList<QPointF>{{10, 10}, {30, 10}, {30, 30}}));
    const QImage image = grab(window.get());
    // The midpoint of the first two samples as seen in the window. The next pixel, (80, 60), lies
    // on the straight end of the path, and (20, 30) lies 20 pixels left of where the trace starts.
    EXPECT_EQ(QColor(image.pixel(60, 30)), QColor::fromRgba(0xFFFF5252));
    EXPECT_EQ(QColor(image.pixel(80, 60)), QColor::fromRgba(0xFFFF5252));
    EXPECT_NE(QColor(image.pixel(20, 30)), QColor::fromRgba(0xFFFF5252));
}

// Moves without a button must already place the ring. A press fills it, and the release empties it
// again but leaves it in place.
TEST_F(BlackboardLayerTest, TheEraserRingFollowsTheMouseAndFillsWhileErasing) {
    controller.setTool(BlackboardTool::eraser);
    moveTo({100, 100});
    moveTo({120, 90});
    // Asserted because the lines below look inside the optional.
    ASSERT_TRUE(layer->eraserCursor().has_value());
    EXPECT_EQ(layer->eraserCursor()->position, QPointF(120, 90));
    EXPECT_EQ(layer->eraserCursor()->radius, 14);
    EXPECT_FALSE(layer->eraserCursor()->erasing);
    const QImage idle = grab(window.get());
    // The ring's right edge: 120 plus the radius of 14. While erasing at x = 130 the same edge is
    // looked for at 144.
    EXPECT_GT(qGray(idle.pixel(134, 90)), 200) << "the ring";
    // Taken from a corner far from the ring, as the colour an unfilled centre must match.
    const QColor ground = idle.pixel(5, 5);
    EXPECT_EQ(QColor(idle.pixel(120, 90)), ground) << "not filled";

    press({120, 90});
    moveTo({130, 90});
    ASSERT_TRUE(layer->eraserCursor().has_value());
    EXPECT_TRUE(layer->eraserCursor()->erasing);
    const QImage erasing = grab(window.get());
    EXPECT_NE(QColor(erasing.pixel(130, 90)), ground) << "filled with translucent white";
    EXPECT_GT(qGray(erasing.pixel(144, 90)), 200);
    release({130, 90});
    EXPECT_FALSE(layer->eraserCursor()->erasing);

    // The pen shows no ring, nor does a surface that takes no input.
    controller.setTool(BlackboardTool::pen);
    EXPECT_FALSE(layer->eraserCursor().has_value());
    controller.setTool(BlackboardTool::eraser);
    layer->setInteractive(false);
    EXPECT_FALSE(layer->eraserCursor().has_value());
}

// The layer paints its finished strokes from a kept image and the stroke being drawn over it.
// Through a sequence of changes (strokes added, one being drawn, undo, a laser trace fading, the
// eraser, a resize, another content transform, a clear) its picture must stay the one painted
// stroke by stroke, at device pixel ratios 1 and 2; adding strokes must not paint the kept
// ones again, nor must a laser trace fading.
TEST_F(BlackboardLayerTest, ThePictureFromTheKeptImageIsTheOnePaintedStrokeByStroke) {
    using presentation::BlackboardPainter;
    // Each step changes one thing and then compares the pictures, so a failure names the change
    // that the kept image missed. The order matters, as later counts build on the strokes left by
    // earlier steps.
    const BlackboardLayerKind kind = BlackboardLayerKind::inner;
    // The scale of 1.5 puts many edges between whole pixels, where a kept image that is slightly
    // misplaced would show up as differing pixels.
    QTransform transform;
    transform.translate(7, 3);
    transform.scale(1.5, 1.5);
    // Adds a zigzag of the given number of samples, the start included. Four from (10, 10) are
    // (10, 10), (16, 15), (22, 20) and (28, 10). With end false the stroke stays open and the
    // caller has to end it.
    const auto stroke = [&](QPointF from, int points, bool end = true) {
        controller.startStroke(kind, from);
        for (int i = 1; i < points; ++i)
            controller.appendStroke(kind, from + QPointF(i * 6, (i % 3) * 5));
        if (end)
            controller.endStroke(kind);
    };
    for (const qreal ratio : {1.0, 2.0}) {
        SCOPED_TRACE(testing::Message() << "ratio " << ratio);
        // The second ratio starts from the same state as the first, which left behind a stroke, a
        // cyan pen, a larger layer and a panned transform.
        controller.clearAll();
        controller.setTool(BlackboardTool::pen);
        controller.setColor(QColor::fromRgba(BlackboardController::redAccent));
        layer->setGeometry(window->rect());
        layer->setContentTransform(transform);

        // Renders the layer, and the strokes painted one by one; every pixel must be equal.
        const auto expectSamePicture = [&](const char *step) {
            SCOPED_TRACE(step);
            // Sized in device pixels: a layer of 300 by 200 at ratio 2 needs 600 by 400. The ratio
            // set on the image lets the painters go on working in layer coordinates.
            QImage shown(layer->size() * ratio, QImage::Format_ARGB32_Premultiplied);
            shown.setDevicePixelRatio(ratio);
            shown.fill(Qt::transparent);
            // Copied before anything is painted, so both pictures start transparent with the same
            // size and ratio.
            QImage expected = shown.copy();
            {
                // The inner block ends the painter before the image's pixels are read.
                QPainter painter(&shown);
                layer->render(&painter);
            }
            {
                QPainter painter(&expected);
                // A layer with no content transform is compared as if it had the identity.
                painter.setTransform(layer->contentTransform().value_or(QTransform()));
                BlackboardPainter::paint(painter, controller.strokesOf(kind));
            }
            // Counted and checked once, so a bad picture gives one number instead of a failure for
            // each pixel.
            qsizetype differing = 0;
            for (int y = 0; y < shown.height(); ++y)
                for (int x = 0; x < shown.width(); ++x)
                    differing += shown.pixel(x, y) != expected.pixel(x, y);
            EXPECT_EQ(differing, 0);
        };

        expectSamePicture("empty");
        stroke({10, 10}, 12);
        stroke({10, 40}, 12);
        stroke({10, 70}, 12);
        expectSamePicture("three strokes");
        EXPECT_EQ(layer->strokeCache().cached().size(), 3) << "the finished strokes are kept";
        // Read after a comparison has rendered the layer, so it serves as the base for the count
        // after the next stroke.
        const int repaintsAfterFirst = layer->strokeCache().repaints();

        // Left open on purpose: the controller now has four strokes while the kept image must
        // still hold three.
        stroke({20, 100}, 4, false);
        expectSamePicture("one being drawn");
        // These two samples lead back up across the second and third strokes, so the open stroke
        // is painted over kept pixels and not only beside them.
        controller.appendStroke(kind, {80, 20});
        controller.appendStroke(kind, {90, 60});
        expectSamePicture("it crosses the others");
        EXPECT_EQ(layer->strokeCache().cached().size(), 3) << "the stroke being drawn is kept";
        controller.endStroke(kind);
        expectSamePicture("it ends");
        // The ended stroke joins the kept three by being painted on top of them, which is why the
        // repaint count below must not have moved.
        EXPECT_EQ(layer->strokeCache().cached().size(), 4);
        EXPECT_EQ(layer->strokeCache().repaints(), repaintsAfterFirst)
            << "strokes added painted the kept ones again";

        // Takes back the stroke just ended and leaves three. The laser trace and the cyan stroke
        // then make five.
        controller.undo(kind);
        expectSamePicture("undo");
        controller.setTool(BlackboardTool::laser);
        stroke({30, 20}, 10);
        controller.setTool(BlackboardTool::pen);
        controller.setColor(Qt::cyan);
        stroke({40, 30}, 10);
        expectSamePicture("a laser trace under a pen stroke");
        // Taken after the comparison above, so the fade is the only change between the two
        // readings.
        const int repaintsBeforeFade = layer->strokeCache().repaints();
        // The fixture's clock is moved on by hand, so the test does not wait. Of the five strokes
        // only the laser trace goes, which leaves four.
        clock.advance(std::chrono::milliseconds(BlackboardController::laserFadeMs));
        ASSERT_EQ(controller.strokesOf(kind).size(), 4) << "the laser trace faded";
        expectSamePicture("the laser trace gone");
        EXPECT_EQ(layer->strokeCache().repaints(), repaintsBeforeFade)
            << "a fading trace painted everything again";
        // Exactly on a sample of the stroke begun at (10, 40): its seventh is (10 + 6 * 6, 40 + 0)
        // = (46, 40).
        controller.eraseAt(kind, {46, 40});
        expectSamePicture("a stroke cut by the eraser");
        // The next stroke starts at 1.5 * 150 + 3 = 228 from the top: below the old height of 200
        // but inside the new 230, so an image kept at the old size would lose it.
        layer->resize(layer->width() + 40, layer->height() + 30);
        stroke({150, 150}, 8);
        expectSamePicture("a larger surface");
        QTransform panned = transform;
        // Applied before the scale, so the picture moves by 1.5 times as much: 18 pixels left and
        // 12 down.
        panned.translate(-12, 8);
        layer->setContentTransform(panned);
        expectSamePicture("another transform");
        // Nothing changed since the last comparison, so this checks a picture made with no new
        // work to do.
        expectSamePicture("the same transform again");
        controller.clearAll();
        expectSamePicture("cleared");
        // Strokes from before the clear must not come back along with a new one.
        stroke({15, 15}, 6);
        expectSamePicture("a stroke after the clear");
    }
}

// Each of the last three differs from the base in a single field, so a field left out of the
// comparison fails its own line.
TEST(EraserCursorPainterTest, RepaintsOnlyWhenPositionRadiusOrErasingDiffer) {
    using presentation::detail::EraserCursorPainter;
    const EraserCursorPainter base{{10, 10}, 14, false};
    EXPECT_FALSE((EraserCursorPainter{{10, 10}, 14, false}).shouldRepaint(base));
    EXPECT_TRUE((EraserCursorPainter{{11, 10}, 14, false}).shouldRepaint(base));
    EXPECT_TRUE((EraserCursorPainter{{10, 10}, 15, false}).shouldRepaint(base));
    EXPECT_TRUE((EraserCursorPainter{{10, 10}, 14, true}).shouldRepaint(base));
}

// ---- The mind map's layer --------------------------------------------------------------------

class BlackboardMindmapTest : public PresentationViewFixture {
protected:
    // A small tree, A over B, C and D, with E and F under B. The view is made before the overlay,
    // which needs it to turn view points into map points.
    void SetUp() override {
        using mind_map_test::node;
        makeWindow({260, 160});
        view = new mindmap::MindmapView(
            mindmap::MindmapIndex(
                {.nodes = mindmap::NodeList{node("A", {"B", "C", "D"}), node("B", {"E", "F"}),
                                            node("C"), node("D"), node("E"), node("F")},
                 .rootOrder = mind_map_test::ids({"A"})}),
            mindmap::MindmapType::preview,
            [this](QWidget *, const mindmap::NodePtr &shown, const mindmap::NodePtr &) {
                mindmap::NodeButton button(shown);
                // Wired before the button is returned, so a tap that gets through to a chip leaves
                // its title in the list.
                button.onTap = [this](const mindmap::NodeButton::NodePtr &tapped) {
                    taps.append(tapped->title);
                };
                return button;
            },
            window.get());
        view->setGeometry(window->rect());
        overlay = std::make_shared<presentation::BlackboardMindmapOverlay>(&controller, view);
        view->setOverlay(overlay, 2000);
        showWindow();
    }
    // Looks up the node's row and takes the middle of its chip. The result is in view coordinates,
    // which serve as window coordinates because the view fills the window. A missing node is
    // reported but does not stop the helper.
    QPoint chipCentre(const char *name) const {
        const int row = view->rowOf(mind_map_test::id(QString::fromLatin1(name)));
        EXPECT_GE(row, 0) << name;
        return view->chipRectInView(row).center().toPoint();
    }

    mindmap::MindmapView *view = nullptr;
    std::shared_ptr<presentation::BlackboardMindmapOverlay> overlay;
    QStringList taps;
};

// The same view goes through the three modes in turn. Strokes drawn in the first are still there
// in the others, so the later counts and pixels depend on them.
TEST_F(BlackboardMindmapTest, DrawsInDrawingPansInPreserveScrollAndLetsChipsTakeTapsWhenHidden) {
    overlay->setMode(BlackboardMode::drawing);
    const QTransform before = view->mapTransform();
    drag({{20, 140}, {60, 140}, {60, 100}});
    const auto &strokes = controller.strokesOf(BlackboardLayerKind::mindmap);
    ASSERT_EQ(strokes.size(), 1);
    // Strokes are stored in map coordinates, so the expected points are the mouse positions taken
    // back through the transform in force while drawing.
    const QTransform toMap = before.inverted();
    EXPECT_EQ(pointsOf(strokes[0]),
              (QList<QPointF>{toMap.map(QPointF(20, 140)), toMap.map(QPointF(60, 140)),
                              toMap.map(QPointF(60, 100))}));
    EXPECT_EQ(view->mapTransform(), before) << "the map stays still while drawing";
    QTest::mouseClick(window->windowHandle(), Qt::LeftButton, {}, chipCentre("C"));
    EXPECT_TRUE(taps.isEmpty()) << "the chip's press went to the pen";
    EXPECT_EQ(QColor(grab(window.get()).pixel(40, 140)), QColor::fromRgba(0xFFFF5252));

    overlay->setMode(BlackboardMode::preserveScroll);
    drag({{20, 150}, {60, 120}, {100, 100}});
    EXPECT_NE(view->mapTransform(), before) << "the drag panned the map";
    // The first drag and the dot left by the click on the chip; the panning drag added none.
    EXPECT_EQ(controller.strokesOf(BlackboardLayerKind::mindmap).size(), 2);
    // The strokes moved with the map: the trace passes through the midpoint of its first two
    // samples.
    const QList<QPointF> first = pointsOf(strokes[0]);
    const QPointF firstPoint = view->mapTransform().map((first[0] + first[1]) / 2);
    EXPECT_EQ(QColor(grab(window.get()).pixel(firstPoint.toPoint())), QColor::fromRgba(0xFFFF5252));

    overlay->setMode(BlackboardMode::hidden);
    // The centre is looked up again because the pan has moved the chip.
    QTest::mouseClick(window->windowHandle(), Qt::LeftButton, {}, chipCentre("C"));
    EXPECT_EQ(taps, QStringList{QStringLiteral("C")});
    // The map has not moved since this point was worked out, so only hiding can have taken the
    // trace from it.
    EXPECT_NE(QColor(grab(window.get()).pixel(firstPoint.toPoint())), QColor::fromRgba(0xFFFF5252));
}

// The mind map's layer keeps its finished strokes in an image of the view too. Over the map's
// chips the kept image lands within rounding of the strokes painted one by one over the map
// without them, through strokes added, one being drawn, undo, a pan and a clear.
TEST_F(BlackboardMindmapTest, ThePictureFromTheKeptImageIsTheOnePaintedStrokeByStroke) {
    using presentation::BlackboardPainter;
    const BlackboardLayerKind kind = BlackboardLayerKind::mindmap;
    // Takes view coordinates and inverts the map's transform at each call, so a stroke lands where
    // it is asked for on the screen. Later samples go 9 to the right each, with y rising by 0, 7
    // and 14 in turn.
    const auto stroke = [&](QPointF fromInView, int points, bool end = true) {
        const QTransform toMap = view->mapTransform().inverted();
        controller.startStroke(kind, toMap.map(fromInView));
        for (int i = 1; i < points; ++i)
            controller.appendStroke(kind, toMap.map(fromInView + QPointF(i * 9, (i % 3) * 7)));
        if (end)
            controller.endStroke(kind);
    };
    const auto expectSamePicture = [&](const char *step) {
        SCOPED_TRACE(step);
        const QImage shown = grab(window.get());
        // With the strokes off, the grab gives the bare map to paint them on. They are switched
        // back on at once, or the next grab would lack them.
        overlay->setStrokesVisible(false);
        QImage expected = grab(window.get());
        overlay->setStrokesVisible(true);
        {
            QPainter painter(&expected);
            painter.setTransform(view->mapTransform());
            BlackboardPainter::paint(painter, controller.strokesOf(kind));
        }
        qsizetype differing = 0;
        for (int y = 0; y < shown.height(); ++y)
            for (int x = 0; x < shown.width(); ++x) {
                const QRgb a = shown.pixel(x, y);
                const QRgb b = expected.pixel(x, y);
                // A pixel counts once if one of its channels is off by more than 2: 100 against
                // 102 passes, 100 against 103 does not.
                differing += std::abs(qRed(a) - qRed(b)) > 2 ||
                             std::abs(qGreen(a) - qGreen(b)) > 2 ||
                             std::abs(qBlue(a) - qBlue(b)) > 2;
            }
        EXPECT_EQ(differing, 0);
    };

    expectSamePicture("empty");
    stroke({10, 20}, 20);
    stroke({10, 60}, 20);
    expectSamePicture("two strokes");
    // Again with no change, so that a picture served from the kept image is compared as well.
    expectSamePicture("two strokes again");
    EXPECT_EQ(overlay->strokeCache().cached().size(), 2) << "the finished strokes are kept";
    stroke({20, 100}, 12, false);
    expectSamePicture("one being drawn");
    EXPECT_EQ(overlay->strokeCache().cached().size(), 2) << "the stroke being drawn is kept";
    controller.endStroke(kind);
    expectSamePicture("it ends");
    controller.undo(kind);
    // Two of the three strokes are gone; the one left gives the pan below something to move.
    controller.undo(kind);
    expectSamePicture("undo");

    overlay->setMode(BlackboardMode::preserveScroll);
    const QTransform before = view->mapTransform();
    drag({{200, 150}, {160, 120}, {120, 110}});
    // Asserted, since without a pan the comparisons that follow would prove nothing about a moved
    // map.
    ASSERT_NE(view->mapTransform(), before) << "the drag panned the map";
    expectSamePicture("panned");
    expectSamePicture("panned, again");
    controller.clearAll();
    expectSamePicture("cleared");
}

}  // namespace
