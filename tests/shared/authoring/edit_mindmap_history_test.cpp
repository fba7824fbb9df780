// The edit state, its history and flags, the root-order rule and the editor configuration.

#include "edit_mindmap_session.h"
#include "services/config/route_providers.h"
#include "shared/authoring/model/mindmap_editor_config.h"

#include <gtest/gtest.h>

namespace edit_mindmap_test {
namespace {

// A root A with children B and C, a second root D.
EditSpectrumPtr smallMap() {
    // Returns a new map on each call, so a test may change its own, as one does by clearing the
    // spectrum. The root order is given explicitly, which makes it authoritative from the start.
    return makeEditSpectrum(
        {makeNode("A", {"B", "C"}), makeNode("B"), makeNode("C"), makeNode("D")},
        idsOf({"A", "D"}));
}

// The four flags as one value, so a row can state them together. The order is positional: {true,
// false, true, false} reads as synced, not saved locally, editor dirty, not synced with the
// server.
struct Flags {
    bool synced, localSaved, editorDirty, remoteSynced;
    friend bool operator==(const Flags &, const Flags &) = default;
};

// The order must follow the members of Flags. All four are bool, so a swapped pair would compile
// and compare the wrong flags.
Flags flagsOf(const EditMindmapState &state) {
    return {state.synced(), state.localSaved(), state.editorDirty(), state.remoteSynced()};
}

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of Flags.
// A failed comparison then names each flag.
void PrintTo(const Flags &flags, std::ostream *out) {
    *out << "synced " << flags.synced << " localSaved " << flags.localSaved << " editorDirty "
         << flags.editorDirty << " remoteSynced " << flags.remoteSynced;
}

// A load gives one history entry at index 0. There is nothing before or after it, so neither undo
// nor redo is possible, and all sync flags describe a clean map.
TEST(EditMindmapBuild, TheFirstStateIsOneSyncedEntryOfTheLoadedSpectrum) {
    Session session(smallMap());
    ASSERT_TRUE(session.value().hasData());
    const auto &state = session.state();
    EXPECT_EQ(state.historyLength(), 1);
    EXPECT_FALSE(state.canUndo());
    EXPECT_FALSE(state.canRedo());
    EXPECT_FALSE(state.onloading());
    EXPECT_EQ(flagsOf(state), (Flags{true, true, false, true}));
    EXPECT_TRUE(state.historyBaseRemoteSynced());
    EXPECT_TRUE(state.history().rootOrderAuthoritative);
    EXPECT_EQ(session.rootNames(), (QStringList{"A", "D"}));
    EXPECT_TRUE(state.history().dirtyNodeIds.empty());
    EXPECT_EQ(state.spectrum()->nodes.size(), 4);
    EXPECT_EQ(state.spectrum()->spectrumVersion, 3);
    // The flows are present and empty, which is a different state from absent.
    ASSERT_TRUE(state.spectrum()->solutionFlows.has_value());
    EXPECT_TRUE(state.spectrum()->solutionFlows->isEmpty());
    EXPECT_EQ(session.notifier().historyManager().historyIndex(), 0);
}

// The stored order stays empty and the index works out the roots by itself: B is a child of A and
// drops out, leaving A and C.
TEST(EditMindmapBuild, AnEmptyRootOrderIsNotAuthoritativeAndParentlessNodesServeAsRoots) {
    Session session(makeEditSpectrum({makeNode("A", {"B"}), makeNode("B"), makeNode("C")}, {}));
    EXPECT_FALSE(session.history().rootOrderAuthoritative);
    EXPECT_TRUE(session.history().rootOrder.isEmpty());
    QStringList roots;
    for (const auto &node : session.state().index().getRoot())
        roots.push_back(node->title);
    EXPECT_EQ(roots, (QStringList{"A", "C"}));
}

// Every root deleted into the bin, the map is stored with an empty root order: opened again, the
// bin's nodes stay out of the tree, also once the author adds a node.
TEST(EditMindmapBuild, AnEmptyRootOrderNeverMakesRootsOfTheBinsNodes) {
    struct Row {
        const char *name;
        // The titles of the nodes put into the recycle bin before the map is loaded.
        QStringList bin;
        QStringList roots;
    };
    // With A and C in the bin no root is left, because B still hangs under A and does not move up.
    // With C alone in the bin, A remains.
    for (const Row &row : {Row{"every root in the bin", {"A", "C"}, {}},
                           Row{"one of two in the bin", {"C"}, {"A"}}}) {
        SCOPED_TRACE(row.name);
        auto map = makeEditSpectrum({makeNode("A", {"B"}), makeNode("B"), makeNode("C")}, {});
        map->removedNodes = idsOf(row.bin);
        Session session(map);
        EXPECT_EQ(session.rootNames(), row.roots);
        // Position 1 is the front of the list, so N is expected before the roots that were there.
        // This first change must not bring the bin's nodes back.
        session.notifier().addNode(makeNode("N"), 1);
        EXPECT_EQ(session.rootNames(), QStringList{"N"} + row.roots);
        // Reads the roots a second time through the index, so the stored order and the tree that
        // is drawn cannot drift apart.
        QStringList drawn;
        for (const auto &node : session.state().index().getRoot())
            drawn.push_back(node->title);
        EXPECT_EQ(drawn, QStringList{"N"} + row.roots);
    }
}

// A loaded map without a spectrum and a missing map both end in the error state. Editing then
// throws a StateError, as there is no state to change.
TEST(EditMindmapBuild, ALoadWithoutSpectrumOrAFailedLoadIsAnErrorState) {
    auto withoutSpectrum = smallMap();
    withoutSpectrum->spectrum = nullptr;
    Session empty(withoutSpectrum);
    EXPECT_TRUE(empty.value().hasError());
    EXPECT_THROW(empty.notifier().addNode(makeNode("X"), 1), state::StateError);

    Session failed(nullptr);
    EXPECT_TRUE(failed.value().hasError());
}

TEST(EditMindmapBuild, ARebuildKeepsParentOverridesAndStartsANewHistory) {
    Session session(smallMap());
    auto &notifier = session.notifier();
    // Sets the override through an ordinary history step. With the first entry and the node added
    // below, that makes the length of 3 asserted next.
    notifier.applyHistoryPatch([](const EditMindmapState &) {
        HistoryPatch patch;
        patch.parentOverrides = ParentOverrides{}.insert(idOf("B"), idOf("A"));
        return std::optional<HistoryPatch>(patch);
    });
    notifier.addNode(makeNode("E"), 1);
    ASSERT_EQ(session.state().historyLength(), 3);

    // The reload drops the three entries for a single new one, and E goes with them. The override
    // from B to A is carried into the new history.
    session.reload(smallMap());
    ASSERT_TRUE(session.value().hasData());
    EXPECT_EQ(session.state().historyLength(), 1);
    // find returns a pointer that is null for an unknown id, hence the assertion before it is
    // read.
    const QUuid *kept = session.history().parentOverrides.find(idOf("B"));
    ASSERT_NE(kept, nullptr);
    EXPECT_EQ(*kept, idOf("A"));
    EXPECT_FALSE(session.state().nodeById(idOf("E")));
}

// The rows are one continuous story on a single session: each starts from the flags and the
// history position that the row before left. Reordering or removing a row changes what the later
// ones mean.
TEST(EditMindmapFlags, TheFlagsAfterEachKindOfEvent) {
    Session session(smallMap());
    auto &notifier = session.notifier();
    // A random name gives each step a node of its own, so repeated steps do not collide.
    const auto step = [&] { notifier.addNode(makeNode(QUuid::createUuid().toString()), 1); };
    const struct Row {
        const char *event;
        std::function<void()> act;
        Flags expected;
    } rows[] = {
        {"a mutation", step, {false, false, true, false}},
        {"markLocalSaved keeps synced and remoteSynced",
         [&] { notifier.markLocalSaved(); },
         {false, true, false, false}},
        {"markEditorDirty",
         [&] { notifier.markEditorDirty(QStringLiteral("editor")); },
         {false, false, true, false}},
        {"undo back to the base", [&] { notifier.undo(); }, {true, true, false, true}},
        {"markEditorDirty at the base",
         [&] { notifier.markEditorDirty(QStringLiteral("editor")); },
         {true, false, true, false}},
        {"redo", [&] { notifier.redo(); }, {false, false, true, false}},
        {"reset to a base the server does not hold",
         [&] {
             // Makes the current entry the sole base. The position counts as synced and saved, but
             // the false argument says the server does not hold it, so remoteSynced stays off.
             notifier.resetHistory({session.state().historyPtr()}, session.state().spectrum(),
                                   false, {});
         },
         {true, true, false, false}},
        {"a reset to two entries at position 1, as after an injected draft",
         [&] {
             // The same entry twice, with the position on the second. Being off the base is enough
             // to count as unsaved, although the two entries have equal content.
             const auto now = session.state().historyPtr();
             notifier.resetHistory({now, now}, session.state().spectrum(), false, {}, 1, false);
         },
         {false, false, true, false}},
        {"reset to a synced base",
         [&] {
             notifier.resetHistory({session.state().historyPtr()}, session.state().spectrum(), true,
                                   {}, 0, true);
         },
         {true, true, false, true}},
    };
    for (const auto &row : rows) {
        row.act();
        EXPECT_EQ(flagsOf(session.state()), row.expected) << row.event;
    }
    // Reads the state left by the last row of the table, so that row has to stay last.
    EXPECT_TRUE(session.state().onloading());
}

// An open editor marks the map in the name of its session and takes the mark back when it
// closes without committing: the flags are then what the map alone gives, before the first mark
// or as a commit or a local save since then left them. Another editor's mark still stands.
TEST(EditMindmapFlags, AnEditorsWithdrawnMarkLeavesTheFlagsTheMapGives) {
    // The flags of a map just loaded, which a withdrawal must bring back if nothing else happened.
    const Flags clean{true, true, false, true};
    const Flags unsaved{false, false, true, false};
    // The result of a step followed by a local save: the map is safe on this device, but the
    // history is away from the synced base.
    const Flags savedNotSynced{false, true, false, false};
    // A mark moves no history, so synced stays true at the base. The other three flags turn to
    // their unsaved values.
    const Flags markedAtTheBase{true, false, true, false};
    // The steps are plain data, so each row can list them in order and the loop below turns them
    // into calls.
    enum class Act { markA, markB, withdrawA, withdrawB, step, undo, save, syncReset };
    const struct Row {
        const char *name;
        std::vector<Act> acts;
        Flags expected;
    } rows[] = {
        {"marked and withdrawn on a synced map", {Act::markA, Act::withdrawA}, clean},
        {"marked and withdrawn on an unsaved map",
         {Act::step, Act::markA, Act::withdrawA},
         unsaved},
        {"marked and withdrawn on a saved, unsynced map",
         {Act::step, Act::save, Act::markA, Act::withdrawA},
         savedNotSynced},
        {"another editor's mark stands", {Act::markA, Act::markB, Act::withdrawA}, markedAtTheBase},
        {"the last editor's withdrawal clears",
         {Act::markA, Act::markB, Act::withdrawA, Act::withdrawB},
         clean},
        {"the first editor marked before the second",
         {Act::markB, Act::markA, Act::withdrawA},
         markedAtTheBase},
        {"a commit made meanwhile stays", {Act::markA, Act::step, Act::withdrawA}, unsaved},
        {"a commit undone meanwhile", {Act::markA, Act::step, Act::undo, Act::withdrawA}, clean},
        {"a local save of the unchanged map meanwhile",
         {Act::markA, Act::save, Act::withdrawA},
         clean},
        {"a commit saved meanwhile",
         {Act::markA, Act::step, Act::save, Act::withdrawA},
         savedNotSynced},
        {"a sync meanwhile", {Act::markA, Act::step, Act::syncReset, Act::withdrawA}, clean},
        {"a session that never marked takes nothing back",
         {Act::markA, Act::withdrawB},
         markedAtTheBase},
        {"a second withdrawal after a new mark",
         {Act::markA, Act::withdrawA, Act::markB, Act::withdrawA},
         markedAtTheBase},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        // A new session for each row, so marks and history from one row cannot reach the next.
        Session session(smallMap());
        auto &notifier = session.notifier();
        for (const Act act : row.acts) {
            switch (act) {
            case Act::markA:
                notifier.markEditorDirty(QStringLiteral("a"));
                break;
            case Act::markB:
                notifier.markEditorDirty(QStringLiteral("b"));
                break;
            case Act::withdrawA:
                // Withdrawing under a name that has no mark does nothing. In the last row a marks
                // and withdraws, b marks, and a withdraws again: the mark of b must remain.
                notifier.withdrawEditorDirty(QStringLiteral("a"));
                break;
            case Act::withdrawB:
                notifier.withdrawEditorDirty(QStringLiteral("b"));
                break;
            case Act::step:
                // A commit while a mark is held. After the withdrawal the flags come from this
                // commit and not from the moment before the mark, so the map stays unsaved.
                notifier.addNode(makeNode(QUuid::createUuid().toString()), 1);
                break;
            case Act::undo:
                notifier.undo();
                break;
            case Act::save:
                // Saving an unchanged map under a mark and then withdrawing must give the clean
                // flags again, with remoteSynced back to true.
                notifier.markLocalSaved();
                break;
            case Act::syncReset:
                // Stands for a finished sync: the current entry becomes the base and the server is
                // said to hold it.
                notifier.resetHistory({session.state().historyPtr()}, session.state().spectrum(),
                                      true, {}, 0, false);
                break;
            }
        }
        EXPECT_EQ(flagsOf(session.state()), row.expected);
    }
}

// A reloaded session starts without the marks of the editors of the one before: their
// withdrawal takes back nothing of the new one's.
TEST(EditMindmapFlags, AReloadForgetsTheMarksOfEarlierEditors) {
    Session session(smallMap());
    auto &notifier = session.notifier();
    notifier.markEditorDirty(QStringLiteral("earlier"));
    session.reload(smallMap());
    // The mark of the earlier editor is already gone here, before anyone has withdrawn it.
    ASSERT_EQ(flagsOf(session.state()), (Flags{true, true, false, true}));
    notifier.markEditorDirty(QStringLiteral("later"));
    notifier.withdrawEditorDirty(QStringLiteral("earlier"));
    EXPECT_EQ(flagsOf(session.state()), (Flags{true, false, true, false}));
    notifier.withdrawEditorDirty(QStringLiteral("later"));
    EXPECT_EQ(flagsOf(session.state()), (Flags{true, true, false, true}));
}

// Undo and redo without a target must not publish, since listeners would be told of a change that
// did not happen. A real step publishes exactly once.
TEST(EditMindmapFlags, UndoAtTheBaseAndRedoAtTheEndPublishNothing) {
    Session session(smallMap());
    auto &notifier = session.notifier();
    const int before = session.publishes();
    notifier.undo();
    EXPECT_EQ(session.publishes(), before);
    notifier.addNode(makeNode("E"), 1);
    const int afterStep = session.publishes();
    EXPECT_EQ(afterStep, before + 1);
    notifier.redo();
    EXPECT_EQ(session.publishes(), afterStep);
}

// Four steps give 5 entries and two undos go back to index 2, the entry with E1 and E2. Adding F
// cuts off the two entries after it and appends one, which gives 4.
TEST(EditMindmapFlags, AStepInTheMiddleDropsTheRedoTail) {
    Session session(smallMap());
    auto &notifier = session.notifier();
    for (const char *name : {"E1", "E2", "E3", "E4"})
        notifier.addNode(makeNode(name), 1);
    ASSERT_EQ(session.state().historyLength(), 5);
    notifier.undo();
    notifier.undo();
    ASSERT_EQ(notifier.historyManager().historyIndex(), 2);
    notifier.addNode(makeNode("F"), 1);
    EXPECT_EQ(session.state().historyLength(), 4);
    EXPECT_FALSE(session.state().canRedo());
    EXPECT_TRUE(session.state().canUndo());
    // Each node is added at position 1, so the newest comes first. E3 and E4 are gone with the
    // dropped entries.
    EXPECT_EQ(session.rootNames(), (QStringList{"F", "E2", "E1", "A", "D"}));
}

// A builder that returns no patch refuses the step. The history entry stays the same object, and
// not merely an equal one.
TEST(EditMindmapFlags, ARefusedStepChangesNothing) {
    Session session(smallMap());
    const int before = session.publishes();
    const auto history = session.state().historyPtr();
    EXPECT_FALSE(session.notifier().applyHistoryPatch(
        [](const EditMindmapState &) { return std::optional<HistoryPatch>(); }));
    EXPECT_EQ(session.publishes(), before);
    EXPECT_EQ(session.state().historyPtr(), history);
}

TEST(EditMindmapFlags, FlagOnlyChangesKeepTheBuiltIndex) {
    Session session(smallMap());
    const auto &first = session.state().index();
    session.notifier().markEditorDirty(QStringLiteral("editor"));
    EXPECT_TRUE(session.state().indexBuilt());
    // Compares addresses, since an index built anew would have equal content and pass a comparison
    // by value.
    EXPECT_EQ(&session.state().index().nodeMap(), &first.nodeMap());
    session.notifier().addNode(makeNode("E"), 1);
    // After a change of the nodes the index is built when it is next asked for, not by the step
    // itself.
    EXPECT_FALSE(session.state().indexBuilt());
}

// A change of title keeps every parent and child link, so the next index can reuse the tree and
// replace the one record.
TEST(EditMindmapFlags, AnEditKeepingTheTreeSwapsItsRecordIntoTheLastIndex) {
    Session session(smallMap());
    // A copy and not a reference, because it is compared with the later indexes after the state
    // has moved on.
    const mindmap::MindmapIndex first = session.state().index();
    // Edits a copy of the node. The original belongs to the earlier history entry, and undo has to
    // bring it back unchanged.
    auto renamed = std::make_shared<protocol::ServerNode>(*session.state().nodeById(idOf("B")));
    renamed->title = QStringLiteral("B2");
    session.notifier().editContent(renamed);
    const mindmap::MindmapIndex &second = session.state().index();
    EXPECT_EQ(second.nodeMap().value(idOf("B")), renamed);
    // The children of A must lead to the new record too; replacing it in the node map alone would
    // leave the old title in the tree.
    EXPECT_EQ(second.getChildren(*second.nodeMap().value(idOf("A"))).first(), renamed);
    // Sharing the storage shows that the relations were taken over and not computed a second time.
    EXPECT_TRUE(second.childRelationsMap().isSharedWith(first.childRelationsMap()));

    // Undone, the tree is the same again and the first record is back in every lookup.
    session.notifier().undo();
    const mindmap::MindmapIndex &third = session.state().index();
    EXPECT_EQ(third.nodeMap().value(idOf("B")), first.nodeMap().value(idOf("B")));
    EXPECT_EQ(third.getChildren(*third.nodeMap().value(idOf("A"))).first()->title, "B");
    // A new child changes the tree: indexed anew, with the child.
    session.notifier().addNode(makeNode("E"), 1);
    EXPECT_TRUE(session.state().index().nodeMap().contains(idOf("E")));
}

// A notifier that was never built has no history manager and says so, and a manager refuses to be
// reset to no entries, because it would have no current one.
TEST(HistoryErrors, TheTwoStateErrorsAndTheirTexts) {
    EditMindmapNotifier notifier;
    try {
        notifier.historyManager();
        FAIL() << "no error";
    } catch (const state::StateError &error) {
        EXPECT_STREQ(error.what(), "History manager is not initialized");
    }
    MindmapHistoryManager manager({std::make_shared<History>()});
    try {
        manager.resetWith({}, 0);
        FAIL() << "no error";
    } catch (const state::StateError &error) {
        EXPECT_STREQ(error.what(), "History stack cannot be empty");
    }
    // Without entries there is no valid position, and -1 stands for that.
    EXPECT_EQ(MindmapHistoryManager().historyIndex(), -1);
}

// Three entries allow the positions 0 to 2, so 7 becomes 2 and -3 becomes 0. Only position 0 is
// the base, and redo is possible below 2.
TEST(HistoryManager, ResetAndJumpClampThePosition) {
    const auto entry = [] { return std::make_shared<History>(); };
    MindmapHistoryManager manager({entry()});
    const struct Row {
        int requested;
        int expected;
    } rows[] = {{7, 2}, {-3, 0}, {1, 1}};
    for (const auto &row : rows) {
        const auto result = manager.resetWith({entry(), entry(), entry()}, row.requested);
        EXPECT_EQ(manager.historyIndex(), row.expected) << row.requested;
        EXPECT_EQ(result.isAtBase, row.expected == 0);
        EXPECT_EQ(result.canRedo, row.expected < 2);
        // The requests become 17, 7 and 11, all past the end, so every jump lands on the last
        // entry.
        EXPECT_EQ(manager.jumpTo(row.requested + 10).history, manager.histories()[2]);
    }
}

// Snapshots built by the manager from patches, to check the root-order rule.
struct RootRow {
    const char *name;
    QList<QUuid> startRoots;
    bool startAuthoritative;
    // No value means that the patch leaves the order alone. An empty list is a value and sets the
    // order to empty.
    std::optional<QList<QUuid>> patchRoots;
    QList<QUuid> expectedRoots;
    bool expectedAuthoritative;
};

TEST(RootOrderRule, SnapshotsSanitiseAndKeepTheAuthoritativeFlag) {
    // A over B; C alone; R in the recycle bin but still in the list.
    const auto nodes = NodeSequence::fromNodes(QList<std::shared_ptr<ServerNode>>{
        makeNode("A", {"B"}), makeNode("B"), makeNode("C"), makeNode("R")});
    // An id that belongs to no node of the map, used to show that unknown ids are dropped.
    const QUuid gone = idOf("gone");
    // In the first row B is left out because A holds it. In the third C, C, gone, A becomes C, A:
    // the first occurrence keeps its place. The last row keeps B although it has a parent, so only
    // unknown and repeated ids are removed from a given order.
    const RootRow rows[] = {
        {"a non-authoritative empty order takes the parentless nodes, bin included",
         {},
         false,
         std::nullopt,
         idsOf({"A", "C", "R"}),
         true},
        {"an authoritative empty order stays empty", {}, true, std::nullopt, {}, true},
        {"duplicates and unknown ids are dropped",
         {idOf("C"), idOf("C"), gone, idOf("A")},
         true,
         std::nullopt,
         idsOf({"C", "A"}),
         true},
        {"a patch root order is authoritative even when empty",
         {},
         false,
         QList<QUuid>{},
         {},
         true},
        {"a patch root order is sanitised", idsOf({"A"}), false, QList<QUuid>{gone, idOf("B")},
         idsOf({"B"}), true},
    };
    for (const auto &row : rows) {
        auto start = std::make_shared<History>();
        start->nodes = nodes;
        start->rootOrder = row.startRoots;
        start->rootOrderAuthoritative = row.startAuthoritative;
        HistoryPatch patch;
        patch.rootOrder = row.patchRoots;
        // Builds a new entry from the old one and the patch, without a manager or a session.
        const auto next = MindmapHistoryManager::buildSnapshot(*start, patch);
        EXPECT_EQ(next->rootOrder, row.expectedRoots) << row.name;
        EXPECT_EQ(next->rootOrderAuthoritative, row.expectedAuthoritative) << row.name;
        // A later step without a root order keeps the flag.
        const auto later = MindmapHistoryManager::buildSnapshot(*next, HistoryPatch{});
        EXPECT_EQ(later->rootOrderAuthoritative, row.expectedAuthoritative) << row.name;
    }
}

// The fallback applies only when nothing valid is left. The unknown x gives an empty list without
// it and the parentless A and C with it, while B, B still yields B and needs no fallback.
TEST(RootOrderRule, TheTreeServiceSanitiserWithAndWithoutFallback) {
    const MindmapTreeService service;
    const auto nodes = NodeSequence::fromNodes(
        QList<std::shared_ptr<ServerNode>>{makeNode("A", {"B"}), makeNode("B"), makeNode("C")});
    EXPECT_EQ(service.sanitizeRootOrder(nodes, {idOf("x")}, false), QList<QUuid>{});
    EXPECT_EQ(service.sanitizeRootOrder(nodes, {idOf("x")}, true), idsOf({"A", "C"}));
    EXPECT_EQ(service.sanitizeRootOrder(nodes, idsOf({"B", "B"}), true), idsOf({"B"}));
}

// The patch leaves out what the cut did not touch. An order that is included would be taken as
// authoritative, so it may appear only when the removal really changed it.
TEST(HistoryPatches, RemovalPatchesCarryTheRootOrderOnlyWhenTheCutChangedIt) {
    EditMindmapNotifier notifier;
    BranchRemovalPlan plan;
    plan.nodes = NodeSequence::fromNodes(QList<std::shared_ptr<ServerNode>>{makeNode("A")});
    plan.rootOrder = idsOf({"A"});
    const auto overrides = ParentOverrides{}.insert(idOf("B"), idOf("A"));
    const struct Row {
        bool rootOrderChanged;
        std::optional<IdList> bin;
    } rows[] = {{true, IdList{}.pushBack(idOf("B"))}, {false, std::nullopt}};
    for (const auto &row : rows) {
        plan.rootOrderChanged = row.rootOrderChanged;
        const auto patch = notifier.buildRemovalPatch(overrides, plan, row.bin);
        ASSERT_TRUE(patch.nodes.has_value());
        // Checks for the plan's own sequence, not for one with equal nodes.
        EXPECT_TRUE(patch.nodes->sameAs(plan.nodes));
        EXPECT_EQ(patch.rootOrder.has_value(), row.rootOrderChanged);
        EXPECT_EQ(patch.removedNodeIds.has_value(), row.bin.has_value());
        ASSERT_TRUE(patch.parentOverrides.has_value());
        EXPECT_TRUE(patch.parentOverrides->sameAs(overrides));
        // The patch names no dirty nodes in either row.
        EXPECT_FALSE(patch.dirtyNodeIds.has_value());
    }
    // Without a patch the call returns false. This notifier has no history manager, so the refusal
    // must come before one is needed.
    EXPECT_FALSE(notifier.applyRecycleMutation(std::nullopt));
}

// The patch is laid over the existing overrides: B moves from A to D, and C, which the patch does
// not mention, stays under A. The old entry keeps its own map, so undo still finds B under A.
TEST(HistoryPatches, ParentOverridesMergeOverTheCurrentMap) {
    auto start = std::make_shared<History>();
    start->parentOverrides =
        ParentOverrides{}.insert(idOf("B"), idOf("A")).insert(idOf("C"), idOf("A"));
    HistoryPatch patch;
    patch.parentOverrides = ParentOverrides{}.insert(idOf("B"), idOf("D"));
    const auto next = MindmapHistoryManager::buildSnapshot(*start, patch);
    EXPECT_EQ(next->parentOverrides.size(), 2);
    EXPECT_EQ(*next->parentOverrides.find(idOf("B")), idOf("D"));
    EXPECT_EQ(*next->parentOverrides.find(idOf("C")), idOf("A"));
    EXPECT_EQ(*start->parentOverrides.find(idOf("B")), idOf("A"));
}

TEST(EditMindmapQueries, DirtinessAndSyncStateOfNodes) {
    // S has a content id and N has content without one, so N counts as dirty although nobody
    // edited it in this session.
    auto synced = makeNode("S", {}, {problemWith(idOf("content-s"))});
    auto neverSynced = makeNode("N", {}, {problemWith(std::nullopt, "[{\"insert\":\"x\\n\"}]")});
    Session session(makeEditSpectrum({synced, neverSynced, makeNode("D")}, idsOf({"S", "N", "D"})));
    const auto &state = session.state();
    const auto outsider = makeNode("outsider");
    EXPECT_FALSE(state.isNodeDirty(*synced));
    EXPECT_TRUE(state.isNodeDirty(*neverSynced));
    // A node that is not on the map counts as dirty too.
    EXPECT_TRUE(state.isNodeDirty(*outsider));
    // The flag for an open draft decides before the node's own state does: S is clean and is still
    // shown as an unsaved draft.
    EXPECT_EQ(state.syncVisualStateForNode(*synced, true),
              mindmap::NodeSyncVisualState::unsavedDraft);
    EXPECT_EQ(state.syncVisualStateForNode(*synced, false), mindmap::NodeSyncVisualState::synced);
    EXPECT_EQ(state.syncVisualStateForNode(*outsider, false),
              mindmap::NodeSyncVisualState::savedNotSynced);
    session.notifier().editContent(makeNode("D"));
    // Asks with a newly made node, so the dirty mark is found by id and does not depend on the
    // object that was edited.
    EXPECT_TRUE(session.state().isNodeDirty(*makeNode("D")));
    EXPECT_FALSE(session.state().indexBuilt()) << "the lookups never build the index";
}

// An unknown id leaves no gap and no null entry, and the result follows the order of the request
// and not that of the map.
TEST(EditMindmapQueries, NodesByIdsSkipsUnknownIdsAndKeepsTheOrder) {
    Session session(smallMap());
    QStringList titles;
    for (const auto &node : session.state().nodesByIds(idsOf({"C", "nobody", "A"})))
        titles.push_back(node->title);
    EXPECT_EQ(titles, (QStringList{"C", "A"}));
}

TEST(EditMindmapQueries, SortMetaOfNodesAmongRootsAndParents) {
    // A over B and S; C over S (S has two parents); D a root.
    Session session(makeEditSpectrum({makeNode("A", {"B", "S"}), makeNode("B"),
                                      makeNode("C", {"S"}), makeNode("S"), makeNode("D")},
                                     idsOf({"A", "C", "D"})));
    // The rows only read, so one state serves them all.
    const auto &state = session.state();
    const auto node = [&](const char *name) { return state.nodeById(idOf(name)); };
    const struct Row {
        const char *name;
        const char *node;
        const char *parent;
        // Counted from zero among the siblings; -1 means that no position was found.
        int index;
        // The parent that the result refers to, or null when the position is among the roots or
        // unknown.
        const char *owner;
        int siblings;
    } rows[] = {
        {"a root without parent", "D", nullptr, 2, nullptr, 3},
        {"a child found under its one parent", "B", nullptr, 0, "A", 2},
        {"two parents and not a root", "S", nullptr, -1, nullptr, 0},
        {"the given parent holds it", "S", "C", 0, "C", 1},
        {"a root under a parent that lacks it", "D", "A", 2, nullptr, 3},
        {"nowhere under the given parent", "S", "B", -1, "B", 0},
    };
    for (const auto &row : rows) {
        const auto parent = row.parent ? node(row.parent) : nullptr;
        // A given parent is tried first, then the root order. D under A is not a child of A but is
        // a root, so it gets index 2 of 3 and no parent. S under B is neither, so it gets -1 while
        // B stays the parent with 0 children. S without a given parent has two candidates, and
        // none is chosen.
        const auto meta = state.resolveNodeSortMeta(*node(row.node), parent.get());
        EXPECT_EQ(meta.index, row.index) << row.name;
        EXPECT_EQ(meta.parent ? meta.parent->title : QString(),
                  row.owner ? QString(row.owner) : QString())
            << row.name;
        EXPECT_EQ(meta.siblingCount, row.siblings) << row.name;
    }
}

// Positions count from 1 and start again under each parent: A and D are 1 and 2 among the roots,
// then B and C are 1 and 2 under A.
TEST(EditMindmapQueries, RelationsListRootsThenChildrenParentByParent) {
    Session session(smallMap());
    const auto relations = session.state().relations();
    ASSERT_EQ(relations.size(), 4);
    EXPECT_EQ(relations[0], (mindmap::NodeRelation{idOf("A"), std::nullopt, 1}));
    EXPECT_EQ(relations[1], (mindmap::NodeRelation{idOf("D"), std::nullopt, 2}));
    EXPECT_EQ(relations[2], (mindmap::NodeRelation{idOf("B"), idOf("A"), 1}));
    EXPECT_EQ(relations[3], (mindmap::NodeRelation{idOf("C"), idOf("A"), 2}));
}

TEST(MindmapEditorConfig, TheTwoConstantInstancesAndTheRoutesMode) {
    // Collects the switches in a fixed order, so a whole configuration can be compared or inverted
    // at once.
    const auto flags = [](const MindmapEditorConfig &config) {
        return std::vector<bool>{config.allowTreeEditing,      config.allowProblemEditing,
                                 config.allowPasteBoard,       config.showNodeEditorTools,
                                 config.allowSaveAndSync,      config.showAiDraftEntry,
                                 config.showPresentationEntry, config.showPublishEntry,
                                 config.showPublishErrataEntry};
    };
    EXPECT_EQ(flags(MindmapEditorConfig::editable),
              (std::vector<bool>{true, true, true, true, true, true, true, true, false}));
    // The errata configuration is the exact inverse of the editable one: the errata publishing
    // entry is on and the other eight switches are off. A new switch that is equal in both would
    // break this check.
    auto opposite = flags(MindmapEditorConfig::editable);
    opposite.flip();
    EXPECT_EQ(flags(MindmapEditorConfig::errata), opposite);

    auto container = state::Container::root();
    auto subscription = container->listen(mindmapEditorConfigProvider, [](auto, auto &) {});
    // Compares addresses, since the provider hands out one of the two constant instances and not a
    // copy.
    EXPECT_EQ(container->read(mindmapEditorConfigProvider), &MindmapEditorConfig::editable);
    container->notifier(app::routeMindmapEditorModeProvider).set(app::MindmapEditorMode::errata);
    // The new mode reaches the configuration provider on the next event loop turn, so the reads
    // come after it.
    QCoreApplication::processEvents();
    EXPECT_EQ(container->read(mindmapEditorConfigProvider), &MindmapEditorConfig::errata);
    EXPECT_EQ(container->read(mindmapEditorConfigProvider)->mode, app::MindmapEditorMode::errata);
}

}  // namespace
}  // namespace edit_mindmap_test
