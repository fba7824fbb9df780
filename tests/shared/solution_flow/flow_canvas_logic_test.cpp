// The canvas's decisions on a recorded sequence of transform calls, frame by frame: fitting
// once in the editor and on every signature change in readers, the editor's first view showing
// the selected card whole and below what floats over the view's top, focus requests that wait
// for a measurement only in the editor, metrics reported only when a size moves by more than 1,
// the sizes of one frame stored as one copy, and the toolbar's target and hint.

#include "lib/rich_text/editor/embed_builder.h"
#include "services/node_editing/flow_fixture.h"
#include "shared/solution_flow/flow_canvas_logic.h"

#include <QObject>
#include <QTransform>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace solution_flow_test {
namespace {

using flow_fixture::chain;
using flow_fixture::idOf;
using flow_fixture::logical;
using solution_flow::FlowCanvasInputs;
using solution_flow::FlowCanvasLogic;

QString rectText(const QRectF &rect) {
    return QStringLiteral("%1x%2@%3,%4")
        .arg(rect.width())
        .arg(rect.height())
        .arg(rect.x())
        .arg(rect.y());
}

QString sizeText(QSizeF size) {
    return QStringLiteral("%1x%2").arg(size.width()).arg(size.height());
}

struct CanvasRecorder {
    QStringList calls;
    std::vector<std::function<void()>> queue;
    bool shown = true;
    int relayouts = 0;
    QStringList metrics;

    FlowCanvasLogic::Hooks hooks() {
        FlowCanvasLogic::Hooks made;
        made.afterFrame = [this](std::function<void()> work) { queue.push_back(std::move(work)); };
        made.isShown = [this] { return shown; };
        made.sizesChanged = [this] { ++relayouts; };
        made.layoutMetricsChanged = [this](const QRectF &focus, QSizeF canvas) {
            metrics << rectText(focus) + QStringLiteral(" in ") + sizeText(canvas);
        };
        made.transform.centerGraph = [this](const QRectF &focus, const QRectF &clamp,
                                            QSizeF viewport, QSizeF canvas) {
            calls << QStringLiteral("center %1 in %2 view %3")
                         .arg(rectText(focus), rectText(clamp), sizeText(viewport));
            EXPECT_EQ(clamp.size(), canvas);
        };
        made.transform.clampCurrentTransform = [this](const QRectF &bounds, QSizeF viewport) {
            calls << QStringLiteral("clamp %1 view %2").arg(rectText(bounds), sizeText(viewport));
        };
        made.transform.zoomBy = [this](double factor, const QRectF &, const QRectF &, QSizeF,
                                       QSizeF) {
            calls << QStringLiteral("zoomBy %1").arg(factor, 0, 'g', 17);
        };
        made.transform.zoomTo = [this](double scale, const QRectF &, const QRectF &, QSizeF,
                                       QSizeF) { calls << QStringLiteral("zoomTo %1").arg(scale); };
        return made;
    }

    // One frame: what was queued before it runs; what it queues waits for the next.
    void frame() {
        auto work = std::exchange(queue, {});
        for (auto &item : work)
            item();
    }
};

QString centerOf(const solution_flow::FlowLayoutPass &pass, const QRectF &focus, QSizeF viewport) {
    return QStringLiteral("center %1 in %2 view %3")
        .arg(rectText(focus), rectText(pass.layout.canvasRect), sizeText(viewport));
}

QString clampOf(const solution_flow::FlowLayoutPass &pass, QSizeF viewport) {
    return QStringLiteral("clamp %1 view %2")
        .arg(rectText(pass.layout.canvasRect), sizeText(viewport));
}

FlowCanvasInputs threeSteps(bool reader) {
    FlowCanvasInputs inputs;
    inputs.segments = {logical("A"), logical("B"), logical("C")};
    inputs.edges = chain({"A>B", "B>C"});
    inputs.readOnly = reader;
    inputs.recenterOnLayoutChange = reader;
    return inputs;
}

TEST(FlowCanvasLogic, TheSignatureCountsListsViewportAndMeasurements) {
    EXPECT_EQ(solution_flow::flowLayoutSignature(4, 3, 0, {812, 560}, 4, 1),
              QStringLiteral("4/3/0.0/812x560/4+1"));
    EXPECT_EQ(solution_flow::flowLayoutSignature(0, 0, 1.5, {811.6, 559.2}, 0, 0),
              QStringLiteral("0/0/1.5/812x559/0+0"));

    CanvasRecorder recorder;
    FlowCanvasLogic logic(recorder.hooks());
    logic.setInputs(threeSteps(false));
    logic.layoutPass({812, 560});
    EXPECT_EQ(logic.layoutSignature(), QStringLiteral("3/2/0.0/812x560/0+0"));
    logic.reportNodeSize(idOf("A"), {480, 120});
    recorder.frame();
    logic.layoutPass({812, 560});
    EXPECT_EQ(logic.layoutSignature(), QStringLiteral("3/2/0.0/812x560/1+0"));
}

// Fitting once vs on every change, on the same sequence: first layout, measured cards, an
// inserted segment, a resized window, and a pass that changes nothing.
TEST(FlowCanvasLogic, TheEditorFitsOnceThenClampsWhileReadersFitAfterEveryChange) {
    for (const bool reader : {false, true}) {
        SCOPED_TRACE(reader ? "reader" : "editor");
        CanvasRecorder recorder;
        FlowCanvasLogic logic(recorder.hooks());
        logic.setInputs(threeSteps(reader));
        QStringList expected;
        const auto settle = [&](const solution_flow::FlowLayoutPass &pass, QSizeF viewport,
                                bool fit) {
            EXPECT_EQ(recorder.calls, expected) << "nothing runs before the frame";
            recorder.frame();
            expected << (fit ? centerOf(pass, pass.layout.focusRect, viewport)
                             : clampOf(pass, viewport));
            EXPECT_EQ(recorder.calls, expected);
        };

        const QSizeF view(800, 600);
        settle(logic.layoutPass(view), view, true);

        for (const char *name : {"A", "B", "C"})
            logic.reportNodeSize(idOf(name), {480, 140});
        EXPECT_EQ(recorder.relayouts, 0);
        recorder.frame();
        EXPECT_EQ(recorder.relayouts, 1) << "three cards measured in one frame, one new layout";
        settle(logic.layoutPass(view), view, reader);

        FlowCanvasInputs inserted = threeSteps(reader);
        inserted.segments.append(logical("D"));
        inserted.edges = chain({"A>B", "B>C", "C>D"});
        logic.setInputs(inserted);
        settle(logic.layoutPass(view), view, reader);

        const QSizeF wider(1000, 700);
        settle(logic.layoutPass(wider), wider, reader);

        logic.layoutPass(wider);
        recorder.frame();
        EXPECT_EQ(recorder.calls, expected) << "the same signature does nothing";

        // Work of a canvas no longer shown is dropped.
        logic.setInputs(threeSteps(reader));
        logic.layoutPass(wider);
        recorder.shown = false;
        recorder.frame();
        EXPECT_EQ(recorder.calls, expected);
    }
}

TEST(FlowCanvasLogic, DeferredWorkOfAGoneCanvasDoesNothing) {
    CanvasRecorder recorder;
    auto logic = std::make_unique<FlowCanvasLogic>(recorder.hooks());
    logic->setInputs(threeSteps(true));
    logic->layoutPass({800, 600});
    logic->reportNodeSize(idOf("A"), {480, 120});
    logic.reset();
    recorder.frame();
    EXPECT_TRUE(recorder.calls.isEmpty());
    EXPECT_EQ(recorder.relayouts, 0);
}

TEST(FlowCanvasLogic, TheEditorCentresARequestedCardOnlyOnceItWasMeasured) {
    CanvasRecorder recorder;
    FlowCanvasLogic logic(recorder.hooks());
    FlowCanvasInputs inputs = threeSteps(false);
    inputs.focusSegmentId = idOf("C");
    logic.setInputs(inputs);
    const QSizeF view(800, 600);

    const auto first = logic.layoutPass(view);
    recorder.frame();
    EXPECT_EQ(recorder.calls, QStringList{centerOf(first, first.layout.focusRect, view)})
        << "the unmeasured card waits; the flow is fitted meanwhile";
    EXPECT_EQ(logic.pendingFocusSegmentId(), idOf("C"));

    logic.reportNodeSize(idOf("A"), {480, 130});
    recorder.frame();
    logic.layoutPass(view);
    recorder.frame();
    EXPECT_EQ(recorder.calls.size(), 2) << "another card's measurement only clamps";
    EXPECT_TRUE(recorder.calls.last().startsWith(QStringLiteral("clamp")));

    logic.reportNodeSize(idOf("C"), {480, 150});
    recorder.frame();
    const auto measured = logic.layoutPass(view);
    recorder.frame();
    const auto *card = measured.layout.nodeLayouts.find(idOf("C"));
    ASSERT_NE(card, nullptr);
    EXPECT_EQ(recorder.calls.size(), 3) << "the focus pass records the signature, no clamp";
    EXPECT_EQ(recorder.calls.last(), centerOf(measured, QRectF(card->offset, card->size), view));
    EXPECT_FALSE(logic.pendingFocusSegmentId());

    // The same request passed again is not a new one.
    logic.setInputs(inputs);
    logic.reportNodeSize(idOf("B"), {480, 160});
    recorder.frame();
    logic.layoutPass(view);
    recorder.frame();
    EXPECT_TRUE(recorder.calls.last().startsWith(QStringLiteral("clamp")));
}

TEST(FlowCanvasLogic, AReaderCentresARequestAtOnceAndNeitherKeepsOneWithoutATarget) {
    const QSizeF view(800, 600);
    {
        CanvasRecorder recorder;
        FlowCanvasLogic logic(recorder.hooks());
        FlowCanvasInputs inputs = threeSteps(true);
        inputs.focusSegmentId = idOf("B");
        logic.setInputs(inputs);
        const auto pass = logic.layoutPass(view);
        recorder.frame();
        const auto *card = pass.layout.nodeLayouts.find(idOf("B"));
        ASSERT_NE(card, nullptr);
        EXPECT_EQ(recorder.calls,
                  QStringList{centerOf(pass, QRectF(card->offset, card->size), view)});
    }
    {
        CanvasRecorder recorder;
        FlowCanvasLogic logic(recorder.hooks());
        FlowCanvasInputs inputs = threeSteps(true);
        inputs.stepSummaries = {flow_fixture::summary(QStringLiteral("B"))};
        inputs.focusSegmentId = idOf("gone");
        inputs.focusStepKey = QStringLiteral("B");
        logic.setInputs(inputs);
        const auto pass = logic.layoutPass(view);
        recorder.frame();
        std::optional<QRectF> slot;
        for (const auto &row : pass.layout.trunk.steps)
            if (row.stepKey == QStringLiteral("B") && row.summaryOffset && row.summarySize)
                slot = QRectF(*row.summaryOffset, *row.summarySize);
        ASSERT_TRUE(slot);
        EXPECT_EQ(recorder.calls, QStringList{centerOf(pass, *slot, view)})
            << "a segment without a card falls back to the step's summary";
    }
    // A request for a missing segment and step is dropped, by readers and by the editor.
    for (const bool reader : {true, false}) {
        SCOPED_TRACE(reader ? "reader" : "editor");
        CanvasRecorder recorder;
        FlowCanvasLogic logic(recorder.hooks());
        FlowCanvasInputs inputs = threeSteps(reader);
        inputs.focusSegmentId = idOf("gone");
        inputs.focusStepKey = QStringLiteral("gone");
        logic.setInputs(inputs);
        const auto pass = logic.layoutPass(view);
        recorder.frame();
        EXPECT_EQ(recorder.calls, QStringList{centerOf(pass, pass.layout.focusRect, view)});
        EXPECT_FALSE(logic.pendingFocusSegmentId());
        EXPECT_FALSE(logic.pendingFocusStepKey());
    }
}

struct ShowingWholeRow {
    const char *name;
    QRectF target;
    QPointF moved;  // by how much the view moves
    // The part of the 400 x 300 view that shows.
    QRectF room{0, 0, 400, 300};
};

void PrintTo(const ShowingWholeRow &row, std::ostream *out) {
    *out << row.name;
}

class FlowShowingWhole : public testing::TestWithParam<ShowingWholeRow> {};

// A 400 x 300 view at half scale: the target's place in canvas units is twice its place shown.
TEST_P(FlowShowingWhole, MovesTheLeastThatShowsTheTargetWithItsMargin) {
    const ShowingWholeRow &row = GetParam();
    const QTransform view(0.5, 0, 0, 0.5, -100, -50);
    const QTransform moved = solution_flow::detail::showingWhole(view, row.target, row.room, 16);
    EXPECT_EQ(moved.m11(), 0.5);
    EXPECT_EQ(moved.m22(), 0.5);
    EXPECT_EQ(QPointF(moved.dx() - view.dx(), moved.dy() - view.dy()), row.moved);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, FlowShowingWhole,
    testing::Values(
        // Shown at (50, 50) … (250, 150): inside, margins and all.
        ShowingWholeRow{"AlreadyWhole", {300, 200, 400, 200}, {0, 0}},
        // Shown at (50, -100) … (250, 0): down to the top margin.
        ShowingWholeRow{"AboveTheView", {300, -100, 400, 200}, {0, 116}},
        // Shown at (50, 350) … (250, 450): up to the bottom margin.
        ShowingWholeRow{"BelowTheView", {300, 800, 400, 200}, {0, -166}},
        // Shown at (-40, 50) … (360, 150): 400 wide with its margins cannot fit; its start
        // stands at the margin.
        ShowingWholeRow{"WiderThanTheView", {120, 200, 800, 200}, {56, 0}},
        // Shown at (390, 290) … (440, 310): past both far edges.
        ShowingWholeRow{"PastTheCorner", {980, 680, 100, 40}, {-56, -26}},
        // The top 100 covered: shown at (50, 50) … (250, 150), down to 16 below the band.
        ShowingWholeRow{"UnderACoveredBand", {300, 200, 400, 200}, {0, 66}, {0, 100, 400, 200}},
        // Taller than the room below a band 200 high: its start at 216.
        ShowingWholeRow{
            "TallerThanTheRoomBelowTheBand", {300, 200, 400, 200}, {0, 166}, {0, 200, 400, 100}},
        // Shown at (350, 50) … (400, 70) in a room that ends at 300: back to 16 inside it.
        ShowingWholeRow{"PastARoomsRightEdge", {900, 200, 100, 40}, {-116, 0}, {0, 0, 300, 300}}),
    [](const testing::TestParamInfo<ShowingWholeRow> &row) { return std::string(row.param.name); });

TEST(FlowShowingWhole, NeedsARoomWithArea) {
    const QTransform view(0.5, 0, 0, 0.5, -100, -50);
    EXPECT_EQ(solution_flow::detail::showingWhole(view, {0, 0, 10, 10}, {0, 0, 0, 300}, 16), view);
    EXPECT_EQ(solution_flow::detail::showingWhole(view, {0, 0, 10, 10}, {0, 0, 400, -1}, 16), view);
}

// The editor's first view of the page's canvas at 1024 × 700: a surface of 350 × 560, the cards
// scaled by 318 / 480 so that one fits across, the canvas as tall as the view at that scale, the
// stem's card at the top of the flow, the view fitted with the canvas's top at the view's.
struct FirstViewRow {
    const char *name;
    double coveredTop;
    QRectF card;
    double scale;
    double cardTopShown;  // where the card's top shows once placed
};

void PrintTo(const FirstViewRow &row, std::ostream *out) {
    *out << row.name;
}

class FlowFirstView : public testing::TestWithParam<FirstViewRow> {};

TEST_P(FlowFirstView, ShowsTheCardWholeBelowTheCoveredBand) {
    const FirstViewRow &row = GetParam();
    const QSizeF view(350, 560);
    const double margin = node_editing::flow_canvas::cardFitMargin;
    // As the layout sizes it: it covers the view at the scale, and holds the card.
    const QRectF canvas(0, 0, std::max(600.0, view.width() / row.scale),
                        std::max(view.height() / row.scale, row.card.bottom() + 40));
    // Fitted: the card's left at the margin, the canvas's top at the view's.
    const QTransform fitted(row.scale, 0, 0, row.scale, margin - row.card.x() * row.scale, 0);
    const QTransform placed =
        solution_flow::detail::firstViewShowing(fitted, row.card, view, row.coveredTop, canvas);
    EXPECT_EQ(placed.m11(), row.scale);
    EXPECT_EQ(placed.m22(), row.scale);
    const QRectF shown = placed.mapRect(row.card);
    EXPECT_NEAR(shown.top(), row.cardTopShown, 1e-9) << rectText(shown).toStdString();
    EXPECT_TRUE(QRectF(QPointF(), view).contains(shown)) << rectText(shown).toStdString();
    const double covered = std::isfinite(row.coveredTop) ? row.coveredTop : 0;
    if (covered <= view.height() / 2)
        EXPECT_GE(shown.top(), covered) << "under the band";
    // The placement is one the clamp keeps: a later pan starts from it.
    EXPECT_EQ(node_editing::detail::clampMatrixToViewport(placed, view, canvas, covered), placed);
}

constexpr double narrowScale = 318.0 / 480;
const QRectF stemCard(80, 40, 480, 120);

INSTANTIATE_TEST_SUITE_P(
    Rows, FlowFirstView,
    testing::Values(
        // Nothing over the view: the card at 40 × scale already clears the margin.
        FirstViewRow{"NoBand", 0, stemCard, narrowScale, 40 * narrowScale},
        // The warnings box and its inset reach 90 down: the card 16 below, the canvas's top
        // under the box.
        FirstViewRow{"BelowTheBand", 90, stemCard, narrowScale, 106},
        // A band past half the view counts as half: the rest still shows the card.
        FirstViewRow{"TheBandCountsUpToHalfTheView", 400, stemCard, narrowScale, 296},
        FirstViewRow{"NotANumber", qQNaN(), stemCard, narrowScale, 40 * narrowScale},
        // Small enough that the canvas's margin above the card is under 16: the canvas's top
        // stops at the band's edge.
        FirstViewRow{"TheCanvasTopStopsAtTheBand", 90, stemCard, 0.25, 100},
        // A card far down the flow comes up to the bottom margin, whatever covers the top.
        FirstViewRow{"AFarCardComesUpFromBelow", 90, QRectF(80, 2000, 480, 120), narrowScale,
                     560 - 16 - 120 * narrowScale}),
    [](const testing::TestParamInfo<FirstViewRow> &row) { return std::string(row.param.name); });

// The editor's first view, with the real transform, in a view too narrow for a card: the cards
// scaled to fit across, and the selected one whole wherever it stands in a long flow; in a wide
// view the whole flow at its fit, which already shows the selected card.
TEST(FlowCanvasLogic, TheEditorOpensWithTheSelectedCardWhole) {
    FlowCanvasInputs inputs;
    QList<const char *> names = {"A", "B", "C", "D", "E", "F", "G", "H"};
    for (const char *name : names)
        inputs.segments.append(logical(name));
    inputs.edges = chain({"A>B", "B>C", "C>D", "D>E", "E>F", "F>G", "G>H"});
    for (const char *selected : {"A", "E", "H"}) {
        SCOPED_TRACE(selected);
        QObject owner;
        CanvasRecorder recorder;
        FlowCanvasLogic::Hooks hooks = recorder.hooks();
        hooks.transform = node_editing::useFlowCanvasTransform(&owner);
        FlowCanvasLogic logic(hooks);
        inputs.selectedSegmentId = idOf(selected);
        logic.setInputs(inputs);
        const QSizeF narrow(350, 460);
        const solution_flow::FlowLayoutPass pass = logic.layoutPass(narrow);
        recorder.frame();
        const QTransform shown = hooks.transform.controller->value();
        EXPECT_LE(shown.m11(), node_editing::cardFitScale(narrow.width()));
        const auto *card = pass.layout.nodeLayouts.find(idOf(selected));
        ASSERT_NE(card, nullptr);
        const QRectF cardShown = shown.mapRect(QRectF(card->offset, card->size));
        EXPECT_TRUE(QRectF(QPointF(), narrow).contains(cardShown))
            << rectText(cardShown).toStdString();
        EXPECT_GE(cardShown.left(), node_editing::flow_canvas::cardFitMargin - 1e-9);
        EXPECT_LE(cardShown.right(),
                  narrow.width() - node_editing::flow_canvas::cardFitMargin + 1e-9);
    }

    QObject owner;
    CanvasRecorder recorder;
    FlowCanvasLogic::Hooks hooks = recorder.hooks();
    hooks.transform = node_editing::useFlowCanvasTransform(&owner);
    FlowCanvasLogic logic(hooks);
    FlowCanvasInputs threeShort = threeSteps(false);
    threeShort.selectedSegmentId = idOf("C");
    logic.setInputs(threeShort);
    const QSizeF wide(900, 900);
    const solution_flow::FlowLayoutPass pass = logic.layoutPass(wide);
    recorder.frame();
    QObject alone;
    const auto fitted = node_editing::useFlowCanvasTransform(&alone);
    fitted.centerGraph(pass.layout.focusRect, pass.layout.canvasRect, wide,
                       {pass.layout.canvasWidth, pass.layout.canvasHeight});
    EXPECT_EQ(hooks.transform.controller->value(), fitted.controller->value())
        << "the whole flow shows: nothing to move";
}

// The page's warnings float over the canvas's top: with the real transform the first view
// shows the selected card below them, by the band's height as it stands when the frame runs,
// and a pan downwards stops with the canvas's top at the band's edge.
TEST(FlowCanvasLogic, TheEditorOpensWithTheSelectedCardBelowWhatCoversTheTop) {
    QObject owner;
    CanvasRecorder recorder;
    FlowCanvasLogic::Hooks hooks = recorder.hooks();
    hooks.transform = node_editing::useFlowCanvasTransform(&owner);
    FlowCanvasLogic logic(hooks);
    FlowCanvasInputs inputs = threeSteps(false);
    inputs.selectedSegmentId = idOf("A");
    logic.setInputs(inputs);
    const QSizeF narrow(350, 560);
    logic.setCoveredTop(40);
    const solution_flow::FlowLayoutPass pass = logic.layoutPass(narrow);
    // The box is placed again with the view before the frame: its last height counts.
    logic.setCoveredTop(90);
    recorder.frame();
    const QTransform shown = hooks.transform.controller->value();
    const auto *card = pass.layout.nodeLayouts.find(idOf("A"));
    ASSERT_NE(card, nullptr);
    const QRectF cardShown = shown.mapRect(QRectF(card->offset, card->size));
    // The fit centres the short flow, and its clamp lets the canvas's top stand as low as the
    // band reaches: the card, 40 below that top, is already clear of the band.
    EXPECT_DOUBLE_EQ(shown.map(pass.layout.canvasRect.topLeft()).y(), 90);
    EXPECT_GE(cardShown.top(), 90 + node_editing::flow_canvas::cardFitMargin)
        << rectText(cardShown).toStdString();
    EXPECT_TRUE(QRectF(QPointF(), narrow).contains(cardShown));

    logic.clampAfterInteraction();
    EXPECT_EQ(hooks.transform.controller->value(), shown) << "the clamp keeps the first view";
    hooks.transform.controller->setValue(shown * QTransform::fromTranslate(0, 500));
    EXPECT_DOUBLE_EQ(hooks.transform.controller->value().map(pass.layout.canvasRect.topLeft()).y(),
                     90);
}

// The zoom buttons keep the view's centre, and the selected card's title where the author saw
// it: in view below what covers the top, whatever the zoom; a title already out of view is left
// there.
TEST(FlowCanvasLogic, AZoomKeepsTheSelectedTitleInViewBelowWhatCoversTheTop) {
    QObject owner;
    CanvasRecorder recorder;
    FlowCanvasLogic::Hooks hooks = recorder.hooks();
    hooks.transform = node_editing::useFlowCanvasTransform(&owner);
    std::optional<QRectF> title;
    hooks.selectedTitle = [&title] { return title; };
    FlowCanvasLogic logic(hooks);
    FlowCanvasInputs inputs = threeSteps(false);
    inputs.selectedSegmentId = idOf("A");
    logic.setInputs(inputs);
    const QSizeF narrow(350, 560);
    const double covered = 90;
    logic.setCoveredTop(covered);
    const solution_flow::FlowLayoutPass pass = logic.layoutPass(narrow);
    recorder.frame();
    const auto *card = pass.layout.nodeLayouts.find(idOf("A"));
    ASSERT_NE(card, nullptr);
    title = QRectF(card->offset, QSizeF(card->size.width(), 34));
    node_editing::FlowTransformationController *controller = hooks.transform.controller;
    const QTransform opened = controller->value();
    ASSERT_GE(opened.mapRect(*title).top(), covered);

    for (int press = 1; press <= 5; ++press) {
        SCOPED_TRACE(press);
        const double before = controller->value().m11();
        logic.zoomIn();
        const QRectF shown = controller->value().mapRect(*title);
        EXPECT_GT(controller->value().m11(), before);
        EXPECT_GE(shown.top(), covered) << rectText(shown).toStdString();
        EXPECT_LE(shown.bottom(), narrow.height()) << rectText(shown).toStdString();
        EXPECT_GE(shown.left(), 0) << "its start in view: " << rectText(shown).toStdString();
    }
    logic.resetZoom();
    EXPECT_GE(controller->value().mapRect(*title).top(), covered) << "1:1 keeps it too";

    // Panned away under the band: the zoom is the plain one about the centre.
    controller->setValue(opened * QTransform::fromTranslate(0, -400));
    const QTransform away = controller->value();
    ASSERT_LT(away.mapRect(*title).bottom(), covered);
    logic.zoomIn();
    QObject alone;
    const auto plain = node_editing::useFlowCanvasTransform(&alone);
    plain.setCoveredTop(covered);
    plain.controller->setValue(away);
    plain.zoomBy(1.2, pass.layout.focusRect, pass.layout.canvasRect, narrow,
                 {pass.layout.canvasWidth, pass.layout.canvasHeight});
    EXPECT_EQ(controller->value(), plain.controller->value());
}

TEST(FlowCanvasLogic, MetricsAreReportedAfterTheFrameWhenASizeMovesByMoreThanOne) {
    CanvasRecorder recorder;
    FlowCanvasLogic logic(recorder.hooks());
    FlowCanvasInputs inputs = threeSteps(true);
    inputs.hasLayoutMetricsHandler = true;
    logic.setInputs(inputs);
    const QSizeF view(300, 200);

    const auto first = logic.layoutPass(view);
    EXPECT_TRUE(recorder.metrics.isEmpty());
    recorder.frame();
    ASSERT_EQ(recorder.metrics.size(), 1);
    EXPECT_EQ(recorder.metrics.front(),
              rectText(first.layout.focusRect) + QStringLiteral(" in ") +
                  sizeText({first.layout.canvasWidth, first.layout.canvasHeight}));

    logic.reportNodeSize(idOf("A"), {480, 100.75});
    recorder.frame();
    logic.layoutPass(view);
    recorder.frame();
    EXPECT_EQ(recorder.metrics.size(), 1) << "0.75 taller is not worth a report";

    logic.reportNodeSize(idOf("A"), {480, 103});
    recorder.frame();
    logic.layoutPass(view);
    recorder.frame();
    EXPECT_EQ(recorder.metrics.size(), 2);

    // Without a handler nothing is queued for it.
    CanvasRecorder silent;
    FlowCanvasLogic quiet(silent.hooks());
    quiet.setInputs(threeSteps(true));
    quiet.layoutPass(view);
    silent.frame();
    EXPECT_TRUE(silent.metrics.isEmpty());

    using solution_flow::detail::metricsWithinTolerance;
    const QRectF focus(40, 40, 480, 300);
    const QSizeF canvas(600, 420);
    EXPECT_TRUE(metricsWithinTolerance(focus, canvas, focus.translated(30, -12), canvas))
        << "a move alone";
    EXPECT_TRUE(metricsWithinTolerance(focus, canvas, focus.adjusted(0, 0, 1, -1), {601, 419}));
    EXPECT_FALSE(metricsWithinTolerance(focus, canvas, focus.adjusted(0, 0, 1.5, 0), canvas));
    EXPECT_FALSE(metricsWithinTolerance(focus, canvas, focus, {600, 421.5}));
}

TEST(FlowCanvasLogic, SizesOfOneFrameAreStoredOnceAndOnlyWhenTheyDiffer) {
    CanvasRecorder recorder;
    FlowCanvasLogic logic(recorder.hooks());
    logic.setInputs(threeSteps(false));
    logic.reportNodeSize(idOf("A"), {480, 120});
    logic.reportSummarySize(QStringLiteral("A"), {320, 80});
    logic.reportNodeSize(idOf("B"), {480, 90});
    EXPECT_TRUE(logic.nodeSizes().isEmpty()) << "stored after the frame, not during layout";
    EXPECT_EQ(recorder.queue.size(), 1u) << "one flush for the whole frame";
    recorder.frame();
    EXPECT_EQ(recorder.relayouts, 1);
    EXPECT_EQ(logic.nodeSizes().size(), 2);
    EXPECT_EQ(logic.summarySizes().value(QStringLiteral("A")), QSizeF(320, 80));

    logic.reportNodeSize(idOf("A"), {480, 120});
    EXPECT_TRUE(recorder.queue.empty()) << "an equal size schedules nothing";

    logic.reportNodeSize(idOf("A"), {480, 200});
    logic.reportNodeSize(idOf("A"), {480, 120});
    recorder.frame();
    EXPECT_EQ(recorder.relayouts, 1) << "a size that came back within the frame changes nothing";
    EXPECT_EQ(logic.nodeSizes().value(idOf("A")), QSizeF(480, 120));

    // Entries of segments that have gone stay.
    FlowCanvasInputs fewer = threeSteps(false);
    fewer.segments.removeLast();
    logic.setInputs(fewer);
    EXPECT_TRUE(logic.nodeSizes().contains(idOf("B")));
}

TEST(FlowCanvasLogic, ZoomButtonsUseTheLastPassValues) {
    CanvasRecorder recorder;
    FlowCanvasLogic logic(recorder.hooks());
    logic.setInputs(threeSteps(false));
    const auto pass = logic.layoutPass({800, 600});
    recorder.frame();
    recorder.calls.clear();
    logic.zoomIn();
    logic.zoomOut();
    logic.resetZoom();
    logic.fitToScreen();
    logic.clampAfterInteraction();
    EXPECT_EQ(
        recorder.calls,
        (QStringList{QStringLiteral("zoomBy 1.2"), QStringLiteral("zoomBy 0.83333333333333337"),
                     QStringLiteral("zoomTo 1"), centerOf(pass, pass.layout.focusRect, {800, 600}),
                     clampOf(pass, {800, 600})}));
    EXPECT_EQ(pass.maxScale, 2.0);
    EXPECT_GT(pass.minScale, 0.0);
    EXPECT_LE(pass.minScale, 1.0);
}

TEST(FlowCanvasLogic, CardsTakeTitlesByPlaceAndOnlyTheEditorDeletesBesidesTheStem) {
    CanvasRecorder recorder;
    FlowCanvasLogic logic(recorder.hooks());
    FlowCanvasInputs inputs;
    auto stem = logical("S", QStringLiteral("stem-analysis:1"));
    inputs.segments = {stem, logical("A"), logical("B")};
    inputs.edges = chain({"S>A", "A>B"});
    inputs.segmentTitles.insert(idOf("B"), QStringLiteral("第2步 (分支1)"));
    logic.setInputs(inputs);
    EXPECT_EQ(logic.titleOf(0), QStringLiteral("第1步"));
    EXPECT_EQ(logic.titleOf(1), QStringLiteral("第2步"));
    EXPECT_EQ(logic.titleOf(2), QStringLiteral("第2步 (分支1)"));
    EXPECT_TRUE(logic.isStemAnalysis(*stem));
    EXPECT_FALSE(logic.canDelete(*stem));
    EXPECT_TRUE(logic.canDelete(*inputs.segments[1]));
    EXPECT_TRUE(logic.canSelectSegments());
    EXPECT_EQ(logic.canvasFlow()->scopeRefId, QStringLiteral("solution-flow-canvas"));
    EXPECT_FALSE(logic.canvasFlow()->stepSummaries.has_value());
    EXPECT_FALSE(logic.canvasFlow()->propositionLedger.has_value());

    FlowCanvasInputs single;
    single.segments = {logical("A")};
    logic.setInputs(single);
    EXPECT_FALSE(logic.canDelete(*single.segments[0])) << "a lone segment stays";

    inputs.readOnly = true;
    logic.setInputs(inputs);
    EXPECT_FALSE(logic.canDelete(*inputs.segments[1]));
    EXPECT_FALSE(logic.canSelectSegments());
    EXPECT_FALSE(logic.allowAddSummary());

    // A step without a summary record shows an empty one.
    inputs.stepSummaries = {flow_fixture::summary(QStringLiteral("A"), QStringLiteral("x"))};
    logic.setInputs(inputs);
    EXPECT_EQ(logic.summaryForStep(QStringLiteral("A")), inputs.stepSummaries.front());
    const auto empty = logic.summaryForStep(QStringLiteral("B"));
    EXPECT_EQ(empty->stepKey, QStringLiteral("B"));
    EXPECT_FALSE(empty->summaryDelta);
}

class KeyedBuilder : public rich_text::EmbedBuilder {
public:
    explicit KeyedBuilder(std::string key)
        : key_(std::move(key)) {}
    std::string key() const override { return key_; }
    std::unique_ptr<rich_text::EmbedView> build(const rich_text::EmbedContext &) const override {
        return nullptr;
    }

private:
    std::string key_;
};

TEST(FlowCanvasLogic, APropositionBuilderIsAppendedUnlessOneIsGiven) {
    CanvasRecorder recorder;
    FlowCanvasLogic logic(recorder.hooks());
    FlowCanvasInputs inputs = threeSteps(true);
    const auto math = std::make_shared<KeyedBuilder>("math");
    inputs.embedBuilders = {math};
    logic.setInputs(inputs);
    ASSERT_EQ(logic.effectiveEmbedBuilders().size(), 2u);
    EXPECT_EQ(logic.effectiveEmbedBuilders()[0], math);
    const auto appended = logic.effectiveEmbedBuilders()[1];
    EXPECT_EQ(appended->key(), "proposition");

    logic.setInputs(inputs);
    EXPECT_EQ(logic.effectiveEmbedBuilders()[1], appended) << "kept while nothing changed";
    const auto flow = logic.canvasFlow();
    inputs.edges = chain({"A>B"});
    logic.setInputs(inputs);
    EXPECT_NE(logic.canvasFlow(), flow);
    EXPECT_NE(logic.effectiveEmbedBuilders()[1], appended) << "rebuilt for the new flow";

    const auto own = std::make_shared<KeyedBuilder>("proposition");
    inputs.embedBuilders = {math, own};
    logic.setInputs(inputs);
    EXPECT_EQ(logic.effectiveEmbedBuilders(), inputs.embedBuilders);
}

TEST(FlowToolbarTarget, FourCasesWithTheirHints) {
    FlowCanvasInputs inputs;
    inputs.segments = {logical("S", QStringLiteral("stem-analysis:1")),
                       logical("A", QStringLiteral("X")), logical("B", QStringLiteral("X")),
                       logical("C", QStringLiteral("Y"))};
    const QHash<QUuid, int> bLast{{idOf("A"), 1}, {idOf("B"), 0}};
    const QHash<QUuid, int> allOut{{idOf("A"), 1}, {idOf("B"), 2}};
    const QString pick = QStringLiteral("点击环节选中，然后再进行后续操作。");
    const QString fromSummary = QStringLiteral("当前将从该汇总对应步骤继续向后插入下一步。");
    const QString stemOnly = QStringLiteral("题干命题解析是一切推导的起点，只能继续插入下一步。");
    const QString both = QStringLiteral(
        "\"插入下一步\"在当前步骤后新增独立步骤；\"添加并列环节\"在当前步骤内追加并列环节。");
    struct Row {
        const char *name;
        std::optional<QUuid> segment;
        std::optional<QString> summary;
        bool stem;
        QHash<QUuid, int> outDegrees;
        std::optional<QUuid> target;
        bool parallel;
        QString hint;
    };
    const Row rows[] = {
        {"nothing selected", {}, {}, false, bLast, {}, false, pick},
        {"a summary: the step's segment without successors",
         {},
         QStringLiteral("X"),
         false,
         bLast,
         idOf("B"),
         false,
         fromSummary},
        {"a summary whose segments all lead on: the first",
         {},
         QStringLiteral("X"),
         false,
         allOut,
         idOf("A"),
         false,
         fromSummary},
        {"a summary whose step lost its segments",
         {},
         QStringLiteral("gone"),
         false,
         bLast,
         {},
         false,
         fromSummary},
        {"the stem", idOf("S"), {}, true, bLast, idOf("S"), false, stemOnly},
        {"another segment, a summary selected too", idOf("A"), QStringLiteral("Y"), false, bLast,
         idOf("A"), true, both},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        inputs.selectedSegmentId = row.segment;
        inputs.selectedSummaryStepKey = row.summary;
        inputs.stemSelected = row.stem;
        inputs.outDegrees = row.outDegrees;
        const auto target = solution_flow::flowToolbarTarget(inputs);
        EXPECT_EQ(target.targetSegmentId, row.target);
        EXPECT_EQ(target.canAddParallel, row.parallel);
        EXPECT_EQ(target.hint, row.hint);
    }
}

}  // namespace
}  // namespace solution_flow_test
