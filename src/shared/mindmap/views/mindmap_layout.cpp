#include "shared/mindmap/views/mindmap_layout.h"

#include "services/core/app_log.h"

#include <algorithm>
#include <cstdint>
#include <optional>

namespace mindmap {

namespace {

using namespace branch_geometry;

// One drawn row while it is worked out: the walk fills in where it sits in the tree, measuring
// its sizes, placing its origins; the children of a row are linked as a list.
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
    // Top left of the child row in the map, and of the row's own branch.
    QPointF origin;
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

// Where the parts of a node row sit, from its placed origin. Placing needs the branch's edge and
// emitting needs every part: both take them from here, so they agree to the last bit.
struct RowGeometry {
    double treeLeft = 0;
    double treeTop = 0;
    double treeHeight = 0;
    double contentTop = 0;
    double numberLeft = 0;
    double nodeLeft = 0;
    double branchLeft = 0;
};

RowGeometry rowGeometry(const Box &box, bool numbers) {
    RowGeometry geometry;
    geometry.treeHeight = box.contentHeight + 2 * rowPaddingVertical;
    geometry.treeLeft = box.origin.x() + connectorWidth;
    geometry.treeTop = centred(box.origin.y(), box.rowHeight, geometry.treeHeight);
    geometry.contentTop = geometry.treeTop + rowPaddingVertical;
    double x = geometry.treeLeft + dotSize + dotGap;
    geometry.numberLeft = x;
    if (numbers)
        x += box.number.width() + numberPaddingRight;
    geometry.nodeLeft = x;
    geometry.branchLeft = x + box.view.width();
    return geometry;
}

// One layout, in four steps over the rows' boxes: walk (the drawn tree, parents before
// children), measure (sizes, children before parents), place (origins, parents before children)
// and emit (the rows and items of the result; emitLayout, since Qt takes the word `emit`).
class LayoutPass {
public:
    LayoutPass(const MindmapIndex &index, const MindmapLayoutInput &input, MindmapLayout &layout,
               Scratch &scratch)
        : index_(index)
        , input_(input)
        , layout_(layout)
        , boxes_(scratch.boxes)
        , stack_(scratch.stack)
        , onPath_(scratch.onPath)
        , numberSizes_(scratch.numberSizes)
        , numbers_(input.showNodeIndex)
        , measureNumbers_(input.showNodeIndex && input.numberSize) {
        boxes_.clear();
        stack_.clear();
        numberSizes_.clear();
        boxes_.reserve(static_cast<std::size_t>(index.nodes().size()));
    }

    // Pre-order, with an explicit stack: every row is added before its children, so a reverse
    // sweep sees children first and a forward sweep sees parents first. A node met again on its
    // own path is drawn without its children.
    void walk(const NodeList &roots) {
        for (qsizetype i = 0; i < roots.size(); ++i) {
            const NodePtr &root = roots.at(i);
            enter(addRow(root, root, i, roots.size(), -1));
            while (!stack_.empty()) {
                Frame &frame = stack_.back();
                if (frame.next == frame.children->size()) {
                    onPath_.pop();
                    stack_.pop_back();
                    continue;
                }
                const qsizetype position = frame.next++;
                const int parentRow = frame.row;
                const qsizetype count = frame.children->size();
                const NodePtr &child = frame.children->at(position);
                // `frame` may move once enter() pushes, and `boxes_` once addRow() adds.
                const NodePtr &parent = *box(parentRow).node;
                enter(addRow(child, parent, position, count, parentRow));
            }
        }
    }

    // Sizes, children before parents: a branch stacks its child rows.
    void measure() {
        for (auto row = static_cast<std::ptrdiff_t>(boxes_.size()) - 1; row >= 0; --row) {
            Box &box = boxes_[static_cast<std::size_t>(row)];
            if (box.childCount > 0) {
                double widest = 0;
                double top = 0;
                for (int child = box.firstChild; child >= 0; child = this->box(child).nextSibling) {
                    Box &childBox = this->box(child);
                    childBox.rowTop = top;
                    top += childBox.rowHeight;
                    widest = std::max(widest, childBox.rowWidth);
                }
                box.branchWidth = (box.childCount >= 2 ? branchSpacing : 0) + widest;
                box.branchHeight = top;
                if (box.childCount >= 2)
                    ++branches_;
            }
            box.contentHeight = std::max({dotSize, numbers_ ? box.number.height() : 0.0,
                                          box.view.height(), box.branchHeight});
            box.treeWidth = dotSize + dotGap +
                            (numbers_ ? box.number.width() + numberPaddingRight : 0) +
                            box.view.width() + box.branchWidth;
            const double treeHeight = box.contentHeight + 2 * rowPaddingVertical;
            box.rowWidth = connectorWidth + box.treeWidth;
            box.rowHeight = std::max(connectorHeight, treeHeight);
        }
    }

    // Origins, parents before children: roots stack down the map, a child row sits in its
    // parent's branch. Gives the map its size.
    void place() {
        double rootTop = mapPadding;
        double widestRoot = 0;
        for (Box &box : boxes_) {
            if (box.parentRow < 0) {
                box.origin = {mapPadding, rootTop};
                rootTop += box.rowHeight;
                widestRoot = std::max(widestRoot, box.rowWidth);
            } else {
                const Box &parentBox = this->box(box.parentRow);
                const double left = parentBox.childCount == 1 ? 0 : branchPaddingLeft;
                box.origin = parentBox.branchOrigin + QPointF(left, box.rowTop);
            }
            const RowGeometry geometry = rowGeometry(box, numbers_);
            box.branchOrigin =
                QPointF(geometry.branchLeft,
                        centred(geometry.contentTop, box.contentHeight, box.branchHeight));
        }
        layout_.size = QSizeF(widestRoot + 2 * mapPadding, rootTop + mapPadding);
    }

    // The rows and their items, in row order. Both outputs are sized exactly up front: growing
    // them would copy and fault in their pages twice.
    void emitLayout() {
        layout_.rows.reserve(boxes_.size());
        layout_.items.reserve(boxes_.size() * (numbers_ ? 4 : 3) + 2 * branches_);
        for (std::size_t row = 0; row < boxes_.size(); ++row)
            emitRow(static_cast<int>(row));
    }

    // The first node met on its own path, if any.
    const std::optional<QUuid> &firstCycle() const { return firstCycle_; }

private:
    Box &box(int row) { return boxes_[static_cast<std::size_t>(row)]; }

    // The text of a number measures the same wherever it stands.
    QSizeF numberSize(int number) {
        const auto slot = static_cast<std::size_t>(number);
        if (slot >= numberSizes_.size())
            numberSizes_.resize(slot + 1);
        if (!numberSizes_[slot])
            numberSizes_[slot] = input_.numberSize(number);
        return *numberSizes_[slot];
    }

    NodeDiffStatus statusOf(const QUuid &id) const {
        return input_.diffMap ? input_.diffMap->value(id, NodeDiffStatus::unchanged)
                              : NodeDiffStatus::unchanged;
    }

    int addRow(const NodePtr &node, const NodePtr &parent, qsizetype position,
               qsizetype siblingCount, int parentRow) {
        const int row = static_cast<int>(boxes_.size());
        Box &box = boxes_.emplace_back();
        box.node = &node;
        box.parent = &parent;
        box.position = static_cast<int>(position);
        box.parentRow = parentRow;
        box.connectorKind = parentRow < 0 ? 2 : connectorKindFor(position, siblingCount);
        box.status = statusOf(node->id);
        box.view = input_.nodeSize ? input_.nodeSize(node->id) : QSizeF();
        if (measureNumbers_)
            box.number = numberSize(static_cast<int>(position) + 1);
        if (parentRow >= 0) {
            Box &parentBox = this->box(parentRow);
            if (parentBox.lastChild >= 0)
                this->box(parentBox.lastChild).nextSibling = row;
            else
                parentBox.firstChild = row;
            parentBox.lastChild = row;
            ++parentBox.childCount;
        }
        return row;
    }

    void enter(int row) {
        Box &box = this->box(row);
        const NodePtr &node = *box.node;
        const auto children = index_.childrenMap().constFind(node->id);
        if (children == index_.childrenMap().cend() || children->isEmpty())
            return;
        if (onPath_.contains(node.get())) {
            box.cycleCut = true;
            ++layout_.cycleCuts;
            if (!firstCycle_)
                firstCycle_ = node->id;
            return;
        }
        onPath_.push(node.get());
        stack_.push_back({.row = row, .children = &*children});
    }

    void emitRow(int row) {
        const Box &box = this->box(row);
        const RowGeometry geometry = rowGeometry(box, numbers_);
        layout_.items.push_back(
            {.kind = MindmapItemKind::connector,
             .row = row,
             .rect = QRectF(box.origin.x(), centred(box.origin.y(), box.rowHeight, connectorHeight),
                            connectorWidth, connectorHeight),
             .connectorKind = box.connectorKind,
             .colour = box.status});
        layout_.items.push_back(
            {.kind = MindmapItemKind::dot,
             .row = row,
             .rect =
                 QRectF(geometry.treeLeft, centred(geometry.contentTop, box.contentHeight, dotSize),
                        dotSize, dotSize),
             .colour = box.status});
        if (numbers_)
            layout_.items.push_back(
                {.kind = MindmapItemKind::number,
                 .row = row,
                 .rect = QRectF(
                     QPointF(geometry.numberLeft,
                             centred(geometry.contentTop, box.contentHeight, box.number.height())),
                     box.number),
                 .number = box.position + 1});
        const QRectF nodeRect(
            QPointF(geometry.nodeLeft,
                    centred(geometry.contentTop, box.contentHeight, box.view.height())),
            box.view);
        layout_.rows.push_back({.node = *box.node,
                                .parent = *box.parent,
                                .position = box.position,
                                .parentRow = box.parentRow,
                                .rect = QRectF(geometry.treeLeft, geometry.treeTop, box.treeWidth,
                                               geometry.treeHeight),
                                .nodeRect = nodeRect,
                                .cycleCut = box.cycleCut});
        layout_.items.push_back({.kind = MindmapItemKind::node, .row = row, .rect = nodeRect});
        if (box.childCount >= 2)
            emitBranchLines(row, box);
    }

    // The trunk from the first child's mid-line to the last one's, short of each by the arc, and
    // the stub from the node to the trunk.
    void emitBranchLines(int row, const Box &box) {
        const Box &first = this->box(box.firstChild);
        const Box &last = this->box(box.lastChild);
        const double trunkX = box.branchOrigin.x() + branchPaddingLeft;
        const double trunkTop =
            box.branchOrigin.y() + first.rowTop + first.rowHeight / 2 + connectorArcRadius;
        const double trunkBottom =
            box.branchOrigin.y() + last.rowTop + last.rowHeight / 2 - connectorArcRadius;
        layout_.items.push_back({.kind = MindmapItemKind::trunk,
                                 .row = row,
                                 .rect = QRectF(trunkX, trunkTop, 0, trunkBottom - trunkTop)});
        const double stubY = box.branchOrigin.y() + box.branchHeight / 2;
        layout_.items.push_back(
            {.kind = MindmapItemKind::stub,
             .row = row,
             .rect = QRectF(box.branchOrigin.x(), stubY, branchPaddingLeft, 0)});
    }

    const MindmapIndex &index_;
    const MindmapLayoutInput &input_;
    MindmapLayout &layout_;
    std::vector<Box> &boxes_;
    std::vector<Frame> &stack_;
    PathSet &onPath_;
    std::vector<std::optional<QSizeF>> &numberSizes_;
    const bool numbers_;
    const bool measureNumbers_;
    // Branches of two or more children: each draws a trunk and a stub.
    std::size_t branches_ = 0;
    std::optional<QUuid> firstCycle_;
};

void reportCycle(const MindmapLayoutInput &input, const QUuid &nodeId, int cycleCuts) {
    if (input.onCycle) {
        input.onCycle(nodeId);
        return;
    }
    app::logLine(QStringLiteral("⚠️ Mind map: node ") + nodeId.toString(QUuid::WithoutBraces) +
                 QStringLiteral(" is its own ancestor; drawn without its children (") +
                 QString::number(cycleCuts) + QStringLiteral(" places)"));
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
    std::optional<QUuid> firstCycle;
    {
        LayoutPass pass(index, input, layout, scratch);
        pass.walk(roots);
        pass.measure();
        pass.place();
        pass.emitLayout();
        firstCycle = pass.firstCycle();
    }
    // Handed back before the report, whose callback may lay out again.
    spareScratch = std::move(scratch);
    if (firstCycle)
        reportCycle(input, *firstCycle, layout.cycleCuts);
}

}  // namespace mindmap
