// The mind map editing page, its shared pieces and the workspace's map pane, offscreen over a
// session the tests drive: the save and sync actions by flags, the back action by history
// length, the heartbeat hint on the fake clock, the lock-conflict dialog, the errata mode, the
// rollback switches, the sync cover, the add-root sheet, the seat-fee chip, the guide and the
// toasts of the editing services.

#include "editing_page_fixture.h"
#include "features/mindmap_editor/widgets/clipboard/paste_board_views.h"
#include "features/mindmap_editor/widgets/clipboard/recycle_bin/recycle_bin_views.h"
#include "features/mindmap_editor/widgets/edit_mind_map_view.h"
#include "features/mindmap_editor/widgets/edit_mindmap_page.h"
#include "features/mindmap_editor/widgets/mindmap_back_action.h"
#include "features/mindmap_editor/widgets/mindmap_overlay_body.h"
#include "features/mindmap_editor/widgets/mindmap_panel.h"
#include "features/mindmap_editor/widgets/mindmap_session_notices.h"
#include "features/mindmap_editor/widgets/mindmap_sync_actions.h"
#include "features/mindmap_editor/widgets/mindmap_tool_buttons.h"
#include "features/mindmap_editor/widgets/spectrum_guide_card.h"
#include "lib/router/page_stack.h"
#include "lib/router/router.h"
#include "lib/ui/buttons.h"
#include "lib/ui/layout.h"
#include "lib/ui/overlays.h"
#include "lib/ui/progress.h"
#include "lib/ui/toggles.h"
#include "protocol/features/spectrum/production/production.h"
#include "services/node_editing/node_edit_session.h"
#include "services/node_editing/node_edit_transaction.h"
#include "services/workspace/active_scope.h"
#include "shared/authoring/session/mindmap_local_cache_repository.h"
#include "shared/mindmap/views/mindmap_view.h"
#include "shared/mindmap/views/show_index.h"
#include "support/await_task.h"
#include "support/qt_printers.h"
#include "widgets/shared/app_controls.h"

#include <QLabel>
#include <QScrollArea>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

namespace {

using namespace editing_page_test;
using mindmap_editor::MindmapSyncInputs;
using test_support::drainEvents;

// The body hands out its cluster as a plain widget. The cast gives null for another type, and
// callers use the result unchecked, so this suits only bodies that built this cluster.
mindmap_editor::detail::_MindmapTopToolCluster *
clusterOf(mindmap_editor::MindmapOverlayBody *body) {
    return qobject_cast<mindmap_editor::detail::_MindmapTopToolCluster *>(body->toolCluster());
}

// A dialog that was answered can still be listed among the overlays while it closes; skipping
// finished ones keeps such a dialog out of the counts.
QList<ui::Dialog *> openDialogs(QWidget &window) {
    QList<ui::Dialog *> dialogs;
    for (ui::Overlay *overlay : ui::Overlay::openOverlays(&window))
        if (auto *dialog = qobject_cast<ui::Dialog *>(overlay); dialog && !dialog->isFinished())
            dialogs.push_back(dialog);
    return dialogs;
}

// The loop runs over a returned copy of the list, so closing a dialog cannot disturb the
// iteration.
void closeDialogs(QWidget &window) {
    for (ui::Dialog *dialog : openDialogs(window))
        dialog->done();
    drainEvents();
}

// A click as the window system delivers it: to whatever lies under the point.
void clickAt(QWidget &window, QWidget *target) {
    // The event goes to the native window, and Qt then picks the widget under the point. Sending
    // it straight to the target would bypass anything lying on top, such as the sync cover. The
    // window must be shown, since it has no handle before that.
    const QPoint at = target->mapTo(&window, target->rect().center());
    QTest::mouseClick(window.windowHandle(), Qt::LeftButton, Qt::NoModifier, at);
    drainEvents();
}

// ---- Save and sync actions -------------------------------------------------------------------

TEST(MindmapSyncActions, EnablingStylesAndTheStateLineFollowTheFlags) {
    // In these rows saving is enabled by an unsaved map or a pending draft, and syncing by a map
    // that is not synced; rollback mode blocks both, and a running sync blocks syncing alone. The
    // save button's style follows the need to save, not its enabling: in rollback mode it stays
    // primary although it is disabled. Drafts alone leave sync disabled, because the remote copy
    // is still up to date.
    const struct {
        const char *name;
        MindmapSyncInputs inputs;
        bool saveEnabled;
        bool savePrimary;
        bool syncEnabled;
        bool rollbackShown;
        const char *stateLine;
    } rows[] = {
        {"nothing to do", {}, false, false, false, false, "已同步"},
        {"saved, not synced",
         {.remoteSynced = false},
         false,
         false,
         true,
         false,
         "已保存（未同步）"},
        {"unsaved edit",
         {.editorDirty = true, .localSaved = false, .remoteSynced = false},
         true,
         true,
         true,
         false,
         "未保存"},
        {"drafts win over every flag",
         {.pendingDrafts = true},
         true,
         true,
         false,
         false,
         "有待确认草稿"},
        {"drafts over unsaved",
         {.localSaved = false, .remoteSynced = false, .pendingDrafts = true},
         true,
         true,
         true,
         false,
         "有待确认草稿"},
        {"a sync runs",
         {.editorDirty = true, .localSaved = false, .remoteSynced = false, .onloading = true},
         true,
         true,
         false,
         false,
         "未保存"},
        {"rollback mode",
         {.localSaved = false,
          .remoteSynced = false,
          .rollbackActive = true,
          .hasSyncDifference = true},
         false,
         true,
         false,
         true,
         "未保存"},
        {"a sync difference shows 回溯",
         {.hasSyncDifference = true},
         false,
         false,
         false,
         true,
         "已同步"},
    };
    Fixture fixture;
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        auto *actions =
            fixture.show(new mindmap_editor::MindmapSyncActions(row.inputs, true, fixture.host));
        // The buttons may be null, as in the errata mode, so this stops the test before the calls
        // below would dereference them.
        ASSERT_NE(actions->saveButton(), nullptr);
        EXPECT_EQ(actions->saveButton()->isEnabled(), row.saveEnabled);
        EXPECT_EQ(actions->saveButton()->variant(),
                  row.savePrimary ? ui::ButtonVariant::primary : ui::ButtonVariant::outline);
        EXPECT_EQ(actions->syncButton()->isEnabled(), row.syncEnabled);
        EXPECT_EQ(actions->syncButton()->variant(), ui::ButtonVariant::primary);
        // This asks whether the button itself is hidden, whatever the state of the widgets above
        // its parent.
        EXPECT_EQ(actions->rollbackButton()->isVisibleTo(actions), row.rollbackShown);
        EXPECT_TRUE(actions->rollbackButton()->isEnabled());
        EXPECT_EQ(actions->rollbackButton()->variant(), row.inputs.rollbackActive
                                                            ? ui::ButtonVariant::primary
                                                            : ui::ButtonVariant::outline);
        EXPECT_EQ(actions->stateLabel()->text(), QString::fromUtf8(row.stateLine));
        // All rows share one fixture; deleting the widget keeps earlier rows from piling up in the
        // host.
        delete actions;
    }
}

TEST(MindmapSyncActions, ButtonsRunTheSaveCommandAndTheRollbackToggle) {
    // Declared before the fixture, the directory is destroyed after it, so the repository's folder
    // outlives the session that writes there.
    QTemporaryDir drafts;
    const auto repository = std::make_shared<const MindmapLocalCacheRepository>(drafts.path());
    Fixture fixture(
        {.overrides = {mindmapLocalCacheRepositoryProvider.overrideWithValue(repository)}});
    // The edit comes before the inputs are taken, because they are a snapshot of the state: taken
    // earlier they would describe a saved map, and the save button would be disabled.
    fixture.notifier().addNode(makeNode("N"), 4);
    auto *actions = fixture.show(new mindmap_editor::MindmapSyncActions(
        MindmapSyncInputs::of(fixture.state(), fixture.root->read(rollbackProvider), false), false,
        fixture.host));
    EXPECT_EQ(actions->stateLabel(), nullptr) << "the page shows no state line";
    actions->saveButton()->click();
    // Saving finishes some time after the click, so the test waits for the state to report it
    // before it looks for the file. 7 is the id under which the fixture's spectrum is stored.
    ASSERT_TRUE(test_support::waitUntil([&] { return fixture.state().localSaved(); }));
    EXPECT_TRUE(repository->draftFileExists(7));
    EXPECT_TRUE(fixture.toastTitles().contains("已保存到本地"))
        << fixture.toastTitles().join(", ").toStdString();

    // Two clicks bring the mode on and off again through the provider, although the widget still
    // holds the inputs it was built with.
    actions->rollbackButton()->click();
    drainEvents();
    EXPECT_TRUE(fixture.root->read(rollbackProvider).isActive);
    actions->rollbackButton()->click();
    drainEvents();
    EXPECT_FALSE(fixture.root->read(rollbackProvider).isActive);
}

TEST(MindmapSyncActions, TheErrataModeShowsNothing) {
    // These flags would enable both buttons in the normal mode, so it is the errata mode that
    // removes them. The buttons are not even created, and callers must expect null.
    Fixture fixture({.errata = true});
    auto *actions = fixture.show(new mindmap_editor::MindmapSyncActions(
        {.localSaved = false, .remoteSynced = false}, true, fixture.host));
    EXPECT_FALSE(actions->isVisible());
    EXPECT_EQ(actions->saveButton(), nullptr);
}

// ---- Back action -----------------------------------------------------------------------------

class BackActionTest : public ::testing::Test {
protected:
    // Builds the history "/", "/list", "/edit", so going back and going home end at different
    // paths and the test can tell them apart.
    void SetUp() override {
        router = std::make_unique<router::Router>(
            QList<router::Route>{
                {"/", "home", [](const router::RouteMatch &) { return new QWidget(); }},
                {"/list", "list", [](const router::RouteMatch &) { return new QWidget(); }},
                {"/edit", "edit",
                 [this](const router::RouteMatch &) {
                     // The builder runs again for each new "/edit" page and points back at the
                     // newest action. It reads length at that moment, not when the route is
                     // declared.
                     auto *page = new QWidget();
                     back = new mindmap_editor::MindmapBackAction(length, page);
                     return page;
                 }}},
            "/");
        stack = new router::PageStack(router.get());
        fixture.show(stack);
        router->push("/list");
        router->push("/edit");
        drainEvents();
    }

    Fixture fixture;
    std::unique_ptr<router::Router> router;
    router::PageStack *stack = nullptr;
    // The page owns the action, so it can vanish on navigation; the guarded pointer then turns
    // null instead of dangling.
    QPointer<mindmap_editor::MindmapBackAction> back;
    int length = 0;
};

TEST_F(BackActionTest, AsksOnlyAboveOneAndThenGoesHomeInsteadOfBack) {
    // One entry is the loaded map without edits, so lengths 0 and 1 return to "/list" without a
    // question. From 2 on the dialog asks, and confirming leads to "/" and passes over "/list".
    const struct {
        int historyLength;
        bool asks;
        const char *after;
    } rows[] = {{0, false, "/list"}, {1, false, "/list"}, {2, true, "/"}, {5, true, "/"}};
    for (const auto &row : rows) {
        SCOPED_TRACE(row.historyLength);
        // The previous row ended on "/list" or "/", so each row starts again from home and gets a
        // fresh edit page.
        router->go("/");
        router->push("/list");
        router->push("/edit");
        drainEvents();
        ASSERT_TRUE(back);
        back->setHistoryLength(row.historyLength);
        back->backButton()->button()->click();
        drainEvents();
        const auto dialogs = openDialogs(fixture.window);
        ASSERT_EQ(dialogs.size(), row.asks ? 1 : 0);
        if (row.asks) {
            EXPECT_EQ(dialogs[0]->titleLabel()->text(), "确认返回");
            auto *text = dialogs[0]->body()->findChild<QLabel *>();
            // findChild searches below the body but does not consider the body itself. When
            // nothing is found, the body must be the label.
            EXPECT_EQ(text ? text->text() : qobject_cast<QLabel *>(dialogs[0]->body())->text(),
                      mindmap_editor::MindmapBackAction::confirmText());
            // "取消" stays.
            dialogs[0]->actions()[0]->click();
            drainEvents();
            EXPECT_EQ(router->top().path, "/edit");
            // Cancelling closed the first dialog, so a second click on the back button is needed
            // to get a new one; its second action confirms.
            back->backButton()->button()->click();
            drainEvents();
            openDialogs(fixture.window)[0]->actions()[1]->click();
            drainEvents();
        }
        EXPECT_EQ(router->top().path, QString::fromUtf8(row.after));
    }
}

// ---- The page --------------------------------------------------------------------------------

TEST(MindmapEditPage, LoadingThenLoadedWithTitleActionsAndBody) {
    // The load stays pending until finishLoad, which lets the test look at the page before and
    // after it.
    Fixture fixture({.loaded = false});
    auto *page = fixture.show(new mindmap_editor::MindmapEditPage(fixture.host));
    EXPECT_EQ(page->header()->title(), "加载中...");
    EXPECT_NE(qobject_cast<ui::CircularProgress *>(page->trailingState()), nullptr);
    EXPECT_EQ(page->body(), nullptr);
    // With no session there is nothing to lose, so the length is 0 and the back action leaves
    // without asking.
    EXPECT_EQ(page->backAction()->historyLength(), 0);

    fixture.finishLoad(threeRoots());
    EXPECT_EQ(page->header()->title(), "题谱 函数");
    ASSERT_NE(page->body(), nullptr);
    EXPECT_EQ(page->trailingState(), page->syncActions());
    EXPECT_EQ(page->syncActions()->stateLabel(), nullptr);
    // The loaded map itself is the first history entry, hence 1 before any edit.
    EXPECT_EQ(page->backAction()->historyLength(), 1);
    EXPECT_EQ(page->body()->mapView()->index().getRoot().size(), 3);

    // An edit undone still counts: two entries, and the back action asks.
    fixture.notifier().addNode(makeNode("N"), 4);
    // Undo steps back in the history but keeps the undone entry for redo, so the count is 1 for
    // the load plus 1 for the edit.
    fixture.notifier().undo();
    drainEvents();
    EXPECT_EQ(page->backAction()->historyLength(), 2);
}

TEST(MindmapEditPage, AFailedLoadShowsTheErrorInTitleBodyAndTrailingAndRetryLoadsAgain) {
    // A null spectrum makes the fixture's load fail.
    Fixture fixture({.editSpectrum = nullptr});
    auto *page = fixture.show(new mindmap_editor::MindmapEditPage(fixture.host));
    auto *error = qobject_cast<app::OnErrorWidget *>(page->header()->titleWidget());
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(error->errorText(), QStringLiteral("发生错误，请稍后重试"));
    auto *body = qobject_cast<QLabel *>(page->content());
    ASSERT_NE(body, nullptr);
    EXPECT_EQ(body->text(), QStringLiteral("错误: 加载失败"));
    // Plain text keeps an error message that contains markup from being rendered as rich text.
    EXPECT_EQ(body->textFormat(), Qt::PlainText);
    EXPECT_EQ(page->syncActions(), nullptr);
    EXPECT_EQ(page->backAction()->historyLength(), 0);

    // "重试" loads the session again.
    ASSERT_NE(error->retryButton(), nullptr);
    EXPECT_EQ(error->retryButton()->text(), QStringLiteral("重试"));
    // The good result is supplied before the click, so that the load started by the retry has
    // something to succeed with.
    fixture.finishLoad(threeRoots());
    QTest::mouseClick(error->retryButton(), Qt::LeftButton);
    // The retried load completes later through the event loop, so the body is waited for instead
    // of read right after the click.
    ASSERT_TRUE(waitUntil([&] { return page->body() != nullptr; }));
    EXPECT_EQ(page->header()->title(), "题谱 函数");
    EXPECT_EQ(page->trailingState(), page->syncActions());
}

TEST(MindmapEditPage, TheHintShowsOnlyAfter500MsOfChecking) {
    Fixture fixture;
    auto *page = fixture.show(new mindmap_editor::MindmapEditPage(fixture.host));
    // The hint widget is there from the start and merely hides itself, so the pointer can be kept
    // through all the changes below.
    auto *hint = page->checkingHint();
    ASSERT_NE(hint, nullptr);
    using std::chrono::milliseconds;

    // Checking that ends in time shows nothing.
    fixture.setHeartbeat(MindmapLockHeartbeatState::checking);
    // Checking ends 1 ms before the limit. The 1000 ms that follow would have set off a timer left
    // running, so the hint staying hidden shows that the change cancelled it.
    fixture.clock.advance(milliseconds(499));
    drainEvents();
    fixture.setHeartbeat(MindmapLockHeartbeatState::healthy);
    fixture.clock.advance(milliseconds(1000));
    drainEvents();
    EXPECT_FALSE(hint->showing());

    // Checking that lasts shows the line until the state changes.
    fixture.setHeartbeat(MindmapLockHeartbeatState::checking);
    // The new checking period counts from zero: after 499 ms the hint is still hidden, and the
    // single millisecond below completes the 500.
    fixture.clock.advance(milliseconds(499));
    drainEvents();
    EXPECT_FALSE(hint->showing());
    fixture.clock.advance(milliseconds(1));
    drainEvents();
    EXPECT_TRUE(hint->showing());
    EXPECT_TRUE(hint->isVisible());
    // Leaving the checking state for an error removes the hint just as a healthy answer does; it
    // does not wait for success.
    fixture.setHeartbeat(MindmapLockHeartbeatState::networkError);
    EXPECT_FALSE(hint->showing());
    EXPECT_FALSE(hint->isVisible());
    EXPECT_EQ(fixture.clock.pendingAlarms(), 0) << "no timer outlives the change";
}

TEST(MindmapEditPage, OneConflictDialogPerConflict) {
    // A dismissed conflict is remembered until the lock is healthy again. Checking and network
    // errors do not clear it, so the first and last rows open one dialog; the healthy state in the
    // middle row clears it, and the second conflict asks again.
    const struct {
        const char *name;
        std::vector<MindmapLockHeartbeatState> states;
        int dialogs;
    } rows[] = {
        {"conflict, conflict",
         {MindmapLockHeartbeatState::conflict, MindmapLockHeartbeatState::checking,
          MindmapLockHeartbeatState::conflict},
         1},
        {"conflict, healthy, conflict",
         {MindmapLockHeartbeatState::conflict, MindmapLockHeartbeatState::healthy,
          MindmapLockHeartbeatState::conflict},
         2},
        {"conflict, network error, conflict",
         {MindmapLockHeartbeatState::conflict, MindmapLockHeartbeatState::networkError,
          MindmapLockHeartbeatState::conflict},
         1},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        // Each row needs its own page, since the memory of a shown conflict would otherwise carry
        // over from the row before.
        Fixture fixture;
        fixture.show(new mindmap_editor::MindmapEditPage(fixture.host));
        int opened = 0;
        for (const auto next : row.states) {
            fixture.setHeartbeat(next);
            // Every dialog found is dismissed within the same step, so an open one here must come
            // from the state just set, and opened counts dialogs and not steps spent under one.
            const auto dialogs = openDialogs(fixture.window);
            if (!dialogs.isEmpty()) {
                ++opened;
                EXPECT_EQ(dialogs[0]->titleLabel()->text(), "锁定冲突");
                const auto *text = qobject_cast<QLabel *>(dialogs[0]->body());
                ASSERT_NE(text, nullptr);
                EXPECT_EQ(text->text(),
                          "当前题谱正在被其他人编辑，您的修改可能无法保存。\n\n"
                          "若有重要修改，建议先手动复制文字到本地备份；刷新页面后将拉取最新内容，"
                          "未保存的改动会丢失。");
                ASSERT_EQ(dialogs[0]->actions().size(), 1);
                EXPECT_EQ(dialogs[0]->actions()[0]->text(), "我知道了");
                dialogs[0]->actions()[0]->click();
                drainEvents();
            }
        }
        EXPECT_EQ(opened, row.dialogs);
    }
}

TEST(MindmapEditPage, TheErrataModeShowsNoHintActionsOrDialogAndOnlyUndoAndRedo) {
    Fixture fixture({.errata = true});
    auto *page = fixture.show(new mindmap_editor::MindmapEditPage(fixture.host));
    fixture.setHeartbeat(MindmapLockHeartbeatState::checking);
    // 600 ms is past the hint's 500 ms limit, so the hint is absent because of the mode and not
    // because it is too early.
    fixture.clock.advance(std::chrono::milliseconds(600));
    drainEvents();
    EXPECT_FALSE(page->checkingHint()->isVisible());
    fixture.setHeartbeat(MindmapLockHeartbeatState::conflict);
    EXPECT_TRUE(openDialogs(fixture.window).isEmpty());
    // The actions widget still exists in this mode but stays hidden, while the cluster's add and
    // board tools are not created, which is why they are compared with null.
    ASSERT_NE(page->syncActions(), nullptr);
    EXPECT_FALSE(page->syncActions()->isVisible());
    auto *cluster = clusterOf(page->body());
    EXPECT_NE(cluster->undoButton(), nullptr);
    EXPECT_NE(cluster->redoButton(), nullptr);
    EXPECT_EQ(cluster->addRootButton(), nullptr);
    EXPECT_EQ(cluster->boardTools(), nullptr);
}

TEST(MindmapEditPage, RollbackModeHidesTheClusterAndShowsTheLayerSwitches) {
    Fixture fixture;
    auto *page = fixture.show(new mindmap_editor::MindmapEditPage(fixture.host));
    auto *body = page->body();
    EXPECT_TRUE(body->toolCluster()->isVisible());
    // The board tools are looked up by type among the children, so their order or nesting in the
    // cluster may change without breaking this.
    ASSERT_NE(clusterOf(body)->boardTools(), nullptr);
    EXPECT_NE(clusterOf(body)->boardTools()->findChild<mindmap_editor::PasteBoardButton *>(),
              nullptr);
    EXPECT_NE(clusterOf(body)->boardTools()->findChild<mindmap_editor::RecycleBinButton *>(),
              nullptr);
    EXPECT_FALSE(body->rollbackSwitches()->isVisible());
    // The mode is changed through the provider and not through a button, so this shows that the
    // body itself listens to it.
    fixture.root->notifier(rollbackProvider).toggleRollbackMode();
    drainEvents();
    EXPECT_FALSE(body->toolCluster()->isVisible());
    EXPECT_TRUE(body->rollbackSwitches()->isVisible());
    EXPECT_TRUE(body->showIndex()->isVisible());
    EXPECT_TRUE(body->layer1Box()->isChecked());
    // Both layers start switched on, so one click on each box must turn its own flag off. The
    // provider is read as well as the box, because the map's marks depend on the shared state.
    body->layer1Box()->click();
    drainEvents();
    EXPECT_FALSE(fixture.root->read(rollbackProvider).showLayer1);
    body->layer2Box()->click();
    drainEvents();
    EXPECT_FALSE(fixture.root->read(rollbackProvider).showLayer2);
    EXPECT_FALSE(body->layer2Box()->isChecked());
    auto *help = body->rollbackSwitches()->findChild<app::QuestionHelpButton *>();
    ASSERT_NE(help, nullptr);
    EXPECT_EQ(help->accessibleName(), "回溯对比说明");
    EXPECT_EQ(body->rollbackHelpText(),
              "\"回溯→同步\"：从历史版本对比到当前云端版本，高亮显示两者之间新增、删除或修改的节"
              "点。\n\n\"同步→当前\"：从云端版本对比到本地当前版本，高亮显示本地与云端的差异。\n\n"
              "半透明节点表示该节点在当前对比方向中已被删除。");
}

TEST(MindmapEditPage, NoClickReachesTheMapOrItsToolsThroughTheSyncCover) {
    Fixture fixture;
    auto *page = fixture.show(new mindmap_editor::MindmapEditPage(fixture.host));
    fixture.notifier().addNode(makeNode("N"), 4);
    drainEvents();
    // An edit was made first because undo is disabled on a fresh history, and a disabled button
    // would ignore the click with or without a cover.
    auto *undo = clusterOf(page->body())->undoButton()->button();
    ASSERT_TRUE(undo->isEnabled());
    // Without the cover the click undoes.
    clickAt(fixture.window, undo);
    EXPECT_EQ(fixture.state().history().rootOrder.size(), 3);
    // Redo brings the fourth root back and makes undo possible again, so a click that slipped
    // through the cover would drop the count from 4 to 3.
    fixture.notifier().redo();
    fixture.notifier().setOnloading(true);
    drainEvents();
    ASSERT_TRUE(page->body()->syncCover()->isVisible());
    EXPECT_EQ(page->body()->syncCover()->findChild<QLabel *>()->text(), "同步中...");
    const int before = fixture.state().history().rootOrder.size();
    clickAt(fixture.window, undo);
    // The index switch is tried too, because it sits outside the tool cluster; the provider must
    // keep its value of true.
    clickAt(fixture.window, page->body()->showIndex()->checkBox());
    EXPECT_EQ(fixture.state().history().rootOrder.size(), before);
    EXPECT_TRUE(fixture.root->read(mindmap::showNodeIndexProvider));
    // One wheel notch up with Ctrl held, the gesture that would change the map's scale if it
    // arrived there.
    QWheelEvent wheel(QPointF(100, 300), fixture.window.mapToGlobal(QPointF(100, 300)), QPoint(),
                      QPoint(0, 120), Qt::NoButton, Qt::ControlModifier, Qt::NoScrollPhase, false);
    const double scale = page->body()->mapView()->scale();
    // The event is sent to the topmost widget at the point, as a real wheel turn would be. Sending
    // it to the map directly would go round the cover and prove nothing.
    QWidget *under = fixture.window.childAt(QPoint(100, 300));
    ASSERT_NE(under, nullptr);
    QApplication::sendEvent(under, &wheel);
    EXPECT_EQ(page->body()->mapView()->scale(), scale);
}

TEST(MindmapEditPage, TheAddRootSheetOffersEveryRootAndTheEnd) {
    Fixture fixture;
    auto *page = fixture.show(new mindmap_editor::MindmapEditPage(fixture.host));
    auto *add = clusterOf(page->body())->addRootButton();
    ASSERT_NE(add, nullptr);
    EXPECT_EQ(add->tooltip()->text(), "新增根节点");
    add->click();
    drainEvents();
    // The fixture records the requested sheet with its callbacks, so the test can call them as the
    // sheet would.
    ASSERT_EQ(fixture.sheets().size(), 1);
    const auto &sheet = fixture.sheets()[0];
    // Three roots leave four places: before each of them and after the last.
    EXPECT_EQ(sheet.positionCount, 4);
    EXPECT_EQ(sheet.routeName, "AddRootNodeBottomSheet");
    EXPECT_TRUE(sheet.showOrderPicker);
    // The sheet's default is the last position: the end.
    sheet.onSave(makeNode("N"), sheet.positionCount);
    EXPECT_EQ(fixture.state().history().rootOrder, idsOf({"R1", "R2", "R3", "N"}));
    // Positions count from 1, so 1 puts M ahead of R1. The callback acts on the current roots,
    // which already include N from the call above.
    sheet.onSave(makeNode("M"), 1);
    EXPECT_EQ(fixture.state().history().rootOrder, idsOf({"M", "R1", "R2", "R3", "N"}));
    // A node from the paste board joins the roots where asked.
    sheet.onPaste(fixture.state().nodeById(idOf("A")), 2);
    EXPECT_EQ(fixture.state().history().rootOrder, idsOf({"M", "A", "R1", "R2", "R3", "N"}));
}

TEST(MindmapEditPage, TheAddRootButtonFollowsTheSession) {
    Fixture fixture({.loaded = false});
    auto *button = fixture.show(new mindmap_editor::AddRootNodeButton(fixture.host));
    EXPECT_FALSE(button->isEnabled());
    EXPECT_EQ(button->tooltip()->text(), "");
    EXPECT_EQ(button->iconKind(), ui::IconKind::addBox);
    // A null result ends the load in failure. The button stays disabled, and since it has no room
    // for a message, the icon and the tooltip carry the error.
    fixture.finishLoad(nullptr);
    EXPECT_FALSE(button->isEnabled());
    EXPECT_EQ(button->iconKind(), ui::IconKind::alertCircle);
    EXPECT_TRUE(button->tooltip()->text().startsWith("Error: "));
    EXPECT_TRUE(button->tooltip()->text().contains("加载失败"));
}

TEST(MindmapEditPage, AnEmptyMapAddsItsFirstRootThroughTheGuideCardsSheet) {
    Fixture fixture({.editSpectrum = makeEditSpectrum({}, {})});
    auto *page = fixture.show(new mindmap_editor::MindmapEditPage(fixture.host));
    // With no roots the map view puts the guide card in its place, and the card's button leads to
    // the same sheet as the tool button.
    ASSERT_TRUE(page->body()->editView()->showsGuideCard());
    auto *add = page->body()->editView()->guideCard()->addButton();
    ASSERT_TRUE(add->isEnabled());
    add->click();
    drainEvents();
    ASSERT_EQ(fixture.sheets().size(), 1);
    // An empty map has a single place for a root: 0 roots plus 1 for the end.
    EXPECT_EQ(fixture.sheets()[0].positionCount, 1);
}

TEST(MindmapEditPage, TheMapTakesTheKeyboardScopeWhileFocused) {
    Fixture fixture;
    // The listener does nothing; holding the subscription keeps the scope provider listened to
    // until the test ends, independent of the page.
    state::Subscription keep =
        fixture.root->listen(tools::activeScopeProvider, [](auto, auto &) {});
    auto *page = fixture.show(new mindmap_editor::MindmapEditPage(fixture.host));
    // A widget gains keyboard focus only in the active window, and an offscreen run has no window
    // manager to activate one, so the test does it explicitly.
    fixture.window.activateWindow();
    QApplication::setActiveWindow(&fixture.window);
    drainEvents();
    page->body()->mapView()->setFocus();
    drainEvents();
    EXPECT_EQ(fixture.root->read(tools::activeScopeProvider).scope, tools::AppFocusScope::mindmap);
    // Focus moves to a widget of the same page outside the map, which shows that the scope follows
    // the map's own focus and not the page or its window.
    page->backAction()->backButton()->button()->setFocus();
    drainEvents();
    EXPECT_EQ(fixture.root->read(tools::activeScopeProvider).scope, tools::AppFocusScope::none);
}

TEST(SeatFeeEstimateChip, PriceFromTheQuoteOrTheEstimateAndTheSourceLabel) {
    // Ten points make one yuan: 25 points read as ¥2.5 and 36 as ¥3.6. Different amounts for the
    // estimate and the quote make it visible which one the chip used.
    auto quote = std::make_shared<protocol::SeatFeeQuoteResult>();
    quote->seatFeePoints = 36;
    SeatFeeEstimateState local;
    local.available = true;
    local.localEstimatePoints = 25;
    SeatFeeEstimateState quoted = local;
    quoted.serverQuote = quote;
    // While a new quote is on its way the old quote keeps giving the price, so the chip does not
    // fall back to the estimate of ¥2.5; just the label and the tooltip change.
    SeatFeeEstimateState requoting = quoted;
    requoting.isQuoting = true;
    const struct {
        const char *name;
        SeatFeeEstimateState estimate;
        const char *price;
        const char *source;
        const char *tooltip;
    } rows[] = {
        {"local", local, "席位 ¥2.5/人", "估算", "基于当前编辑即时估算"},
        {"quoted", quoted, "席位 ¥3.6/人", "精算", "精算已更新"},
        {"quoting again", requoting, "席位 ¥3.6/人", "精算中", "精算中..."},
    };
    // The page starts with an available estimate, and the same chip is then driven through the
    // rows, so it has to update in place.
    Fixture fixture({.estimate = local});
    auto *page = fixture.show(new mindmap_editor::MindmapEditPage(fixture.host));
    auto *chip =
        qobject_cast<mindmap_editor::detail::_SeatFeeEstimateChip *>(page->body()->seatFeeChip());
    ASSERT_NE(chip, nullptr);
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        fixture.setEstimate(row.estimate);
        EXPECT_TRUE(chip->isVisible());
        EXPECT_EQ(chip->priceText(), QString::fromUtf8(row.price));
        EXPECT_EQ(chip->sourceText(), QString::fromUtf8(row.source));
        EXPECT_EQ(chip->tooltip()->text(), QString::fromUtf8(row.tooltip));
    }
    // An unavailable estimate hides the chip but does not delete it, so the pointer is still valid
    // here.
    fixture.setEstimate(SeatFeeEstimateState::unavailable());
    EXPECT_FALSE(chip->isVisible());
}

// ---- Toasts ----------------------------------------------------------------------------------

TEST(MindmapEditPage, ARefusedStepShowsAThemedToast) {
    Fixture fixture;
    fixture.show(new mindmap_editor::MindmapEditPage(fixture.host));
    // A step while a sync runs names no view: the toast goes to the shown window's area.
    fixture.notifier().setOnloading(true);
    // The running sync is reason enough to refuse the step; the history is not what stops it.
    fixture.notifier().undo();
    drainEvents();
    EXPECT_TRUE(fixture.toastTitles().contains("同步进行中，请稍候"))
        << fixture.toastTitles().join(", ").toStdString();
    // The sync must be over before the next step, or the link would be refused for that reason and
    // not for pointing at itself.
    fixture.notifier().setOnloading(false);
    // A refused link tells why, near the view that asked.
    fixture.notifier().linkNode(fixture.state().nodeById(idOf("A")),
                                fixture.state().nodeById(idOf("A")), fixture.host, 1);
    drainEvents();
    EXPECT_TRUE(fixture.toastTitles().contains("非法操作"));
    EXPECT_TRUE(fixture.toastTitles().contains("不可以让节点指向自身"));
}

TEST(MindmapEditPage, TheReplacedDraftNoticeShowsOnceAndIsCleared) {
    Fixture fixture;
    fixture.show(new mindmap_editor::MindmapEditPage(fixture.host));
    // The notice is published after the page is shown, so the page has to react to the change and
    // not just read the value when it is built.
    fixture.root->notifier(mindmapReplacedDraftNoticeProvider)
        .publish(7, QStringLiteral("/drafts/spectrum_7.replaced.json"));
    drainEvents();
    // A second pass runs work that the first one may have queued, which would also bring out a
    // toast shown twice.
    drainEvents();
    EXPECT_EQ(fixture.toastTitles().count("本地草稿已另存"), 1)
        << fixture.toastTitles().join(", ").toStdString();
    // Clearing the value is what keeps the notice from appearing again when another view starts to
    // listen.
    EXPECT_FALSE(fixture.root->read(mindmapReplacedDraftNoticeProvider).has_value());
}

// ---- Panel -----------------------------------------------------------------------------------

TEST(MindmapPanel, ProgressThenTheMapAndTheConflictDialogAlsoWhileLoading) {
    Fixture fixture({.loaded = false});
    auto *panel = fixture.show(new mindmap_editor::MindmapPanel(fixture.host));
    EXPECT_NE(panel->content()->findChild<ui::CircularProgress *>(), nullptr);
    EXPECT_EQ(panel->body(), nullptr);
    // The conflict arrives while the session is still loading, so the panel has to listen for it
    // apart from the map's body.
    fixture.setHeartbeat(MindmapLockHeartbeatState::conflict);
    ASSERT_EQ(openDialogs(fixture.window).size(), 1);
    // The dialog is closed so that it does not stay over the panel for the rest of the test.
    closeDialogs(fixture.window);

    fixture.finishLoad(threeRoots());
    ASSERT_NE(panel->body(), nullptr);
    EXPECT_EQ(panel->backAction()->historyLength(), 1);
    ASSERT_NE(panel->syncActions()->stateLabel(), nullptr);
    EXPECT_EQ(panel->syncActions()->stateLabel()->text(), "已同步");
    // The right margin is 0 while the other sides keep 12, so the map reaches the panel's right
    // edge.
    EXPECT_EQ(panel->body()->mapHost()->layout()->contentsMargins(), QMargins(12, 12, 0, 12));
    // The back action at the top-left, the actions at the top-right.
    const QPoint back = panel->backAction()->mapTo(panel, QPoint());
    const QPoint actions = panel->syncActions()->mapTo(panel, QPoint());
    EXPECT_LT(back.x(), panel->width() / 2);
    EXPECT_GT(actions.x(), panel->width() / 2);
    // The insertion place does not matter here: an edit alone changes the state line and adds the
    // second history entry.
    fixture.notifier().addNode(makeNode("N"), 1);
    drainEvents();
    EXPECT_EQ(panel->syncActions()->stateLabel()->text(), "未保存");
    EXPECT_EQ(panel->backAction()->historyLength(), 2);
}

TEST(RedoButton, AFailedLoadShowsTheErrorViewAndRetryBringsTheButton) {
    Fixture fixture({.editSpectrum = nullptr});
    auto *redo = fixture.show(new mindmap_editor::RedoButton(fixture.host));
    auto *error = qobject_cast<app::OnErrorWidget *>(redo->content());
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(error->errorText(), QStringLiteral("发生错误，请稍后重试"));
    ASSERT_NE(error->retryButton(), nullptr);
    // In the error state there is no button at all, so code that uses it must allow for null until
    // a load succeeds.
    EXPECT_EQ(redo->button(), nullptr);

    fixture.finishLoad(threeRoots());
    QTest::mouseClick(error->retryButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return redo->button() != nullptr; }));
    EXPECT_EQ(redo->content(), redo->button());
    // The button appears disabled because a fresh history holds the loaded map alone and has no
    // undone step.
    EXPECT_FALSE(redo->button()->isEnabled()) << "nothing to redo";
}

TEST(MindmapPanel, AFailedLoadShowsTheErrorViewAndRetryLoadsAgain) {
    Fixture fixture({.editSpectrum = nullptr});
    auto *panel = fixture.show(new mindmap_editor::MindmapPanel(fixture.host));
    auto *error = qobject_cast<app::OnErrorWidget *>(panel->content());
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(error->errorText(), QStringLiteral("发生错误，请稍后重试"));

    // "重试" loads the session again.
    ASSERT_NE(error->retryButton(), nullptr);
    EXPECT_EQ(error->retryButton()->text(), QStringLiteral("重试"));
    fixture.finishLoad(threeRoots());
    QTest::mouseClick(error->retryButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return panel->body() != nullptr; }));
    // The error view is replaced by the body as the panel's content, not covered by it.
    EXPECT_EQ(panel->content(), panel->body());
    EXPECT_EQ(panel->backAction()->historyLength(), 1);
}

// An open editor holds a draft (a child waiting in its transaction) and then leaves the stack
// without the map changing, as when its page is dropped: the state line of the page and of the
// panel follows it out, not only at the map's next change.
TEST(MindmapPanel, TheStateLineFollowsAnEditorLeavingTheStack) {
    Fixture fixture;
    // The panel and the page share one session, so a single change to the stack must reach both.
    auto *panel = fixture.show(new mindmap_editor::MindmapPanel(fixture.host));
    auto *page = fixture.show(new mindmap_editor::MindmapEditPage(fixture.host));
    ASSERT_NE(panel->syncActions()->stateLabel(), nullptr);
    ASSERT_NE(page->syncActions(), nullptr);
    const auto parent = makeNode("P");
    auto transaction = std::make_shared<node_editing::NodeEditTransaction>();
    // The child link waits in the transaction and is not applied to the map, which makes it a
    // pending draft while the map itself still counts as saved and synced.
    transaction->addChildLink(parent, makeNode("C"), 0);
    auto session = std::make_shared<node_editing::NodeEditSessionContext>();
    session->node = parent;
    session->transaction = transaction;
    auto &stack = fixture.root->notifier(node_editing::nodeEditSessionStackProvider);
    // The session goes onto the stack complete with node and transaction, so listeners find the
    // draft as soon as they are told of the push.
    stack.push(session);
    drainEvents();
    EXPECT_EQ(panel->syncActions()->stateLabel()->text(), "有待确认草稿");
    // The page has no state line, so its save button stands in for it: the draft is the one thing
    // that can enable it here.
    EXPECT_TRUE(page->syncActions()->saveButton()->isEnabled()) << "a draft to save";

    // Nothing was applied to the map, so no change of the map announces this; the actions have to
    // listen to the stack itself to get back to the synced state.
    stack.popByNodeId(parent->id);
    drainEvents();
    EXPECT_EQ(panel->syncActions()->stateLabel()->text(), "已同步");
    EXPECT_FALSE(page->syncActions()->saveButton()->isEnabled()) << "nothing left to save";
}

// ---- Guide -----------------------------------------------------------------------------------

TEST(SpectrumGuide, TheCardsButtonWaitsForTheSessionAndOpensTheAddRootSheet) {
    Fixture fixture({.editSpectrum = makeEditSpectrum({}, {}), .loaded = false});
    auto *card = fixture.show(new mindmap_editor::SpectrumGuideCard(fixture.host));
    EXPECT_LE(card->maximumWidth(), 560);
    EXPECT_FALSE(card->addButton()->isEnabled());
    // The same card must enable its button when the session arrives; it is not rebuilt by the
    // test.
    fixture.finishLoad(makeEditSpectrum({}, {}));
    ASSERT_TRUE(card->addButton()->isEnabled());
    card->addButton()->click();
    drainEvents();
    ASSERT_EQ(fixture.sheets().size(), 1);
    EXPECT_EQ(fixture.sheets()[0].positionCount, 1);

    // A second fixture shows that a finished load is not enough: after a failure the button stays
    // disabled, since there is no map to add a root to.
    Fixture failed({.editSpectrum = nullptr});
    auto *failedCard = failed.show(new mindmap_editor::SpectrumGuideCard(failed.host));
    EXPECT_FALSE(failedCard->addButton()->isEnabled());
}

TEST(SpectrumGuide, TheTextKeepsItsSpacesAndTheDialogScrollsWithin420) {
    using mindmap_editor::detail::_SpectrumGuideCopy;
    EXPECT_EQ(_SpectrumGuideCopy::heading(), "从一道题开始");
    const QStringList sentences = _SpectrumGuideCopy::sentences();
    ASSERT_EQ(sentences.size(), 6);
    // The double spaces around the two node names are part of the text, so the comparison fails if
    // they are trimmed or collapsed.
    EXPECT_EQ(sentences[0], "把你要教的内容拆成一个个由  题型节点、精讲节点  构成的独立的模块。");
    EXPECT_EQ(sentences[5], "因此，我们建议您用短视频替代长视频。");

    // The window is only 360 pixels high, lower than the dialog's limit of 420, which forces the
    // text to scroll.
    Fixture fixture({.size = {420, 360}});
    fixture.show(new QWidget(fixture.host));
    // The returned task lasts as long as the dialog, so waiting for it here would block before the
    // button could be clicked.
    QCoro::connect(mindmap_editor::showSpectrumGuideDialog(fixture.host), &fixture.window, [] {});
    drainEvents();
    const auto dialogs = openDialogs(fixture.window);
    ASSERT_EQ(dialogs.size(), 1);
    EXPECT_EQ(dialogs[0]->titleLabel()->text(), "使用思路");
    ASSERT_EQ(dialogs[0]->actions().size(), 1);
    EXPECT_EQ(dialogs[0]->actions()[0]->text(), "知道了");
    // The scroll area is the dialog's body itself, so the title and the button stay in place while
    // the text moves.
    auto *scroll = qobject_cast<QScrollArea *>(dialogs[0]->body());
    ASSERT_NE(scroll, nullptr);
    EXPECT_LE(scroll->height(), 420);
    EXPECT_LE(scroll->width(), 560);
    // The text being taller than the viewport is what proves that there is something to scroll;
    // the size limits above would also hold for a short text.
    EXPECT_GT(scroll->widget()->height(), scroll->viewport()->height())
        << "a short window scrolls the text";
    dialogs[0]->actions()[0]->click();
    drainEvents();
    EXPECT_TRUE(openDialogs(fixture.window).isEmpty());
}

}  // namespace
