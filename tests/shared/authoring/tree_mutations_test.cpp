// Each tree mutation's step: positions, root order, dirty ids, references, orphaned contents,
// flows by scope, and the links refused through every door.

#include "edit_mindmap_session.h"

#include <gtest/gtest.h>

namespace edit_mindmap_test {
namespace {

// Refused links are checked against this exact text. The same toast covers a child placed under
// its own descendant and a child its parent already holds, so a test that expects it cannot tell
// the two causes apart.
const Toast kCycle{QStringLiteral("非法操作"), QStringLiteral("存在循环引用或重复子节点")};
// Linking a node to itself has a message of its own, so the self check must win over the general
// cycle check, which would also match such a link.
const Toast kSelf{QStringLiteral("非法操作"), QStringLiteral("不可以让节点指向自身")};

// Roots A, D, E; A over B and C; B over F.
EditSpectrumPtr tree() {
    // The id list is the root order, a separate thing from the node list: B, C and F exist as
    // nodes but are left out of it because they hang under a parent.
    return makeEditSpectrum({makeNode("A", {"B", "C"}), makeNode("B", {"F"}), makeNode("C"),
                             makeNode("D"), makeNode("E"), makeNode("F")},
                            idsOf({"A", "D", "E"}));
}

// Looks the node up in the state as it is at the moment of the call, and gives null for a name
// without a node. A step puts a new record in place of each node it changes, so a pointer taken
// earlier may show the node as it was before that step.
ConstNodePtr live(Session &session, const char *name) {
    return session.state().nodeById(idOf(name));
}

// Builds a flow for one scope, which is the pair of kind and reference id. No id is set on the
// flow here, so tests that care about ids compare against the stored object instead of a fixed
// value.
std::shared_ptr<protocol::SolutionFlow>
flow(const QString &scope, const QString &segmentKey = {},
     protocol::SolutionFlowScopeKind kind = protocol::SolutionFlowScopeKind::problem) {
    auto result = std::make_shared<protocol::SolutionFlow>();
    result->scopeKind = kind;
    result->scopeRefId = scope;
    // Without a key the flow has no segments. With one, the key serves as both the segment's id
    // source and its stepKey, so a test can tell an old payload from a new one by that key.
    if (!segmentKey.isEmpty()) {
        auto segment = std::make_shared<protocol::SolutionSegment>();
        segment->id = idOf(segmentKey);
        segment->stepKey = segmentKey;
        result->segments.push_back(segment);
    }
    return result;
}

TEST(TreeMutations, AddNodePutsANewRootAtItsPlace) {
    Session session(tree());
    auto node = makeNode("N", {}, {problemWith(idOf("cn"), stemReferring({"C"}))});
    // Root positions count from 1 here: position 2 puts N between A and D. Only N becomes dirty,
    // although D and E shift by one place.
    session.notifier().addNode(node, 2);
    EXPECT_EQ(session.rootNames(), (QStringList{"A", "N", "D", "E"}));
    EXPECT_EQ(session.dirtyNames(), (QStringList{"N"}));
    // The reference record comes from the problem's stem, which mentions C; adding the node is
    // enough to create it, with no separate call.
    ASSERT_EQ(session.history().problemContentNodeRefs.size(), 1);
    EXPECT_EQ(session.history().problemContentNodeRefs[0]->refedNodeId, idOf("C"));
}

// Each row adds or moves one child under A. Positions count from 1, and one past the end, such as
// 9 with two children, means last.
TEST(TreeMutations, AddChildContentPlacesMovesAndTakesRootsOut) {
    const struct Row {
        const char *name;
        const char *child;
        int position;
        QStringList children;
        QStringList roots;
    } rows[] = {
        {"a position beyond the end appends", "N", 9, {"B", "C", "N"}, {"A", "D", "E"}},
        {"position 1 inserts first", "N", 1, {"N", "B", "C"}, {"A", "D", "E"}},
        {"a root leaves the root order", "D", 2, {"B", "D", "C"}, {"A", "E"}},
        {"a child already there moves", "C", 1, {"C", "B"}, {"A", "D", "E"}},
    };
    for (const auto &row : rows) {
        Session session(tree());
        // N has no node in the tree, so the lookup gives null and a fresh node is made; D and C
        // are passed as the live records, which makes those rows moves.
        const auto child =
            live(session, row.child) ? live(session, row.child) : ConstNodePtr(makeNode(row.child));
        session.notifier().addChildContent(row.position, child, live(session, "A"));
        EXPECT_EQ(session.childNames("A"), row.children) << row.name;
        EXPECT_EQ(session.rootNames(), row.roots) << row.name;
        // Both ends of the link are dirty, child first and parent second, and the order is part of
        // the check.
        EXPECT_EQ(session.dirtyNames(), (QStringList{row.child, "A"})) << row.name;
        // The starting state counts as one history entry, so 2 means that taking D out of the
        // roots and placing it under A are a single step.
        EXPECT_EQ(session.state().historyLength(), 2) << row.name;
        EXPECT_TRUE(session.toasts().isEmpty()) << row.name;
    }
}

TEST(TreeMutations, LinksThatWouldCloseACycleAreRefusedThroughEveryDoor) {
    // Each row tries one bad link through one entry point. Mind the argument order: linkNode takes
    // the parent first, while addChildContent takes the position, then the child, then the parent.
    const struct Row {
        const char *name;
        std::function<void(Session &)> act;
        Toast toast;
    } rows[] = {
        {"linkNode under its own descendant",
         [](Session &s) { s.notifier().linkNode(live(s, "F"), live(s, "A"), {}, 1); }, kCycle},
        {"linkNode under itself",
         [](Session &s) { s.notifier().linkNode(live(s, "A"), live(s, "A"), {}, 1); }, kSelf},
        {"linkNode under a parent that has it",
         [](Session &s) { s.notifier().linkNode(live(s, "A"), live(s, "C"), {}, 1); }, kCycle},
        {"addChildContent under its own descendant",
         [](Session &s) { s.notifier().addChildContent(1, live(s, "A"), live(s, "F")); }, kCycle},
        {"addChildContent under itself",
         [](Session &s) { s.notifier().addChildContent(1, live(s, "B"), live(s, "B")); }, kSelf},
        {"applyChildLinks",
         [](Session &s) {
             s.notifier().applyChildLinks({{live(s, "B"), live(s, "A"), 1}});
         },
         kCycle},
    };
    for (const auto &row : rows) {
        Session session(tree());
        // The pointer itself is kept, not a copy, so the check below fails even if a refusal
        // stores an equal but new history object.
        const auto before = session.state().historyPtr();
        const int publishes = session.publishes();
        row.act(session);
        EXPECT_EQ(session.toasts(), QList<Toast>{row.toast}) << row.name;
        EXPECT_EQ(session.state().historyPtr(), before) << row.name;
        // A refusal must not publish either, and the state must still count as synced: apart from
        // the toast, nothing may show that a link was tried.
        EXPECT_EQ(session.publishes(), publishes) << row.name;
        EXPECT_TRUE(session.state().synced()) << row.name;
    }
}

TEST(TreeMutations, LinkNodeAttachesWithoutMarkingAnythingDirty) {
    Session session(tree());
    // D was a root, so linking it under C also takes it out of the root order. Unlike
    // addChildContent, this leaves both nodes out of the dirty ids.
    session.notifier().linkNode(live(session, "C"), live(session, "D"), {}, 1);
    EXPECT_EQ(session.childNames("C"), (QStringList{"D"}));
    EXPECT_EQ(session.rootNames(), (QStringList{"A", "E"}));
    EXPECT_TRUE(session.history().dirtyNodeIds.empty());
    // A null parent means the root order, and position 1 puts the new node ahead of A. The dirty
    // ids are read before this call, so the test says nothing about whether N becomes dirty.
    session.notifier().linkNode(nullptr, makeNode("N"), {}, 1);
    EXPECT_EQ(session.rootNames(), (QStringList{"N", "A", "E"}));
}

TEST(TreeMutations, AddParentContentTakesTheChildsRootPlace) {
    auto map = makeEditSpectrum({makeNode("R1"), makeNode("R2"), makeNode("R3"), makeNode("R4")},
                                idsOf({"R1", "R2", "R3", "R4"}));
    Session session(map);
    // The relation holds the child, its parent (none for a root) and its position. R3 is the third
    // root, so P takes place 3 and R3 moves under it.
    session.notifier().addParentContent(makeNode("P"), live(session, "R3"),
                                        {idOf("R3"), std::nullopt, 3});
    EXPECT_EQ(session.rootNames(), (QStringList{"R1", "R2", "P", "R4"}));
    EXPECT_EQ(session.childNames("P"), (QStringList{"R3"}));
    EXPECT_EQ(session.dirtyNames(), (QStringList{"P", "R3"}));

    // A child under another parent keeps it; the new parent goes to the relation's place.
    Session nested(tree());
    // C is A's second child, and that 2 is used as a root position for P, which therefore lands
    // between A and D rather than inside A.
    nested.notifier().addParentContent(makeNode("P"), live(nested, "C"), {idOf("C"), idOf("A"), 2});
    EXPECT_EQ(nested.rootNames(), (QStringList{"A", "P", "D", "E"}));
    EXPECT_EQ(nested.childNames("A"), (QStringList{"B", "C"}));
}

TEST(TreeMutations, ChangeRelationIndexMovesAmongRootsAndSiblings) {
    // Here 0 asks for the front, unlike the other mutations, whose first place is 1. A position
    // past the end means last: A moved to 9 gives D, E, A.
    const struct Row {
        const char *name;
        const char *node;
        const char *parent;
        int position;
        QStringList roots;
        QStringList childrenOfA;
    } rows[] = {
        {"a root to the front", "E", nullptr, 0, {"E", "A", "D"}, {"B", "C"}},
        {"a root beyond the end", "A", nullptr, 9, {"D", "E", "A"}, {"B", "C"}},
        {"a child to the front", "C", "A", 0, {"A", "D", "E"}, {"C", "B"}},
        {"a child beyond the end", "B", "A", 5, {"A", "D", "E"}, {"C", "B"}},
        {"a child the parent lacks", "D", "A", 0, {"A", "D", "E"}, {"B", "C"}},
    };
    for (const auto &row : rows) {
        Session session(tree());
        // The parent decides which list is reordered: null picks the root order, otherwise that
        // parent's children.
        session.notifier().changeRelationIndex(row.position, idOf(row.node),
                                               row.parent ? live(session, row.parent) : nullptr);
        EXPECT_EQ(session.rootNames(), row.roots) << row.name;
        EXPECT_EQ(session.childNames("A"), row.childrenOfA) << row.name;
        EXPECT_TRUE(session.history().dirtyNodeIds.empty()) << row.name;
        // This holds for the last row too: D is not a child of A, so no order changes, yet the
        // call still adds a history entry.
        EXPECT_EQ(session.state().historyLength(), 2) << row.name;
    }
}

TEST(TreeMutations, EditContentKeepsTheTreeAndTracksOrphanedContents) {
    auto map =
        makeEditSpectrum({makeNode("A", {"B"}, {problemWith(idOf("c1")), problemWith(idOf("c2"))}),
                          makeNode("B", {}, {problemWith(idOf("c3"))})},
                         idsOf({"A"}));
    Session session(map);
    auto &notifier = session.notifier();
    // The editor's copy carries stale children and drops c1.
    auto edited = makeNode("A", {}, {problemWith(idOf("c2"))});
    edited->title = QStringLiteral("A2");
    notifier.editContent(edited);
    // The edited copy has no children, but the live ones stay. An editor can therefore save
    // content without undoing links made while it was open.
    EXPECT_EQ(session.state().nodeById(idOf("A"))->childrenIds, idsOf({"B"}));
    EXPECT_EQ(session.state().nodeById(idOf("A"))->title, QStringLiteral("A2"));
    // The id container is turned into a plain list so that its order can be compared as well as
    // its members.
    EXPECT_EQ(session.history().removedProblemContentIds.to<QList<QUuid>>(),
              QList<QUuid>{idOf("c1")});
    // The name is read from the updated title, which is why A shows up as A2.
    EXPECT_EQ(session.dirtyNames(), (QStringList{"A2"}));

    // Dropping c3, which no other node uses, adds it after c1.
    notifier.editContent(makeNode("B", {}, {}));
    EXPECT_EQ(session.history().removedProblemContentIds.to<QList<QUuid>>(),
              (QList<QUuid>{idOf("c1"), idOf("c3")}));

    // Using c1 again takes it out.
    notifier.editContent(makeNode("B", {}, {problemWith(idOf("c1"))}));
    // Only c1 leaves the list; c3 stays, because B's new content does not bring it back.
    EXPECT_EQ(session.history().removedProblemContentIds.to<QList<QUuid>>(),
              QList<QUuid>{idOf("c3")});

    // A content still used elsewhere is not orphaned.
    notifier.editContent(makeNode("B", {}, {problemWith(idOf("c2"))}));
    // B was the last user of c1, so swapping it for c2 orphans c1 a second time. It goes to the
    // end, after c3, and not back to its former first place. A still uses c2, so that id stays
    // out.
    EXPECT_EQ(session.history().removedProblemContentIds.to<QList<QUuid>>(),
              (QList<QUuid>{idOf("c3"), idOf("c1")}));
}

TEST(TreeMutations, ApplyTransactionCommitsTheNodeAndEachAcceptedLink) {
    Session session(tree());
    auto node = makeNode("B", {}, {problemWith(idOf("cb"), stemReferring({"C"}))});
    node->title = QStringLiteral("B2");
    auto newChild = makeNode("N");
    // Each link is parent, child and position. The first two name the edited copy of B as parent,
    // not the live record, so the parent has to be matched by id.
    const QList<ChildLinkInfo> links{
        {node, newChild, 1},
        // Refused: A above B would come under B.
        {node, live(session, "A"), 1},
        {live(session, "C"), live(session, "D"), 1},
    };
    session.notifier().applyTransaction(node, links, {flow("cb", "s1")});
    // One refused link gives one toast and does not undo the rest: the content, the other two
    // links and the flow still go in, together as one step.
    EXPECT_EQ(session.toasts(), QList<Toast>{kCycle});
    EXPECT_EQ(session.state().historyLength(), 2);
    EXPECT_EQ(session.state().nodeById(idOf("B"))->title, QStringLiteral("B2"));
    // N takes position 1 ahead of F, although the copy of B passed in has no children at all.
    EXPECT_EQ(session.childNames("B"), (QStringList{"N", "F"})) << "live children kept";
    EXPECT_EQ(session.childNames("C"), (QStringList{"D"}));
    EXPECT_EQ(session.rootNames(), (QStringList{"A", "E"}));
    // The edited node comes first, then the children of the accepted links. C gains D but is not
    // dirty, as with linkNode.
    EXPECT_EQ(session.dirtyNames(), (QStringList{"B2", "N", "D"}));
    EXPECT_EQ(session.history().problemContentNodeRefs.size(), 1);
    ASSERT_EQ(session.history().solutionFlows.size(), 1);
    EXPECT_EQ(session.history().solutionFlows[0]->scopeRefId, QStringLiteral("cb"));
}

// Incoming flows are matched to stored ones by scope: p1 is replaced in its place, p2 is not
// mentioned and stays, and p3 is appended.
TEST(TreeMutations, ApplyTransactionUpsertsFlowsByScopeKeepingTheStoredId) {
    const auto stored = flow("p1", "old");
    Session session(makeEditSpectrum({makeNode("A")}, idsOf({"A"}), QList{stored, flow("p2")}));
    session.notifier().applyTransaction(makeNode("A"), {}, {flow("p1", "new"), flow("p3")});
    const auto &flows = session.history().solutionFlows;
    ASSERT_EQ(flows.size(), 3);
    // The payload for p1 was built as a separate object, but the result carries the id of the
    // stored flow along with the new segments.
    EXPECT_EQ(flows[0]->id, stored->id);
    EXPECT_EQ(flows[0]->segments[0]->stepKey, QStringLiteral("new"));
    EXPECT_EQ(flows[1]->scopeRefId, QStringLiteral("p2"));
    EXPECT_EQ(flows[2]->scopeRefId, QStringLiteral("p3"));
}

TEST(TreeMutations, ApplyChildLinksIsOneStepPerLink) {
    Session session(tree());
    // Both links hold D as it was before the first one was applied. N1 still survives the second
    // step, so the children must come from the live record, not from the pointer in the link. Two
    // links on top of the starting entry give a history length of 3.
    session.notifier().applyChildLinks(
        {{live(session, "D"), makeNode("N1"), 1}, {live(session, "D"), makeNode("N2"), 2}});
    EXPECT_EQ(session.state().historyLength(), 3);
    EXPECT_EQ(session.childNames("D"), (QStringList{"N1", "N2"}));
}

TEST(TreeMutations, RegisterDetachedNodeAttachesNothing) {
    Session session(tree());
    // The node is stored and marked dirty with its flow, but it joins neither the root order nor a
    // parent's children; attaching it takes a further call.
    session.notifier().registerDetachedNode(makeNode("P"), QList<FlowPtr>{flow("pp")});
    EXPECT_TRUE(session.state().nodeById(idOf("P")));
    EXPECT_EQ(session.rootNames(), (QStringList{"A", "D", "E"}));
    EXPECT_EQ(session.dirtyNames(), (QStringList{"P"}));
    EXPECT_EQ(session.history().solutionFlows.size(), 1);
}

TEST(TreeMutations, RestoreBranchFromSnapshot) {
    // The snapshot: X over Y over Z, X under G (gone now), W a root.
    const QList<ConstNodePtr> snapshot{makeNode("X", {"Y"}), makeNode("Y", {"Z"}), makeNode("Z"),
                                       makeNode("W"), makeNode("G", {"X"})};
    // The first four entries are X, Y, Z and W, so this leaves out G, the only node that names X
    // as its child.
    const QList<ConstNodePtr> withoutParent = snapshot.mid(0, 4);
    // Each row restores X into the live tree and says where it must end up. A null parent means X
    // is expected as a root, or last among them, and snapshotParent picks the node list with or
    // without G.
    const struct Row {
        const char *name;
        std::function<void(Session &)> prepare;
        // The place of X in this list becomes its place among the live roots: second after W gives
        // A, X, D, E, and first gives X, A, D, E. W only counts towards the place and is not
        // restored itself.
        QList<QUuid> snapshotRoots;
        QStringList roots;
        const char *parent;
        bool snapshotParent = true;
    } rows[] = {
        {"its snapshot parent is gone: back at its snapshot root place",
         [](Session &) {},
         idsOf({"W", "X"}),
         {"A", "X", "D", "E"},
         nullptr},
        {"its snapshot parent is gone and it was no root: at the end",
         [](Session &) {},
         idsOf({"W"}),
         {"A", "D", "E", "X"},
         nullptr},
        {"no snapshot parent nor override: a root",
         [](Session &) {},
         idsOf({"X"}),
         {"X", "A", "D", "E"},
         nullptr,
         false},
        {"the parent override brings it under that parent",
         [](Session &s) {
             // The override maps the child X to the parent D and has to be in the state before the
             // restore reads it. It wins over the snapshot root order, which lists X first in this
             // row.
             s.notifier().applyHistoryPatch([](const EditMindmapState &) {
                 HistoryPatch patch;
                 patch.parentOverrides = ParentOverrides{}.insert(idOf("X"), idOf("D"));
                 return std::optional<HistoryPatch>(patch);
             });
         },
         idsOf({"X"}),
         {"A", "D", "E"},
         "D",
         false},
    };
    for (const auto &row : rows) {
        Session session(tree());
        row.prepare(session);
        // Y is in the recycle bin.
        session.notifier().applyRecycleMutation(
            RecycleMutationResult{IdList{}.pushBack(idOf("Y"))});
        // The last argument is the node to restore, here X; the lists before it only tell what
        // hung below it and where it stood.
        session.notifier().restoreBranchFromSnapshot(row.snapshotParent ? snapshot : withoutParent,
                                                     row.snapshotRoots, snapshot[0]);
        EXPECT_EQ(session.rootNames(), row.roots) << row.name;
        EXPECT_EQ(session.childNames("X"), (QStringList{"Y"})) << row.name;
        EXPECT_EQ(session.childNames("Y"), (QStringList{"Z"})) << row.name;
        if (row.parent) {
            EXPECT_EQ(session.childNames(row.parent), (QStringList{"X"})) << row.name;
        }
        // Restoring the branch also takes Y out of the removed ids. Otherwise Y would be a child
        // of X and in the recycle bin at once.
        EXPECT_TRUE(session.history().removedNodeIds.empty()) << row.name;
        // The whole branch is marked, not just X, down to Z two levels below.
        for (const char *name : {"X", "Y", "Z"})
            EXPECT_TRUE(session.history().dirtyNodeIds.contains(idOf(name))) << row.name;
        // Roots first in the node list.
        EXPECT_EQ(session.history().nodes[0]->id, session.history().rootOrder[0]) << row.name;
        EXPECT_TRUE(session.toasts().isEmpty()) << row.name;
    }
}

TEST(TreeMutations, ARestoredNodeWhoseParentNowLiesBelowItGoesBackAsARoot) {
    // The live tree has A over B; the snapshot had B over A.
    Session session(tree());
    const QList<ConstNodePtr> snapshot{makeNode("B", {"A"}), makeNode("A")};
    // The snapshot puts A under B, and B is still live but now lies under A. That link would close
    // a cycle, so it is refused with a toast and A stays a root.
    session.notifier().restoreBranchFromSnapshot(snapshot, {}, snapshot[1]);
    EXPECT_EQ(session.toasts(), QList<Toast>{kCycle});
    // B keeps its live child F; its snapshot children, which list A, are not copied over.
    EXPECT_EQ(session.childNames("B"), (QStringList{"F"}));
    EXPECT_TRUE(session.rootNames().contains("A"));
}

TEST(TreeMutations, ARestoredBranchKeepsOnlyChildrenThatHaveANode) {
    // The snapshot had G under A, and Z under G; no node Z is left anywhere.
    Session session(tree());
    const QList<ConstNodePtr> snapshot{makeNode("A", {"B", "C", "G"}), makeNode("G", {"Z"})};
    session.notifier().restoreBranchFromSnapshot(snapshot, {}, snapshot[1]);
    // G returns to its third place under A, next to the children A already has.
    EXPECT_EQ(session.childNames("A"), (QStringList{"B", "C", "G"}));
    // Z is in neither the snapshot nor the live tree, so its id is dropped from G instead of being
    // kept as a child without a node.
    EXPECT_TRUE(session.childNames("G").isEmpty());
    EXPECT_NO_THROW(session.state().index());
}

// Two stored flows share the reference p1 and differ only in kind, which shows that a lookup by
// reference alone would hit the wrong one.
TEST(SolutionFlowSteps, UpsertAndRemoveByScope) {
    const auto stored = flow("p1", "s");
    Session session(
        makeEditSpectrum({makeNode("A")}, idsOf({"A"}),
                         QList{stored, flow("p1", {}, protocol::SolutionFlowScopeKind::section)}));
    auto &notifier = session.notifier();
    const QUuid node = idOf("A");

    notifier.upsertSolutionFlowsForNode({flow("  "), flow("")}, node);
    EXPECT_EQ(session.state().historyLength(), 1) << "blank scopes do nothing";

    // An unchanged payload must also leave the node out of userEditedNodeIds, so saving without
    // changes does not make it look edited.
    notifier.upsertSolutionFlowsForNode({stored}, node);
    EXPECT_EQ(session.state().historyLength(), 1) << "the same payload records no step";
    EXPECT_FALSE(notifier.userEditedNodeIds.contains(node));

    notifier.upsertSolutionFlowsForNode({flow("p2", "t")}, node);
    EXPECT_EQ(session.state().historyLength(), 2);
    EXPECT_EQ(session.history().solutionFlows.size(), 3);
    EXPECT_TRUE(notifier.userEditedNodeIds.contains(node));
    EXPECT_EQ(session.dirtyNames(), (QStringList{"A"}));

    notifier.removeProblemScopedSolutionFlow(node, QStringLiteral(" "));
    notifier.removeProblemScopedSolutionFlow(node, QStringLiteral("absent"));
    EXPECT_EQ(session.state().historyLength(), 2);
    // The reference is trimmed before the match, so " p1 " finds p1. Only the problem flow goes;
    // the section flow with the same reference moves up to index 0, ahead of p2.
    notifier.removeProblemScopedSolutionFlow(node, QStringLiteral(" p1 "));
    EXPECT_EQ(session.state().historyLength(), 3);
    ASSERT_EQ(session.history().solutionFlows.size(), 2);
    EXPECT_EQ(session.history().solutionFlows[0]->scopeKind,
              protocol::SolutionFlowScopeKind::section);
}

TEST(StructuralSharing, AStepSharesEveryNodeItDoesNotChange) {
    Session session(tree());
    const auto before = session.state().historyPtr();
    auto withProblem = makeNode("C", {}, {problemWith(idOf("cc"), stemReferring({}))});
    session.notifier().editContent(withProblem);
    session.notifier().addChildContent(1, makeNode("N"), live(session, "C"));
    const auto &after = session.history();
    int shared = 0;
    // The comparison is by pointer, not by content: an equal copy of an untouched node would not
    // count. Six nodes are checked and C is the only one the two steps changed, so five must be
    // the same objects.
    for (int index = 0; index < before->nodes.size(); ++index)
        if (after.nodes.find(before->nodes[index]->id) == before->nodes[index])
            ++shared;
    EXPECT_EQ(shared, before->nodes.size() - 1) << "only C is a new record";
    // The parent's new record shares its problems with the edited one.
    const auto editedC = session.notifier().historyManager().histories()[1]->nodes.find(idOf("C"));
    EXPECT_NE(after.nodes.find(idOf("C")), editedC);
    EXPECT_EQ(after.nodes.find(idOf("C"))->problems[0], editedC->problems[0]);
}

}  // namespace
}  // namespace edit_mindmap_test
