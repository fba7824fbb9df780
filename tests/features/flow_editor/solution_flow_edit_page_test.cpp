// The flow edit page on a real page stack: the road of a new problem flow (select, "插入下一步"
// with "逻辑环节", type, save through the warnings' question), the back control on an unchanged
// and a changed flow, the refused save, the focus highlight on an injected clock, the body's
// width rule, and the gallery of the page and its dialogs.

#include "features/flow_editor/ledger/proposition_ledger_editor.h"
#include "features/flow_editor/ledger/proposition_tile.h"
#include "features/flow_editor/ledger/stem_proposition_segment_editor.h"
#include "features/flow_editor/rich_toolbar_binding.h"
#include "features/flow_editor/segment/solution_segment_editor.h"
#include "features/flow_editor/solution_flow_delta_editor.h"
#include "features/flow_editor/solution_flow_edit_page.h"
#include "flow_editor_fixture.h"
#include "lib/rich_text/controller.h"
#include "lib/rich_text/editor/editor.h"
#include "lib/rich_text/title_delta.h"
#include "lib/router/page_stack.h"
#include "lib/router/router.h"
#include "lib/ui/buttons.h"
#include "lib/ui/focus_highlight_frame.h"
#include "lib/ui/layout.h"
#include "lib/ui/overlays.h"
#include "protocol/features/spectrum/development/development.h"
#include "services/node_editing/solution_flow/flow_model.h"
#include "services/node_editing/stem_analysis.h"
#include "shared/mindmap/model/mindmap_index.h"
#include "shared/node_content/toolbar/node_rich_toolbar.h"
#include "shared/solution_flow/canvas/flow_node_card.h"
#include "shared/solution_flow/canvas/solution_segment_narrative_card.h"
#include "shared/solution_flow/proposition_embed.h"
#include "shared/solution_flow/step_summary_editor.h"
#include "support/fake_clock.h"
#include "support/flow_canvas_points.h"
#include "support/scroll_bar_checks.h"
#include "widgets/shared/app_controls.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QTextEdit>

#include <chrono>
#include <memory>
#include <optional>

namespace flow_editor_test {
namespace {

using flow_editor::SolutionFlowEditPage;
using node_editing::SolutionFlowEditPageArgs;
using node_editing::SolutionFlowPtr;

// How the opener's wait ended: not yet, or with a flow or none.
struct EditOutcome {
    // Needed beside flow because leaving without saving also yields a null flow; done tells that
    // apart from a page that is still open.
    bool done = false;
    SolutionFlowPtr flow;
};

// The arguments are taken by value because the coroutine outlives the call that starts it. The
// outcome is shared, so the fixture and the suspended coroutine can each let go of it in any
// order.
QCoro::Task<> awaitEditor(QPointer<QWidget> context, SolutionFlowEditPageArgs args,
                          std::shared_ptr<EditOutcome> outcome) {
    outcome->flow = co_await flow_editor::showSolutionFlowEditPage(context, std::move(args));
    // Set after the flow is stored, so a test that sees done can read the flow.
    outcome->done = true;
}

// A null flow asks for a new one, which the page starts with a stem step. The scope matches that
// of threeStepFlow, so the same arguments serve both cases.
SolutionFlowEditPageArgs problemArgs(SolutionFlowPtr flow = nullptr) {
    SolutionFlowEditPageArgs args;
    args.flow = std::move(flow);
    args.scopeKind = protocol::SolutionFlowScopeKind::problem;
    args.scopeRefId = QStringLiteral("content-7");
    args.nodeId = QUuid::fromString(QStringLiteral("00000000-0000-4000-8000-000000000a01"));
    args.problemContentDelta = QStringLiteral(R"([{"insert":"已知 a>0，求 a 的取值范围。\n"}])");
    return args;
}

// The text goes into the JSON unescaped, so it must not hold quotes or backslashes. Without a step
// key the segment depends on effectiveStepKey to give its step an identity.
std::shared_ptr<protocol::SolutionSegment> pageSegment(const QString &text,
                                                       std::optional<QString> stepKey = {}) {
    auto segment = std::make_shared<protocol::SolutionSegment>();
    segment->role = protocol::SolutionSegmentRole::main;
    segment->stepKey = std::move(stepKey);
    segment->derivationDelta = QStringLiteral(R"([{"insert":"%1\n"}])").arg(text);
    return segment;
}

std::shared_ptr<protocol::SolutionSegmentEdge> pageEdge(const QUuid &from, const QUuid &to) {
    auto edge = std::make_shared<protocol::SolutionSegmentEdge>();
    edge->fromSegmentId = from;
    edge->toSegmentId = to;
    return edge;
}

// A problem's flow: the stem analysis, then two steps; with `connected` false no edges at all.
SolutionFlowPtr threeStepFlow(bool connected = true) {
    auto flow = std::make_shared<protocol::SolutionFlow>();
    flow->scopeKind = protocol::SolutionFlowScopeKind::problem;
    flow->scopeRefId = QStringLiteral("content-7");
    // The special step key is what marks this segment as the stem analysis; the two steps after it
    // have none.
    const auto stem =
        pageSegment(QStringLiteral("题干"), node_editing::createStemAnalysisStepKey());
    const auto first = pageSegment(QStringLiteral("由 a>0 得 2a>0"));
    const auto second = pageSegment(QStringLiteral("所以 a 的取值范围是 (0, +∞)"));
    // This order is what clickCard counts by: 0 is the stem, 1 and 2 are the steps.
    flow->segments = {stem, first, second};
    // The edges join the three segments into one chain in list order. Without them the page shows
    // its legacy banner and offers the migration.
    if (connected)
        flow->edges = {pageEdge(stem->id, first->id), pageEdge(first->id, second->id)};
    return flow;
}

class SolutionFlowEditPageTest : public FlowEditorWindow {
protected:
    void TearDown() override {
        // The fixture's own teardown comes first, then the waiting coroutine, and the router last,
        // since the page stack was given a plain pointer to it.
        FlowEditorWindow::TearDown();
        task.reset();
        router.reset();
    }

    // A window with a page stack; the page pushed from its root page as an opener would.
    void openPage(SolutionFlowEditPageArgs args, ui::Brightness brightness = ui::Brightness::light,
                  QSize size = {1100, 720}) {
        QVBoxLayout *column = showWindow(brightness, size);
        column->setContentsMargins(0, 0, 0, 0);
        // The only route is an empty home page. After the edit page has left, the router's stack
        // is back to this one entry, which the tests check as a size of 1.
        router = std::make_unique<router::Router>(
            QList<router::Route>{{QStringLiteral("/"), QStringLiteral("home"),
                                  [](const router::RouteMatch &) { return new QWidget; }}},
            QStringLiteral("/"));
        stack = new router::PageStack(router.get());
        column->addWidget(stack);
        // Focus checks and typed keys need an active window, so the helper waits for the
        // activation before the page is opened.
        window->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
        test_support::drainEvents();
        // A new outcome for each opening: a test that opens two pages does not read the first
        // one's result, and an older coroutine still writes to its own object.
        outcome = std::make_shared<EditOutcome>();
        // A QCoro task starts running at once and stops at its first wait. Once the events have
        // drained, the top page is the edit page and no longer the home widget that served as
        // context.
        task.emplace(awaitEditor(QPointer<QWidget>(stack->topPage()), std::move(args), outcome));
        test_support::drainEvents();
        page = qobject_cast<SolutionFlowEditPage *>(stack->topPage());
        ASSERT_NE(page, nullptr);
        // Nothing of the page may open as a window of its own on the way in.
        ASSERT_EQ(QApplication::activeWindow(), window.get());
    }

    // The page as its own: a clock and highlight duration the test gives.
    void mountPage(SolutionFlowEditPageArgs args, flow_editor::SolutionFlowEditPageOptions options,
                   QSize size = {1100, 720}) {
        QVBoxLayout *column = showWindow(ui::Brightness::light, size);
        column->setContentsMargins(0, 0, 0, 0);
        // The page is put into the window directly, with no opener awaiting it. This helper sets
        // neither the stack nor the task nor the outcome, so checks on those belong to tests that
        // use openPage.
        page = new SolutionFlowEditPage(std::move(args), std::move(options));
        column->addWidget(page);
        window->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
        test_support::drainEvents();
    }

    ui::Dialog *topDialog() const {
        const auto open = ui::Overlay::openOverlays(window.get());
        // Looks at the last overlay alone and gives null when that is something other than a
        // dialog, such as when nothing is open.
        auto *dialog = open.isEmpty() ? nullptr : qobject_cast<ui::Dialog *>(open.last());
        // The opening animation is run to its end so that a click or a rendered picture meets the
        // dialog in its final place.
        if (dialog)
            test_support::finishAnimations(dialog);
        return dialog;
    }
    void answer(ui::Dialog *dialog, const QString &text) {
        // The dialog must not be null here, so callers assert it first. The loop ends with the
        // click because the press may close the dialog whose buttons are being walked.
        for (ui::Button *button : dialog->actions())
            if (button->text() == text) {
                QTest::mouseClick(button, Qt::LeftButton);
                test_support::drainEvents();
                return;
            }
        ADD_FAILURE() << "no button " << text.toStdString();
    }
    void click(QWidget *widget) {
        QTest::mouseClick(widget, Qt::LeftButton);
        test_support::drainEvents();
    }
    // The canvas toolbar's "插入下一步", then the menu's entry, pressed where it shows.
    void insertNext(const QString &entry) {
        click(page->canvas()->toolbar()->insertNextButton());
        // The entry is looked up after the toolbar button was pressed, as the press is what opens
        // the menu.
        ui::Button *button = test_support::flowMenuEntry(page->canvas(), entry);
        // The assertion leaves just this helper, so callers wrap the call in
        // ASSERT_NO_FATAL_FAILURE to stop the test as well.
        ASSERT_NE(button, nullptr) << "no entry " << entry.toStdString();
        click(button);
    }
    // A press on the canvas: the card of the segment at `at` in flow order, past the segments
    // the summary card at `at` minus their count. Out of view, the canvas is fitted to the
    // screen first, as the author would.
    void clickCard(int at) {
        // With three segments and one summary, 0 to 2 are segments and 3 is the first summary,
        // since 3 minus 3 is 0. An index past the segments needs a flow that has stored summaries.
        const auto &flow = page->controller()->flow();
        const auto find = [&] {
            if (at < flow->segments.size())
                return test_support::flowCardPoint(page->canvas(), flow->segments[at]->id);
            return test_support::flowSummaryPoint(
                page->canvas(), flow->stepSummaries.value()[at - flow->segments.size()]->stepKey);
        };
        std::optional<QPoint> point = find();
        if (!point) {
            click(page->canvas()->zoomControls()->buttons().value(3));
            // The point is worked out again because fitting the canvas moves and scales the cards.
            point = find();
        }
        ASSERT_TRUE(point) << "item " << at << " is not in the canvas's view";
        // The press goes to the drawing surface at a point, because the canvas itself finds out
        // which card lies under it.
        QTest::mouseClick(page->canvas()->surface(), Qt::LeftButton, {}, *point);
        test_support::drainEvents();
    }
    // Keys typed into the selection's first text, where the author clicked.
    void typeIntoField(const QString &text) {
        rich_text::Editor *field = page->selectionTextEditor();
        ASSERT_NE(field, nullptr);
        // The field is scrolled into the right pane's view first, so that the click falls on a
        // part that shows.
        page->rightScroll()->ensureWidgetVisible(field);
        test_support::drainEvents();
        // A text edit receives its mouse events on the viewport, while the keys below go to the
        // text edit itself.
        QWidget *input = field->textEdit()->viewport();
        // The click also places the caret, so typed text may land inside existing text. Tests on
        // filled fields therefore look for the typed characters and do not expect them at the end.
        QTest::mouseClick(input, Qt::LeftButton, {}, QPoint(20, 12));
        test_support::drainEvents();
        // Without focus the keys would be lost and a later check would fail for a reason hard to
        // see.
        ASSERT_TRUE(field->textEdit()->hasFocus());
        QTest::keyClicks(field->textEdit(), text);
        test_support::drainEvents();
    }
    // Gives an empty string both when no segment is selected and when the selected one has no
    // derivation.
    QString selectedDerivation() const {
        const auto &segment = page->controller()->selectedSegment();
        return segment ? rich_text::titleDeltaToPlainText(segment->derivationDelta.value_or(""))
                       : QString();
    }

    std::unique_ptr<router::Router> router;
    router::PageStack *stack = nullptr;
    std::optional<QCoro::Task<>> task;
    std::shared_ptr<EditOutcome> outcome;
    // Turns null by itself when the page is destroyed, so a test can ask whether the page is gone
    // without touching a dead pointer.
    QPointer<SolutionFlowEditPage> page;
};

TEST(SolutionFlowEditPageLayout, TheBodysPanesScaleTheirMinimumsBelow550) {
    using flow_editor::BodyPaneExtents;
    // A width of zero or less, as before the first layout, gives no extents at all.
    EXPECT_EQ(flow_editor::bodyPaneExtents(0), std::nullopt);
    EXPECT_EQ(flow_editor::bodyPaneExtents(-20), std::nullopt);
    // The first pair is the two panes' widths and the second their minimums. 1100 is split 5 to 6
    // into 500 and 600, the same ratio as the minimums 250 and 300.
    EXPECT_EQ(flow_editor::bodyPaneExtents(1100), (BodyPaneExtents{500, 600, 250, 300}));
    // 550 is the sum of both minimums, so here the widths equal them and nothing has been scaled
    // yet.
    EXPECT_EQ(flow_editor::bodyPaneExtents(550), (BodyPaneExtents{250, 300, 250, 300}));
    // Half of 550 halves both minimums, to 125 and 150.
    EXPECT_EQ(flow_editor::bodyPaneExtents(275), (BodyPaneExtents{125, 150, 125, 150}));
    // The left share of 1 is 250/550, about 0.45, which becomes 0. The right pane takes the
    // remainder, so the two still add up to the width.
    EXPECT_EQ(flow_editor::bodyPaneExtents(1), (BodyPaneExtents{0, 1, 0, 1}));
}

TEST_F(SolutionFlowEditPageTest, ANewProblemFlowIsEditedOnTheCanvasAndSavedThroughTheWarnings) {
    ASSERT_NO_FATAL_FAILURE(openPage(problemArgs()));
    auto *controller = page->controller();
    // The page was given no flow and made one that already holds the stem step.
    ASSERT_EQ(controller->flow()->segments.size(), 1);
    const QUuid stem = controller->flow()->segments.first()->id;
    // The key names what the right pane edits. The stem has a prefix, an ordinary segment is its
    // bare id, and another key means another editor.
    EXPECT_EQ(page->selectionKey(), "stem-" + stem.toString(QUuid::WithoutBraces));
    ASSERT_NE(page->stemEditor(), nullptr) << "the stem step opens the stem's editor";
    EXPECT_EQ(page->stemEditor()->inputs().problemContentDelta, problemArgs().problemContentDelta);
    ASSERT_NE(page->canvas()->cardFor(stem), nullptr);
    EXPECT_TRUE(page->canvas()->cardFor(stem)->headerText().startsWith("题干命题解析"));
    EXPECT_FALSE(page->stemBanner()->isVisible());
    EXPECT_FALSE(page->legacyBanner()->isVisible());
    EXPECT_TRUE(page->questionBox()->isVisible());

    ASSERT_NO_FATAL_FAILURE(insertNext(QStringLiteral("逻辑环节")));
    ASSERT_EQ(controller->flow()->segments.size(), 2);
    const QUuid added = controller->flow()->segments.last()->id;
    // The new step is selected right away, so the text typed next goes into it without another
    // click.
    EXPECT_EQ(controller->selectedSegmentId(), added);
    EXPECT_EQ(page->selectionKey(), added.toString(QUuid::WithoutBraces));
    ASSERT_NE(page->segmentEditor(), nullptr);
    EXPECT_EQ(page->stemEditor(), nullptr);
    // The canvas gets the selection through its inputs, so this shows that the controller's change
    // was passed on.
    EXPECT_EQ(page->canvas()->options().inputs.selectedSegmentId, added);
    EXPECT_NE(page->canvas()->cardFor(added), nullptr) << "laid out on the canvas";

    ASSERT_NO_FATAL_FAILURE(typeIntoField(QStringLiteral("a+b")));
    EXPECT_EQ(selectedDerivation(), "a+b");
    ASSERT_TRUE(page->binding()->activeBinding()) << "the shared toolbar serves the field";
    // The toolbar has to act on the controller of the very field that was typed in, or formatting
    // would go elsewhere.
    EXPECT_EQ(page->binding()->activeBinding()->controller,
              page->selectionTextEditor()->controller());

    // Back to the stem and to the new step: the step's editor is built afresh from the flow.
    const QPointer<flow_editor::SolutionSegmentEditor> typedIn(page->segmentEditor());
    ASSERT_NO_FATAL_FAILURE(clickCard(0));
    EXPECT_EQ(controller->selectedSegmentId(), stem);
    ASSERT_NO_FATAL_FAILURE(clickCard(1));
    EXPECT_TRUE(typedIn.isNull()) << "another key, another editor";
    // The new editor starts from what the flow stores, so finding the text here shows that typing
    // had already reached the flow. The trim removes the document's closing line break.
    EXPECT_EQ(page->selectionTextEditor()->controller()->document().plainText().trimmed(), "a+b");

    click(page->saveButton());
    ui::Dialog *question = topDialog();
    ASSERT_NE(question, nullptr) << "the new step has no conclusion yet: a warning";
    EXPECT_EQ(question->titleLabel()->text(), "存在未修复提示");
    // While the question is open the opener must still be waiting.
    EXPECT_FALSE(outcome->done);
    answer(question, QStringLiteral("保存草稿并返回"));

    ASSERT_TRUE(outcome->done);
    ASSERT_TRUE(outcome->flow);
    EXPECT_EQ(outcome->flow->scopeRefId, "content-7");
    EXPECT_EQ(outcome->flow->scopeKind, protocol::SolutionFlowScopeKind::problem);
    ASSERT_EQ(outcome->flow->segments.size(), 2);
    EXPECT_EQ(
        rich_text::titleDeltaToPlainText(outcome->flow->segments[1]->derivationDelta.value_or("")),
        "a+b");
    // Inserting the step also linked it to the stem, which is the single edge.
    EXPECT_EQ(outcome->flow->edges.size(), 1);
    test_support::drainEvents();
    // Both endings are accepted, since a page that has left the stack may still await its
    // deletion.
    EXPECT_TRUE(page.isNull() || !router::PageStack::isMounted(page)) << "the page has left";
    EXPECT_EQ(router->stack().size(), 1);
}

// The canvas's other actions reach the controller: "添加并列环节" with "叙述环节" adds a narrative
// segment to the selected step, selected and brought into view, the focus request spent after
// its frame; its card's delete glyph removes it after the dialog; and a summary card selects.
TEST_F(SolutionFlowEditPageTest, TheCanvasAddsAParallelNarrativeDeletesAndSelectsASummary) {
    auto flow = threeStepFlow();
    auto summary = std::make_shared<protocol::SolutionStepSummary>();
    // The third segment has no step key of its own, so the summary must use the effective key to
    // be matched with its step.
    summary->stepKey = node_editing::effectiveStepKey(*flow->segments[2]);
    summary->summaryDelta = QStringLiteral(R"([{"insert":"a 为正\n"}])");
    flow->stepSummaries = QList<std::shared_ptr<protocol::SolutionStepSummary>>{summary};
    ASSERT_NO_FATAL_FAILURE(openPage(problemArgs(flow), ui::Brightness::light, {1100, 1000}));
    auto *controller = page->controller();
    // The parallel segment goes into the selected step, so a step has to be selected before the
    // toolbar button is used.
    ASSERT_NO_FATAL_FAILURE(clickCard(1));
    const QUuid first = flow->segments[1]->id;
    ASSERT_EQ(controller->selectedSegmentId(), first);
    EXPECT_EQ(page->canvas()->options().inputs.selectedSegmentId, first);
    EXPECT_FALSE(page->canvas()->options().inputs.stemSelected);

    click(page->canvas()->toolbar()->addParallelButton());
    ui::Button *narrative = test_support::flowMenuEntry(page->canvas(), QStringLiteral("叙述环节"));
    ASSERT_NE(narrative, nullptr);
    click(narrative);
    ASSERT_EQ(controller->flow()->segments.size(), 4);
    // Held as a shared pointer, so its id can still be read for the check after the segment was
    // deleted from the flow.
    const node_editing::SegmentPtr added = controller->selectedSegment();
    ASSERT_TRUE(added);
    EXPECT_NE(added->id, first);
    EXPECT_EQ(added->type, protocol::SolutionSegmentType::narrative);
    // Looked up by id in the controller's current flow, because the test's own flow is just what
    // the page was opened with.
    const node_editing::SegmentPtr sibling = controller->segmentsById().value(first);
    ASSERT_TRUE(sibling);
    EXPECT_EQ(node_editing::effectiveStepKey(*added), node_editing::effectiveStepKey(*sibling))
        << "a parallel segment joins the selected step";
    EXPECT_FALSE(page->canvas()->options().inputs.focusSegmentId) << "spent after its frame";
    EXPECT_TRUE(test_support::flowCardPoint(page->canvas(), added->id)) << "brought into view";

    const auto *card = page->canvas()->cardFor(added->id);
    ASSERT_NE(card, nullptr);
    const auto glyph = card->deleteGlyphRect();
    ASSERT_TRUE(glyph);
    // The glyph's place comes from the card and is converted to a point on the surface, where the
    // click is sent. There is no point to click if the conversion gives none.
    const auto glyphPoint = test_support::onFlowSurface(page->canvas(), glyph->center());
    ASSERT_TRUE(glyphPoint);
    QTest::mouseClick(page->canvas()->surface(), Qt::LeftButton, {}, *glyphPoint);
    test_support::drainEvents();
    ASSERT_NE(topDialog(), nullptr);
    answer(topDialog(), QStringLiteral("删除"));
    EXPECT_EQ(controller->flow()->segments.size(), 3);
    EXPECT_FALSE(controller->segmentsById().contains(added->id));

    // With the narrative deleted there are three segments again, so 3 means the summary; one step
    // earlier it would have been the added segment.
    ASSERT_NO_FATAL_FAILURE(clickCard(3));
    EXPECT_EQ(controller->selectedSummaryStepKey(), summary->stepKey);
    // The controller, the canvas inputs and the page's key each hold the selection in their own
    // form, and the three must agree.
    EXPECT_EQ(page->canvas()->options().inputs.selectedSummaryStepKey, summary->stepKey);
    EXPECT_EQ(page->selectionKey(), "panel-summary-" + summary->stepKey);
}

TEST_F(SolutionFlowEditPageTest, TheBackControlAsksOnlyWhenTheFlowChanged) {
    const struct {
        const char *what;
        bool edit;
    } rows[] = {{"unchanged: leaves at once", false}, {"changed: asks first", true}};
    for (const auto &row : rows) {
        SCOPED_TRACE(row.what);
        ASSERT_NO_FATAL_FAILURE(openPage(problemArgs(threeStepFlow())));
        ASSERT_NO_FATAL_FAILURE(clickCard(1));
        if (row.edit) {
            ASSERT_NO_FATAL_FAILURE(typeIntoField(QStringLiteral("x")));
        }
        // Kept before the dialog opens, to compare with the text after the cancel.
        const QString typed = selectedDerivation();
        // The card was clicked in both rows, so the unchanged row also shows that a selection
        // alone does not count as a change.
        EXPECT_EQ(page->controller()->hasChanged(), row.edit);

        click(page->backButton()->button());
        if (!row.edit) {
            EXPECT_EQ(topDialog(), nullptr);
            EXPECT_TRUE(outcome->done);
            // Done with a null flow is how the opener learns that there is nothing to store.
            EXPECT_EQ(outcome->flow, nullptr);
            EXPECT_EQ(router->stack().size(), 1);
            continue;
        }
        ui::Dialog *confirm = topDialog();
        ASSERT_NE(confirm, nullptr);
        EXPECT_EQ(confirm->titleLabel()->text(), "确认返回");
        auto *text = qobject_cast<QLabel *>(confirm->body());
        ASSERT_NE(text, nullptr);
        EXPECT_EQ(text->text(), "返回将丢失逻辑脉络的修改，是否确定？");
        EXPECT_EQ(text->textFormat(), Qt::PlainText);
        answer(confirm, QStringLiteral("取消"));
        EXPECT_FALSE(outcome->done);
        ASSERT_FALSE(page.isNull());
        EXPECT_TRUE(router::PageStack::isMounted(page));
        EXPECT_EQ(selectedDerivation(), typed) << "the edits stay";

        // The cancel must not be remembered as an answer: pressing back again asks again.
        click(page->backButton()->button());
        confirm = topDialog();
        ASSERT_NE(confirm, nullptr);
        answer(confirm, QStringLiteral("确定"));
        EXPECT_TRUE(outcome->done);
        EXPECT_EQ(outcome->flow, nullptr) << "leaving returns nothing";
        EXPECT_EQ(router->stack().size(), 1);
    }
}

TEST_F(SolutionFlowEditPageTest, AViolationRefusesTheSaveAndThePageStays) {
    auto flow = threeStepFlow();
    auto proposition = std::make_shared<protocol::SolutionProposition>();
    proposition->text = QStringLiteral("a>0");
    // The proposition is introduced by the stem alone, and the link is stored on both sides: here
    // the segment's id, and below the proposition's id in the segment.
    proposition->linkedSegmentIds = {flow->segments[0]->id};
    flow->propositionLedger = QList<std::shared_ptr<protocol::SolutionProposition>>{proposition};
    flow->segments[0]->propositionIds = QList<QUuid>{proposition->id};
    // The embed's value is itself JSON held in a JSON string, hence the escaped quotes. The third
    // segment now cites a proposition that it has not introduced, which is the violation.
    flow->segments[2]->derivationDelta =
        QStringLiteral(R"([{"insert":{"proposition":"{\"id\":\"%1\"}"}},{"insert":"\n"}])")
            .arg(proposition->id.toString(QUuid::WithoutBraces));
    ASSERT_NO_FATAL_FAILURE(openPage(problemArgs(flow)));
    click(page->saveButton());
    ui::Dialog *refusal = topDialog();
    ASSERT_NE(refusal, nullptr);
    EXPECT_EQ(refusal->titleLabel()->text(), "无法保存");
    QStringList texts;
    for (QLabel *label : refusal->body()->findChildren<QLabel *>())
        texts.append(label->text());
    EXPECT_EQ(texts.value(0), "检测到以下命题引用违规，必须修复后才能保存：");
    // The segment at index 2 is called step 2, because the stem in front of it is not counted as a
    // step.
    EXPECT_TRUE(texts.value(1).startsWith("• 第2步：正文引用了未引入此环节的命题 ("))
        << texts.join('|').toStdString();
    // The single action means a violation, unlike a warning, offers no way to save anyway.
    ASSERT_EQ(refusal->actions().size(), 1);
    answer(refusal, QStringLiteral("返回修复"));
    EXPECT_FALSE(outcome->done);
    EXPECT_TRUE(router::PageStack::isMounted(page));
}

TEST_F(SolutionFlowEditPageTest, AnIssuesFieldIsFocusedAndHighlightedForTheInjectedDuration) {
    test_support::FakeClock clock;
    auto flow = threeStepFlow();
    auto args = problemArgs(flow);
    args.initialSegmentId = flow->segments[1]->id;
    // The request names the record's field; the page turns it into the editor's anchor name
    // "derivation", which the checks below use.
    args.initialField = QStringLiteral("derivationDelta");
    ASSERT_NO_FATAL_FAILURE(mountPage(
        args, {.clock = &clock, .focusHighlightDuration = std::chrono::milliseconds(2000)}));
    ASSERT_NE(page->segmentEditor(), nullptr);
    ui::FocusHighlightFrame *frame = page->segmentEditor()->anchor(QStringLiteral("derivation"));
    ASSERT_NE(frame, nullptr);
    EXPECT_TRUE(page->selectionTextEditor()->textEdit()->hasFocus())
        << (QApplication::focusWidget() ? QApplication::focusWidget()->metaObject()->className()
                                        : "none")
        << " active " << (QApplication::activeWindow() == window.get());
    EXPECT_EQ(page->controller()->activeFocusField(), QStringLiteral("derivation"));
    // The request was taken by the view, so it is no longer pending and cannot fire a second time.
    EXPECT_EQ(page->controller()->pendingFocusField(), std::nullopt);
    EXPECT_TRUE(frame->isHighlighted());
    // The frame fades, so the animation is finished before the picture is taken; otherwise the two
    // pictures could differ just by the stage of the fade.
    test_support::finishAnimations(frame);
    const QImage lit = frame->grab().toImage();

    // One millisecond short of the 2000 the highlight must still be on. The next advance by 1
    // reaches the limit and ends it.
    clock.advance(std::chrono::milliseconds(1999));
    test_support::drainEvents();
    EXPECT_EQ(page->controller()->activeFocusField(), QStringLiteral("derivation"));
    clock.advance(std::chrono::milliseconds(1));
    test_support::drainEvents();
    EXPECT_EQ(page->controller()->activeFocusField(), std::nullopt);
    EXPECT_FALSE(frame->isHighlighted());
    test_support::finishAnimations(frame);
    EXPECT_NE(frame->grab().toImage(), lit) << "the highlight is no longer painted";
}

// A flow whose stem step introduced "a>0", with the second step's summary stored.
SolutionFlowPtr flowWithLedgerAndSummary() {
    auto flow = threeStepFlow();
    auto proposition = std::make_shared<protocol::SolutionProposition>();
    proposition->text = QStringLiteral("a>0");
    // The link is to the stem only, so the second step starts without propositions and can be
    // linked by a test.
    proposition->linkedSegmentIds = {flow->segments[0]->id};
    flow->propositionLedger = QList<std::shared_ptr<protocol::SolutionProposition>>{proposition};
    flow->segments[0]->propositionIds = QList<QUuid>{proposition->id};
    auto summary = std::make_shared<protocol::SolutionStepSummary>();
    // The summary belongs to the segment at index 1, which is also the one tests select as a card.
    summary->stepKey = node_editing::effectiveStepKey(*flow->segments[1]);
    summary->summaryDelta = QStringLiteral(R"([{"insert":"2a 为正\n"}])");
    flow->stepSummaries = QList<std::shared_ptr<protocol::SolutionStepSummary>>{summary};
    return flow;
}

// An issue's field reaches the view on its side only: the segment side while no summary is
// selected, the summary side while one is; the ledger only for a selected summary.
TEST_F(SolutionFlowEditPageTest, AFocusFieldReachesOnlyTheViewOnItsSide) {
    // Names the four places a highlight can show; a row expects exactly one of them.
    enum class Lit { segmentPropositions, stemPropositions, summaryText, ledger };
    const struct {
        const char *what;
        int segment;  // -1: the second step's summary
        const char *field;
        const char *active;
        Lit lit;
    } rows[] = {
        {"a segment's propositions", 1, "propositionIds", "propositions", Lit::segmentPropositions},
        {"the stem's propositions", 0, "propositionIds", "propositions", Lit::stemPropositions},
        {"a summary's text", -1, "stepSummaries.0.summaryDelta", "summary", Lit::summaryText},
        {"the ledger beside a summary", -1, "propositionIds", "propositions", Lit::ledger},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.what);
        test_support::FakeClock clock;
        const auto flow = flowWithLedgerAndSummary();
        auto args = problemArgs(flow);
        // A row starts from a segment by its id or from a summary by its step key, not from both,
        // so the side under test is settled before the field is focused.
        if (row.segment >= 0)
            args.initialSegmentId = flow->segments[row.segment]->id;
        else
            args.initialStepKey = flow->stepSummaries->first()->stepKey;
        args.initialField = QString::fromLatin1(row.field);
        // The fake clock is not advanced, so the highlight cannot run out while it is being
        // checked.
        ASSERT_NO_FATAL_FAILURE(mountPage(args, {.clock = &clock}));
        EXPECT_EQ(page->controller()->activeFocusField(), QString::fromLatin1(row.active))
            << "the view on that side took the request";
        EXPECT_EQ(page->controller()->pendingFocusField(), std::nullopt);

        // The right pane holds the editor for the current selection, so the others are null and
        // count as not lit.
        const bool segmentLit =
            page->segmentEditor() && page->segmentEditor()->anchor("propositions")->isHighlighted();
        const bool stemLit =
            page->stemEditor() && page->stemEditor()->highlightFrame()->isHighlighted();
        // The summary editor is judged by the focus field passed to it, where the other views are
        // judged by their highlight frames.
        const bool summaryLit =
            page->summaryEditor() && page->summaryEditor()->options().activeFocusField == "summary";
        const bool ledgerLit = page->ledgerEditor()->highlightFrame()->isHighlighted();
        // All four places are compared in each row, so a request that lit a second view would fail
        // too. Two rows send the same "propositionIds" and differ just in the selection: with the
        // stem the stem's list lights up, with a summary the ledger.
        EXPECT_EQ(segmentLit, row.lit == Lit::segmentPropositions);
        EXPECT_EQ(stemLit, row.lit == Lit::stemPropositions);
        EXPECT_EQ(summaryLit, row.lit == Lit::summaryText);
        EXPECT_EQ(ledgerLit, row.lit == Lit::ledger);
        // The ledger is also on the page while a segment is selected, but then it must not be told
        // about the request.
        EXPECT_EQ(page->ledgerEditor()->inputs().activeFocusField,
                  row.lit == Lit::ledger ? std::optional<QString>("propositions") : std::nullopt);
        if (row.lit == Lit::summaryText) {
            EXPECT_TRUE(page->summaryEditor()->editor()->textEdit()->hasFocus());
        }
        // The page was given a pointer to this round's clock, so it is deleted before the clock
        // goes out of scope.
        delete page;
    }
}

// The real ledger links a proposition to the selected step, the segment editor lists it, and
// the summary editor writes its text back; the same key keeps each editor through the edits.
TEST_F(SolutionFlowEditPageTest, TheLedgerAndTheSummaryEditorChangeTheFlowThroughThePage) {
    const auto flow = flowWithLedgerAndSummary();
    const QUuid proposition = flow->propositionLedger->first()->id;
    ASSERT_NO_FATAL_FAILURE(openPage(problemArgs(flow)));
    ASSERT_NO_FATAL_FAILURE(clickCard(1));
    const QPointer<flow_editor::SolutionSegmentEditor> editor(page->segmentEditor());
    ASSERT_FALSE(editor.isNull());
    // The proposition is linked to the stem alone, so the step at index 1 starts with its empty
    // notice.
    EXPECT_TRUE(editor->noPropositionsLabel()->isVisible());
    // The ledger shows and changes links for the selected segment, so it must hold the same
    // segment as the controller.
    EXPECT_EQ(page->ledgerEditor()->inputs().selectedSegment,
              page->controller()->selectedSegment());

    const QList<QWidget *> tiles = page->ledgerEditor()->tiles();
    ASSERT_EQ(tiles.size(), 1);
    auto *tile = qobject_cast<flow_editor::detail::_PropositionTile *>(tiles.first());
    ASSERT_NE(tile, nullptr);
    ASSERT_TRUE(tile->hasToggle());
    // The toggle mirrors the link to the selected segment; the link to the stem does not count
    // here.
    EXPECT_FALSE(tile->isLinked());
    page->rightScroll()->ensureWidgetVisible(tile->chip());
    click(tile->chip());
    // One click has to write both sides of the link, the segment's list here and the proposition's
    // below. With one side missing, the segment and the ledger would disagree.
    EXPECT_EQ(page->controller()->selectedSegment()->propositionIds.value_or(QList<QUuid>{}),
              QList<QUuid>{proposition});
    EXPECT_TRUE(page->controller()->flow()->propositionLedger->first()->linkedSegmentIds.contains(
        page->controller()->selectedSegment()->id));
    // The edit replaced data but not the selection key, so the editor must be the same object; a
    // new one would lose the caret and focus.
    EXPECT_EQ(page->segmentEditor(), editor.data()) << "the same segment keeps its editor";
    EXPECT_FALSE(editor->noPropositionsLabel()->isVisible()) << "the segment lists it";

    // The summary: its key, its text written back, then removed from its own button.
    const QString stepKey = flow->stepSummaries->first()->stepKey;
    ASSERT_NO_FATAL_FAILURE(clickCard(3));
    EXPECT_EQ(page->selectionKey(), "panel-summary-" + stepKey);
    const QPointer<solution_flow::StepSummaryEditor> summary(page->summaryEditor());
    ASSERT_FALSE(summary.isNull());
    ASSERT_NO_FATAL_FAILURE(typeIntoField(QStringLiteral("!")));
    EXPECT_EQ(page->summaryEditor(), summary.data());
    const auto stored = page->controller()->selectedSummary();
    ASSERT_TRUE(stored);
    // The click in the field decides where the exclamation mark lands, so it is taken out to
    // compare the rest, and its presence is checked on its own.
    EXPECT_EQ(rich_text::titleDeltaToPlainText(stored->summaryDelta.value_or("")).remove('!'),
              "2a 为正");
    EXPECT_TRUE(rich_text::titleDeltaToPlainText(stored->summaryDelta.value_or("")).contains('!'));

    ASSERT_NE(summary->removeButton(), nullptr);
    click(summary->removeButton());
    ASSERT_NE(topDialog(), nullptr);
    answer(topDialog(), QStringLiteral("删除"));
    EXPECT_TRUE(
        page->controller()
            ->flow()
            ->stepSummaries.value_or(QList<std::shared_ptr<protocol::SolutionStepSummary>>{})
            .isEmpty());
    // The selected summary no longer exists, so the selection falls back to the first segment,
    // which is the stem.
    EXPECT_EQ(page->controller()->selectedSegmentId(), flow->segments[0]->id)
        << "the first segment, by the selection correction";
    EXPECT_NE(page->stemEditor(), nullptr);
    // The old editor may be deleted by a queued event, so the guarded pointer is read after
    // draining.
    test_support::drainEvents();
    EXPECT_TRUE(summary.isNull()) << "the removed summary's editor is gone";
}

TEST_F(SolutionFlowEditPageTest, TheSharedToolbarInsertsMediaThroughTheOpener) {
    auto flow = threeStepFlow();
    auto args = problemArgs(flow);
    args.initialSegmentId = flow->segments[1]->id;
    QList<rich_text::Controller *> images;
    QList<rich_text::Controller *> videos;
    // The callbacks just record the controller they get, so the lists show both who was passed and
    // how often.
    args.insertImage = [&](rich_text::Controller *controller) { images.append(controller); };
    args.insertVideo = [&](rich_text::Controller *controller) { videos.append(controller); };
    ASSERT_NO_FATAL_FAILURE(openPage(args));
    // Typing puts the focus into a field, which gives the shared toolbar a controller to act on
    // before its buttons are pressed.
    ASSERT_NO_FATAL_FAILURE(typeIntoField(QStringLiteral("y")));
    node_content::NodeRichToolbar *toolbar = page->binding()->shownToolbar();
    ASSERT_NE(toolbar, nullptr);
    for (const char *name : {"image", "video"}) {
        QWidget *control = toolbar->control(QString::fromLatin1(name));
        ASSERT_NE(control, nullptr) << name;
        // The control may be a button itself or a widget around one, so both shapes are handled.
        auto *button = qobject_cast<QAbstractButton *>(control)
                           ? qobject_cast<QAbstractButton *>(control)
                           : control->findChild<QAbstractButton *>();
        ASSERT_NE(button, nullptr) << name;
        click(button);
    }
    rich_text::Controller *field = page->selectionTextEditor()->controller();
    // A list of one entry means the press on image reached just the image callback, once, with the
    // focused field's controller.
    EXPECT_EQ(images, QList<rich_text::Controller *>{field});
    EXPECT_EQ(videos, QList<rich_text::Controller *>{field});
}

// The fields draw the flow's propositions with a builder bound to the flow, unless the opener's
// builders already hold one.
TEST_F(SolutionFlowEditPageTest, TheFieldsDrawPropositionsWithOneBuilder) {
    const auto keysOf = [](const rich_text::EmbedBuilders &builders) {
        QStringList keys;
        for (const auto &builder : builders)
            keys.append(QString::fromStdString(builder->key()));
        return keys;
    };
    ASSERT_NO_FATAL_FAILURE(openPage(problemArgs(threeStepFlow())));
    // With no builders from the opener, the page's list has the one for propositions that it made
    // itself.
    EXPECT_EQ(keysOf(page->editorEmbedBuilders()), QStringList{"proposition"});

    auto args = problemArgs(threeStepFlow());
    // The flow holds no proposition embeds, so null arguments are enough: the test compares the
    // builder and needs nothing drawn by it.
    const auto own = std::make_shared<solution_flow::PropositionEmbedBuilder>(nullptr, nullptr);
    args.embedBuilders = {own};
    ASSERT_NO_FATAL_FAILURE(openPage(args));
    ASSERT_EQ(page->editorEmbedBuilders().size(), 1u);
    // The same pointer in a list of one shows that the opener's builder was kept and no second one
    // was added for the same key.
    EXPECT_EQ(page->editorEmbedBuilders().front(), own);
}

// A key typed in one segment builds that card's text again and nothing of the others: the
// fields' builders stay while the ledger does, so the canvas keeps every other card as it was.
TEST_F(SolutionFlowEditPageTest, TypingInOneSegmentBuildsOnlyItsCardAgain) {
    using solution_flow::NarrativeField;
    ASSERT_NO_FATAL_FAILURE(openPage(problemArgs(threeStepFlow())));
    ASSERT_NO_FATAL_FAILURE(clickCard(1));
    const auto &flow = page->controller()->flow();
    // The ids are copied out before typing, so they stay valid whatever the edit does to the flow.
    const QUuid typed = flow->segments[1]->id;
    const QUuid other = flow->segments[2]->id;
    ASSERT_EQ(page->controller()->selectedSegmentId(), typed);
    const auto builders = page->editorEmbedBuilders();
    auto *otherBody = page->canvas()->cardFor(other)->body();
    const auto *otherText = otherBody->area(NarrativeField::derivation);
    // Counted after the card was selected, so builds caused by opening and selecting are already
    // in the baseline.
    const int typedBuilds =
        page->canvas()->cardFor(typed)->body()->documentBuilds(NarrativeField::derivation);

    ASSERT_NO_FATAL_FAILURE(typeIntoField(QStringLiteral("xy")));
    ASSERT_TRUE(selectedDerivation().contains(QStringLiteral("xy")));
    // Equal lists hold the same builder objects. New ones on each key press would give the canvas
    // a reason to build every card again.
    EXPECT_EQ(page->editorEmbedBuilders(), builders);
    ASSERT_EQ(page->canvas()->cardFor(other)->body(), otherBody);
    EXPECT_EQ(otherBody->area(NarrativeField::derivation), otherText);
    // Exactly one build is the card's first one, made when the page opened.
    EXPECT_EQ(otherBody->documentBuilds(NarrativeField::derivation), 1);
    const auto *typedBody = page->canvas()->cardFor(typed)->body();
    // Only a rise is asked for, since two quick keys may lead to one build or to two.
    EXPECT_GT(typedBody->documentBuilds(NarrativeField::derivation), typedBuilds);
    EXPECT_TRUE(typedBody->shownTexts().join('|').contains(QStringLiteral("xy")));
}

// The claims' targets are checked against the owner's children in the map; a map without the
// owner gives no child set, so nothing is said about them.
TEST_F(SolutionFlowEditPageTest, ClaimTargetsAreCheckedAgainstTheOwnersChildrenInTheMap) {
    const QUuid owner = QUuid::fromString(QStringLiteral("00000000-0000-4000-8000-000000000a01"));
    const QUuid kid = QUuid::fromString(QStringLiteral("00000000-0000-4000-8000-000000000a02"));
    const QUuid stranger =
        QUuid::fromString(QStringLiteral("00000000-0000-4000-8000-000000000a03"));
    const auto nodeOf = [](const QUuid &id, QList<QUuid> children) {
        auto node = std::make_shared<protocol::ServerNode>();
        node->id = id;
        node->title = id.toString();
        node->childrenIds = std::move(children);
        return node;
    };
    const auto indexOf = [&](bool withOwner) {
        mindmap::MindmapIndex::Args indexArgs;
        // The map holds either the owner with kid as its child, or kid alone. In the second case
        // the owner's id is unknown to the index.
        indexArgs.nodes = withOwner ? mindmap::NodeList{nodeOf(owner, {kid}), nodeOf(kid, {})}
                                    : mindmap::NodeList{nodeOf(kid, {})};
        // The root must be a node that is in the list, so kid takes that place when the owner is
        // missing.
        indexArgs.rootOrder = QList<QUuid>{withOwner ? owner : kid};
        return std::make_shared<const mindmap::MindmapIndex>(indexArgs);
    };
    const QString notAChild = QStringLiteral("第1步：命中子题型必须是当前节点的直接子节点。");
    // The last two rows claim the same stranger. The second warns and the third stays silent, so
    // the missing owner is what makes the difference.
    const struct {
        const char *what;
        bool withOwner;
        QUuid target;
        bool warned;
    } rows[] = {
        {"a child of the owner", true, kid, false},
        {"no child of the owner", true, stranger, true},
        {"a map without the owner", false, stranger, false},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.what);
        auto flow = std::make_shared<protocol::SolutionFlow>();
        // A section flow is used without a stem step, so its single segment is step 1 in the
        // expected message.
        flow->scopeKind = protocol::SolutionFlowScopeKind::section;
        flow->scopeRefId = owner.toString(QUuid::WithoutBraces);
        auto segment = pageSegment(QStringLiteral("推导"));
        auto claim = std::make_shared<protocol::SolutionMatchClaim>();
        claim->targetSubtypeNodeId = row.target;
        segment->matchClaims = {claim};
        flow->segments = {segment};
        SolutionFlowEditPageArgs args;
        args.flow = flow;
        args.scopeKind = flow->scopeKind;
        args.scopeRefId = flow->scopeRefId;
        // The owner whose children are checked is the node the page was opened for.
        args.nodeId = owner;
        args.index = indexOf(row.withOwner);
        ASSERT_NO_FATAL_FAILURE(openPage(args));
        QStringList shown;
        for (QLabel *line : page->warningBox()->findChildren<QLabel *>())
            shown.append(line->text());
        // Asks for this one message, because the flow may have other warnings in the box that do
        // not matter here.
        EXPECT_EQ(shown.contains(notAChild), row.warned) << shown.join('|').toStdString();
    }
}

TEST_F(SolutionFlowEditPageTest, BannersAndWarningsFollowTheFlow) {
    ASSERT_NO_FATAL_FAILURE(openPage(problemArgs(threeStepFlow(false))));
    EXPECT_TRUE(page->legacyBanner()->isVisible());
    EXPECT_TRUE(page->warningBox()->isVisible());
    // Seven warnings scroll within a few lines' height: the canvas keeps its room at 720.
    EXPECT_EQ(page->controller()->warnings().messages.size(), 7);
    // The box has a height limit and scrolls beyond it, so its height does not follow the number
    // of warnings.
    EXPECT_LE(page->warningBox()->height(), 130);
    EXPECT_GE(page->canvas()->height(), 300);
    click(page->migrateButton());
    EXPECT_FALSE(page->legacyBanner()->isVisible());
    // The migration joins the three segments in their order, which takes two edges, and so the
    // legacy banner goes.
    EXPECT_EQ(page->controller()->flow()->edges.size(), 2);

    // Opening the stem, then closing it.
    click(page->questionToggle());
    ASSERT_NE(page->questionPanel(), nullptr);
    EXPECT_TRUE(page->questionPanel()->isVisible());
    EXPECT_EQ(page->questionToggle()->text(), "收起题干");
    click(page->questionToggle());
    // Closing hides the panel but keeps it, so the pointer can still be asked here.
    EXPECT_FALSE(page->questionPanel()->isVisible());
    EXPECT_EQ(page->questionToggle()->text(), "展开题干");
}

// The checks float over the top of the canvas: as they come, go and change in number, nothing
// of the page below the header moves, and the box stays within the canvas.
TEST_F(SolutionFlowEditPageTest, TheChecksChangeWithoutMovingThePage) {
    auto flow = threeStepFlow();
    ASSERT_NO_FATAL_FAILURE(openPage(problemArgs(flow)));
    // Places are measured in the page's own coordinates with the size included, so both a shift
    // and a resize would be noticed.
    const auto placeOf = [this](const QWidget *widget) {
        return QRect(widget->mapTo(page, QPoint(0, 0)), widget->size());
    };
    const QRect question = placeOf(page->questionBox());
    const QRect panes = placeOf(page->panes());
    const QRect surface = placeOf(page->canvas()->surface());
    const qsizetype checksBefore = page->controller()->warnings().messages.size();

    ASSERT_NO_FATAL_FAILURE(clickCard(2));
    ASSERT_NO_FATAL_FAILURE(insertNext(QStringLiteral("逻辑环节")));
    // If the number of checks had stayed the same, the comparisons below would prove nothing.
    ASSERT_NE(page->controller()->warnings().messages.size(), checksBefore);
    ASSERT_TRUE(page->warningBox()->isVisible());
    EXPECT_EQ(placeOf(page->questionBox()), question);
    EXPECT_EQ(placeOf(page->panes()), panes);
    EXPECT_EQ(placeOf(page->canvas()->surface()), surface);
    const QRect box = placeOf(page->warningBox());
    EXPECT_TRUE(surface.contains(box)) << "over the canvas";
    EXPECT_GT(box.height(), 0);
    // childAt gives the innermost visible widget at the point, which is the box or something
    // inside it as long as nothing covers it.
    const QWidget *onTop = page->childAt(box.center());
    EXPECT_TRUE(onTop == page->warningBox() || page->warningBox()->isAncestorOf(onTop))
        << "shown on top";

    // Back to the first flow and its checks: still nothing moves.
    page->controller()->setFlow(flow);
    test_support::drainEvents();
    EXPECT_EQ(placeOf(page->questionBox()), question);
    EXPECT_EQ(placeOf(page->panes()), panes);
    EXPECT_EQ(placeOf(page->canvas()->surface()), surface);
}

// A long flow's hundreds of checks: the box labels only the lines near its view, shows the first
// check at its top and, scrolled to the end, the last; a change of the checks keeps that bound.
TEST_F(SolutionFlowEditPageTest, HundredsOfChecksMakeLabelsOnlyNearTheBoxsView) {
    auto flow = threeStepFlow();
    // Every step without a claim or a conclusion: two checks each.
    for (int step = 0; step < 300; ++step) {
        auto next = pageSegment(QStringLiteral("第 %1 步的推导").arg(step));
        // The edge is made before the new segment is appended, while the last one in the list is
        // still its predecessor.
        flow->edges.append(pageEdge(flow->segments.last()->id, next->id));
        flow->segments.append(next);
    }
    ASSERT_NO_FATAL_FAILURE(openPage(problemArgs(flow)));
    const QStringList messages = page->controller()->warnings().messages;
    // 300 added steps with two checks each give 600, and the three original segments add more.
    ASSERT_GT(messages.size(), 600);
    QWidget *box = page->warningBox();
    ASSERT_TRUE(box->isVisible());
    EXPECT_LE(box->height(), 130);
    auto *area = box->findChild<QScrollArea *>();
    ASSERT_NE(area, nullptr);
    // Finds the label through the page by position, so it returns what is really shown there, and
    // null where no label lies.
    const auto labelAt = [this, box](QPoint inBox) {
        return qobject_cast<QLabel *>(page->childAt(box->mapTo(page, inBox)));
    };
    const auto madeLabels = [box] { return box->findChildren<QLabel *>().size(); };
    // The bound is the same for more than 600 checks as it would be for fewer: labels depend on
    // the view's height and not on the number of messages.
    EXPECT_LE(madeLabels(), 40) << "of " << messages.size() << " checks";
    const QLabel *first = labelAt({box->width() / 2, 16});
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->text(), messages.first());
    // Opaque: down its left margin, the canvas's cards and grid under it do not show.
    const QImage shown = window->grab().toImage();
    // Five pixels from the left edge lies beside the text, so an opaque box shows a single colour
    // all the way down.
    const QPoint margin = box->mapTo(window.get(), QPoint(5, 0));
    const QRgb fill = shown.pixel(margin.x(), margin.y() + 10);
    for (int y = 10; y < box->height() - 10; ++y)
        ASSERT_EQ(shown.pixel(margin.x(), margin.y() + y), fill) << "at " << y;

    QScrollBar *bar = area->verticalScrollBar();
    bar->setValue(bar->maximum());
    test_support::drainEvents();
    // The first jump makes labels for the lines at the end, and their real heights may change the
    // range. The second jump then goes to the end that holds after that.
    bar->setValue(bar->maximum());
    test_support::drainEvents();
    const QLabel *last = labelAt({box->width() / 2, box->height() - 16});
    ASSERT_NE(last, nullptr);
    EXPECT_EQ(last->text(), messages.last());
    // Scrolling must not pile up labels, so those out of view have to be dropped or used again.
    EXPECT_LE(madeLabels(), 40);

    // One check fewer: the step given a conclusion.
    auto concluded = std::make_shared<protocol::SolutionSegment>(*flow->segments[5]);
    concluded->outputDelta = QStringLiteral(R"([{"insert":"结论\n"}])");
    page->controller()->updateSegment(concluded);
    test_support::drainEvents();
    // The conclusion removes one of the step's two checks; the one about the missing claim stays,
    // hence one fewer and not two.
    ASSERT_EQ(page->controller()->warnings().messages.size(), messages.size() - 1);
    EXPECT_LE(madeLabels(), 40);
    EXPECT_TRUE(box->isVisible());
}

TEST_F(SolutionFlowEditPageTest, ANarrowWindowShrinksThePanesMinimums) {
    ASSERT_NO_FATAL_FAILURE(
        openPage(problemArgs(threeStepFlow()), ui::Brightness::light, {420, 640}));
    ui::ResizablePanes *panes = page->panes();
    // The handle between the panes takes its own room, so the width to be shared is the parent's
    // less the handle.
    const int width = panes->parentWidget()->width() - panes->handleWidth();
    ASSERT_GT(width, 0);
    // Below 550 the full minimums no longer fit, and without this the test would not reach the
    // scaled case.
    ASSERT_LT(width, 550);
    const auto extents = flow_editor::bodyPaneExtents(width);
    ASSERT_TRUE(extents);
    EXPECT_EQ(panes->widget(0)->minimumWidth(), extents->minimumLeft);
    EXPECT_EQ(panes->widget(1)->minimumWidth(), extents->minimumRight);
    // With minimums of 250 and 300 the window would need at least 550, so this holds just because
    // they are scaled down.
    EXPECT_LE(window->minimumSizeHint().width(), 420) << "the panes never widen the window";
    EXPECT_LE(panes->widget(1)->geometry().right(), panes->width()) << "the right pane fits";
}

// The page in both themes: the warnings and both banners with the stem open, a segment, a
// summary and the stem selected, a narrow window, and the three dialogs.
TEST_F(SolutionFlowEditPageTest, Gallery) {
    for (const ui::Brightness brightness : {ui::Brightness::light, ui::Brightness::dark}) {
        // No edges and no stem head: the legacy and the stem-head banners with the warnings.
        auto legacy = threeStepFlow(false);
        // With the key gone the first segment is no longer recognised as the stem, which brings up
        // the stem banner.
        legacy->segments[0]->stepKey.reset();
        auto summary = std::make_shared<protocol::SolutionStepSummary>();
        // A segment without a step key is its own step under its id without braces, so this key
        // ties the summary to the first segment.
        summary->stepKey = legacy->segments[0]->id.toString(QUuid::WithoutBraces);
        summary->summaryDelta = QStringLiteral(R"([{"insert":"a 为正\n"}])");
        legacy->stepSummaries = QList<std::shared_ptr<protocol::SolutionStepSummary>>{summary};
        // Tall enough for the canvas to show under the warnings, the banners and the stem.
        ASSERT_NO_FATAL_FAILURE(openPage(problemArgs(legacy), brightness, {1100, 1000}));
        EXPECT_TRUE(page->stemBanner()->isVisible());
        click(page->questionToggle());
        renderGallery(QStringLiteral("flow-edit-page-banners"), brightness);
        ASSERT_NO_FATAL_FAILURE(clickCard(1));
        renderGallery(QStringLiteral("flow-edit-page-segment"), brightness);
        // The index 3 comes after the three segments and is the summary.
        ASSERT_NO_FATAL_FAILURE(clickCard(3));
        EXPECT_EQ(page->selectionKey(), "panel-summary-" + summary->stepKey);
        renderGallery(QStringLiteral("flow-edit-page-summary"), brightness);

        // A low window: the segment's panel is taller than the right pane, which scrolls with
        // the theme's bar.
        ASSERT_NO_FATAL_FAILURE(openPage(problemArgs(threeStepFlow()), brightness, {1100, 560}));
        ASSERT_NO_FATAL_FAILURE(clickCard(1));
        test_support::drainEvents();
        auto *rightScroll = window->findChild<QScrollArea *>(QStringLiteral("flowRightScroll"));
        ASSERT_NE(rightScroll, nullptr);
        // A pane that fits would show no bar, and the theme check below would pass without having
        // looked at it.
        EXPECT_GT(rightScroll->verticalScrollBar()->maximum(), 0) << "the right pane scrolls";
        EXPECT_TRUE(
            test_support::shownScrollBars(window.get()).contains(rightScroll->verticalScrollBar()));
        const QStringList unthemed = test_support::unthemedScrollBars(window.get());
        EXPECT_TRUE(unthemed.isEmpty()) << unthemed.join(u'\n').toStdString();
        renderGallery(QStringLiteral("flow-edit-page-right-pane-scrolls"), brightness);

        ASSERT_NO_FATAL_FAILURE(openPage(problemArgs(), brightness));
        renderGallery(QStringLiteral("flow-edit-page-stem"), brightness);
        ASSERT_NO_FATAL_FAILURE(insertNext(QStringLiteral("逻辑环节")));
        // The flow has to differ from the one opened, or the back control would leave at once with
        // no dialog to render.
        ASSERT_NO_FATAL_FAILURE(typeIntoField(QStringLiteral("x")));
        click(page->backButton()->button());
        ASSERT_NE(topDialog(), nullptr);
        renderGallery(QStringLiteral("flow-edit-page-back-dialog"), brightness);
        // The cancel keeps the page and the typed text, so the same page can go on to show the
        // warnings' dialog.
        answer(topDialog(), QStringLiteral("取消"));
        click(page->saveButton());
        ASSERT_NE(topDialog(), nullptr);
        renderGallery(QStringLiteral("flow-edit-page-warnings-dialog"), brightness);
        // Closes the question without saving, so the opener of this page gets no result.
        answer(topDialog(), QStringLiteral("继续编辑"));

        auto violating = threeStepFlow();
        auto proposition = std::make_shared<protocol::SolutionProposition>();
        proposition->text = QStringLiteral("a>0");
        // The proposition is in the ledger but no segment introduced it, so each citation below is
        // a violation and the save is refused.
        violating->propositionLedger =
            QList<std::shared_ptr<protocol::SolutionProposition>>{proposition};
        // Starts at 1 to leave the stem as it is; both steps cite the proposition, which gives the
        // refusal more than one line to show.
        for (int i = 1; i < 3; ++i)
            violating->segments[i]->derivationDelta =
                QStringLiteral(R"([{"insert":{"proposition":"{\"id\":\"%1\"}"}},{"insert":"\n"}])")
                    .arg(proposition->id.toString(QUuid::WithoutBraces));
        ASSERT_NO_FATAL_FAILURE(openPage(problemArgs(violating), brightness, {420, 640}));
        renderGallery(QStringLiteral("flow-edit-page-narrow"), brightness);
        click(page->saveButton());
        ASSERT_NE(topDialog(), nullptr);
        renderGallery(QStringLiteral("flow-edit-page-refused-dialog"), brightness);
        answer(topDialog(), QStringLiteral("返回修复"));
    }
}

}  // namespace
}  // namespace flow_editor_test
