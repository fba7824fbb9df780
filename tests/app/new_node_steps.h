#pragma once

// The author's way to a new node in the program's own window: "添加第一个节点" (or a child
// list's "新增子节点") and the entry of the sheet it opens, the new node's title and statement
// written by clicks and keys, a child written and confirmed, the statement's "逻辑脉络" with a
// first step. And the ground of the tests that walk it: an empty spectrum of the author's, kept
// by a fake server that keeps what each sync stores, the new node confirmed onto its map
// and the map synced, or its sync taken by the server with the reply lost and the spectrum
// opened again from the list.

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
#include "features/node_editor/editor/problem/child_nodes_list_view.h"
#include "features/node_editor/editor/problem/problem_quill_editor.h"
#include "features/node_editor/node_editor_navigation.h"
#include "features/node_editor/title_editor_section.h"
#include "flow_entry_window_steps.h"
#include "lib/ui/buttons.h"
#include "lib/ui/overlays.h"
#include "lib/ui/toasts.h"
#include "map_walk_steps.h"
#include "support/drain_events.h"
#include "support/fake_spectrum_server.h"
#include "widgets/shared/app_controls.h"
#include "window_walk_steps.h"

#include <QAbstractButton>
#include <QString>
#include <QUuid>

#include <gtest/gtest.h>

#include <memory>
#include <optional>

namespace app_test {

// A press on `opener`, then the entry `entry` of the sheet it opens: the node editor titled
// `header` on top; null, with a failure, when either never shows.
inline node_editor::NodeEditPageScaffold *openNodeEditorFromSheet(const app::Running &running,
                                                                  QAbstractButton *opener,
                                                                  const QString &entry,
                                                                  const QString &header) {
    QWidget *window = running.window.get();
    clickAt(opener);
    QAbstractButton *tile = nullptr;
    if (!test_support::waitUntil([&] { return (tile = sheetEntryOnTop(window, entry)); })) {
        ADD_FAILURE() << "no " << entry.toStdString();
        return nullptr;
    }
    clickAt(tile);
    node_editor::NodeEditPageScaffold *editor = nullptr;
    EXPECT_TRUE(test_support::waitUntil([&] { return (editor = topNodeEditor(running, header)); }))
        << header.toStdString();
    test_support::drainEvents();
    return editor;
}

// "添加第一个节点" of the empty map's guide card, then the sheet's `entry`: the new node's
// editor, titled `header`.
inline node_editor::NodeEditPageScaffold *addFirstNode(const app::Running &running,
                                                       mindmap_editor::EditMindMapView *view,
                                                       const QString &entry,
                                                       const QString &header) {
    if (!test_support::waitUntil([&] {
            return view->showsGuideCard() && view->guideCard()->addButton()->isEnabled();
        })) {
        ADD_FAILURE() << "the guide card's 添加第一个节点";
        return nullptr;
    }
    return openNodeEditorFromSheet(running, view->guideCard()->addButton(), entry, header);
}

// "添加第一个节点" → "新增题型节点" on the empty map: the new problem node's editor once it shows
// its first problem with its final answer; null, with a failure, when it never does.
inline node_editor::ProblemQuillEditor *addFirstProblem(const app::Running &running,
                                                        mindmap_editor::EditMindMapView *view) {
    node_editor::NodeEditPageScaffold *node =
        addFirstNode(running, view, QStringLiteral("新增题型节点"), QStringLiteral("编辑题型"));
    node_editor::ProblemQuillEditor *problem = nullptr;
    if (!node || !test_support::waitUntil([&] {
            problem = problemEditorOf(node->page());
            return problem && problem->finalAnswer();
        })) {
        ADD_FAILURE() << "the new problem's editor";
        return nullptr;
    }
    return problem;
}

// A problem editor's title and its first problem's statement, written by clicks and keys.
inline void writeProblemNode(node_editor::NodeEditPageScaffold *editor, const QString &title,
                             const QString &statement) {
    ASSERT_NE(editor, nullptr);
    node_editor::NodeEditPage *page = editor->page();
    ASSERT_NO_FATAL_FAILURE(writeInto(page->titleSection()->editor(), title));
    node_editor::ProblemQuillEditor *problem = nullptr;
    ASSERT_TRUE(test_support::waitUntil([&] { return (problem = problemEditorOf(page)); }));
    ASSERT_NO_FATAL_FAILURE(writeInto(problem->contentEditor(), statement));
}

// The child list of a node editor, once it offers "新增子节点"; null while it does not.
inline node_editor::ChildNodesListView *childListOf(node_editor::NodeEditPageScaffold *editor) {
    node_editor::ChildNodesListView *children = nullptr;
    test_support::waitUntil([&] {
        children = editor->page()->findChild<node_editor::ChildNodesListView *>();
        return children && children->addButton();
    });
    return children;
}

// "新增子节点" → "新增题型节点" in the problem editor `parent` (its header "编辑题型"): the
// child's editor written and confirmed with "确定". The child list once it lists the child, back
// on the parent; null, with a failure, when any of it does not happen.
inline node_editor::ChildNodesListView *addChildProblem(const app::Running &running,
                                                        node_editor::NodeEditPageScaffold *parent,
                                                        const QString &title,
                                                        const QString &statement) {
    node_editor::ChildNodesListView *children = childListOf(parent);
    if (!children || !wheelIntoView(children->addButton())) {
        ADD_FAILURE() << "the child list's 新增子节点";
        return nullptr;
    }
    node_editor::NodeEditPageScaffold *child =
        openNodeEditorFromSheet(running, children->addButton(), QStringLiteral("新增题型节点"),
                                QStringLiteral("编辑子节点"));
    if (!child)
        return nullptr;
    writeProblemNode(child, title, statement);
    if (testing::Test::HasFatalFailure() || !pressInView(child->page()->saveButton())) {
        ADD_FAILURE() << "the child's 确定";
        return nullptr;
    }
    if (!test_support::waitUntil([&] {
            return topNodeEditor(running, QStringLiteral("编辑题型")) == parent &&
                   children->entries().size() == 1;
        })) {
        ADD_FAILURE() << "back on the new node, its child listed";
        return nullptr;
    }
    return children;
}

// The statement toolbar's "逻辑脉络" of a problem editor pressed: the flow page once it shows.
inline flow_editor::SolutionFlowEditPage *
openFlowFromStatement(const app::Running &running, node_editor::ProblemQuillEditor *problem) {
    QAbstractButton *entry = statementFlowButton(problem);
    if (!entry) {
        ADD_FAILURE() << "the statement's toolbar offers no 逻辑脉络";
        return nullptr;
    }
    clickAt(entry);
    return awaitFlowPage(running);
}

// The statement's "逻辑脉络", then a first logical step inserted: the flow page, the new step
// selected.
inline flow_editor::SolutionFlowEditPage *
startFlowFromStatement(const app::Running &running, node_editor::ProblemQuillEditor *problem) {
    flow_editor::SolutionFlowEditPage *page = openFlowFromStatement(running, problem);
    if (!page)
        return nullptr;
    insertLogicalStep(page);
    return testing::Test::HasFatalFailure() ? nullptr : page;
}

// A problem editor's title and first statement written, the statement's "逻辑脉络" given a
// step and saved back: the problem's editor; null, with a failure, when any of it does not
// happen.
inline node_editor::ProblemQuillEditor *
writeProblemWithAStep(const app::Running &running, node_editor::NodeEditPageScaffold *editor,
                      const QString &title, const QString &statement) {
    writeProblemNode(editor, title, statement);
    if (testing::Test::HasFatalFailure())
        return nullptr;
    node_editor::ProblemQuillEditor *problem = problemEditorOf(editor->page());
    flow_editor::SolutionFlowEditPage *page =
        problem ? startFlowFromStatement(running, problem) : nullptr;
    if (!page) {
        ADD_FAILURE() << "the statement's flow with a step";
        return nullptr;
    }
    saveFlowAndReturn(running, page);
    return testing::Test::HasFatalFailure() ? nullptr : problem;
}

// The author's empty spectrum 12, named `name`, kept between calls by a fake server that does
// with the flows and flow blocks of the ids a sync replaces what `flowScopes` says; unless told
// otherwise, it moves them all to the new ids.
class NewSpectrumWindowTest : public AuthorWindowTest {
protected:
    NewSpectrumWindowTest(const QUuid &authUserId, const QUuid &authorId, QString name,
                          FakeSpectrumServer::FlowScopes flowScopes =
                              FakeSpectrumServer::FlowScopes::followIdsAndBlocks)
        : AuthorWindowTest(authUserId, authorId, emptySpectrum(name))
        , name_(std::move(name))
        , flowScopes_(flowScopes) {}

    void SetUp() override {
        AuthorWindowTest::SetUp();
        spectrumServer =
            std::make_unique<FakeSpectrumServer>(server, *emptySpectrum(name_), flowScopes_);
    }

    mindmap_editor::MindmapPanel *panel() const { return visible<mindmap_editor::MindmapPanel>(); }
    mindmap::MindmapView *map() const { return panel()->body()->editView()->mapView(); }

    // The map's node with that title, once the map draws it.
    std::optional<QUuid> drawnNode(const QString &title) const {
        auto *shown = panel();
        if (!shown || !shown->body() || !shown->body()->editView())
            return std::nullopt;
        return nodeDrawnOnMap(map(), title);
    }

    // The map's "+" → "新增题型节点": the new problem's editor; null, with a failure, when it
    // never shows.
    node_editor::NodeEditPageScaffold *addProblemFromTheMap() {
        auto *tools = qobject_cast<mindmap_editor::detail::_MindmapTopToolCluster *>(
            panel()->body()->toolCluster());
        if (!tools || !tools->addRootButton()) {
            ADD_FAILURE() << "the map's +";
            return nullptr;
        }
        return openNodeEditorFromSheet(*running, tools->addRootButton(),
                                       QStringLiteral("新增题型节点"), QStringLiteral("编辑题型"));
    }

    // "确定" of the new node's editor titled `header`: the node the map then draws under `title`;
    // none, with a failure, when the editor stays or the map never draws it.
    std::optional<QUuid> confirmOntoMap(node_editor::NodeEditPageScaffold *editor,
                                        const QString &header, const QString &title) {
        std::optional<QUuid> node;
        if (!pressInView(editor->page()->saveButton()) || !test_support::waitUntil([&] {
                return topNodeEditor(*running, header) == nullptr &&
                       (node = drawnNode(title)).has_value();
            })) {
            ADD_FAILURE() << title.toStdString() << " confirmed onto the map";
            return std::nullopt;
        }
        return node;
    }

    // The map's "+", then the sheet's `entry`: the new node's editor, titled `header`; null,
    // with a failure, when any of it never shows.
    node_editor::NodeEditPageScaffold *addRootNode(const QString &entry, const QString &header) {
        auto *tools = qobject_cast<mindmap_editor::detail::_MindmapTopToolCluster *>(
            panel()->body()->toolCluster());
        if (!tools || !tools->addRootButton()) {
            ADD_FAILURE() << "the map's +";
            return nullptr;
        }
        return openNodeEditorFromSheet(*running, tools->addRootButton(), entry, header);
    }

    // The map's "+" → "新增精讲节点": a section titled `title` confirmed onto the map; none,
    // with a failure, when any of it does not happen.
    std::optional<QUuid> addSectionFromTheMap(const QString &title) {
        node_editor::NodeEditPageScaffold *editor =
            addRootNode(QStringLiteral("新增精讲节点"), QStringLiteral("编辑精讲"));
        if (!editor)
            return std::nullopt;
        writeInto(editor->page()->titleSection()->editor(), title);
        if (testing::Test::HasFatalFailure())
            return std::nullopt;
        return confirmOntoMap(editor, QStringLiteral("编辑精讲"), title);
    }

    // The map's back arrow: true once the map has gone.
    bool leaveTheMap() {
        clickAt(panel()->backAction()->backButton()->button());
        const bool left = test_support::waitUntil([&] { return panel() == nullptr; });
        EXPECT_TRUE(left) << "the map is left";
        return left;
    }

    // "同步" once it can be pressed; true once "同步成功" shows and the sync's cover has gone: the
    // toast comes before the sync's last step (media handed over), and the cover takes every
    // press until then.
    bool syncTheMap() {
        mindmap_editor::MindmapSyncActions *actions = panel()->syncActions();
        if (!test_support::waitUntil([&] { return actions->syncButton()->isEnabled(); })) {
            ADD_FAILURE() << "同步 never enabled";
            return false;
        }
        clickAt(actions->syncButton());
        if (!test_support::waitUntil(
                [&] { return toastTextsIn(window()).contains(QStringLiteral("同步成功")); })) {
            ADD_FAILURE() << "no 同步成功";
            return false;
        }
        return test_support::waitUntil([&] { return !panel()->body()->syncCover()->isVisible(); });
    }

    // The map's "+" → "新增精讲节点": a section titled `title`, confirmed and synced.
    bool addSectionAndSync(const QString &title) {
        if (!addSectionFromTheMap(title))
            return false;
        clearToasts(window()->findChild<ui::ToastArea *>());
        return syncTheMap();
    }

    // "已同步", and "同步" no longer pressed.
    bool showsSynced() {
        return test_support::waitUntil([&] {
            return panel()->syncActions()->stateLabel()->text() == QStringLiteral("已同步") &&
                   !panel()->syncActions()->syncButton()->isEnabled();
        });
    }

    // Opens the author's spectrum from his list; the map pane once its session has loaded and
    // shows its sync state. Toasts stay until read.
    void openFromTheList() {
        ASSERT_TRUE(openAuthorsSpectrum(*running, 0, CardPress::click));
        ASSERT_TRUE(test_support::waitUntil([&] {
            auto *shown = panel();
            return shown && shown->body() && shown->body()->editView() && shown->syncActions() &&
                   shown->syncActions()->stateLabel() &&
                   shown->syncActions()->stateLabel()->isVisible();
        }));
        keepToastsShowing(window());
        test_support::drainEvents();
    }

    // "同步": the server takes it, and a server error comes in place of its reply. The page says
    // the sync failed.
    void syncWithItsReplyLost() {
        const auto snapshotsBefore = spectrumServer->snapshots().size();
        const auto versionBefore = spectrumServer->version();
        spectrumServer->watchCalls([](const QString &method, FakeSpectrumServer::Moment at) {
            return !(method == QStringLiteral("sync") && at == FakeSpectrumServer::Moment::taken);
        });
        clearToasts(window()->findChild<ui::ToastArea *>());
        clickAt(panel()->syncActions()->syncButton());
        ASSERT_TRUE(test_support::waitUntil([&] {
            for (const QString &text : toastTextsIn(window()))
                if (text.startsWith(QStringLiteral("同步失败")))
                    return true;
            return false;
        })) << toastTextsIn(window()).join('|').toStdString();
        // The toast comes before the sync's cover goes, which takes every press until then.
        ASSERT_TRUE(
            test_support::waitUntil([&] { return !panel()->body()->syncCover()->isVisible(); }));
        ASSERT_EQ(spectrumServer->snapshots().size(), snapshotsBefore + 1);
        EXPECT_EQ(spectrumServer->version(), versionBefore + 1) << "the server took it";
        spectrumServer->watchCalls({});
    }

    // What the map says once opened again after a sync whose reply was lost: "已同步" where the
    // server holds all the draft does, or, where the reopening mended what the server kept, "同步"
    // lit to send it.
    enum class Reopened { synced, withMendsToSend };

    // Back to the list past "确认返回", and the spectrum opened again: no "本地草稿已另存" once
    // its map draws the node titled `title`, and the sync state `expected`.
    void reopenAfterTheLostReply(const QString &title, Reopened expected = Reopened::synced) {
        clearToasts(window()->findChild<ui::ToastArea *>());
        clickAt(panel()->backAction()->backButton()->button());
        ui::Button *leave = nullptr;
        ASSERT_TRUE(test_support::waitUntil([&] {
            const auto open = ui::Overlay::openOverlays(window());
            if (!open.isEmpty())
                for (ui::Button *button : open.last()->findChildren<ui::Button *>())
                    if (button->text() == QStringLiteral("确定") && placed(button))
                        leave = button;
            return leave != nullptr;
        })) << "确认返回";
        test_support::finishAnimations(window());
        clickAt(leave);
        ASSERT_TRUE(test_support::waitUntil([&] { return panel() == nullptr; }))
            << "the map is left";
        ASSERT_NO_FATAL_FAILURE(openFromTheList());
        ASSERT_TRUE(test_support::waitUntil([&] { return drawnNode(title).has_value(); }));
        test_support::drainEvents();
        EXPECT_FALSE(toastTextsIn(window()).contains(QStringLiteral("本地草稿已另存")))
            << toastTextsIn(window()).join('|').toStdString();
        mindmap_editor::MindmapSyncActions *actions = panel()->syncActions();
        if (expected == Reopened::synced) {
            EXPECT_TRUE(test_support::waitUntil([&] {
                return actions->stateLabel()->text() == QStringLiteral("已同步");
            })) << actions->stateLabel()->text().toStdString();
            return;
        }
        // The map drawn is the one the opening settled on: its state is final by now.
        EXPECT_NE(actions->stateLabel()->text(), QStringLiteral("已同步"));
        EXPECT_TRUE(actions->syncButton()->isEnabled())
            << actions->stateLabel()->text().toStdString();
    }

    // Signed in from the login page and the empty spectrum opened from his list, in a window
    // wide enough for the workspace: its map, offering "添加第一个节点". Toasts stay until
    // read.
    mindmap_editor::EditMindMapView *openEmptySpectrum(QSize size = QSize(1300, 820)) {
        [&] {
            ASSERT_NO_FATAL_FAILURE(launch(size, RunClock::fake));
            ASSERT_NO_FATAL_FAILURE(signInOnLoginPage(*running));
            ASSERT_TRUE(openAuthorsSpectrum(*running, 0, CardPress::click));
        }();
        mindmap_editor::EditMindMapView *view = nullptr;
        EXPECT_TRUE(test_support::waitUntil([&] {
            view = visible<mindmap_editor::EditMindMapView>();
            return view && view->showsGuideCard() && view->guideCard()->isVisible() &&
                   view->guideCard()->addButton()->isEnabled();
        })) << "the spectrum's map";
        keepToastsShowing(window());
        test_support::drainEvents();
        return view;
    }

    std::unique_ptr<FakeSpectrumServer> spectrumServer;

private:
    static std::shared_ptr<protocol::EditSpectrum> emptySpectrum(const QString &name) {
        return authorsSpectrum(12, name, {}, {});
    }

    QString name_;
    FakeSpectrumServer::FlowScopes flowScopes_;
};

}  // namespace app_test
