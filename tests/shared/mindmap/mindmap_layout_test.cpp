#include "mind_map_fixtures.h"
#include "services/core/app_log.h"
#include "shared/mindmap/views/mindmap_layout.h"
#include "support/property_scale.h"

#include <QStringList>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <thread>

namespace {

using mind_map_test::id;
using mind_map_test::ids;
using mind_map_test::node;
using mindmap::MindmapItemKind;
using mindmap::MindmapLayout;
using mindmap::NodeDiffStatus;

QString number(double value) {
    return value == std::floor(value) ? QString::number(static_cast<long long>(value))
                                      : QString::number(value, 'f', 2);
}

// "x,y wxh", so a failure shows the whole rectangle.
std::string text(const QRectF &rect) {
    return QStringLiteral("%1,%2 %3x%4")
        .arg(number(rect.x()), number(rect.y()), number(rect.width()), number(rect.height()))
        .toStdString();
}

const mindmap::MindmapLayoutItem *find(const MindmapLayout &layout, MindmapItemKind kind,
                                       const QString &title, int occurrence = 0) {
    for (const auto &item : layout.items) {
        if (item.kind == kind &&
            layout.rows[static_cast<std::size_t>(item.row)].node->title == title &&
            occurrence-- == 0)
            return &item;
    }
    return nullptr;
}

std::string rectOf(const MindmapLayout &layout, MindmapItemKind kind, const QString &title) {
    const auto *item = find(layout, kind, title);
    return item ? text(item->rect) : "missing";
}

int countOf(const MindmapLayout &layout, MindmapItemKind kind) {
    return static_cast<int>(std::count_if(layout.items.begin(), layout.items.end(),
                                          [&](const auto &item) { return item.kind == kind; }));
}

// Sizes by node title; the sibling number's text is 8 wide per digit and 14 high.
struct Sizes {
    QHash<QUuid, QSizeF> byId;
    Sizes(std::initializer_list<std::pair<const char *, QSizeF>> sizes) {
        for (const auto &[name, size] : sizes)
            byId.insert(id(QString::fromLatin1(name)), size);
    }
    mindmap::MindmapLayoutInput input(bool numbers) const {
        return {.nodeSize = [this](const QUuid &nodeId) { return byId.value(nodeId); },
                .showNodeIndex = numbers,
                .numberSize =
                    [](int number) { return QSizeF(8.0 * QString::number(number).size(), 14); }};
    }
};

mindmap::MindmapIndex indexOf(const mindmap::NodeList &nodes, const QList<QUuid> &roots) {
    return mindmap::MindmapIndex({.nodes = nodes, .rootOrder = roots});
}

// Root R (view 60x30) with leaves A 40x20, B 50x24, C 30x16; numbers off.
// Leaf node rows: width 10 dot + 4 gap + view, height max(10, view) + 8 padding:
//   A 54x28, B 64x32, C 44x24; child rows add the 40-wide connector: 94x28, 104x32, 84x24.
// Branch: 50 + widest row 104 = 154 wide, 28 + 32 + 24 = 84 high.
// R's content height max(10, 30, 84) = 84, node row 14 + 60 + 154 = 228 x 92; root row 268x92.
// Map: 268 + 32 = 300 wide, 92 + 32 = 124 high.
TEST(MindmapLayoutTest, ThreeLeavesUnderOneRoot_MatchTheHandCalculation) {
    const Sizes sizes{{"R", {60, 30}}, {"A", {40, 20}}, {"B", {50, 24}}, {"C", {30, 16}}};
    const auto index =
        indexOf({node("R", {"A", "B", "C"}), node("A"), node("B"), node("C")}, ids({"R"}));
    const MindmapLayout layout = mindmap::layoutMindmap(index, sizes.input(false));

    EXPECT_EQ(layout.size, QSizeF(300, 124));
    ASSERT_EQ(layout.rows.size(), 4u);
    // Root row at (16, 16), 92 high: connector centred at 16 + (92 - 20) / 2 = 52.
    EXPECT_EQ(rectOf(layout, MindmapItemKind::connector, "R"), "16,52 40x20");
    // Node row right of the connector; content from y 20, 84 high: dot at 20 + 37.
    EXPECT_EQ(text(layout.rows[0].rect), "56,16 228x92");
    EXPECT_EQ(rectOf(layout, MindmapItemKind::dot, "R"), "56,57 10x10");
    // View after dot and gap (56 + 14), centred: 20 + (84 - 30) / 2 = 47.
    EXPECT_EQ(rectOf(layout, MindmapItemKind::node, "R"), "70,47 60x30");
    // Branch at x 130, y 20; children at its left padding 15, stacked from y 20.
    // A: row 20..48, connector at 20 + 4; content from 24, 20 high: dot 24 + 5.
    EXPECT_EQ(rectOf(layout, MindmapItemKind::connector, "A"), "145,24 40x20");
    EXPECT_EQ(rectOf(layout, MindmapItemKind::dot, "A"), "185,29 10x10");
    EXPECT_EQ(rectOf(layout, MindmapItemKind::node, "A"), "199,24 40x20");
    // B: row 48..80, connector at 48 + 6; content from 52, 24 high: dot 52 + 7.
    EXPECT_EQ(rectOf(layout, MindmapItemKind::connector, "B"), "145,54 40x20");
    EXPECT_EQ(rectOf(layout, MindmapItemKind::dot, "B"), "185,59 10x10");
    EXPECT_EQ(rectOf(layout, MindmapItemKind::node, "B"), "199,52 50x24");
    // C: row 80..104, connector at 80 + 2; content from 84, 16 high: dot 84 + 3.
    EXPECT_EQ(rectOf(layout, MindmapItemKind::connector, "C"), "145,82 40x20");
    EXPECT_EQ(rectOf(layout, MindmapItemKind::dot, "C"), "185,87 10x10");
    EXPECT_EQ(rectOf(layout, MindmapItemKind::node, "C"), "199,84 30x16");
    // Trunk at 130 + 15 from A's mid-line 34 + 10 to C's 92 - 10; stub at the branch's half
    // height 20 + 42 = 62, which is also the mid-line of R's view (47 + 15).
    EXPECT_EQ(rectOf(layout, MindmapItemKind::trunk, "R"), "145,44 0x38");
    EXPECT_EQ(rectOf(layout, MindmapItemKind::stub, "R"), "130,62 15x0");
    EXPECT_EQ(countOf(layout, MindmapItemKind::trunk), 1);
    EXPECT_EQ(countOf(layout, MindmapItemKind::stub), 1);
    EXPECT_EQ(countOf(layout, MindmapItemKind::number), 0);

    QStringList kinds;
    for (const char *name : {"R", "A", "B", "C"})
        kinds.append(QString::number(
            find(layout, MindmapItemKind::connector, QString::fromLatin1(name))->connectorKind));
    EXPECT_EQ(kinds.join(' ').toStdString(), "2 1 2 3");
}

// Root R 60x30 with one child A 40x20; numbers on, "1" measures 8x14.
// A: 10 + 4 + (8 + 8) + 40 = 70 wide, content max(10, 14, 20) = 20, node row 28 high; row 110x28.
// Branch of one child: 0 + 110 wide, 28 high. R: 10 + 4 + 16 + 60 + 110 = 200 wide, content
// max(10, 14, 30, 28) = 30, node row 38 high; root row 240x38; map 272x70.
TEST(MindmapLayoutTest, OneChildWithNumbers_StartsAtTheBranchEdgeWithoutTrunk) {
    const Sizes sizes{{"R", {60, 30}}, {"A", {40, 20}}};
    const auto index = indexOf({node("R", {"A"}), node("A")}, ids({"R"}));
    const MindmapLayout layout = mindmap::layoutMindmap(index, sizes.input(true));

    EXPECT_EQ(layout.size, QSizeF(272, 70));
    // Root row 16..54: connector at 16 + 9; content from 20, 30 high: dot 20 + 10, number
    // 20 + 8 after the dot and gap, view 8 + 8 further.
    EXPECT_EQ(rectOf(layout, MindmapItemKind::connector, "R"), "16,25 40x20");
    EXPECT_EQ(rectOf(layout, MindmapItemKind::dot, "R"), "56,30 10x10");
    EXPECT_EQ(rectOf(layout, MindmapItemKind::number, "R"), "70,28 8x14");
    EXPECT_EQ(rectOf(layout, MindmapItemKind::node, "R"), "86,20 60x30");
    // Branch at x 146, y 20 + (30 - 28) / 2 = 21; the only child row starts at its left edge.
    EXPECT_EQ(rectOf(layout, MindmapItemKind::connector, "A"), "146,25 40x20");
    EXPECT_EQ(find(layout, MindmapItemKind::connector, "A")->connectorKind, 2);
    // A's content from 21 + 4 = 25, 20 high: dot 25 + 5, number 25 + 3.
    EXPECT_EQ(rectOf(layout, MindmapItemKind::dot, "A"), "186,30 10x10");
    EXPECT_EQ(rectOf(layout, MindmapItemKind::number, "A"), "200,28 8x14");
    EXPECT_EQ(rectOf(layout, MindmapItemKind::node, "A"), "216,25 40x20");
    EXPECT_EQ(countOf(layout, MindmapItemKind::trunk), 0);
    EXPECT_EQ(countOf(layout, MindmapItemKind::stub), 0);
}

// The same root and child with numbers off: 16 narrower on each level.
// A: 54 wide, row 94; R: 10 + 4 + 60 + 94 = 168; map 40 + 168 + 32 = 240 wide, 70 high.
TEST(MindmapLayoutTest, NumbersOff_LeaveNoRoomForThem) {
    const Sizes sizes{{"R", {60, 30}}, {"A", {40, 20}}};
    const auto index = indexOf({node("R", {"A"}), node("A")}, ids({"R"}));
    const MindmapLayout layout = mindmap::layoutMindmap(index, sizes.input(false));

    EXPECT_EQ(layout.size, QSizeF(240, 70));
    EXPECT_EQ(rectOf(layout, MindmapItemKind::node, "R"), "70,20 60x30");
    // Branch at 70 + 60 = 130: connector there, A's view at 130 + 40 + 14.
    EXPECT_EQ(rectOf(layout, MindmapItemKind::connector, "A"), "130,25 40x20");
    EXPECT_EQ(rectOf(layout, MindmapItemKind::node, "A"), "184,25 40x20");
    EXPECT_EQ(countOf(layout, MindmapItemKind::number), 0);
}

// Numbers count places among siblings and among the roots, from 1.
TEST(MindmapLayoutTest, Numbers_ArePlacesAmongSiblingsAndRoots) {
    const Sizes sizes{
        {"R", {60, 30}}, {"S", {60, 30}}, {"A", {40, 20}}, {"B", {40, 20}}, {"C", {40, 20}}};
    const auto index = indexOf(
        {node("R", {"A", "B", "C"}), node("S"), node("A"), node("B"), node("C")}, ids({"R", "S"}));
    const MindmapLayout layout = mindmap::layoutMindmap(index, sizes.input(true));

    QStringList numbers;
    for (const auto &item : layout.items) {
        if (item.kind == MindmapItemKind::number)
            numbers.append(layout.rows[static_cast<std::size_t>(item.row)].node->title + '=' +
                           QString::number(item.number));
    }
    EXPECT_EQ(numbers.join(' ').toStdString(), "R=1 A=1 B=2 C=3 S=2");
    // S's row stacks right under R's: R's content is max(30, 3 * 28) = 84, its row 92 high.
    EXPECT_EQ(text(layout.rows.back().rect), "56,108 90x38");
    EXPECT_EQ(layout.rows.back().node->title, "S");
}

// Connectors and dots take the node's own status; trunk and stub never take one.
TEST(MindmapLayoutTest, DiffColours_FollowEachChild) {
    const Sizes sizes{{"R", {60, 30}}, {"A", {40, 20}}, {"B", {50, 24}}, {"C", {30, 16}}};
    const auto index =
        indexOf({node("R", {"A", "B", "C"}), node("A"), node("B"), node("C")}, ids({"R"}));
    const QHash<QUuid, NodeDiffStatus> diff{{id("R"), NodeDiffStatus::editedBright},
                                            {id("A"), NodeDiffStatus::addedDark},
                                            {id("B"), NodeDiffStatus::removedDark}};
    auto input = sizes.input(false);
    input.diffMap = &diff;
    const MindmapLayout layout = mindmap::layoutMindmap(index, input);

    const auto colourOf = [&](MindmapItemKind kind, const char *name) {
        const auto status = find(layout, kind, QString::fromLatin1(name))->colour;
        const auto colour = mindmap::diffColor(status);
        return colour ? QString::number(*colour, 16).toStdString() : std::string("theme");
    };
    EXPECT_EQ(colourOf(MindmapItemKind::connector, "R"), "fffdd835");
    EXPECT_EQ(colourOf(MindmapItemKind::dot, "R"), "fffdd835");
    EXPECT_EQ(colourOf(MindmapItemKind::connector, "A"), "ff1b5e20");
    EXPECT_EQ(colourOf(MindmapItemKind::connector, "B"), "ffb71c1c");
    EXPECT_EQ(colourOf(MindmapItemKind::dot, "B"), "ffb71c1c");
    EXPECT_EQ(colourOf(MindmapItemKind::connector, "C"), "theme");
    EXPECT_EQ(colourOf(MindmapItemKind::dot, "C"), "theme");
    EXPECT_EQ(colourOf(MindmapItemKind::trunk, "R"), "theme");
    EXPECT_EQ(colourOf(MindmapItemKind::stub, "R"), "theme");
}

TEST(MindmapLayoutTest, DiffPalette_GivesEachStatusItsColour) {
    const std::pair<NodeDiffStatus, std::optional<QRgb>> table[] = {
        {NodeDiffStatus::unchanged, std::nullopt},   {NodeDiffStatus::addedBright, 0xFF43A047},
        {NodeDiffStatus::removedBright, 0xFFE53935}, {NodeDiffStatus::editedBright, 0xFFFDD835},
        {NodeDiffStatus::addedDark, 0xFF1B5E20},     {NodeDiffStatus::removedDark, 0xFFB71C1C},
        {NodeDiffStatus::editedDark, 0xFFF9A825},
    };
    for (const auto &[status, colour] : table)
        EXPECT_EQ(mindmap::diffColor(status), colour) << static_cast<int>(status);
}

TEST(MindmapLayoutTest, EmptyMap_HasNoRowsAndNoSize) {
    const Sizes sizes{};
    const MindmapLayout layout = mindmap::layoutMindmap(indexOf({}, {}), sizes.input(true));
    EXPECT_TRUE(layout.isEmpty());
    EXPECT_TRUE(layout.items.empty());
    EXPECT_EQ(layout.size, QSizeF());
}

// A chain N0 -> N1 -> ... of 10,000 nodes, each view 20x10, numbers off.
// Every level moves right by 40 connector + 14 dot and gap + 20 view = 74: node d's view at
// x 70 + 74 d. The leaf's node row is 18 high (its row 20, the connector's height); each level up
// adds 8: row of depth d (< 9999) is 28 + 8 (9998 - d) high, the root's 80,012, the map 80,044.
// Everything is centred on the map's mid-line 16 + 80,012 / 2 = 40,022.
TEST(MindmapLayoutTest, DeepChain_IsLaidOutWithoutRecursion) {
    constexpr int count = 10000;
    mindmap::NodeList nodes;
    nodes.reserve(count);
    for (int i = 0; i < count; ++i) {
        auto entry = std::make_shared<protocol::ServerNode>();
        entry->id = QUuid::createUuid();
        entry->title = QString::number(i);
        if (i > 0)
            nodes.back()->childrenIds.append(entry->id);
        nodes.append(entry);
    }
    const auto index = indexOf(nodes, {nodes.front()->id});
    const MindmapLayout layout = mindmap::layoutMindmap(
        index, {.nodeSize = [](const QUuid &) { return QSizeF(20, 10); }, .showNodeIndex = false});

    ASSERT_EQ(layout.rows.size(), static_cast<std::size_t>(count));
    EXPECT_EQ(layout.size, QSizeF(70 + 74.0 * (count - 1) + 20 + 16, 80044));
    EXPECT_EQ(text(layout.rows.back().nodeRect), "739996,40017 20x10");
    EXPECT_EQ(layout.rows.back().node->title, "9999");
    EXPECT_EQ(text(layout.rows.front().nodeRect), "70,40017 20x10");
    EXPECT_EQ(countOf(layout, MindmapItemKind::trunk), 0);
    EXPECT_EQ(layout.cycleCuts, 0);
}

// One root with 10,000 leaves, views 20x10, numbers off. Each leaf row is 20 high (the
// connector), so the branch is 200,000 high and 50 + 74 wide. R's content is the branch; its view
// ends at 70 + 20 = 90, where the branch starts, at y 16 + 4 = 20. Trunk at 90 + 15 from the first
// mid-line 20 + 10 + 10 to the last 20 + 199,990 - 10.
TEST(MindmapLayoutTest, WideFan_StacksEveryLeaf) {
    constexpr int count = 10000;
    auto root = std::make_shared<protocol::ServerNode>();
    root->id = QUuid::createUuid();
    root->title = QStringLiteral("R");
    mindmap::NodeList nodes{root};
    for (int i = 0; i < count; ++i) {
        auto entry = std::make_shared<protocol::ServerNode>();
        entry->id = QUuid::createUuid();
        entry->title = QString::number(i);
        root->childrenIds.append(entry->id);
        nodes.append(entry);
    }
    const auto index = indexOf(nodes, {root->id});
    const MindmapLayout layout = mindmap::layoutMindmap(
        index, {.nodeSize = [](const QUuid &) { return QSizeF(20, 10); }, .showNodeIndex = false});

    ASSERT_EQ(layout.rows.size(), static_cast<std::size_t>(count + 1));
    // 16 + 40 + 14 + 20 + 124 + 16 wide; 200,000 + 8 + 32 high.
    EXPECT_EQ(layout.size, QSizeF(230, 200040));
    EXPECT_EQ(rectOf(layout, MindmapItemKind::trunk, "R"), "105,40 0x199960");
    EXPECT_EQ(rectOf(layout, MindmapItemKind::stub, "R"), "90,100020 15x0");
    // The last leaf's row starts at 20 + 9,999 * 20 = 200,000, on the trunk.
    EXPECT_EQ(rectOf(layout, MindmapItemKind::connector, "9999"), "105,200000 40x20");
    EXPECT_EQ(find(layout, MindmapItemKind::connector, "0")->connectorKind, 1);
    EXPECT_EQ(find(layout, MindmapItemKind::connector, "5000")->connectorKind, 2);
    EXPECT_EQ(find(layout, MindmapItemKind::connector, "9999")->connectorKind, 3);
}

// R -> A -> {B, C}, and both B and C list A again: A is drawn under each as a leaf, and one line
// is logged for the whole layout.
TEST(MindmapLayoutTest, Cycle_DrawsTheRepeatedNodeAsALeafAndLogsOnce) {
    const Sizes sizes{{"R", {20, 10}}, {"A", {20, 10}}, {"B", {20, 10}}, {"C", {20, 10}}};
    const auto index = indexOf(
        {node("R", {"A"}), node("A", {"B", "C"}), node("B", {"A"}), node("C", {"A"})}, ids({"R"}));
    QStringList lines;
    const auto previous = app::setLogSink([&](const QString &line) { lines.append(line); });
    const MindmapLayout layout = mindmap::layoutMindmap(index, sizes.input(false));
    app::setLogSink(previous);

    QStringList drawn;
    for (const auto &row : layout.rows)
        drawn.append(row.node->title + (row.cycleCut ? QStringLiteral("*") : QString()));
    EXPECT_EQ(drawn.join(' ').toStdString(), "R A B A* C A*");
    EXPECT_EQ(layout.cycleCuts, 2);
    ASSERT_EQ(lines.size(), 1);
    EXPECT_TRUE(lines.front().contains(id("A").toString(QUuid::WithoutBraces)));
    // The cut A under B is a leaf: B's branch is its single child, no trunk but A's own.
    EXPECT_EQ(countOf(layout, MindmapItemKind::trunk), 1);
    EXPECT_EQ(layout.rows[3].parentRow, 2);
}

// A node listed under two parents is drawn under each, its row naming the drawn parent; a root
// names itself.
TEST(MindmapLayoutTest, SharedChild_IsDrawnUnderEachParent) {
    const Sizes sizes{{"R", {20, 10}}, {"A", {20, 10}}, {"B", {20, 10}}, {"X", {20, 10}}};
    const auto index =
        indexOf({node("R", {"A", "B"}), node("A", {"X"}), node("B", {"X"}), node("X")}, ids({"R"}));
    const MindmapLayout layout = mindmap::layoutMindmap(index, sizes.input(false));

    QStringList drawn;
    for (const auto &row : layout.rows)
        drawn.append(row.parent->title + '>' + row.node->title);
    EXPECT_EQ(drawn.join(' ').toStdString(), "R>R R>A A>X R>B B>X");
    EXPECT_EQ(layout.cycleCuts, 0);
}

// Laying out into a layout kept from another map leaves nothing of the other behind.
TEST(MindmapLayoutTest, ReusedLayout_EqualsAFreshOne) {
    const Sizes sizes{{"R", {60, 30}}, {"A", {40, 20}}, {"B", {50, 24}}, {"C", {30, 16}}};
    const auto small = indexOf({node("R", {"A"}), node("A")}, ids({"R"}));
    const auto cyclic =
        indexOf({node("R", {"A"}), node("A", {"B", "C"}), node("B", {"A"}), node("C")}, ids({"R"}));
    auto input = sizes.input(true);
    input.onCycle = [](const QUuid &) {};
    MindmapLayout reused = mindmap::layoutMindmap(cyclic, input);
    mindmap::layoutMindmap(small, input, reused);
    const MindmapLayout fresh = mindmap::layoutMindmap(small, input);

    const auto describe = [](const MindmapLayout &layout) {
        QStringList parts{QString::number(layout.cycleCuts),
                          QString::fromStdString(text(QRectF(QPointF(), layout.size)))};
        for (const auto &item : layout.items)
            parts.append(QString::number(static_cast<int>(item.kind)) + ':' +
                         layout.rows[static_cast<std::size_t>(item.row)].node->title + ':' +
                         QString::fromStdString(text(item.rect)));
        return parts.join(' ').toStdString();
    };
    EXPECT_EQ(reused.cycleCuts, 0);
    EXPECT_EQ(reused.rows.size(), 2u);
    EXPECT_EQ(describe(reused), describe(fresh));
}

// The first field, of the layout or of one of its rows or items, where two layouts differ; empty
// when they are the same. Rectangles must match exactly (QRectF's == is fuzzy).
std::string firstDifference(const MindmapLayout &a, const MindmapLayout &b) {
    const auto same = [](const QRectF &x, const QRectF &y) {
        return x.x() == y.x() && x.y() == y.y() && x.width() == y.width() &&
               x.height() == y.height();
    };
    if (a.cycleCuts != b.cycleCuts)
        return "cycleCuts";
    if (a.size.width() != b.size.width() || a.size.height() != b.size.height())
        return "size";
    if (a.rows.size() != b.rows.size() || a.items.size() != b.items.size())
        return "counts";
    for (std::size_t i = 0; i < a.rows.size(); ++i) {
        const auto &x = a.rows[i];
        const auto &y = b.rows[i];
        if (x.node != y.node || x.parent != y.parent || x.position != y.position ||
            x.parentRow != y.parentRow || x.cycleCut != y.cycleCut || !same(x.rect, y.rect) ||
            !same(x.nodeRect, y.nodeRect))
            return "row " + std::to_string(i) + ": " + text(x.nodeRect) + " vs " + text(y.nodeRect);
    }
    for (std::size_t i = 0; i < a.items.size(); ++i) {
        const auto &x = a.items[i];
        const auto &y = b.items[i];
        if (x.kind != y.kind || x.row != y.row || x.connectorKind != y.connectorKind ||
            x.colour != y.colour || x.number != y.number || !same(x.rect, y.rect))
            return "item " + std::to_string(i) + ": " + text(x.rect) + " vs " + text(y.rect);
    }
    return {};
}

// A seeded map of `count` nodes under four roots: every node under a random earlier one, every
// 16th under a second parent, every 32nd listing an earlier non-root again (a cycle); fractional
// view sizes and a random status (unchanged among them) for every node.
struct RandomMap {
    QHash<QUuid, QSizeF> sizes;
    QHash<QUuid, NodeDiffStatus> diff;
    mindmap::MindmapIndex index;

    RandomMap(int count, unsigned seed)
        : index(build(count, seed)) {}

    mindmap::MindmapIndex build(int count, unsigned seed) {
        std::mt19937 random(seed);
        const auto below = [&](int bound) {
            return std::uniform_int_distribution<int>(0, bound - 1)(random);
        };
        mindmap::NodeList nodes;
        QList<QUuid> roots;
        for (int i = 0; i < count; ++i) {
            auto entry = std::make_shared<protocol::ServerNode>();
            entry->id =
                QUuid::createUuidV5(QUuid(), QString::number(seed) + '/' + QString::number(i));
            entry->title = QString::number(i);
            sizes.insert(entry->id, QSizeF(20 + below(180) + 0.25 * below(4), 8 + below(40) + 0.5));
            diff.insert(entry->id, static_cast<NodeDiffStatus>(below(7)));
            if (i < 4)
                roots.append(entry->id);
            else
                nodes[below(i)]->childrenIds.append(entry->id);
            if (i >= 4 && i % 16 == 0)
                nodes[below(i)]->childrenIds.append(entry->id);
            if (i >= 4 && i % 32 == 0)
                entry->childrenIds.append(nodes[4 + below(i - 4)]->id);
            nodes.append(entry);
        }
        return mindmap::MindmapIndex({.nodes = nodes, .rootOrder = roots});
    }

    mindmap::MindmapLayoutInput input(bool numbers) const {
        return {.nodeSize = [this](const QUuid &nodeId) { return sizes.value(nodeId); },
                .showNodeIndex = numbers,
                .numberSize =
                    [](int number) { return QSizeF(7.5 * QString::number(number).size(), 13); },
                .diffMap = &diff,
                .onCycle = [](const QUuid &) {}};
    }
};

// A layout into storage kept from a larger, different map equals a new one, field for field,
// with numbers and without; so does a new one made after it on the same thread. The reference is
// made on a thread of its own, which has laid out nothing before.
TEST(MindmapLayoutTest, LargeRandomMap_ReusedEqualsFresh) {
    const int nodes = test_support::propertyRounds(2000);
    const RandomMap larger(nodes * 3 / 2, 11);
    // A seed whose map has cycles to cut at this size, and so at every larger one.
    const RandomMap map(nodes, 14);
    for (const bool numbers : {true, false}) {
        MindmapLayout reference;
        std::thread([&] {
            reference = mindmap::layoutMindmap(map.index, map.input(numbers));
        }).join();
        // The earlier map measures its numbers differently: nothing of that may carry over.
        auto earlier = larger.input(true);
        earlier.numberSize = [](int) { return QSizeF(11, 17); };
        MindmapLayout reused = mindmap::layoutMindmap(larger.index, earlier);
        mindmap::layoutMindmap(map.index, map.input(numbers), reused);
        const MindmapLayout fresh = mindmap::layoutMindmap(map.index, map.input(numbers));

        ASSERT_GT(reference.cycleCuts, 0);
        ASSERT_GT(reference.rows.size(), std::size_t(nodes));
        EXPECT_EQ(firstDifference(reused, reference), "") << "numbers " << numbers;
        EXPECT_EQ(firstDifference(fresh, reference), "") << "numbers " << numbers;
    }
}

// Layouts started from inside a size callback, as a view that measures through another map
// might, leave the outer layout as it would be alone.
TEST(MindmapLayoutTest, LayoutInsideACallback_DoesNotDisturbTheOuterOne) {
    const RandomMap outer(2000, 21);
    const RandomMap inner(300, 22);
    const MindmapLayout alone = mindmap::layoutMindmap(outer.index, outer.input(true));

    auto input = outer.input(true);
    std::size_t innerRows = 0;
    int calls = 0;
    input.nodeSize = [&](const QUuid &nodeId) {
        if (++calls % 100 == 0)
            innerRows = mindmap::layoutMindmap(inner.index, inner.input(false)).rows.size();
        return outer.sizes.value(nodeId);
    };
    const MindmapLayout nested = mindmap::layoutMindmap(outer.index, input);

    EXPECT_GT(innerRows, 300u);
    EXPECT_EQ(firstDifference(nested, alone), "");
}

}  // namespace
