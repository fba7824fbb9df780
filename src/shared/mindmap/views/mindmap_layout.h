#pragma once

// Geometry of the mind map as plain data: where each drawn row puts its marker dot, sibling
// number, node view and connector, and where each branch draws its trunk and stub. A canvas paints
// the items under its transform and hit-tests them; no widget takes part.

#include "shared/mindmap/model/mindmap_diff_status.h"
#include "shared/mindmap/model/mindmap_index.h"

#include <QHash>
#include <QRectF>
#include <QSizeF>
#include <QUuid>

#include <functional>
#include <vector>

namespace mindmap {

// The fixed measures of the drawing.
namespace branch_geometry {
inline constexpr double mapPadding = 16;
inline constexpr double rowPaddingVertical = 4;
inline constexpr double dotSize = 10;
inline constexpr double dotGap = 4;
inline constexpr double numberPaddingRight = 8;
inline constexpr double branchPaddingLeft = 15;
inline constexpr double branchSpacing = 50;
inline constexpr double connectorWidth = 40;
inline constexpr double connectorHeight = 20;
// Where the trunk stops short of the first and last child's mid-lines, the radius of the arcs.
inline constexpr double connectorArcRadius = 10;
inline constexpr double strokeWidth = 2;
}  // namespace branch_geometry

enum class MindmapItemKind { dot, number, node, connector, trunk, stub };

struct MindmapLayoutItem {
    MindmapItemKind kind = MindmapItemKind::node;
    // The drawn row the item belongs to (an index into MindmapLayout::rows); for a trunk and a stub
    // the row whose branch it is.
    int row = -1;
    // For `trunk` and `stub` the rectangle is the line itself: zero wide for the trunk, zero high
    // for the stub, stroked `strokeWidth` wide.
    QRectF rect;
    // `connector`: 1 (first of several children), 2 (only child, middle child or root),
    // 3 (last of several).
    int connectorKind = 0;
    // `dot` and `connector`: the node's status; `unchanged` paints in the theme's colour, as do the
    // trunk and the stub always.
    NodeDiffStatus colour = NodeDiffStatus::unchanged;
    // `number`: the text shown, the row's place among its siblings plus one.
    int number = 0;
};

// One drawn node. A node with several parents is drawn once under each of them.
struct MindmapLayoutRow {
    NodePtr node;
    // The parent in the drawn tree; a root is its own parent.
    NodePtr parent;
    // 0-based place among the siblings, or among the roots.
    int position = 0;
    // The row of the parent, -1 for a root.
    int parentRow = -1;
    // The node row: dot, number, node view and the branch of its children.
    QRectF rect;
    // The node view alone.
    QRectF nodeRect;
    // The node was already on its own path: drawn without its children.
    bool cycleCut = false;
};

struct MindmapLayout {
    // Content size, the map's padding included; empty when the map has no roots.
    QSizeF size;
    std::vector<MindmapLayoutRow> rows;
    std::vector<MindmapLayoutItem> items;
    int cycleCuts = 0;

    bool isEmpty() const { return rows.empty(); }
};

struct MindmapLayoutInput {
    // Measured size of a node's view; called once for each drawn row, so the caller caches.
    std::function<QSizeF(const QUuid &nodeId)> nodeSize;
    // The sibling-number switch.
    bool showNodeIndex = true;
    // Measured size of a sibling number's text; needed only with `showNodeIndex`. Asked once per
    // number in a layout: the size depends on the number alone.
    std::function<QSizeF(int number)> numberSize;
    // Absent entries count as no status.
    const QHash<QUuid, NodeDiffStatus> *diffMap = nullptr;
    // Told once per layout when a node is met on its own path; by default one log line.
    std::function<void(const QUuid &nodeId)> onCycle;
};

// One pass over the index, with explicit stacks: depth is bounded by memory, not by the call stack.
MindmapLayout layoutMindmap(const MindmapIndex &index, const MindmapLayoutInput &input);
// The same into an earlier layout, whose storage is reused: a view that lays out again on every
// change keeps one.
void layoutMindmap(const MindmapIndex &index, const MindmapLayoutInput &input,
                   MindmapLayout &layout);

}  // namespace mindmap
