#pragma once

// The tree that holds a Delta's operations (internal to the library).
//
// A persistent B-tree: leaves hold up to leafCapacity operations, inner nodes up to
// innerCapacity children, all leaves lie at one depth, and every node caches the counts and
// lengths below it. Nodes are shared between Deltas and never change while shared; a node with
// one owner is changed in place. So a compose that changes one place of a long document copies
// the path to that place and shares the rest, and a seek by offset takes O(log n).
//
// Trees hold operations as they are given; normal form is the Builder's business.

#include "lib/delta/delta.h"

#include <atomic>
#include <cstdint>
#include <utility>

namespace delta::detail {

inline constexpr int leafCapacity = 16;
inline constexpr int innerCapacity = 16;

// Of two lengths (never negative).
inline qsizetype saturatedSum(qsizetype a, qsizetype b) {
    qsizetype sum = 0;
    return __builtin_add_overflow(a, b, &sum) ? Delta::infinity : sum;
}

// What lies below a node. Lengths saturate at Delta::infinity: a change may retain nearly that
// much, twice.
struct Sums {
    std::size_t ops = 0;
    qsizetype inserted = 0;
    qsizetype retained = 0;
    qsizetype removed = 0;

    Sums &operator+=(const Sums &other) {
        ops += other.ops;
        inserted = saturatedSum(inserted, other.inserted);
        retained = saturatedSum(retained, other.retained);
        removed = saturatedSum(removed, other.removed);
        return *this;
    }
};

inline Sums sumsOf(const Op &op) {
    Sums sums;
    sums.ops = 1;
    switch (op.kind) {
    case Op::Kind::insert:
        sums.inserted = op.length();
        break;
    case Op::Kind::retain:
        sums.retained = op.count;
        break;
    case Op::Kind::remove:
        sums.removed = op.count;
        break;
    }
    return sums;
}

// The lengths a seek counts: all operations (offsets in a document, slices), the inserts and
// retains (offsets in the document a change produces, which the next change walks), or the
// retains and deletes (offsets in the document a change applies to).
enum class Measure { all, target, base };

inline qsizetype measureOf(const Sums &sums, Measure measure) {
    switch (measure) {
    case Measure::target:
        return saturatedSum(sums.inserted, sums.retained);
    case Measure::base:
        return saturatedSum(sums.retained, sums.removed);
    default:
        return saturatedSum(saturatedSum(sums.inserted, sums.retained), sums.removed);
    }
}

inline qsizetype measureOf(const Op &op, Measure measure) {
    if ((measure == Measure::target && op.kind == Op::Kind::remove) ||
        (measure == Measure::base && op.kind == Op::Kind::insert))
        return 0;
    return op.length();
}

struct Node {
    std::atomic<int> refs{1};
    std::uint8_t height = 0;     // 0 for a leaf
    std::uint16_t count = 0;     // operations or children
    std::uint16_t capacity = 0;  // operations a leaf has room for
    Sums sums;
};

struct Leaf : Node {
    static constexpr std::size_t opsOffset = (sizeof(Node) + alignof(Op) - 1) & ~(alignof(Op) - 1);
    Op *ops() { return reinterpret_cast<Op *>(reinterpret_cast<char *>(this) + opsOffset); }
    const Op *ops() const {
        return reinterpret_cast<const Op *>(reinterpret_cast<const char *>(this) + opsOffset);
    }
};

struct Inner : Node {
    Node *children[innerCapacity];
    Sums childSums[innerCapacity];  // a copy of each child's sums, for seeks
};

inline Leaf *asLeaf(Node *node) {
    return static_cast<Leaf *>(node);
}
inline const Leaf *asLeaf(const Node *node) {
    return static_cast<const Leaf *>(node);
}
inline Inner *asInner(Node *node) {
    return static_cast<Inner *>(node);
}
inline const Inner *asInner(const Node *node) {
    return static_cast<const Inner *>(node);
}

void destroy(Node *node) noexcept;

inline void holdNode(const Node *node) noexcept {
    const_cast<Node *>(node)->refs.fetch_add(1, std::memory_order_relaxed);
}

inline void dropNode(Node *node) noexcept {
    if (node && node->refs.fetch_sub(1, std::memory_order_acq_rel) == 1)
        destroy(node);
}

inline bool unique(const Node *node) {
    return node->refs.load(std::memory_order_acquire) == 1;
}

// An owning pointer to a node.
class Ref {
public:
    Ref() = default;
    explicit Ref(Node *adopted) noexcept
        : node_(adopted) {}
    Ref(const Ref &other) noexcept
        : node_(other.node_) {
        if (node_)
            holdNode(node_);
    }
    Ref(Ref &&other) noexcept
        : node_(std::exchange(other.node_, nullptr)) {}
    Ref &operator=(Ref other) noexcept {
        std::swap(node_, other.node_);
        return *this;
    }
    ~Ref() { dropNode(node_); }

    // Another owner of a node someone else holds.
    static Ref share(const Node *node) {
        if (node)
            holdNode(node);
        return Ref(const_cast<Node *>(node));
    }

    Node *get() const { return node_; }
    Node *operator->() const { return node_; }
    explicit operator bool() const { return node_ != nullptr; }
    Node *release() noexcept { return std::exchange(node_, nullptr); }

private:
    Node *node_ = nullptr;
};

inline std::size_t operationsIn(const Node *root) {
    return root ? root->sums.ops : 0;
}

// ---- Trees ----------------------------------------------------------------------------------

Ref newLeaf(int capacity);

// The operation at `index` (< operationsIn(root)).
const Op &operationAt(const Node *root, std::size_t index);
const Op &lastOperation(const Node *root);

struct Seek {
    std::size_t index = 0;  // of the operation
    qsizetype before = 0;   // the measure of the operations before it
};
// The first operation whose end, in `measure`, lies beyond `position`; {operations, total}
// when none does.
Seek seek(const Node *root, qsizetype position, Measure measure);
// The measure of the operations before `index`.
qsizetype measureBefore(const Node *root, std::size_t index, Measure measure);

// All operations of `a`, then all of `b`, as they are.
Ref join(Ref a, Ref b);
// The first `count` operations.
Ref prefix(Ref tree, std::size_t count);
// The operations from `from` on.
Ref suffix(Ref tree, std::size_t from);
// The operations [from, to).
Ref range(Ref tree, std::size_t from, std::size_t to);

// ---- Building in normal form ------------------------------------------------------------------

// Builds a tree in normal form: pushed operations merge with their neighbours as Delta::push
// says, and appended trees (each in normal form) are joined with their seams tidied. Pushes go
// to a leaf of its own at the end, so building a long Delta costs no walk down the tree per
// operation.
class Builder {
public:
    Builder() = default;
    // Goes on from a tree in normal form.
    explicit Builder(Ref tree)
        : head_(std::move(tree)) {}

    void push(Op op);
    // Appends a tree in normal form, sharing its nodes.
    void append(Ref tree);
    // Appends operations [from, to) of a tree in normal form: copied when they are few, shared
    // when many.
    void appendRange(const Node *root, std::size_t from, std::size_t to);
    const Op *last() const;
    void chopTrailingRetain();
    Ref finish();

private:
    void pushRaw(Op op);
    Op popLast();
    Op &lastMutable();
    void pull();
    void seal();
    Leaf *tail() const { return asLeaf(tail_.get()); }
    bool tailEmpty() const { return !tail_ || tail_->count == 0; }

    Ref head_;  // sealed operations
    Ref tail_;  // a leaf owned here alone, the operations after head_; its sums are stale
};

// ---- Walking --------------------------------------------------------------------------------

// Walks a tree's operations, taking pieces of a given length.
class OpIterator {
public:
    explicit OpIterator(const Node *root);

    bool hasNext() const { return peekLength() < Delta::infinity; }
    qsizetype peekLength() const {
        return index_ < count_ ? current().length() - offset_ : Delta::infinity;
    }
    Op::Kind peekKind() const { return index_ < count_ ? current().kind : Op::Kind::retain; }
    // A retain without attributes, or the end (past which a change keeps the rest as it is).
    bool peekPlainRetain() const {
        return index_ >= count_ ||
               (current().kind == Op::Kind::retain && current().attributes.is_null());
    }
    // The next piece, at most `length` long (never splitting a surrogate pair).
    Op next(qsizetype length = Delta::infinity);

    std::size_t index() const { return index_; }
    qsizetype offset() const { return offset_; }
    // The inserts and retains before the current operation.
    qsizetype targetBefore() const { return targetBefore_; }
    // Moves to the start of operation `index`, with `targetBefore` the inserts and retains
    // before it.
    void jumpTo(std::size_t index, qsizetype targetBefore);

private:
    const Op &current() const { return span_.ops[index_ - span_.start]; }
    void step();

    const Node *root_;
    std::size_t count_;
    std::size_t index_ = 0;
    qsizetype offset_ = 0;
    qsizetype targetBefore_ = 0;
    LeafSpan span_;
};

// Gives the library access to a Delta's tree.
struct DeltaAccess {
    static const Node *root(const Delta &delta) { return delta.root_; }
    static Delta make(Ref root) {
        Delta delta;
        delta.root_ = root.release();
        return delta;
    }
};

}  // namespace delta::detail
