// A sync and a reopening, in the program's own window against a fake server that keeps the
// spectrum between calls: signed in on the login page, the empty spectrum opened from his list,
// a new problem node added from the guide card, its statement written, a flow block put into it
// through "逻辑脉络" with one step, the node confirmed, the map synchronised, the spectrum left
// and opened again. The statement's card shows the flow's step after the reopening, and no
// "本地草稿已另存" shows. Nor does it where the server took a sync whose reply was lost, also
// when the draft never loaded the texts of problems the server sends apart from the nodes. A draft
// that really holds edits the server lacks is set aside with one notice that names no file.

#include "app/app.h"
#include "author_window_fixture.h"
#include "author_window_steps.h"
#include "features/flow_editor/solution_flow_edit_page.h"
#include "features/mindmap_editor/widgets/edit_mind_map_view.h"
#include "features/mindmap_editor/widgets/mindmap_back_action.h"
#include "features/mindmap_editor/widgets/mindmap_overlay_body.h"
#include "features/mindmap_editor/widgets/mindmap_panel.h"
#include "features/mindmap_editor/widgets/mindmap_sync_actions.h"
#include "features/mindmap_editor/widgets/spectrum_guide_card.h"
#include "features/node_editor/editor/node_editor.h"
#include "features/node_editor/title_editor_section.h"
#include "flow_entry_window_steps.h"
#include "lib/rich_text/controller.h"
#include "lib/rich_text/editor/editor.h"
#include "lib/rich_text/title_delta.h"
#include "lib/router/page_stack.h"
#include "lib/router/router.h"
#include "lib/ui/buttons.h"
#include "lib/ui/overlays.h"
#include "lib/ui/toasts.h"
#include "map_walk_steps.h"
#include "new_node_steps.h"
#include "protocol/features/spectrum/development/development.h"
#include "protocol/features/spectrum/general/general.h"
#include "shared/mindmap/views/mindmap_view.h"
#include "shared/node_content/toolbar/node_rich_toolbar.h"
#include "shared/solution_flow/solution_flow_canvas.h"
#include "shared/solution_flow/solution_flow_preview.h"
#include "support/app_fakes.h"
#include "support/drain_events.h"
#include "support/fake_spectrum_server.h"
#include "widgets/shared/app_controls.h"
#include "window_walk_steps.h"

#include <QAbstractButton>
#include <QLabel>
#include <QTextEdit>

#include <gtest/gtest.h>

namespace sync_reopen_window_test {
namespace {

using app_test::clickAt;
using test_support::waitUntil;

const QUuid reopenAuthUserId =
    QUuid::fromString(QStringLiteral("6f1c2e1a-0d4b-4b8e-9c39-2f5f1b9d7b21"));
const QUuid reopenRootId =
    QUuid::fromString(QStringLiteral("00000000-0000-4000-8000-000000000b21"));
const QString kProblemTitle = QStringLiteral("一元一次方程");

class SyncReopenWindowTest : public app_test::NewSpectrumWindowTest {
protected:
    SyncReopenWindowTest()
        : NewSpectrumWindowTest(
              reopenAuthUserId,
              QUuid::fromString(QStringLiteral("00000000-0000-4000-8000-00000000ab21")),
              QStringLiteral("空白题谱")) {}

    bool pushedOnTop() const {
        return running->window->app()->pageStack()->router()->top().pushed != nullptr;
    }
    ui::ToastArea *toastArea() const { return window()->findChild<ui::ToastArea *>(); }
    QStringList toastTexts() const { return app_test::toastTextsIn(window()); }

    // In the editor, the statement: its toolbar's "逻辑脉络" and its text editor, once the author
    // has clicked into it.
    struct Statement {
        QAbstractButton *flowEntry = nullptr;
        rich_text::Editor *editor = nullptr;
    };
    Statement statementOf(node_editor::NodeEditPage *page) {
        Statement found;
        const auto look = [&] {
            for (auto *toolbar : window()->findChildren<node_content::NodeRichToolbar *>())
                if (toolbar->isVisible() && page->isAncestorOf(toolbar))
                    if (QWidget *control = toolbar->control(QStringLiteral("solutionFlow")))
                        if (control->isVisible()) {
                            found.flowEntry = qobject_cast<QAbstractButton *>(control)
                                                  ? qobject_cast<QAbstractButton *>(control)
                                                  : control->findChild<QAbstractButton *>();
                            for (auto *text : page->findChildren<rich_text::Editor *>())
                                if (text->controller() == toolbar->controller())
                                    found.editor = text;
                        }
            return found.flowEntry && found.editor;
        };
        if (look())
            return found;
        for (rich_text::Editor *text : page->findChildren<rich_text::Editor *>()) {
            if (!text->isVisible() || text->controller() == page->titleController())
                continue;
            app_test::wheelIntoView(text);
            clickAt(text->textEdit()->viewport(), Qt::LeftButton, QPoint(16, 12));
            if (waitUntil(look))
                return found;
        }
        return {};
    }

    // The card of the flow block in the statement, once it draws a flow: the number of its
    // steps on the canvas; -1 when it shows no flow ("暂无逻辑脉络内容").
    int stepsOnTheBlocksCard(rich_text::Editor *statement) const {
        int steps = -1;
        waitUntil([&] {
            auto *card = statement->textEdit()
                             ->viewport()
                             ->findChild<solution_flow::SolutionFlowPreview *>();
            steps =
                card && card->canvasArea() ? int(card->canvasArea()->canvas()->cards().size()) : -1;
            return steps > 0;
        });
        return steps;
    }

    // "添加第一个节点" on the spectrum's map, then the sheet's `entry`: the new node's editor
    // over the map, its title shown.
    node_editor::NodeEditPage *addFirstNode(const QString &entry, const QString &header) {
        node_editor::NodeEditPageScaffold *scaffold =
            app_test::addFirstNode(*running, panel()->body()->editView(), entry, header);
        node_editor::NodeEditPage *editor = scaffold ? scaffold->page() : nullptr;
        EXPECT_TRUE(waitUntil([&] {
            return pushedOnTop() && editor && editor->isVisible() && editor->titleSection() &&
                   editor->titleSection()->isVisible();
        }));
        test_support::drainEvents();
        return editor;
    }

    // "添加第一个节点", then "新增题型节点": the title written, the statement typed, then
    // "逻辑脉络": a step with its derivation, saved back; "确定", and the map draws the node.
    void confirmANewProblemWithAStep() {
        node_editor::NodeEditPage *editor =
            addFirstNode(QStringLiteral("新增题型节点"), QStringLiteral("编辑题型"));
        ASSERT_NE(editor, nullptr);
        clickAt(editor->titleSection()->editor()->textEdit()->viewport());
        ASSERT_NO_FATAL_FAILURE(app_test::commitText(kProblemTitle));
        Statement statement = statementOf(editor);
        ASSERT_NE(statement.editor, nullptr) << "the statement's toolbar offers 逻辑脉络";
        app_test::wheelIntoView(statement.editor);
        clickAt(statement.editor->textEdit()->viewport(), Qt::LeftButton, QPoint(16, 12));
        ASSERT_TRUE(statement.editor->textEdit()->hasFocus());
        ASSERT_NO_FATAL_FAILURE(app_test::typeKeys(QStringLiteral("x+1=3")));
        clickAt(statement.flowEntry);
        flow_editor::SolutionFlowEditPage *page = app_test::awaitFlowPage(*running);
        ASSERT_NE(page, nullptr);
        ASSERT_NO_FATAL_FAILURE(app_test::insertLogicalStep(page));
        rich_text::Editor *derivation = page->selectionTextEditor();
        ASSERT_NE(derivation, nullptr);
        page->rightScroll()->ensureWidgetVisible(derivation);
        test_support::drainEvents();
        clickAt(derivation->textEdit()->viewport(), Qt::LeftButton, QPoint(16, 12));
        ASSERT_NO_FATAL_FAILURE(app_test::typeKeys(QStringLiteral("x=2")));
        ASSERT_NO_FATAL_FAILURE(app_test::saveFlowAndReturn(*running, page));
        ASSERT_TRUE(app_test::pressInView(editor->saveButton()));
        ASSERT_TRUE(waitUntil([&] { return !pushedOnTop() && drawnNode(kProblemTitle); }));
    }
};

TEST_F(SyncReopenWindowTest, ANewProblemsFlowBlockShowsItsStepAfterASyncAndAReopening) {
    ASSERT_NO_FATAL_FAILURE(launch(QSize(1300, 820), app_test::RunClock::fake));
    ASSERT_NO_FATAL_FAILURE(app_test::signInOnLoginPage(*running));
    ASSERT_NO_FATAL_FAILURE(openFromTheList());

    ASSERT_NO_FATAL_FAILURE(confirmANewProblemWithAStep());
    ASSERT_TRUE(syncTheMap());
    ASSERT_EQ(spectrumServer->snapshots().size(), 1u);
    EXPECT_EQ(spectrumServer->version(), 2);

    // Back to the list, and the spectrum opened again.
    app_test::clearToasts(toastArea());
    clickAt(panel()->backAction()->backButton()->button());
    ASSERT_TRUE(waitUntil([&] { return panel() == nullptr; })) << "the map is left";
    ASSERT_NO_FATAL_FAILURE(openFromTheList());
    std::optional<QUuid> node;
    ASSERT_TRUE(waitUntil([&] { return (node = drawnNode(kProblemTitle)).has_value(); }));
    test_support::drainEvents();
    EXPECT_FALSE(toastTexts().contains(QStringLiteral("本地草稿已另存")))
        << toastTexts().join('|').toStdString();

    // The node tapped: its statement's card shows the step.
    app_test::tapNodeChip(map(), *node);
    node_editor::NodeEditPage *reopened = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        reopened = visible<node_editor::NodeEditPage>();
        return reopened && reopened->titleSection() && reopened->titleSection()->isVisible();
    }));
    test_support::drainEvents();
    Statement again = statementOf(reopened);
    ASSERT_NE(again.editor, nullptr);
    EXPECT_EQ(stepsOnTheBlocksCard(again.editor), 2) << "after the sync and the reopening";
    EXPECT_FALSE(toastTexts().contains(QStringLiteral("本地草稿已另存")))
        << toastTexts().join('|').toStdString();
    EXPECT_EQ(calls("findEditSpectrumNodes"), 1) << "the reopening took the synced draft";
}

// The server takes the sync of a new problem whose statement shows its flow, but its reply never
// arrives: the page says the sync failed, and the draft still holds the map as it was sent. At the
// reopening the server's map, under the ids it gave and with its texts sent apart, holds
// everything the draft does: nothing is set aside, and the statement's card shows the step.
TEST_F(SyncReopenWindowTest, ASyncWhoseReplyIsLostSetsNothingAsideAtTheReopening) {
    // As the service may, the server sends the problems' texts apart from the nodes.
    spectrumServer->leaveTextsOutOfOpenings();
    ASSERT_NO_FATAL_FAILURE(launch(QSize(1300, 820), app_test::RunClock::fake));
    ASSERT_NO_FATAL_FAILURE(app_test::signInOnLoginPage(*running));
    ASSERT_NO_FATAL_FAILURE(openFromTheList());
    ASSERT_NO_FATAL_FAILURE(confirmANewProblemWithAStep());

    ASSERT_NO_FATAL_FAILURE(syncWithItsReplyLost());
    ASSERT_NO_FATAL_FAILURE(reopenAfterTheLostReply(kProblemTitle));
    const std::optional<QUuid> node = drawnNode(kProblemTitle);
    ASSERT_TRUE(node.has_value());
    app_test::tapNodeChip(map(), *node);
    node_editor::NodeEditPage *reopened = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        reopened = visible<node_editor::NodeEditPage>();
        return reopened && reopened->titleSection() && reopened->titleSection()->isVisible();
    }));
    // The problem's text comes apart from the node: its statement once it has come.
    ASSERT_TRUE(waitUntil([&] {
        node_editor::ProblemQuillEditor *problem = app_test::problemEditorOf(reopened);
        return problem && problem->contentEditor() && problem->contentEditor()->isVisible();
    }));
    Statement again = statementOf(reopened);
    ASSERT_NE(again.editor, nullptr);
    EXPECT_EQ(stepsOnTheBlocksCard(again.editor), 2) << "the server's map at the reopening";
}

// The author's spectrum as synced before, from elsewhere: two problem nodes.
std::shared_ptr<protocol::EditSpectrum> twoSyncedProblems() {
    const auto problemNode = [](const char *id, const char *title, const char *contentId,
                                const char *statement) {
        auto node = app_test::serverNode(QUuid::fromString(QLatin1String(id)), title);
        node->kind = protocol::ServerNodeKind::problem;
        auto problem = std::make_shared<protocol::Problem>();
        problem->contentId = QUuid::fromString(QLatin1String(contentId));
        problem->content = std::make_shared<protocol::ProblemContent>();
        problem->content->id = problem->contentId;
        problem->content->content =
            QStringLiteral(R"([{"insert":"%1\n"}])").arg(QString::fromUtf8(statement));
        problem->content->answer = QStringLiteral(R"([{"insert":"x=2\n"}])");
        problem->content->authUserId = reopenAuthUserId;
        node->problems = {problem};
        return node;
    };
    auto first = problemNode("00000000-0000-4000-8000-000000000b31", "第一题",
                             "00000000-0000-4000-8000-000000000c31", "解方程 x+1=3");
    auto second = problemNode("00000000-0000-4000-8000-000000000b32", "第二题",
                              "00000000-0000-4000-8000-000000000c32", "解方程 2x=4");
    return app_test::authorsSpectrum(12, QStringLiteral("空白题谱"), {first, second},
                                     {first->id, second->id});
}

// The author's spectrum, synced before with two problem nodes, opened where it has no draft: the
// server sends the nodes without their texts, and the author opens neither. A section added,
// "同步" taken by the server but its reply lost, the spectrum opened again: the texts the draft
// never loaded are no edit of the author's, and nothing is set aside.
TEST_F(SyncReopenWindowTest, ProblemTextsTheDraftNeverLoadedSetNothingAsideAtTheReopening) {
    spectrumServer = std::make_unique<app_test::FakeSpectrumServer>(
        server, *twoSyncedProblems(), app_test::FakeSpectrumServer::FlowScopes::followIdsAndBlocks);
    spectrumServer->leaveTextsOutOfOpenings();
    ASSERT_NO_FATAL_FAILURE(launch(QSize(1300, 820), app_test::RunClock::fake));
    ASSERT_NO_FATAL_FAILURE(app_test::signInOnLoginPage(*running));
    ASSERT_NO_FATAL_FAILURE(openFromTheList());
    ASSERT_TRUE(waitUntil([&] {
        return drawnNode(QStringLiteral("第一题")) && drawnNode(QStringLiteral("第二题"));
    }));
    ASSERT_TRUE(addSectionFromTheMap(QStringLiteral("小结")).has_value());

    ASSERT_NO_FATAL_FAILURE(syncWithItsReplyLost());
    ASSERT_NO_FATAL_FAILURE(reopenAfterTheLostReply(QStringLiteral("小结")));
    EXPECT_TRUE(drawnNode(QStringLiteral("第一题")) && drawnNode(QStringLiteral("第二题")));
}

// The author confirms a new node, which the draft keeps, and leaves without a sync; meanwhile
// another editor synchronises. At the reopening the server's map replaces the draft, which is
// kept aside: one notice says so, and no toast names a file (the log does).
TEST_F(SyncReopenWindowTest, ADraftHoldingEditsTheServerLacksIsSetAsideWithOneNoticeNamingNoFile) {
    app_test::LogCapture log;
    ASSERT_NO_FATAL_FAILURE(launch(QSize(1300, 820), app_test::RunClock::fake));
    ASSERT_NO_FATAL_FAILURE(app_test::signInOnLoginPage(*running));
    ASSERT_NO_FATAL_FAILURE(openFromTheList());
    node_editor::NodeEditPage *editor =
        addFirstNode(QStringLiteral("新增精讲节点"), QStringLiteral("编辑精讲"));
    ASSERT_NE(editor, nullptr);
    clickAt(editor->titleSection()->editor()->textEdit()->viewport());
    ASSERT_NO_FATAL_FAILURE(app_test::commitText(QStringLiteral("未同步的小节")));
    ASSERT_TRUE(app_test::pressInView(editor->saveButton()));
    ASSERT_TRUE(
        waitUntil([&] { return !pushedOnTop() && drawnNode(QStringLiteral("未同步的小节")); }));
    ASSERT_TRUE(waitUntil([&] {
        return panel()->syncActions()->stateLabel()->text() == QStringLiteral("已保存（未同步）");
    })) << panel()->syncActions()->stateLabel()->text().toStdString();

    spectrumServer->syncedElsewhere();
    app_test::clearToasts(toastArea());
    clickAt(panel()->backAction()->backButton()->button());
    if (auto *question = topOverlay<ui::Dialog>()) {
        test_support::finishAnimations(question);
        for (ui::Button *button : question->actions())
            if (button->text() == QStringLiteral("确定"))
                clickAt(button);
    }
    ASSERT_TRUE(waitUntil([&] { return panel() == nullptr; })) << "the map is left";
    ASSERT_NO_FATAL_FAILURE(openFromTheList());
    ASSERT_TRUE(waitUntil([&] { return toastTexts().contains(QStringLiteral("本地草稿已另存")); }));
    test_support::drainEvents();
    EXPECT_FALSE(drawnNode(QStringLiteral("未同步的小节"))) << "the server's map shows";
    EXPECT_EQ(toastTexts().count(QStringLiteral("本地草稿已另存")), 1)
        << toastTexts().join('|').toStdString();
    for (const QString &text : toastTexts()) {
        EXPECT_FALSE(text.contains(QLatin1Char('/')) || text.contains(QStringLiteral(".json")) ||
                     text.contains(QStringLiteral("spectrum_")))
            << text.toStdString();
    }
    EXPECT_TRUE(log.lines().join('\n').contains(QStringLiteral("replaced draft kept as ")))
        << "the log names the file";
}

}  // namespace
}  // namespace sync_reopen_window_test
