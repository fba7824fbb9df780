// A problem's flow reached as the author reaches it, in the program's own window against the fake
// server, signed in on the login page and his spectrum opened from his list:
// - an empty spectrum's "添加第一个节点", a problem node written, "新增子节点" with its child
//   written and confirmed, then the node's flow opened by its card's "进入逻辑脉络编辑器" or by
//   its statement's "逻辑脉络": a logical step's "关联子节点" lists the child, which binds, and
//   the bound flow goes onto the map with the node;
// - "逻辑脉络" pressed again and again on a statement that shows the flow: one block;
// - the child chip on a problem's flow card: the child's preview with its statement (also one
//   saved since, locally, not synced) and its "进入逻辑脉络编辑器".

#include "app/app.h"
#include "author_window_data.h"
#include "author_window_fixture.h"
#include "author_window_steps.h"
#include "features/flow_editor/ledger/stem_proposition_segment_editor.h"
#include "features/flow_editor/read_only_question_panel.h"
#include "features/flow_editor/segment/solution_match_claim_editor.h"
#include "features/flow_editor/segment/solution_segment_editor.h"
#include "features/flow_editor/solution_flow_edit_page.h"
#include "features/mindmap_editor/widgets/edit_mind_map_view.h"
#include "features/mindmap_editor/widgets/editing_tile_widgets/add_configure.h"
#include "features/mindmap_editor/widgets/mindmap_overlay_body.h"
#include "features/mindmap_editor/widgets/mindmap_panel.h"
#include "features/mindmap_editor/widgets/mindmap_sync_actions.h"
#include "features/mindmap_editor/widgets/spectrum_guide_card.h"
#include "features/node_editor/editor/node_editor.h"
#include "features/node_editor/editor/problem/child_nodes_list_view.h"
#include "features/node_editor/title_editor_section.h"
#include "flow_entry_window_steps.h"
#include "lib/rich_text/title_delta.h"
#include "lib/ui/buttons.h"
#include "lib/ui/overlays.h"
#include "lib/ui/plain_label.h"
#include "lib/ui/theme.h"
#include "lib/ui/tile.h"
#include "map_walk_steps.h"
#include "new_node_steps.h"
#include "protocol/features/spectrum/development/development.h"
#include "protocol/features/spectrum/general/general.h"
#include "services/core/app_theme_settings.h"
#include "shared/mindmap/views/mindmap_view.h"
#include "shared/mindmap/views/node_button_widget.h"
#include "shared/mindmap/views/node_label.h"
#include "shared/node_content/preview/preview_node_page.h"
#include "support/drain_events.h"
#include "widgets/shared/app_controls.h"
#include "window_walk_steps.h"

#include <QAbstractButton>
#include <QDir>
#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

#include <ostream>

namespace flow_entry_window_test {
namespace {

using app_test::clickAt;
using test_support::awaitTask;
using test_support::waitUntil;

// Given both to the fixture, as the user who signs in, and to each problem node built below. One
// constant keeps the two in step.
const QUuid entryAuthUserId =
    QUuid::fromString(QStringLiteral("6f1c2e1a-0d4b-4b8e-9c39-2f5f1b9d7e11"));
const QUuid entryAuthorId =
    QUuid::fromString(QStringLiteral("00000000-0000-4000-8000-00000000ae11"));
// The single root of the bound spectrum. openSpectrum(false) waits for this node's chip, so a
// spectrum opened that way must contain it.
const QUuid parentId = QUuid::fromString(QStringLiteral("00000000-0000-4000-8000-000000000e01"));
// A flow is tied to its problem through this content id, not through the node id above: it is the
// scopeRefId of the saved flow and of the block expected in the statement.
const QUuid parentContentId =
    QUuid::fromString(QStringLiteral("00000000-0000-4000-8000-000000000e02"));
const QUuid childId = QUuid::fromString(QStringLiteral("00000000-0000-4000-8000-000000000e03"));
// The scope expected of the flow that opens from the child's preview. The bound spectrum holds no
// saved flow with this id.
const QUuid childContentId =
    QUuid::fromString(QStringLiteral("00000000-0000-4000-8000-000000000e04"));
// Fixed rather than random, so that the tests can ask a canvas for this step's card by id.
const QUuid boundStepId = QUuid::fromString(QStringLiteral("00000000-0000-4000-8000-000000000e05"));

// A problem node whose one problem carries its statement.
std::shared_ptr<protocol::ServerNode> problemNode(const QUuid &id, const char *title,
                                                  const QUuid &contentId, const char *statement,
                                                  QList<QUuid> children = {}) {
    // The statement is pasted into the JSON as it stands, so it must hold no quote, backslash or
    // raw line break. Inside the raw string, \n remains a JSON escape: "子题的题干" gives
    // [{"insert":"子题的题干\n"}], whose plain text ends in one line break, as the preview test
    // expects.
    return app_test::savedProblemNode(id, title, contentId, entryAuthUserId,
                                      QStringLiteral(R"([{"insert":"%1\n"}])").arg(statement),
                                      std::nullopt, std::move(children));
}

// The author's spectrum 12: a problem over a child problem; the problem's saved flow has one
// logical step bound to the child.
std::shared_ptr<protocol::EditSpectrum> boundSpectrum() {
    auto flow = std::make_shared<protocol::SolutionFlow>();
    flow->id = QUuid::fromString(QStringLiteral("00000000-0000-4000-8000-000000000e06"));
    flow->scopeKind = protocol::SolutionFlowScopeKind::problem;
    // Written without braces, the same form as in the block text the statement test compares
    // against.
    flow->scopeRefId = parentContentId.toString(QUuid::WithoutBraces);
    auto step = std::make_shared<protocol::SolutionSegment>();
    step->id = boundStepId;
    step->type = protocol::SolutionSegmentType::logical;
    step->role = protocol::SolutionSegmentRole::main;
    step->stepKey = QStringLiteral("b1");
    step->derivationDelta = QStringLiteral(R"([{"insert":"由 a>0 得 2a>0\n"}])");
    // The claim is what makes the step show a child chip: it names the child by its node id, while
    // the flow's scope names the parent by its content id.
    auto claim = std::make_shared<protocol::SolutionMatchClaim>();
    claim->targetSubtypeNodeId = childId;
    claim->flowRelation = QStringLiteral("ordered");
    step->matchClaims = {claim};
    flow->segments = {step};
    // Both nodes stand in the flat list, but the root list names just the parent. The child hangs
    // below it through the children ids passed to problemNode.
    auto spectrum = app_test::authorsSpectrum(
        12, QStringLiteral("不等式"),
        {problemNode(parentId, "母题", parentContentId, "已知 a>0，求 a 的取值范围。", {childId}),
         problemNode(childId, "子题", childContentId, "子题的题干")},
        {parentId});
    // The flow is stored on the spectrum beside the nodes. No node refers to it, so its scope kind
    // and scopeRefId are the link to the problem.
    spectrum->spectrum->solutionFlows = QList<std::shared_ptr<protocol::SolutionFlow>>{flow};
    return spectrum;
}

// Shared steps of the tests below: openSpectrum brings the program to the map, and tapOnTheMap
// then opens a node's editor. Both return a pointer and record a failure if the wait runs out, so
// a test checks the result for null before going on.
class FlowEntryWindowTest : public app_test::AuthorWindowTest {
protected:
    explicit FlowEntryWindowTest(std::shared_ptr<protocol::EditSpectrum> spectrum)
        : AuthorWindowTest(entryAuthUserId, entryAuthorId, std::move(spectrum)) {}

    // Signed in from the login page and the spectrum opened from his list, in a window wide
    // enough for the workspace: its map once it shows.
    mindmap_editor::EditMindMapView *openSpectrum(bool empty) {
        // The ASSERT macros return without a value, which a function returning a pointer does not
        // allow. The lambda gives them a void body; a failure inside ends the lambda alone, and
        // the wait below still runs.
        [&] {
            ASSERT_NO_FATAL_FAILURE(launch(QSize(1300, 820), app_test::RunClock::fake));
            ASSERT_NO_FATAL_FAILURE(app_test::signInOnLoginPage(*running));
            ASSERT_TRUE(app_test::openAuthorsSpectrum(*running, 0, app_test::CardPress::click));
        }();
        // Ready means something different in each case. An empty spectrum has no chip to wait for,
        // so the guide card must be visible and its button enabled, because the caller presses it
        // next. A filled one is ready once the parent's chip has a place on the map.
        mindmap_editor::EditMindMapView *view = nullptr;
        EXPECT_TRUE(waitUntil([&] {
            view = visible<mindmap_editor::EditMindMapView>();
            return view && (empty ? view->showsGuideCard() && view->guideCard()->isVisible() &&
                                        view->guideCard()->addButton()->isEnabled()
                                  : view->chipOf(parentId).has_value());
        })) << "the spectrum's map";
        test_support::drainEvents();
        return view;
    }
    // A tap on the node's chip on the map; its editor, titled so, in the workspace's pane.
    node_editor::NodeEditPage *tapOnTheMap(const QUuid &nodeId, const QString &title) {
        // The map must be on show when this is called, since its view is used straight away.
        mindmap::MindmapView *map = visible<mindmap_editor::EditMindMapView>()->mapView();
        app_test::tapNodeChip(map, nodeId);
        node_editor::NodeEditPage *editor = nullptr;
        // Each poll starts again from null, so an editor that was closed or hidden meanwhile is
        // not kept from an earlier round. Hidden editors can still be among the window's children,
        // hence the visibility test, and the title tells the wanted node from one shown before.
        // The problem editor must exist too, as callers use it at once.
        EXPECT_TRUE(waitUntil([&] {
            editor = nullptr;
            for (auto *shown : window()->findChildren<node_editor::NodeEditPage *>())
                if (shown->isVisible() && shown->titleController() &&
                    shown->titleController()->document().plainText().trimmed() == title)
                    editor = shown;
            return editor && app_test::problemEditorOf(editor);
        })) << "the editor of "
            << title.toStdString() << " in the pane";
        return editor;
    }
};

// ---- a new node's flow binds its child ---------------------------------------------------------

enum class FlowWay { card, statementToolbar };

// GoogleTest finds this by argument-dependent lookup, so it must stay in the enum's namespace.
// Without it a failing case would print the parameter as raw bytes.
void PrintTo(FlowWay way, std::ostream *out) {
    *out << (way == FlowWay::card ? "card" : "statementToolbar");
}

class NewNodeFlowWindowTest : public FlowEntryWindowTest,
                              public testing::WithParamInterface<FlowWay> {
protected:
    // No nodes and no roots: the map shows its guide card, so the test must call
    // openSpectrum(true).
    NewNodeFlowWindowTest()
        : FlowEntryWindowTest(app_test::authorsSpectrum(12, QStringLiteral("新题谱"), {}, {})) {}
};

// The nodes and the step are created during the run, so their ids are not known beforehand. The
// child's id is read from the child list, the step's from the page's controller, and the new
// node's is found on the map by its title.
TEST_P(NewNodeFlowWindowTest, TheNewNodesFlowBindsTheChildAddedInItsEditor) {
    mindmap_editor::EditMindMapView *view = openSpectrum(true);
    ASSERT_NE(view, nullptr);

    // "添加第一个节点" → "新增题型节点": the new node's editor, its title and statement written.
    node_editor::NodeEditPageScaffold *parent = app_test::addFirstNode(
        *running, view, QStringLiteral("新增题型节点"), QStringLiteral("编辑题型"));
    ASSERT_NE(parent, nullptr);
    ASSERT_NO_FATAL_FAILURE(
        app_test::writeProblemNode(parent, QStringLiteral("母题"), QStringLiteral("已知 a>0")));

    // "新增子节点" → "新增题型节点": the child's editor, written and confirmed with "确定".
    node_editor::ChildNodesListView *children = app_test::addChildProblem(
        *running, parent, QStringLiteral("子题"), QStringLiteral("子题的题干"));
    ASSERT_NE(children, nullptr) << "back on the new node, its child listed";
    // This id is the thread through the rest of the test: the picker's label, the claim, the bound
    // card and the saved map must show the same node.
    const QUuid added = children->entries().front()->node()->id;

    // Into the flow editor, the way the row says.
    node_editor::ProblemQuillEditor *problem = app_test::problemEditorOf(parent->page());
    ASSERT_NE(problem, nullptr);
    // On the card way the button is pressed here and the page merely awaited below. On the
    // statement way openFlowFromStatement does the opening itself, so nothing is pressed in this
    // branch.
    if (GetParam() == FlowWay::card) {
        solution_flow::SolutionFlowPreview *card = app_test::flowCardOf(problem);
        ASSERT_NE(card, nullptr);
        ASSERT_NE(card->editorButton(), nullptr);
        ASSERT_EQ(card->editorButton()->text(), QStringLiteral("进入逻辑脉络编辑器"));
        ASSERT_TRUE(app_test::pressInView(card->editorButton()));
    }
    flow_editor::SolutionFlowEditPage *page =
        GetParam() == FlowWay::card ? app_test::awaitFlowPage(*running)
                                    : app_test::openFlowFromStatement(*running, problem);
    ASSERT_NE(page, nullptr);

    // "插入下一步" → "逻辑环节" → "关联子节点": the picker lists the child, which binds.
    ASSERT_NO_FATAL_FAILURE(app_test::insertLogicalStep(page));
    flow_editor::SolutionMatchClaimEditorList *claims = page->segmentEditor()->claimEditor();
    ASSERT_NE(claims, nullptr);
    ASSERT_NO_FATAL_FAILURE(app_test::clickInRightPane(page, claims->bindButton()));
    ui::Dialog *picker = nullptr;
    // The assignment inside the condition is meant: it keeps the dialog found by the last poll for
    // the checks that follow.
    ASSERT_TRUE(waitUntil([&] { return (picker = app_test::topDialogOf(window())) != nullptr; }))
        << "the picker did not open";
    EXPECT_EQ(picker->titleLabel()->text(), QStringLiteral("选择子节点"));
    // Exactly one label, so the picker offers the child and not the new node itself. The check is
    // an ASSERT because the lines below take the first label.
    const auto labels = picker->findChildren<mindmap::NodeLabel *>();
    ASSERT_EQ(labels.size(), 1);
    EXPECT_EQ(labels.first()->chip()->button().node->id, added);
    clickAt(labels.first()->chip());
    // The claim is read after the picker has gone, so the choice has been handled by then.
    ASSERT_TRUE(waitUntil([&] { return app_test::topDialogOf(window()) == nullptr; }));
    const auto &step = page->controller()->selectedSegment();
    ASSERT_TRUE(step && !step->matchClaims.isEmpty());
    EXPECT_EQ(step->matchClaims.first()->targetSubtypeNodeId, added);
    // Fetched again, so that the check does not rest on the list that was there before the
    // binding.
    claims = page->segmentEditor()->claimEditor();
    ASSERT_NE(claims->primaryCard(), nullptr);
    ASSERT_NE(claims->primaryCard()->nodeLabel(), nullptr) << "shown bound, not 未绑定节点";
    EXPECT_EQ(claims->primaryCard()->nodeLabel()->chip()->button().node->id, added);
    // Copied out as a value, because the flow page is left in the next step and the id is needed
    // later to find the card on the reopened node.
    const QUuid stepId = step->id;

    // Back in the node's editor, "确定": the node and its child on the map, the step of its flow
    // drawn with the child.
    ASSERT_NO_FATAL_FAILURE(app_test::saveFlowAndReturn(*running, page));
    ASSERT_TRUE(app_test::pressInView(parent->page()->saveButton()));
    // Three things must hold together: the node's editor has closed, a map is visible, and the
    // child has a chip on it. The view is looked up anew in each poll, as the one from the start
    // of the test may no longer be the one shown.
    ASSERT_TRUE(waitUntil([&] {
        view = visible<mindmap_editor::EditMindMapView>();
        return app_test::topNodeEditor(*running, QStringLiteral("编辑题型")) == nullptr && view &&
               view->chipOf(added).has_value();
    })) << "back on the map with the new node and its child";
    mindmap::MindmapView *map = view->mapView();
    // Stays null if no title matches, which the assertion after the loop catches. Titles are
    // stored as Deltas, so they are turned into plain text and trimmed before comparing; the child
    // is titled 子题 and cannot match.
    QUuid newNodeId;
    for (const auto &node : map->index().nodeMap())
        if (rich_text::titleDeltaToPlainText(node->title).trimmed() == QStringLiteral("母题"))
            newNodeId = node->id;
    ASSERT_FALSE(newNodeId.isNull());
    node_editor::NodeEditPage *reopened = tapOnTheMap(newNodeId, QStringLiteral("母题"));
    ASSERT_NE(reopened, nullptr);
    solution_flow::SolutionFlowPreview *card = nullptr;
    // The card fills in by stages: first the preview, then its canvas area, then the card of the
    // step. The checks run in that order so that none is used before it exists.
    ASSERT_TRUE(waitUntil([&] {
        card = app_test::flowCardOf(app_test::problemEditorOf(reopened));
        return card && card->canvasArea() && card->canvasArea()->canvas()->cardFor(stepId);
    })) << "the saved flow on the node's card";
    const auto *drawn = card->canvasArea()->canvas()->cardFor(stepId);
    ASSERT_NE(drawn->body(), nullptr);
    // The rectangle is present when the card's body has a chip for the matched node, so this
    // checks the drawn card and not just the stored claim.
    EXPECT_TRUE(drawn->body()->matchedNodeChipRect().has_value()) << "the step shows its child";
}

INSTANTIATE_TEST_SUITE_P(Ways, NewNodeFlowWindowTest,
                         testing::Values(FlowWay::card, FlowWay::statementToolbar),
                         [](const testing::TestParamInfo<FlowWay> &way) {
                             // GoogleTest accepts only letters, digits and underscores in these
                             // suffixes, and they must differ from one another. The cases end in
                             // /FlowCard and /StatementToolbar.
                             return std::string(way.param == FlowWay::card ? "FlowCard"
                                                                           : "StatementToolbar");
                         });

// ---- "逻辑脉络" on a statement that shows the flow ---------------------------------------------

class StatementFlowButtonWindowTest : public FlowEntryWindowTest {
protected:
    StatementFlowButtonWindowTest()
        : FlowEntryWindowTest(boundSpectrum()) {}
};

// The saved flow exists from the start, but the statement has no block for it yet. The first press
// therefore has a block to insert, and the later ones must leave it as it is.
TEST_F(StatementFlowButtonWindowTest, PressedAgainItOpensTheFlowAndInsertsNoSecondBlock) {
    ASSERT_NE(openSpectrum(false), nullptr);
    node_editor::NodeEditPage *editor = tapOnTheMap(parentId, QStringLiteral("母题"));
    ASSERT_NE(editor, nullptr);
    node_editor::ProblemQuillEditor *problem = app_test::problemEditorOf(editor);
    ASSERT_NE(problem, nullptr);
    // Held across the presses. After each return the test waits until the problem editor has this
    // same controller again, so the blocks are counted in the statement that is in use.
    rich_text::Controller *statement = problem->contentController();
    ASSERT_TRUE(app_test::flowBlocksIn(*statement).isEmpty());
    // Compared as text, so the key order and the lack of spaces matter as well as the values.
    const QString block = QStringLiteral(R"({"scopeKind":"problem","scopeRefId":"%1"})")
                              .arg(parentContentId.toString(QUuid::WithoutBraces));

    // The number of steps equals the number of the press. The saved flow has 1 step at press 1;
    // one is added and saved, so press 2 finds 2, and after another press 3 finds 3. This shows
    // that the saved flow is reopened and not replaced by a new one.
    for (int press = 1; press <= 3; ++press) {
        SCOPED_TRACE(press);
        // Looked up again for each press, since the flow page has been opened and closed in
        // between.
        QAbstractButton *entry = app_test::statementFlowButton(problem);
        ASSERT_NE(entry, nullptr);
        clickAt(entry);
        flow_editor::SolutionFlowEditPage *page = app_test::awaitFlowPage(*running);
        ASSERT_NE(page, nullptr);
        EXPECT_EQ(page->controller()->flow()->segments.size(), press)
            << "the saved flow, with the step added last time";
        // The last round adds nothing, because no later press would read it.
        if (press < 3)
            ASSERT_NO_FATAL_FAILURE(app_test::insertLogicalStep(page));
        ASSERT_NO_FATAL_FAILURE(app_test::saveFlowAndReturn(*running, page));
        ASSERT_TRUE(waitUntil([&] { return problem->contentController() == statement; }));
        // Comparing with a list of one checks both the number of blocks and the scope of the
        // block: a second block or a different scope fails here.
        EXPECT_EQ(app_test::flowBlocksIn(*statement), QStringList{block});
    }
}

// ---- the child chip on a flow card -------------------------------------------------------------

class ChildChipPreviewWindowTest : public FlowEntryWindowTest {
protected:
    ChildChipPreviewWindowTest()
        : FlowEntryWindowTest(boundSpectrum()) {}

    // The child chip of the bound step on the parent's card pressed: the preview once it shows.
    node_content::PreviewNodePage *pressTheChildChip(node_editor::NodeEditPage *parent) {
        // Each way out without a preview records its own failure and returns null, so the caller's
        // null check stops the test with the reason already logged.
        solution_flow::SolutionFlowPreview *card = nullptr;
        if (!waitUntil([&] {
                card = app_test::flowCardOf(app_test::problemEditorOf(parent));
                return card && card->canvasArea() &&
                       card->canvasArea()->canvas()->cardFor(boundStepId);
            })) {
            ADD_FAILURE() << "the parent's flow card";
            return nullptr;
        }
        solution_flow::SolutionFlowCanvas *canvas = card->canvasArea()->canvas();
        // Comes before the chip's point is computed: the point is usable only if it lies in the
        // part of the canvas that shows, and there is none otherwise.
        app_test::wheelIntoView(canvas);
        const std::optional<QPoint> chip = app_test::childChipPoint(canvas, boundStepId);
        if (!chip) {
            ADD_FAILURE() << "the step's child chip is not in the canvas's view";
            return nullptr;
        }
        // The click goes to the canvas's surface at the chip's point, so it passes through the
        // canvas's own mouse handling.
        clickAt(canvas->surface(), Qt::LeftButton, *chip);
        node_content::PreviewNodePage *preview = nullptr;
        if (!waitUntil([&] { return (preview = topOverlay<node_content::PreviewNodePage>()); })) {
            ADD_FAILURE() << "no preview opened";
            return nullptr;
        }
        // Lets the opening animation end, so that later clicks and pictures meet the preview in
        // its final place.
        test_support::finishAnimations(preview);
        return preview;
    }
    // The statement the preview shows, once it shows one.
    static QString previewedStatement(node_content::PreviewNodePage *preview) {
        // If no statement appears in time, the text "(none)" is returned instead of a failure
        // being recorded here. The caller's comparison then fails and shows it.
        node_content::ProblemQuillView *shown = nullptr;
        if (!waitUntil([&] {
                shown = preview->findChild<node_content::ProblemQuillView *>();
                return shown && shown->editor();
            }))
            return QStringLiteral("(none)");
        return shown->editor()->controller()->document().plainText();
    }
    static ui::Button *previewFlowEditorButton(node_content::PreviewNodePage *preview) {
        solution_flow::SolutionFlowPreview *card = nullptr;
        // The result of the wait is not checked: the pointer is null if no flow card came. Null is
        // also returned for a card without an editor button, so callers assert on the button.
        waitUntil(
            [&] { return (card = preview->findChild<solution_flow::SolutionFlowPreview *>()); });
        return card ? card->editorButton() : nullptr;
    }
};

TEST_F(ChildChipPreviewWindowTest, TheChildsPreviewShowsItsStatementAndItsFlowEditor) {
    ASSERT_NE(openSpectrum(false), nullptr);
    node_editor::NodeEditPage *parent = tapOnTheMap(parentId, QStringLiteral("母题"));
    ASSERT_NE(parent, nullptr);

    // As synced.
    node_content::PreviewNodePage *preview = pressTheChildChip(parent);
    ASSERT_NE(preview, nullptr);
    // The closing line break belongs to the statement's Delta, so it is part of the expected text.
    EXPECT_EQ(previewedStatement(preview).toStdString(), "子题的题干\n");
    ui::Button *flowEditor = previewFlowEditorButton(preview);
    ASSERT_NE(flowEditor, nullptr) << "the child is a node of the map: its flow can be edited";
    EXPECT_EQ(flowEditor->text(), QStringLiteral("进入逻辑脉络编辑器"));
    clickAt(preview->backButton()->button());
    // The old preview must be gone before the chip is pressed again, or the next search for the
    // top overlay could find this one.
    ASSERT_TRUE(waitUntil([&] { return topOverlay<node_content::PreviewNodePage>() == nullptr; }));

    // The child's statement changed in its editor and saved locally with "保存", not synced.
    node_editor::NodeEditPage *child = tapOnTheMap(childId, QStringLiteral("子题"));
    ASSERT_NE(child, nullptr);
    // The text is expected at the end of the statement but before its closing line break: 子题的题干
    // becomes 子题的题干（已改）.
    ASSERT_NO_FATAL_FAILURE(app_test::writeInto(app_test::problemEditorOf(child)->contentEditor(),
                                                QStringLiteral("（已改）")));
    auto *actions = visible<mindmap_editor::MindmapSyncActions>();
    ASSERT_NE(actions, nullptr);
    // The buttons mark the stages: the edit enables saving, and the local save then enables
    // syncing. Waiting for each keeps a click from landing on a disabled button.
    ASSERT_TRUE(waitUntil([&] { return actions->saveButton()->isEnabled(); }));
    clickAt(actions->saveButton());
    ASSERT_TRUE(waitUntil([&] { return actions->syncButton()->isEnabled(); }))
        << "saved, waiting for a sync";
    // With no sync sent, the fake server has not received the change through one. The altered text
    // expected below must therefore come from the local save.
    EXPECT_EQ(calls(QStringLiteral("sync")), 0);

    // Back on the parent's editor: the chip's preview shows the statement as saved.
    parent = tapOnTheMap(parentId, QStringLiteral("母题"));
    ASSERT_NE(parent, nullptr);
    preview = pressTheChildChip(parent);
    ASSERT_NE(preview, nullptr);
    EXPECT_EQ(previewedStatement(preview).toStdString(), "子题的题干（已改）\n");
    flowEditor = previewFlowEditorButton(preview);
    ASSERT_NE(flowEditor, nullptr);

    // Its flow editor takes that statement for its stem.
    ASSERT_TRUE(app_test::pressInView(flowEditor));
    flow_editor::SolutionFlowEditPage *page = app_test::awaitFlowPage(*running);
    ASSERT_NE(page, nullptr);
    // The scope must be the child's content id. The parent's would mean that the preview had
    // opened the flow it was reached from.
    EXPECT_EQ(page->controller()->flow()->scopeRefId,
              childContentId.toString(QUuid::WithoutBraces));
    // The stem editor is there because the child has no saved flow, so the page starts a new one
    // on its stem step.
    ASSERT_NE(page->stemEditor(), nullptr) << "a new flow opens on its stem step";
    EXPECT_FALSE(page->stemEditor()->noStemLabel()->isVisible()) << "not 当前题目暂无可用题干内容";
    ASSERT_NE(page->stemEditor()->stemController(), nullptr);
    // The stem must carry the locally saved wording, line break included, just as the preview
    // showed it.
    EXPECT_EQ(page->stemEditor()->stemController()->document().plainText().toStdString(),
              "子题的题干（已改）\n");
}

// The preview a child chip opens, with the child's statement and its flow card's button, light
// and dark.
TEST_F(ChildChipPreviewWindowTest, GalleryRendersTheChildsPreviewInLightAndDark) {
    ASSERT_NE(openSpectrum(false), nullptr);
    node_editor::NodeEditPage *parent = tapOnTheMap(parentId, QStringLiteral("母题"));
    ASSERT_NE(parent, nullptr);
    node_content::PreviewNodePage *preview = pressTheChildChip(parent);
    ASSERT_NE(preview, nullptr);
    // Also serves as a wait: the preview's flow card has been built by the time the pictures are
    // taken.
    ASSERT_NE(previewFlowEditorButton(preview), nullptr);
    // Succeeds when the folder already exists, so repeated runs pass. GALLERY_DIR must be a string
    // literal, as it is joined to the file name at compile time below.
    ASSERT_TRUE(QDir().mkpath(QStringLiteral(GALLERY_DIR)));
    auto &theme = running->root->notifier(app::appThemeSettingsProvider);
    for (auto mode : {app::AppThemeModeOption::light, app::AppThemeModeOption::dark}) {
        awaitTask(theme.setMode(mode));
        const bool dark = mode == app::AppThemeModeOption::dark;
        // Setting the mode is not enough for the picture: the preview itself must report the new
        // theme. Running animations are then finished and pending events handled, in that order,
        // so the shot does not catch a half-changed window.
        ASSERT_TRUE(waitUntil([&] { return ui::themeOf(preview).dark == dark; }));
        test_support::finishAnimations(window());
        test_support::drainEvents();
        // The placeholder takes the theme's name, giving zinc-light-flow-child-chip-preview.png
        // and zinc-dark-flow-child-chip-preview.png, so the second picture does not overwrite the
        // first.
        ASSERT_NO_FATAL_FAILURE(app_test::saveWindowShot(
            window(), QStringLiteral(GALLERY_DIR "/zinc-%1-flow-child-chip-preview.png")
                          .arg(dark ? "dark" : "light")));
    }
}

}  // namespace
}  // namespace flow_entry_window_test
