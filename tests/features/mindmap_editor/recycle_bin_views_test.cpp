// The recycle bin's views over a loaded session on the offscreen platform: the rows and their
// counts, the empty bin, the blocker of an unsynchronised session from both row buttons, the
// header's sync, the restore, and the permanent delete that follows the branch's usage while the
// author deals with the stranded nodes on the delete-ensure page, against the fake server; then
// their gallery with the reference-conflict dialog.

#include "clipboard_views_fixture.h"
#include "features/mindmap_editor/widgets/clipboard/paste_board_views.h"
#include "features/mindmap_editor/widgets/clipboard/recycle_bin/node_ref_conflict_dialog.h"
#include "features/mindmap_editor/widgets/clipboard/recycle_bin/recycle_bin_views.h"
#include "shared/authoring/editing/branch_usage.h"
#include "shared/authoring/editing/recycle_bin_operations.h"
#include "shared/authoring/model/mindmap_editor_config.h"
#include "shared/mindmap/views/mindmap_view.h"
#include "shared/mindmap/views/node_button_widget.h"
#include "shared/mindmap/views/node_label.h"
#include "shared/node_content/preview/preview_node_page.h"
#include "support/await_task.h"
#include "widgets/shared/app_controls.h"
#include "widgets/shared/app_dialogs.h"

#include <QApplication>
#include <QDir>
#include <QTest>

#include <gtest/gtest.h>

namespace {

using namespace clipboard_views_test;
using mindmap_editor::NodeDeleteEnsurePage;
using mindmap_editor::RecycleBinDeleteDialog;
using mindmap_editor::RecycleBinDialog;

// Drives the bin's dialog, its delete confirmation and the delete-ensure page with simulated
// clicks, and checks the outcome on three sides: the widgets drawn, the session's bin and board,
// and the requests that reached the fake server. A test starts a session over a prepared spectrum,
// opens the bin through the helpers below, and looks rows, buttons and tiles up again after a
// step, since a step redraws them. Events are drained between a click and the reading of its
// result. Server replies are scripted before the click that needs them, and the tests that loop
// over cases tear the session down themselves before starting the next.
const QString kRestoreTip = QStringLiteral("恢复到暂存库，随后可自行贴回图谱");
// Both tooltips double as lookup keys: a row's two buttons are told apart by this text alone, so a
// change of wording in the widget makes rowButton return null.
const QString kDeleteTip = QStringLiteral("永久删除此节点，不可恢复");

// Live: R → C → V. In the bin: S alone, and B → U1, U2, V, where V also hangs under C: U1 and
// U2 are stranded, V is not.
EditSpectrumPtr binSpectrum() {
    // The node list holds live and removed nodes alike; what is in the bin is decided by
    // removedNodes. The positions matter to other tests, which reach nodes by index: R 0, C 1, S
    // 2, B 3, U1 4, U2 5, V 6.
    auto editSpectrum = makeEditSpectrum({makeNode("R", {"C"}), makeNode("C", {"V"}), makeNode("S"),
                                          makeNode("B", {"U1", "U2", "V"}), makeNode("U1"),
                                          makeNode("U2"), makeNode("V")},
                                         idsOf({"R"}));
    // V stays out of this list because the live C still holds it. The order is kept too, since
    // binNames is compared as an ordered list.
    editSpectrum->removedNodes = idsOf({"S", "B", "U1", "U2"});
    return editSpectrum;
}

// Adds to the shared clipboard fixture what the bin needs: a default spectrum, lookups by root
// title, and a shortcut to B's delete-ensure page that skips the dialog.
class RecycleBinViewsTest : public ClipboardViewsTest {
protected:
    // Hides the base's start to supply the default spectrum. Passing nullptr is meaningful: the
    // session then ends in an error instead of data, which the failed-load cases rely on.
    void start(EditSpectrumPtr editSpectrum = binSpectrum()) {
        ClipboardViewsTest::start(std::move(editSpectrum));
    }
    // Goes through the same opening function with the current top page as its context. The drain
    // lets the dialog get on screen before it is looked up; the result is null when the topmost
    // overlay is something else.
    RecycleBinDialog *openBin() {
        mindmap_editor::openRecycleBinDialog(stack->topPage());
        drainEvents();
        return top<RecycleBinDialog>();
    }
    // Finds a row by the title on the first node label inside it, not by id, so a test that
    // renames nodes must pass the new title. Returns null when no row has that root, which the
    // tests use to prove that a branch has left the bin.
    static mindmap_editor::RecycleBinRow *row(RecycleBinDialog *dialog, const QString &root) {
        for (auto *candidate : dialog->list()->findChildren<mindmap_editor::RecycleBinRow *>())
            if (auto *label = candidate->findChild<mindmap::NodeLabel *>();
                label && label->chip()->button().node->title == root)
                return candidate;
        return nullptr;
    }
    // A missing row gives null here rather than reaching the button search with a null parent.
    static ui::IconButton *rowButton(RecycleBinDialog *dialog, const QString &root,
                                     const QString &tooltip) {
        auto *found = row(dialog, root);
        return found ? deleteButton(found, tooltip) : nullptr;
    }
    // Reads the bin from the session's history, not from the dialog, so it tells whether the data
    // moved even when the widgets have not been redrawn yet.
    QStringList binNames() {
        return session->namesOf(session->history().removedNodeIds.to<QList<QUuid>>());
    }
    // Taps a node of the delete-ensure page's map where it is drawn.
    void tapOnMap(NodeDeleteEnsurePage *page, const QString &name) {
        // An ASSERT in a void helper returns from the helper only. The calling test goes on, so a
        // failed tap shows up here first and then in the caller's next check.
        ASSERT_NE(page, nullptr);
        ASSERT_NE(page->mapView(), nullptr);
        mindmap::MindmapView *map = page->mapView();
        // A node that the map does not show has row -1, which must not reach chipRectInView.
        const int at = map->rowOf(idOf(name));
        ASSERT_GE(at, 0) << name.toStdString();
        // The chips are painted by the map, so the click is sent to the map at the centre of the
        // chip's rectangle instead of to a child widget.
        QTest::mouseClick(map, Qt::LeftButton, {}, map->chipRectInView(at).center().toPoint());
        drainEvents();
    }
    // B's delete-ensure page, pushed as the confirmation pushes it.
    NodeDeleteEnsurePage *openEnsurePage() {
        // The page is built inside the callback and attached to the session's container before it
        // is returned, so its providers resolve to this test's session.
        router->pushPage("NodeDeleteEnsurePage", [&] {
            auto *page = new NodeDeleteEnsurePage(session->state().nodeById(idOf("B")));
            state::Container::attach(page, session->container());
            return page;
        });
        drainEvents();
        // Null when another page is on top; tapOnMap checks for that before using it.
        return qobject_cast<NodeDeleteEnsurePage *>(stack->topPage());
    }
    void makeUnsynced() {
        // Any local step would do: adding a node leaves the session ahead of the server, so
        // remoteSynced turns false until a sync is accepted.
        session->notifier().addNode(makeNode("New"), 1);
        drainEvents();
    }
};

// Walks the bin from full to empty in two restores and checks list, header, session and server
// after the first.
TEST_F(RecycleBinViewsTest, RowsFollowTheBinWithTheirCountsUntilItIsEmpty) {
    start();
    auto *dialog = openBin();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->objectName(), RecycleBinDialog::routeName);
    ASSERT_NE(row(dialog, "S"), nullptr);
    ASSERT_NE(row(dialog, "B"), nullptr);
    EXPECT_EQ(row(dialog, "U1"), nullptr) << "a branch is one row";
    // The count covers the descendants and not the root: B has U1, U2 and V, hence 3, and V counts
    // although it also hangs under the live C. S has no descendants and so no count label at all.
    const struct {
        QString root;
        bool counted;
        QString count;
    } rows[] = {{"S", false, {}}, {"B", true, "分支节点 3"}};
    for (const auto &expected : rows) {
        SCOPED_TRACE(expected.root.toStdString());
        const QStringList texts = labelTexts(row(dialog, expected.root));
        // The filter matches part of a text, so a count label with a wrong number is still found
        // here and fails on the exact text below.
        EXPECT_EQ(texts.filter("分支节点").size(), expected.counted ? 1 : 0);
        if (expected.counted) {
            EXPECT_TRUE(texts.contains(expected.count)) << texts.join('|').toStdString();
        }
        EXPECT_NE(rowButton(dialog, expected.root, kRestoreTip), nullptr);
        EXPECT_NE(rowButton(dialog, expected.root, kDeleteTip), nullptr);
    }
    ASSERT_NE(dialog->syncButton(), nullptr);
    EXPECT_FALSE(dialog->syncButton()->isEnabled()) << "nothing to synchronise";

    // A restore on a synchronised session: the branch leaves the bin, its root joins the board,
    // and the step redraws the list and the header at once.
    QTest::mouseClick(rowButton(dialog, "B", kRestoreTip), Qt::LeftButton);
    drainEvents();
    // U1 and U2 leave together with B, although only B was named; the board takes just the root.
    EXPECT_EQ(binNames(), QStringList{"S"});
    EXPECT_EQ(boardNames(), QStringList{"B"});
    EXPECT_EQ(row(dialog, "B"), nullptr);
    EXPECT_NE(row(dialog, "S"), nullptr);
    // Fetched again because the header was redrawn by the step and the earlier button may be gone.
    ASSERT_NE(dialog->syncButton(), nullptr);
    EXPECT_TRUE(dialog->syncButton()->isEnabled());
    // A restore is a local step. It reaches the server with the next sync, not by a request of its
    // own.
    EXPECT_TRUE(server.requests().isEmpty());

    // The last branch out, the bin says it is empty.
    RecycleBinOperations::of(*session->container())
        .restoreToPasteBoard(session->state().nodeById(idOf("S")));
    // S was restored through the operation and not its row button, because the first restore left
    // the session unsynchronised and the button would now stop at the warning.
    drainEvents();
    const QStringList texts = labelTexts(dialog->list());
    EXPECT_TRUE(texts.contains("回收站为空"));
    EXPECT_TRUE(texts.contains("删除的节点和分支会出现在这里，\n可以从此处恢复或彻底删除。"));
    EXPECT_TRUE(dialog->list()->findChildren<mindmap_editor::RecycleBinRow *>().isEmpty());
}

// The restore button takes its row with it; the keyboard stays in the bin, so Escape still
// closes it, whether the button was clicked or pressed from the keyboard.
TEST_F(RecycleBinViewsTest, EscapeClosesTheBinAfterARestore) {
    // Each pass runs on a fresh session, since the first one has taken B out of the bin and closed
    // the dialog.
    for (const bool byKeyboard : {false, true}) {
        SCOPED_TRACE(byKeyboard ? "keyboard" : "click");
        start();
        // QApplication::focusWidget reports a widget only while one of the application's windows
        // is active, so without this the focus checks below could not hold.
        window->activateWindow();
        auto *dialog = openBin();
        ASSERT_NE(dialog, nullptr);
        // Escape may delete the dialog, so the final check goes through a guarded pointer and
        // accepts either a deleted dialog or a finished one.
        QPointer<RecycleBinDialog> open = dialog;
        ui::IconButton *restore = rowButton(dialog, "B", kRestoreTip);
        ASSERT_NE(restore, nullptr);
        if (byKeyboard) {
            restore->setFocus(Qt::TabFocusReason);
            QTest::keyClick(restore, Qt::Key_Space);
        } else {
            QTest::mouseClick(restore, Qt::LeftButton);
        }
        drainEvents();
        ASSERT_EQ(row(dialog, "B"), nullptr) << "restored";

        // The restore button that had the focus went away with its row, so this is the widget that
        // the focus was handed to.
        QWidget *focused = QApplication::focusWidget();
        ASSERT_NE(focused, nullptr) << "the keyboard went nowhere";
        EXPECT_TRUE(dialog->isAncestorOf(focused)) << focused->metaObject()->className();
        // Sent to the focused widget and not to the dialog itself: the key has to travel up from
        // wherever the focus is, as it does for a user.
        QTest::keyClick(focused, Qt::Key_Escape);
        drainEvents();
        EXPECT_TRUE(!open || open->isFinished());
        // Ends this pass's session before the next start. The framework calls TearDown once more
        // after the body, when nothing has been started since.
        TearDown();
    }
}

// The session fails to load: the body shows the user's message, not the error's own text, with
// "重试", which loads the session again and brings the rows; the header keeps its "同步",
// disabled, since a session not loaded has nothing to synchronise.
TEST_F(RecycleBinViewsTest, AFailedSessionLoadShowsTheMessageAndRetryBringsTheRows) {
    // No spectrum, so the load fails and the dialog opens over a session in error.
    start(nullptr);
    auto *dialog = openBin();
    ASSERT_NE(dialog, nullptr);
    ASSERT_TRUE(session->value().hasError());
    const auto errors = dialog->findChildren<app::OnErrorWidget *>();
    ASSERT_EQ(errors.size(), 1) << "one error view, not a second one in the header";
    app::OnErrorWidget *error = errors.first();
    EXPECT_TRUE(dialog->list()->isAncestorOf(error)) << "in the body";
    EXPECT_EQ(error->errorText(), QStringLiteral("发生错误，请稍后重试"));
    ASSERT_NE(error->retryButton(), nullptr);
    EXPECT_EQ(error->retryButton()->text(), QStringLiteral("重试"));
    ASSERT_NE(dialog->syncButton(), nullptr);
    EXPECT_EQ(dialog->syncButton()->text(), QStringLiteral("同步"));
    EXPECT_FALSE(dialog->syncButton()->isEnabled());

    // Must be set before the click, since the retry starts a load that takes whatever is prepared
    // at that moment.
    session->setNextLoad(binSpectrum());
    QTest::mouseClick(error->retryButton(), Qt::LeftButton);
    // The reload is asynchronous; B's row appearing is the sign that it has finished.
    ASSERT_TRUE(test_support::waitUntil([&] { return row(dialog, "B") != nullptr; }));
    EXPECT_NE(row(dialog, "S"), nullptr);
    drainEvents();
    EXPECT_TRUE(dialog->findChildren<app::OnErrorWidget *>().isEmpty());
    ASSERT_NE(dialog->syncButton(), nullptr);
    EXPECT_FALSE(dialog->syncButton()->isEnabled()) << "a session just loaded is synchronised";
    EXPECT_EQ(top<RecycleBinDialog>(), dialog);
}

TEST_F(RecycleBinViewsTest, ARowPressPreviewsTheBranch) {
    start();
    auto *dialog = openBin();
    QTest::mouseClick(row(dialog, "B"), Qt::LeftButton, {}, QPoint(4, 4));
    drainEvents();
    auto *page = qobject_cast<mindmap_editor::NodeExpandedPreviewMindmapPage *>(stack->topPage());
    ASSERT_NE(page, nullptr);
    // The preview shows the whole branch, including V, which is not itself in the bin.
    EXPECT_EQ(page->mapView()->index().nodeMap().size(), 4) << "B, U1, U2 and V";
}

// Both row buttons stop at "警告" while the session is not synchronised; its "同步" syncs and
// closes, and the blocked action is not run afterwards.
TEST_F(RecycleBinViewsTest, AnUnsyncedSessionAsksToSyncFirstFromBothButtons) {
    start();
    auto *dialog = openBin();
    makeUnsynced();
    for (const QString &tip : {kRestoreTip, kDeleteTip}) {
        SCOPED_TRACE(tip.toStdString());
        QTest::mouseClick(rowButton(dialog, "S", tip), Qt::LeftButton);
        drainEvents();
        auto *warning = top<ui::Dialog>();
        ASSERT_NE(warning, nullptr);
        // The bin is a ui::Dialog as well, so top<ui::Dialog>() would return it if no warning had
        // opened. This comparison is what proves that a second dialog is there.
        ASSERT_NE(warning, dialog);
        EXPECT_EQ(warning->titleLabel()->text(), "警告");
        EXPECT_TRUE(labelTexts(warning).contains("在此操作之前，您必须先同步题谱"));
        QTest::mouseClick(buttonText(warning, "取消"), Qt::LeftButton);
        drainEvents();
        EXPECT_EQ(top<RecycleBinDialog>(), dialog);
    }

    QTest::mouseClick(rowButton(dialog, "S", kDeleteTip), Qt::LeftButton);
    drainEvents();
    auto *warning = top<ui::Dialog>();
    ASSERT_NE(warning, dialog);
    // Exactly one sync is accepted, and it has to be scripted before the button sends its request.
    acceptOneSync();
    QTest::mouseClick(buttonText(warning, "同步"), Qt::LeftButton);
    ASSERT_TRUE(test_support::waitUntil([&] { return top<RecycleBinDialog>() == dialog; }));
    EXPECT_EQ(requestsTo("sync"), 1);
    EXPECT_TRUE(session->state().remoteSynced());
    // Gives a wrongly chained delete the chance to show its dialog or send its request before the
    // checks that neither happened.
    drainEvents();
    EXPECT_EQ(top<RecycleBinDeleteDialog>(), nullptr) << "the delete is not repeated";
    EXPECT_EQ(requestsTo("deleteNodeForever"), 0);
    EXPECT_EQ(binNames(), (QStringList{"S", "B", "U1", "U2"}));
    ASSERT_NE(dialog->syncButton(), nullptr);
    EXPECT_FALSE(dialog->syncButton()->isEnabled());
}

TEST_F(RecycleBinViewsTest, TheHeaderSyncSynchronises) {
    start();
    auto *dialog = openBin();
    // Needed first: on a synchronised session the header button is disabled and would ignore the
    // click.
    makeUnsynced();
    acceptOneSync();
    QTest::mouseClick(dialog->syncButton(), Qt::LeftButton);
    ASSERT_TRUE(test_support::waitUntil([&] { return session->state().remoteSynced(); }));
    EXPECT_EQ(requestsTo("sync"), 1);
}

// U1 and U2 are dealt with on the delete-ensure page: the open confirmation turns into the plain
// one, and "确定" deletes B for good once, syncing first.
TEST_F(RecycleBinViewsTest, TheConfirmationFollowsTheStrandedNodesUntilTheDeleteIsConfirmed) {
    auto editSpectrum = binSpectrum();
    // Puts U1 on the board while it is still in the bin, so that referencing it later takes the
    // "already exists" path.
    editSpectrum->pastedNodes = idsOf({"U1"});
    start(editSpectrum);
    auto *dialog = openBin();
    QTest::mouseClick(rowButton(dialog, "B", kDeleteTip), Qt::LeftButton);
    drainEvents();
    auto *guard = top<RecycleBinDeleteDialog>();
    ASSERT_NE(guard, nullptr);
    EXPECT_TRUE(labelTexts(guard).contains(
        "该分支下有 2 个未被引用的节点分支，为防止遗失，请前往详情页进行进一步处理"));
    // The labels of the confirmation must be exactly the stranded nodes. V is a descendant too,
    // but C keeps it, so the text says 2 and the list has two names.
    QStringList listed;
    for (auto *label : guard->findChildren<mindmap::NodeLabel *>())
        listed.append(label->chip()->button().node->title);
    EXPECT_EQ(listed, (QStringList{"U1", "U2"}));
    EXPECT_EQ(guard->mainAction()->text(), "前往处理");
    // While nodes are stranded there is no way to confirm the delete from this dialog; the main
    // action leads to the page instead.
    EXPECT_EQ(buttonText(guard, "确定"), nullptr);

    QTest::mouseClick(guard->mainAction(), Qt::LeftButton);
    drainEvents();
    auto *page = qobject_cast<NodeDeleteEnsurePage *>(stack->topPage());
    ASSERT_NE(page, nullptr);
    ASSERT_NE(page->mapView(), nullptr);
    // The page draws the full branch, B, U1, U2 and V, and not just the two nodes that need a
    // decision.
    EXPECT_EQ(page->mapView()->index().nodeMap().size(), 4);

    // The root and the node held from outside open nothing.
    for (const QString &name : {QStringLiteral("B"), QStringLiteral("V")}) {
        tapOnMap(page, name);
        EXPECT_EQ(top<ui::Sheet>(), nullptr) << name.toStdString();
    }

    // U1 is on the board already: the reference exists, and it leaves the bin all the same.
    tapOnMap(page, "U1");
    auto *sheet = top<ui::Sheet>();
    ASSERT_NE(sheet, nullptr);
    for (const char *title : {"预览节点", "将该节点引用至暂存库", "将此题型以及所在分支移至垃圾箱"})
        EXPECT_NE(tile(sheet, title), nullptr) << title;
    QTest::mouseClick(tile(sheet, "将该节点引用至暂存库"), Qt::LeftButton);
    drainEvents();
    EXPECT_EQ(top<ui::Sheet>(), nullptr);
    ASSERT_FALSE(session->toasts().isEmpty());
    EXPECT_EQ(session->toasts().last(),
              (Toast{QStringLiteral("引用已存在"),
                     QStringLiteral("暂存库里已存在该节点，已从垃圾箱解除引用")}));
    EXPECT_FALSE(binNames().contains("U1"));
    EXPECT_EQ(boardNames(), QStringList{"U1"});
    // Taking the reference also cuts U1 from B's children; otherwise it would still go with the
    // branch.
    EXPECT_EQ(session->childNames("B"), (QStringList{"U2", "V"}));
    EXPECT_EQ(page->mapView()->rowOf(idOf("U1")), -1) << "the page redraws without it";

    // U2 goes into the bin as a branch of its own.
    tapOnMap(page, "U2");
    sheet = top<ui::Sheet>();
    ASSERT_NE(sheet, nullptr);
    QTest::mouseClick(tile(sheet, "将此题型以及所在分支移至垃圾箱"), Qt::LeftButton);
    drainEvents();
    EXPECT_EQ(top<ui::Sheet>(), nullptr);
    // U2 was in the bin before as well, so this alone proves little. The change shows in the next
    // check, where B no longer has U2 as a child.
    EXPECT_TRUE(binNames().contains("U2"));
    EXPECT_EQ(session->childNames("B"), QStringList{"V"});
    // V is all that is left under B, and C holds it, so nothing would be lost with the branch.
    EXPECT_FALSE(session->container()->read(branchUsageProvider(idOf("B"))).hasUnreferencedNodes);

    // Back to the confirmation, which stayed open below the page and has followed the usage
    // meanwhile.
    router->pop();
    drainEvents();
    ASSERT_EQ(top<RecycleBinDeleteDialog>(), guard) << "the same dialog, still open";
    EXPECT_TRUE(
        labelTexts(guard).contains("该节点未被任何分支引用，删除后将无法找回，确认删除吗？"));
    ASSERT_EQ(guard->mainAction()->text(), "确定");
    EXPECT_FALSE(session->state().remoteSynced()) << "the moves were steps";

    // The confirm has to sync before it deletes, so both replies are prepared: one sync, then the
    // delete.
    acceptOneSync();
    auto afterDelete = makeEditSpectrum(
        {makeNode("R", {"C"}), makeNode("C", {"V"}), makeNode("S"), makeNode("U2"), makeNode("V")},
        idsOf({"R"}));
    // The reply describes the state after the delete: no B, with S and U2 as separate branches in
    // the bin.
    afterDelete->removedNodes = idsOf({"S", "U2"});
    afterDelete->pastedNodes = {};
    server.reply("node", "deleteNodeForever", {.body = app_test::jsonText(afterDelete->toJson())});
    // The main action is asked for again, since the same dialog now offers "确定" in place of the
    // button clicked earlier.
    QTest::mouseClick(guard->mainAction(), Qt::LeftButton);
    ASSERT_TRUE(
        test_support::waitUntil([&] { return session->state().nodeById(idOf("B")) == nullptr; }));
    EXPECT_EQ(top<RecycleBinDeleteDialog>(), nullptr);
    EXPECT_EQ(requestsTo("sync"), 1) << "synchronised first";
    EXPECT_EQ(requestsTo("deleteNodeForever"), 1);
    EXPECT_EQ(binNames(), (QStringList{"S", "U2"}));
    drainEvents();
    EXPECT_EQ(row(dialog, "B"), nullptr);
    EXPECT_NE(row(dialog, "U2"), nullptr);
}

// The branch root alone, or with descendants that live nodes hold too: straight to "确定".
TEST_F(RecycleBinViewsTest, ABranchWithoutStrandedNodesGoesStraightToThePlainConfirmation) {
    auto editSpectrum = binSpectrum();
    editSpectrum->removedNodes = idsOf({"S", "B"});
    // Index 3 is B. With U1 and U2 cut off, its one descendant is V, which C also holds, so
    // nothing is stranded.
    editSpectrum->spectrum->nodes[3]->childrenIds = idsOf({"V"});
    start(editSpectrum);
    auto *dialog = openBin();
    for (const QString &root : {QStringLiteral("S"), QStringLiteral("B")}) {
        SCOPED_TRACE(root.toStdString());
        QTest::mouseClick(rowButton(dialog, root, kDeleteTip), Qt::LeftButton);
        drainEvents();
        auto *guard = top<RecycleBinDeleteDialog>();
        ASSERT_NE(guard, nullptr);
        EXPECT_EQ(guard->mainAction()->text(), "确定");
        QTest::mouseClick(guard->cancelAction(), Qt::LeftButton);
        drainEvents();
        EXPECT_EQ(top<RecycleBinDialog>(), dialog);
    }
    // Opening the confirmation and cancelling it costs no request, for either root.
    EXPECT_TRUE(server.requests().isEmpty());
}

// The sheet's toasts for a node that was, or was not, on the board; both leave the bin.
TEST_F(RecycleBinViewsTest, TheSheetTellsWhetherTheNodeWasOnTheBoardAlready) {
    const struct {
        const char *name;
        QStringList pasted;
        Toast toast;
    } rows[] = {
        {"new on the board",
         {},
         {QStringLiteral("复制成功"), QStringLiteral("已将节点添加到暂存库并从垃圾箱移除")}},
        {"already there",
         {"U2"},
         {QStringLiteral("引用已存在"),
          QStringLiteral("暂存库里已存在该节点，已从垃圾箱解除引用")}},
    };
    for (const auto &expected : rows) {
        SCOPED_TRACE(expected.name);
        auto editSpectrum = binSpectrum();
        // The only difference between the two cases is whether U2 starts on the board.
        editSpectrum->pastedNodes = idsOf(expected.pasted);
        start(editSpectrum);
        tapOnMap(openEnsurePage(), "U2");
        QTest::mouseClick(tile(top<ui::Sheet>(), "将该节点引用至暂存库"), Qt::LeftButton);
        drainEvents();
        ASSERT_FALSE(session->toasts().isEmpty());
        EXPECT_EQ(session->toasts().last(), expected.toast);
        // The same board in both cases: a node already there is not added a second time.
        EXPECT_EQ(boardNames(), QStringList{"U2"});
        EXPECT_FALSE(binNames().contains("U2"));
        TearDown();
    }
}

// Only the stranded nodes are live chips; the root and the node held from outside are drawn
// as disabled buttons, not as display chips that look tappable.
TEST_F(RecycleBinViewsTest, TheEnsurePageDrawsWhatCannotBeTappedDisabled) {
    start();
    auto *page = openEnsurePage();
    ASSERT_NE(page, nullptr);
    ASSERT_NE(page->mapView(), nullptr);
    const struct {
        const char *name;
        bool live;
    } rows[] = {{"B", false}, {"V", false}, {"U1", true}, {"U2", true}};
    for (const auto &row : rows) {
        const int at = page->mapView()->rowOf(idOf(row.name));
        ASSERT_GE(at, 0) << row.name;
        const mindmap::NodeButton &chip = page->mapView()->chipButton(at);
        // All four chips are in action mode, so what separates the dead ones is the enabled state
        // and not the mode.
        EXPECT_EQ(chip.mode(), mindmap::NodeInteractionMode::action) << row.name;
        EXPECT_EQ(chip.isEnabled(), row.live) << row.name;
        EXPECT_EQ(chip.acceptsPointer(), row.live) << row.name;
    }
}

// "预览节点" previews the node and leaves the sheet open.
TEST_F(RecycleBinViewsTest, ThePreviewTileKeepsTheSheetOpen) {
    start();
    auto *page = openEnsurePage();
    tapOnMap(page, "U2");
    // A guarded pointer, because a tile that closed the sheet might also delete it, and the test
    // must be able to tell.
    QPointer<ui::Sheet> sheet = top<ui::Sheet>();
    ASSERT_NE(sheet, nullptr);
    QTest::mouseClick(tile(sheet, "预览节点"), Qt::LeftButton);
    drainEvents();
    EXPECT_NE(window->findChild<node_content::PreviewContentView *>(), nullptr);
    ASSERT_FALSE(sheet.isNull());
    EXPECT_FALSE(sheet->isFinished());
    EXPECT_EQ(binNames(), (QStringList{"S", "B", "U1", "U2"})) << "nothing moved";
}

TEST_F(RecycleBinViewsTest, TheButtonOpensTheBin) {
    start();
    auto *button = new mindmap_editor::RecycleBinButton();
    // The page needs a layout to hold the button, and adding the button to it also makes the page
    // its owner.
    stack->topPage()->setLayout(new QVBoxLayout());
    stack->topPage()->layout()->addWidget(button);
    drainEvents();
    EXPECT_EQ(button->button()->accessibleName(), "打开回收站");
    QTest::mouseClick(button->button(), Qt::LeftButton);
    drainEvents();
    EXPECT_NE(top<RecycleBinDialog>(), nullptr);
}

TEST_F(RecycleBinViewsTest, GalleryRendersTheBinItsDialogsAndPagesInLightAndDark) {
    ASSERT_TRUE(QDir().mkpath(QStringLiteral(GALLERY_DIR)));
    shotPrefix = QStringLiteral("recycle_bin_");
    for (const ui::Brightness brightness : {ui::Brightness::light, ui::Brightness::dark}) {
        auto editSpectrum = binSpectrum();
        // Titles go by node position, so titles[2] is S and titles[3] is B. Ids still derive from
        // the original names: rows are looked up by the new titles, map chips by "U1" and "U2".
        const QStringList titles = {"函数",
                                    "二次函数",
                                    "指数函数的图像",
                                    "含参二次函数的最值",
                                    "对称轴在区间左侧",
                                    "对称轴在区间右侧",
                                    "单调性"};
        for (int at = 0; at < titles.size(); ++at)
            editSpectrum->spectrum->nodes[at]->title = titles[at];
        auto problem = problemWith(idOf("C1"));
        editSpectrum->spectrum->nodes[0]->problems = {problemWith(idOf("C0")), problem};
        // The list holds the same shared problem, so a name given after the insertion still shows.
        problem->name = QStringLiteral("例题二");
        startInTheme(editSpectrum, brightness);

        auto *dialog = openBin();
        ASSERT_NE(dialog, nullptr);
        shot("full");

        QTest::mouseClick(rowButton(dialog, titles[3], kDeleteTip), Qt::LeftButton);
        drainEvents();
        auto *guard = top<RecycleBinDeleteDialog>();
        ASSERT_NE(guard, nullptr);
        shot("delete_stranded");
        QTest::mouseClick(guard->mainAction(), Qt::LeftButton);
        drainEvents();
        shot("delete_ensure_page");
        auto *page = qobject_cast<NodeDeleteEnsurePage *>(stack->topPage());
        ASSERT_NE(page, nullptr);
        tapOnMap(page, "U1");
        shot("options_sheet");
        for (const QString &name : {QStringLiteral("U1"), QStringLiteral("U2")}) {
            // For U1 the sheet is still open from the picture just taken; only U2 needs a tap to
            // open one.
            if (!top<ui::Sheet>())
                tapOnMap(page, name);
            QTest::mouseClick(tile(top<ui::Sheet>(), "将此题型以及所在分支移至垃圾箱"),
                              Qt::LeftButton);
            drainEvents();
        }
        router->pop();
        drainEvents();
        shot("delete_confirm");
        closeOverlays();

        // The moves were steps: the session is no longer synchronised.
        dialog = openBin();
        // Not meant to restore anything: on this unsynchronised session the click brings up the
        // warning to be pictured.
        QTest::mouseClick(rowButton(dialog, titles[2], kRestoreTip), Qt::LeftButton);
        drainEvents();
        shot("unsynced_warning");
        closeOverlays();

        auto ref = [](const QString &content) {
            auto made = std::make_shared<protocol::ProblemContentNodeRef>();
            made->id = QUuid::createUuid();
            made->refParentId = idOf(content);
            made->refedNodeId = idOf("C");
            return authoring::NodeRefPtr(made);
        };
        // One copy of the state is kept, so the index and the node handed to the dialog come from
        // the same moment.
        const auto state = session->state();
        QCoro::connect(mindmap_editor::showNodeRefConflictDialog(
                           {ref("C0"), ref("C1")}, stack->topPage(),
                           authoring::sharedIndexOf(state), 7, state.nodeById(idOf("C"))),
                       stack->topPage(), [] {});
        drainEvents();
        shot("ref_conflict");
        closeOverlays();
        TearDown();
        opened->clear();

        auto empty = binSpectrum();
        // The same nodes with none marked as removed, which gives the empty bin.
        empty->removedNodes = {};
        startInTheme(empty, brightness);
        openBin();
        shot("empty");
        app::popUntilEditPage(stack->topPage());
        TearDown();

        // The session failed to load: the message and "重试" in the body.
        startInTheme(nullptr, brightness);
        openBin();
        shot("load_failed");
        app::popUntilEditPage(stack->topPage());
        TearDown();
    }
}

}  // namespace
