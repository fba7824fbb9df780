// Leaving the editing page, as the program runs it against the fake server: signed in on the
// login page of the real window, the author opens his spectrum from his list and, by clicks and
// keys only, goes through the node editor and its child editor and back out. The edit lock is
// given back once whatever the route, the heartbeat stops and the spectrum opens again at once;
// a pending node draft is asked about before the back arrow drops it.

#include "app/app.h"
#include "author_window_fixture.h"
#include "author_window_steps.h"
#include "features/mindmap_editor/widgets/edit_mind_map_view.h"
#include "features/mindmap_editor/widgets/edit_mindmap_page.h"
#include "features/mindmap_editor/widgets/mindmap_back_action.h"
#include "features/mindmap_editor/widgets/mindmap_overlay_body.h"
#include "features/mindmap_editor/widgets/mindmap_panel.h"
#include "features/mindmap_editor/widgets/mindmap_sync_actions.h"
#include "features/mindmap_editor/widgets/node_sheet.h"
#include "features/node_editor/editor/node_editor.h"
#include "features/node_editor/editor/problem/child_nodes_list_view.h"
#include "features/node_editor/node_editor_navigation.h"
#include "features/node_editor/title_editor_section.h"
#include "lib/rich_text/editor/editor.h"
#include "lib/router/page_stack.h"
#include "lib/router/router.h"
#include "lib/ui/buttons.h"
#include "lib/ui/layout.h"
#include "lib/ui/overlays.h"
#include "lib/ui/tile.h"
#include "protocol/features/spectrum/development/development.h"
#include "protocol/features/spectrum/general/general.h"
#include "protocol/values/json.h"
#include "shared/mindmap/views/mindmap_view.h"
#include "signed_in_author_script.h"
#include "support/await_task.h"
#include "support/drain_events.h"
#include "support/fake_clock.h"
#include "support/fake_server.h"
#include "support/temp_dir_fixture.h"
#include "widget_test_helpers.h"
#include "widgets/shared/app_controls.h"
#include "window_walk_steps.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QTest>
#include <QTextEdit>

#include <gtest/gtest.h>

#include <algorithm>

namespace {
using namespace std::chrono_literals;
using test_support::waitUntil;

const QUuid kLeavingAuthorId =
    QUuid::fromString(QStringLiteral("6f1c2e1a-0d4b-4b8e-9c39-2f5f1b9d7a21"));
const QUuid kLeavingRootId =
    QUuid::fromString(QStringLiteral("00000000-0000-4000-8000-0000000009a1"));

// The author's spectrum 9 with one problem node.
std::shared_ptr<protocol::EditSpectrum> leavingSpectrum() {
    auto root = app_test::serverNode(kLeavingRootId, "函数的概念");
    root->kind = protocol::ServerNodeKind::problem;
    return app_test::authorsSpectrum(9, QStringLiteral("函数"), {root}, {kLeavingRootId});
}

class MindmapLeavingTest : public app_test::AuthorWindowTest {
protected:
    MindmapLeavingTest()
        : AuthorWindowTest(
              kLeavingAuthorId,
              QUuid::fromString(QStringLiteral("00000000-0000-4000-8000-00000000a021")),
              leavingSpectrum()) {}

    router::Router *router() const { return running->window->app()->pageStack()->router(); }
    QWidget *topPage() const { return running->window->app()->pageStack()->topPage(); }
    template <class T>
    T *onTop() const {
        return app_test::visibleOnTopPage<T>(*running);
    }
    template <class T>
    T *inTopOverlay() const {
        ui::Overlay *top = topOverlay();
        return top ? top->findChild<T *>() : nullptr;
    }
    ui::Dialog *openDialog() const { return topOverlay<ui::Dialog>(); }

    // Signs in on the login page and switches the spectrums tab to the author's list.
    void signInAsAuthor() {
        // Narrow: the editing route shows the single editing page, a tap opens the node sheet.
        ASSERT_NO_FATAL_FAILURE(launch(QSize(900, 700), app_test::RunClock::fake));
        ASSERT_NO_FATAL_FAILURE(app_test::signInOnLoginPage(*running));
        ASSERT_NE(app_test::openAuthorsList(*running), nullptr);
    }

    // Opens the spectrum from its card in the author's list with the keyboard; the map once it
    // is drawn, on the narrow page or in the workspace's pane.
    mindmap_editor::MindmapOverlayBody *openSpectrum() {
        if (!app_test::openAuthorsSpectrum(*running, 0, app_test::CardPress::returnKey))
            return nullptr;
        mindmap_editor::MindmapOverlayBody *body = nullptr;
        const bool shown = waitUntil([&] {
            body = onTop<mindmap_editor::MindmapOverlayBody>();
            return body && body->editView() && body->editView()->chipOf(kLeavingRootId);
        });
        return shown ? body : nullptr;
    }
    mindmap_editor::MindmapEditPage *openNarrowPage() {
        return openSpectrum() ? onTop<mindmap_editor::MindmapEditPage>() : nullptr;
    }

    // Taps the node on the map and opens its editor from the node sheet's "编辑节点".
    node_editor::NodeEditPageScaffold *editRootNode(mindmap_editor::MindmapEditPage *page) {
        mindmap::MindmapView *map = page->body()->editView()->mapView();
        const int row = map->rowOf(kLeavingRootId);
        if (row < 0)
            return nullptr;
        QTest::mouseClick(map, Qt::LeftButton, {}, map->chipRectInView(row).center().toPoint());
        mindmap_editor::NodeSheetContent *sheet = nullptr;
        if (!waitUntil([&] {
                sheet = inTopOverlay<mindmap_editor::NodeSheetContent>();
                return sheet && !sheet->tiles().isEmpty() && sheet->isVisible();
            }))
            return nullptr;
        auto *editTile = qobject_cast<QAbstractButton *>(sheet->tiles().first());
        if (!editTile)
            return nullptr;
        QTest::mouseClick(editTile, Qt::LeftButton);
        return waitForEditor(QStringLiteral("编辑题型"));
    }

    node_editor::NodeEditPageScaffold *waitForEditor(const QString &title) {
        node_editor::NodeEditPageScaffold *editor = nullptr;
        const bool shown = waitUntil([&] {
            editor = onTop<node_editor::NodeEditPageScaffold>();
            return editor && editor->header()->title() == title;
        });
        return shown ? editor : nullptr;
    }

    // Presses a back button and answers "确认返回" with "确定".
    void backConfirmed(app::FBackButton *back) {
        QTest::mouseClick(back->button(), Qt::LeftButton);
        ui::Dialog *dialog = nullptr;
        ASSERT_TRUE(waitUntil([&] {
            dialog = openDialog();
            return dialog && dialog->titleLabel()->text() == "确认返回";
        }));
        QTest::mouseClick(dialog->actions().last(), Qt::LeftButton);
    }

    // After the page left: one release, and, with minutes gone by and the spectrum opened
    // again (many round trips later), no heartbeat of the session that left.
    void expectLockGivenBackOnce() {
        ASSERT_TRUE(waitUntil([&] { return router()->top().path == "/"; }));
        ASSERT_TRUE(waitUntil([&] { return calls("releaseEditSpectrumLock") >= 1; }));
        const auto &requests = server.requests();
        const auto release = std::find_if(requests.begin(), requests.end(), [](const auto &call) {
            return call.method == "releaseEditSpectrumLock";
        });
        const qsizetype releasedAt = release - requests.begin();
        const QString leftSession =
            QJsonDocument::fromJson(release->body).object().value("editorSessionId").toString();
        EXPECT_FALSE(leftSession.isEmpty());
        clock.advance(5min);
        test_support::drainEvents();

        mindmap_editor::MindmapOverlayBody *again = openSpectrum();
        ASSERT_NE(again, nullptr) << "the spectrum opens again";
        EXPECT_EQ(router()->top().path, "/mindmap/9");
        EXPECT_EQ(calls("releaseEditSpectrumLock"), 1);
        int lateTouches = 0;
        for (qsizetype at = releasedAt; at < server.requests().size(); ++at) {
            const auto &call = server.requests()[at];
            if (call.method == "touchEditSpectrumLock" &&
                QJsonDocument::fromJson(call.body).object().value("editorSessionId").toString() ==
                    leftSession)
                ++lateTouches;
        }
        EXPECT_EQ(lateTouches, 0) << "the heartbeat of the session that left went on";
    }
};

TEST_F(MindmapLeavingTest, LeavingStraightFromTheMapGivesTheLockBackOnce) {
    signInAsAuthor();
    mindmap_editor::MindmapEditPage *page = openNarrowPage();
    ASSERT_NE(page, nullptr);
    // A heartbeat while the page is open.
    const int touches = calls("touchEditSpectrumLock");
    clock.advance(60s);
    ASSERT_TRUE(waitUntil([&] { return calls("touchEditSpectrumLock") == touches + 1; }));

    QTest::mouseClick(page->backAction()->backButton()->button(), Qt::LeftButton);
    expectLockGivenBackOnce();
}

TEST_F(MindmapLeavingTest, LeavingAfterTheNodeAndChildEditorsGivesTheLockBackOnce) {
    signInAsAuthor();
    mindmap_editor::MindmapEditPage *page = openNarrowPage();
    ASSERT_NE(page, nullptr);
    node_editor::NodeEditPageScaffold *editor = editRootNode(page);
    ASSERT_NE(editor, nullptr);

    // "新增子节点" → "新增题型节点": the child editor.
    node_editor::ChildNodesListView *children = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        children = onTop<node_editor::ChildNodesListView>();
        return children && children->addButton() && children->addButton()->isVisible();
    }));
    QTest::mouseClick(children->addButton(), Qt::LeftButton);
    ui::Tile *addProblem = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        const auto open = ui::Overlay::openOverlays(window());
        if (open.isEmpty())
            return false;
        for (ui::Tile *tile : open.last()->findChildren<ui::Tile *>())
            if (tile->text() == "新增题型节点")
                addProblem = tile;
        return addProblem != nullptr;
    }));
    QTest::mouseClick(addProblem, Qt::LeftButton);
    node_editor::NodeEditPageScaffold *child = waitForEditor(QStringLiteral("编辑子节点"));
    ASSERT_NE(child, nullptr);
    // Nothing was written in the new child: its page leaves without asking.
    QTest::mouseClick(child->backButton()->button(), Qt::LeftButton);
    ASSERT_EQ(waitForEditor(QStringLiteral("编辑题型")), editor);
    EXPECT_EQ(openDialog(), nullptr);

    // The node editor, unchanged too, left the same way, then the map's back arrow.
    QTest::mouseClick(editor->backButton()->button(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] {
        return onTop<mindmap_editor::MindmapEditPage>() == page &&
               ui::Overlay::openOverlays(window()).isEmpty();
    }));
    // The editors' sessions end a turn after their pages went; the author's click comes later.
    test_support::drainEvents();
    QTest::mouseClick(page->backAction()->backButton()->button(), Qt::LeftButton);
    expectLockGivenBackOnce();
}

// In the wide workspace the node editor sits beside the map: a title typed in it and not yet
// saved is a pending draft, and the map's back arrow asks before it drops it.
TEST_F(MindmapLeavingTest, TheBackArrowAsksBeforeDroppingAPendingNodeDraft) {
    signInAsAuthor();
    running->window->resize(1300, 800);
    ASSERT_NE(openSpectrum(), nullptr);
    mindmap_editor::MindmapPanel *panel = onTop<mindmap_editor::MindmapPanel>();
    ASSERT_NE(panel, nullptr) << "the workspace's map pane";

    // The node tapped on the map opens in the editor pane; a title typed there is a draft.
    mindmap::MindmapView *map = panel->body()->editView()->mapView();
    QTest::mouseClick(map, Qt::LeftButton, {},
                      map->chipRectInView(map->rowOf(kLeavingRootId)).center().toPoint());
    node_editor::NodeEditPage *editor = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        editor = onTop<node_editor::NodeEditPage>();
        return editor && editor->titleSection();
    }));
    test_support::drainEvents();
    ASSERT_NE(panel->syncActions()->stateLabel(), nullptr);
    EXPECT_EQ(panel->syncActions()->stateLabel()->text(), "已同步") << "nothing typed yet";
    QTextEdit *title = editor->titleSection()->editor()->textEdit();
    title->setFocus();
    ASSERT_TRUE(waitUntil([&] { return title->hasFocus(); }));
    QTest::keyClicks(title, QStringLiteral("xy"));
    ASSERT_TRUE(waitUntil([&] {
        return panel->syncActions() && panel->syncActions()->stateLabel() &&
               panel->syncActions()->stateLabel()->text() == "有待确认草稿";
    }));
    ASSERT_EQ(panel->backAction()->historyLength(), 1) << "nothing in the map's history";

    // "取消" keeps the page and the draft.
    QTest::mouseClick(panel->backAction()->backButton()->button(), Qt::LeftButton);
    ui::Dialog *dialog = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        dialog = openDialog();
        return dialog && dialog->titleLabel()->text() == "确认返回";
    }));
    QTest::mouseClick(dialog->actions().first(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return ui::Overlay::openOverlays(window()).isEmpty(); }));
    test_support::drainEvents();
    EXPECT_EQ(router()->top().path, "/mindmap/9");
    EXPECT_EQ(onTop<node_editor::NodeEditPage>(), editor);
    EXPECT_TRUE(editor->titleSection()->editor()->textEdit()->toPlainText().contains("xy"));
    EXPECT_EQ(calls("releaseEditSpectrumLock"), 0);

    // "确定" leaves, and the lock goes back once.
    backConfirmed(panel->backAction()->backButton());
    expectLockGivenBackOnce();
}

}  // namespace
