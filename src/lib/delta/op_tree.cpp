#include "lib/delta/op_tree.h"

#include <algorithm>
#include <new>

namespace delta::detail {
namespace {

// Runs of at most this many operations are copied rather than shared: copying a few costs
// less than cutting the paths to them.
constexpr std::size_t copiedRun = 16;

int capacityAt(int height) {
    return height == 0 ? leafCapacity : innerCapacity;
}

// ---- Nodes ------------------------------------------------------------------------------------

Ref newInner(int height) {
    Inner *inner = new Inner;
    inner->height = std::uint8_t(height);
    return Ref(inner);
}

void recompute(Node *node) {
    Sums sums;
    if (node->height == 0) {
        const Leaf *leaf = asLeaf(node);
        for (int index = 0; index < leaf->count; ++index)
            sums += sumsOf(leaf->ops()[index]);
    } else {
        const Inner *inner = asInner(node);
        for (int index = 0; index < inner->count; ++index)
            sums += inner->childSums[index];
    }
    node->sums = sums;
}

// A leaf with the given operations copied, and room for `capacity`.
Ref copyLeaf(const Leaf *leaf, int from, int to, int capacity) {
    Ref copy = newLeaf(capacity);
    Leaf *target = asLeaf(copy.get());
    for (int index = from; index < to; ++index)
        new (&target->ops()[index - from]) Op(leaf->ops()[index]);
    target->count = std::uint16_t(to - from);
    return copy;
}

Ref copyInner(const Inner *inner) {
    Ref copy = newInner(inner->height);
    Inner *target = asInner(copy.get());
    for (int index = 0; index < inner->count; ++index) {
        holdNode(inner->children[index]);
        target->children[index] = inner->children[index];
        target->childSums[index] = inner->childSums[index];
    }
    target->count = inner->count;
    target->sums = inner->sums;
    return copy;
}

// The node of `ref` with `ref` its only owner, copied first when shared.
Leaf *mutableLeaf(Ref &ref) {
    if (!unique(ref.get())) {
        const Leaf *leaf = asLeaf(ref.get());
        Ref copy = copyLeaf(leaf, 0, leaf->count, std::max<int>(leaf->capacity, leafCapacity));
        copy->sums = leaf->sums;
        ref = std::move(copy);
    }
    return asLeaf(ref.get());
}

Inner *mutableInner(Ref &ref) {
    if (!unique(ref.get()))
        ref = copyInner(asInner(ref.get()));
    return asInner(ref.get());
}

// Room for `count` operations in a leaf owned alone; moves them to a larger leaf when needed.
Leaf *leafWithRoom(Ref &ref, int count) {
    Leaf *leaf = mutableLeaf(ref);
    if (leaf->capacity >= count)
        return leaf;
    Ref larger = newLeaf(std::max(count, std::min<int>(leaf->capacity * 2, leafCapacity)));
    Leaf *target = asLeaf(larger.get());
    for (int index = 0; index < leaf->count; ++index) {
        new (&target->ops()[index]) Op(std::move(leaf->ops()[index]));
        leaf->ops()[index].~Op();
    }
    target->count = leaf->count;
    target->sums = leaf->sums;
    leaf->count = 0;
    ref = std::move(larger);
    return target;
}

// Children of an inner node: slots own their node.
Ref takeChild(Inner *inner, int index) {
    return Ref(std::exchange(inner->children[index], nullptr));
}

void putChild(Inner *inner, int index, Ref child) {
    inner->childSums[index] = child->sums;
    inner->children[index] = child.release();
}

void insertChild(Inner *inner, int index, Ref child) {
    for (int at = inner->count; at > index; --at) {
        inner->children[at] = inner->children[at - 1];
        inner->childSums[at] = inner->childSums[at - 1];
    }
    ++inner->count;
    putChild(inner, index, std::move(child));
}

// Removes an empty slot.
void eraseSlot(Inner *inner, int index) {
    for (int at = index; at + 1 < inner->count; ++at) {
        inner->children[at] = inner->children[at + 1];
        inner->childSums[at] = inner->childSums[at + 1];
    }
    --inner->count;
}

Ref newRoot(Ref left, Ref right) {
    Ref root = newInner(left->height + 1);
    Inner *inner = asInner(root.get());
    inner->count = 2;
    putChild(inner, 0, std::move(left));
    putChild(inner, 1, std::move(right));
    recompute(inner);
    return root;
}

// A root with one child gives way to it.
Ref collapse(Ref tree) {
    while (tree && tree->height > 0 && tree->count == 1) {
        Inner *inner = asInner(tree.get());
        Ref child = Ref::share(inner->children[0]);
        tree = std::move(child);
    }
    return tree;
}

// ---- Joining ------------------------------------------------------------------------------

// Moves or copies the elements [from, to) of `source` to `target` at `at` (whose slots from
// there on are free).
void transfer(Node *source, int from, int to, Node *target, int at, bool move) {
    if (source->height == 0) {
        Op *sourceOps = asLeaf(source)->ops();
        Op *targetOps = asLeaf(target)->ops();
        for (int index = from; index < to; ++index) {
            if (move) {
                new (&targetOps[at + index - from]) Op(std::move(sourceOps[index]));
                sourceOps[index].~Op();
            } else {
                new (&targetOps[at + index - from]) Op(sourceOps[index]);
            }
        }
    } else {
        Inner *sourceInner = asInner(source);
        Inner *targetInner = asInner(target);
        for (int index = from; index < to; ++index) {
            Node *child = sourceInner->children[index];
            if (!move)
                holdNode(child);
            targetInner->children[at + index - from] = child;
            targetInner->childSums[at + index - from] = sourceInner->childSums[index];
        }
    }
}

// Shifts the elements of a node owned alone by `by` places (negative: towards the front),
// into slots that are free.
void shift(Node *node, int from, int to, int by) {
    const auto moveOne = [&](int index) {
        if (node->height == 0) {
            Op *ops = asLeaf(node)->ops();
            new (&ops[index + by]) Op(std::move(ops[index]));
            ops[index].~Op();
        } else {
            Inner *inner = asInner(node);
            inner->children[index + by] = inner->children[index];
            inner->childSums[index + by] = inner->childSums[index];
        }
    };
    if (by > 0)
        for (int index = to - 1; index >= from; --index)
            moveOne(index);
    else
        for (int index = from; index < to; ++index)
            moveOne(index);
}

// Two nodes of one height side by side: merged into `left` when they fit in one. Else a node
// under a quarter full takes elements from the other up to a quarter, so cuts leave no
// crumbs; that may copy the other, at most one node's worth. Answers what stays on the right:
// `right`, or null when merged.
Ref joinPair(Ref &left, Ref right) {
    const int capacity = capacityAt(left->height);
    const int total = left->count + right->count;
    if (total <= capacity) {
        const bool move = unique(right.get());
        Node *target = left->height == 0 ? static_cast<Node *>(leafWithRoom(left, total))
                                         : static_cast<Node *>(mutableInner(left));
        transfer(right.get(), 0, right->count, target, target->count, move);
        if (move)
            right->count = 0;
        target->count = std::uint16_t(total);
        recompute(target);
        return {};
    }
    const int quarter = std::max(1, capacity / 4);
    if (left->count >= quarter && right->count >= quarter)
        return right;
    const int leftCount = left->count < quarter ? quarter : total - quarter;
    if (left->height == 0) {
        leafWithRoom(left, leftCount);
        leafWithRoom(right, total - leftCount);
    } else {
        mutableInner(left);
        mutableInner(right);
    }
    Node *l = left.get();
    Node *r = right.get();
    if (l->count < leftCount) {
        const int moving = leftCount - l->count;
        transfer(r, 0, moving, l, l->count, true);
        shift(r, moving, r->count, -moving);
    } else {
        const int moving = l->count - leftCount;
        shift(r, 0, r->count, moving);
        transfer(l, leftCount, l->count, r, 0, true);
    }
    r->count = std::uint16_t(total - leftCount);
    l->count = std::uint16_t(leftCount);
    recompute(l);
    recompute(r);
    return right;
}

// Two trees of one height side by side. The children along the seam are joined too, from the
// top down as far as they are worth it, so cut paths grow back together. Answers what stays on
// the right of `left`, or null.
Ref zip(Ref &left, Ref right) {
    if (left->height > 0) {
        const Inner *l = asInner(left.get());
        const Inner *r = asInner(right.get());
        const Node *leftChild = l->children[l->count - 1];
        const Node *rightChild = r->children[0];
        const int capacity = capacityAt(left->height - 1);
        if (leftChild->count + rightChild->count <= capacity || leftChild->count < capacity / 2 ||
            rightChild->count < capacity / 2) {
            Inner *x = mutableInner(left);
            Inner *y = mutableInner(right);
            Ref seamLeft = takeChild(x, x->count - 1);
            Ref rest = zip(seamLeft, takeChild(y, 0));
            putChild(x, x->count - 1, std::move(seamLeft));
            if (rest)
                putChild(y, 0, std::move(rest));
            else
                eraseSlot(y, 0);
            recompute(x);
            recompute(y);
            if (y->count == 0)
                return {};
        }
    }
    return joinPair(left, std::move(right));
}

// Puts a child into an inner node owned alone; a full one splits in two, and the right part
// is returned. A child added at either end starts a node of its own, so a tree built by
// appending keeps its nodes full; one added inside splits the node in halves.
Ref insertSplitting(Inner *inner, int index, Ref child) {
    if (inner->count < innerCapacity) {
        insertChild(inner, index, std::move(child));
        recompute(inner);
        return {};
    }
    const int kept = index == inner->count ? inner->count
                     : index == 0          ? 0
                                           : (innerCapacity + 1) / 2;
    Ref right = newInner(inner->height);
    Inner *r = asInner(right.get());
    transfer(inner, kept, inner->count, r, 0, true);
    r->count = std::uint16_t(inner->count - kept);
    inner->count = std::uint16_t(kept);
    if (index < kept || (index == kept && kept < innerCapacity))
        insertChild(inner, index, std::move(child));
    else
        insertChild(r, index - kept, std::move(child));
    recompute(inner);
    recompute(r);
    return right;
}

// `tree` (taller) followed by `other`; answers a node to stand right of `tree` when it split.
Ref appendTo(Ref &tree, Ref other) {
    Inner *inner = mutableInner(tree);
    const int last = inner->count - 1;
    Ref child = takeChild(inner, last);
    Ref extra = child->height == other->height ? zip(child, std::move(other))
                                               : appendTo(child, std::move(other));
    putChild(inner, last, std::move(child));
    if (extra)
        return insertSplitting(inner, last + 1, std::move(extra));
    recompute(inner);
    return {};
}

// `other` followed by `tree` (taller); answers a node to stand right of `tree` when it split.
Ref prependTo(Ref &tree, Ref other) {
    Inner *inner = mutableInner(tree);
    Ref child = takeChild(inner, 0);
    Ref extra;
    if (child->height == other->height) {
        extra = zip(other, std::move(child));
        putChild(inner, 0, std::move(other));
    } else {
        extra = prependTo(child, std::move(other));
        putChild(inner, 0, std::move(child));
    }
    if (extra)
        return insertSplitting(inner, 1, std::move(extra));
    recompute(inner);
    return {};
}

// ---- Cutting ------------------------------------------------------------------------------

// The child of an inner node that holds operation `index`, and the operations before it.
std::pair<int, std::size_t> childHolding(const Inner *inner, std::size_t index) {
    std::size_t before = 0;
    int child = 0;
    while (child + 1 < inner->count && before + inner->childSums[child].ops <= index)
        before += inner->childSums[child++].ops;
    return {child, before};
}

// The first `count` operations (0 < count < all), as a tree of the same height. What the tree
// alone owns is cut in place; what it shares is copied.
Ref prefixKeep(Ref tree, std::size_t count) {
    if (tree->height == 0) {
        if (!unique(tree.get()))
            tree = copyLeaf(asLeaf(tree.get()), 0, int(count), leafCapacity);
        Leaf *leaf = asLeaf(tree.get());
        for (int index = int(count); index < leaf->count; ++index)
            leaf->ops()[index].~Op();
        leaf->count = std::uint16_t(count);
        recompute(leaf);
        return tree;
    }
    const auto [child, before] = childHolding(asInner(tree.get()), count);
    Ref cut;
    if (unique(tree.get())) {
        Inner *inner = asInner(tree.get());
        if (count > before)
            cut = takeChild(inner, child);
        for (int index = child; index < inner->count; ++index)
            dropNode(std::exchange(inner->children[index], nullptr));
    } else {
        Inner *source = asInner(tree.get());
        if (count > before)
            cut = Ref::share(source->children[child]);
        Ref copy = newInner(source->height);
        transfer(source, 0, child, copy.get(), 0, false);
        tree = std::move(copy);
    }
    Inner *inner = asInner(tree.get());
    inner->count = std::uint16_t(child);
    if (cut)
        insertChild(inner, child, prefixKeep(std::move(cut), count - before));
    recompute(inner);
    return tree;
}

// The operations from `from` on (0 < from < all), as a tree of the same height.
Ref suffixKeep(Ref tree, std::size_t from) {
    if (tree->height == 0) {
        if (!unique(tree.get())) {
            const Leaf *source = asLeaf(tree.get());
            tree = copyLeaf(source, int(from), source->count, leafCapacity);
        } else {
            Leaf *leaf = asLeaf(tree.get());
            for (int index = 0; index < int(from); ++index)
                leaf->ops()[index].~Op();
            shift(leaf, int(from), leaf->count, -int(from));
            leaf->count = std::uint16_t(leaf->count - int(from));
        }
        recompute(tree.get());
        return tree;
    }
    const auto [child, before] = childHolding(asInner(tree.get()), from);
    const int firstWhole = from > before ? child + 1 : child;
    Ref cut;
    if (unique(tree.get())) {
        Inner *inner = asInner(tree.get());
        if (from > before)
            cut = takeChild(inner, child);
        for (int index = 0; index < firstWhole; ++index)
            dropNode(std::exchange(inner->children[index], nullptr));
        shift(inner, firstWhole, inner->count, -firstWhole);
        inner->count = std::uint16_t(inner->count - firstWhole);
    } else {
        Inner *source = asInner(tree.get());
        if (from > before)
            cut = Ref::share(source->children[child]);
        Ref copy = newInner(source->height);
        transfer(source, firstWhole, source->count, copy.get(), 0, false);
        copy->count = std::uint16_t(source->count - firstWhole);
        tree = std::move(copy);
    }
    Inner *inner = asInner(tree.get());
    if (cut)
        insertChild(inner, 0, suffixKeep(std::move(cut), from - before));
    recompute(inner);
    return tree;
}

// Takes the last leaf off a tree, which may be left empty; the leaf is owned alone.
Ref popLastLeaf(Ref &tree) {
    if (tree->height == 0) {
        Ref leaf = std::move(tree);
        mutableLeaf(leaf);
        return leaf;
    }
    Inner *inner = mutableInner(tree);
    const int last = inner->count - 1;
    Ref child = takeChild(inner, last);
    Ref leaf = popLastLeaf(child);
    if (child)
        putChild(inner, last, std::move(child));
    else
        eraseSlot(inner, last);
    recompute(inner);
    if (inner->count == 0)
        tree = Ref();
    return leaf;
}

// Whether the last leaf and the path to it are owned alone: taking it off copies nothing.
bool lastPathUnique(const Node *node) {
    for (;;) {
        if (!unique(node))
            return false;
        if (node->height == 0)
            return true;
        const Inner *inner = asInner(node);
        node = inner->children[inner->count - 1];
    }
}

bool lastLeafHasRoom(const Node *node) {
    while (node->height > 0)
        node = asInner(node)->children[node->count - 1];
    return node->count < leafCapacity;
}

bool isPlainRetain(const Op &op) {
    return op.kind == Op::Kind::retain && op.attributes.is_null();
}

bool isText(const Op &op) {
    return op.kind == Op::Kind::insert && op.embed.is_null();
}

// Whether `next` pushed after `last` would not simply follow it.
bool meetsAtSeam(const Op &last, const Op &next) {
    if (last.kind == Op::Kind::remove)
        return next.kind != Op::Kind::retain;
    if (last.kind != next.kind ||
        (last.kind == Op::Kind::insert && !(isText(last) && isText(next))))
        return false;
    return sameAttributes(last.attributes, next.attributes);
}

}  // namespace

// ---- Nodes ------------------------------------------------------------------------------------

Ref newLeaf(int capacity) {
    void *memory = ::operator new(Leaf::opsOffset + std::size_t(capacity) * sizeof(Op));
    Leaf *leaf = new (memory) Leaf;
    leaf->capacity = std::uint16_t(capacity);
    return Ref(leaf);
}

void destroy(Node *node) noexcept {
    if (node->height == 0) {
        Leaf *leaf = asLeaf(node);
        for (int index = 0; index < leaf->count; ++index)
            leaf->ops()[index].~Op();
        leaf->~Leaf();
        ::operator delete(static_cast<void *>(leaf));
    } else {
        Inner *inner = asInner(node);
        for (int index = 0; index < inner->count; ++index)
            dropNode(inner->children[index]);
        delete inner;
    }
}

LeafSpan leafHolding(const Node *root, std::size_t index) {
    if (!root || index >= root->sums.ops)
        return {nullptr, index, index};
    std::size_t start = 0;
    while (root->height > 0) {
        const auto [child, before] = childHolding(asInner(root), index - start);
        start += before;
        root = asInner(root)->children[child];
    }
    return {asLeaf(root)->ops(), start, start + root->count};
}

const Op &operationAt(const Node *root, std::size_t index) {
    const LeafSpan span = leafHolding(root, index);
    return span.ops[index - span.start];
}

const Op &lastOperation(const Node *root) {
    while (root->height > 0)
        root = asInner(root)->children[root->count - 1];
    return asLeaf(root)->ops()[root->count - 1];
}

Seek seek(const Node *root, qsizetype position, Measure measure) {
    if (!root)
        return {};
    if (position >= measureOf(root->sums, measure))
        return {root->sums.ops, measureOf(root->sums, measure)};
    Seek found;
    while (root->height > 0) {
        const Inner *inner = asInner(root);
        int child = 0;
        for (; child + 1 < inner->count; ++child) {
            const qsizetype end =
                saturatedSum(found.before, measureOf(inner->childSums[child], measure));
            if (position < end)
                break;
            found.before = end;
            found.index += inner->childSums[child].ops;
        }
        root = inner->children[child];
    }
    const Leaf *leaf = asLeaf(root);
    for (int index = 0; index < leaf->count; ++index) {
        const qsizetype end = saturatedSum(found.before, measureOf(leaf->ops()[index], measure));
        if (position < end)
            return found;
        found.before = end;
        ++found.index;
    }
    // Only when the sums saturated: the position lies beyond what lengths can say.
    return found;
}

qsizetype measureBefore(const Node *root, std::size_t index, Measure measure) {
    qsizetype before = 0;
    if (!root)
        return before;
    if (index >= root->sums.ops)
        return measureOf(root->sums, measure);
    std::size_t start = 0;
    while (root->height > 0) {
        const Inner *inner = asInner(root);
        int child = 0;
        for (; child + 1 < inner->count && start + inner->childSums[child].ops <= index; ++child) {
            start += inner->childSums[child].ops;
            before = saturatedSum(before, measureOf(inner->childSums[child], measure));
        }
        root = inner->children[child];
    }
    const Leaf *leaf = asLeaf(root);
    for (std::size_t at = start; at < index; ++at)
        before = saturatedSum(before, measureOf(leaf->ops()[at - start], measure));
    return before;
}

Ref join(Ref a, Ref b) {
    if (!a)
        return b;
    if (!b)
        return a;
    Ref extra;
    if (a->height == b->height) {
        extra = zip(a, std::move(b));
    } else if (a->height > b->height) {
        extra = appendTo(a, std::move(b));
    } else {
        extra = prependTo(b, std::move(a));
        a = std::move(b);
    }
    if (extra)
        return newRoot(std::move(a), std::move(extra));
    return collapse(std::move(a));
}

Ref prefix(Ref tree, std::size_t count) {
    if (count == 0 || !tree)
        return {};
    if (count >= tree->sums.ops)
        return tree;
    return collapse(prefixKeep(std::move(tree), count));
}

Ref suffix(Ref tree, std::size_t from) {
    if (!tree || from >= tree->sums.ops)
        return {};
    if (from == 0)
        return tree;
    return collapse(suffixKeep(std::move(tree), from));
}

Ref range(Ref tree, std::size_t from, std::size_t to) {
    return suffix(prefix(std::move(tree), to), from);
}

// ---- Builder ----------------------------------------------------------------------------------

const Op *Builder::last() const {
    if (!tailEmpty())
        return &tail()->ops()[tail_->count - 1];
    if (head_)
        return &lastOperation(head_.get());
    return nullptr;
}

// Brings the last leaf of the sealed part into the tail, for its last operation to change.
void Builder::pull() {
    if (!tailEmpty() || !head_)
        return;
    tail_ = popLastLeaf(head_);
    head_ = collapse(std::move(head_));
}

Op &Builder::lastMutable() {
    pull();
    return tail()->ops()[tail_->count - 1];
}

Op Builder::popLast() {
    pull();
    Op &last = tail()->ops()[tail_->count - 1];
    Op op = std::move(last);
    last.~Op();
    --tail_->count;
    return op;
}

void Builder::seal() {
    if (tailEmpty()) {
        tail_ = Ref();
        return;
    }
    recompute(tail_.get());
    head_ = join(std::move(head_), std::move(tail_));
}

void Builder::pushRaw(Op op) {
    // The tail is owned here alone: with room in it, the operation just goes in.
    if (tail_ && tail_->count < tail_->capacity) {
        Leaf *leaf = tail();
        new (&leaf->ops()[leaf->count]) Op(std::move(op));
        ++leaf->count;
        return;
    }
    if (!tail_) {
        // Go on in the last leaf when it has room and that copies nothing; else in a leaf of
        // our own.
        if (head_ && lastPathUnique(head_.get()) && lastLeafHasRoom(head_.get()))
            pull();
        else
            tail_ = newLeaf(head_ ? leafCapacity : std::min(4, leafCapacity));
    }
    if (tail_->count == leafCapacity) {
        seal();
        tail_ = newLeaf(leafCapacity);
    }
    Leaf *leaf = leafWithRoom(tail_, tail_->count + 1);
    new (&leaf->ops()[leaf->count]) Op(std::move(op));
    ++leaf->count;
}

void Builder::push(Op op) {
    if (!op.attributes.is_null() && op.attributes.get().is_object() && op.attributes.get().empty())
        op.attributes = nullptr;
    if (op.length() <= 0)
        return;
    const Op *last = this->last();
    if (last) {
        if (op.kind == Op::Kind::remove && last->kind == Op::Kind::remove) {
            Op &target = lastMutable();
            target.count = saturatedSum(target.count, op.count);
            return;
        }
        // An insert goes before a delete at the same place: the same change, one form.
        if (last->kind == Op::Kind::remove && op.kind == Op::Kind::insert) {
            Op removed = popLast();
            push(std::move(op));
            pushRaw(std::move(removed));
            return;
        }
        if (isText(op) && isText(*last) && sameAttributes(op.attributes, last->attributes)) {
            lastMutable().text += op.text;
            return;
        }
        if (op.kind == Op::Kind::retain && last->kind == Op::Kind::retain &&
            sameAttributes(op.attributes, last->attributes)) {
            Op &target = lastMutable();
            target.count = saturatedSum(target.count, op.count);
            return;
        }
    }
    pushRaw(std::move(op));
}

void Builder::append(Ref tree) {
    if (!tree)
        return;
    const std::size_t total = tree->sums.ops;
    std::size_t used = 0;
    // Where the tree meets what is here, its first operations are pushed one by one until one
    // simply follows; the rest follows that one in normal form already.
    while (used < total) {
        const Op *last = this->last();
        if (!last)
            break;
        const Op &next = operationAt(tree.get(), used);
        if (!meetsAtSeam(*last, next))
            break;
        if (last->kind == Op::Kind::remove && next.kind == Op::Kind::insert) {
            // The inserts at the front of the tree go before the delete; a long run of them is
            // moved whole. It ends at the first operation with a base length.
            const qsizetype base = measureBefore(tree.get(), used, Measure::base);
            const std::size_t inserts =
                base < Delta::infinity ? seek(tree.get(), base, Measure::base).index : used;
            if (inserts - used > copiedRun) {
                Op removed = popLast();
                append(range(tree, used, inserts));
                pushRaw(std::move(removed));
                used = inserts;
                continue;
            }
        }
        push(Op(next));
        ++used;
    }
    if (used == total)
        return;
    seal();
    head_ = join(std::move(head_), suffix(std::move(tree), used));
}

void Builder::appendRange(const Node *root, std::size_t from, std::size_t to) {
    if (from >= to)
        return;
    if (to - from > copiedRun) {
        append(range(Ref::share(root), from, to));
        return;
    }
    // Pushed until one stays last; the rest follows in normal form.
    LeafSpan span = leafHolding(root, from);
    bool settled = false;
    for (std::size_t index = from; index < to; ++index) {
        if (index == span.end)
            span = leafHolding(root, index);
        const Op &op = span.ops[index - span.start];
        if (settled) {
            pushRaw(op);
            continue;
        }
        push(op);
        settled = last()->kind == op.kind;
    }
}

void Builder::chopTrailingRetain() {
    const Op *last = this->last();
    if (last && isPlainRetain(*last))
        popLast();
}

Ref Builder::finish() {
    seal();
    return std::move(head_);
}

// ---- OpIterator -------------------------------------------------------------------------------

OpIterator::OpIterator(const Node *root)
    : root_(root)
    , count_(operationsIn(root))
    , span_(leafHolding(root, 0)) {}

void OpIterator::step() {
    targetBefore_ = saturatedSum(targetBefore_, measureOf(current(), Measure::target));
    ++index_;
    offset_ = 0;
    if (index_ == span_.end)
        span_ = leafHolding(root_, index_);
}

void OpIterator::jumpTo(std::size_t index, qsizetype targetBefore) {
    index_ = index;
    offset_ = 0;
    targetBefore_ = targetBefore;
    if (index < span_.start || index >= span_.end)
        span_ = leafHolding(root_, index);
}

Op OpIterator::next(qsizetype length) {
    Op piece;
    // Past the end, a change keeps the rest of the document as it is.
    if (index_ >= count_) {
        piece.kind = Op::Kind::retain;
        piece.count = length;
        return piece;
    }
    const Op &op = current();
    const qsizetype start = offset_;
    const qsizetype remaining = op.length() - start;
    bool whole = false;
    if (length >= remaining) {
        length = remaining;
        whole = true;
    } else if (isText(op) && op.text[start + length - 1].isHighSurrogate()) {
        // A cut between the two halves of a surrogate pair moves past the pair.
        ++length;
        whole = start + length >= op.length();
    }
    piece.kind = op.kind;
    piece.attributes = op.attributes;
    if (op.kind != Op::Kind::insert)
        piece.count = length;
    else if (!op.embed.is_null())
        piece.embed = op.embed;
    else
        piece.text = op.text.mid(start, length);
    if (whole)
        step();
    else
        offset_ += length;
    return piece;
}

}  // namespace delta::detail
