// The flow editor reached as the author reaches it, in the program's own window against the fake
// server: signed in on the login page, his list opened from the home, a spectrum opened from its
// card, a problem tapped on the map, and the problem editor's "逻辑脉络" pressed. On the flow
// page he confirms a proposition suggested from the stem, adds a step, types its derivation,
// introduces the proposition in the ledger, adds the step's summary and writes it, presses Escape
// once and stays ("取消"), then saves back into the node editor: the flow is among the node's
// drafts and its block stands in the stem. A second walk reaches every other view of the page:
// the stem opened, a step's claim bound through the node picker, a condition chosen from the
// ledger, a proposition's dialog, and suggestions cut from a step's conclusion.

#include "app/app.h"
#include "author_window_fixture.h"
#include "author_window_steps.h"
#include "features/flow_editor/ledger/draft_suggestions_panel.h"
#include "features/flow_editor/ledger/proposition_ledger_editor.h"
#include "features/flow_editor/ledger/proposition_tile.h"
#include "features/flow_editor/ledger/stem_proposition_segment_editor.h"
#include "features/flow_editor/proposition_pickers.h"
#include "features/flow_editor/segment/solution_evidence_stage_editor.h"
#include "features/flow_editor/segment/solution_match_claim_editor.h"
#include "features/flow_editor/segment/solution_segment_editor.h"
#include "features/flow_editor/solution_flow_delta_editor.h"
#include "features/flow_editor/solution_flow_edit_page.h"
#include "features/mindmap_editor/widgets/edit_mind_map_view.h"
#include "features/mindmap_editor/widgets/mindmap_overlay_body.h"
#include "features/mindmap_editor/widgets/mindmap_panel.h"
#include "features/mindmap_editor/widgets/mindmap_sync_actions.h"
#include "features/node_editor/editor/node_editor.h"
#include "lib/rich_text/controller.h"
#include "lib/rich_text/editor/editor.h"
#include "lib/rich_text/embed_envelope.h"
#include "lib/rich_text/title_delta.h"
#include "lib/router/page_stack.h"
#include "lib/ui/buttons.h"
#include "lib/ui/layout.h"
#include "lib/ui/overlays.h"
#include "protocol/features/spectrum/development/development.h"
#include "protocol/features/spectrum/general/general.h"
#include "services/node_editing/node_edit_transaction.h"
#include "services/node_editing/solution_flow/flow_model.h"
#include "shared/mindmap/views/mindmap_view.h"
#include "shared/mindmap/views/node_button_widget.h"
#include "shared/mindmap/views/node_label.h"
#include "shared/node_content/toolbar/node_rich_toolbar.h"
#include "shared/solution_flow/solution_flow_preview.h"
#include "support/drain_events.h"
#include "support/every_embed_statement.h"
#include "support/flow_canvas_points.h"
#include "support/painted_text.h"

#include <QAbstractButton>
#include <QApplication>
#include <QImage>
#include <QLabel>
#include <QPointer>
#include <QTest>
#include <QTextEdit>

#include <gtest/gtest.h>

#include <functional>
#include <optional>

namespace flow_editor_window_test {
namespace {

using test_support::waitUntil;

const QUuid flowAuthUserId =
    QUuid::fromString(QStringLiteral("6f1c2e1a-0d4b-4b8e-9c39-2f5f1b9d7f78"));
const QUuid flowRootId = QUuid::fromString(QStringLiteral("00000000-0000-4000-8000-000000000f01"));
const QUuid flowProblemId =
    QUuid::fromString(QStringLiteral("00000000-0000-4000-8000-000000000f02"));
const QUuid flowContentId =
    QUuid::fromString(QStringLiteral("00000000-0000-4000-8000-000000000f03"));
const QUuid flowChildId = QUuid::fromString(QStringLiteral("00000000-0000-4000-8000-000000000f04"));

// The author's spectrum 8: a section over one problem node whose problem has its content, and
// a child of that node, which a step's claim can lead to.
std::shared_ptr<protocol::EditSpectrum> flowSpectrum(std::optional<QString> statement = {}) {
    using app_test::serverNode;
    auto problemNode = serverNode(flowProblemId, "一道例题", {flowChildId});
    problemNode->kind = protocol::ServerNodeKind::problem;
    auto problem = std::make_shared<protocol::Problem>();
    problem->name = QStringLiteral("例题");
    problem->contentId = flowContentId;
    problem->content = std::make_shared<protocol::ProblemContent>();
    problem->content->id = flowContentId;
    problem->content->content =
        statement.value_or(QStringLiteral(R"([{"insert":"已知 a>0，求 a 的取值范围。\n"}])"));
    problem->content->authUserId = flowAuthUserId;
    problemNode->problems = {problem};
    return app_test::authorsSpectrum(8, QStringLiteral("不等式"),
                                     {serverNode(flowRootId, "不等式", {flowProblemId}),
                                      problemNode, serverNode(flowChildId, "子题型")},
                                     {flowRootId});
}

class FlowEditorWindowTest : public app_test::AuthorWindowTest {
protected:
    explicit FlowEditorWindowTest(std::optional<QString> statement = {})
        : AuthorWindowTest(
              flowAuthUserId,
              QUuid::fromString(QStringLiteral("00000000-0000-4000-8000-00000000af78")),
              flowSpectrum(std::move(statement))) {}

    mindmap::MindmapView *map() const { return panel->body()->editView()->mapView(); }

    // Signed in, the spectrum opened from its card, the problem tapped on the map: its editor.
    node_editor::NodeEditPage *openProblemEditor() {
        [&] {
            ASSERT_NO_FATAL_FAILURE(launch(QSize(1300, 820), app_test::RunClock::fake));
            ASSERT_NO_FATAL_FAILURE(app_test::signInOnLoginPage(*running));
            ASSERT_TRUE(app_test::openAuthorsSpectrum(*running, 0, app_test::CardPress::click));
            ASSERT_TRUE(waitUntil([&] {
                panel = visible<mindmap_editor::MindmapPanel>();
                return panel && panel->body() && panel->body()->isVisible() &&
                       panel->body()->editView() &&
                       panel->body()->editView()->chipOf(flowProblemId).has_value();
            }));
            test_support::drainEvents();
            app_test::clickAt(
                map(), Qt::LeftButton,
                map()->chipRectInView(map()->rowOf(flowProblemId)).center().toPoint());
        }();
        node_editor::NodeEditPage *editor = nullptr;
        EXPECT_TRUE(waitUntil([&] {
            editor = visible<node_editor::NodeEditPage>();
            return editor != nullptr;
        }));
        return editor;
    }

    // Clicks into the editor's rich texts until one shows a toolbar with "逻辑脉络": the stem's.
    QAbstractButton *flowEntry(node_editor::NodeEditPage *editor) {
        QAbstractButton *entry = nullptr;
        const auto find = [&] {
            for (auto *toolbar : window()->findChildren<node_content::NodeRichToolbar *>())
                if (toolbar->isVisible())
                    if (QWidget *control = toolbar->control(QStringLiteral("solutionFlow")))
                        if (control->isVisible()) {
                            entry = qobject_cast<QAbstractButton *>(control)
                                        ? qobject_cast<QAbstractButton *>(control)
                                        : control->findChild<QAbstractButton *>();
                            if (entry)
                                stem = toolbar->controller();
                        }
            return entry != nullptr;
        };
        if (find())
            return entry;
        for (rich_text::Editor *text : editor->findChildren<rich_text::Editor *>()) {
            if (!text->isVisible() || text->controller() == editor->titleController())
                continue;
            QWidget *viewport = text->textEdit()->viewport();
            app_test::clickAt(viewport, Qt::LeftButton,
                              viewport->visibleRegion().boundingRect().center());
            if (waitUntil(find, std::chrono::milliseconds(2000)))
                return entry;
        }
        return nullptr;
    }

    // From the home to the flow page of the problem's stem.
    flow_editor::SolutionFlowEditPage *openFlowPage() {
        node_editor::NodeEditPage *editor = openProblemEditor();
        EXPECT_NE(editor, nullptr);
        if (!editor)
            return nullptr;
        QAbstractButton *entry = flowEntry(editor);
        EXPECT_NE(entry, nullptr) << "the stem's toolbar offers 逻辑脉络";
        if (!entry)
            return nullptr;
        app_test::clickAt(entry);
        flow_editor::SolutionFlowEditPage *page = nullptr;
        EXPECT_TRUE(waitUntil([&] { return (page = flowPage()) && page->isVisible(); }));
        return page;
    }
    // The stem's first suggestion confirmed: the ledger's first proposition.
    void confirmFirstStemSuggestion(flow_editor::SolutionFlowEditPage *page) {
        flow_editor::StemPropositionSegmentEditor *stemEditor = page->stemEditor();
        ASSERT_NE(stemEditor, nullptr);
        ASSERT_NO_FATAL_FAILURE(clickInRightPane(page, stemEditor->heuristicButton()));
        ASSERT_FALSE(stemEditor->draftFields().isEmpty()) << "the stem gives suggestions";
        auto *draft = qobject_cast<flow_editor::detail::_StemRichDraftField *>(
            stemEditor->draftFields().first());
        ASSERT_NE(draft, nullptr);
        ASSERT_NO_FATAL_FAILURE(clickInRightPane(page, draft->createButton()));
        ASSERT_EQ(ledgerOf(page).size(), 1);
    }
    // "插入下一步" with "逻辑环节": the new step, selected.
    void insertLogicalStep(flow_editor::SolutionFlowEditPage *page) {
        app_test::clickAt(page->canvas()->toolbar()->insertNextButton());
        ui::Button *logical = nullptr;
        ASSERT_TRUE(waitUntil([&] {
            logical = test_support::flowMenuEntry(page->canvas(), QStringLiteral("逻辑环节"));
            return logical != nullptr;
        }));
        app_test::clickAt(logical);
        ASSERT_EQ(page->controller()->selectedSegmentId(),
                  page->controller()->flow()->segments.last()->id);
    }
    static node_editing::PropositionLedger ledgerOf(flow_editor::SolutionFlowEditPage *page) {
        return page->controller()->flow()->propositionLedger.value_or(
            node_editing::PropositionLedger{});
    }

    flow_editor::SolutionFlowEditPage *flowPage() const {
        return qobject_cast<flow_editor::SolutionFlowEditPage *>(
            running->window->app()->pageStack()->topPage());
    }
    // A press on the canvas: the card of the segment at `at` in flow order, past the segments
    // the summary card at `at` minus their count.
    void clickCard(flow_editor::SolutionFlowEditPage *page, int at) {
        const auto &flow = page->controller()->flow();
        std::optional<QPoint> point;
        if (at < flow->segments.size())
            point = test_support::flowCardPoint(page->canvas(), flow->segments[at]->id);
        else
            point = test_support::flowSummaryPoint(
                page->canvas(), flow->stepSummaries.value()[at - flow->segments.size()]->stepKey);
        ASSERT_TRUE(point) << "item " << at << " is not in the canvas's view";
        app_test::clickAt(page->canvas()->surface(), Qt::LeftButton, *point);
    }
    // Into the selection's first text where the author clicks, then keys where the focus is.
    void typeIntoSelection(flow_editor::SolutionFlowEditPage *page, const QString &text) {
        rich_text::Editor *field = page->selectionTextEditor();
        ASSERT_NE(field, nullptr);
        page->rightScroll()->ensureWidgetVisible(field);
        test_support::drainEvents();
        app_test::clickAt(field->textEdit()->viewport(), Qt::LeftButton, QPoint(16, 12));
        ASSERT_TRUE(field->textEdit()->hasFocus());
        ASSERT_NO_FATAL_FAILURE(app_test::typeKeys(text));
    }
    // Scrolled into the right pane's view first, as the author would.
    void clickInRightPane(flow_editor::SolutionFlowEditPage *page, QWidget *target) {
        ASSERT_NE(target, nullptr);
        page->rightScroll()->ensureWidgetVisible(target);
        test_support::drainEvents();
        app_test::clickAt(target);
    }
    ui::Dialog *dialog() const {
        auto *shown = topOverlay<ui::Dialog>();
        if (shown)
            test_support::finishAnimations(shown);
        return shown;
    }
    void answer(const QString &text) {
        ui::Dialog *shown = nullptr;
        ASSERT_TRUE(waitUntil([&] { return (shown = dialog()) != nullptr; }));
        for (ui::Button *button : shown->actions())
            if (button->text() == text) {
                app_test::clickAt(button);
                return;
            }
        ADD_FAILURE() << "no " << text.toStdString() << " in "
                      << shown->titleLabel()->text().toStdString();
    }
    ui::Button *buttonNamed(QWidget *in, const QString &text) const {
        for (ui::Button *button : in->findChildren<ui::Button *>())
            if (button->isVisible() && button->text() == text)
                return button;
        return nullptr;
    }
    QStringList stemFlowBlocks() const {
        QStringList blocks;
        if (!stem)
            return blocks;
        for (const delta::Op &op : stem->document().ops()) {
            if (!op.isEmbed())
                continue;
            const rich_text::EmbedValue value = rich_text::openEmbed(op.embed.get());
            if (value.type == "solution_flow")
                blocks.push_back(QString::fromStdString(value.data.get<std::string>()));
        }
        return blocks;
    }

    mindmap_editor::MindmapPanel *panel = nullptr;
    QPointer<rich_text::Controller> stem;
};

TEST_F(FlowEditorWindowTest, TheProblemsFlowIsEditedOnItsPageAndSavedIntoTheNodeEditor) {
    node_editor::NodeEditPage *editor = openProblemEditor();
    ASSERT_NE(editor, nullptr);
    QAbstractButton *entry = flowEntry(editor);
    ASSERT_NE(entry, nullptr) << "the stem's toolbar offers 逻辑脉络";
    app_test::clickAt(entry);
    EXPECT_EQ(QApplication::activeWindow(), window()) << "the page opens in the author's window";
    flow_editor::SolutionFlowEditPage *page = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (page = flowPage()) && page->isVisible(); }));
    EXPECT_EQ(page->header()->title(), "编辑逻辑脉络");
    ASSERT_TRUE(page->selectionKey().startsWith("stem-")) << "a new flow opens on its stem step";

    // A proposition of the stem: suggested from the stem, the first suggestion confirmed.
    ASSERT_NO_FATAL_FAILURE(confirmFirstStemSuggestion(page));

    // "插入下一步" with "逻辑环节": the new step is selected; its derivation typed.
    ASSERT_NO_FATAL_FAILURE(insertLogicalStep(page));
    ASSERT_EQ(page->controller()->flow()->segments.size(), 2);
    ASSERT_NO_FATAL_FAILURE(typeIntoSelection(page, QStringLiteral("2a>0")));

    // The proposition introduced to the step in the ledger, and the step's summary added.
    ASSERT_EQ(page->ledgerEditor()->tiles().size(), 1);
    auto *tile = qobject_cast<flow_editor::detail::_PropositionTile *>(
        page->ledgerEditor()->tiles().first());
    ASSERT_NE(tile, nullptr);
    ASSERT_TRUE(tile->hasToggle());
    ASSERT_NO_FATAL_FAILURE(clickInRightPane(page, tile->chip()));
    EXPECT_EQ(page->controller()->selectedSegment()->propositionIds.value_or(QList<QUuid>{}).size(),
              1);
    // The canvas's "添加结论汇总" under the new step.
    const auto addSummary = test_support::flowAddSummaryPoint(
        page->canvas(), node_editing::effectiveStepKey(*page->controller()->selectedSegment()));
    ASSERT_TRUE(addSummary) << "no 添加结论汇总 in the canvas's view";
    app_test::clickAt(page->canvas()->surface(), Qt::LeftButton, *addSummary);
    EXPECT_EQ(page->controller()
                  ->flow()
                  ->stepSummaries.value_or(QList<std::shared_ptr<protocol::SolutionStepSummary>>{})
                  .size(),
              1);
    // Its text written in the summary's own editor.
    ASSERT_NO_FATAL_FAILURE(clickCard(page, 2));
    ASSERT_NE(page->summaryEditor(), nullptr);
    ASSERT_NO_FATAL_FAILURE(typeIntoSelection(page, QStringLiteral("so 2a>0")));

    // Escape once, with the focus on the canvas: asked, and "取消" keeps everything.
    // The first press leaves the summary's text for the canvas, which has the keys; a second
    // press on the same card keeps them there.
    ASSERT_NO_FATAL_FAILURE(clickCard(page, 1));
    EXPECT_TRUE(page->canvas()->surface()->hasFocus()) << "one press gave the canvas the keys";
    ASSERT_NO_FATAL_FAILURE(clickCard(page, 1));
    EXPECT_TRUE(page->canvas()->surface()->hasFocus());
    ASSERT_NO_FATAL_FAILURE(app_test::pressKey(Qt::Key_Escape));
    ASSERT_TRUE(waitUntil([&] { return dialog() != nullptr; }));
    EXPECT_EQ(dialog()->titleLabel()->text(), "确认返回");
    ASSERT_NO_FATAL_FAILURE(answer(QStringLiteral("取消")));
    ASSERT_EQ(flowPage(), page) << "the page stays";
    EXPECT_EQ(rich_text::titleDeltaToPlainText(
                  page->controller()->selectedSegment()->derivationDelta.value_or("")),
              "2a>0");

    // Saved through the warnings' question, back in the node editor.
    app_test::clickAt(page->saveButton());
    ASSERT_NO_FATAL_FAILURE(answer(QStringLiteral("保存草稿并返回")));
    ASSERT_TRUE(waitUntil([&] { return flowPage() == nullptr; }));
    ASSERT_TRUE(waitUntil([&] { return visible<node_editor::NodeEditPage>() != nullptr; }));
    node_editor::NodeEditPage *back = visible<node_editor::NodeEditPage>();
    ASSERT_TRUE(back->transaction());
    const auto drafts = back->transaction()->solutionFlowDrafts();
    ASSERT_EQ(drafts.size(), 1);
    const auto &saved = *drafts.first();
    EXPECT_EQ(saved.scopeRefId, flowContentId.toString(QUuid::WithoutBraces));
    ASSERT_EQ(saved.segments.size(), 2);
    EXPECT_EQ(rich_text::titleDeltaToPlainText(saved.segments[1]->derivationDelta.value_or("")),
              "2a>0");
    EXPECT_EQ(saved.stepSummaries.value_or(QList<std::shared_ptr<protocol::SolutionStepSummary>>{})
                  .size(),
              1);
    EXPECT_EQ(rich_text::titleDeltaToPlainText(
                  saved.stepSummaries->first()->summaryDelta.value_or(QString())),
              "so 2a>0");
    EXPECT_EQ(stemFlowBlocks(),
              QStringList{QStringLiteral(R"({"scopeKind":"problem","scopeRefId":"%1"})")
                              .arg(flowContentId.toString(QUuid::WithoutBraces))})
        << "the flow's block stands in the stem";
}

TEST_F(FlowEditorWindowTest, EveryOtherViewOfTheFlowPageIsReachedByClicksAndKeys) {
    flow_editor::SolutionFlowEditPage *page = openFlowPage();
    ASSERT_NE(page, nullptr);

    // The problem's stem, read-only behind "展开题干".
    ASSERT_EQ(page->questionToggle()->text(), "展开题干");
    EXPECT_EQ(page->questionPanel(), nullptr);
    app_test::clickAt(page->questionToggle());
    ASSERT_NE(page->questionPanel(), nullptr);
    EXPECT_TRUE(page->questionPanel()->isVisible());
    EXPECT_EQ(page->questionToggle()->text(), "收起题干");

    ASSERT_NO_FATAL_FAILURE(confirmFirstStemSuggestion(page));
    const auto proposition = ledgerOf(page).first();
    ASSERT_NO_FATAL_FAILURE(insertLogicalStep(page));
    flow_editor::SolutionSegmentEditor *segmentEditor = page->segmentEditor();
    ASSERT_NE(segmentEditor, nullptr);

    // The step's claim: "关联子节点", the picker over the problem's children, the child chosen.
    flow_editor::SolutionMatchClaimEditorList *claims = segmentEditor->claimEditor();
    ASSERT_NE(claims, nullptr);
    ASSERT_NO_FATAL_FAILURE(clickInRightPane(page, claims->bindButton()));
    ui::Dialog *picker = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (picker = dialog()) != nullptr; }));
    EXPECT_EQ(picker->titleLabel()->text(), "选择子节点");
    const auto labels = picker->findChildren<mindmap::NodeLabel *>();
    ASSERT_EQ(labels.size(), 1);
    EXPECT_EQ(rich_text::titleDeltaToPlainText(labels.first()->chip()->button().node->title),
              "子题型");
    app_test::clickAt(labels.first()->chip());
    ASSERT_TRUE(waitUntil([&] { return dialog() == nullptr; }));
    const auto claimOf = [&] {
        const auto &segment = page->controller()->selectedSegment();
        return segment && !segment->matchClaims.isEmpty() ? segment->matchClaims.first() : nullptr;
    };
    ASSERT_NE(claimOf(), nullptr);
    EXPECT_EQ(claimOf()->targetSubtypeNodeId, flowChildId);

    // The proposition introduced to the step in the ledger: the step's conditions offer it.
    auto *tile = qobject_cast<flow_editor::detail::_PropositionTile *>(
        page->ledgerEditor()->tiles().first());
    ASSERT_NE(tile, nullptr);
    ASSERT_NO_FATAL_FAILURE(clickInRightPane(page, tile->chip()));

    // A condition: a compound stage, an item, the step's proposition from the inline list.
    claims = page->segmentEditor()->claimEditor();
    ASSERT_NE(claims->primaryCard(), nullptr) << "the claim shows as bound";
    auto *stages = claims->primaryCard()->stageEditor();
    ASSERT_NO_FATAL_FAILURE(clickInRightPane(page, stages->addStageButton()));
    stages = page->segmentEditor()->claimEditor()->primaryCard()->stageEditor();
    ASSERT_EQ(stages->stageCards().size(), 1);
    ASSERT_NO_FATAL_FAILURE(clickInRightPane(page, stages->stageCards().first()->addItemButton()));
    stages = page->segmentEditor()->claimEditor()->primaryCard()->stageEditor();
    auto *item = stages->stageCards().first()->itemCards().value(0);
    ASSERT_NE(item, nullptr);
    auto *choice = qobject_cast<flow_editor::detail::_PropositionPickerEmpty *>(item->body());
    ASSERT_NE(choice, nullptr) << "an empty item offers the step's propositions";
    ASSERT_NE(choice->dropdown(), nullptr);
    ASSERT_EQ(choice->dropdown()->rows().size(), 1);
    ASSERT_NO_FATAL_FAILURE(clickInRightPane(page, choice->dropdown()->rows().first()));
    ASSERT_EQ(claimOf()->stages.size(), 1);
    ASSERT_EQ(claimOf()->stages.first()->evidences.size(), 1);
    EXPECT_EQ(claimOf()->stages.first()->evidences.first()->propositionId, proposition->id);

    // The step's proposition opened in its dialog from the step's row.
    const auto linked = ledgerOf(page).first();
    ASSERT_EQ(page->segmentEditor()->propositionEditButtons().size(), 1);
    ASSERT_NO_FATAL_FAILURE(
        clickInRightPane(page, page->segmentEditor()->propositionEditButtons().first()));
    ASSERT_TRUE(waitUntil([&] { return dialog() != nullptr; }));
    EXPECT_EQ(dialog()->titleLabel()->text(), "编辑命题");
    ASSERT_NO_FATAL_FAILURE(answer(QStringLiteral("取消")));
    ASSERT_TRUE(waitUntil([&] { return dialog() == nullptr; }));
    EXPECT_EQ(ledgerOf(page).first(), linked) << "a cancelled dialog changes nothing";

    // The step's conclusion typed, then the ledger's suggestions cut from it.
    rich_text::Editor *output =
        page->segmentEditor()->editor(flow_editor::SolutionSegmentEditor::Field::output);
    ASSERT_NE(output, nullptr);
    ASSERT_NO_FATAL_FAILURE(clickInRightPane(page, output->textEdit()->viewport()));
    ASSERT_TRUE(output->textEdit()->hasFocus());
    // Two lines: each one a suggestion.
    ASSERT_NO_FATAL_FAILURE(app_test::typeKeys(QStringLiteral("b>1")));
    ASSERT_NO_FATAL_FAILURE(app_test::pressKey(Qt::Key_Return));
    ASSERT_NO_FATAL_FAILURE(app_test::typeKeys(QStringLiteral("c>2")));
    ASSERT_TRUE(page->ledgerEditor()->suggestButton()->isEnabled());
    ASSERT_NO_FATAL_FAILURE(clickInRightPane(page, page->ledgerEditor()->suggestButton()));
    auto *suggestions = qobject_cast<flow_editor::detail::_DraftSuggestionsPanel *>(
        page->ledgerEditor()->suggestionsPanel());
    ASSERT_NE(suggestions, nullptr);
    ASSERT_EQ(suggestions->rows().size(), 2);
    EXPECT_EQ(suggestions->rows()[0].text->text(), "b>1");
    EXPECT_EQ(suggestions->rows()[1].text->text(), "c>2");
}

// One click into the ledger's input from a text of a step, logical or narrative: the keys that
// follow go into the input, not nowhere.
TEST_F(FlowEditorWindowTest, OneClickFromAStepsTextIntoTheLedgersInputTakesTheKeys) {
    using Field = flow_editor::SolutionSegmentEditor::Field;
    flow_editor::SolutionFlowEditPage *page = openFlowPage();
    ASSERT_NE(page, nullptr);
    struct Row {
        const char *step;
        Field field;
    };
    const Row rows[] = {{"逻辑环节", Field::derivation},
                        {"逻辑环节", Field::output},
                        {"叙述环节", Field::narrative}};
    QString lastStep;
    for (const Row &row : rows) {
        SCOPED_TRACE(QStringLiteral("%1 field %2").arg(row.step).arg(int(row.field)).toStdString());
        if (lastStep != QString::fromUtf8(row.step)) {
            lastStep = QString::fromUtf8(row.step);
            app_test::clickAt(page->canvas()->toolbar()->insertNextButton());
            ui::Button *entry = nullptr;
            ASSERT_TRUE(waitUntil([&] {
                entry = test_support::flowMenuEntry(page->canvas(), lastStep);
                return entry != nullptr;
            }));
            app_test::clickAt(entry);
        }
        ASSERT_NE(page->segmentEditor(), nullptr);
        rich_text::Editor *text = page->segmentEditor()->editor(row.field);
        ASSERT_NE(text, nullptr);
        ASSERT_NO_FATAL_FAILURE(clickInRightPane(page, text->textEdit()->viewport()));
        ASSERT_TRUE(text->textEdit()->hasFocus());
        ASSERT_NO_FATAL_FAILURE(app_test::typeKeys(QStringLiteral("x=1")));

        flow_editor::PropositionLedgerEditor *ledger = page->ledgerEditor();
        rich_text::Editor *input = ledger->inputField()->editor();
        ASSERT_NE(input, nullptr);
        ASSERT_NO_FATAL_FAILURE(clickInRightPane(page, input->textEdit()->viewport()));
        EXPECT_TRUE(input->textEdit()->hasFocus()) << "one click gave the input the focus";
        ASSERT_NO_FATAL_FAILURE(app_test::typeKeys(QStringLiteral("p>0")));
        EXPECT_EQ(ledger->inputController()->document().plainText(), QStringLiteral("p>0\n"));
        EXPECT_EQ(page->segmentEditor()->controller(row.field)->document().plainText(),
                  QStringLiteral("x=1\n"));
        // The input emptied for the next row, as the author would.
        ASSERT_NO_FATAL_FAILURE(app_test::pressKey(Qt::Key_A, Qt::ControlModifier));
        ASSERT_NO_FATAL_FAILURE(app_test::pressKey(Qt::Key_Backspace));
    }
}

// The number of pixels of `rect` (window coordinates) in the window's own 2x image that stand
// out from `ground`: the ink of glyphs on the page.
int inkIn(const QImage &image, const QRect &rect, const QColor &ground) {
    int ink = 0;
    const QRect scaled(rect.topLeft() * 2, rect.size() * 2);
    for (int y = std::max(0, scaled.top()); y <= std::min(image.height() - 1, scaled.bottom()); ++y)
        for (int x = std::max(0, scaled.left()); x <= std::min(image.width() - 1, scaled.right());
             ++x) {
            const QColor shown(image.pixel(x, y));
            if (std::abs(shown.lightness() - ground.lightness()) > 80)
                ++ink;
        }
    return ink;
}

TEST_F(FlowEditorWindowTest, AFlowBlockInsertedAfterTheStemsTextShowsBelowIt_BothVisible) {
    node_editor::NodeEditPage *editor = openProblemEditor();
    ASSERT_NE(editor, nullptr);
    QAbstractButton *entry = flowEntry(editor);
    ASSERT_NE(entry, nullptr) << "the stem's toolbar offers 逻辑脉络";
    ASSERT_NE(stem, nullptr);
    rich_text::Editor *stemEditor = nullptr;
    for (rich_text::Editor *text : editor->findChildren<rich_text::Editor *>())
        if (text->controller() == stem.data())
            stemEditor = text;
    ASSERT_NE(stemEditor, nullptr);
    QTextEdit *edit = stemEditor->textEdit();

    // The stem rewritten by keys: all of it selected and replaced, the caret at its end.
    app_test::clickAt(edit->viewport(), Qt::LeftButton, QPoint(16, 12));
    ASSERT_TRUE(edit->hasFocus());
    ASSERT_NO_FATAL_FAILURE(app_test::pressKey(Qt::Key_A, Qt::ControlModifier));
    ASSERT_NO_FATAL_FAILURE(app_test::pressKey(Qt::Key_Backspace));
    ASSERT_NO_FATAL_FAILURE(app_test::commitText(QStringLiteral("用公式 ")));
    ASSERT_NO_FATAL_FAILURE(app_test::typeKeys(QStringLiteral("S=n(a1+an)/2")));
    const QString statement = QStringLiteral("用公式 S=n(a1+an)/2");
    ASSERT_EQ(stem->document().plainText(), statement + "\n");
    ASSERT_EQ(stem->selection(), rich_text::TextSelection::collapsed(statement.size()));

    // "逻辑脉络", a step with its derivation, saved back into the node editor.
    app_test::clickAt(entry);
    flow_editor::SolutionFlowEditPage *page = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (page = flowPage()) && page->isVisible(); }));
    ASSERT_NO_FATAL_FAILURE(insertLogicalStep(page));
    ASSERT_NO_FATAL_FAILURE(typeIntoSelection(page, QStringLiteral("S=10")));
    app_test::clickAt(page->saveButton());
    ASSERT_NO_FATAL_FAILURE(answer(QStringLiteral("保存草稿并返回")));
    ASSERT_TRUE(waitUntil([&] { return flowPage() == nullptr; }));
    ASSERT_TRUE(waitUntil([&] { return visible<node_editor::NodeEditPage>() != nullptr; }));
    ASSERT_EQ(stemFlowBlocks().size(), 1);

    // The card, shown in the stem's text.
    solution_flow::SolutionFlowPreview *card = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        card = edit->viewport()->findChild<solution_flow::SolutionFlowPreview *>();
        return card && card->isVisible() && card->height() > 0;
    }));
    QLabel *title = nullptr;
    for (QLabel *label : card->findChildren<QLabel *>())
        if (label->isVisible() && label->text() == QStringLiteral("逻辑脉络"))
            title = label;
    ASSERT_NE(title, nullptr);
    // Wheeled down the page until the card's title shows, the text just above it.
    ASSERT_TRUE(app_test::wheelIntoView(title));
    // The text's line, from its first caret place to its last, where the window shows it.
    const auto caretRect = [&](int position) {
        QTextCursor cursor(edit->document());
        cursor.setPosition(position);
        return edit->cursorRect(cursor);
    };
    const QRect textLine = caretRect(0).united(caretRect(int(statement.size())));
    const QRect textInWindow(edit->viewport()->mapTo(window(), textLine.topLeft()),
                             textLine.size());
    const QRect cardInWindow(card->mapTo(window(), QPoint()), card->size());
    const QRect titleInWindow(title->mapTo(window(), QPoint()), title->size());
    EXPECT_TRUE(window()->rect().contains(textInWindow))
        << "the text (" << textInWindow.top() << "+" << textInWindow.height() << ") is out of view";
    EXPECT_FALSE(cardInWindow.intersects(textInWindow))
        << "the card (" << cardInWindow.top() << "+" << cardInWindow.height()
        << ") stands over the text (" << textInWindow.top() << "+" << textInWindow.height() << ")";
    // What is on top where the text is: the stem's own text, not the card; the card's title
    // where it is.
    EXPECT_EQ(window()->childAt(textInWindow.center()), edit->viewport());
    EXPECT_EQ(window()->childAt(titleInWindow.center()), title);

    // The window's own image: the text's glyphs show, and so does the card's title.
    QImage shot(window()->size() * 2, QImage::Format_ARGB32_Premultiplied);
    shot.setDevicePixelRatio(2);
    shot.fill(Qt::transparent);
    window()->render(&shot);
    const QColor ground = edit->viewport()->palette().color(QPalette::Base);
    EXPECT_GT(inkIn(shot, textInWindow, ground), 40) << "the statement's glyphs";
    EXPECT_GT(inkIn(shot, titleInWindow, ground), 20) << "the card's title";

    // Back on the flow page, "题干浏览" shows the stem with its block as the read-only card,
    // never as "[embed]".
    ASSERT_TRUE(app_test::wheelIntoView(entry));
    app_test::clickAt(entry);
    ASSERT_TRUE(waitUntil([&] { return (page = flowPage()) && page->isVisible(); }));
    app_test::clickAt(page->questionToggle());
    ASSERT_NE(page->questionPanel(), nullptr);
    test_support::drainEvents();
    solution_flow::SolutionFlowPreview *stemCard = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        stemCard = page->questionPanel()->findChild<solution_flow::SolutionFlowPreview *>();
        return stemCard && stemCard->isVisible();
    }));
    EXPECT_EQ(stemCard->editorButton(), nullptr) << "read-only: no way into the editor from it";
    const QString painted = test_support::paintedTexts(page->questionPanel()).join(QString());
    EXPECT_FALSE(painted.contains(QStringLiteral("[embed]"))) << painted.toStdString();
    EXPECT_TRUE(painted.contains(QStringLiteral("用公式"))) << painted.toStdString();
}

// A statement holding every embed the authoring writes into one, its reference naming the child
// node.
QString everyEmbedStatement() {
    return test_support::EveryEmbedStatement{.referencedId = flowChildId,
                                             .referencedTitle = QStringLiteral("子题型"),
                                             .scopeKind = protocol::SolutionFlowScopeKind::problem,
                                             .scopeRefId =
                                                 flowContentId.toString(QUuid::WithoutBraces)}
        .json();
}

class StatementEmbedsWindowTest : public FlowEditorWindowTest {
protected:
    StatementEmbedsWindowTest()
        : FlowEditorWindowTest(everyEmbedStatement()) {}
};

// The author's views of that statement, reached by clicks: the problem editor's stem and the
// flow page's "题干浏览". Each embed shows through a builder of its own, never as "[embed]".
// (The previews and the learner's view are checked in the node content tests.)
TEST_F(StatementEmbedsWindowTest, EveryAuthorsViewOfTheStatementShowsEachEmbedAsItself) {
    node_editor::NodeEditPage *editor = openProblemEditor();
    ASSERT_NE(editor, nullptr);
    QAbstractButton *entry = flowEntry(editor);
    ASSERT_NE(entry, nullptr);
    ASSERT_NE(stem, nullptr);
    struct Row {
        const char *view;
        std::function<QWidget *()> open;
    };
    const Row rows[] = {
        {"the problem editor's stem",
         [&]() -> QWidget * {
             for (rich_text::Editor *text : editor->findChildren<rich_text::Editor *>())
                 if (text->controller() == stem.data())
                     return text;
             return nullptr;
         }},
        {"the flow page's 题干浏览",
         [&]() -> QWidget * {
             app_test::clickAt(entry);
             flow_editor::SolutionFlowEditPage *page = nullptr;
             if (!waitUntil([&] { return (page = flowPage()) && page->isVisible(); }))
                 return nullptr;
             app_test::clickAt(page->questionToggle());
             test_support::drainEvents();
             return page->questionPanel();
         }},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.view);
        QWidget *shown = row.open();
        ASSERT_NE(shown, nullptr);
        test_support::drainEvents();
        const QString painted = test_support::paintedTexts(shown).join(QString());
        EXPECT_TRUE(painted.contains(QStringLiteral("用公式"))) << painted.toStdString();
        EXPECT_TRUE(painted.contains(QStringLiteral("子题型"))) << painted.toStdString();
        EXPECT_FALSE(painted.contains(QStringLiteral("[embed]"))) << painted.toStdString();
    }
}

}  // namespace
}  // namespace flow_editor_window_test
