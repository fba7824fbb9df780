// An editor left open beside the map across a sync, in the program's own window at 1440×900
// against a fake server that keeps the spectrum between calls, signed in on the login page and
// the empty spectrum opened from his list: new problems 甲 and 乙, each with a step in its
// statement's "逻辑脉络", 甲's block copied into 乙's statement in the pane, 乙 left open there,
// "同步". The page says "已同步", with "保存" and "同步" at rest; a section added and synced
// after it sends no content (乙 is not sent again as a new one); 乙's "确定" in the pane keeps
// the id and the blocks the sync gave, and its flow: no "未添加逻辑脉络".

#include "author_window_fixture.h"
#include "features/mindmap_editor/widgets/mindmap_sync_actions.h"
#include "features/node_editor/editor/node_editor.h"
#include "features/node_editor/editor/problem/problem_quill_editor.h"
#include "features/node_editor/panels/node_editor_panel.h"
#include "features/node_editor/panels/node_editor_panel_widgets.h"
#include "lib/rich_text/controller.h"
#include "lib/rich_text/editor/editor.h"
#include "lib/ui/buttons.h"
#include "lib/ui/plain_label.h"
#include "map_walk_steps.h"
#include "new_node_steps.h"
#include "protocol/features/spectrum/development/change/change.h"
#include "support/fake_spectrum_server.h"

#include <QLabel>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QTextCursor>
#include <QTextEdit>

#include <cstdlib>

namespace open_editor_sync_window_test {
namespace {

using app_test::clickAt;
using test_support::waitUntil;

class OpenEditorSyncWindowTest : public app_test::NewSpectrumWindowTest {
protected:
    OpenEditorSyncWindowTest()
        : NewSpectrumWindowTest(
              QUuid::fromString(QStringLiteral("6f1c2e1a-0d4b-4b8e-9c39-2f5f1b9d7c52")),
              QUuid::fromString(QStringLiteral("00000000-0000-4000-8000-00000000ac52")),
              QStringLiteral("方程")) {}

    // A new problem node written with a step in its statement's flow and confirmed: the node.
    std::optional<QUuid> addProblemWithAStep(node_editor::NodeEditPageScaffold *editor,
                                             const QString &title) {
        if (!editor || !app_test::writeProblemWithAStep(*running, editor, title,
                                                        title + QStringLiteral("的题干")))
            return std::nullopt;
        return confirmOntoMap(editor, QStringLiteral("编辑题型"), title);
    }

    // The pane's page of the node, while it shows.
    node_editor::NodeEditPage *paneOf(const QUuid &node) const {
        auto *pane = window()->findChild<node_editor::detail::_NodeEditorPanelBody *>();
        node_editor::NodeEditPage *page = pane ? pane->page(node) : nullptr;
        return page && page->isVisible() ? page : nullptr;
    }

    // The vertical scroll bar of the pane's view around the node's page.
    QScrollBar *paneScrollBar(const QUuid &node) const {
        for (QWidget *up = paneOf(node); up; up = up->parentWidget())
            if (auto *area = qobject_cast<QScrollArea *>(up))
                return area->verticalScrollBar();
        return nullptr;
    }

    // The node tapped on the map: its statement in the pane, once it shows.
    node_editor::ProblemQuillEditor *statementInPane(const QUuid &node) {
        app_test::tapNodeChip(map(), node);
        return shownStatement(node);
    }

    // The node's statement in the pane, once it shows.
    node_editor::ProblemQuillEditor *shownStatement(const QUuid &node) {
        node_editor::ProblemQuillEditor *problem = nullptr;
        EXPECT_TRUE(waitUntil([&] {
            node_editor::NodeEditPage *page = paneOf(node);
            problem = page ? app_test::problemEditorOf(page) : nullptr;
            return problem && app_test::placed(problem->contentEditor());
        })) << "the node's statement in the pane";
        test_support::drainEvents();
        return problem;
    }

    // A click into the statement, the caret before its final line feed.
    static void caretToStatementEnd(node_editor::ProblemQuillEditor *problem) {
        QWidget *viewport = problem->contentEditor()->textEdit()->viewport();
        app_test::wheelIntoView(viewport);
        clickAt(viewport, Qt::LeftButton, QPoint(16, 12));
        ASSERT_TRUE(problem->contentEditor()->textEdit()->hasFocus());
        ASSERT_NO_FATAL_FAILURE(app_test::pressKey(Qt::Key_End, Qt::ControlModifier));
    }

    // What the map shows of its save state.
    QString saveState() const {
        auto *actions = panel()->syncActions();
        return actions->stateLabel()->text() +
               (actions->saveButton()->isEnabled() ? QStringLiteral(", 保存 lit") : QString()) +
               (actions->syncButton()->isEnabled() ? QStringLiteral(", 同步 lit") : QString());
    }

    // The map's record of the node's problem.
    std::shared_ptr<const protocol::Problem> problemOnMap(const QUuid &node) const {
        const auto found = map()->index().nodeMap().value(node);
        return found && !found->problems.isEmpty() ? found->problems.first() : nullptr;
    }

    // The rows of the issue box the pane shows, one per line.
    QString shownIssues() const {
        QStringList rows;
        for (auto *alert : window()->findChildren<node_editor::NodeIssueAlert *>())
            if (alert->isVisible())
                for (const auto *row : alert->rows())
                    rows.push_back(row->messageLabel()->text());
        return rows.join(u'\n');
    }

    // 甲 and 乙 written with their steps, 甲's block copied in the pane and pasted at the end of
    // 乙's statement there: 乙's statement, open in the pane.
    node_editor::ProblemQuillEditor *twoProblemsOneBlockCopied() {
        mindmap_editor::EditMindMapView *view = openEmptySpectrum(QSize(1440, 900));
        if (!view)
            return nullptr;
        first = addProblemWithAStep(app_test::addFirstNode(*running, view,
                                                           QStringLiteral("新增题型节点"),
                                                           QStringLiteral("编辑题型")),
                                    QStringLiteral("甲"));
        second = first ? addProblemWithAStep(addRootNode(QStringLiteral("新增题型节点"),
                                                         QStringLiteral("编辑题型")),
                                             QStringLiteral("乙"))
                       : std::nullopt;
        node_editor::ProblemQuillEditor *source = second ? statementInPane(*first) : nullptr;
        if (!source)
            return nullptr;
        caretToStatementEnd(source);
        app_test::pressKey(Qt::Key_Left, Qt::ShiftModifier);
        app_test::pressKey(Qt::Key_C, Qt::ControlModifier);
        const QStringList copied = app_test::flowBlocksIn(*source->contentController());
        node_editor::ProblemQuillEditor *target = statementInPane(*second);
        if (testing::Test::HasFatalFailure() || copied.size() != 1 || !target) {
            ADD_FAILURE() << "甲's block copied";
            return nullptr;
        }
        caretToStatementEnd(target);
        app_test::pressKey(Qt::Key_V, Qt::ControlModifier);
        const QStringList pasted = app_test::flowBlocksIn(*target->contentController());
        if (testing::Test::HasFatalFailure() || pasted.size() != 2 || pasted.last() != copied[0]) {
            ADD_FAILURE() << "甲's block pasted into 乙's statement";
            return nullptr;
        }
        return target;
    }

    // The statement's blocks name 乙's and then 甲's problem by the ids the map holds.
    void expectBlocksNameTheSyncedIds(const QStringList &blocks) const {
        ASSERT_EQ(blocks.size(), 2);
        const auto own = problemOnMap(*second);
        const auto copied = problemOnMap(*first);
        ASSERT_TRUE(own && own->contentId && copied && copied->contentId);
        EXPECT_TRUE(blocks[0].contains(own->contentId->toString(QUuid::WithoutBraces)))
            << blocks[0].toStdString();
        EXPECT_TRUE(blocks[1].contains(copied->contentId->toString(QUuid::WithoutBraces)))
            << blocks[1].toStdString();
    }

    std::optional<QUuid> first;
    std::optional<QUuid> second;
};

TEST_F(OpenEditorSyncWindowTest, AnEditorOpenAcrossASyncTakesTheIdsItGave) {
    node_editor::ProblemQuillEditor *target = twoProblemsOneBlockCopied();
    ASSERT_NE(target, nullptr);

    ASSERT_TRUE(syncTheMap());
    // The sync's own snapshot, then 乙 once more for the block that shows 甲's renamed flow.
    ASSERT_EQ(spectrumServer->snapshots().size(), 2u);
    EXPECT_EQ(spectrumServer->snapshots()[0]->newProblemContents.size(), 2);
    EXPECT_EQ(spectrumServer->snapshots()[1]->newProblemContents.size(), 1);
    EXPECT_TRUE(waitUntil([&] { return saveState() == QStringLiteral("已同步"); }))
        << saveState().toStdString();
    const auto synced = problemOnMap(*second);
    ASSERT_TRUE(synced && synced->contentId.has_value());
    const QUuid contentId = *synced->contentId;
    // The pane's new page of the synced version shows the blocks under the ids the sync gave.
    target = shownStatement(*second);
    ASSERT_NE(target, nullptr);
    ASSERT_NO_FATAL_FAILURE(
        expectBlocksNameTheSyncedIds(app_test::flowBlocksIn(*target->contentController())));

    // A section added and synced: 乙 is not sent again.
    const auto held = spectrumServer->contents().size();
    ASSERT_TRUE(addSectionAndSync(QStringLiteral("第一节")));
    ASSERT_EQ(spectrumServer->snapshots().size(), 3u);
    const auto &later = *spectrumServer->snapshots().back();
    EXPECT_TRUE(later.newProblemContents.isEmpty())
        << later.newProblemContents.size() << " contents sent again";
    EXPECT_EQ(spectrumServer->contents().size(), held);
    EXPECT_TRUE(showsSynced()) << saveState().toStdString();
    EXPECT_EQ(problemOnMap(*second)->contentId, contentId);

    // 乙's "确定" in the pane: the map keeps its id, and its flow.
    target = statementInPane(*second);
    ASSERT_NE(target, nullptr);
    ASSERT_TRUE(app_test::pressInView(paneOf(*second)->saveButton()));
    ASSERT_TRUE(waitUntil([&] { return panel()->syncActions()->syncButton()->isEnabled(); }))
        << saveState().toStdString();
    const auto saved = problemOnMap(*second);
    ASSERT_NE(saved, nullptr);
    EXPECT_EQ(saved->contentId, contentId);
    ASSERT_TRUE(saved->content);
    EXPECT_TRUE(saved->content->content.contains(contentId.toString(QUuid::WithoutBraces)));
    test_support::drainEvents();
    EXPECT_FALSE(shownIssues().contains(QStringLiteral("未添加逻辑脉络")))
        << shownIssues().toStdString();
}

// A key typed into 乙's title while the sync's reply is awaited is the author's draft, now on
// the ids the sync gave: the page says "有待确认草稿" and keeps 乙's page; "保存" commits it with
// 乙's content id and blocks, and the next "同步" sends 乙 under its id, not as a new content.
TEST_F(OpenEditorSyncWindowTest, AKeyTypedDuringTheSyncStaysADraftOnTheSyncedIds) {
    node_editor::ProblemQuillEditor *target = twoProblemsOneBlockCopied();
    ASSERT_NE(target, nullptr);
    node_editor::NodeEditPage *page = paneOf(*second);
    QTextEdit *title = page->titleSection()->editor()->textEdit();
    // One key, as the sync's own snapshot arrives.
    spectrumServer->watchCalls(
        [title = QPointer<QTextEdit>(title),
         typed = false](const QString &method, app_test::FakeSpectrumServer::Moment at) mutable {
            if (method == QStringLiteral("sync") &&
                at == app_test::FakeSpectrumServer::Moment::received && title && !typed) {
                QTest::keyClicks(title, QStringLiteral("y"));
                typed = true;
            }
            return true;
        });

    ASSERT_TRUE(syncTheMap());
    spectrumServer->watchCalls({});
    ASSERT_EQ(spectrumServer->snapshots().size(), 2u) << "the sync's own, and 乙 once more";
    EXPECT_TRUE(waitUntil([&] { return saveState().startsWith(QStringLiteral("有待确认草稿")); }))
        << saveState().toStdString();
    ASSERT_EQ(paneOf(*second), page) << "a pane holding a draft keeps its page";
    EXPECT_EQ(page->titleController()->document().plainText().size(),
              QStringLiteral("y乙\n").size());
    const QUuid contentId = problemOnMap(*second)->contentId.value_or(QUuid());
    ASSERT_NO_FATAL_FAILURE(
        expectBlocksNameTheSyncedIds(app_test::flowBlocksIn(*target->contentController())));

    clickAt(panel()->syncActions()->saveButton());
    ASSERT_TRUE(waitUntil([&] { return panel()->syncActions()->syncButton()->isEnabled(); }))
        << saveState().toStdString();
    const auto saved = problemOnMap(*second);
    ASSERT_TRUE(saved && saved->content);
    EXPECT_EQ(saved->contentId, contentId);
    EXPECT_TRUE(saved->content->content.contains(contentId.toString(QUuid::WithoutBraces)));
    EXPECT_TRUE(saved->content->content.contains(
        problemOnMap(*first)->contentId.value_or(QUuid()).toString(QUuid::WithoutBraces)));
    test_support::drainEvents();
    EXPECT_FALSE(shownIssues().contains(QStringLiteral("未添加逻辑脉络")))
        << shownIssues().toStdString();

    ASSERT_TRUE(syncTheMap());
    const auto &later = *spectrumServer->snapshots().back();
    for (const auto &content : later.newProblemContents)
        EXPECT_EQ(content->id, contentId) << "a content sent as a new one";
    EXPECT_TRUE(showsSynced()) << saveState().toStdString();
}

// Where the author stands in the pane when he presses "同步": a statement whose stored content
// the sync gives a new version, or a new problem that it gives its server id.
enum class SyncedAs { newVersion, serverId };

class PanePlaceAcrossSyncTest : public OpenEditorSyncWindowTest,
                                public testing::WithParamInterface<SyncedAs> {};

// The pane scrolled down to the statement, letters typed at its end, "同步": the statement's
// editor stays the same widget with its caret, the pane where it was, the letters in its undo.
TEST_P(PanePlaceAcrossSyncTest, TheStatementKeepsItsEditorPlaceAndUndo) {
    ASSERT_TRUE(openEmptySpectrum(QSize(1440, 900)));
    node_editor::NodeEditPageScaffold *editor =
        app_test::addFirstNode(*running, visible<mindmap_editor::EditMindMapView>(),
                               QStringLiteral("新增题型节点"), QStringLiteral("编辑题型"));
    ASSERT_NO_FATAL_FAILURE(
        app_test::writeProblemNode(editor, QStringLiteral("丙"), QStringLiteral("丙的题干")));
    // A statement longer than the pane is high.
    for (int line = 1; line <= 20; ++line) {
        ASSERT_NO_FATAL_FAILURE(app_test::pressKey(Qt::Key_Return));
        ASSERT_NO_FATAL_FAILURE(app_test::typeKeys(QStringLiteral("line %1").arg(line)));
    }
    first = confirmOntoMap(editor, QStringLiteral("编辑题型"), QStringLiteral("丙"));
    ASSERT_TRUE(first);
    if (GetParam() == SyncedAs::newVersion) {
        ASSERT_TRUE(syncTheMap());
        ASSERT_TRUE(showsSynced());
        // Opened again from the server: the problem is a stored content, known by its id alone.
        ASSERT_TRUE(leaveTheMap());
        ASSERT_TRUE(app_test::openAuthorsSpectrum(*running, 0, app_test::CardPress::click));
        ASSERT_TRUE(waitUntil([&] { return drawnNode(QStringLiteral("丙")) == first; }));
        app_test::clearToasts(window()->findChild<ui::ToastArea *>());
    }
    const auto before = problemOnMap(*first);
    ASSERT_TRUE(before && before->content);
    ASSERT_EQ(before->content->tempId.has_value(), GetParam() == SyncedAs::serverId);

    QPointer<node_editor::ProblemQuillEditor> problem = statementInPane(*first);
    ASSERT_NE(problem, nullptr);
    ASSERT_NO_FATAL_FAILURE(caretToStatementEnd(problem));
    const QPointer<QTextEdit> text = problem->contentEditor()->textEdit();
    const QString untyped = text->toPlainText();
    ASSERT_NO_FATAL_FAILURE(app_test::typeKeys(QStringLiteral("xyz")));
    test_support::drainEvents();
    const QString typed = text->toPlainText();
    ASSERT_TRUE(typed.contains(QStringLiteral("xyz"))) << typed.toStdString();
    const QPointer<QScrollBar> scrolled = paneScrollBar(*first);
    ASSERT_NE(scrolled, nullptr);
    ASSERT_GT(scrolled->value(), 0) << "the pane scrolled down to the statement";
    const int place = scrolled->value();
    const int caret = text->textCursor().position();

    ASSERT_TRUE(syncTheMap());
    EXPECT_TRUE(showsSynced()) << saveState().toStdString();
    const auto synced = problemOnMap(*first);
    ASSERT_TRUE(synced && synced->contentId);
    if (GetParam() == SyncedAs::newVersion)
        EXPECT_EQ(synced->previousContentId, before->contentId);
    test_support::drainEvents();

    ASSERT_TRUE(problem) << "the statement's editor was made anew";
    ASSERT_TRUE(text) << "the statement's text was made anew";
    EXPECT_EQ(app_test::problemEditorOf(paneOf(*first)), problem.data());
    EXPECT_EQ(text->toPlainText(), typed);
    EXPECT_EQ(text->textCursor().position(), caret);
    ASSERT_TRUE(scrolled && paneScrollBar(*first) == scrolled) << "the pane's view was made anew";
    EXPECT_LE(std::abs(scrolled->value() - place), 4)
        << "the pane went from " << place << " to " << scrolled->value();

    // A click at the statement's end, then Ctrl+Z until the typed letters are gone.
    QTextCursor end(text->document());
    end.movePosition(QTextCursor::End);
    clickAt(text->viewport(), Qt::LeftButton, text->cursorRect(end).center());
    ASSERT_TRUE(text->hasFocus());
    for (int undone = 0; undone < 3 && text->toPlainText() != untyped; ++undone)
        ASSERT_NO_FATAL_FAILURE(app_test::pressKey(Qt::Key_Z, Qt::ControlModifier));
    EXPECT_EQ(text->toPlainText(), untyped) << "the typed letters undone";
}

INSTANTIATE_TEST_SUITE_P(Problems, PanePlaceAcrossSyncTest,
                         testing::Values(SyncedAs::newVersion, SyncedAs::serverId),
                         [](const testing::TestParamInfo<SyncedAs> &row) {
                             return std::string(row.param == SyncedAs::newVersion ? "NewVersion"
                                                                                  : "ServerId");
                         });

}  // namespace
}  // namespace open_editor_sync_window_test
