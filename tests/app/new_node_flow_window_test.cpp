// A new node's flow built as the author builds it, in the program's own window against the fake
// server, signed in on the login page and an empty spectrum opened from his list:
// - a problem node from "添加第一个节点", a child from "新增子节点", the flow made from the
//   statement's "逻辑脉络" with a step bound to the child: the flow canvas names the child while
//   it waits in the editor, the statement's flow card shows the step and the child as soon as the
//   flow is saved and takes a theme switched meanwhile; after "确定", "同步" and the node opened
//   again, the card still shows the step;
// - a section node: its "逻辑脉络" pressed again and again opens the flow, the text keeps one
//   block, and the block's card shows the flow at once;
// - a double click on a child editor's "确定" confirms the child only: the parent's editor,
//   whose "确定" then stands under the pointer, stays open, its node not on the map.

#include "app/app.h"
#include "author_window_fixture.h"
#include "author_window_steps.h"
#include "features/flow_editor/segment/solution_match_claim_editor.h"
#include "features/flow_editor/segment/solution_segment_editor.h"
#include "features/flow_editor/solution_flow_edit_page.h"
#include "features/mindmap_editor/widgets/edit_mind_map_view.h"
#include "features/mindmap_editor/widgets/mindmap_overlay_body.h"
#include "features/mindmap_editor/widgets/mindmap_panel.h"
#include "features/mindmap_editor/widgets/mindmap_sync_actions.h"
#include "features/mindmap_editor/widgets/spectrum_guide_card.h"
#include "features/node_editor/editor/node_editor.h"
#include "features/node_editor/editor/problem/child_nodes_list_view.h"
#include "features/node_editor/editor/section/section_editor_body.h"
#include "features/node_editor/title_editor_section.h"
#include "flow_entry_window_steps.h"
#include "lib/rich_text/title_delta.h"
#include "lib/ui/buttons.h"
#include "lib/ui/overlays.h"
#include "lib/ui/theme.h"
#include "lib/ui/toasts.h"
#include "map_walk_steps.h"
#include "new_node_steps.h"
#include "protocol/features/spectrum/general/general.h"
#include "services/core/app_theme_settings.h"
#include "shared/mindmap/views/mindmap_view.h"
#include "shared/mindmap/views/node_button_widget.h"
#include "shared/mindmap/views/node_label.h"
#include "shared/solution_flow/canvas/flow_node_card.h"
#include "shared/solution_flow/canvas/solution_segment_narrative_card.h"
#include "support/drain_events.h"
#include "support/fake_spectrum_server.h"

#include <QAbstractButton>
#include <QLabel>
#include <QPointer>
#include <QTest>
#include <QWindow>

#include <gtest/gtest.h>

namespace new_node_flow_window_test {
namespace {

using app_test::clickAt;
using test_support::awaitTask;
using test_support::waitUntil;

const QUuid newFlowAuthUserId =
    QUuid::fromString(QStringLiteral("6f1c2e1a-0d4b-4b8e-9c39-2f5f1b9d7f31"));

class NewNodeFlowBuildWindowTest : public app_test::NewSpectrumWindowTest {
protected:
    NewNodeFlowBuildWindowTest()
        : NewSpectrumWindowTest(
              newFlowAuthUserId,
              QUuid::fromString(QStringLiteral("00000000-0000-4000-8000-00000000af31")),
              QStringLiteral("新题谱")) {}

    // The card of the flow block in a text, once one shows.
    static solution_flow::SolutionFlowPreview *blockCardIn(rich_text::Editor *text) {
        solution_flow::SolutionFlowPreview *card = nullptr;
        waitUntil([&] {
            card = text->textEdit()->viewport()->findChild<solution_flow::SolutionFlowPreview *>();
            return card && card->isVisible();
        });
        return card;
    }

    // The step's card on a flow card's canvas, once the canvas draws it; null while the card
    // says "暂无逻辑脉络内容".
    static const solution_flow::FlowNodeCard *drawnStep(solution_flow::SolutionFlowPreview *card,
                                                        const QUuid &stepId) {
        const solution_flow::FlowNodeCard *drawn = nullptr;
        waitUntil([&] {
            app_test::wheelIntoView(card);
            drawn = card->canvasArea() ? card->canvasArea()->canvas()->cardFor(stepId) : nullptr;
            return drawn != nullptr;
        });
        return drawn;
    }

    static QUuid matchedChild(const solution_flow::FlowNodeCard *step) {
        return step && step->body() && step->body()->matchedNode() ? step->body()->matchedNode()->id
                                                                   : QUuid();
    }
};

TEST_F(NewNodeFlowBuildWindowTest, TheStatementsCardShowsTheFlowAndItsWaitingChildOnceSaved) {
    mindmap_editor::EditMindMapView *view = openEmptySpectrum();
    ASSERT_NE(view, nullptr);
    node_editor::NodeEditPageScaffold *parent = app_test::addFirstNode(
        *running, view, QStringLiteral("新增题型节点"), QStringLiteral("编辑题型"));
    ASSERT_NO_FATAL_FAILURE(
        app_test::writeProblemNode(parent, QStringLiteral("母题"), QStringLiteral("已知 a>0")));

    // "新增子节点": the child written and confirmed, listed, not on the map yet.
    node_editor::ChildNodesListView *children = app_test::addChildProblem(
        *running, parent, QStringLiteral("子题"), QStringLiteral("子题干"));
    ASSERT_NE(children, nullptr);
    const QUuid added = children->entries().front()->node()->id;

    // The statement's "逻辑脉络": a step bound to the child through "关联子节点".
    node_editor::ProblemQuillEditor *problem = app_test::problemEditorOf(parent->page());
    ASSERT_NE(problem, nullptr);
    flow_editor::SolutionFlowEditPage *page = app_test::startFlowFromStatement(*running, problem);
    ASSERT_NE(page, nullptr);
    const QUuid stepId = page->controller()->selectedSegmentId().value_or(QUuid());
    flow_editor::SolutionMatchClaimEditorList *claims = page->segmentEditor()->claimEditor();
    ASSERT_NE(claims, nullptr);
    ASSERT_NO_FATAL_FAILURE(app_test::clickInRightPane(page, claims->bindButton()));
    ui::Dialog *picker = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (picker = app_test::topDialogOf(window())) != nullptr; }));
    const auto labels = picker->findChildren<mindmap::NodeLabel *>();
    ASSERT_EQ(labels.size(), 1);
    clickAt(labels.first()->chip());
    ASSERT_TRUE(waitUntil([&] { return app_test::topDialogOf(window()) == nullptr; }));
    const solution_flow::FlowNodeCard *onCanvas = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        onCanvas = page->canvas()->cardFor(stepId);
        return onCanvas && onCanvas->body() && onCanvas->body()->matchedNode();
    })) << "the canvas's card reads 未绑定关联节点";
    EXPECT_EQ(matchedChild(onCanvas), added);
    EXPECT_TRUE(onCanvas->body()->matchedNodeChipRect().has_value());

    // "保存并返回": the statement's block shows the step and its child at once.
    ASSERT_NO_FATAL_FAILURE(app_test::saveFlowAndReturn(*running, page));
    ASSERT_EQ(app_test::flowBlocksIn(*problem->contentController()).size(), 1);
    solution_flow::SolutionFlowPreview *card = blockCardIn(problem->contentEditor());
    ASSERT_NE(card, nullptr);
    EXPECT_EQ(card->emptyLabel(), nullptr) << "暂无逻辑脉络内容 before the node is confirmed";
    const solution_flow::FlowNodeCard *drawn = drawnStep(card, stepId);
    ASSERT_NE(drawn, nullptr);
    EXPECT_EQ(matchedChild(drawn), added);

    // The theme switched meanwhile: the card's title takes the dark accent.
    ui::ThemeHost *host = ui::ThemeHost::of(running->window->app()->pageStack());
    ASSERT_NE(host, nullptr);
    host->setAnimationDuration(0);
    awaitTask(running->root->notifier(app::appThemeSettingsProvider)
                  .setMode(app::AppThemeModeOption::dark));
    ASSERT_TRUE(waitUntil([&] { return ui::themeOf(problem).dark; }));
    test_support::drainEvents();
    card = blockCardIn(problem->contentEditor());
    ASSERT_NE(card, nullptr);
    const ui::Theme dark = ui::themeFor(ui::PaletteName::zinc, ui::Brightness::dark);
    QLabel *title = card->titleLabel();
    ASSERT_NE(title, nullptr);
    EXPECT_EQ(title->palette().color(title->foregroundRole()),
              card->warningLines().isEmpty() ? dark.primary : dark.warning);

    // "确定", "同步", and the node opened again from the map: the card still shows the step.
    // The confirmed editor goes, and the reopened one may take its address.
    const QPointer<node_editor::ProblemQuillEditor> confirmed = problem;
    const std::optional<QUuid> node =
        confirmOntoMap(parent, QStringLiteral("编辑题型"), QStringLiteral("母题"));
    ASSERT_TRUE(node.has_value());
    ASSERT_TRUE(syncTheMap());
    ASSERT_EQ(spectrumServer->snapshots().size(), 1u);
    ASSERT_TRUE(waitUntil([&] { return !panel()->syncActions()->syncButton()->isEnabled(); }))
        << "synced";
    app_test::tapNodeChip(map(), *node);
    node_editor::ProblemQuillEditor *reopened = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        node_editor::NodeEditPage *editor = visible<node_editor::NodeEditPage>();
        reopened = editor ? app_test::problemEditorOf(editor) : nullptr;
        return reopened && reopened != confirmed.data();
    }));
    card = blockCardIn(reopened->contentEditor());
    ASSERT_NE(card, nullptr);
    drawn = drawnStep(card, stepId);
    ASSERT_NE(drawn, nullptr) << "after the sync and the reopening";
    EXPECT_EQ(matchedChild(drawn), added);
}

TEST_F(NewNodeFlowBuildWindowTest, ASectionsFlowButtonPressedAgainOpensTheFlowAndAddsNoBlock) {
    mindmap_editor::EditMindMapView *view = openEmptySpectrum();
    ASSERT_NE(view, nullptr);
    node_editor::NodeEditPageScaffold *editor = app_test::addFirstNode(
        *running, view, QStringLiteral("新增精讲节点"), QStringLiteral("编辑精讲"));
    ASSERT_NE(editor, nullptr);
    ASSERT_NO_FATAL_FAILURE(
        app_test::writeInto(editor->page()->titleSection()->editor(), QStringLiteral("精讲甲")));
    node_editor::SectionEditorBody *body = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        body = editor->page()->findChild<node_editor::SectionEditorBody *>();
        return body && body->editor() && body->toolbar();
    }));
    ASSERT_NO_FATAL_FAILURE(app_test::writeInto(body->editor(), QStringLiteral("精讲正文")));
    rich_text::Controller *text = body->editor()->controller();
    QString block;

    for (int press = 1; press <= 3; ++press) {
        SCOPED_TRACE(press);
        QWidget *control = body->toolbar()->control(QStringLiteral("solutionFlow"));
        auto *entry = qobject_cast<QAbstractButton *>(control);
        if (!entry && control)
            entry = control->findChild<QAbstractButton *>();
        ASSERT_NE(entry, nullptr);
        ASSERT_TRUE(app_test::pressInView(entry));
        flow_editor::SolutionFlowEditPage *page = app_test::awaitFlowPage(*running);
        ASSERT_NE(page, nullptr);
        const auto steps = page->controller()->flow()->segments.size();
        if (press == 2)
            ASSERT_NO_FATAL_FAILURE(app_test::insertLogicalStep(page));
        const QUuid last = page->controller()->flow()->segments.last()->id;
        ASSERT_NO_FATAL_FAILURE(app_test::saveFlowAndReturn(*running, page));
        if (press == 1) {
            ASSERT_EQ(app_test::flowBlocksIn(*text).size(), 1);
            block = app_test::flowBlocksIn(*text).front();
            EXPECT_TRUE(block.startsWith(QStringLiteral(R"({"scopeKind":"section")")));
        }
        EXPECT_EQ(app_test::flowBlocksIn(*text), QStringList{block});

        // The block's card shows the flow as saved, the node still new to the map.
        solution_flow::SolutionFlowPreview *card = blockCardIn(body->editor());
        ASSERT_NE(card, nullptr);
        EXPECT_EQ(card->emptyLabel(), nullptr) << "暂无逻辑脉络内容";
        EXPECT_NE(drawnStep(card, last), nullptr);
        EXPECT_EQ(int(card->canvasArea()->canvas()->cards().size()),
                  int(steps) + (press == 2 ? 1 : 0));
    }

    // "确定": the section goes onto the map.
    EXPECT_TRUE(confirmOntoMap(editor, QStringLiteral("编辑精讲"), QStringLiteral("精讲甲")));
}

TEST_F(NewNodeFlowBuildWindowTest, ADoubleClickOnAChildEditorsConfirmLeavesTheParentOpen) {
    mindmap_editor::EditMindMapView *view = openEmptySpectrum();
    ASSERT_NE(view, nullptr);
    node_editor::NodeEditPageScaffold *parent = app_test::addFirstNode(
        *running, view, QStringLiteral("新增题型节点"), QStringLiteral("编辑题型"));
    ASSERT_NO_FATAL_FAILURE(
        app_test::writeProblemNode(parent, QStringLiteral("母题"), QStringLiteral("已知 a>0")));
    // The parent's page scrolled to its end, where its "确定" stands, as the child's will be.
    ASSERT_TRUE(app_test::wheelIntoView(parent->page()->saveButton()));
    node_editor::ChildNodesListView *children = app_test::childListOf(parent);
    ASSERT_NE(children, nullptr);
    ASSERT_TRUE(app_test::wheelIntoView(children->addButton()));
    node_editor::NodeEditPageScaffold *child = app_test::openNodeEditorFromSheet(
        *running, children->addButton(), QStringLiteral("新增题型节点"),
        QStringLiteral("编辑子节点"));
    ASSERT_NO_FATAL_FAILURE(
        app_test::writeProblemNode(child, QStringLiteral("子题"), QStringLiteral("子题干")));
    ASSERT_TRUE(app_test::wheelIntoView(child->page()->saveButton()));
    ASSERT_TRUE(app_test::wheelIntoView(parent->page()->saveButton()));
    QAbstractButton *childConfirm = child->page()->saveButton();
    const QPoint point = childConfirm->mapTo(window(), childConfirm->rect().center());

    // A double click: the first click confirms the child and its page leaves; the second comes
    // within the double-click time at the same point, where the parent's "确定" now stands.
    clickAt(childConfirm);
    ASSERT_TRUE(waitUntil([&] {
        return app_test::topNodeEditor(*running, QStringLiteral("编辑题型")) == parent &&
               children->entries().size() == 1;
    }));
    test_support::drainEvents();
    QAbstractButton *parentConfirm = parent->page()->saveButton();
    QWidget *under = window()->childAt(point);
    ASSERT_TRUE(under == parentConfirm || parentConfirm->isAncestorOf(under))
        << "the parent's 确定 stands where the child's stood";
    QTest::lastMouseTimestamp -= QTest::mouseDoubleClickInterval;
    QTest::mouseClick(window()->windowHandle(), Qt::LeftButton, {}, point);
    test_support::drainEvents();
    for (int round = 0; round < 3; ++round)
        test_support::drainEvents();

    ASSERT_EQ(app_test::topNodeEditor(*running, QStringLiteral("编辑题型")), parent)
        << "the parent's editor stays open";
    EXPECT_FALSE(drawnNode(QStringLiteral("母题")).has_value()) << "the parent is not confirmed";
    EXPECT_EQ(children->entries().size(), 1);

    // A click of its own confirms it.
    clickAt(parentConfirm);
    EXPECT_TRUE(waitUntil([&] {
        return app_test::topNodeEditor(*running, QStringLiteral("编辑题型")) == nullptr &&
               drawnNode(QStringLiteral("母题")).has_value() &&
               drawnNode(QStringLiteral("子题")).has_value();
    }));
}

}  // namespace
}  // namespace new_node_flow_window_test
