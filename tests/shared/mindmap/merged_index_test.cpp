/*
 * Feeds small hand-built maps to MergedMindmapIndex::build and checks the resulting index. The
 * current nodes, minus the hidden ids, are merged with ghosts, which are nodes requested by id and
 * looked up in the previous or synced snapshot or among the hidden current nodes. The helpers
 * flatten the result into strings of child lists, numbered roots and ghost titles, so a whole map
 * can be compared in one expectation. Two table-driven tests cover where ghosts are placed and how
 * parent cycles end, while the others check node identity, duplicate ids and a very deep chain of
 * ancestors.
 */
#include "mind_map_fixtures.h"
#include "shared/mindmap/model/merged_mindmap_index.h"

#include <gtest/gtest.h>

#include <algorithm>

using mind_map_test::childLists;
using mind_map_test::id;
using mind_map_test::ids;
using mind_map_test::names;
using mind_map_test::node;
using mind_map_test::relations;
using mindmap::MergedMindmapIndex;
using mindmap::NodeList;

namespace {

// Walks the nodes of the index rather than the ghost ids, so titles come out in node order and do
// not depend on the order in which the ids were requested. A ghost id without a node adds nothing
// here, which is why the table test also compares the size of ghostIds().
std::string ghostNames(const MergedMindmapIndex &merged) {
    QStringList result;
    for (const auto &entry : merged.index().nodes()) {
        if (merged.ghostIds().contains(entry->id))
            result.append(entry->title);
    }
    return result.join(' ').toStdString();
}

// Gives the root order as title and position, counted from 1: "R:1 G:2" means that G follows R.
std::string roots(const MergedMindmapIndex &merged) {
    return relations(merged.index(), merged.index().getRootRelations());
}

// R → {P, S}; P → {C}.
NodeList current() {
    // The list order matters as well as the links: childLists prints nodes in index order, and the
    // copy test below reads nodes[1] as P and nodes[2] as C.
    return {node("R", {"P", "S"}), node("P", {"C"}), node("C"), node("S")};
}

TEST(MergedMindmapIndex, WithoutGhostsOrHiddenNodesItIsTheCurrentMap) {
    // Held in a variable so that the pointers passed in can be compared with those in the result.
    const auto nodes = current();
    const auto merged =
        MergedMindmapIndex::build({.currentNodes = nodes, .currentRootOrder = ids({"R"})});
    EXPECT_EQ(childLists(merged.index()), "R[P S] P[C] C[] S[]");
    EXPECT_EQ(roots(merged), "R:1");
    EXPECT_TRUE(merged.ghostIds().isEmpty());
    // The list elements are shared pointers, so this compares identity, not content: with nothing
    // to merge, the index holds the very nodes it was given, in the same order.
    EXPECT_TRUE(std::equal(nodes.cbegin(), nodes.cend(), merged.index().nodes().cbegin()));
}

// The rows fix the order in which a ghost's parent is looked for: the previous snapshot, then the
// synced one for synced ghosts, with parentOverrides used when the previous snapshot has no
// parent, and the end of the root list as the last resort. Content and placement can come from
// different snapshots: where both hold G, the synced G has no children, giving "G[]", yet it sits
// under S, its previous parent, and not under P.
TEST(MergedMindmapIndex, GhostsAreInsertedUnderTheirParentsOrAsRoots) {
    // Children are written in index order, with current nodes first and inserted ghosts after
    // them, a missing parent ahead of its child, as in "Q[G] G[]". A hidden node that returns
    // therefore moves to the end of the list, while its parent still shows it in the old place:
    // "R[P S] C[] S[] P[C]". Hiding a parent does not turn its children into roots: with P and R
    // hidden, C and S remain and the root string is empty.
    const struct Row {
        const char *name;
        MergedMindmapIndex::Inputs inputs;
        std::string children;
        std::string roots;
        std::string ghosts;
    } rows[] = {
        {"a previous ghost joins its current parent as the last child",
         {.currentNodes = current(),
          .currentRootOrder = ids({"R"}),
          .previousNodes = NodeList{node("R", {"P", "S"}), node("P", {"G", "C"}), node("G"),
                                    node("C"), node("S")},
          .previousGhostIds = ids({"G"})},
         "R[P S] P[C G] C[] S[] G[]",
         "R:1",
         "G"},
        {"a gone parent comes first, under its own previous parent",
         {.currentNodes = current(),
          .currentRootOrder = ids({"R"}),
          .previousNodes = NodeList{node("R", {"Q", "P", "S"}), node("Q", {"G"}), node("G")},
          .previousGhostIds = ids({"G"})},
         "R[P S Q] P[C] C[] S[] Q[G] G[]",
         "R:1",
         "Q G"},
        {"a ghost without a previous parent takes the parent it was detached from",
         {.currentNodes = current(),
          .currentRootOrder = ids({"R"}),
          .parentOverrides = {{id("G"), id("S")}},
          .previousNodes = NodeList{node("G")},
          .previousGhostIds = ids({"G"})},
         "R[P S] P[C] C[] S[G] G[]",
         "R:1",
         "G"},
        {"the previous parent wins over the detached-from parent",
         {.currentNodes = current(),
          .currentRootOrder = ids({"R"}),
          .parentOverrides = {{id("G"), id("S")}},
          .previousNodes = NodeList{node("P", {"G"}), node("G")},
          .previousGhostIds = ids({"G"})},
         "R[P S] P[C G] C[] S[] G[]",
         "R:1",
         "G"},
        {"a ghost whose parent cannot be inserted becomes the last root",
         {.currentNodes = current(),
          .currentRootOrder = ids({"R"}),
          .parentOverrides = {{id("G"), id("nowhere")}},
          .previousNodes = NodeList{node("G")},
          .previousGhostIds = ids({"G"})},
         "R[P S] P[C] C[] S[] G[]",
         "R:1 G:2",
         "G"},
        {"a parentless ghost becomes the last root, once",
         {.currentNodes = current(),
          .currentRootOrder = ids({"R"}),
          .previousNodes = NodeList{node("G"), node("H")},
          .previousGhostIds = ids({"G", "H", "G"})},
         "R[P S] P[C] C[] S[] G[] H[]",
         "R:1 G:2 H:3",
         "G H"},
        {"a ghost already a root in the current order is not added again",
         {.currentNodes = current(),
          .currentRootOrder = ids({"G", "R"}),
          .previousNodes = NodeList{node("G")},
          .previousGhostIds = ids({"G"})},
         "R[P S] P[C] C[] S[] G[]",
         "G:1 R:2",
         "G"},
        {"a ghost id that is a present current node changes nothing",
         {.currentNodes = current(),
          .currentRootOrder = ids({"R"}),
          .previousNodes = NodeList{node("S", {"X"}), node("X")},
          .previousGhostIds = ids({"P"}),
          .syncedGhostIds = ids({"C"}),
          .syncedNodes = NodeList{node("C", {"X"})}},
         "R[P S] P[C] C[] S[]",
         "R:1",
         ""},
        {"an id that resolves to no node is skipped",
         {.currentNodes = current(),
          .currentRootOrder = ids({"R"}),
          .previousGhostIds = ids({"G"}),
          .syncedGhostIds = ids({"H"})},
         "R[P S] P[C] C[] S[]",
         "R:1",
         ""},
        {"a ghost's children that are not in the map are dropped",
         {.currentNodes = current(),
          .currentRootOrder = ids({"R"}),
          .previousNodes = NodeList{node("S", {"G"}), node("G", {"X", "C", "Y"})},
          .previousGhostIds = ids({"G"})},
         "R[P S] P[C] C[] S[G] G[C]",
         "R:1",
         "G"},
        {"a hidden node drops out of its parent and the root order",
         {.currentNodes = current(),
          .currentRootOrder = ids({"R"}),
          .hiddenIds = {id("P"), id("R")}},
         "C[] S[]",
         "",
         ""},
        {"a hidden node in the synced ids and in no snapshot returns in its current version",
         {.currentNodes = current(),
          .currentRootOrder = ids({"R"}),
          .hiddenIds = {id("P")},
          .syncedGhostIds = ids({"P"})},
         "R[P S] C[] S[] P[C]",
         "R:1",
         "P"},
        {"a hidden parentless node returns as the last root",
         {.currentNodes = NodeList{node("R"), node("bin")},
          .currentRootOrder = ids({"R"}),
          .hiddenIds = {id("bin")},
          .syncedGhostIds = ids({"bin"})},
         "R[] bin[]",
         "R:1 bin:2",
         "bin"},
        {"the synced version wins, and its parent comes from the previous snapshot",
         {.currentNodes = current(),
          .currentRootOrder = ids({"R"}),
          .previousNodes = NodeList{node("S", {"G"}), node("G", {"C"})},
          .syncedGhostIds = ids({"G"}),
          .syncedNodes = NodeList{node("P", {"G"}), node("G")}},
         "R[P S] P[C] C[] S[G] G[]",
         "R:1",
         "G"},
        {"the synced pass finds a parent in the synced snapshot",
         {.currentNodes = current(),
          .currentRootOrder = ids({"R"}),
          .syncedGhostIds = ids({"G"}),
          .syncedNodes = NodeList{node("C", {"G"}), node("G")}},
         "R[P S] P[C] C[G] S[] G[]",
         "R:1",
         "G"},
        {"a previous ghost's children come back when they are current",
         {.currentNodes = current(),
          .currentRootOrder = ids({"R"}),
          .previousNodes = NodeList{node("S", {"G"}), node("G", {"C"})},
          .previousGhostIds = ids({"G"})},
         "R[P S] P[C] C[] S[G] G[C]",
         "R:1",
         "G"},
    };
    for (const auto &row : rows) {
        // Adds the row's name to failure messages. The EXPECT checks do not stop the loop, so one
        // run can report several failing rows.
        SCOPED_TRACE(row.name);
        const auto merged = MergedMindmapIndex::build(row.inputs);
        EXPECT_EQ(childLists(merged.index()), row.children);
        EXPECT_EQ(roots(merged), row.roots);
        EXPECT_EQ(ghostNames(merged), row.ghosts);
        // Derives the expected count from the string: "Q G" has one space, so two ghosts, and an
        // empty string means none. This catches ghost ids without a node, which ghostNames skips.
        // It relies on titles in the rows containing no spaces.
        EXPECT_EQ(merged.ghostIds().size(),
                  std::count(row.ghosts.cbegin(), row.ghosts.cend(), ' ') +
                      (row.ghosts.empty() ? 0 : 1));
    }
}

// Nodes are held through shared pointers, so appending a ghost to a parent's child list in place
// would also change the caller's map. Here P gains G and must be replaced by a copy.
TEST(MergedMindmapIndex, ParentsGainingAGhostAreCopiesNotTheSharedNodes) {
    const auto nodes = current();
    // Kept in a variable for the identity check below. Its one child, C, is in the current map, so
    // its child list needs no trimming and the same object can be used.
    const auto previousG = node("G", {"C"});
    const auto merged =
        MergedMindmapIndex::build({.currentNodes = nodes,
                                   .currentRootOrder = ids({"R"}),
                                   .previousNodes = NodeList{node("P", {"G"}), previousG},
                                   .previousGhostIds = ids({"G"})});
    // The caller's P still lists C alone, while the P in the index is a different object listing C
    // and then G.
    EXPECT_EQ(nodes[1]->childrenIds, ids({"C"}));
    EXPECT_NE(merged.index().nodeMap().value(id("P")), nodes[1]);
    EXPECT_EQ(merged.index().nodeMap().value(id("P"))->childrenIds, ids({"C", "G"}));
    // The ghost keeps its own children where they are in the map.
    EXPECT_EQ(merged.index().nodeMap().value(id("G")), previousG);
    // C now has two parents, because G brings back its own link to C beside the one from P.
    EXPECT_EQ(names(merged.index().getParents(*nodes[2])), "P G");
}

// Following parents upwards must stop when it meets a node already passed. For X the overrides
// lead to Y, then Z, then Y again, so Z is the topmost new node: it becomes the root and insertion
// runs Z, Y, X. The last row differs because A and B list each other as children in the snapshot:
// both have a parent in the map, so neither is added to the roots.
TEST(MergedMindmapIndex, ParentCyclesEndWithARoot) {
    const struct Row {
        const char *name;
        MergedMindmapIndex::Inputs inputs;
        std::string children;
        std::string roots;
    } rows[] = {
        {"two ghosts detached from each other",
         {.currentNodes = NodeList{node("R")},
          .currentRootOrder = ids({"R"}),
          .parentOverrides = {{id("A"), id("B")}, {id("B"), id("A")}},
          .previousNodes = NodeList{node("A"), node("B")},
          .previousGhostIds = ids({"A"})},
         "R[] B[A] A[]",
         "R:1 B:2"},
        {"a ghost detached from itself",
         {.currentNodes = NodeList{node("R")},
          .currentRootOrder = ids({"R"}),
          .parentOverrides = {{id("A"), id("A")}},
          .previousNodes = NodeList{node("A")},
          .previousGhostIds = ids({"A"})},
         "R[] A[]",
         "R:1 A:2"},
        {"a cycle above the ghost: its topmost member becomes the root",
         {.currentNodes = NodeList{node("R")},
          .currentRootOrder = ids({"R"}),
          .parentOverrides = {{id("X"), id("Y")}, {id("Y"), id("Z")}, {id("Z"), id("Y")}},
          .syncedGhostIds = ids({"X"}),
          .syncedNodes = NodeList{node("X"), node("Y"), node("Z")}},
         "R[] Z[Y] Y[X] X[]",
         "R:1 Z:2"},
        {"a child cycle in the snapshot inserts both and draws neither",
         {.currentNodes = NodeList{node("R")},
          .currentRootOrder = ids({"R"}),
          .previousNodes = NodeList{node("A", {"B"}), node("B", {"A"})},
          .previousGhostIds = ids({"A", "B"})},
         "R[] B[A] A[B]",
         "R:1"},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        const auto merged = MergedMindmapIndex::build(row.inputs);
        EXPECT_EQ(childLists(merged.index()), row.children);
        EXPECT_EQ(roots(merged), row.roots);
    }
}

TEST(MergedMindmapIndex, DuplicateCurrentIdsKeepTheFirstPlaceAndTheLaterNode) {
    // Shares its id with the plain P below but has another title and a child, so the result shows
    // which of the two was kept.
    auto later = node("P", {"C"});
    later->title = "P2";
    const auto merged = MergedMindmapIndex::build(
        {.currentNodes = NodeList{node("R", {"P"}), node("P"), node("C"), later},
         .currentRootOrder = ids({"R"})});
    // P2 stands second, where the first P was, and R's child link resolves to it as well, because
    // links go by id.
    EXPECT_EQ(names(merged.index().nodes()), "R P2 C");
    EXPECT_EQ(childLists(merged.index()), "R[P2] P2[C] C[]");
}

// With 100000 levels, a search or insertion that called itself once per ancestor could exhaust the
// stack, so this guards the depth as well as the order.
TEST(MergedMindmapIndex, ALongChainOfMissingAncestorsIsInsertedTopDown) {
    // Each ghost's parent is the one before it; only the last is asked for.
    const int length = 100000;
    NodeList previous;
    QList<QUuid> chainIds;
    // The ids are made in a pass of their own because each node but the last needs the id of the
    // one after it.
    for (int i = 0; i < length; ++i)
        chainIds.append(id(QString::number(i)));
    for (int i = 0; i < length; ++i) {
        auto entry = std::make_shared<protocol::ServerNode>();
        entry->id = chainIds[i];
        // The last node has no successor, so it stays childless and chainIds[i + 1] is never read
        // past the end.
        if (i + 1 < length)
            entry->childrenIds = {chainIds[i + 1]};
        previous.append(entry);
    }
    const auto merged = MergedMindmapIndex::build({.currentNodes = NodeList{node("R")},
                                                   .currentRootOrder = ids({"R"}),
                                                   .previousNodes = previous,
                                                   .previousGhostIds = {chainIds.last()}});
    // One id was requested, yet the 99999 ancestors pulled in with it count as ghosts too.
    EXPECT_EQ(merged.ghostIds().size(), length);
    const auto &nodes = merged.index().nodes();
    // An ASSERT, because the lines after it index into the list and need the expected size. The
    // extra node is R, at position 0, so the chain starts at nodes[1].
    ASSERT_EQ(nodes.size(), length + 1);
    EXPECT_EQ(nodes[1]->id, chainIds.first());
    EXPECT_EQ(nodes.last()->id, chainIds.last());
    // R and the top of the chain are the two roots; the rest of the chain hangs below that top
    // node.
    EXPECT_EQ(merged.index().getRootRelations().size(), 2);
}

}  // namespace
