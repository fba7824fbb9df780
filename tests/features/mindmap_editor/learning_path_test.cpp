// The learning order: the walk on small maps (two leaves, a node under two roots, a cycle,
// childless roots), against the recursive definition on generated graphs, on a chain too deep
// for recursion; and its list view, empty, full and made as it scrolls.

#include "features/mindmap_editor/widgets/drawer/learning_path_dialog.h"
#include "lib/ui/badge.h"
#include "shared/authoring/edit_mindmap_session.h"
#include "shared/authoring/learning_path.h"
#include "shared/mindmap/views/title_delta_renderer.h"
#include "support/drain_events.h"

#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QSet>

#include <gtest/gtest.h>

#include <functional>
#include <random>

namespace {

using namespace edit_mindmap_test;
using authoring::generateLearningPath;
using authoring::LearningPathNode;

// Builds the index directly from nodes and root names, without an editing session. The order of
// the names becomes rootOrder, and the walk starts its roots in that order, so a row can list its
// roots differently from its nodes.
mindmap::MindmapIndex indexOf(QList<std::shared_ptr<ServerNode>> nodes, const QStringList &roots) {
    return mindmap::MindmapIndex({.nodes = std::move(nodes), .rootOrder = idsOf(roots)});
}

// "name:depth" per step.
QStringList stepsOf(const QList<LearningPathNode> &path) {
    QStringList steps;
    for (const LearningPathNode &step : path)
        steps.append(step.node->title + QLatin1Char(':') + QString::number(step.depth));
    return steps;
}

// Each row names a graph shape and the exact steps expected, children before their parent. In the
// cycle row the walk goes R, A, B; B's link back to A finds A already entered and is skipped, so C
// at depth 3 comes out first, then B:2, A:1 and R:0.
TEST(LearningPath, SmallMaps) {
    const struct {
        const char *name;
        QList<std::shared_ptr<ServerNode>> nodes;
        QStringList roots;
        QStringList expected;
    } rows[] = {
        {"one root, two leaves",
         {makeNode("R", {"A", "B"}), makeNode("A"), makeNode("B")},
         {"R"},
         {"A:1", "B:1", "R:0"}},
        {"a node under two roots comes once, in the first root's part",
         {makeNode("R1", {"X"}), makeNode("R2", {"Y", "X"}), makeNode("X"), makeNode("Y")},
         {"R1", "R2"},
         {"X:1", "R1:0", "Y:1", "R2:0"}},
        {"the first visit's depth, though a shorter way comes later",
         {makeNode("R1", {"P"}), makeNode("P", {"X"}), makeNode("R2", {"X"}), makeNode("X")},
         {"R1", "R2"},
         {"X:2", "P:1", "R1:0", "R2:0"}},
        {"a cycle ends",
         {makeNode("R", {"A"}), makeNode("A", {"B"}), makeNode("B", {"A", "C"}), makeNode("C")},
         {"R"},
         {"C:3", "B:2", "A:1", "R:0"}},
        {"childless roots in root order",
         {makeNode("R1"), makeNode("R2"), makeNode("R3")},
         {"R3", "R1", "R2"},
         {"R3:0", "R1:0", "R2:0"}},
        {"deeper first, then the siblings",
         {makeNode("R", {"A", "D"}), makeNode("A", {"B", "C"}), makeNode("B"), makeNode("C"),
          makeNode("D")},
         {"R"},
         {"B:2", "C:2", "A:1", "D:1", "R:0"}},
        {"nothing out of reach of a root",
         {makeNode("R", {"A"}), makeNode("A"), makeNode("Lost", {"A"})},
         {"R"},
         {"A:1", "R:0"}},
        {"an empty map", {}, {}, {}},
    };
    for (const auto &row : rows) {
        // Names the row in each failure message, since all rows share one EXPECT line.
        SCOPED_TRACE(row.name);
        EXPECT_EQ(stepsOf(generateLearningPath(indexOf(row.nodes, row.roots))), row.expected);
    }
}

// The walk as its definition states it, recursively.
QList<LearningPathNode> recursivePath(const mindmap::MindmapIndex &index) {
    // One set serves all the roots, which is why a node shared by two roots stays in the part of
    // the first one.
    QSet<QUuid> visited;
    QList<LearningPathNode> path;
    // Held in a std::function captured by reference so that the lambda can call itself by name.
    std::function<void(const mindmap::NodePtr &, int)> visit = [&](const mindmap::NodePtr &node,
                                                                   int depth) {
        // The test is made on entry, not before the call, so roots and children go through the
        // same check. A root that was already reached as a child of an earlier root adds nothing.
        if (visited.contains(node->id))
            return;
        // The node is marked before its children are visited. Marked afterwards, a cycle would
        // come back to an unmarked node and recurse without end.
        visited.insert(node->id);
        for (const mindmap::NodePtr &child : index.getChildren(*node))
            visit(child, depth + 1);
        // Appending after the loop gives the children-first order. The depth is that of the visit
        // that got past the check, even when a later link would be shorter.
        path.append({node, depth});
    };
    for (const mindmap::NodePtr &root : index.getRoot())
        visit(root, 0);
    return path;
}

// Compares the production walk with the recursive one on 200 graphs. The generator is seeded with
// the loop counter and its values are used through % rather than a distribution, so a seed
// reported by the trace rebuilds the same graph.
TEST(LearningPath, EqualsTheRecursiveWalkOnGeneratedGraphs) {
    for (int seed = 0; seed < 200; ++seed) {
        SCOPED_TRACE(seed);
        std::mt19937 random(seed);
        // Gives 1 to 40 nodes, so the graph is never empty and node 0 is there to be a root.
        const int count = 1 + int(random() % 40);
        QList<std::shared_ptr<ServerNode>> nodes;
        for (int i = 0; i < count; ++i)
            nodes.append(makeNode(QString::number(i)));
        // Mostly a forest, with extra parents, links back up and repeats.
        for (int i = 1; i < count; ++i) {
            // The parent is drawn from the nodes before i, so these links alone cannot form a
            // cycle. About one node in six gets no parent here. Since i starts at 1, the modulo is
            // never by zero.
            if (random() % 6 != 0)
                nodes[int(random() % i)]->childrenIds.append(nodes[i]->id);
            // This parent may be any node: i itself, one of its descendants or the parent it
            // already has. That yields self links, cycles and repeated children, and it may also
            // give a parent to a node that the line above left without one.
            if (random() % 5 == 0)
                nodes[int(random() % count)]->childrenIds.append(nodes[i]->id);
        }
        QStringList roots;
        // Node 0 is a root in every graph and the others in about one case of four. Some roots
        // therefore also hang under other nodes, and some nodes are out of reach of any root.
        for (int i = 0; i < count; ++i)
            if (i == 0 || random() % 4 == 0)
                roots.append(QString::number(i));
        const mindmap::MindmapIndex index = indexOf(nodes, roots);
        const QList<LearningPathNode> path = generateLearningPath(index);
        // Both the order and the content of the steps have to agree, since whole lists are
        // compared.
        EXPECT_EQ(path, recursivePath(index));
        // States the no-repeats rule apart from the reference walk, so it would still be caught if
        // both walks broke it in the same way.
        QSet<QUuid> seen;
        for (const LearningPathNode &step : path) {
            EXPECT_FALSE(seen.contains(step.node->id));
            seen.insert(step.node->id);
        }
    }
}

// A straight chain of 100,000 nodes, each the single child of the one before. A walk with one call
// frame per level could exhaust the stack here, so this input is kept away from recursivePath.
TEST(LearningPath, AHundredThousandDeepChainDoesNotOverflow) {
    constexpr int depth = 100'000;
    mindmap::NodeList nodes;
    nodes.reserve(depth);
    for (int i = 0; i < depth; ++i) {
        auto node = std::make_shared<ServerNode>();
        // A version 5 UUID is a hash of the namespace and the name, so each number gives the same
        // id on every run.
        node->id = QUuid::createUuidV5(QUuid(), QString::number(i));
        // The link must be made before the new node is appended: until then back() is the parent,
        // afterwards it would be the node itself.
        if (i > 0)
            nodes.back()->childrenIds.append(node->id);
        nodes.append(node);
    }
    // Only the first node is a root; all the others are reached through it.
    const mindmap::MindmapIndex index({.nodes = nodes, .rootOrder = QList<QUuid>{nodes[0]->id}});

    const QList<LearningPathNode> path = generateLearningPath(index);

    // An assertion that stops the test, because front() and back() below need a list that is not
    // empty.
    ASSERT_EQ(path.size(), depth);
    EXPECT_EQ(path.front().node, nodes.back());
    // The deepest node comes out first. With the root at depth 0, the last of 100,000 nodes is at
    // 99,999.
    EXPECT_EQ(path.front().depth, depth - 1);
    EXPECT_EQ(path.back().node, nodes.front());
    EXPECT_EQ(path.back().depth, 0);
}

// ---- The list view ---------------------------------------------------------------------------

QList<mindmap_editor::detail::_LearningPathItem *>
itemsOf(const mindmap_editor::LearningPathListView &view) {
    // Holds just the rows made so far, not one for every step of the path. The cast gives null for
    // a widget of another type, so the callers rely on every row being a learning path item.
    QList<mindmap_editor::detail::_LearningPathItem *> items;
    for (QWidget *row : view.items())
        items.append(qobject_cast<mindmap_editor::detail::_LearningPathItem *>(row));
    return items;
}

// With no steps there is neither a header nor a row; a label found by its object name takes their
// place.
TEST(LearningPathListView, EmptySaysSo) {
    mindmap_editor::LearningPathListView view({});
    EXPECT_EQ(view.header(), nullptr);
    EXPECT_TRUE(view.items().isEmpty());
    auto *empty = view.findChild<QLabel *>(QStringLiteral("LearningPathEmpty"));
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(empty->text(), "暂无学习路径");
}

TEST(LearningPathListView, CountDepthsAndProblemChips) {
    auto root = makeNode("R", {"A", "B"}, {problemWith(idOf("C1")), problemWith(idOf("C2"))});
    auto a = makeNode("A", {}, {problemWith(idOf("C3"))});
    auto b = makeNode("B");
    // The walk gives A, B, R, and the table below is in that order, not in the order in which the
    // nodes were made.
    const auto path = generateLearningPath(indexOf({root, a, b}, {"R"}));

    mindmap_editor::LearningPathListView view(path);

    ASSERT_NE(view.header(), nullptr);
    EXPECT_EQ(view.header()->text(), "共 3 个节点（后序遍历，跳过重复）");
    const auto items = itemsOf(view);
    ASSERT_EQ(items.size(), 3);
    // A null pointer stands for a part that must be absent. The root at depth 0 has no depth line
    // and B, without problems, has no chip, so both the present and the absent case are covered
    // for each part.
    const struct {
        const char *title;
        const char *depth;  // none: no depth line
        const char *chip;   // none: no chip
    } rows[] = {{"A", "深度: 1", "1 题"}, {"B", "深度: 1", nullptr}, {"R", nullptr, "2 题"}};
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        // Positions shown to the user count from 1, while the list index counts from 0.
        EXPECT_EQ(items[i]->position(), i + 1);
        EXPECT_EQ(items[i]->title()->title(), QString::fromUtf8(rows[i].title));
        EXPECT_EQ(items[i]->title()->maxLines(), 1);
        if (rows[i].depth) {
            // Stops the test before the label is dereferenced on the next line.
            ASSERT_NE(items[i]->depthLabel(), nullptr);
            EXPECT_EQ(items[i]->depthLabel()->text(), QString::fromUtf8(rows[i].depth));
        } else {
            EXPECT_EQ(items[i]->depthLabel(), nullptr);
        }
        if (rows[i].chip) {
            ASSERT_NE(items[i]->problemChip(), nullptr);
            EXPECT_EQ(items[i]->problemChip()->text(), QString::fromUtf8(rows[i].chip));
        } else {
            EXPECT_EQ(items[i]->problemChip(), nullptr);
        }
    }
}

// Uses 250 childless roots, so the path has one step per root in root order and its length is
// known exactly. The view makes one batch of rows at first and more when its scroll bar reaches
// the end.
TEST(LearningPathListView, RowsAreMadeAsTheListScrolls) {
    QList<std::shared_ptr<ServerNode>> nodes;
    QStringList roots;
    for (int i = 0; i < 250; ++i) {
        nodes.append(makeNode(QString::number(i)));
        roots.append(QString::number(i));
    }
    mindmap_editor::LearningPathListView view(generateLearningPath(indexOf(nodes, roots)));
    // The fixed height keeps the rows from all fitting, so that there is something to scroll once
    // the view is shown.
    view.resize(400, 500);
    view.show();
    test_support::drainEvents();
    EXPECT_EQ(view.items().size(), mindmap_editor::LearningPathListView::rowsPerBatch);

    // The round limit ends the loop if the list stops growing; the size assertion below then fails
    // instead of the test hanging.
    for (int round = 0; round < 5 && view.items().size() < 250; ++round) {
        QScrollBar *bar = view.scrollArea()->verticalScrollBar();
        // New rows lengthen the list, so the maximum is read again in each round. The events
        // drained next let the view react to the scroll.
        bar->setValue(bar->maximum());
        test_support::drainEvents();
    }

    const auto items = itemsOf(view);
    ASSERT_EQ(items.size(), 250);
    EXPECT_EQ(items.back()->position(), 250);
    // Titles run from 0 to 249 while positions run from 1 to 250, so the last row pairs "249" with
    // position 250.
    EXPECT_EQ(items.back()->title()->title(), "249");
}

}  // namespace
