#include "shared/mindmap/views/mindmap_layout.h"

#include "services/core/app_log.h"

#include <algorithm>
#include <cstdint>
#include <optional>

namespace mindmap {

namespace {

using namespace branch_geometry;

// One drawn row while it is worked out: the walk fills in where it sits in the tree, the bottom-up
// sweep its sizes; the children of a row are linked as a list.
struct Box {
    const NodePtr *node = nullptr;
    const NodePtr *parent = nullptr;
    int position = 0;
    int parentRow = -1;
    int firstChild = -1;
    int lastChild = -1;
    int nextSibling = -1;
    int childCount = 0;
    int connectorKind = 2;
    NodeDiffStatus status = NodeDiffStatus::unchanged;
    bool cycleCut = false;
    QSizeF view;
    QSizeF number;
    double contentHeight = 0;
    double treeWidth = 0;
    double branchWidth = 0;
    double branchHeight = 0;
    // The child row: connector and node row side by side.
    double rowWidth = 0;
    double rowHeight = 0;
    // Top of the child row inside its parent's branch.
    double rowTop = 0;
    QPointF branchOrigin;
};

struct Frame {
    int row = -1;
    const NodeList *children = nullptr;
    qsizetype next = 0;
};

// The nodes on the walk's current path, in an open-addressed table. They leave in the reverse of
// the order they came in, so a removal just empties the slot: nothing added later can have probed
// past it. No allocation per node, unlike a node-based set.
class PathSet {
public:
    bool contains(const void *node) const {
        if (slots_.empty())
            return false;
        for (std::size_t slot = home(node);; slot = (slot + 1) & mask()) {
            if (slots_[slot] == node)
                return true;
            if (!slots_[slot])
                return false;
        }
    }
    void push(const void *node) {
        if (2 * (path_.size() + 1) > slots_.size())
            grow();
        path_.push_back(node);
        place(node);
    }
    void pop() {
        const void *node = path_.back();
        path_.pop_back();
        std::size_t slot = home(node);
        while (slots_[slot] != node)
            slot = (slot + 1) & mask();
        slots_[slot] = nullptr;
    }

private:
    std::size_t mask() const { return slots_.size() - 1; }
    std::size_t home(const void *node) const {
        const auto bits = static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(node));
        return static_cast<std::size_t>((bits * 0x9E3779B97F4A7C15ULL) >> (64 - shift_));
    }
    void place(const void *node) {
        std::size_t slot = home(node);
        while (slots_[slot])
            slot = (slot + 1) & mask();
        slots_[slot] = node;
    }
    // Placing again in path order gives the table the removal above relies on.
    void grow() {
        shift_ = slots_.empty() ? 6 : shift_ + 1;
        slots_.assign(std::size_t{1} << shift_, nullptr);
        for (const void *node : path_)
            place(node);
    }

    std::vector<const void *> slots_;
    std::vector<const void *> path_;
    int shift_ = 0;
};

// Working storage kept between layouts on a thread, so that laying out a large map does not fault
// in fresh pages for it every time. Taken out while in use: a layout started from a callback
// simply starts with empty storage.
struct Scratch {
    std::vector<Box> boxes;
    std::vector<Frame> stack;
    PathSet onPath;
    std::vector<std::optional<QSizeF>> numberSizes;
};

thread_local Scratch spareScratch;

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
    layout.size = QSizeF();
    layout.rows.clear();
    layout.items.clear();
    layout.cycleCuts = 0;
    const NodeList roots = index.getRoot();
    if (roots.isEmpty())
        return;

    Scratch scratch = std::move(spareScratch);
    std::vector<Box> &boxes = scratch.boxes;
    std::vector<Frame> &stack = scratch.stack;
    PathSet &onPath = scratch.onPath;
    std::vector<std::optional<QSizeF>> &numberSizes = scratch.numberSizes;
    boxes.clear();
    stack.clear();
    numberSizes.clear();
    boxes.reserve(static_cast<std::size_t>(index.nodes().size()));

    const bool numbers = input.showNodeIndex;
    const bool measureNumbers = numbers && input.numberSize;
    // The text of a number measures the same wherever it stands.
    const auto numberSize = [&](int number) {
        const auto slot = static_cast<std::size_t>(number);
        if (slot >= numberSizes.size())
            numberSizes.resize(slot + 1);
        if (!numberSizes[slot])
            numberSizes[slot] = input.numberSize(number);
        return *numberSizes[slot];
    };
    const auto statusOf = [&](const QUuid &id) {
        return input.diffMap ? input.diffMap->value(id, NodeDiffStatus::unchanged)
                             : NodeDiffStatus::unchanged;
    };

    // Pre-order walk: every row is added before its children, so a reverse sweep sees children
    // first and a forward sweep sees parents first.
    std::optional<QUuid> firstCycle;

    const auto addRow = [&](const NodePtr &node, const NodePtr &parent, qsizetype position,
                            qsizetype siblingCount, int parentRow) {
        const int row = static_cast<int>(boxes.size());
        Box &box = boxes.emplace_back();
        box.node = &node;
        box.parent = &parent;
        box.position = static_cast<int>(position);
        box.parentRow = parentRow;
        box.connectorKind = parentRow < 0 ? 2 : connectorKindFor(position, siblingCount);
        box.status = statusOf(node->id);
        box.view = input.nodeSize ? input.nodeSize(node->id) : QSizeF();
        if (measureNumbers)
            box.number = numberSize(static_cast<int>(position) + 1);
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
    const auto enter = [&](int row) {
        Box &box = boxes[static_cast<std::size_t>(row)];
        const NodePtr &node = *box.node;
        const auto children = index.childrenMap().constFind(node->id);
        if (children == index.childrenMap().cend() || children->isEmpty())
            return;
        if (onPath.contains(node.get())) {
            box.cycleCut = true;
            ++layout.cycleCuts;
            if (!firstCycle)
                firstCycle = node->id;
            return;
        }
        onPath.push(node.get());
        stack.push_back({.row = row, .children = &*children});
    };

    for (qsizetype i = 0; i < roots.size(); ++i) {
        const NodePtr &root = roots.at(i);
        enter(addRow(root, root, i, roots.size(), -1));
        while (!stack.empty()) {
            Frame &frame = stack.back();
            if (frame.next == frame.children->size()) {
                onPath.pop();
                stack.pop_back();
                continue;
            }
            const qsizetype position = frame.next++;
            const int parentRow = frame.row;
            const qsizetype count = frame.children->size();
            const NodePtr &child = frame.children->at(position);
            // `frame` may move once enter() pushes, and `boxes` once addRow() adds.
            const NodePtr &parent = *boxes[static_cast<std::size_t>(parentRow)].node;
            enter(addRow(child, parent, position, count, parentRow));
        }
    }

    // Sizes, children before parents.
    std::size_t branches = 0;
    for (auto row = static_cast<std::ptrdiff_t>(boxes.size()) - 1; row >= 0; --row) {
        Box &box = boxes[static_cast<std::size_t>(row)];
        if (box.childCount > 0) {
            double widest = 0;
            double top = 0;
            for (int child = box.firstChild; child >= 0;
                 child = boxes[static_cast<std::size_t>(child)].nextSibling) {
                Box &childBox = boxes[static_cast<std::size_t>(child)];
                childBox.rowTop = top;
                top += childBox.rowHeight;
                widest = std::max(widest, childBox.rowWidth);
            }
            box.branchWidth = (box.childCount >= 2 ? branchSpacing : 0) + widest;
            box.branchHeight = top;
            if (box.childCount >= 2)
                ++branches;
        }
        box.contentHeight = std::max(
            {dotSize, numbers ? box.number.height() : 0.0, box.view.height(), box.branchHeight});
        box.treeWidth = dotSize + dotGap + (numbers ? box.number.width() + numberPaddingRight : 0) +
                        box.view.width() + box.branchWidth;
        const double treeHeight = box.contentHeight + 2 * rowPaddingVertical;
        box.rowWidth = connectorWidth + box.treeWidth;
        box.rowHeight = std::max(connectorHeight, treeHeight);
    }

    // Positions, parents before children. Both outputs are sized exactly up front: growing them
    // would copy and fault in their pages twice.
    layout.rows.reserve(boxes.size());
    layout.items.reserve(boxes.size() * (numbers ? 4 : 3) + 2 * branches);
    double rootTop = mapPadding;
    double widestRoot = 0;
    for (std::size_t row = 0; row < boxes.size(); ++row) {
        Box &box = boxes[row];
        const int rowIndex = static_cast<int>(row);
        QPointF origin;
        if (box.parentRow < 0) {
            origin = {mapPadding, rootTop};
            rootTop += box.rowHeight;
            widestRoot = std::max(widestRoot, box.rowWidth);
        } else {
            const Box &parentBox = boxes[static_cast<std::size_t>(box.parentRow)];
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
        const double treeTop = centred(origin.y(), box.rowHeight, treeHeight);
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
                                    .number = box.position + 1});
            x += box.number.width() + numberPaddingRight;
        }
        const QRectF nodeRect(QPointF(x, centred(contentTop, box.contentHeight, box.view.height())),
                              box.view);
        layout.rows.push_back({.node = *box.node,
                               .parent = *box.parent,
                               .position = box.position,
                               .parentRow = box.parentRow,
                               .rect = QRectF(treeLeft, treeTop, box.treeWidth, treeHeight),
                               .nodeRect = nodeRect,
                               .cycleCut = box.cycleCut});
        layout.items.push_back({.kind = MindmapItemKind::node, .row = rowIndex, .rect = nodeRect});
        x += box.view.width();
        box.branchOrigin = QPointF(x, centred(contentTop, box.contentHeight, box.branchHeight));

        if (box.childCount >= 2) {
            const Box &first = boxes[static_cast<std::size_t>(box.firstChild)];
            const Box &last = boxes[static_cast<std::size_t>(box.lastChild)];
            const double trunkX = box.branchOrigin.x() + branchPaddingLeft;
            const double trunkTop =
                box.branchOrigin.y() + first.rowTop + first.rowHeight / 2 + connectorArcRadius;
            const double trunkBottom =
                box.branchOrigin.y() + last.rowTop + last.rowHeight / 2 - connectorArcRadius;
            layout.items.push_back({.kind = MindmapItemKind::trunk,
                                    .row = rowIndex,
                                    .rect = QRectF(trunkX, trunkTop, 0, trunkBottom - trunkTop)});
            const double stubY = box.branchOrigin.y() + box.branchHeight / 2;
            layout.items.push_back(
                {.kind = MindmapItemKind::stub,
                 .row = rowIndex,
                 .rect = QRectF(box.branchOrigin.x(), stubY, branchPaddingLeft, 0)});
        }
    }
    layout.size = QSizeF(widestRoot + 2 * mapPadding, rootTop + mapPadding);
    spareScratch = std::move(scratch);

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

}  // namespace mindmap
