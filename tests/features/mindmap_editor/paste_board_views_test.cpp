// The paste board's views over a loaded session on the offscreen platform: the rows (missing,
// only on the board, also in the map) with their delete icons, the blocker of an unsynchronised
// session, the guarded permanent delete against the fake server, the delete-ensure page and its
// options sheet, and the add-node sheet with a scripted node editor; then their gallery.

#include "clipboard_views_fixture.h"
#include "features/mindmap_editor/widgets/clipboard/paste_board_views.h"
#include "features/mindmap_editor/widgets/preview_edit_button.h"
#include "services/node_editing/node_edit_transaction.h"
#include "shared/authoring/editing/branch_usage.h"
#include "shared/authoring/model/mindmap_editor_config.h"
#include "shared/mindmap/views/mindmap_view.h"
#include "shared/node_content/preview/preview_node_page.h"
#include "support/await_task.h"
#include "widgets/shared/app_dialogs.h"

#include <QDir>
#include <QTest>

#include <gtest/gtest.h>

namespace {

using namespace clipboard_views_test;

// R → C; X → Y with X only on the board; "gone" on the board without a node.
EditSpectrumPtr boardSpectrum() {
    // The gallery sets titles by index, so R, X and Y have to stay at 0, 2 and 3. Y hangs under X
    // alone, which makes it the node that would be stranded if X were deleted.
    auto editSpectrum = makeEditSpectrum(
        {makeNode("R", {"C"}), makeNode("C"), makeNode("X", {"Y"}), makeNode("Y")}, idsOf({"R"}));
    editSpectrum->pastedNodes = idsOf({"C", "X", "gone"});
    return editSpectrum;
}

// Adds the board spectrum as the default start and two shortcuts to the shared fixture. Each
// shortcut drains the events and returns what is then on top, which callers check for null before
// using it.
class PasteBoardViewsTest : public clipboard_views_test::ClipboardViewsTest {
protected:
    void start(EditSpectrumPtr editSpectrum = boardSpectrum()) {
        ClipboardViewsTest::start(std::move(editSpectrum));
    }
    mindmap_editor::PasteBoardDialog *openDialog() {
        mindmap_editor::openPasteBoardDialog(stack->topPage());
        drainEvents();
        return top<mindmap_editor::PasteBoardDialog>();
    }
    // The permanent-delete dialog of the row whose node lives only on the board.
    mindmap_editor::PasteBoardDeleteDialog *
    openDeleteGuard(mindmap_editor::PasteBoardDialog *dialog) {
        // The row is found by the accessible name of its delete button, a name that only
        // board-only nodes carry. The dialog must not be null, and its list should hold one such
        // row, as with X or Z.
        QTest::mouseClick(deleteButton(dialog->list(),
                                       QStringLiteral("该节点仅存在于暂存库，删除后可能无法找回")),
                          Qt::LeftButton);
        drainEvents();
        return top<mindmap_editor::PasteBoardDeleteDialog>();
    }
};

TEST_F(PasteBoardViewsTest, RowsShowMissingNodesAndTheDeleteIconThatFitsEachNode) {
    start();
    auto *dialog = openDialog();
    ASSERT_NE(dialog, nullptr);
    // A missing node has no title to show, so its row is named by the first six characters of its
    // id without braces.
    const QString missingTitle =
        "节点缺失 (" + idOf("gone").toString(QUuid::WithoutBraces).left(6) + ")";
    ASSERT_NE(tile(dialog, missingTitle), nullptr);
    EXPECT_EQ(tile(dialog, missingTitle)->subtitle(), "该节点已被永久移除");
    EXPECT_FALSE(tile(dialog, missingTitle)->isEnabled());
    const QString onlyHere = QStringLiteral("该节点仅存在于暂存库，删除后可能无法找回");
    const QString alsoInMap = QStringLiteral("从暂存库移除，不影响题谱中的原节点");
    int only = 0;
    int also = 0;
    // Each comparison adds 0 or 1, so the totals count the buttons by name. Three entries give one
    // of each, so the missing node's row has neither.
    for (auto *button : dialog->list()->findChildren<ui::IconButton *>()) {
        only += button->accessibleName() == onlyHere;
        also += button->accessibleName() == alsoInMap;
    }
    EXPECT_EQ(only, 1) << "X lives only on the board";
    EXPECT_EQ(also, 1) << "C is also in the map";

    // C is taken off the board and stays in the map; a synced map is not synced again.
    QTest::mouseClick(deleteButton(dialog->list(), alsoInMap), Qt::LeftButton);
    drainEvents();
    // Of the three entries X and the missing one remain. C loses only its board entry and is still
    // R's child.
    EXPECT_EQ(boardNames().size(), 2);
    EXPECT_FALSE(boardNames().contains("C"));
    EXPECT_EQ(session->childNames("R"), QStringList{"C"});
    EXPECT_TRUE(server.requests().isEmpty());
    EXPECT_NE(tile(dialog, missingTitle), nullptr) << "rebuilt from the board";
}

TEST_F(PasteBoardViewsTest, AnEmptyBoardShowsTheHint) {
    auto editSpectrum = boardSpectrum();
    // The board is emptied before the session loads, so the hint comes from the loaded state and
    // not from a removal.
    editSpectrum->pastedNodes = {};
    start(editSpectrum);
    auto *dialog = openDialog();
    ASSERT_NE(dialog, nullptr);
    const QStringList texts = labelTexts(dialog->list());
    EXPECT_TRUE(texts.contains("暂存库为空"));
    EXPECT_TRUE(
        texts.contains("从图谱中长按节点选择\"复制到暂存库\"，\n或点击右上角\"+\"新增节点至此。"));
}

TEST_F(PasteBoardViewsTest, AnUnsyncedSessionAsksToSyncFirstAndRemovesNothing) {
    start();
    // The added root is a change the server does not have yet, which is enough to make the session
    // unsynchronised.
    session->notifier().addNode(makeNode("New"), 1);
    auto *dialog = openDialog();
    // Even the removal that leaves the map alone is held back until the session is synchronised.
    QTest::mouseClick(
        deleteButton(dialog->list(), QStringLiteral("从暂存库移除，不影响题谱中的原节点")),
        Qt::LeftButton);
    drainEvents();
    auto *warning = top<ui::Dialog>();
    ASSERT_NE(warning, nullptr);
    EXPECT_EQ(warning->titleLabel()->text(), "警告");
    EXPECT_TRUE(labelTexts(warning).contains("在此操作之前，您必须先同步题谱"));
    EXPECT_NE(buttonText(warning, "同步"), nullptr);
    EXPECT_TRUE(boardNames().contains("C"));
    // Cancelling closes the warning alone; the board's dialog under it is the same object as
    // before.
    QTest::mouseClick(buttonText(warning, "取消"), Qt::LeftButton);
    drainEvents();
    EXPECT_EQ(top<mindmap_editor::PasteBoardDialog>(), dialog);
}

// X's branch holds Y, which nothing else references: the author deals with it on the
// delete-ensure page first; then "确认" deletes X for good on the server.
TEST_F(PasteBoardViewsTest, StrandedNodesAreDealtWithBeforeThePermanentDelete) {
    start();
    // X is the one node here that lives only on the board, so its delete button leads to the guard
    // dialog.
    auto *guard = openDeleteGuard(openDialog());
    ASSERT_NE(guard, nullptr);
    EXPECT_TRUE(labelTexts(guard).contains(
        "该分支下有 1 个未被引用的节点，为防止遗失，请前往详情页进行进一步处理"));
    // The guard has one main action whose text and effect depend on the branch: it leads to the
    // page while nodes are stranded, and confirms the deletion once none are.
    EXPECT_EQ(guard->mainAction()->text(), "前往处理");
    EXPECT_EQ(buttonText(guard, "确认"), nullptr) << "no deletion offered";

    QTest::mouseClick(guard->mainAction(), Qt::LeftButton);
    drainEvents();
    // The page is pushed onto the page stack, unlike the dialogs, so it is looked up there and not
    // among the overlays.
    auto *page = qobject_cast<mindmap_editor::PasteBoardDeleteEnsurencePage *>(stack->topPage());
    ASSERT_NE(page, nullptr);
    EXPECT_FALSE(guard->isVisible()) << "the page covers the dialog";
    ASSERT_NE(page->mapView(), nullptr);
    // The root is a disabled button, the stranded Y a live one.
    for (const auto &[name, live] : {std::pair{"X", false}, std::pair{"Y", true}}) {
        // The row is checked before it is used as an index, since a node missing from the map has
        // no chip to ask for.
        const int at = page->mapView()->rowOf(idOf(name));
        ASSERT_GE(at, 0) << name;
        EXPECT_EQ(page->mapView()->chipButton(at).mode(), mindmap::NodeInteractionMode::action);
        EXPECT_EQ(page->mapView()->chipButton(at).isEnabled(), live) << name;
    }

    // Y opens the options sheet; moving its branch to the bin leaves nothing to deal with.
    QCoro::connect(
        mindmap_editor::showDeleteEnsureOptionsSheet(page, session->state().nodeById(idOf("Y")),
                                                     session->state().nodeById(idOf("X"))),
        page, [] {});
    drainEvents();
    auto *sheet = top<ui::Sheet>();
    ASSERT_NE(sheet, nullptr);
    for (const char *title : {"预览节点", "将该节点引用至暂存库", "将此题型以及所在分支移至垃圾箱"})
        EXPECT_NE(tile(sheet, title), nullptr) << title;
    QTest::mouseClick(tile(sheet, "将此题型以及所在分支移至垃圾箱"), Qt::LeftButton);
    drainEvents();
    EXPECT_TRUE(top<ui::Sheet>() == nullptr) << "the sheet closed";
    // Only Y is in the bin. X stays on the board, because the sheet acts on the stranded node and
    // not on the root of the page.
    EXPECT_EQ(session->namesOf(session->history().removedNodeIds.to<QList<QUuid>>()),
              QStringList{"Y"});
    // The usage of X's branch is worked out again after the move, and this is what the guard's
    // main action follows.
    EXPECT_FALSE(session->container()->read(branchUsageProvider(idOf("X"))).hasUnreferencedNodes);

    // Going back shows the very same guard dialog, now with its confirming action, so the user
    // does not start over.
    router->pop();
    drainEvents();
    ASSERT_EQ(top<mindmap_editor::PasteBoardDeleteDialog>(), guard);
    EXPECT_TRUE(guard->isVisible());
    ASSERT_EQ(guard->mainAction()->text(), "确认");

    // The removal was a step: the map is no longer synced, so the delete syncs first.
    acceptOneSync();
    // The server's answer holds neither X nor Y and has C alone on the board. The session is
    // expected to take this state over.
    auto afterDelete = makeEditSpectrum({makeNode("R", {"C"}), makeNode("C")}, idsOf({"R"}));
    afterDelete->pastedNodes = idsOf({"C"});
    server.reply("node", "deleteNodeForever", {.body = app_test::jsonText(afterDelete->toJson())});
    QTest::mouseClick(guard->mainAction(), Qt::LeftButton);
    // The board is compared only once the delete request has been seen, since a sync request goes
    // out first. The wait ends when the board equals the answer, so "gone" has left it too.
    ASSERT_TRUE(test_support::waitUntil([&] {
        for (const auto &request : server.requests())
            if (request.method == "deleteNodeForever")
                return board().state().nodeIds == idsOf({"C"});
        return false;
    }));
    EXPECT_EQ(top<mindmap_editor::PasteBoardDeleteDialog>(), nullptr);
    EXPECT_EQ(session->state().nodeById(idOf("X")), nullptr);
}

TEST_F(PasteBoardViewsTest, AnOnlyBoardNodeWithoutStrandedNodesIsDeletedAfterConfirming) {
    auto editSpectrum = boardSpectrum();
    // Z has no children, no parent and no root place, so its branch strands nothing and the guard
    // can offer the deletion at once.
    editSpectrum->spectrum->nodes.append(makeNode("Z"));
    editSpectrum->pastedNodes = idsOf({"Z"});
    start(editSpectrum);
    auto *guard = openDeleteGuard(openDialog());
    ASSERT_NE(guard, nullptr);
    EXPECT_TRUE(labelTexts(guard).contains(
        "该节点不存在于当前题谱中，删除后内容将可能无法找回，确认删除吗？"));
    EXPECT_EQ(guard->mainAction()->text(), "确认");

    // The session has no changes of its own here, so no sync is scripted and the delete is the
    // request that fails.
    server.reply("node", "deleteNodeForever", {.status = 500, .body = "boom"});
    QTest::mouseClick(guard->mainAction(), Qt::LeftButton);
    // The toast is the last visible effect of the failure, so waiting for it means that the
    // request has been answered.
    ASSERT_TRUE(test_support::waitUntil([&] { return !session->toasts().isEmpty(); }));
    EXPECT_EQ(top<mindmap_editor::PasteBoardDeleteDialog>(), nullptr) << "closed first";
    EXPECT_EQ(board().state().nodeIds, idsOf({"Z"})) << "a failed delete leaves the board";
    ASSERT_FALSE(session->toasts().isEmpty());
    // Only the start of the title is compared, as the rest depends on the error.
    EXPECT_TRUE(session->toasts().last().title.startsWith("删除失败: "));
}

TEST_F(PasteBoardViewsTest, TheAddSheetPutsASavedNodeOnTheBoardAndALeftEditorAddsNothing) {
    start();
    auto *dialog = openDialog();
    QTest::mouseClick(dialog->addNodeButton(), Qt::LeftButton);
    drainEvents();
    auto *sheet = top<ui::Sheet>();
    ASSERT_NE(sheet, nullptr);
    EXPECT_NE(sheet->findChild<mindmap_editor::PasteBoardAddNodeSheet *>(
                  mindmap_editor::PasteBoardAddNodeSheet::routeName),
              nullptr);

    // Left without saving: the sheet stays, nothing is added.
    QTest::mouseClick(tile(sheet, "新增精讲节点"), Qt::LeftButton);
    drainEvents();
    // The section node is ready when the editor opens, with an intro of one newline, yet the board
    // keeps its three entries because nothing was saved.
    ASSERT_EQ(opened->size(), 1);
    EXPECT_EQ(opened->first().args->node->kind, protocol::ServerNodeKind::section);
    EXPECT_EQ(opened->first().args->node->introBody, R"([{"insert":"\n"}])");
    EXPECT_EQ(top<ui::Sheet>(), sheet);
    EXPECT_EQ(board().state().nodeIds.size(), 3);

    // Saved: the new node is on the board, not in the map, and the sheet closes.
    *saveOnOpen = [](node_editing::ContentInitArgsPtr args) {
        // A problem node opens with no node at all, so the scripted editor has to make one itself
        // instead of changing the one it is given.
        EXPECT_EQ(args->node, nullptr) << "a new problem node";
        auto node = makeNode("Fresh");
        return node;
    };
    QTest::mouseClick(tile(sheet, "新增题型节点"), Qt::LeftButton);
    ASSERT_TRUE(test_support::waitUntil([&] { return top<ui::Sheet>() == nullptr; }));
    // The new node goes to the end of the board. The session knows it by id, but it is not a root.
    EXPECT_EQ(board().state().nodeIds.last(), idOf("Fresh"));
    EXPECT_NE(session->state().nodeById(idOf("Fresh")), nullptr);
    EXPECT_FALSE(session->rootNames().contains("Fresh"));
    EXPECT_EQ(top<mindmap_editor::PasteBoardDialog>(), dialog);
}

TEST_F(PasteBoardViewsTest, ThePasteBoardButtonKeepsTheBoardAndOpensTheDialog) {
    start();
    // The fixture's own listeners are dropped, so the button is what has to keep the board's state
    // in use.
    subscriptions.clear();
    auto *button = new mindmap_editor::PasteBoardButton();
    stack->topPage()->setLayout(new QVBoxLayout());
    stack->topPage()->layout()->addWidget(button);
    drainEvents();
    EXPECT_EQ(button->button()->accessibleName(), "打开暂存库");
    // Copying R makes four entries from three. If the board's state were dropped and loaded
    // afresh, the copy would be missing from the count.
    board().copyNode(*session->state().nodeById(idOf("R")));
    drainEvents();
    EXPECT_EQ(board().state().nodeIds.size(), 4) << "the button keeps the board alive";
    QTest::mouseClick(button->button(), Qt::LeftButton);
    drainEvents();
    EXPECT_NE(top<mindmap_editor::PasteBoardDialog>(), nullptr);
}

// A tap in the branch preview previews the node with "编辑", which edits the node the preview
// shows and puts the saved node into the session and the preview.
TEST_F(PasteBoardViewsTest, TheBranchPreviewOpensANodePreviewWhoseEditButtonSaves) {
    start();
    // This copy of the state stays as it was before the edit, so the checks at the end read
    // session->state() again.
    const auto state = session->state();
    const auto index = authoring::sharedIndexOf(state);
    auto *page =
        new mindmap_editor::NodeExpandedPreviewMindmapPage(state.nodeById(idOf("X")), index, 7);
    // The page is placed straight into a layout and not pushed by the router, so it is given the
    // session's container by hand before it is shown.
    state::Container::attach(page, session->container());
    stack->topPage()->setLayout(new QVBoxLayout());
    stack->topPage()->layout()->addWidget(page);
    drainEvents();
    // The page receives the index of the whole session but maps only X's branch, which leaves R
    // and C out.
    EXPECT_EQ(page->mapView()->index().nodeMap().size(), 2) << "X and Y";

    const auto args = authoring::buildMindmapContentInitArgs(*session->container(), index, 7,
                                                             {.nodeIn = state.nodeById(idOf("Y"))});
    mindmap_editor::PreviewEditButton edit(args);
    state::Container::attach(&edit, session->container());
    *saveOnOpen = [](node_editing::ContentInitArgsPtr editing) {
        // The scripted editor changes a copy and leaves the shared node alone. The copy keeps Y's
        // id, so saving it replaces Y and adds nothing.
        auto saved = std::make_shared<protocol::ServerNode>(*editing->node);
        saved->title = QStringLiteral("新的 Y");
        return saved;
    };
    QTest::mouseClick(edit.button(), Qt::LeftButton);
    ASSERT_TRUE(test_support::waitUntil(
        [&] { return session->state().nodeById(idOf("Y"))->title == QStringLiteral("新的 Y"); }));
    ASSERT_EQ(opened->size(), 1);
    EXPECT_EQ(opened->first().args->node->id, idOf("Y"));
    EXPECT_EQ(opened->first().args->initialProblemIndex, 0);
    EXPECT_EQ(opened->first().args->spectrumId, 7);
}

TEST_F(PasteBoardViewsTest, GalleryRendersTheDialogsPagesAndSheetInLightAndDark) {
    // The folder has to exist before the first picture is written; mkpath also succeeds when it is
    // already there.
    ASSERT_TRUE(QDir().mkpath(QStringLiteral(GALLERY_DIR)));
    shotPrefix = QStringLiteral("paste_board_");
    for (const ui::Brightness brightness : {ui::Brightness::light, ui::Brightness::dark}) {
        auto editSpectrum = boardSpectrum();
        // The indexes follow the order in boardSpectrum: 0 is R, 2 is X and 3 is Y. The long
        // titles show how the rows and chips deal with text that needs room.
        editSpectrum->spectrum->nodes[0]->title = QStringLiteral("函数");
        editSpectrum->spectrum->nodes[2]->title = QStringLiteral("二次函数的最值与含参讨论");
        editSpectrum->spectrum->nodes[3]->title = QStringLiteral("含参二次函数在闭区间上的最值");
        startInTheme(editSpectrum, brightness);

        auto *dialog = openDialog();
        ASSERT_NE(dialog, nullptr);
        shot("dialog");

        QTest::mouseClick(dialog->addNodeButton(), Qt::LeftButton);
        drainEvents();
        shot("add_sheet");
        // This closes the add sheet and the dialog under it together, so the dialog is opened
        // again for the next picture.
        app::popUntilEditPage(stack->topPage());
        dialog = openDialog();

        auto *guard = openDeleteGuard(dialog);
        ASSERT_NE(guard, nullptr);
        shot("delete_stranded");

        QTest::mouseClick(guard->mainAction(), Qt::LeftButton);
        drainEvents();
        shot("delete_ensure_page");
        auto *page =
            qobject_cast<mindmap_editor::PasteBoardDeleteEnsurencePage *>(stack->topPage());
        ASSERT_NE(page, nullptr);
        QCoro::connect(
            mindmap_editor::showDeleteEnsureOptionsSheet(page, session->state().nodeById(idOf("Y")),
                                                         session->state().nodeById(idOf("X"))),
            page, [] {});
        drainEvents();
        shot("options_sheet");
        // Putting Y on the board leaves nothing stranded under X, so the guard that comes back
        // after the pop shows its confirming form for the next picture.
        QTest::mouseClick(tile(top<ui::Sheet>(), "将该节点引用至暂存库"), Qt::LeftButton);
        drainEvents();
        router->pop();
        drainEvents();
        shot("delete_confirm");
        closeOverlays();

        const auto state = session->state();
        // The builder runs inside the push, so the preview gets its container before it is shown.
        router->pushPage("preview", [&] {
            auto *preview = new mindmap_editor::NodeExpandedPreviewMindmapPage(
                state.nodeById(idOf("X")), authoring::sharedIndexOf(state), 7);
            state::Container::attach(preview, session->container());
            return preview;
        });
        drainEvents();
        shot("branch_preview");
        router->pop();

        // The board is emptied through its notifier, with no new session, so the next dialog shows
        // the hint.
        session->container()->notifier(pasteBoardProvider).overwritePasteBoard({});
        dialog = openDialog();
        shot("empty");
        app::popUntilEditPage(stack->topPage());
        // Called by hand so that the dark pass starts from a clean fixture. The framework calls it
        // once more after the test, so it has to bear running twice in a row.
        TearDown();
        opened->clear();
    }
}

}  // namespace
