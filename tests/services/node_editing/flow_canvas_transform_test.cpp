// The flow canvas's viewport transform: clamping, zooming, fitting, and the listener that keeps
// the user's pans inside the canvas.

#include "services/node_editing/solution_flow/flow_canvas_layout.h"
#include "services/node_editing/solution_flow/flow_canvas_transform.h"

#include <QObject>
#include <QPointer>

#include <gtest/gtest.h>

#include <memory>

namespace {

using namespace node_editing;

// The arguments of QTransform run m11, m12, m21, m22, dx, dy, so a canvas point x lands at scale *
// x + dx. The translation is thus in viewport units and is not itself scaled.
QTransform scaledBy(double scale, double dx, double dy) {
    return QTransform(scale, 0, 0, scale, dx, dy);
}

// Translation and scale, readable in a failure.
std::string matrixText(const QTransform &m) {
    // Shear and projective entries are left out, so two matrices that differ only there print the
    // same.
    return QStringLiteral("scale %1 x %2, translate %3, %4")
        .arg(m.m11())
        .arg(m.m22())
        .arg(m.dx())
        .arg(m.dy())
        .toStdString();
}

// One case of the clamp. The bounds are in canvas coordinates, while the viewport, the translation
// and the band are in viewport units.
struct ClampRow {
    const char *name;
    QTransform matrix;
    QRectF bounds;
    QSizeF viewport;
    QPointF expectedTranslation;
    // The band along the viewport's top that something floats over.
    double coveredTop = 0;
};

// GoogleTest finds this by argument type and uses it to print the parameter; without it a failure
// would show the struct as raw bytes.
void PrintTo(const ClampRow &row, std::ostream *out) {
    *out << row.name;
}

class FlowViewportClamp : public testing::TestWithParam<ClampRow> {};

// The clamp may move the matrix but not zoom it, so the test compares the translation with the
// row's and both scale entries with the input's.
TEST_P(FlowViewportClamp, KeepsTheBoundsFromOpeningAGap) {
    const auto &row = GetParam();
    const auto clamped =
        detail::clampMatrixToViewport(row.matrix, row.viewport, row.bounds, row.coveredTop);
    EXPECT_EQ(QPointF(clamped.dx(), clamped.dy()), row.expectedTranslation) << matrixText(clamped);
    EXPECT_EQ(clamped.m11(), row.matrix.m11());
    EXPECT_EQ(clamped.m22(), row.matrix.m22());
}

const QSizeF viewport800x600(800, 600);

// For bounds larger than the viewport, a translation may run from viewport size minus scaled size
// up to 0: across 800 - 2000 = -1200, down 600 - 2000 = -1400. Narrower bounds are centred at (800
// - 400) / 2 = 200; shorter ones may move between 0 and 600 - 400 = 200. At scale 0.5 the 2000
// wide bounds measure 1000, still more than the viewport, so the gap is closed at 0. A band of 90
// raises only the upper limit of the vertical range, from 0 to 90.
INSTANTIATE_TEST_SUITE_P(Rows, FlowViewportClamp,
                         testing::Values(
                             // Narrower: centred across; shorter: left where it is while inside.
                             ClampRow{"NarrowerIsCentredShorterStays",
                                      scaledBy(1, 10, 50),
                                      {0, 0, 400, 400},
                                      viewport800x600,
                                      {200, 50}},
                             ClampRow{"ShorterAboveTheTopComesDown",
                                      scaledBy(1, 200, -30),
                                      {0, 0, 400, 400},
                                      viewport800x600,
                                      {200, 0}},
                             ClampRow{"ShorterBelowTheBottomGoesUp",
                                      scaledBy(1, 200, 300),
                                      {0, 0, 400, 400},
                                      viewport800x600,
                                      {200, 200}},
                             ClampRow{"WiderWithAGapAtTheLeft",
                                      scaledBy(1, 50, -100),
                                      {0, 0, 2000, 2000},
                                      viewport800x600,
                                      {0, -100}},
                             ClampRow{"WiderWithAGapAtTheRight",
                                      scaledBy(1, -1500, -100),
                                      {0, 0, 2000, 2000},
                                      viewport800x600,
                                      {-1200, -100}},
                             ClampRow{"TallerWithAGapAtTheTop",
                                      scaledBy(1, -100, 20),
                                      {0, 0, 2000, 2000},
                                      viewport800x600,
                                      {-100, 0}},
                             ClampRow{"TallerWithAGapAtTheBottom",
                                      scaledBy(1, -100, -1600),
                                      {0, 0, 2000, 2000},
                                      viewport800x600,
                                      {-100, -1400}},
                             ClampRow{"InsideWiderAndTallerStays",
                                      scaledBy(1, -100, -100),
                                      {0, 0, 2000, 2000},
                                      viewport800x600,
                                      {-100, -100}},
                             // As wide as the viewport at scale 1: no sideways pan either way.
                             ClampRow{"ExactlyAsWidePannedRight",
                                      scaledBy(1, 30, -10),
                                      {0, 0, 800, 2000},
                                      viewport800x600,
                                      {0, -10}},
                             ClampRow{"ExactlyAsWidePannedLeft",
                                      scaledBy(1, -30, -10),
                                      {0, 0, 800, 2000},
                                      viewport800x600,
                                      {0, -10}},
                             ClampRow{"ScaledBoundsAreWhatCounts",
                                      scaledBy(0.5, 100, 100),
                                      {0, 0, 2000, 2000},
                                      viewport800x600,
                                      {0, 0}},
                             ClampRow{"NoViewportLeavesTheMatrix",
                                      scaledBy(1, 50, 50),
                                      {0, 0, 2000, 2000},
                                      QSizeF(0, 600),
                                      {50, 50}},
                             // A band 90 high floats over the top: the bounds' top may come
                             // down under it, no further, and their bottom stays as it was.
                             ClampRow{"TallerMayComeDownUnderTheBand",
                                      scaledBy(1, -100, 60),
                                      {0, 0, 2000, 2000},
                                      viewport800x600,
                                      {-100, 60},
                                      90},
                             ClampRow{"TallerBelowTheBandGoesUpToItsEdge",
                                      scaledBy(1, -100, 130),
                                      {0, 0, 2000, 2000},
                                      viewport800x600,
                                      {-100, 90},
                                      90},
                             ClampRow{"TallerWithAGapAtTheBottomDespiteTheBand",
                                      scaledBy(1, -100, -1600),
                                      {0, 0, 2000, 2000},
                                      viewport800x600,
                                      {-100, -1400},
                                      90},
                             // The canvas a narrow view fits a card in: as tall as the view.
                             ClampRow{"AsTallAsTheViewMayComeDownUnderTheBand",
                                      scaledBy(1, 0, 60),
                                      {0, 0, 800, 600},
                                      viewport800x600,
                                      {0, 60},
                                      90},
                             ClampRow{"AsTallAsTheViewWithoutABandStaysPut",
                                      scaledBy(1, 0, 60),
                                      {0, 0, 800, 600},
                                      viewport800x600,
                                      {0, 0}},
                             // Shorter: inside as before while the band is no lower than the
                             // room below the bounds.
                             ClampRow{"ShorterBelowTheBottomGoesUpAsBefore",
                                      scaledBy(1, 200, 300),
                                      {0, 0, 400, 400},
                                      viewport800x600,
                                      {200, 200},
                                      90},
                             ClampRow{"ABandThatIsNoNumberCountsAsNone",
                                      scaledBy(1, -100, 20),
                                      {0, 0, 2000, 2000},
                                      viewport800x600,
                                      {-100, 0},
                                      qQNaN()},
                             ClampRow{"ANegativeBandCountsAsNone",
                                      scaledBy(1, -100, 20),
                                      {0, 0, 2000, 2000},
                                      viewport800x600,
                                      {-100, 0},
                                      -50}),
                         [](const testing::TestParamInfo<ClampRow> &row) {
                             // GoogleTest accepts only letters, digits and underscores in these
                             // names and needs them unique, so a new row's name must have no
                             // spaces and must not repeat another.
                             return std::string(row.param.name);
                         });

// The default tolerance lies between 0.0009, which passes, and 0.0011, which does not. It applies
// to scale entries as well as translations, so a scale off by 0.002 is already a different matrix.
TEST(FlowViewportTransform, MatricesAreCloseWhenEveryEntryIsWithinTheTolerance) {
    const QTransform base = scaledBy(1.5, 10, 20);
    EXPECT_TRUE(detail::isMatrixClose(base, scaledBy(1.5, 10.0009, 19.9991)));
    EXPECT_FALSE(detail::isMatrixClose(base, scaledBy(1.5, 10.0011, 20)));
    EXPECT_FALSE(detail::isMatrixClose(base, scaledBy(1.502, 10, 20)));
    // The projective entries count too.
    EXPECT_FALSE(detail::isMatrixClose(QTransform(), QTransform(1, 0, 0.002, 0, 1, 0, 0, 0, 1)));
    EXPECT_TRUE(detail::isMatrixClose(base, scaledBy(1.5, 10.05, 20), 0.1));
}

// A canvas view over a 2000 x 1500 canvas in an 800 x 600 viewport.
class FlowCanvasTransformTest : public testing::Test {
protected:
    // Members are initialised in the order they are declared, so owner must stay above transform:
    // its pointer is handed over here.
    FlowCanvasTransformTest()
        : transform(useFlowCanvasTransform(owner.get())) {
        // Counts every change the controller reports, whether a test wrote the value or the
        // clamping listener did. Tests set changes back to 0 after their setup.
        QObject::connect(transform.controller, &FlowTransformationController::changed,
                         [this] { ++changes; });
    }

    double scale() const { return detail::largestAxisScale(transform.controller->value()); }
    // Worked out anew on each call, so a test that changes canvas, focus or viewport gets the
    // minimum for its own values.
    double minimumScale() const { return calculateMinScalePublic(canvas, focus, viewport); }
    // The helpers read the members at the time of the call; changing canvas without canvasRect
    // would give the operation two different canvas sizes.
    void zoomBy(double factor) { transform.zoomBy(factor, focus, canvasRect, viewport, canvas); }
    void zoomTo(double target) { transform.zoomTo(target, focus, canvasRect, viewport, canvas); }

    std::unique_ptr<QObject> owner = std::make_unique<QObject>();
    FlowCanvasTransformResult transform;
    int changes = 0;
    QSizeF canvas{2000, 1500};
    QRectF canvasRect{0, 0, 2000, 1500};
    QRectF focus{40, 40, 1900, 1400};
    QSizeF viewport{800, 600};
};

TEST_F(FlowCanvasTransformTest, ZoomingInStopsAtTheMaximum) {
    // The step would reach 1.9 * 1.2 = 2.28, so the maximum has to cut it to 2.
    transform.controller->setValue(scaledBy(1.9, -500, -400));
    zoomBy(1.2);
    EXPECT_DOUBLE_EQ(scale(), 2.0);
}

TEST_F(FlowCanvasTransformTest, ZoomingOutStopsAtTheMinimum) {
    // Fit 0.8 × min(800 / 2060, 600 / 1560) = 0.3077; cover max(0.4, 0.4).
    ASSERT_DOUBLE_EQ(minimumScale(), 0.4);
    // Ten presses are more than enough. From scale 1, five leave about 0.402 and the sixth would
    // give 0.335, so that press stops at 0.4 and the rest change nothing.
    for (int press = 0; press < 10; ++press)
        zoomBy(0.8333333333333334);
    EXPECT_DOUBLE_EQ(scale(), 0.4);
    // The target is an absolute scale, not a factor on the current 0.4.
    zoomTo(1.0);
    EXPECT_DOUBLE_EQ(scale(), 1.0);
}

TEST_F(FlowCanvasTransformTest, ZoomingStartsFromTheCurrentScaleBelowOne) {
    // Only the x and y axes give the current scale: below 1 it is not read as 1.
    transform.controller->setValue(scaledBy(0.5, 0, 0));
    // 0.5 * 1.2 = 0.6; had the current scale been read as 1, the result would be 1.2. The factor
    // after it is 1 / 1.2, so it leads back to 0.5.
    zoomBy(1.2);
    EXPECT_DOUBLE_EQ(scale(), 0.6);
    zoomBy(0.8333333333333334);
    EXPECT_DOUBLE_EQ(scale(), 0.5);
}

TEST_F(FlowCanvasTransformTest, ZoomToKeepsTheCanvasPointUnderTheViewportCentre) {
    // The viewport's centre (400, 300) shows the canvas point (400 + 300, 300 + 200) = (700, 500).
    // At 1.5 that point stays put with a translation of 400 - 1050 = -650 and 300 - 750 = -450,
    // both inside the clamp's range.
    transform.controller->setValue(scaledBy(1, -300, -200));
    zoomTo(1.5);
    // (700, 500) was under (400, 300) and stays there.
    EXPECT_EQ(transform.controller->value(), scaledBy(1.5, -650, -450))
        << matrixText(transform.controller->value());
    // The target is cut to 2 before the translation is worked out: 400 - 1400 = -1000 across and
    // 300 - 1000 = -700 down. Using the 7 for the translation would throw the centre point far
    // off.
    zoomTo(7);
    EXPECT_DOUBLE_EQ(scale(), 2.0);
    EXPECT_EQ(transform.controller->value().map(QPointF(700, 500)), QPointF(400, 300));
}

TEST_F(FlowCanvasTransformTest, ATinyFlowCannotBeZoomedOut) {
    // Canvas and viewport are the same size, so at scale 1 the canvas just covers the view. Any
    // smaller scale would leave a gap, however small the focus is.
    canvas = QSizeF(800, 600);
    canvasRect = QRectF(0, 0, 800, 600);
    focus = QRectF(40, 40, 100, 60);
    ASSERT_DOUBLE_EQ(minimumScale(), 1.0);
    zoomBy(0.8333333333333334);
    EXPECT_DOUBLE_EQ(scale(), 1.0);
    // An absolute target below the minimum is raised to it, just as a zoom step is.
    zoomTo(0.3);
    EXPECT_DOUBLE_EQ(scale(), 1.0);
}

TEST_F(FlowCanvasTransformTest, CenterGraphFitsTheFocusWithItsMargin) {
    // The margin is 80 on each side: 400 + 160 = 560 and 200 + 160 = 360. This focus lies far
    // enough inside the canvas that the clamp does not disturb the centring.
    focus = QRectF(700, 600, 400, 200);
    transform.centerGraph(focus, canvasRect, viewport, canvas);
    // min(800 / 560, 600 / 360) = 10 / 7; the focus centre (900, 700) lands on (400, 300).
    const double fit = 800.0 / 560;
    const auto value = transform.controller->value();
    EXPECT_DOUBLE_EQ(value.m11(), fit);
    EXPECT_DOUBLE_EQ(value.m22(), fit);
    EXPECT_DOUBLE_EQ(value.dx(), 400 - 900 * fit);
    EXPECT_DOUBLE_EQ(value.dy(), 300 - 700 * fit);

    // Near the canvas top the clamp wins over the centring: no gap above the canvas.
    focus = QRectF(100, 100, 400, 200);
    // The focus centre is now (300, 200). Centring it would need a vertical translation of 300 -
    // 200 * 10 / 7, about 14, which opens a gap and is cut to 0. Across, 400 - 300 * 10 / 7 is
    // about -29, which is allowed, so that axis stays centred.
    transform.centerGraph(focus, canvasRect, viewport, canvas);
    EXPECT_DOUBLE_EQ(transform.controller->value().dy(), 0);
    EXPECT_DOUBLE_EQ(transform.controller->value().dx(), 400 - 300 * fit);

    // A focus larger than the viewport can show is fitted at the minimum scale.
    focus = QRectF(0, 0, 2000, 1500);
    transform.centerGraph(focus, canvasRect, viewport, canvas);
    // With its margin the focus would need 600 / 1660, about 0.36, which is below the minimum of
    // 0.4. The fit is raised to it, and part of the margin falls outside the view.
    EXPECT_DOUBLE_EQ(scale(), minimumScale());
}

TEST_F(FlowCanvasTransformTest, AViewportWithoutAreaOrAFlatMatrixMakesEveryOperationANoOp) {
    const QTransform start = scaledBy(1, -100, -100);
    transform.controller->setValue(start);
    // The setup's own write has been counted, so the counter starts again before the calls under
    // test.
    changes = 0;
    // One size has no width and the other a negative height; either is enough to make an operation
    // return without writing.
    for (const QSizeF empty : {QSizeF(0, 600), QSizeF(800, -1)}) {
        transform.centerGraph(focus, canvasRect, empty, canvas);
        transform.zoomBy(1.2, focus, canvasRect, empty, canvas);
        transform.zoomTo(1.5, focus, canvasRect, empty, canvas);
        transform.clampCurrentTransform(canvasRect, empty);
    }
    EXPECT_EQ(transform.controller->value(), start);
    EXPECT_EQ(changes, 0);

    // A matrix with scale 0 has no inverse, so there is no canvas point under the centre to hold
    // on to and no current scale to multiply. Both zooms must leave it alone rather than write
    // infinities or NaN.
    const QTransform flat = scaledBy(0, 10, 10);
    transform.controller->setValue(flat);
    changes = 0;
    zoomTo(1.5);
    zoomBy(1.2);
    EXPECT_EQ(changes, 0);
}

TEST_F(FlowCanvasTransformTest, ClampingLeavesAMatrixWithinTheToleranceAlone) {
    // Clamped, the translation would be (0, -100): 0.0005 off is close enough.
    const QTransform nearlyClamped = scaledBy(1, 0.0005, -100);
    // This write stays as it is because no clamp has yet told the listener the bounds.
    transform.controller->setValue(nearlyClamped);
    changes = 0;
    transform.clampCurrentTransform(canvasRect, viewport);
    // Writing a difference this small would send a change to every observer for nothing visible,
    // so the clamp must not write at all.
    EXPECT_EQ(changes, 0);
    EXPECT_EQ(transform.controller->value().dx(), 0.0005);

    // No explicit clamp follows this write. The call above has made the bounds known, even though
    // it wrote nothing, so the listener itself pulls 50 back to 0.
    transform.controller->setValue(scaledBy(1, 50, -100));
    EXPECT_EQ(transform.controller->value(), scaledBy(1, 0, -100));
}

TEST_F(FlowCanvasTransformTest, TheListenerPullsPansBackOnlyOnceBoundsAreKnown) {
    // Before the canvas has clamped once, the user's transform stays as it is.
    transform.centerGraph(focus, canvasRect, viewport, canvas);
    // centerGraph was given the canvas rectangle too, but it does not switch the listener on; only
    // clampCurrentTransform does.
    transform.controller->setValue(scaledBy(1, 300, 300));
    EXPECT_EQ(transform.controller->value(), scaledBy(1, 300, 300));

    // Does two things: it pulls the current (300, 300) back to (0, 0), and it stores the bounds
    // and viewport that the listener uses from here on.
    transform.clampCurrentTransform(canvasRect, viewport);
    EXPECT_EQ(transform.controller->value(), scaledBy(1, 0, 0));
    changes = 0;
    // A pan past the right and bottom edges: the user's write and the listener's one, no more.
    transform.controller->setValue(scaledBy(1, -1500, -1000));
    // The limits at scale 1 are 800 - 2000 = -1200 and 600 - 1500 = -900.
    EXPECT_EQ(transform.controller->value(), scaledBy(1, -1200, -900));
    EXPECT_EQ(changes, 2);
}

TEST_F(FlowCanvasTransformTest, EveryClampLetsTheCanvasTopComeDownUnderTheCoveredBand) {
    // The band is set once and remembered; neither the calls below nor the listener are passed it
    // again.
    transform.setCoveredTop(90);
    transform.clampCurrentTransform(canvasRect, viewport);
    // A pan down past the band: the listener stops the canvas's top at its lower edge.
    transform.controller->setValue(scaledBy(1, -100, 300));
    // With the band the vertical range at scale 1 runs from -900 to 90, so 300 is cut to 90, while
    // -100 across is within its own range and stays.
    EXPECT_EQ(transform.controller->value(), scaledBy(1, -100, 90));
    // A zoom keeps (500, 210) under the centre: the top at 48, not pulled up to 0.
    zoomTo(1.2);
    EXPECT_DOUBLE_EQ(scale(), 1.2);
    // 400 - 500 * 1.2 = -200 across and 300 - 210 * 1.2 = 48 down. The 48 lies between 0 and the
    // band's 90, so the clamp leaves it.
    EXPECT_DOUBLE_EQ(transform.controller->value().dx(), -200);
    EXPECT_DOUBLE_EQ(transform.controller->value().dy(), 48);
    // A fit near the canvas's top would leave a gap of 100: the band's 90 of it stay.
    transform.centerGraph(QRectF(100, 40, 400, 200), canvasRect, viewport, canvas);
    const double fit = 800.0 / 560;
    EXPECT_DOUBLE_EQ(transform.controller->value().dy(), 90);
    // The band counts only for the vertical axis, so the horizontal one is centred as it would be
    // without it.
    EXPECT_DOUBLE_EQ(transform.controller->value().dx(), 400 - 300 * fit);

    // The band gone: the next clamp takes the gap away.
    transform.setCoveredTop(0);
    transform.clampCurrentTransform(canvasRect, viewport);
    EXPECT_EQ(transform.controller->value().dy(), 0);
}

TEST_F(FlowCanvasTransformTest, TheListenerDoesNotAnswerItsOwnWrite) {
    transform.clampCurrentTransform(canvasRect, viewport);
    // The clamp above has switched the listener on; its own changes are not part of the count.
    changes = 0;
    // A matrix that no clamp settles: the listener writes its clamp once and stops there.
    transform.controller->setValue(scaledBy(1, qQNaN(), 0));
    // NaN is not close to anything, itself included, so the tolerance check can never call this
    // matrix settled. What stops the loop is that the listener ignores changes made by its own
    // write: one change from the test, one from the listener.
    EXPECT_EQ(changes, 2);
}

TEST(FlowCanvasTransformLifetime, BelongsToItsOwnerAndGoesWithIt) {
    auto owner = std::make_unique<QObject>();
    const auto firstCall = useFlowCanvasTransform(owner.get());
    const auto secondCall = useFlowCanvasTransform(owner.get());
    // The controller belongs to the owner and not to the call, so asking again gives the same one
    // with its current value. A different owner gets a controller of its own.
    EXPECT_EQ(firstCall.controller, secondCall.controller);
    firstCall.controller->setValue(scaledBy(1.5, 0, 0));
    EXPECT_EQ(secondCall.controller->value(), scaledBy(1.5, 0, 0));

    const auto otherOwner = std::make_unique<QObject>();
    EXPECT_NE(useFlowCanvasTransform(otherOwner.get()).controller, firstCall.controller);

    // A QPointer turns null when its object is destroyed, which makes the end of the controller
    // visible without touching freed memory.
    const QPointer<FlowTransformationController> controller(firstCall.controller);
    // Destroying the owner destroys the controller with it, while firstCall and its operations
    // live on.
    owner.reset();
    EXPECT_TRUE(controller.isNull());
    // Operations kept past the view do nothing.
    firstCall.zoomBy(1.2, {0, 0, 10, 10}, {0, 0, 10, 10}, {10, 10}, {10, 10});
    // There is nothing left to read a result from, so the check is that these calls return without
    // crashing. The rectangles and sizes have area, so it is the missing controller, not an empty
    // viewport, that ends the call.
    firstCall.clampCurrentTransform({0, 0, 10, 10}, {10, 10});
}

}  // namespace
