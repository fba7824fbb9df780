/*
 * Exercises removing, binning, restoring and copying mind-map nodes on an in-memory session, from
 * the pure planning service up to the operations and the paste board. RecycleSession seeds the
 * nodes, roots, bin, board and flows; a test then runs an operation and reads back names, toasts
 * and the history length. The bin, links, roots and flows live in the session's history, so undo
 * reverts them, while the paste board is separate provider state that undo leaves alone. Most
 * cases are table rows that build a new session each, so no row sees the effects of another.
 */
#include "edit_mindmap_session.h"
#include "lib/rich_text/title_delta.h"
#include "shared/authoring/editing/branch_usage.h"
#include "shared/authoring/editing/paste_board.h"
#include "shared/authoring/editing/recycle_bin_operations.h"
#include "shared/authoring/editing/removed_branch.h"
#include "support/await_task.h"

#include <gtest/gtest.h>

using namespace edit_mindmap_test;

namespace {

// Compared as whole toasts, so a test fails on an unexpected second text as well as on different
// wording.
const Toast nothingRemovable{QStringLiteral("没有可回收的节点"), std::nullopt};
const Toast stillReferenced{QStringLiteral("节点仍被其他分支引用，无法直接删除"), std::nullopt};

// A session with the paste board and the recycle-bin operations at hand.
class RecycleSession : public Session {
public:
    // The lists have to be in the edit spectrum before the base Session is constructed, since the
    // session is built from it. The board subscription comes after, because it needs the finished
    // container; as a member of the derived class it is also destroyed before the base.
    RecycleSession(QList<std::shared_ptr<ServerNode>> nodes, QStringList roots,
                   QStringList bin = {}, QStringList pasted = {},
                   std::optional<QList<std::shared_ptr<protocol::SolutionFlow>>> flows = {})
        : Session(withLists(std::move(nodes), roots, bin, pasted, std::move(flows)))
        , boardSubscription_(container()->listen(pasteBoardProvider, [](auto, auto &) {})) {}

    RecycleBinOperations recycle() { return RecycleBinOperations::of(*container()); }
    QStringList binNames() { return namesOf(history().removedNodeIds.to<QList<QUuid>>()); }
    QStringList boardNames() { return namesOf(container()->read(pasteBoardProvider).nodeIds); }
    ConstNodePtr live(const QString &name) { return state().nodeById(idOf(name)); }

private:
    // Static because it runs while the base class is still being initialised, when no member may
    // be used yet.
    static EditSpectrumPtr
    withLists(QList<std::shared_ptr<ServerNode>> nodes, const QStringList &roots,
              const QStringList &bin, const QStringList &pasted,
              std::optional<QList<std::shared_ptr<protocol::SolutionFlow>>> flows) {
        auto editSpectrum = makeEditSpectrum(std::move(nodes), idsOf(roots), std::move(flows));
        editSpectrum->removedNodes = idsOf(bin);
        editSpectrum->pastedNodes = idsOf(pasted);
        return editSpectrum;
    }
    state::Subscription boardSubscription_;
};

// Writes each override as "child<parent", so "A<R" means the children of R are overridden by the
// cut of A. The names are sorted because the visiting order of the overrides is not part of what
// is tested.
QStringList overrideNames(Session &session, const ParentOverrides &overrides) {
    QStringList names;
    overrides.forEach([&](const QUuid &child, const QUuid &parent) {
        names.push_back(session.namesOf({child}).value(0) + "<" +
                        session.namesOf({parent}).value(0));
    });
    names.sort();
    return names;
}

}  // namespace

// ---- Planning a removal ---------------------------------------------------------------------

TEST(RecycleBinService, RemovalPlansProtectWhatOtherBranchesStillHold) {
    // R(A(B, C(D))), X(C): C and D hang under X too. P(S), S(T) with S also a root.
    const auto tree = [] {
        // Built anew on each call, so a row cannot change nodes that a later row reads.
        return QList<std::shared_ptr<ServerNode>>{
            makeNode("R", {"A"}), makeNode("A", {"B", "C"}),
            makeNode("B"),        makeNode("C", {"D"}),
            makeNode("D"),        makeNode("X", {"C"}),
            makeNode("P", {"S"}), makeNode("S", {"T"}),
            makeNode("T"),        makeNode("Q", {"U"}),
            makeNode("U"),
        };
    };
    const struct Row {
        const char *name;
        QString node;
        QString parent;  // empty: none
        // No value means the service must refuse to plan; the remaining expectations of such a row
        // are then not compared.
        std::optional<QStringList> removable;
        QStringList roots;
        bool rootOrderChanged;
        QStringList overrides;
    } rows[] = {
        {"a shared subtree stays out of the bin",
         "A",
         "R",
         QStringList{"A", "B"},
         {"R", "X", "P", "S", "Q"},
         false,
         {"A<R"}},
        {"the shared node itself is held by its other parent",
         "C",
         "A",
         std::nullopt,
         {},
         false,
         {}},
        {"a root placement of a node that also hangs under a parent",
         "S",
         "",
         std::nullopt,
         {},
         false,
         {}},
        {"a node that has a parent, cut from itself, counts as a root cut",
         "C",
         "C",
         std::nullopt,
         {},
         false,
         {}},
        {"a root and its branch", "Q", "", QStringList{"Q", "U"}, {"R", "X", "P", "S"}, true, {}},
        {"a branch below a root",
         "S",
         "P",
         QStringList{"S", "T"},
         {"R", "X", "P", "S", "Q"},
         false,
         {"S<P"}},
    };
    for (const auto &row : rows) {
        Session session(makeEditSpectrum(tree(), idsOf({"R", "X", "P", "S", "Q"})));
        const RecycleBinService service(session.notifier().treeService());
        // An empty parent name becomes a null parent, which asks for a cut from the roots. That is
        // why S with no parent is refused, as P still holds it, while S cut from P gives a plan
        // and keeps its root entry.
        const auto parent =
            row.parent.isEmpty() ? nullptr : session.state().nodeById(idOf(row.parent));
        const auto plan = service.prepareBranchRemoval(
            session.state(), *session.state().nodeById(idOf(row.node)), parent.get());
        EXPECT_EQ(plan.has_value(), row.removable.has_value()) << row.name;
        // The mismatch, if there is one, is already reported above; going on would dereference an
        // empty optional.
        if (!plan || !row.removable)
            continue;
        QStringList removable;
        // makeNode titles a node with its name, so titles can be compared directly. For A cut from
        // R this yields A and B: C is left out because X holds it, and D because it hangs under C.
        for (const auto &node : plan->removableNodes)
            removable.push_back(node->title);
        EXPECT_EQ(removable, *row.removable) << row.name;
        // Only cutting the root Q shortens the root order and sets the changed flag. Cutting below
        // a parent leaves the roots as they were and records the cut as a parent override instead.
        EXPECT_EQ(session.namesOf(plan->rootOrder), row.roots) << row.name;
        EXPECT_EQ(plan->rootOrderChanged, row.rootOrderChanged) << row.name;
        EXPECT_EQ(overrideNames(session, plan->parentOverrides), row.overrides) << row.name;
        // Roots first in the plan's node list.
        for (int i = 0; i < plan->rootOrder.size(); ++i)
            EXPECT_EQ(plan->nodes[i]->id, plan->rootOrder[i]) << row.name;
        // The plan lists every node of the session, removable ones included: a removal moves nodes
        // to the bin but does not drop them.
        EXPECT_EQ(plan->nodes.size(), session.history().nodes.size()) << row.name;
    }
}

TEST(RecycleBinService, ARootThatAlsoHangsUnderAnotherNodeKeepsEverything) {
    // The parent given is no parent of the node: the cut is from the roots.
    Session session(makeEditSpectrum({makeNode("A", {"B"}), makeNode("B")}, idsOf({"A", "B"})));
    const RecycleBinService service(session.notifier().treeService());
    // B is both a root and a child of A. Cutting the root entry would free nothing, since A still
    // holds B, so there is no plan.
    EXPECT_FALSE(service.prepareBranchRemoval(session.state(), *session.state().nodeById(idOf("B")),
                                              nullptr));
}

// ---- The notifier's operations --------------------------------------------------------------

TEST(RecycleBinOperations, DeleteNodeWithOptions) {
    // Each row gives the request, the board before it, and the full state expected after it. A
    // history length of 1 is the untouched session; 2 means the whole operation was recorded as
    // one step.
    const struct Row {
        const char *name;
        QString node;
        QString parent;
        bool addToBin;
        bool addToBoard;
        // Decides between removing the branch and cutting a single link. With false, C cut from A
        // leaves the bin empty even though addToBin is set, because C lives on under X and as a
        // root.
        bool wholeBranch;
        QStringList board;  // before
        QStringList bin;
        QStringList boardAfter;
        QStringList childrenOfR;
        QStringList roots;
        QStringList overrides;
        QList<Toast> toasts;
        int historyLength;
    } rows[] = {
        {"a branch to the bin",
         "A",
         "R",
         true,
         false,
         true,
         {},
         {"A", "B"},
         {},
         {"X"},
         {"R", "C", "Y"},
         {"A<R"},
         {},
         2},
        {"a branch to the bin and the board",
         "A",
         "R",
         true,
         true,
         true,
         {},
         {"A", "B"},
         {"A"},
         {"X"},
         {"R", "C", "Y"},
         {"A<R"},
         {},
         2},
        {"already on the board: cut only, no second entry",
         "A",
         "R",
         true,
         true,
         true,
         {"A"},
         {},
         {"A"},
         {"X"},
         {"R", "C", "Y"},
         {"A<R"},
         {},
         2},
        {"one link of a node with two parents",
         "C",
         "A",
         true,
         true,
         false,
         {},
         {},
         {"C"},
         {"A", "X"},
         {"R", "C", "Y"},
         {"C<A"},
         {},
         2},
        {"the root placement of a shared node: only the root link",
         "C",
         "",
         true,
         false,
         false,
         {},
         {},
         {},
         {"A", "X"},
         {"R", "Y"},
         {},
         {},
         2},
        {"nothing removable",
         "X",
         "R",
         true,
         true,
         true,
         {},
         {},
         {},
         {"A", "X"},
         {"R", "C", "Y"},
         {},
         {nothingRemovable},
         1},
    };
    for (const auto &row : rows) {
        // R(A(B, C), X(C)), Y(X); roots R, C, Y: C hangs under A and X and is a root, X hangs
        // under R and Y.
        RecycleSession session({makeNode("R", {"A", "X"}), makeNode("A", {"B", "C"}), makeNode("B"),
                                makeNode("C"), makeNode("X", {"C"}), makeNode("Y", {"X"})},
                               {"R", "C", "Y"}, {}, row.board);
        // A null parent stands for the root placement. For C this removes the root entry alone, so
        // the roots become R and Y while A and X keep their link to it.
        const auto parent = row.parent.isEmpty() ? nullptr : session.live(row.parent);
        // The caller states whether the node is on the board already; the test derives that from
        // the row's starting board. When it is, the link is cut but nothing enters the bin, and
        // the board keeps a single entry for A.
        session.recycle().deleteNodeWithOptions(
            session.live(row.node), parent,
            {.addToRecycleBin = row.addToBin,
             .addToPasteBoard = row.addToBoard,
             .alreadyOnPasteBoard = row.board.contains(row.node),
             .wholeBranch = row.wholeBranch});
        EXPECT_EQ(session.binNames(), row.bin) << row.name;
        EXPECT_EQ(session.boardNames(), row.boardAfter) << row.name;
        // R's children are read through the session, so they reflect the cut: removing A leaves X.
        // In the refused row both A and X must still be there.
        EXPECT_EQ(session.childNames("R"), row.childrenOfR) << row.name;
        EXPECT_EQ(session.rootNames(), row.roots) << row.name;
        EXPECT_EQ(overrideNames(session, session.history().parentOverrides), row.overrides)
            << row.name;
        EXPECT_EQ(session.toasts(), row.toasts) << row.name;
        EXPECT_EQ(session.state().historyLength(), row.historyLength) << row.name;
        // Cuts are recorded as overrides and not as edits of the parent node, so even the parent
        // that lost a child must not count as dirty.
        EXPECT_TRUE(session.history().dirtyNodeIds.empty()) << row.name << ": nothing dirty";
    }
}

TEST(RecycleBinOperations, HandleRemovingChildRefusesSharedNodesAndBinsTheRest) {
    RecycleSession session(
        {makeNode("R", {"A", "C"}), makeNode("A", {"B", "C"}), makeNode("B"), makeNode("C")},
        {"R"});
    // C also hangs under R, so the removal from A is refused with a toast and no history step,
    // leaving the session as it was for the second half.
    session.recycle().handleRemovingChild(session.live("C"), session.live("A"));
    EXPECT_EQ(session.toasts(), QList<Toast>{stillReferenced});
    EXPECT_EQ(session.state().historyLength(), 1);

    // Removing A takes B along. C was under A as well but stays out of the bin because R still
    // holds it.
    session.recycle().handleRemovingChild(session.live("A"), session.live("R"));
    EXPECT_EQ(session.binNames(), (QStringList{"A", "B"})) << "C is still held by R";
    EXPECT_EQ(session.childNames("R"), (QStringList{"C"}));
    EXPECT_EQ(session.state().historyLength(), 2);

    // A single undo must bring back both the bin and the link, since the removal was one step.
    session.notifier().undo();
    EXPECT_TRUE(session.binNames().isEmpty()) << "undo takes the branch back out of the bin";
    EXPECT_EQ(session.childNames("R"), (QStringList{"A", "C"}));
}

// The node given may be anywhere in a binned branch. The whole branch it belongs to leaves the
// bin, but only the node itself is put on the board: restoring B empties the bin of A, B and C and
// adds just B.
TEST(RecycleBinOperations, RestoringTakesTheWholeBranchOutAndPutsOnlyTheNodeOnTheBoard) {
    const struct Row {
        const char *name;
        QString node;
        QStringList binAfter;
        QStringList board;
    } rows[] = {
        {"a node in the middle of a branch", "B", {"D"}, {"B"}},
        {"the root of a branch", "A", {"D"}, {"A"}},
        {"a branch of its own", "D", {"A", "B", "C"}, {"D"}},
        {"a node in no branch: the bin stays, the node still goes on the board",
         "R",
         {"A", "B", "C", "D"},
         {"R"}},
    };
    for (const auto &row : rows) {
        RecycleSession session({makeNode("R"), makeNode("A", {"B"}), makeNode("B", {"C"}),
                                makeNode("C"), makeNode("D")},
                               {"R"}, {"A", "B", "C", "D"});
        // The bin must start as two branches, A(B(C)) and D, or the rows would not show that
        // restoring from one leaves the other in place.
        ASSERT_EQ(recycleBranches(session.state()).size(), 2) << row.name;
        session.recycle().restoreToPasteBoard(session.live(row.node));
        EXPECT_EQ(session.binNames(), row.binAfter) << row.name;
        EXPECT_EQ(session.boardNames(), row.board) << row.name;
        // Length 2 is expected even for R, which is in no bin branch and so leaves the bin as it
        // was.
        EXPECT_EQ(session.state().historyLength(), 2) << row.name << ": one step";
    }
}

TEST(RecycleBinOperations, CopyToPasteBoardFromEnsure) {
    // R(A(B)), B in the bin from an earlier cut, A on the board already in the second case.
    for (const bool alreadyOnBoard : {false, true}) {
        RecycleSession session(
            {makeNode("R", {"A"}), makeNode("A", {"B"}), makeNode("B"), makeNode("Z")}, {"R"},
            {"B", "Z"}, alreadyOnBoard ? QStringList{"A"} : QStringList{});
        // The return value tells whether the node was on the board beforehand, not whether the
        // call worked: both passes cut A and clean the bin, and both end with a single A on the
        // board.
        const bool result = session.recycle().copyNodeToPasteBoardFromEnsure(
            session.live("A"), session.live("R"), /*removeFromRecycleBin=*/true);
        EXPECT_EQ(result, alreadyOnBoard);
        EXPECT_EQ(session.boardNames(), QStringList{"A"});
        EXPECT_TRUE(session.childNames("R").isEmpty()) << "A is cut from R";
        // B goes because it lies below A; Z is unrelated to A and must survive, so the bin is
        // filtered and not emptied.
        EXPECT_EQ(session.binNames(), QStringList{"Z"}) << "A's subtree leaves the bin";
        EXPECT_EQ(session.state().historyLength(), 3) << "the cut and the bin are two steps";
    }
}

TEST(RecycleBranches, FollowTheStateBin) {
    RecycleSession session({makeNode("A", {"B", "C"}), makeNode("B"), makeNode("C"), makeNode("D")},
                           {"A", "D"}, {"A", "B", "C", "D", "gone"});
    // Five binned ids give two branches: B and C are gathered under A instead of counting as
    // branches of their own, D stands alone, and "gone" is skipped because the session has no such
    // node.
    const auto branches = recycleBranches(session.state());
    ASSERT_EQ(branches.size(), 2);
    EXPECT_EQ(branches[0].root->title, QStringLiteral("A"));
    EXPECT_EQ(branches[0].nodes.size(), 3);
    EXPECT_EQ(branches[1].root->title, QStringLiteral("D"));

    // A bin holding nothing but unknown ids yields no branch at all, not an empty one.
    RecycleSession unknownOnly({makeNode("A")}, {"A"}, {"gone"});
    EXPECT_TRUE(recycleBranches(unknownOnly.state()).isEmpty());
}

// ---- The paste board ------------------------------------------------------------------------

TEST(PasteBoard, CopyAddAndOverwrite) {
    // The session is loaded with B twice, to show that duplicates are refused when adding but not
    // cleaned up when loading.
    RecycleSession session({makeNode("A"), makeNode("B"), makeNode("C")}, {"A", "B", "C"}, {},
                           {"B", "B"});
    auto &board = session.container()->notifier(pasteBoardProvider);
    EXPECT_EQ(session.boardNames(), (QStringList{"B", "B"})) << "stored duplicates stay";
    EXPECT_EQ(board.state().spectrumId, 7);

    // The result says whether the node was added. addFromBin below skips a node already present
    // without reporting it, so A appears once and C follows it.
    EXPECT_TRUE(board.copyNode(*session.live("A")));
    EXPECT_FALSE(board.copyNode(*session.live("A"))) << "the second copy is refused";
    board.addFromBin(*session.live("A"));
    board.addFromBin(*session.live("C"));
    EXPECT_EQ(session.boardNames(), (QStringList{"B", "B", "A", "C"}));

    // Overwriting removes duplicates and keeps the place of the first occurrence, so A, B, A, C
    // becomes A, B, C.
    board.overwritePasteBoard(idsOf({"A", "B", "A", "C"}));
    EXPECT_EQ(session.boardNames(), (QStringList{"A", "B", "C"}));
    EXPECT_EQ(board.state().spectrumId, 7) << "the spectrum id is kept";
    EXPECT_EQ(board.state().toString(),
              QStringLiteral("PasteBoardState(nodeIds: [%1, %2, %3], spectrumId: 7)")
                  .arg(idOf("A").toString(QUuid::WithoutBraces),
                       idOf("B").toString(QUuid::WithoutBraces),
                       idOf("C").toString(QUuid::WithoutBraces)));
}

TEST(PasteBoard, TakingOffANodeStoredTwiceTakesOffEveryEntry) {
    RecycleSession session({makeNode("A"), makeNode("B"), makeNode("C")}, {"A", "B", "C"}, {},
                           {"B", "A", "B", "C", "B"});
    ASSERT_TRUE(session.state().remoteSynced());
    auto &board = session.container()->notifier(pasteBoardProvider);
    // All three B entries go in one call while A and C keep their order. Repeating the call on a
    // board without B must leave it unchanged.
    board.removeFromPasteBoard(*session.live("B"), nullptr);
    EXPECT_EQ(session.boardNames(), (QStringList{"A", "C"}));
    board.removeFromPasteBoard(*session.live("B"), nullptr);
    EXPECT_EQ(session.boardNames(), (QStringList{"A", "C"})) << "a node not on the board";
}

TEST(PasteBoard, ANewlyLoadedSessionRebuildsTheBoard) {
    RecycleSession session({makeNode("A"), makeNode("B")}, {"A", "B"}, {}, {"B"});
    session.container()->notifier(pasteBoardProvider).copyNode(*session.live("A"));
    EXPECT_EQ(session.boardNames(), (QStringList{"B", "A"}));

    auto reloaded = makeEditSpectrum({makeNode("A"), makeNode("B")}, idsOf({"A", "B"}));
    reloaded->pastedNodes = idsOf({"A"});
    // The board is derived from the loaded edit spectrum, so a reload replaces it with the stored
    // list: B and the freshly copied A become just A.
    session.reload(reloaded);
    EXPECT_EQ(session.boardNames(), QStringList{"A"}) << "entries added since are dropped";
}

TEST(PasteBoard, TheSpectrumIdComesFromTheEditSpectrumElseItsSpectrum) {
    protocol::EditSpectrum editSpectrum;
    editSpectrum.pastedNodes = idsOf({"A"});
    // Without an id of its own and without a spectrum to take one from, no board state can be
    // built, so the function throws instead of inventing an id.
    EXPECT_THROW(pasteBoardStateOf(editSpectrum), state::StateError);
    editSpectrum.spectrum = std::make_shared<protocol::Spectrum>();
    editSpectrum.spectrum->id = 5;
    EXPECT_EQ(pasteBoardStateOf(editSpectrum), (PasteBoardState{idsOf({"A"}), 5}));
    // Now both ids are present, 9 on the edit spectrum and 5 on its spectrum; the edit spectrum's
    // own id takes precedence.
    editSpectrum.spectrumId = 9;
    EXPECT_EQ(pasteBoardStateOf(editSpectrum).spectrumId, 9);
}

namespace {

// The mark is stored as the step key of the flow's one segment. Copying a flow changes its id and
// scope but keeps its segments, so the mark tells which source a copied flow came from.
std::shared_ptr<protocol::SolutionFlow> flowOf(protocol::SolutionFlowScopeKind kind,
                                               const QString &scope, const QString &mark) {
    auto flow = std::make_shared<protocol::SolutionFlow>();
    flow->id = idOf("flow-" + scope + mark);
    flow->scopeKind = kind;
    flow->scopeRefId = scope;
    auto segment = std::make_shared<protocol::SolutionSegment>();
    segment->stepKey = mark;
    flow->segments.push_back(segment);
    return flow;
}

// Flows refer to their scope by id text without braces, so scope ids in these tests have to be
// written the same way.
QString idText(const QString &name) {
    return idOf(name).toString(QUuid::WithoutBraces);
}

// Section "A" with a section flow and two problems: one saved (content id "C1"), one new
// (temporary id "t2"), each with its flow; "B" is an unrelated problem flow.
RecycleSession saveAsSession() {
    // The second temporary id has spaces around it while its flow's scope is plain "t2", so saving
    // a copy finds that flow only if the id is trimmed first.
    auto a = makeNode("A", {"K"},
                      {problemWith(idOf("C1"), "第一题"),
                       problemWith(std::nullopt, "第二题", QStringLiteral(" t2 "))});
    a->kind = protocol::ServerNodeKind::section;
    a->introBody = QStringLiteral("[{\"insert\":\"正文\\n\"}]");
    using Kind = protocol::SolutionFlowScopeKind;
    // The order of the flows matters to the tests below: indexes 0 to 2 belong to A, index 3 to
    // something else, and copies are expected from index 4 on.
    return RecycleSession({a, makeNode("K"), makeNode("B")}, {"A", "B"}, {}, {"B"},
                          QList{flowOf(Kind::section, idText("A"), "section"),
                                flowOf(Kind::problem, idText("C1"), "first"),
                                flowOf(Kind::problem, "t2", "second"),
                                flowOf(Kind::problem, idText("CB"), "other")});
}

}  // namespace

TEST(PasteBoard, ANewNodeIsRegisteredAsOneStepAndStaysOnTheBoardAfterAnUndo) {
    RecycleSession session({makeNode("A")}, {"A"}, {}, {"A"});
    auto &board = session.container()->notifier(pasteBoardProvider);
    // Reads the board's nodes as resolved against the session, unlike the board state, which holds
    // bare ids. After the undo the two differ, which is what the end of the test relies on.
    const auto nodes = [&] {
        QStringList names;
        for (const auto &node : session.container()->read(pasteBoardNodesProvider))
            names.append(node->title);
        return names;
    };
    auto fresh = makeNode("N");
    // The node and its flow are registered together, so one undo step covers both.
    board.addNewNode(
        fresh, QList<FlowPtr>{flowOf(protocol::SolutionFlowScopeKind::section, idText("N"), "s")});
    EXPECT_EQ(board.state().nodeIds, idsOf({"A", "N"}));
    EXPECT_EQ(nodes(), (QStringList{"A", "N"}));
    EXPECT_TRUE(session.rootNames().contains("A"));
    EXPECT_FALSE(session.rootNames().contains("N")) << "detached, not in the tree";
    EXPECT_EQ(session.history().solutionFlows.size(), 1);
    EXPECT_TRUE(session.state().canUndo());

    // Already on the board: nothing at all, not even a step.
    const HistoryPtr before = session.state().historyPtr();
    // This is a new object with the id of a node already on the board, so the check for presence
    // has to go by id. The history pointer staying the same proves that no step was recorded.
    board.addNewNode(makeNode("A"));
    EXPECT_EQ(session.state().historyPtr(), before);
    EXPECT_EQ(board.state().nodeIds, idsOf({"A", "N"}));

    // Undone, the node leaves the session but its id stays; the node list skips it.
    session.notifier().undo();
    EXPECT_EQ(session.state().nodeById(idOf("N")), nullptr);
    EXPECT_EQ(board.state().nodeIds, idsOf({"A", "N"}));
    EXPECT_EQ(nodes(), QStringList{"A"});
}

TEST(PasteBoard, SaveAsMakesAnIndependentCopyWithItsOwnIdsAndFlows) {
    // Both ways of saving must give the same independent copy. They differ in the title: the
    // direct one gets the suffix, while after editing the title is taken as it is.
    for (const bool direct : {false, true}) {
        SCOPED_TRACE(direct ? "direct" : "after editing");
        RecycleSession session = saveAsSession();
        auto &board = session.container()->notifier(pasteBoardProvider);
        const auto source = session.live("A");
        // Kept as a pointer so that the undo at the end can be shown to return to this very
        // history entry.
        const HistoryPtr before = session.state().historyPtr();
        // Saving runs as a task, so it is awaited before any state is read.
        test_support::awaitTask(board.nodeSaveAs(source, {}, {.direct = direct}));

        // The session starts with B on the board, so the copy is the second and last entry.
        // Asserted, because the next line takes the last id.
        ASSERT_EQ(board.state().nodeIds.size(), 2);
        const auto copy = session.state().nodeById(board.state().nodeIds.last());
        ASSERT_NE(copy, nullptr);
        EXPECT_NE(copy->id, source->id);
        EXPECT_EQ(copy->childrenIds, idsOf({"K"})) << "the same children";
        EXPECT_EQ(copy->kind, protocol::ServerNodeKind::section);
        EXPECT_EQ(copy->introBody, source->introBody);
        EXPECT_EQ(rich_text::titleDeltaToPlainText(copy->title), direct ? "A(另存)" : "A");
        ASSERT_EQ(copy->problems.size(), 2);
        QStringList tempIds;
        for (int i = 0; i < 2; ++i) {
            const auto &problem = copy->problems[i];
            // All saved ids are cleared so that the copy cannot overwrite the source's contents; a
            // new temporary id is then the one thing that identifies each problem.
            EXPECT_EQ(problem->contentId, std::nullopt) << "new contents on the next sync";
            EXPECT_EQ(problem->previousContentId, std::nullopt);
            EXPECT_EQ(problem->content->id, std::nullopt);
            EXPECT_EQ(problem->content->content, source->problems[i]->content->content);
            ASSERT_TRUE(problem->content->tempId);
            EXPECT_FALSE(QUuid::fromString(*problem->content->tempId).isNull());
            tempIds.append(*problem->content->tempId);
        }
        // The source keeps its temporary id with the spaces, so trimming for the lookup must not
        // write back to the source.
        EXPECT_EQ(source->problems[1]->content->tempId, QStringLiteral(" t2 ")) << "untouched";

        // The copy's flows: its section flow, then the two problem flows, each with a new id.
        const auto &flows = session.history().solutionFlows;
        // Four original flows plus three copies make seven. The unrelated problem flow is not
        // copied.
        ASSERT_EQ(flows.size(), 7);
        // A copied section flow must point at the new node, and copied problem flows at the new
        // temporary ids, as the copied problems have no content id yet. Keeping the old scopes
        // would tie them to the source.
        const QStringList expectedScopes{copy->id.toString(QUuid::WithoutBraces), tempIds[0],
                                         tempIds[1]};
        const QStringList expectedSteps{"section", "first", "second"};
        for (int i = 0; i < 3; ++i) {
            const auto &added = flows[4 + i];
            EXPECT_EQ(added->scopeRefId, expectedScopes[i]);
            EXPECT_EQ(added->segments.front()->stepKey, expectedSteps[i]);
            // flows[i] is the source of flows[4 + i], because the first three flows belong to A in
            // the order in which they are copied.
            EXPECT_NE(added->id, flows[i]->id);
        }
        EXPECT_EQ(flows[0]->scopeRefId, idText("A")) << "the source's flow is unchanged";
        EXPECT_EQ(session.toasts().last(),
                  (Toast{QStringLiteral("复制成功"), QStringLiteral("已将节点添加到暂存库")}));

        // One undo step; the board keeps the id.
        session.notifier().undo();
        // One undo removes the copied node and its flows together. The board is outside the
        // history, so it still lists two ids.
        EXPECT_EQ(session.state().historyPtr(), before);
        EXPECT_EQ(board.state().nodeIds.size(), 2);
    }
}

TEST(PasteBoard, SaveAsTakesTheEditorsDraftFlowsAndTwiceGivesTwoCopies) {
    RecycleSession session = saveAsSession();
    auto &board = session.container()->notifier(pasteBoardProvider);
    const auto source = session.live("A");
    // Has the scope of the saved problem C1, so in the copy it takes the place of the flow marked
    // "first". The source's problem t2 has no draft and falls back to the flow in the session.
    const auto draft = flowOf(protocol::SolutionFlowScopeKind::problem, idText("C1"), "draft");
    const HistoryPtr before = session.state().historyPtr();
    test_support::awaitTask(
        board.nodeSaveAs(source, {}, {.solutionFlowDrafts = QList<FlowPtr>{draft}}));
    EXPECT_EQ(session.history().solutionFlows[1]->segments.front()->stepKey, "first")
        << "the snapshot's own flow is not changed by the draft";
    QStringList copied;
    for (const auto &flow : session.history().solutionFlows)
        copied.append(flow->segments.front()->stepKey.value_or(QString()));
    // The first four entries are the untouched originals and the last three the copies, where
    // "draft" stands in the position that "first" has among the originals.
    EXPECT_EQ(copied,
              (QStringList{"section", "first", "second", "other", "section", "draft", "second"}));

    // Saved again without drafts: the second copy gets its own id, so it is not taken for one
    // already on the board, which now holds B and two copies.
    test_support::awaitTask(board.nodeSaveAs(source, {}));
    ASSERT_EQ(board.state().nodeIds.size(), 3);
    EXPECT_NE(board.state().nodeIds[1], board.state().nodeIds[2]);
    EXPECT_NE(session.state().historyPtr(), before);
}

TEST(PasteBoard, SaveAsOfANodeWhoseProblemIsNotLoadedChangesNothing) {
    // problemWith is given a content id but no stem, which leaves the problem's content unloaded.
    // There is nothing to copy from, so the save must stop before it touches the board or the
    // history.
    RecycleSession session({makeNode("A", {}, {problemWith(idOf("C1"))})}, {"A"});
    auto &board = session.container()->notifier(pasteBoardProvider);
    const HistoryPtr before = session.state().historyPtr();
    test_support::awaitTask(board.nodeSaveAs(session.live("A"), {}, {.direct = true}));
    EXPECT_TRUE(board.state().nodeIds.isEmpty());
    EXPECT_EQ(session.state().historyPtr(), before);
    // Exactly one toast is expected, so a failure must not be followed by the success message.
    EXPECT_EQ(session.toasts(),
              QList<Toast>{(Toast{QStringLiteral("复制失败"),
                                  QStringLiteral("题目内容尚未加载，无法另存")})});
}

// While a sync runs the session refuses the registration step: the board must not list a node
// the session lacks, nor announce a copy that was not made.
TEST(PasteBoard, NewNodesAndCopiesRefusedDuringASyncStayOffTheBoard) {
    RecycleSession session = saveAsSession();
    auto &board = session.container()->notifier(pasteBoardProvider);
    // From here on the session counts as syncing. Both ways of adding a node are tried, and the
    // board must still list just the B it was loaded with.
    session.notifier().setOnloading(true);
    board.addNewNode(makeNode("N"));
    test_support::awaitTask(board.nodeSaveAs(session.live("A"), {}, {.direct = true}));
    EXPECT_EQ(board.state().nodeIds, idsOf({"B"}));
    EXPECT_EQ(session.state().nodeById(idOf("N")), nullptr);
    for (const Toast &toast : session.toasts())
        EXPECT_NE(toast.title, "复制成功");
    // Without this the loop above would pass on an empty list; a refusal has to be announced and
    // not just swallowed.
    EXPECT_FALSE(session.toasts().isEmpty());
}

// Equal states must hash equally for use as keys. The two other cases show that the order of the
// ids and the spectrum id both enter the hash.
TEST(PasteBoard, EqualStatesHashAlike) {
    const PasteBoardState a{idsOf({"A", "B"}), 7};
    EXPECT_EQ(qHash(a), qHash(PasteBoardState{idsOf({"A", "B"}), 7}));
    EXPECT_NE(qHash(a), qHash(PasteBoardState{idsOf({"B", "A"}), 7}));
    EXPECT_NE(qHash(a), qHash(PasteBoardState{idsOf({"A", "B"}), 8}));
}

// ---- branch usage ---------------------------------------------------------------------------

TEST(BranchUsage, OnlyNodesNothingOutsideTheBranchHoldsAreUnreferenced) {
    // X → A → C, X → B → C (C reached twice), B → D; R → D holds D from outside; Y is elsewhere.
    // Z's children also hang under the live root L; W holds two leaves; K and J cite each other.
    RecycleSession session({makeNode("R", {"D"}), makeNode("X", {"A", "B"}), makeNode("A", {"C"}),
                            makeNode("B", {"C", "D"}), makeNode("C"), makeNode("D"), makeNode("Y"),
                            makeNode("L", {"M", "N"}), makeNode("Z", {"M", "N"}), makeNode("M"),
                            makeNode("N"), makeNode("W", {"P", "Q"}), makeNode("P"), makeNode("Q"),
                            makeNode("K", {"J"}), makeNode("J", {"K"})},
                           {"R", "Y", "L"}, {}, {"X"});
    // The root field is the title of the node found, or empty when the id is unknown. The
    // unreferenced list leaves out the root itself, so a node without descendants reports none.
    const struct {
        const char *name;
        QString node;
        bool has;
        QString root;
        QStringList unreferenced;
    } rows[] = {
        {"breadth first, shared descendant once, held node left out",
         "X",
         true,
         "X",
         {"A", "B", "C"}},
        {"a branch of one", "Y", false, "Y", {}},
        {"the held node's own branch", "D", false, "D", {}},
        {"a node the index does not hold", "missing", false, "", {}},
        {"descendants also under a live node", "Z", false, "Z", {}},
        {"two unreferenced leaves", "W", true, "W", {"P", "Q"}},
        {"a cycle ends, the root left out", "K", true, "K", {"J"}},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        // The key carries an id and nothing else, so the children have to come from the session's
        // own node. For W, the result still names W as root and lists P and Q.
        ServerNode key;
        key.id = idOf(row.node);
        // For X the walk reaches A and B, then C and D. Both parents of C lie inside the branch,
        // so it counts once; D is left out because R holds it from outside. For Z, M and N are
        // both held by L, so nothing remains.
        const BranchUsageResult result = analyzeBranchUsage(key, session.state());
        EXPECT_EQ(result.hasUnreferencedNodes, row.has);
        EXPECT_EQ(result.root ? result.root->title : QString(), row.root);
        QStringList names;
        for (const auto &node : result.unreferencedNodes)
            names.append(node->title);
        EXPECT_EQ(names, row.unreferenced);
    }

    // The provider follows the session. Once A's branch is in the bin, C still hangs under A
    // there, outside X's branch: only B is left.
    const auto &usage = branchUsageProvider(idOf("X"));
    // The subscription is taken before the removal, so the second read checks that a provider
    // already in use is recomputed and does not return its earlier result.
    state::Subscription watching = session.container()->listen(usage, [](auto, auto &) {});
    // A, B and C, the same three as in the first table row.
    EXPECT_EQ(session.container()->read(usage).unreferencedNodes.size(), 3);
    session.recycle().handleRemovingChild(session.live("A"), session.live("X"));
    QStringList after;
    for (const auto &node : session.container()->read(usage).unreferencedNodes)
        after.append(node->title);
    EXPECT_EQ(after, QStringList{"B"});
}
