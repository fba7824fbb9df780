// The flow canvas as a widget on the offscreen platform: what readers and the editor may tap,
// the wheel that zooms only when zoom is on and otherwise scrolls the page around the canvas,
// the editor keeping the author's view while readers fit again, summary cards that are one tap
// target, the overlay that follows the transform; and the gallery PNGs.

#include "lib/rich_text/editor/document_item.h"
#include "services/node_editing/flow_fixture.h"
#include "services/node_editing/solution_flow/flow_canvas_transform.h"
#include "shared/solution_flow/canvas/flow_node_card.h"
#include "shared/solution_flow/canvas/step_summary_card.h"
#include "shared/solution_flow/flow_widget_fixture.h"
#include "shared/solution_flow/proposition_embed.h"
#include "shared/solution_flow/solution_flow_canvas.h"
#include "support/widget_rendering.h"

#include <QMouseEvent>
#include <QNativeGestureEvent>
#include <QPointingDevice>
#include <QScrollArea>
#include <QScrollBar>

#include <functional>
#include <map>

namespace solution_flow_test {
namespace {

using flow_fixture::chain;
using flow_fixture::idOf;
using flow_fixture::logical;
using solution_flow::SolutionFlowCanvas;
using solution_flow::SolutionFlowCanvasOptions;

// A title delta of one line of text.
QString canvasDelta(const QString &text) {
    return QStringLiteral("[{\"insert\":\"%1\\n\"}]").arg(text);
}

double scaleOf(const QTransform &matrix) {
    return node_editing::detail::largestAxisScale(matrix);
}

class SolutionFlowCanvasTest : public FlowWidgetWindow {
protected:
    SolutionFlowCanvasOptions twoSteps(bool reader) {
        SolutionFlowCanvasOptions options;
        options.inputs.segments = {logical("S1"), logical("S2")};
        options.inputs.edges = chain({"S1>S2"});
        options.inputs.outDegrees = {{idOf("S1"), 1}};
        options.inputs.inDegrees = {{idOf("S2"), 1}};
        options.inputs.readOnly = reader;
        options.inputs.recenterOnLayoutChange = reader;
        options.inputs.wheelZoomEnabled = !reader;
        options.onSelectSegment = [this](const QUuid &id) {
            calls << QStringLiteral("select ") + flow_fixture::nameOf(id);
        };
        options.onRemoveSegment = [this](const QUuid &id) {
            calls << QStringLiteral("remove ") + flow_fixture::nameOf(id);
        };
        options.onAddSummary = [this](const QString &key) {
            calls << QStringLiteral("add summary ") + key;
        };
        options.onSelectSummary = [this](const QString &key) {
            calls << QStringLiteral("select summary ") + key;
        };
        options.onInsertSegment = [this](const QUuid &id, bool asBranch, bool narrative) {
            calls << QStringLiteral("insert %1 %2 %3")
                         .arg(flow_fixture::nameOf(id))
                         .arg(asBranch)
                         .arg(narrative);
        };
        return options;
    }

    SolutionFlowCanvas *showCanvas(SolutionFlowCanvasOptions options,
                                   ui::Brightness brightness = ui::Brightness::light,
                                   QSize size = {720, 560}) {
        QVBoxLayout *column = showWindow(brightness, size);
        canvas = new SolutionFlowCanvas(std::move(options), window.get());
        column->addWidget(canvas);
        settle();
        return canvas;
    }

    // Measurements, layout passes and fitting run until nothing is left to do.
    void settle() {
        for (int round = 0; round < 8; ++round)
            test_support::drainEvents();
    }

    void clickCanvas(const QPointF &canvasPoint) {
        QTest::mouseClick(canvas->surface(), Qt::LeftButton, {},
                          canvas->toSurface(canvasPoint).toPoint());
        test_support::drainEvents();
    }

    QPointF cardPoint(const QString &name) {
        const auto *card = canvas->cardFor(idOf(name));
        EXPECT_NE(card, nullptr) << name.toStdString();
        return card ? card->bodyRect().center() : QPointF();
    }

    void wheel(QWidget *target, int notches) { spontaneousWheel(target, notches); }

    // A point of the surface's left half over the grid alone: no card, its margin or an
    // add-summary button under it.
    std::optional<QPointF> gridPoint() const {
        const QTransform back = canvas->transform().inverted();
        const QSize size = canvas->surface()->size();
        for (int y = 20; y < size.height() - 20; y += 20) {
            for (int x = 8; x < size.width() / 2; x += 20) {
                const QPointF onCanvas = back.map(QPointF(x, y));
                bool covered = false;
                for (const auto *card : canvas->cards())
                    covered = covered || card->rect().adjusted(-24, -24, 24, 24).contains(onCanvas);
                for (const auto &segment : canvas->options().inputs.segments)
                    if (const auto rect = canvas->addSummaryButtonRect(*segment->stepKey))
                        covered = covered || rect->contains(onCanvas);
                if (!covered)
                    return QPointF(x, y);
            }
        }
        return std::nullopt;
    }

    // A press, two moves and a release on the surface.
    void drag(const QPointF &from, const QPointF &by) {
        QWidget *surface = canvas->surface();
        const auto send = [surface](QEvent::Type type, const QPointF &at,
                                    Qt::MouseButtons buttons) {
            QMouseEvent event(type, at, surface->mapToGlobal(at), Qt::LeftButton, buttons,
                              Qt::NoModifier);
            QApplication::sendEvent(surface, &event);
        };
        send(QEvent::MouseButtonPress, from, Qt::LeftButton);
        send(QEvent::MouseMove, from + by / 2, Qt::LeftButton);
        send(QEvent::MouseMove, from + by, Qt::LeftButton);
        send(QEvent::MouseButtonRelease, from + by, Qt::NoButton);
        test_support::drainEvents();
    }

    SolutionFlowCanvas *canvas = nullptr;
    QStringList calls;
};

TEST_F(SolutionFlowCanvasTest, AReaderHasNoToolbarButtonsOrDeletesAndItsCardTapsSelectNothing) {
    auto options = twoSteps(true);
    options.inputs.stepSummaries = {flow_fixture::summary("S1", canvasDelta("小结"))};
    showCanvas(options);
    EXPECT_EQ(canvas->toolbar(), nullptr);
    EXPECT_FALSE(canvas->addSummaryButtonRect(QStringLiteral("S2")));
    ASSERT_EQ(canvas->cards().size(), 2u);
    for (auto *card : canvas->cards())
        EXPECT_FALSE(card->deleteGlyphRect());
    // The learner passes no titles: cards are named by their place.
    EXPECT_TRUE(canvas->cardFor(idOf("S1"))->headerText().startsWith(QStringLiteral("第1步")));
    EXPECT_TRUE(canvas->cardFor(idOf("S2"))->headerText().startsWith(QStringLiteral("第2步")));

    clickCanvas(cardPoint("S1"));
    EXPECT_TRUE(calls.isEmpty()) << calls.join(", ").toStdString();

    // A summary card answers whenever its handler is given, a press on its text included.
    auto *summary = canvas->summaryCardFor(QStringLiteral("S1"));
    ASSERT_NE(summary, nullptr);
    ASSERT_NE(summary->textItem(), nullptr);
    clickCanvas(summary->rect().center() + QPointF(0, summary->rect().height() / 4));
    EXPECT_EQ(calls, QStringList{QStringLiteral("select summary S1")});

    calls.clear();
    options.onSelectSummary = nullptr;
    canvas->setOptions(options);
    settle();
    clickCanvas(canvas->summaryCardFor(QStringLiteral("S1"))->rect().center());
    EXPECT_TRUE(calls.isEmpty());
}

// The help glyph drawn after a summary card's title opens the summary's help, on a reader's
// canvas too, and does not select the card; the rest of the card still does.
TEST_F(SolutionFlowCanvasTest, TheSummaryCardsHelpGlyphOpensTheSummaryHelp) {
    auto options = twoSteps(true);
    options.inputs.stepSummaries = {flow_fixture::summary("S1", canvasDelta("小结"))};
    showCanvas(options);
    auto *summary = canvas->summaryCardFor(QStringLiteral("S1"));
    ASSERT_NE(summary, nullptr);
    const QRectF help = summary->helpRect();
    ASSERT_TRUE(summary->rect().contains(help));

    clickCanvas(help.center());
    const auto openDialogs = [this] {
        QList<ui::Dialog *> open;
        for (auto *dialog : window->findChildren<ui::Dialog *>())
            if (!dialog->isFinished())
                open.append(dialog);
        return open;
    };
    auto dialogs = openDialogs();
    ASSERT_EQ(dialogs.size(), 1);
    EXPECT_EQ(dialogs.first()->titleLabel()->text(), QStringLiteral("结论汇总与本步结论的区别"));
    EXPECT_TRUE(calls.isEmpty()) << calls.join(", ").toStdString();
    dialogs.first()->dismiss();
    test_support::drainEvents();

    clickCanvas(summary->rect().center() + QPointF(0, summary->rect().height() / 4));
    EXPECT_TRUE(openDialogs().isEmpty());
    EXPECT_EQ(calls, QStringList{QStringLiteral("select summary S1")});
}

// A pinch on a canvas with zoom scales it about the fingers and the painted cards with it; a
// canvas without zoom keeps its scale.
TEST_F(SolutionFlowCanvasTest, APinchZoomsACanvasWithZoomAndNoOther) {
    for (const bool zooms : {true, false}) {
        SCOPED_TRACE(zooms ? "with zoom" : "without zoom");
        auto options = twoSteps(true);
        options.inputs.wheelZoomEnabled = zooms;
        showCanvas(options);
        const double before = scaleOf(canvas->transform());
        const QImage shownBefore = test_support::renderWidget(canvas->surface());
        const QPointF at(canvas->surface()->width() / 2.0, canvas->surface()->height() / 2.0);
        const QPointF pinned = canvas->transform().inverted().map(at);
        const auto pinch = [&](Qt::NativeGestureType type, double value) {
            QNativeGestureEvent event(type, QPointingDevice::primaryPointingDevice(), 2, at, at,
                                      canvas->surface()->mapToGlobal(at), value, QPointF());
            QApplication::sendEvent(canvas->surface(), &event);
        };
        pinch(Qt::BeginNativeGesture, 0);
        pinch(Qt::ZoomNativeGesture, 0.25);
        pinch(Qt::EndNativeGesture, 0);
        settle();
        const double after = scaleOf(canvas->transform());
        if (zooms) {
            EXPECT_NEAR(after, before * 1.25, 1e-6);
            // The point under the fingers stays under them.
            const QPointF back = canvas->transform().map(pinned);
            EXPECT_NEAR(back.x(), at.x(), 0.5);
            EXPECT_NEAR(back.y(), at.y(), 0.5);
            EXPECT_NE(test_support::renderWidget(canvas->surface()), shownBefore);
        } else {
            EXPECT_DOUBLE_EQ(after, before);
        }
    }
}

TEST_F(SolutionFlowCanvasTest, TheEditorSelectsDeletesAddsSummariesAndInsertsFromItsToolbar) {
    auto options = twoSteps(false);
    options.inputs.selectedSegmentId = idOf("S2");
    showCanvas(options);
    ASSERT_NE(canvas->toolbar(), nullptr);
    EXPECT_TRUE(canvas->toolbar()->insertNextButton()->isEnabled());
    EXPECT_TRUE(canvas->toolbar()->addParallelButton()->isVisible());

    clickCanvas(cardPoint("S1"));
    const auto glyph = canvas->cardFor(idOf("S2"))->deleteGlyphRect();
    ASSERT_TRUE(glyph);
    clickCanvas(glyph->center());
    const auto button = canvas->addSummaryButtonRect(QStringLiteral("S1"));
    ASSERT_TRUE(button);
    clickCanvas(button->center());
    QTest::mouseClick(canvas->toolbar()->insertNextButton(), Qt::LeftButton);
    test_support::drainEvents();
    ASSERT_NE(visibleButton(QStringLiteral("叙述环节")), nullptr);
    QTest::mouseClick(visibleButton(QStringLiteral("叙述环节")), Qt::LeftButton);
    test_support::drainEvents();
    EXPECT_EQ(calls,
              (QStringList{QStringLiteral("select S1"), QStringLiteral("remove S2"),
                           QStringLiteral("add summary S1"), QStringLiteral("insert S2 0 1")}));

    // With one segment left no card may be deleted; without onAddSummary no buttons.
    options.inputs.segments = {logical("S1")};
    options.inputs.edges = {};
    options.inputs.selectedSegmentId.reset();
    options.onAddSummary = nullptr;
    canvas->setOptions(options);
    settle();
    EXPECT_FALSE(canvas->cardFor(idOf("S1"))->deleteGlyphRect());
    EXPECT_FALSE(canvas->addSummaryButtonRect(QStringLiteral("S1")));
    EXPECT_FALSE(canvas->toolbar()->insertNextButton()->isEnabled());
    EXPECT_EQ(canvas->toolbar()->hintLabel()->text(),
              QStringLiteral("点击环节选中，然后再进行后续操作。"));
}

TEST_F(SolutionFlowCanvasTest, TheWheelScrollsTheEnclosingPageUnlessZoomIsOn) {
    for (const bool zoom : {false, true}) {
        SCOPED_TRACE(zoom ? "zoom on" : "zoom off");
        QVBoxLayout *column = showWindow(ui::Brightness::light, {600, 400});
        auto *area = new QScrollArea(window.get());
        auto *page = new QWidget;
        auto *pageColumn = new QVBoxLayout(page);
        auto options = twoSteps(true);
        options.inputs.wheelZoomEnabled = zoom;
        canvas = new SolutionFlowCanvas(options, page);
        canvas->setFixedHeight(300);
        pageColumn->addWidget(canvas);
        pageColumn->addSpacing(1200);
        area->setWidget(page);
        area->setWidgetResizable(true);
        column->addWidget(area);
        settle();
        area->verticalScrollBar()->setValue(0);
        test_support::drainEvents();
        const double scaleBefore = scaleOf(canvas->transform());

        ASSERT_GT(area->verticalScrollBar()->maximum(), 0);
        wheel(canvas->surface(), zoom ? 2 : -2);
        if (zoom) {
            EXPECT_EQ(area->verticalScrollBar()->value(), 0);
            EXPECT_GT(scaleOf(canvas->transform()), scaleBefore);
        } else {
            EXPECT_GT(area->verticalScrollBar()->value(), 0);
            EXPECT_DOUBLE_EQ(scaleOf(canvas->transform()), scaleBefore);
        }
    }
}

// The author's zoom survives an insertion and a resize (clamped to the canvas); a reader fits
// the flow again after each.
TEST_F(SolutionFlowCanvasTest, TheEditorKeepsItsViewWhileAReaderFitsAgain) {
    for (const bool reader : {false, true}) {
        SCOPED_TRACE(reader ? "reader" : "editor");
        auto options = twoSteps(reader);
        options.inputs.wheelZoomEnabled = true;
        showCanvas(options);
        const double fitted = scaleOf(canvas->transform());
        ASSERT_GT(fitted, 0);
        wheel(canvas->surface(), 3);
        const double zoomed = scaleOf(canvas->transform());
        ASSERT_GT(zoomed, fitted * 1.2);
        // Then the view is dragged from a place over the grid.
        const auto from = gridPoint();
        ASSERT_TRUE(from);
        const QTransform beforePan = canvas->transform();
        drag(*from, QPointF(-30, -50));
        const QTransform panned = canvas->transform();
        ASSERT_NE(panned, beforePan) << "the drag moved the view";

        options.inputs.segments.append(logical("S3"));
        options.inputs.edges = chain({"S1>S2", "S2>S3"});
        canvas->setOptions(options);
        settle();
        if (reader) {
            EXPECT_LT(scaleOf(canvas->transform()), zoomed * 0.95);
        } else {
            EXPECT_DOUBLE_EQ(scaleOf(canvas->transform()), zoomed);
            EXPECT_EQ(canvas->transform(), panned) << "the pan is kept too";
        }

        wheel(canvas->surface(), 3);
        const double zoomedAgain = scaleOf(canvas->transform());
        window->resize(760, 600);
        settle();
        if (reader) {
            EXPECT_LT(scaleOf(canvas->transform()), zoomedAgain * 0.95);
        } else {
            EXPECT_DOUBLE_EQ(scaleOf(canvas->transform()), zoomedAgain);
        }
    }
}

// A new card is asked into view as the page asks after an insertion. The editor waits until
// the card has been measured and then centres it; a reader centres the unmeasured card at once.
TEST_F(SolutionFlowCanvasTest, AFocusRequestWaitsForTheCardsMeasurementOnlyInTheEditor) {
    const QStringList before{"S1", "S2", "S3", "S4", "S5", "S6", "S7"};
    for (const bool reader : {false, true}) {
        SCOPED_TRACE(reader ? "reader" : "editor");
        auto options = twoSteps(reader);
        options.inputs.segments.clear();
        for (const QString &name : before)
            options.inputs.segments.append(logical(name));
        options.inputs.edges = chain({"S1>S2", "S2>S3", "S3>S4", "S4>S5", "S5>S6", "S6>S7"});
        showCanvas(options);
        const QUuid added = idOf("N");
        ASSERT_EQ(canvas->logic().nodeSizes().size(), before.size());

        // Whether the new card was measured, and centred, at each move of the view.
        struct Move {
            bool measured;
            bool centred;
        };
        std::vector<Move> moves;
        auto centred = [&] {
            // Where the canvas's current layout places it, its estimated size until measured.
            const auto *placed = canvas->flowLayout().nodeLayouts.find(added);
            if (!placed)
                return false;
            const QPointF centre =
                canvas->transform().mapRect(QRectF(placed->offset, placed->size)).center();
            return std::abs(centre.y() - canvas->surface()->height() / 2.0) < 1.5;
        };
        QObject::connect(canvas, &SolutionFlowCanvas::transformChanged, canvas, [&] {
            moves.push_back({canvas->logic().nodeSizes().contains(added), centred()});
        });

        options.inputs.segments.insert(2, logical("N"));
        options.inputs.edges = chain({"S1>S2", "S2>N", "N>S3", "S3>S4", "S4>S5", "S5>S6", "S6>S7"});
        options.inputs.focusSegmentId = added;
        canvas->setOptions(options);
        ASSERT_NE(canvas->cardFor(added), nullptr);
        EXPECT_FALSE(canvas->logic().nodeSizes().contains(added));
        EXPECT_EQ(canvas->logic().pendingFocusSegmentId().has_value(), !reader)
            << "the editor keeps the request until the card is measured";
        EXPECT_FALSE(centred());
        settle();

        ASSERT_FALSE(moves.empty());
        EXPECT_FALSE(canvas->logic().pendingFocusSegmentId());
        if (reader) {
            EXPECT_FALSE(moves.front().measured);
            EXPECT_TRUE(moves.front().centred) << "the reader centres its first guess";
        } else {
            for (const Move &move : moves)
                EXPECT_TRUE(move.measured || !move.centred) << "centred on an unmeasured guess";
            EXPECT_TRUE(moves.back().measured);
            EXPECT_TRUE(centred());
        }
    }
}

// A reader fits again after every layout change; while it is asked to show a card, that card
// is what it fits, so neither the cards measured after the request nor a resize take it out of
// view. Once the request is withdrawn, the next change fits the whole flow again.
TEST_F(SolutionFlowCanvasTest, AReaderKeepsItsFocusedCardInViewThroughLaterLayouts) {
    const QStringList names{"S1", "S2", "S3", "S4", "S5", "S6", "S7"};
    auto options = twoSteps(true);
    options.inputs.segments.clear();
    for (const QString &name : names)
        options.inputs.segments.append(logical(name));
    options.inputs.edges = chain({"S1>S2", "S2>S3", "S3>S4", "S4>S5", "S5>S6", "S6>S7"});
    options.inputs.focusSegmentId = idOf("S7");
    auto inView = [&](const QString &name) {
        const auto *placed = canvas->flowLayout().nodeLayouts.find(idOf(name));
        if (!placed)
            return false;
        const QRectF shown = canvas->transform().mapRect(QRectF(placed->offset, placed->size));
        return QRectF(canvas->surface()->rect()).contains(shown);
    };

    // Asked before any card was measured: every measurement that follows is a layout change.
    showCanvas(options);
    ASSERT_EQ(canvas->logic().nodeSizes().size(), names.size());
    EXPECT_TRUE(inView("S7"));
    EXPECT_FALSE(inView("S1")) << "the flow is too tall to be shown whole";

    window->resize(760, 600);
    settle();
    EXPECT_TRUE(inView("S7"));

    options.inputs.focusSegmentId.reset();
    canvas->setOptions(options);
    window->resize(720, 560);
    settle();
    EXPECT_TRUE(inView("S4"));
    EXPECT_FALSE(inView("S7"));
}

TEST_F(SolutionFlowCanvasTest, MeasuredSizesSettleTheLayoutAndTheOverlayFollowsTheTransform) {
    auto options = twoSteps(true);
    options.inputs.wheelZoomEnabled = true;
    options.inputs.stepSummaries = {flow_fixture::summary("S2", canvasDelta("   "))};
    QSizeF overlaySize;
    options.overlayBuilder = [&](QWidget *parent, QSizeF canvasSize) {
        overlaySize = canvasSize;
        auto *layer = new QWidget(parent);
        layer->setObjectName(QStringLiteral("layer"));
        layer->setAttribute(Qt::WA_TransparentForMouseEvents);
        return layer;
    };
    int transformChanges = 0;
    showCanvas(options);
    QObject::connect(canvas, &SolutionFlowCanvas::transformChanged, [&] { ++transformChanges; });

    // Every card and the summary were measured, and the layout took their sizes.
    EXPECT_EQ(canvas->logic().nodeSizes().size(), 2);
    EXPECT_EQ(canvas->logic().summarySizes().size(), 1);
    for (auto *card : canvas->cards())
        EXPECT_EQ(canvas->flowLayout().nodeLayouts.find(card->inputs().segment->id)->size.height(),
                  card->size().height());
    // A summary of spaces reads as none.
    auto *summary = canvas->summaryCardFor(QStringLiteral("S2"));
    ASSERT_NE(summary, nullptr);
    EXPECT_EQ(summary->textItem(), nullptr);
    EXPECT_EQ(summary->emptyText(), QStringLiteral("（此步骤暂无结论汇总）"));

    ASSERT_NE(canvas->overlay(), nullptr);
    EXPECT_EQ(canvas->overlay()->geometry(), canvas->surface()->rect());
    EXPECT_GT(overlaySize.height(), 0);
    wheel(canvas->surface(), 1);
    EXPECT_GE(transformChanges, 1);
    // The zoom buttons stay 16 from the canvas's right and bottom edges, beside the surface
    // that shows the cards, never over it.
    const QRect zoom(canvas->zoomControls()->mapTo(canvas, QPoint()),
                     canvas->zoomControls()->size());
    const QRect surface(canvas->surface()->mapTo(canvas, QPoint()), canvas->surface()->size());
    EXPECT_EQ(canvas->width() - zoom.right() - 1, SolutionFlowCanvas::zoomControlsInset);
    EXPECT_EQ(canvas->height() - zoom.bottom() - 1, SolutionFlowCanvas::zoomControlsInset);
    EXPECT_EQ(zoom.left() - surface.right() - 1, SolutionFlowCanvas::zoomGutterGap);
}

TEST_F(SolutionFlowCanvasTest, AFlowWithoutSegmentsShowsOnlyTheGridZoomAndToolbar) {
    SolutionFlowCanvasOptions options;
    showCanvas(options);
    EXPECT_TRUE(canvas->cards().empty());
    EXPECT_NE(canvas->toolbar(), nullptr);
    EXPECT_TRUE(canvas->zoomControls()->isVisible());
}

// Edges that stored data may hold, whatever made them: every card still shows and is measured,
// for the editor and for readers.
TEST_F(SolutionFlowCanvasTest, StrayRepeatedAndCyclicEdgesStillShowEveryCard) {
    using flow_fixture::edge;
    const struct {
        const char *name;
        QList<node_editing::EdgePtr> edges;
    } rows[] = {
        {"to and from a missing segment", {edge("S1", "gone"), edge("gone", "S2")}},
        {"repeated", {edge("S1", "S2"), edge("S1", "S2"), edge("S2", "S3")}},
        {"a cycle", chain({"S1>S2", "S2>S3", "S3>S1"})},
        {"a self loop and no other", {edge("S2", "S2")}},
    };
    for (const auto &row : rows) {
        for (const bool reader : {false, true}) {
            SCOPED_TRACE(testing::Message() << row.name << (reader ? ", reader" : ", editor"));
            auto options = twoSteps(reader);
            options.inputs.segments = {logical("S1"), logical("S2"), logical("S3")};
            options.inputs.edges = row.edges;
            showCanvas(options);
            ASSERT_EQ(canvas->cards().size(), 3u);
            EXPECT_EQ(canvas->logic().nodeSizes().size(), 3);
            for (const QString name : {"S1", "S2", "S3"}) {
                const auto *placed = canvas->flowLayout().nodeLayouts.find(idOf(name));
                ASSERT_NE(placed, nullptr) << name.toStdString();
                EXPECT_GT(placed->size.height(), 0);
            }
        }
    }
}

// Sizes reach the canvas during layout: the first always, then only a change of either side; a
// new handler keeps the size last reported.
TEST(SummaryMeasureWrapper, ReportsTheFirstSizeAndThenOnlyChanges) {
    QList<QSizeF> reported;
    solution_flow::detail::SummaryMeasureWrapper wrapper(
        [&](const QSizeF &size) { reported.append(size); });
    wrapper.performLayout({320, 80});
    wrapper.performLayout({320, 80});
    wrapper.performLayout({320, 96});
    wrapper.setOnSizeChanged([&](const QSizeF &size) { reported.append(size * 10); });
    wrapper.performLayout({320, 96});
    wrapper.performLayout({300, 96});
    EXPECT_EQ(reported, (QList<QSizeF>{{320, 80}, {320, 96}, {3000, 960}}));
}

// A long flow: every card is measured and laid out, but only the cards the view paints hold
// their text items (a text edit each), so the cost follows the screen, not the flow. A resize
// makes none for cards out of view; a drag to another part of the flow brings the items of the
// cards it shows, and the window draws their texts there.
TEST_F(SolutionFlowCanvasTest, ALongFlowHoldsTextItemsOnlyForTheCardsInView) {
    constexpr int steps = 2000;
    auto options = twoSteps(false);
    options.inputs.segments.clear();
    options.inputs.edges.clear();
    options.inputs.inDegrees.clear();
    options.inputs.outDegrees.clear();
    const auto name = [](int step) { return QStringLiteral("L%1").arg(step); };
    for (int step = 0; step < steps; ++step) {
        auto segment = logical(name(step));
        segment->derivationDelta = canvasDelta(QStringLiteral("第%1步的推导").arg(step));
        options.inputs.segments.append(segment);
        if (step > 0) {
            options.inputs.edges.append(flow_fixture::edge(name(step - 1), name(step)));
            options.inputs.outDegrees.insert(idOf(name(step - 1)), 1);
            options.inputs.inDegrees.insert(idOf(name(step)), 1);
        }
    }
    // The editor opens on a card half-way down.
    options.inputs.focusSegmentId = idOf(name(steps / 2));
    showCanvas(options);
    const QSize surfaceSize = canvas->surface()->size();

    // The cards holding items lie in the view or within one view of it; the rest hold none.
    const auto checkItemsFollowTheView = [&](const char *when) {
        SCOPED_TRACE(when);
        test_support::renderWidget(window.get());
        const QRectF view =
            canvas->transform().inverted().mapRect(QRectF(canvas->surface()->rect()));
        const double margin = std::max(view.width(), view.height());
        const QRectF kept = view.adjusted(-margin, -margin, margin, margin);
        int holding = 0;
        int shown = 0;
        QStringList far;
        for (const auto *card : canvas->cards()) {
            shown += card->rect().intersects(view) ? 1 : 0;
            if (card->documentItemCount() == 0)
                continue;
            ++holding;
            if (!card->rect().intersects(kept))
                far.append(flow_fixture::nameOf(card->inputs().segment->id));
        }
        EXPECT_TRUE(far.isEmpty())
            << far.size() << " far cards hold items, " << far.mid(0, 5).join(' ').toStdString();
        EXPECT_GT(shown, 0);
        EXPECT_GE(holding, shown);
        EXPECT_LT(holding, steps / 20);
    };

    ASSERT_EQ(canvas->cards().size(), std::size_t(steps));
    EXPECT_EQ(canvas->logic().nodeSizes().size(), steps);
    EXPECT_GT(canvas->cardFor(idOf(name(steps / 2)))->documentItemCount(), 0);
    checkItemsFollowTheView("opened");

    window->resize(surfaceSize.width() + 200, surfaceSize.height() + 160);
    settle();
    checkItemsFollowTheView("resized");

    // Dragged up by three views from a place beside the cards: later cards come into view.
    const QPointF from(4, canvas->surface()->height() / 2.0);
    for (const auto *card : canvas->cards())
        ASSERT_FALSE(card->rect().contains(canvas->transform().inverted().map(from)));
    const QRectF before = canvas->transform().inverted().mapRect(QRectF(canvas->surface()->rect()));
    for (int drags = 0; drags < 3; ++drags)
        drag(from, QPointF(0, -canvas->surface()->height() + 8.0));
    const QRectF after = canvas->transform().inverted().mapRect(QRectF(canvas->surface()->rect()));
    ASSERT_GT(after.top(), before.bottom());
    checkItemsFollowTheView("dragged");

    // The card at the middle of the view draws its derivation: dark text pixels in its area.
    const auto cards = canvas->cards();
    const auto middle = std::find_if(cards.begin(), cards.end(), [&](const auto *card) {
        return card->rect().intersects(after) &&
               card->body()->areaRect(solution_flow::NarrativeField::derivation) &&
               after.contains(card->rect());
    });
    ASSERT_NE(middle, cards.end());
    EXPECT_FALSE((*middle)->rect().intersects(before));
    EXPECT_GT((*middle)->documentItemCount(), 0);
    const QRectF area =
        canvas->transform().mapRect((*middle)
                                        ->body()
                                        ->areaRect(solution_flow::NarrativeField::derivation)
                                        ->translated((*middle)->bodyRect().topLeft()));
    const QImage image = test_support::renderWidget(canvas->surface());
    const QColor ink = ui::themeFor(ui::PaletteName::zinc, ui::Brightness::light).foreground;
    int inked = 0;
    for (int y = int(area.top() * 2); y < int(area.bottom() * 2); ++y)
        for (int x = int(area.left() * 2); x < int(area.right() * 2); ++x)
            inked += qGray(image.pixel(x, y)) < (qGray(ink.rgb()) + 255) / 2 ? 1 : 0;
    EXPECT_GT(inked, 20);
}

// What a widget was asked to repaint while it watched.
class PaintedRegion : public QObject {
public:
    explicit PaintedRegion(QWidget *watched)
        : watched_(watched) {
        watched->installEventFilter(this);
    }
    ~PaintedRegion() override { watched_->removeEventFilter(this); }

    QRegion region;

protected:
    bool eventFilter(QObject *, QEvent *event) override {
        if (event->type() == QEvent::Paint)
            region += static_cast<QPaintEvent *>(event)->region();
        return false;
    }

private:
    QWidget *watched_;
};

// A key typed into a segment replaces its record and nothing else: only its card takes the new
// record and shows the new text, with no layout pass over the flow, while an edit that moves
// the layout or that every card reads still makes one.
TEST_F(SolutionFlowCanvasTest, AReplacedRecordUpdatesItsCardAloneUnlessTheLayoutReadsTheChange) {
    constexpr int steps = 30;
    auto options = twoSteps(false);
    options.inputs.segments.clear();
    options.inputs.edges.clear();
    options.inputs.inDegrees.clear();
    options.inputs.outDegrees.clear();
    const auto name = [](int step) { return QStringLiteral("K%1").arg(step); };
    for (int step = 0; step < steps; ++step) {
        auto segment = logical(name(step));
        segment->derivationDelta = canvasDelta(QStringLiteral("推导%1").arg(step));
        options.inputs.segments.append(segment);
        if (step > 0) {
            options.inputs.edges.append(flow_fixture::edge(name(step - 1), name(step)));
            options.inputs.outDegrees.insert(idOf(name(step - 1)), 1);
            options.inputs.inDegrees.insert(idOf(name(step)), 1);
        }
    }
    options.inputs.selectedSegmentId = idOf(name(1));
    options.inputs.focusSegmentId = idOf(name(1));
    // The editor brings its own proposition builder, which reads the ledger alone: the
    // builders stay while segments change.
    options.inputs.embedBuilders = {std::make_shared<solution_flow::PropositionEmbedBuilder>(
        nullptr, std::make_shared<protocol::SolutionFlow>())};
    showCanvas(options);
    const auto derivationOf = [&](const QString &segment) {
        const auto *card = canvas->cardFor(idOf(segment));
        return card && card->body() ? card->body()->shownTexts().join(u'|') : QString();
    };
    ASSERT_TRUE(derivationOf(name(1)).contains(QStringLiteral("推导1")));

    const auto replaced = [&](int step,
                              const std::function<void(protocol::SolutionSegment &)> &change) {
        auto next = options;
        auto segment = std::make_shared<protocol::SolutionSegment>(*next.inputs.segments[step]);
        change(*segment);
        next.inputs.segments[step] = segment;
        return next;
    };
    const struct {
        const char *edit;
        std::function<SolutionFlowCanvasOptions()> next;
        bool laidOut;
        int shownBy;
        QString shown;
    } rows[] = {
        {"a key in the selected segment",
         [&] {
             return replaced(1, [](auto &segment) {
                 segment.derivationDelta = canvasDelta(QStringLiteral("推导1a"));
             });
         },
         false, 1, QStringLiteral("推导1a")},
        {"a key in another segment",
         [&] {
             return replaced(2, [](auto &segment) {
                 segment.derivationDelta = canvasDelta(QStringLiteral("推导2b"));
             });
         },
         false, 2, QStringLiteral("推导2b")},
        {"a segment moved to another step",
         [&] { return replaced(7, [](auto &segment) { segment.stepKey = QStringLiteral("K6"); }); },
         true, 7, QStringLiteral("推导7")},
        {"another selection",
         [&] {
             auto next = options;
             next.inputs.selectedSegmentId = idOf(name(7));
             return next;
         },
         true, 7, QStringLiteral("推导7")},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.edit);
        // Each row starts from the opened flow.
        canvas->setOptions(options);
        settle();
        const int passes = canvas->logic().layoutPassCount();
        std::map<QString, const solution_flow::FlowNodeCard *> cards;
        for (int step = 0; step < steps; ++step)
            cards[name(step)] = canvas->cardFor(idOf(name(step)));

        const auto next = row.next();
        PaintedRegion repainted(canvas->surface());
        canvas->setOptions(next);
        settle();
        EXPECT_EQ(canvas->logic().layoutPassCount() > passes, row.laidOut);
        // A key repaints its card's area (with its shadow) and no more of the surface.
        const QRect cardArea =
            canvas->transform()
                .mapRect(
                    canvas->cardFor(idOf(name(row.shownBy)))->rect().adjusted(-40, -40, 40, 40))
                .toAlignedRect();
        const QRect inView = cardArea.intersected(canvas->surface()->rect());
        if (row.laidOut)
            EXPECT_EQ(repainted.region.boundingRect(), canvas->surface()->rect());
        else
            EXPECT_TRUE(!inView.isEmpty() && !repainted.region.isEmpty() &&
                        inView.contains(repainted.region.boundingRect()))
                << "repainted " << repainted.region.boundingRect().width() << "x"
                << repainted.region.boundingRect().height();
        for (int step = 0; step < steps; ++step) {
            const auto *card = canvas->cardFor(idOf(name(step)));
            EXPECT_EQ(card, cards[name(step)]) << "the card of " << step << " was kept";
            ASSERT_NE(card, nullptr);
            EXPECT_EQ(card->inputs().segment, next.inputs.segments[step]) << step;
        }
        EXPECT_TRUE(derivationOf(name(row.shownBy)).contains(row.shown))
            << derivationOf(name(row.shownBy)).toStdString();
    }
}

// A claim names its child by id: a child on the map shows in the card's box, and so does one
// still waiting in an open editor's transaction (the map does not hold it until its parent is
// confirmed); an id found in neither reads "未绑定关联节点". A waiting child that arrives later,
// nothing else changing, shows at once.
TEST_F(SolutionFlowCanvasTest, TheBoxShowsAChildOnTheMapOrWaitingInAnEditor) {
    const auto onTheMap = std::make_shared<protocol::ServerNode>();
    onTheMap->id = QUuid::createUuid();
    onTheMap->title = QStringLiteral("图上的子题");
    onTheMap->kind = protocol::ServerNodeKind::problem;
    auto waiting = std::make_shared<protocol::ServerNode>(*onTheMap);
    waiting->id = QUuid::createUuid();
    waiting->title = QStringLiteral("待确定的子题");
    const auto claiming = [](const QUuid &target) {
        auto segment = logical("S1");
        auto claim = std::make_shared<protocol::SolutionMatchClaim>();
        claim->targetSubtypeNodeId = target;
        segment->matchClaims = {claim};
        return segment;
    };
    const auto optionsFor = [&](const QUuid &target, node_editing::WaitingNodes waitingNodes) {
        SolutionFlowCanvasOptions options;
        options.inputs.segments = {claiming(target)};
        options.inputs.readOnly = true;
        options.index = mindmap::MindmapIndex(
            mindmap::MindmapIndex::Args{mindmap::NodeList{onTheMap}, std::nullopt});
        options.waitingNodes = std::move(waitingNodes);
        options.showMatchedNodes = true;
        return options;
    };
    const auto shownChild = [&]() -> QString {
        const auto *card = canvas->cardFor(idOf("S1"));
        if (!card || !card->body())
            return QStringLiteral("(no card)");
        const auto texts = card->body()->shownTexts();
        const qsizetype box = texts.indexOf(QStringLiteral("这对应了子节点："));
        return box >= 0 && box + 1 < texts.size() ? texts.at(box + 1) : QStringLiteral("(no box)");
    };
    const struct Row {
        const char *name;
        QUuid target;
        node_editing::WaitingNodes waitingNodes;
        QString shown;
    } rows[] = {
        {"a child on the map", onTheMap->id, {}, QStringLiteral("图上的子题")},
        {"a child waiting in an editor",
         waiting->id,
         {{waiting->id, waiting}},
         QStringLiteral("待确定的子题")},
        {"a child in neither",
         waiting->id,
         {{onTheMap->id, onTheMap}},
         QStringLiteral("未绑定关联节点")},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        showCanvas(optionsFor(row.target, row.waitingNodes));
        EXPECT_EQ(shownChild(), row.shown);
        EXPECT_EQ(canvas->cardFor(idOf("S1"))->body()->matchedNodeChipRect().has_value(),
                  row.shown != QStringLiteral("未绑定关联节点"));
    }

    showCanvas(optionsFor(waiting->id, {}));
    EXPECT_EQ(shownChild(), QStringLiteral("未绑定关联节点"));
    canvas->setOptions(optionsFor(waiting->id, {{waiting->id, waiting}}));
    settle();
    EXPECT_EQ(shownChild(), QStringLiteral("待确定的子题"));
}

TEST_F(SolutionFlowCanvasTest, Gallery) {
    for (const auto brightness : {ui::Brightness::light, ui::Brightness::dark}) {
        auto options = twoSteps(false);
        options.inputs.selectedSegmentId = idOf("S1");
        options.inputs.stepSummaries = {
            flow_fixture::summary("S2", canvasDelta("两式相加得到结论。"))};
        showCanvas(options, brightness);
        renderGallery(QStringLiteral("flow-canvas-editor-segment"), brightness);

        options.inputs.selectedSegmentId.reset();
        options.inputs.selectedSummaryStepKey = QStringLiteral("S2");
        canvas->setOptions(options);
        settle();
        renderGallery(QStringLiteral("flow-canvas-editor-summary"), brightness);

        showCanvas(twoSteps(true), brightness);
        renderGallery(QStringLiteral("flow-canvas-reader"), brightness);

        showCanvas(SolutionFlowCanvasOptions{}, brightness);
        renderGallery(QStringLiteral("flow-canvas-empty"), brightness);

        for (const double scale : {0.5, 2.0}) {
            auto reader = twoSteps(true);
            reader.inputs.wheelZoomEnabled = true;
            showCanvas(reader, brightness);
            const double current = scaleOf(canvas->transform());
            auto *controller = node_editing::useFlowCanvasTransform(canvas).controller;
            controller->setValue(controller->value() *
                                 QTransform::fromScale(scale / current, scale / current));
            test_support::drainEvents();
            renderGallery(QStringLiteral("flow-canvas-scale-%1").arg(scale), brightness);
        }
    }
}

}  // namespace
}  // namespace solution_flow_test
