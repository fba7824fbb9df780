/*
 * Elements sit in leaves of up to 32 values, and the tree above them is walked by index, five bits
 * per level, with the low five bits picking the slot in the leaf. A bulk build makes the levels
 * bottom up; a replace or an append starts from a copy of the vector object, which shares the
 * root, then rebuilds the chunks from the root to one leaf. Leaves fill from the left without
 * gaps, and lookup, append and iteration all depend on that. The tree's height is kept as the
 * root's shift and grows when an append finds the tree full.
 */
#pragma once

// An immutable vector as a 32-way tree of shared chunks. A change copies the path to the
// element (a few chunks of 32 slots) and shares everything else with the vector it came from,
// so the undo history keeps many versions of a long node list for little more than one.

#include <cstddef>
#include <iterator>
#include <memory>
#include <stdexcept>
#include <vector>

namespace authoring {

template <class T>
class PersistentVector {
    static constexpr int kBits = 5;
    static constexpr int kWidth = 1 << kBits;
    static constexpr int kMask = kWidth - 1;

    struct Chunk {
        std::vector<std::shared_ptr<const Chunk>> children;  // inner chunk
        // At most kWidth of them. A chunk uses one of the two lists, and nothing in it says which:
        // the shift reached on the way down does, 0 meaning a leaf.
        std::vector<T> values;                               // leaf chunk
    };
    using ChunkPtr = std::shared_ptr<const Chunk>;

public:
    using value_type = T;

    PersistentVector() = default;

    // Counts while it walks, so one pass over the range is enough. 70 elements give leaves of 32,
    // 32 and 6 under one inner chunk, with shift 5.
    template <class Iterator>
    static PersistentVector fromRange(Iterator first, Iterator last) {
        // Leaves of 32, then levels above them, each chunk built once.
        std::vector<ChunkPtr> level;
        int count = 0;
        auto leaf = std::make_shared<Chunk>();
        for (; first != last; ++first) {
            leaf->values.push_back(*first);
            ++count;
            if (static_cast<int>(leaf->values.size()) == kWidth) {
                level.push_back(std::move(leaf));
                // The full leaf was moved into the level, so a fresh one must be in place before
                // the next element.
                leaf = std::make_shared<Chunk>();
            }
        }
        // After an exact multiple of 32 the last leaf is empty and must not enter the tree.
        if (!leaf->values.empty())
            level.push_back(std::move(leaf));
        PersistentVector result;
        result.size_ = count;
        if (level.empty())
            return result;
        int shift = 0;
        // Each round groups up to 32 chunks under a parent and adds five to the shift: 2000
        // elements make 63 leaves, then 2 inner chunks, then 1 root at shift 10.
        while (level.size() > 1) {
            std::vector<ChunkPtr> above;
            for (std::size_t index = 0; index < level.size(); index += kWidth) {
                auto inner = std::make_shared<Chunk>();
                for (std::size_t child = index; child < level.size() && child < index + kWidth;
                     ++child)
                    inner->children.push_back(level[child]);
                above.push_back(std::move(inner));
            }
            level = std::move(above);
            shift += kBits;
        }
        result.root_ = level.front();
        result.shift_ = shift;
        return result;
    }
    template <class Range>
    static PersistentVector fromRange(const Range &range) {
        return fromRange(std::begin(range), std::end(range));
    }

    int size() const { return size_; }
    bool empty() const { return size_ == 0; }

    // Unchecked: the index must lie in 0 to size() - 1, and an empty vector has no leaf to read.
    const T &operator[](int index) const { return leafFor(index)->values[index & kMask]; }
    const T &at(int index) const {
        if (index < 0 || index >= size_)
            throw std::out_of_range("PersistentVector::at");
        return (*this)[index];
    }

    // A vector with the element at `index` replaced.
    PersistentVector set(int index, T value) const {
        if (index < 0 || index >= size_)
            throw std::out_of_range("PersistentVector::set");
        PersistentVector result = *this;
        result.root_ = setIn(root_.get(), shift_, index, std::move(value));
        return result;
    }

    // With 32 elements the lone leaf is full, so it becomes child 0 of a new root at shift 5, and
    // the new element, index 32, goes to slot 1 in a leaf of its own.
    PersistentVector pushBack(T value) const {
        PersistentVector result = *this;
        if (!root_) {
            auto leaf = std::make_shared<Chunk>();
            leaf->values.push_back(std::move(value));
            result.root_ = std::move(leaf);
            result.size_ = 1;
            return result;
        }
        if (size_ == capacity(shift_)) {
            auto inner = std::make_shared<Chunk>();
            inner->children.push_back(root_);
            result.root_ = std::move(inner);
            result.shift_ = shift_ + kBits;
        }
        result.root_ = pushIn(result.root_.get(), result.shift_, size_, std::move(value));
        result.size_ = size_ + 1;
        return result;
    }

    // Whether both are the same version (not an element-wise comparison).
    bool sameAs(const PersistentVector &other) const {
        return root_ == other.root_ && size_ == other.size_;
    }

    // Holds plain pointers to the vector and to a leaf, so the vector must outlive it and stay
    // unassigned meanwhile.
    class const_iterator {
    public:
        using iterator_category = std::forward_iterator_tag;
        using value_type = T;
        using difference_type = std::ptrdiff_t;
        using pointer = const T *;
        using reference = const T &;

        const_iterator() = default;
        const_iterator(const PersistentVector *vector, int index)
            : vector_(vector)
            , index_(index) {}
        const T &operator*() const {
            // The leaf is looked up again only when the index enters another block of 32; index 37
            // belongs to the block starting at 32.
            if (!leaf_ || leafStart_ != (index_ & ~kMask)) {
                leaf_ = vector_->leafFor(index_);
                leafStart_ = index_ & ~kMask;
            }
            return leaf_->values[index_ & kMask];
        }
        const T *operator->() const { return &**this; }
        const_iterator &operator++() {
            ++index_;
            return *this;
        }
        const_iterator operator++(int) {
            auto copy = *this;
            ++index_;
            return copy;
        }
        // Compares positions alone, so both iterators must come from the same vector.
        friend bool operator==(const const_iterator &a, const const_iterator &b) {
            return a.index_ == b.index_;
        }

    private:
        const PersistentVector *vector_ = nullptr;
        int index_ = 0;
        mutable const Chunk *leaf_ = nullptr;
        mutable int leafStart_ = -1;
    };

    const_iterator begin() const { return const_iterator(this, 0); }
    const_iterator end() const { return const_iterator(this, size_); }

    template <class Container>
    Container to() const {
        Container result;
        result.reserve(size_);
        for (const T &value : *this)
            result.push_back(value);
        return result;
    }

private:
    // How many elements a tree with this root shift can hold: 32 at shift 0, 1024 at 5, 32768 at
    // 10.
    static int capacity(int shift) { return 1 << (shift + kBits); }

    // At root shift 5, index 70 takes child 70 >> 5 = 2, and the caller then reads slot 70 & 31 =
    // 6.
    const Chunk *leafFor(int index) const {
        const Chunk *chunk = root_.get();
        for (int shift = shift_; shift > 0; shift -= kBits)
            chunk = chunk->children[(index >> shift) & kMask].get();
        return chunk;
    }

    // Copying a chunk copies its child pointers, not the children, so siblings off the path stay
    // shared. The index must already be in range.
    static ChunkPtr setIn(const Chunk *chunk, int shift, int index, T value) {
        auto copy = std::make_shared<Chunk>(*chunk);
        const int slot = (index >> shift) & kMask;
        if (shift == 0)
            copy->values[slot] = std::move(value);
        else
            copy->children[slot] =
                setIn(chunk->children[slot].get(), shift - kBits, index, std::move(value));
        return copy;
    }

    // Here `index` is the old size, so at each level the slot is either the last child or one past
    // it. A null chunk starts a new branch down to a fresh leaf.
    static ChunkPtr pushIn(const Chunk *chunk, int shift, int index, T value) {
        auto copy = chunk ? std::make_shared<Chunk>(*chunk) : std::make_shared<Chunk>();
        if (shift == 0) {
            copy->values.push_back(std::move(value));
            return copy;
        }
        const int slot = (index >> shift) & kMask;
        const Chunk *child =
            slot < static_cast<int>(copy->children.size()) ? copy->children[slot].get() : nullptr;
        auto updated = pushIn(child, shift - kBits, index, std::move(value));
        if (child)
            copy->children[slot] = std::move(updated);
        else
            copy->children.push_back(std::move(updated));
        return copy;
    }

    ChunkPtr root_;
    int size_ = 0;
    // Shift of the root's slot bits, 0 while the root is itself a leaf.
    int shift_ = 0;
};

}  // namespace authoring
