#pragma once

// An immutable hash map as a hash array mapped trie: 32-way chunks indexed by five bits of the
// key's hash at a time, each holding only its used cells. An insert copies the chunks on the
// key's path and shares the rest, like PersistentVector.

#include <QHashFunctions>

#include <bit>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

namespace authoring {

template <class K, class V>
class PersistentMap {
    static constexpr int kBits = 5;
    static constexpr int kMask = (1 << kBits) - 1;
    static constexpr int kHashBits = 64;

    struct Chunk;
    using ChunkPtr = std::shared_ptr<const Chunk>;
    struct Cell {
        ChunkPtr child;  // set: a deeper chunk; else the entry below
        std::uint64_t hash = 0;
        K key{};
        V value{};
    };
    struct Chunk {
        std::uint32_t bitmap = 0;
        std::vector<Cell> cells;  // one per set bit, in bit order; below the hash: a plain list
    };

public:
    PersistentMap() = default;

    int size() const { return size_; }
    bool empty() const { return size_ == 0; }

    const V *find(const K &key) const {
        const std::uint64_t hash = hashOf(key);
        const Chunk *chunk = root_.get();
        int shift = 0;
        while (chunk) {
            if (shift >= kHashBits) {
                for (const Cell &cell : chunk->cells)
                    if (cell.key == key)
                        return &cell.value;
                return nullptr;
            }
            const std::uint32_t bit = 1u << ((hash >> shift) & kMask);
            if (!(chunk->bitmap & bit))
                return nullptr;
            const Cell &cell = chunk->cells[std::popcount(chunk->bitmap & (bit - 1))];
            if (!cell.child)
                return cell.hash == hash && cell.key == key ? &cell.value : nullptr;
            chunk = cell.child.get();
            shift += kBits;
        }
        return nullptr;
    }
    bool contains(const K &key) const { return find(key) != nullptr; }

    // A map with the key set to the value (added, or replacing the key's value).
    PersistentMap insert(const K &key, V value) const {
        PersistentMap result = *this;
        bool added = false;
        result.root_ = insertIn(root_.get(), 0, hashOf(key), key, std::move(value), added);
        if (added)
            ++result.size_;
        return result;
    }

    // Calls f(key, value) for every entry, in no particular order.
    template <class F>
    void forEach(F &&f) const {
        if (root_)
            forEachIn(*root_, f);
    }

    bool sameAs(const PersistentMap &other) const { return root_ == other.root_; }

private:
    static std::uint64_t hashOf(const K &key) {
        // Spread the bits so that sequential hashes do not share long prefixes.
        std::uint64_t hash = static_cast<std::uint64_t>(qHash(key, 0));
        hash ^= hash >> 33;
        hash *= 0xff51afd7ed558ccdULL;
        hash ^= hash >> 33;
        return hash;
    }

    static ChunkPtr insertIn(const Chunk *chunk, int shift, std::uint64_t hash, const K &key,
                             V value, bool &added) {
        auto copy = chunk ? std::make_shared<Chunk>(*chunk) : std::make_shared<Chunk>();
        if (shift >= kHashBits) {
            for (Cell &cell : copy->cells)
                if (cell.key == key) {
                    cell.value = std::move(value);
                    return copy;
                }
            copy->cells.push_back(Cell{nullptr, hash, key, std::move(value)});
            added = true;
            return copy;
        }
        const std::uint32_t bit = 1u << ((hash >> shift) & kMask);
        const auto position = std::popcount(copy->bitmap & (bit - 1));
        if (!(copy->bitmap & bit)) {
            copy->bitmap |= bit;
            copy->cells.insert(copy->cells.begin() + position,
                               Cell{nullptr, hash, key, std::move(value)});
            added = true;
            return copy;
        }
        Cell &cell = copy->cells[position];
        if (cell.child) {
            cell.child =
                insertIn(cell.child.get(), shift + kBits, hash, key, std::move(value), added);
        } else if (cell.hash == hash && cell.key == key) {
            cell.value = std::move(value);
        } else {
            // Two keys share this cell: push the old entry one level down, then the new one.
            bool ignored = false;
            ChunkPtr below = insertIn(nullptr, shift + kBits, cell.hash, cell.key,
                                      std::move(cell.value), ignored);
            below = insertIn(below.get(), shift + kBits, hash, key, std::move(value), added);
            cell = Cell{std::move(below), 0, K{}, V{}};
        }
        return copy;
    }

    template <class F>
    static void forEachIn(const Chunk &chunk, F &f) {
        for (const Cell &cell : chunk.cells) {
            if (cell.child)
                forEachIn(*cell.child, f);
            else
                f(cell.key, cell.value);
        }
    }

    ChunkPtr root_;
    int size_ = 0;
};

}  // namespace authoring
