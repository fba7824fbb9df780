// The mind-map and node groups of the command registry over a loaded editing session: each
// enabling test against the session's flags, the mode and the rollback switch, the target of
// the node commands, and what deleting and copying a node do to the tree and the paste board.

#include "features/mindmap_editor/mindmap_commands.h"
#include "services/config/route_providers.h"
#include "services/workspace/workspace_layout.h"
#include "shared/authoring/edit_mindmap_session.h"
#include "shared/authoring/editing/paste_board.h"
#include "shared/authoring/versions/draft_detector.h"
#include "shared/authoring/versions/rollback_notifier.h"
#include "shared/mindmap/views/show_index.h"
#include "support/await_task.h"
#include "support/drain_events.h"

#include <QWidget>

#include <gtest/gtest.h>

namespace {

using namespace edit_mindmap_test;
using commands::CommandContext;
using commands::CommandMap;

// enabledOf keeps the order of the list it is given, so expected lists must follow the order used
// here and in nodeIds.
const QStringList mindmapIds{
    "mindmap.undo",       "mindmap.redo", "mindmap.sync", "mindmap.save", "mindmap.toggleShowIndex",
    "mindmap.addRootNode"};
const QStringList nodeIds{"node.edit", "node.addChild", "node.addParent", "node.delete",
                          "node.copyToClipboard"};

// R1 → A → B, R1 → S, R2 → S: S has two parents.
QList<std::shared_ptr<ServerNode>> tree() {
    return {makeNode("R1", {"A", "S"}), makeNode("R2", {"S"}), makeNode("A", {"B"}), makeNode("B"),
            makeNode("S")};
}

// An editing session with both command groups registered, driven by command id: the target or the
// session flags are set first, then enabled() or run() asks the registry with a fresh context. The
// subscriptions keep the watched providers alive for as long as the object lives.
class CommandSession : public Session {
public:
    explicit CommandSession(EditSpectrumPtr editSpectrum, std::vector<state::Override> more = {})
        : Session(std::move(editSpectrum), std::move(more)) {
        // The board and the rollback switches live while the editing page watches them.
        mode_ = container()->listen(app::routeMindmapEditorModeProvider, [](auto, auto &) {});
        // A session that failed to load has no data, and then the board and the rollback switch
        // are not subscribed to. The mode is watched either way.
        if (value().hasData()) {
            board_ = container()->listen(pasteBoardProvider, [](auto, auto &) {});
            rollback_ = container()->listen(rollbackProvider, [](auto, auto &) {});
        }
        registry_.merge(mindmap_editor::registerMindmapCommands());
        registry_.merge(mindmap_editor::registerNodeCommands());
    }

    // Made anew for each call. The widget is a plain one that is never shown; it gives the
    // commands a view to pass to whatever they open.
    CommandContext ctx() { return {container(), &view_}; }
    // The id must be registered, because the result of find() is used unchecked. run() tests for
    // null first.
    bool enabled(const QString &id) { return registry_.find(id)->enabled(ctx()); }
    // The ids of the enabled commands among these.
    QStringList enabledOf(const QStringList &ids) {
        QStringList result;
        for (const QString &id : ids)
            if (enabled(id))
                result.append(id);
        return result;
    }
    // Checks that the command is enabled before executing it, so a test cannot run something the
    // interface would have greyed. An ASSERT here returns from run() alone; the calling test goes
    // on to its own checks.
    void run(const QString &id) {
        const commands::AppCommand *command = registry_.find(id);
        ASSERT_NE(command, nullptr);
        ASSERT_TRUE(command->enabled(ctx())) << id.toStdString();
        // Waits for the command's task to end, then lets events posted along the way be handled,
        // so that callers see the settled state.
        test_support::awaitTask(command->execute(ctx()));
        test_support::drainEvents();
    }
    // Looks the node up in the current state on each call, so after an edit it returns the edited
    // node and not an earlier one.
    ConstNodePtr node(const QString &name) { return state().nodeById(idOf(name)); }
    // Sets the context menu's target. An empty parent name becomes a null parent, which stands for
    // a node picked without saying through which link it was reached.
    void target(const QString &name, const QString &parent = {}) {
        container()
            ->notifier(commands::contextMenuTargetNodeProvider)
            .set(node(name), parent.isEmpty() ? nullptr : node(parent));
    }
    QStringList boardNames() { return namesOf(container()->read(pasteBoardProvider).nodeIds); }
    // Reads removedNodeIds of the current history. That is the bin, which is separate from the
    // paste board read above.
    QStringList binNames() { return namesOf(history().removedNodeIds.to<QList<QUuid>>()); }

private:
    // Held as members because a listener lasts as long as its subscription; as locals of the
    // constructor they would be gone before the first command ran.
    state::Subscription mode_;
    state::Subscription board_;
    state::Subscription rollback_;
    CommandMap registry_;
    QWidget view_;
};

// Each row brings a fresh session into one state and compares the full list of enabled commands,
// so a command wrongly left on fails just as one wrongly greyed does. The index switch is left out
// of the list and checked apart, since it stays enabled in every row.
TEST(MindmapCommands, EnablingFollowsTheSessionFlagsModeRollbackAndDrafts) {
    const QStringList flagged{"mindmap.undo", "mindmap.redo", "mindmap.sync", "mindmap.save",
                              "mindmap.addRootNode"};
    const struct {
        const char *name;
        std::function<void(CommandSession &)> setUp;
        // A flag and not part of setUp, because the drafts come from a provider override that must
        // be given when the session is built.
        bool pendingDrafts;
        QStringList expected;
    } rows[] = {
        {"loaded and synced", [](CommandSession &) {}, false, {"mindmap.addRootNode"}},
        {"an edit: canUndo, not synced, not saved",
         [](CommandSession &s) { s.notifier().addNode(makeNode("N"), 1); },
         false,
         {"mindmap.undo", "mindmap.sync", "mindmap.save", "mindmap.addRootNode"}},
        {"undone: canRedo",
         [](CommandSession &s) {
             s.notifier().addNode(makeNode("N"), 1);
             // Undoing the only edit brings back the loaded content, so sync and save are both off
             // again and redo takes the place of undo.
             s.notifier().undo();
         },
         false,
         {"mindmap.redo", "mindmap.addRootNode"}},
        {"saved locally",
         [](CommandSession &s) {
             s.notifier().addNode(makeNode("N"), 1);
             // A local save turns off save but not sync: the server still lacks the edit.
             s.notifier().markLocalSaved();
         },
         false,
         {"mindmap.undo", "mindmap.sync", "mindmap.addRootNode"}},
        {"saved locally, an editor dirty",
         [](CommandSession &s) {
             s.notifier().addNode(makeNode("N"), 1);
             s.notifier().markLocalSaved();
             // A dirty editor holds text that the local save did not cover, so save comes back on
             // although the tree itself is unchanged since then.
             s.notifier().markEditorDirty(QStringLiteral("editor"));
         },
         false,
         {"mindmap.undo", "mindmap.sync", "mindmap.save", "mindmap.addRootNode"}},
        {"saved locally, an open editor holds a draft",
         [](CommandSession &s) {
             s.notifier().addNode(makeNode("N"), 1);
             s.notifier().markLocalSaved();
         },
         true,
         {"mindmap.undo", "mindmap.sync", "mindmap.save", "mindmap.addRootNode"}},
        {"a sync runs",
         [](CommandSession &s) {
             s.notifier().addNode(makeNode("N"), 1);
             // Only sync is blocked while one runs. Undo, save and adding a root stay available.
             s.notifier().setOnloading(true);
         },
         false,
         {"mindmap.undo", "mindmap.save", "mindmap.addRootNode"}},
        {"rollback mode",
         [](CommandSession &s) {
             s.notifier().addNode(makeNode("N"), 1);
             // Rollback mode leaves undo alone enabled, even though the edit made just before is
             // neither synced nor saved.
             s.container()->notifier(rollbackProvider).toggleRollbackMode();
         },
         false,
         {"mindmap.undo"}},
        {"errata mode (the session loads afresh)",
         [](CommandSession &s) {
             s.container()
                 ->notifier(app::routeMindmapEditorModeProvider)
                 .set(app::MindmapEditorMode::errata);
             // The mode change reloads the session, so the edit has to wait for the new one; made
             // earlier, it would belong to the session being replaced.
             s.settle();
             s.notifier().addNode(makeNode("N"), 1);
         },
         false,
         {"mindmap.undo"}},
    };
    for (const auto &row : rows) {
        std::vector<state::Override> overrides;
        // Any id in this set marks a pending draft. A is a node of the tree.
        if (row.pendingDrafts)
            overrides.push_back(pendingDraftNodeIdsProvider.overrideWithValue({idOf("A")}));
        CommandSession session(makeEditSpectrum(tree(), idsOf({"R1", "R2"})), overrides);
        row.setUp(session);
        test_support::drainEvents();
        // Without data the session commands are greyed for another reason, and a row could then
        // match for the wrong cause.
        ASSERT_TRUE(session.value().hasData()) << row.name;
        EXPECT_EQ(session.enabledOf(flagged), row.expected) << row.name;
        EXPECT_TRUE(session.enabled("mindmap.toggleShowIndex")) << row.name;
    }
}

// A null spectrum makes the load fail. The commands must then be greyed rather than read a state
// that is not there; the index switch works on a provider of its own and stays on.
TEST(MindmapCommands, NothingNeedingTheSessionRunsWithoutOne) {
    CommandSession failed(nullptr);
    ASSERT_TRUE(failed.value().hasError());
    EXPECT_EQ(failed.enabledOf(mindmapIds), QStringList{"mindmap.toggleShowIndex"});
    EXPECT_EQ(failed.enabledOf(nodeIds), QStringList{});
    EXPECT_EQ(mindmap_editor::detail::_readMindmapState(failed.ctx()), nullptr);
}

TEST(MindmapCommands, TheTargetIsTheContextMenusElseTheSelectionWithItsParent) {
    CommandSession session(makeEditSpectrum(tree(), idsOf({"R1", "R2"})));
    // The variable is used nowhere else, but it has to live to the end of the test: the
    // subscription keeps the selection provider, and with it the value set below.
    auto selection =
        session.container()->listen(tools::workspaceSelectedNodeProvider, [](auto, auto &) {});
    using mindmap_editor::detail::_resolveTarget;
    // Neither a context menu target nor a selection exists yet, so all node commands are greyed.
    EXPECT_EQ(_resolveTarget(session.ctx()), std::nullopt);
    EXPECT_EQ(session.enabledOf(nodeIds), QStringList{});

    session.container()
        ->notifier(tools::workspaceSelectedNodeProvider)
        .set(session.node("A"), session.node("R1"));
    EXPECT_EQ(_resolveTarget(session.ctx()),
              (commands::NodeCommandTarget{session.node("A"), session.node("R1")}));
    EXPECT_EQ(session.enabledOf(nodeIds),
              (QStringList{"node.edit", "node.addChild", "node.delete", "node.copyToClipboard"}))
        << "reached through a parent: no new parent";

    // The selection on A is still set, so this shows that the context menu's target wins over it.
    // R2 comes without a parent, which is what lets node.addParent in.
    session.target("R2");
    EXPECT_EQ(_resolveTarget(session.ctx()),
              (commands::NodeCommandTarget{session.node("R2"), nullptr}));
    EXPECT_EQ(session.enabledOf(nodeIds), nodeIds);

    session.container()
        ->notifier(app::routeMindmapEditorModeProvider)
        .set(app::MindmapEditorMode::errata);
    // Lets the session reload for the errata mode before the commands are asked. Of the node group
    // only editing remains, since the other commands change the tree's structure or the board.
    session.settle();
    EXPECT_EQ(session.enabledOf(nodeIds), QStringList{"node.edit"});
}

// Deleting acts on the link given by the target's parent. With A under R1 the link is A's only
// one, so the branch goes; S is also under R2, so it loses just its place under R1. In each case
// the deleted node's id lands on the paste board, and B is not listed there along with A.
TEST(MindmapCommands, DeleteCutsTheBranchOrOneLinkAndPutsTheNodeOnTheBoardOnce) {
    const struct {
        const char *name;
        QString node, parent;
        // All the lists are those expected after the delete. The last row takes R2 out of the
        // roots and still expects its child list to hold S.
        QStringList roots, childrenOfR1, childrenOfR2, board;
    } rows[] = {
        {"one parent: the branch leaves", "A", "R1", {"R1", "R2"}, {"S"}, {"S"}, {"A"}},
        {"two parents: only this link", "S", "R1", {"R1", "R2"}, {"A"}, {"S"}, {"S"}},
        {"a root without parent", "R2", {}, {"R1"}, {"A", "S"}, {"S"}, {"R2"}},
    };
    for (const auto &row : rows) {
        // A new session per row, so that no delete or board entry carries over to the next.
        CommandSession session(makeEditSpectrum(tree(), idsOf({"R1", "R2"})));
        session.target(row.node, row.parent);
        session.run(QStringLiteral("node.delete"));
        EXPECT_EQ(session.rootNames(), row.roots) << row.name;
        EXPECT_EQ(session.childNames("R1"), row.childrenOfR1) << row.name;
        EXPECT_EQ(session.childNames("R2"), row.childrenOfR2) << row.name;
        EXPECT_EQ(session.boardNames(), row.board) << row.name;
        EXPECT_EQ(session.binNames(), QStringList{}) << row.name << ": the bin is not touched";
        EXPECT_TRUE(session.state().canUndo()) << row.name << ": one undo step";
    }

    CommandSession session(makeEditSpectrum(tree(), idsOf({"R1", "R2"})));
    // A is put on the board before it is deleted, which gives the delete an id that the board
    // already holds. The branch must still be cut.
    session.container()->notifier(pasteBoardProvider).copyNode(*session.node("A"));
    session.target("A", "R1");
    session.run(QStringLiteral("node.delete"));
    EXPECT_EQ(session.boardNames(), QStringList{"A"}) << "not added a second time";
    EXPECT_EQ(session.childNames("R1"), QStringList{"S"});
}

// The command stays enabled for a node that is already on the board; the second run is what
// reports the duplicate. Each toast is a title with its message, compared in the order shown.
TEST(MindmapCommands, CopyToastsWhetherTheNodeWasAdded) {
    CommandSession session(makeEditSpectrum(tree(), idsOf({"R1", "R2"})));
    session.target("B", "A");
    session.run(QStringLiteral("node.copyToClipboard"));
    session.run(QStringLiteral("node.copyToClipboard"));
    EXPECT_EQ(session.boardNames(), QStringList{"B"});
    EXPECT_EQ(session.toasts(), (QList<Toast>{{"复制成功", QStringLiteral("已加入暂存库")},
                                              {"复制失败", QStringLiteral("暂存库已有该节点")}}));
    EXPECT_EQ(session.childNames("A"), QStringList{"B"}) << "copying leaves the tree alone";
}

TEST(MindmapCommands, UndoRedoAndTheIndexSwitchAct) {
    CommandSession session(makeEditSpectrum(tree(), idsOf({"R1", "R2"})));
    // Position 1 puts N in front of the two existing roots, which is why redo is expected to bring
    // back N, R1, R2.
    session.notifier().addNode(makeNode("N"), 1);
    session.run(QStringLiteral("mindmap.undo"));
    EXPECT_EQ(session.rootNames(), (QStringList{"R1", "R2"}));
    session.run(QStringLiteral("mindmap.redo"));
    EXPECT_EQ(session.rootNames(), (QStringList{"N", "R1", "R2"}));
    // Read first, so that the check holds whatever the switch's starting value is.
    const bool shown = session.container()->read(mindmap::showNodeIndexProvider);
    session.run(QStringLiteral("mindmap.toggleShowIndex"));
    EXPECT_EQ(session.container()->read(mindmap::showNodeIndexProvider), !shown);
}

// Positions count from 1 and include the place after the last sibling. With two roots, and two
// children under R1, both sheets offer 3.
TEST(MindmapCommands, TheAddSheetsOfferOneMorePositionThanThereAreSiblings) {
    std::vector<mindmap_editor::AddConfigure> opened;
    // Stands in for the real sheet: it records the configuration and ends at once. The co_return
    // is needed to make the lambda a coroutine, and the test then plays the user by calling
    // onSave.
    const mindmap_editor::AddNodeSheetOpener record =
        [&opened](QWidget *, mindmap_editor::AddConfigure configure) -> QCoro::Task<> {
        opened.push_back(std::move(configure));
        co_return;
    };
    CommandSession session(makeEditSpectrum(tree(), idsOf({"R1", "R2"})),
                           {mindmap_editor::addNodeSheetOpenerProvider.overrideWithValue(record)});
    // This command needs no target. The child command does, so R1 is set between the two runs.
    session.run(QStringLiteral("mindmap.addRootNode"));
    session.target("R1");
    session.run(QStringLiteral("node.addChild"));
    ASSERT_EQ(opened.size(), 2u);
    EXPECT_EQ(opened[0].positionCount, 3);
    EXPECT_EQ(opened[0].routeName, QStringLiteral("AddRootNodeBottomSheet"));
    EXPECT_EQ(opened[1].positionCount, 3);
    EXPECT_EQ(opened[1].routeName, std::nullopt);

    // The callbacks are called after both commands have finished, so they have to work on their
    // own and on the session as it is now. Position 3 of 3 puts C after A and S; position 1 puts T
    // first.
    opened[1].onSave(makeNode("C"), 3);
    EXPECT_EQ(session.childNames("R1"), (QStringList{"A", "S", "C"}));
    opened[0].onSave(makeNode("T"), 1);
    EXPECT_EQ(session.rootNames(), (QStringList{"T", "R1", "R2"}));
}

}  // namespace

namespace {

// Checks what the editor is opened with, then calls onSaved in place of the user. The title change
// must be undone by a single undo().
TEST(MindmapCommands, EditOpensTheTargetAndItsSaveIsOneStep) {
    std::vector<mindmap_editor::NodeEditorOpening> opened;
    const mindmap_editor::NodeEditorOpener record =
        [&opened](QWidget *, std::shared_ptr<state::Container>,
                  mindmap_editor::NodeEditorOpening opening) -> QCoro::Task<> {
        opened.push_back(std::move(opening));
        co_return;
    };
    CommandSession session(makeEditSpectrum(tree(), idsOf({"R1", "R2"})),
                           {mindmap_editor::openNodeEditorProvider.overrideWithValue(record)});
    session.target("B", "A");
    session.run(QStringLiteral("node.edit"));
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0].spectrumId, 7);
    EXPECT_EQ(opened[0].node, session.node("B"));
    EXPECT_EQ(opened[0].initialProblemIndex, 0);
    EXPECT_TRUE(opened[0].loadProblems);

    // The session hands out const nodes, so the edit is made on a copy. The copy keeps B's id, and
    // it is by that id that A's child list shows the new title afterwards.
    auto edited = std::make_shared<ServerNode>(*session.node("B"));
    edited->title = QStringLiteral("B2");
    opened[0].onSaved(edited, {}, {});
    EXPECT_EQ(session.childNames("A"), QStringList{"B2"});
    session.notifier().undo();
    EXPECT_EQ(session.childNames("A"), QStringList{"B"});
}

}  // namespace

namespace {

// The enabling test sees just the target's parent, while the command itself looks the node up in
// the map. A without a given parent passes the first check, and run() asserts that it does, but no
// sheet opens because A hangs under R1. R1 has no parent, so its sheet opens.
TEST(MindmapCommands, AddParentOpensOnlyForANodeWithoutParentsInTheMap) {
    std::vector<QString> opened;
    const mindmap_editor::AddParentNodeSheetOpener record =
        [&opened](QWidget *, std::shared_ptr<state::Container>,
                  ConstNodePtr node) -> QCoro::Task<> {
        opened.push_back(node->title);
        co_return;
    };
    CommandSession session(
        makeEditSpectrum(tree(), idsOf({"R1", "R2"})),
        {mindmap_editor::addParentNodeSheetOpenerProvider.overrideWithValue(record)});
    session.target("A");  // no parent given, but A hangs under R1
    session.run(QStringLiteral("node.addParent"));
    EXPECT_TRUE(opened.empty());
    session.target("R1");
    session.run(QStringLiteral("node.addParent"));
    EXPECT_EQ(opened, std::vector<QString>{QStringLiteral("R1")});
}

}  // namespace
