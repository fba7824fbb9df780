/*
 * Pins down what a MindmapIndex answers for small trees, and how it treats stale orders, missing
 * children, duplicate ids, cycles and content ids. Trees are built by node name with the fixtures,
 * an index is constructed from a node list, a root order or a spectrum, and its answers are turned
 * back into strings such as "B<A:1" for comparison. The reuse tests derive a second index from an
 * earlier one and hold it against one built from scratch, while the partial tests cut a subtree
 * out of a full index. The last tests cover the free functions that compare nodes and walk
 * descendants through an index. Table rows carry a name that SCOPED_TRACE prints when a check in
 * the loop fails.
 */
#include "mind_map_fixtures.h"
#include "protocol/features/spectrum/development/development.h"
#include "shared/mindmap/model/mindmap_index.h"
#include "shared/mindmap/model/mindmap_index_utils.h"

#include <QRegularExpression>

#include <gtest/gtest.h>

#include <functional>

using mind_map_test::childLists;
using mind_map_test::id;
using mind_map_test::ids;
using mind_map_test::names;
using mind_map_test::node;
using mind_map_test::relations;
using mindmap::MindmapIndex;
using mindmap::MindmapIndexStateError;
using mindmap::NodeList;
using mindmap::NodePtr;

namespace {

// The id is derived from the name, so this gives the same text as the node of that name. The
// braces are left off because the index's error message writes ids without them.
QString idText(const char *name) {
    return id(QString::fromLatin1(name)).toString(QUuid::WithoutBraces);
}

// Builds an index only to see whether construction throws. An exception of another type is not
// caught here and fails the calling test.
std::string errorOf(const NodeList &nodes) {
    try {
        MindmapIndex index({.nodes = nodes, .rootOrder = QList<QUuid>{}});
    } catch (const MindmapIndexStateError &error) {
        return error.what();
    }
    return "no error";
}

// A (children B), B, C: C is parentless beside the root A.
NodeList abc() {
    // Each call makes new records, so a test that changes them cannot disturb another.
    return {node("A", {"B"}), node("B"), node("C")};
}

// An id in the order becomes a root if it names a node that has no parent. Order numbers count the
// roots that are kept, so {X, A} with an unknown X gives A:1 and not A:2, and {A, B, A} drops the
// child B and gives A:1 A:2.
TEST(MindmapIndexRoots, RootOrderAndFallback) {
    const struct Row {
        const char *name;
        NodeList nodes;
        QList<QUuid> rootOrder;
        // Decides what happens when no id of the order yields a root: false falls back to the
        // parentless nodes in list order, true leaves the roots empty. One surviving id is enough
        // to prevent the fallback, which is why {A} leaves C undrawn.
        bool authoritative;
        std::string roots;
    } rows[] = {
        {"a parentless node left out of the order is not drawn", abc(), ids({"A"}), false, "A:1"},
        {"an empty order falls back to the parentless nodes", abc(), {}, false, "A:1 C:2"},
        {"an empty authoritative order gives no roots", abc(), {}, true, ""},
        {"an id of no node is skipped", abc(), ids({"X", "A"}), false, "A:1"},
        {"an order naming only a child falls back", abc(), ids({"B"}), false, "A:1 C:2"},
        {"an authoritative order naming only a child gives no roots", abc(), ids({"B"}), true, ""},
        {"an entirely stale order falls back", abc(), ids({"X"}), false, "A:1 C:2"},
        {"an entirely stale authoritative order gives no roots", abc(), ids({"X"}), true, ""},
        {"the order, not the node list, decides", abc(), ids({"C", "A"}), true, "C:1 A:2"},
        {"an id given twice is two roots", abc(), ids({"A", "B", "A"}), false, "A:1 A:2"},
        {"the fallback follows the node list",
         {node("C"), node("A", {"B"}), node("B")},
         {},
         false,
         "C:1 A:2"},
        {"the later copy of a duplicate id decides, at its place",  // the later A has no child
         {node("A", {"B"}), node("B"), node("A")},
         {},
         false,
         "B:1 A:2"},
        {"nodes in a child cycle have parents, so none is a root",
         {node("A", {"B"}), node("B", {"A"}), node("C")},
         ids({"A", "C"}),
         true,
         "C:1"},
        {"no nodes, no roots", {}, ids({"A"}), false, ""},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        const MindmapIndex index({.nodes = row.nodes,
                                  .rootOrder = row.rootOrder,
                                  .rootOrderAuthoritative = row.authoritative});
        EXPECT_EQ(relations(index, index.getRootRelations()), row.roots);
        QStringList rootNames;
        for (const auto &root : index.getRoot())
            rootNames.append(root->title);
        // getRoot must list the same nodes in the same order as the relations, so its expected
        // titles are the relation text without the numbers: "C:1 A:2" becomes "C A".
        QString expected = QString::fromStdString(row.roots);
        expected.remove(QRegularExpression(QStringLiteral(":\\d+")));
        EXPECT_EQ(rootNames.join(' '), expected);
    }
}

// The root order decides what is drawn, not what is indexed: C has no parent and is not in the
// order {A}, yet lookups still find it.
TEST(MindmapIndexRoots, UndrawnParentlessNodeIsStillIndexed) {
    const MindmapIndex index({.nodes = abc(), .rootOrder = ids({"A"})});
    // An assertion that stops the test, because the next lines dereference the looked-up pointer,
    // which is null for an absent id.
    ASSERT_TRUE(index.nodeMap().contains(id("C")));
    EXPECT_EQ(index.nodeMap().value(id("C"))->title, "C");
    EXPECT_TRUE(index.getParents(*index.nodeMap().value(id("C"))).isEmpty());
}

// Nodes and root order are filled in separately: each comes from the spectrum only when the caller
// gives none.
TEST(MindmapIndexRoots, SpectrumSuppliesWhatIsNotGiven) {
    auto spectrum = std::make_shared<protocol::Spectrum>();
    spectrum->nodes = abc();
    spectrum->rootNodeOrder = ids({"C"});

    const MindmapIndex fromSpectrum({.spectrum = spectrum});
    EXPECT_EQ(names(fromSpectrum.nodes()), "A B C");
    EXPECT_EQ(relations(fromSpectrum, fromSpectrum.getRootRelations()), "C:1");

    // Not authoritative: an order that names a child falls back to the parentless nodes.
    spectrum->rootNodeOrder = ids({"B"});
    // A second index is built because the spectrum's order has changed since the first one was
    // made. B is a child of A, so no root survives and the fallback gives A and C.
    const MindmapIndex fallback({.spectrum = spectrum});
    EXPECT_EQ(relations(fallback, fallback.getRootRelations()), "A:1 C:2");

    // Both lists are given, so the spectrum's nodes A, B, C and its order {B} have no effect.
    const MindmapIndex givenLists(
        {.nodes = NodeList{node("D")}, .rootOrder = ids({"D"}), .spectrum = spectrum});
    EXPECT_EQ(names(givenLists.nodes()), "D");
    EXPECT_EQ(relations(givenLists, givenLists.getRootRelations()), "D:1");

    // The nodes come from the spectrum but the order from the caller. The spectrum's own order is
    // still {B}, which would have fallen back to "A:1 C:2", so "C:1 A:2" shows that the given
    // order was used.
    const MindmapIndex givenOrderOnly({.rootOrder = ids({"C", "A"}), .spectrum = spectrum});
    EXPECT_EQ(relations(givenOrderOnly, givenOrderOnly.getRootRelations()), "C:1 A:2");
}

TEST(MindmapIndexRoots, RootRelationsAreACopy) {
    const MindmapIndex index({.nodes = abc(), .rootOrder = ids({"A"})});
    // QList shares its data implicitly, so clearing this copy lets go of the shared data without
    // touching the list inside the index.
    auto copy = index.getRootRelations();
    copy.clear();
    EXPECT_EQ(relations(index, index.getRootRelations()), "A:1");
}

TEST(MindmapIndexConstruction, MissingChildFailsWithTheIdsOfParentAndChild) {
    // A's child B resolves and Z does not, so the message names A as the parent and Z as the
    // child.
    EXPECT_EQ(
        errorOf({node("A", {"B", "Z"}), node("B")}),
        ("MindMapIndex: parent " + idText("A") + " references missing child " + idText("Z") + ".")
            .toStdString());
    // The first offender in list order is named.
    EXPECT_EQ(
        errorOf({node("B", {"Y"}), node("A", {"Z"})}),
        ("MindMapIndex: parent " + idText("B") + " references missing child " + idText("Y") + ".")
            .toStdString());
    // The same tree without Z builds, so the failure above comes from the missing child alone.
    EXPECT_EQ(errorOf({node("A", {"B"}), node("B")}), "no error");
    // A missing child fails even with a spectrum that would never draw it.
    auto spectrum = std::make_shared<protocol::Spectrum>();
    // Q is parentless and absent from the order {A}, so it would not be a root, but its child Z is
    // checked all the same.
    spectrum->nodes = {node("A"), node("Q", {"Z"})};
    spectrum->rootNodeOrder = ids({"A"});
    EXPECT_THROW(MindmapIndex({.spectrum = spectrum}), MindmapIndexStateError);
}

TEST(MindmapIndexConstruction, AnEarlierCopyOfADuplicateIdTakesNoPart) {
    // The earlier A names a missing child and B; only the later A counts.
    const MindmapIndex index(
        {.nodes = NodeList{node("A", {"Z", "B"}), node("B"), node("A", {"C"}), node("C")},
         .rootOrder = ids({"A"})});
    // The node list is kept as given, with both copies of A, while the map holds one entry per id:
    // A, B and C.
    EXPECT_EQ(names(index.nodes()), "A B A C");
    EXPECT_EQ(index.nodeMap().size(), 3);
    // Compares pointers: the entry for A is the third record of the list, not an equal-looking
    // first one.
    EXPECT_EQ(index.nodeMap().value(id("A")), index.nodes()[2]);
    // Lookups go by id. Even when asked with the earlier record, which lists Z and B, the answer
    // is the later record's child C.
    EXPECT_EQ(names(index.getChildren(*index.nodes()[0])), "C");
    // Only the earlier A names B, so B ends up without a parent. It is still no root, because the
    // order {A} does not name it.
    EXPECT_TRUE(index.getParents(*index.nodeMap().value(id("B"))).isEmpty());
    EXPECT_EQ(relations(index, index.getRootRelations()), "A:1");
}

TEST(MindmapIndexQueries, ChildrenParentsAndRelations) {
    // C stands under P1 and P2; P2 comes first in the list, so it is C's first parent.
    const MindmapIndex index({.nodes = NodeList{node("R", {"P1", "P2"}), node("P2", {"D", "C"}),
                                                node("P1", {"C"}), node("C"), node("D")},
                              .rootOrder = ids({"R"})});
    // Returns a copy of the record, so these queries work by id and not by object identity. The
    // name must be in the index, since a null pointer would be dereferenced otherwise.
    const auto at = [&](const char *name) { return *index.nodeMap().value(id(name)); };
    // Parents follow the node list, where P2 stands before P1, and not the order in which R lists
    // the two.
    EXPECT_EQ(names(index.getParents(at("C"))), "P2 P1");
    EXPECT_EQ(names(index.getChildren(at("P1"))), "C");
    EXPECT_EQ(names(index.getChildren(at("P2"))), "D C");
    EXPECT_EQ(names(index.getChildren(at("R"))), "P1 P2");
    // Child relations follow the parent's childrenIds and count from 1 within that parent, so P1
    // is 1 and P2 is 2 although P2 comes first in the node list.
    EXPECT_EQ(relations(index, index.getChildRelations(at("R"))), "P1<R:1 P2<R:2");
    EXPECT_EQ(relations(index, index.getChildRelations(at("P2"))), "D<P2:1 C<P2:2");

    // Every node has its entries, empty for a leaf or a root.
    for (const auto &entry : index.nodes()) {
        EXPECT_TRUE(index.childrenMap().contains(entry->id));
        EXPECT_TRUE(index.parentsMap().contains(entry->id));
        EXPECT_TRUE(index.childRelationsMap().contains(entry->id));
    }
    EXPECT_TRUE(index.getChildren(at("D")).isEmpty());
    EXPECT_TRUE(index.getParents(at("R")).isEmpty());

    // A node that is not in the index yields empty results.
    const auto stranger = node("X", {"C"});
    // The stranger lists the indexed node C as a child, but the lookup uses the stranger's own id,
    // so its child list is not consulted.
    EXPECT_TRUE(index.getChildren(*stranger).isEmpty());
    EXPECT_TRUE(index.getParents(*stranger).isEmpty());
    EXPECT_TRUE(index.getChildRelations(*stranger).isEmpty());
}

// The same pointer stands at places 0 and 2. The list keeps both, but A's children are counted
// once, giving "B" and not "B B", and A is a single root.
TEST(MindmapIndexConstruction, ANodeObjectListedTwiceCountsOnce) {
    const auto a = node("A", {"B"});
    const MindmapIndex index({.nodes = NodeList{a, node("B"), a}, .rootOrder = {}});
    EXPECT_EQ(names(index.nodes()), "A B A");
    EXPECT_EQ(names(index.getChildren(*a)), "B");
    EXPECT_EQ(relations(index, index.getRootRelations()), "A:1");
}

// Here the repetition is in childrenIds, and each mention counts: B gets orders 1 and 2 under A,
// and A appears twice among B's parents.
TEST(MindmapIndexQueries, AChildListedTwiceIsTwoPlacements) {
    const MindmapIndex index(
        {.nodes = NodeList{node("A", {"B", "B"}), node("B")}, .rootOrder = ids({"A"})});
    const auto a = index.nodeMap().value(id("A"));
    EXPECT_EQ(names(index.getChildren(*a)), "B B");
    EXPECT_EQ(relations(index, index.getChildRelations(*a)), "B<A:1 B<A:2");
    EXPECT_EQ(names(index.getParents(*index.nodeMap().value(id("B")))), "A A");
}

// With std::nullopt the problem has no content id, but it still takes up a place in the node's
// problem list and so shifts the index of those after it.
std::shared_ptr<protocol::Problem> problem(std::optional<QUuid> contentId) {
    auto result = std::make_shared<protocol::Problem>();
    result->contentId = contentId;
    return result;
}

TEST(MindmapIndexQueries, NodeAndProblemIndexByContentId) {
    const QUuid first = id("content 1"), second = id("content 2"), shared = id("shared"),
                stale = id("stale");
    auto n = node("N");
    // Places 0 to 3 hold none, first, second, second. Looking up first gives 1, and second gives
    // 2, the earlier of its two places.
    n->problems = {problem(std::nullopt), problem(first), problem(second), problem(second)};
    auto earlier = node("E");
    earlier->problems = {problem(shared)};
    auto later = node("L");
    later->problems = {problem(std::nullopt), problem(shared)};
    // The content id points at M, whose problem no longer carries it.
    auto m = node("M");
    m->problems = {problem(stale)};
    auto mAgain = node("M");
    mAgain->problems = {problem(std::nullopt)};
    // Both M records have the same id and the later one stands for M. Its only problem has no
    // content id, so looking up stale finds nothing.
    const MindmapIndex index({.nodes = NodeList{n, earlier, later, m, mAgain}, .rootOrder = {}});

    const struct Row {
        const char *name;
        QUuid contentId;
        const char *node;  // nullptr: no result
        int problemIndex;
    } rows[] = {
        {"the second problem", first, "N", 1},
        {"the first of two problems with one content id", second, "N", 2},
        {"the later node wins", shared, "L", 1},
        {"a content id that no problem carries", id("nobody"), nullptr, 0},
        {"a node that no longer carries it", stale, nullptr, 0},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        const auto found = index.getNodeAndProblemIndexByContentId(row.contentId);
        if (!row.node) {
            EXPECT_FALSE(found.has_value());
            // There is no pair to read in this case, so the checks below must be skipped.
            continue;
        }
        ASSERT_TRUE(found.has_value());
        EXPECT_EQ(found->first->title, row.node);
        EXPECT_EQ(found->second, row.problemIndex);
    }
    // The map itself shows the same choice: shared occurs in E and L, and the later node in the
    // list takes it.
    EXPECT_EQ(index.contentIdToNodeId().value(shared), id("L"));
}

// Everything a lookup can return, compared record by record (pointers, not titles).
void expectSameIndex(const MindmapIndex &actual, const MindmapIndex &expected) {
    // The lists hold shared pointers, so equality means the very same record objects. A retitled
    // record that was not swapped in therefore shows up as a difference.
    EXPECT_TRUE(actual.nodes() == expected.nodes());
    EXPECT_TRUE(actual.nodeMap() == expected.nodeMap());
    EXPECT_TRUE(actual.childrenMap() == expected.childrenMap());
    EXPECT_TRUE(actual.parentsMap() == expected.parentsMap());
    EXPECT_TRUE(actual.childRelationsMap() == expected.childRelationsMap());
    EXPECT_TRUE(actual.getRootRelations() == expected.getRootRelations());
    EXPECT_TRUE(actual.contentIdToNodeId() == expected.contentIdToNodeId());
}

// Makes a new record with the same id, children and problems. The original is left alone because
// other node lists and indexes point at it.
NodePtr retitled(const NodePtr &record) {
    auto copy = std::make_shared<protocol::ServerNode>(*record);
    copy->title += QStringLiteral("'");
    return copy;
}

// An index may take over the structure of a previous one only while ids, children, content ids and
// root order stay the same. Each row applies one edit, then checks the answers against a fresh
// index and whether the structure was really taken over.
TEST(MindmapIndexReuse, AnEditThatKeepsTheTreeSwapsRecordsElseBuildsAnew) {
    // A → {B, C}, B → {D}; B holds a problem.
    const auto base = [] {
        // Built anew for each row, so that no edit carries over into the next one.
        NodeList nodes{node("A", {"B", "C"}), node("B", {"D"}), node("C"), node("D")};
        nodes[1]->problems = {problem(id("content B"))};
        return nodes;
    };
    const struct Row {
        const char *name;
        std::function<void(NodeList &, QList<QUuid> &)> edit;
        bool reused;
    } rows[] = {
        {"a retitled child and parent",
         [](NodeList &nodes, QList<QUuid> &) { nodes[1] = retitled(nodes[1]); }, true},
        {"a retitled root and leaf",
         [](NodeList &nodes, QList<QUuid> &) {
             nodes[0] = retitled(nodes[0]);
             nodes[3] = retitled(nodes[3]);
         },
         true},
        {"a record with other children",
         [](NodeList &nodes, QList<QUuid> &) {
             // The record is replaced before it is changed. Writing to the old one would also
             // change the previous index, which points at it, and hide the difference under test.
             nodes[1] = retitled(nodes[1]);
             nodes[1]->childrenIds = ids({"D", "C"});
         },
         false},
        {"a problem with another content id",
         [](NodeList &nodes, QList<QUuid> &) {
             nodes[1] = retitled(nodes[1]);
             nodes[1]->problems = {problem(id("other"))};
         },
         false},
        {"another root order",
         [](NodeList &, QList<QUuid> &order) {
             // C is a child of A, so the roots come out as A:1 just as before. The index is still
             // built anew, because the given order itself differs.
             order = ids({"C", "A"});
         },
         false},
        {"an added node", [](NodeList &nodes, QList<QUuid> &) { nodes.append(node("E")); }, false},
        {"another node in a place",
         [](NodeList &nodes, QList<QUuid> &) { std::swap(nodes[2], nodes[3]); }, false},
        {"a null entry and a retitled node",
         [](NodeList &nodes, QList<QUuid> &) {
             // The retitling must come before the insertion: afterwards place 2 would hold B
             // instead of C.
             nodes[2] = retitled(nodes[2]);
             // A null entry shifts the later places but adds no node, so the previous structure
             // still fits.
             nodes.insert(1, nullptr);
         },
         true},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        const NodeList nodes = base();
        const MindmapIndex previous({.nodes = nodes, .rootOrder = ids({"A"})});
        // Copies the list but not the records, so an edit that replaces an entry leaves the
        // previous index's record untouched.
        NodeList edited = nodes;
        QList<QUuid> order = ids({"A"});
        row.edit(edited, order);
        // The yardstick: an index built from the edited input without any knowledge of the
        // previous one.
        const MindmapIndex fresh({.nodes = edited, .rootOrder = order});
        const MindmapIndex reused =
            MindmapIndex::reusing(previous, {.nodes = edited, .rootOrder = order});
        expectSameIndex(reused, fresh);
        // Equal contents would not tell reuse from rebuilding, but shared storage does. These
        // relations hold ids and orders and no records, so they can be shared even after a title
        // changes.
        EXPECT_EQ(reused.childRelationsMap().isSharedWith(previous.childRelationsMap()),
                  row.reused);
    }

    // Nothing changed: the same index; an id listed twice: built anew, the later record wins.
    const NodeList nodes = base();
    const MindmapIndex previous({.nodes = nodes, .rootOrder = ids({"A"})});
    // The node map holds the records themselves, so it can be shared only when no record was
    // replaced.
    EXPECT_TRUE(MindmapIndex::reusing(previous, {.nodes = nodes, .rootOrder = ids({"A"})})
                    .nodeMap()
                    .isSharedWith(previous.nodeMap()));
    NodeList twice = nodes;
    twice.append(node("C"));
    const MindmapIndex withTwin({.nodes = twice, .rootOrder = ids({"A"})});
    NodeList twinEdited = twice;
    // Place 2 is the earlier C, while the appended twin at place 4 is the one that counts.
    // Swapping the edited record in by its id would wrongly put the earlier C into the maps.
    twinEdited[2] = retitled(twinEdited[2]);
    expectSameIndex(MindmapIndex::reusing(withTwin, {.nodes = twinEdited, .rootOrder = ids({"A"})}),
                    MindmapIndex({.nodes = twinEdited, .rootOrder = ids({"A"})}));
}

// A → B → {C, D}, D → {E}, and C also under A.
NodeList partialFixture() {
    return {node("A", {"B", "C"}), node("B", {"C", "D"}), node("C"), node("D", {"E"}), node("E")};
}

TEST(MindmapIndexPartial, SubtreeInBreadthFirstOrderWithTheNodeAsOnlyRoot) {
    const auto nodes = partialFixture();
    const MindmapIndex index({.nodes = nodes, .rootOrder = ids({"A"})});
    const auto b = index.nodeMap().value(id("B"));
    // The walk from B takes B, then its children C and D, then D's child E.
    const auto partial = MindmapIndex::buildPartialIndex(index, b);

    EXPECT_EQ(names(partial.nodes()), "B C D E");
    // B has the parent A in the full index, but A lies outside the subtree, so B is a root here.
    EXPECT_EQ(relations(partial, partial.getRootRelations()), "B:1");
    EXPECT_EQ(names(partial.getParents(*partial.nodeMap().value(id("C")))), "B");
    EXPECT_EQ(childLists(partial), "B[C D] C[] D[E] E[]");
    // Nodes whose children all lie inside are shared, not copied.
    EXPECT_EQ(partial.nodes()[0], b);
    // The full index is left as it was.
    EXPECT_EQ(names(index.getParents(*index.nodeMap().value(id("C")))), "A B");
}

TEST(MindmapIndexPartial, TheGivenNodeIsUsedAsPassedAndTrimmedToTheSubtree) {
    const MindmapIndex index({.nodes = partialFixture(), .rootOrder = ids({"A"})});
    // A newer B lists A as well; only the index's children of B are walked, so A stays out.
    auto newerB = node("B", {"A", "D"});
    newerB->title = "B2";
    const auto partial = MindmapIndex::buildPartialIndex(index, newerB);
    // C is taken because the indexed B lists it, even though the newer B does not.
    EXPECT_EQ(names(partial.nodes()), "B2 C D E");
    // A is outside the subtree, so it is removed from the child list. Leaving it in would name a
    // child that the partial index does not hold.
    EXPECT_EQ(partial.nodes()[0]->childrenIds, ids({"D"}));
    // The trimming is done on a copy, so the caller's record keeps both children.
    EXPECT_EQ(newerB->childrenIds, ids({"A", "D"}));
    // C has no parent inside the subtree now that B2 does not list it, yet it does not become a
    // root: only the given node can.
    EXPECT_EQ(relations(partial, partial.getRootRelations()), "B2:1");
}

// In the diamond, D is reached through both B and C but appears once. In the cycles, the starting
// node has a parent inside the subtree, so it does not qualify as a root and the result has none.
TEST(MindmapIndexPartial, SharedDescendantsAndCyclesAreTakenOnce) {
    const struct Row {
        const char *name;
        NodeList nodes;
        const char *from;
        std::string taken;
        std::string roots;
    } rows[] = {
        {"a diamond",
         {node("A", {"B", "C"}), node("B", {"D"}), node("C", {"D"}), node("D")},
         "A",
         "A B C D",
         "A:1"},
        {"a child cycle: the node has a parent inside, so no root",
         {node("A", {"B"}), node("B", {"C"}), node("C", {"A"})},
         "A",
         "A B C",
         ""},
        {"a node that is its own child", {node("A", {"A", "B"}), node("B")}, "A", "A B", ""},
        {"a leaf", partialFixture(), "E", "E", "E:1"},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        // The full index's root order does not matter here: the leaf row starts at E, a child of
        // D, and still gets E:1.
        const MindmapIndex index({.nodes = row.nodes, .rootOrder = {}});
        const auto partial =
            MindmapIndex::buildPartialIndex(index, index.nodeMap().value(id(row.from)));
        EXPECT_EQ(names(partial.nodes()), row.taken);
        EXPECT_EQ(relations(partial, partial.getRootRelations()), row.roots);
    }
}

TEST(MindmapIndexUtils, SameAndChild) {
    const auto a = node("A", {"B"}), b = node("B"), otherA = node("A");
    otherA->title = "another version";
    // Sameness is a matter of id: the two records differ in title and in children.
    EXPECT_TRUE(mindmap::nodeIsSame(*a, *otherA));
    EXPECT_FALSE(mindmap::nodeIsSame(*a, *b));
    // The parent comes first and the possible child second. A node is not its own child unless it
    // lists itself.
    EXPECT_TRUE(mindmap::nodeIsNodeSChild(*a, *b));
    EXPECT_FALSE(mindmap::nodeIsNodeSChild(*b, *a));
    EXPECT_FALSE(mindmap::nodeIsNodeSChild(*a, *a));
}

// A node counts as its own descendant, even when the index does not know it. The cycle rows that
// expect false matter most: X is never found, so the walk ends only if it remembers the nodes it
// has visited.
TEST(MindmapIndexUtils, Descendant) {
    const struct Row {
        const char *name;
        NodeList nodes;
        const char *from;
        const char *other;
        bool expected;
    } rows[] = {
        {"itself", partialFixture(), "B", "B", true},
        {"a child", partialFixture(), "B", "C", true},
        {"a grandchild", partialFixture(), "A", "E", true},
        {"a sibling", partialFixture(), "C", "D", false},
        {"an ancestor", partialFixture(), "E", "A", false},
        {"a node not in the index", partialFixture(), "A", "X", false},
        {"from a node not in the index", partialFixture(), "X", "A", false},
        {"from a node not in the index, to itself", partialFixture(), "X", "X", true},
        {"round a child cycle",
         {node("A", {"B"}), node("B", {"C"}), node("C", {"A"})},
         "B",
         "A",
         true},
        {"out of a child cycle", {node("A", {"B"}), node("B", {"A"}), node("X")}, "A", "X", false},
        {"out of a self-loop", {node("A", {"A"}), node("X")}, "A", "X", false},
        {"the later copy of a duplicate id is walked",
         {node("A", {"B"}), node("B"), node("A", {"C"}), node("C")},
         "A",
         "B",
         false},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        const MindmapIndex index({.nodes = row.nodes, .rootOrder = {}});
        const auto at = [&](const char *name) {
            const auto found = index.nodeMap().value(id(name));
            // A name outside the index gets a new childless record. In the row from X to X the two
            // sides are separate objects, so they can match only by id.
            return found ? found : node(name);
        };
        EXPECT_EQ(mindmap::nodeIsDescendant(*at(row.from), *at(row.other), index), row.expected);
    }
}

TEST(MindmapIndexUtils, DescendantVisitsJoinedPathsOnce) {
    // 64 stacked diamonds: 2^64 paths from the top to the bottom. Walking each path would not
    // end; a walk that visits each node once answers at once.
    NodeList nodes;
    // Each level adds two sides and a top, so with the bottom and the outside node the list has 64
    // * 3 + 2 = 194 nodes.
    const int levels = 64;
    const auto name = [](const char *kind, int level) {
        return QStringLiteral("%1%2").arg(QString::fromLatin1(kind)).arg(level);
    };
    for (int level = 0; level < levels; ++level) {
        const QString top = name("top", level), next = name("top", level + 1);
        for (const char *side : {"left", "right"}) {
            auto sideNode = std::make_shared<protocol::ServerNode>();
            sideNode->id = id(name(side, level));
            // Both sides lead to the top of the next level, which doubles the number of paths: 2
            // after one level, 4 after two.
            sideNode->childrenIds = {id(next)};
            nodes.append(sideNode);
        }
        auto topNode = std::make_shared<protocol::ServerNode>();
        topNode->id = id(top);
        topNode->childrenIds = {id(name("left", level)), id(name("right", level))};
        nodes.append(topNode);
    }
    auto bottom = std::make_shared<protocol::ServerNode>();
    // Level 63 names "top64" as its next top. This node must exist, or building the index would
    // fail on a missing child.
    bottom->id = id(name("top", levels));
    nodes.append(bottom);
    auto outside = node("outside");
    nodes.append(outside);

    const MindmapIndex index({.nodes = nodes, .rootOrder = {}});
    const auto top = index.nodeMap().value(id(name("top", 0)));
    // The outside node is not reachable, so the walk cannot stop early and has to exhaust the
    // graph. This is the case that would not end if joined paths were walked again.
    EXPECT_FALSE(mindmap::nodeIsDescendant(*top, *outside, index));
    EXPECT_TRUE(mindmap::nodeIsDescendant(*top, *bottom, index));
    EXPECT_FALSE(mindmap::nodeIsDescendant(*bottom, *top, index));
}

}  // namespace
