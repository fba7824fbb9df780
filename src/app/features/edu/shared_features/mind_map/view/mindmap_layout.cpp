/*
 * Turns the index's tree into positioned rows and drawing items, using two parallel vectors, the
 * public rows and the private boxes, that share row numbers. A stack-driven walk adds and measures
 * the rows, a reverse sweep sums sizes from children up to parents, and a forward sweep places
 * each row from its parent's branch origin and emits its items. Both sweeps depend on parents
 * having lower row numbers than their children. A node met again below itself gets a row but is
 * not expanded, which keeps the walk finite.
 */
#include "app/features/edu/shared_features/mind_map/view/mindmap_layout.h"

#include "app/core/logging/app_log.h"

#include <algorithm>
#include <optional>
#include <unordered_set>

namespace mind_map {

namespace {

using namespace branch_geometry;

// Sizes worked out bottom-up for one drawn row; the children of a row are linked as a list.
struct Box {
    // Links are row numbers, not pointers, so they survive growth of the vector; -1 means none.
    int firstChild = -1;
    int lastChild = -1;
    int nextSibling = -1;
    int childCount = 0;
    int connectorKind = 2;
    NodeDiffStatus status = NodeDiffStatus::unchanged;
    QSizeF view;
    QSizeF number;
    // Height of the tallest part of the row, without the vertical row padding.
    double contentHeight = 0;
    double treeWidth = 0;
    double branchWidth = 0;
    double branchHeight = 0;
    // The child row: connector and node row side by side.
    double rowWidth = 0;
    double rowHeight = 0;
    // Top of the child row inside its parent's branch.
    double rowTop = 0;
    // Top left corner of the children's area in map coordinates. The forward sweep sets it before
    // reaching any child that reads it.
    QPointF branchOrigin;
};

// A node whose children are being walked. `children` points into the index's map, so the index
// must not change during the layout.
struct Frame {
    int row = -1;
    const NodeList *children = nullptr;
    qsizetype next = 0;
};

// Three siblings get 1, 2, 3 and two get 1, 3; an only child gets 2, the same as a middle one.
int connectorKindFor(qsizetype position, qsizetype count) {
    if (count == 1)
        return 2;
    if (position == 0)
        return 1;
    return position == count - 1 ? 3 : 2;
}

// A part of `height` centred in a row whose content starts at `top` and is `rowHeight` high.
double centred(double top, double rowHeight, double height) {
    return top + (rowHeight - height) / 2;
}

}  // namespace

MindmapLayout layoutMindmap(const MindmapIndex &index, const MindmapLayoutInput &input) {
    MindmapLayout layout;
    layoutMindmap(index, input, layout);
    return layout;
}

void layoutMindmap(const MindmapIndex &index, const MindmapLayoutInput &input,
                   MindmapLayout &layout) {
    // Everything from an earlier layout is reset first, so a map without roots ends with no rows,
    // no items and the invalid default size.
    layout.size = QSizeF();
    layout.rows.clear();
    layout.items.clear();
    layout.cycleCuts = 0;
    const NodeList roots = index.getRoot();
    if (roots.isEmpty())
        return;

    // Only a capacity hint: a node listed under several parents gets a row under each, so there
    // can be more rows than nodes.
    const qsizetype expected = index.nodes().size();
    layout.rows.reserve(static_cast<std::size_t>(expected));
    std::vector<Box> boxes;
    boxes.reserve(static_cast<std::size_t>(expected));

    const auto statusOf = [&](const QUuid &id) {
        return input.diffMap ? input.diffMap->value(id, NodeDiffStatus::unchanged)
                             : NodeDiffStatus::unchanged;
    };

    // Pre-order walk: every row is added before its children, so a reverse sweep sees children
    // first and a forward sweep sees parents first.
    std::vector<Frame> stack;
    // Holds just the expanded ancestors of the current position, compared by address. A node may
    // therefore be expanded in two separate branches, but not below itself.
    std::unordered_set<const protocol::ServerNode *> onPath;
    std::optional<QUuid> firstCycle;

    const auto addRow = [&](const NodePtr &node, const NodePtr &parent, qsizetype position,
                            qsizetype siblingCount, int parentRow) {
        const int row = static_cast<int>(layout.rows.size());
        // `parent` may refer into layout.rows. The new row copies it before the vector can grow,
        // so it must not be read after this call.
        layout.rows.push_back({.node = node,
                               .parent = parent,
                               .position = static_cast<int>(position),
                               .parentRow = parentRow});
        Box box;
        box.connectorKind = parentRow < 0 ? 2 : connectorKindFor(position, siblingCount);
        box.status = statusOf(node->id);
        box.view = input.nodeSize ? input.nodeSize(node->id) : QSizeF();
        // Measured with the one-based number that is drawn later: position 0 is measured as 1.
        if (input.showNodeIndex && input.numberSize)
            box.number = input.numberSize(static_cast<int>(position) + 1);
        // Must come before the reference to the parent's box is taken, since growing the vector
        // would leave that reference dangling.
        boxes.push_back(box);
        if (parentRow >= 0) {
            Box &parentBox = boxes[static_cast<std::size_t>(parentRow)];
            if (parentBox.lastChild >= 0)
                boxes[static_cast<std::size_t>(parentBox.lastChild)].nextSibling = row;
            else
                parentBox.firstChild = row;
            parentBox.lastChild = row;
            ++parentBox.childCount;
        }
        return row;
    };
    // Queues a row's children for the walk. A leaf needs no frame. For A → B → A the rows are A, B
    // and a second A marked as cut, with cycleCuts at 1.
    const auto enter = [&](int row) {
        const NodePtr &node = layout.rows[static_cast<std::size_t>(row)].node;
        const auto children = index.childrenMap().constFind(node->id);
        if (children == index.childrenMap().cend() || children->isEmpty())
            return;
        if (onPath.contains(node.get())) {
            layout.rows[static_cast<std::size_t>(row)].cycleCut = true;
            ++layout.cycleCuts;
            if (!firstCycle)
                firstCycle = node->id;
            return;
        }
        onPath.insert(node.get());
        stack.push_back({.row = row, .children = &*children});
    };

    for (qsizetype i = 0; i < roots.size(); ++i) {
        // A root is recorded as its own parent; parentRow -1 is what tells it apart in the later
        // sweeps.
        enter(addRow(roots[i], roots[i], i, roots.size(), -1));
        while (!stack.empty()) {
            Frame &frame = stack.back();
            if (frame.next == frame.children->size()) {
                // Leaving the path here lets a later sibling branch expand the same node again.
                onPath.erase(layout.rows[static_cast<std::size_t>(frame.row)].node.get());
                stack.pop_back();
                continue;
            }
            const qsizetype position = frame.next++;
            const int parentRow = frame.row;
            const qsizetype count = frame.children->size();
            const NodePtr &child = (*frame.children)[position];
            // `frame` may move once enter() pushes.
            enter(addRow(child, layout.rows[static_cast<std::size_t>(parentRow)].node, position,
                         count, parentRow));
        }
    }

    // Sizes, children before parents.
    const bool numbers = input.showNodeIndex;
    // The counter is signed so that it can pass below zero and end the loop.
    for (auto row = static_cast<std::ptrdiff_t>(boxes.size()) - 1; row >= 0; --row) {
        Box &box = boxes[static_cast<std::size_t>(row)];
        if (box.childCount > 0) {
            double widest = 0;
            double top = 0;
            for (int child = box.firstChild; child >= 0;
                 child = boxes[static_cast<std::size_t>(child)].nextSibling) {
                Box &childBox = boxes[static_cast<std::size_t>(child)];
                // Child rows stack without gaps: heights 40 and 60 give tops 0 and 40 and a branch
                // height of 100.
                childBox.rowTop = top;
                top += childBox.rowHeight;
                widest = std::max(widest, childBox.rowWidth);
            }
            // An only child continues straight from its parent, so the spacing for the trunk is
            // added from two children on.
            box.branchWidth = (box.childCount >= 2 ? branchSpacing : 0) + widest;
            box.branchHeight = top;
        }
        box.contentHeight = std::max(
            {dotSize, numbers ? box.number.height() : 0.0, box.view.height(), box.branchHeight});
        box.treeWidth = dotSize + dotGap + (numbers ? box.number.width() + numberPaddingRight : 0) +
                        box.view.width() + box.branchWidth;
        const double treeHeight = box.contentHeight + 2 * rowPaddingVertical;
        box.rowWidth = connectorWidth + box.treeWidth;
        // A row is never lower than its connector, even when its content is.
        box.rowHeight = std::max(connectorHeight, treeHeight);
    }

    // Positions, parents before children.
    layout.items.reserve(boxes.size() * (numbers ? 4 : 3));
    double rootTop = mapPadding;
    double widestRoot = 0;
    for (std::size_t row = 0; row < boxes.size(); ++row) {
        Box &box = boxes[row];
        MindmapLayoutRow &out = layout.rows[row];
        const int rowIndex = static_cast<int>(row);
        QPointF origin;
        // Roots are stacked downwards from the map padding; other rows add their offset to an
        // origin their parent has already fixed.
        if (out.parentRow < 0) {
            origin = {mapPadding, rootTop};
            rootTop += box.rowHeight;
            widestRoot = std::max(widestRoot, box.rowWidth);
        } else {
            const Box &parentBox = boxes[static_cast<std::size_t>(out.parentRow)];
            const double left = parentBox.childCount == 1 ? 0 : branchPaddingLeft;
            origin = parentBox.branchOrigin + QPointF(left, box.rowTop);
        }

        const double treeHeight = box.contentHeight + 2 * rowPaddingVertical;
        layout.items.push_back(
            {.kind = MindmapItemKind::connector,
             .row = rowIndex,
             .rect = QRectF(origin.x(), centred(origin.y(), box.rowHeight, connectorHeight),
                            connectorWidth, connectorHeight),
             .connectorKind = box.connectorKind,
             .colour = box.status});

        const double treeLeft = origin.x() + connectorWidth;
        // When the connector is taller than the tree, the tree is centred in the row instead of
        // filling it.
        const double treeTop = centred(origin.y(), box.rowHeight, treeHeight);
        out.rect = QRectF(treeLeft, treeTop, box.treeWidth, treeHeight);
        const double contentTop = treeTop + rowPaddingVertical;
        layout.items.push_back(
            {.kind = MindmapItemKind::dot,
             .row = rowIndex,
             .rect = QRectF(treeLeft, centred(contentTop, box.contentHeight, dotSize), dotSize,
                            dotSize),
             .colour = box.status});
        double x = treeLeft + dotSize + dotGap;
        if (numbers) {
            layout.items.push_back({.kind = MindmapItemKind::number,
                                    .row = rowIndex,
                                    .rect = QRectF(QPointF(x, centred(contentTop, box.contentHeight,
                                                                      box.number.height())),
                                                   box.number),
                                    .number = out.position + 1});
            x += box.number.width() + numberPaddingRight;
        }
        out.nodeRect =
            QRectF(QPointF(x, centred(contentTop, box.contentHeight, box.view.height())), box.view);
        layout.items.push_back(
            {.kind = MindmapItemKind::node, .row = rowIndex, .rect = out.nodeRect});
        x += box.view.width();
        // The branch begins where the node view ends and is centred on the content, so the parent
        // sits at the middle of its children.
        box.branchOrigin = QPointF(x, centred(contentTop, box.contentHeight, box.branchHeight));

        if (box.childCount >= 2) {
            const Box &first = boxes[static_cast<std::size_t>(box.firstChild)];
            const Box &last = boxes[static_cast<std::size_t>(box.lastChild)];
            const double trunkX = box.branchOrigin.x() + branchPaddingLeft;
            // The trunk runs between the centres of the first and last child rows, shortened by
            // the arc radius at both ends. With the heights 40 and 60 above, the centres are 20
            // and 70, so it spans 20 + radius to 70 - radius.
            const double trunkTop =
                box.branchOrigin.y() + first.rowTop + first.rowHeight / 2 + connectorArcRadius;
            const double trunkBottom =
                box.branchOrigin.y() + last.rowTop + last.rowHeight / 2 - connectorArcRadius;
            layout.items.push_back({.kind = MindmapItemKind::trunk,
                                    .row = rowIndex,
                                    .rect = QRectF(trunkX, trunkTop, 0, trunkBottom - trunkTop)});
            // The stub meets the trunk at half the branch height, 50 in that example.
            const double stubY = box.branchOrigin.y() + box.branchHeight / 2;
            layout.items.push_back(
                {.kind = MindmapItemKind::stub,
                 .row = rowIndex,
                 .rect = QRectF(box.branchOrigin.x(), stubY, branchPaddingLeft, 0)});
        }
    }
    // rootTop already includes the top padding, so only the bottom one is added; the width needs
    // both sides.
    layout.size = QSizeF(widestRoot + 2 * mapPadding, rootTop + mapPadding);

    // Reported once, after the layout is complete, with the first repeated node; cycleCuts holds
    // the number of all cuts.
    if (firstCycle) {
        if (input.onCycle)
            input.onCycle(*firstCycle);
        else
            app::logLine(QStringLiteral("⚠️ Mind map: node ") +
                         firstCycle->toString(QUuid::WithoutBraces) +
                         QStringLiteral(" is its own ancestor; drawn without its children (") +
                         QString::number(layout.cycleCuts) + QStringLiteral(" places)"));
    }
}

}  // namespace mind_map
