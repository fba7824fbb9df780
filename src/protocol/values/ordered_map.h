#pragma once

#include <algorithm>
#include <utility>
#include <vector>

namespace protocol {

// A map that keeps its entries in insertion order, as the protocol's maps do on the wire: a map
// read from {"b": 1, "a": 2} writes back as {"b": 1, "a": 2}. The maps of the protocol are small,
// so lookups scan.
template <class Key, class Value>
class OrderedMap {
public:
    using key_type = Key;
    using mapped_type = Value;
    using value_type = std::pair<Key, Value>;
    using const_iterator = typename std::vector<value_type>::const_iterator;
    using iterator = typename std::vector<value_type>::iterator;

    OrderedMap() = default;
    OrderedMap(std::initializer_list<value_type> entries) {
        for (const auto &entry : entries)
            insertOrAssign(entry.first, entry.second);
    }

    // A new key goes last; an existing key keeps its place and takes the new value.
    void insertOrAssign(Key key, Value value) {
        if (auto found = find(key); found != entries_.end())
            found->second = std::move(value);
        else
            entries_.emplace_back(std::move(key), std::move(value));
    }

    iterator find(const Key &key) {
        return std::find_if(entries_.begin(), entries_.end(),
                            [&](const value_type &entry) { return entry.first == key; });
    }
    const_iterator find(const Key &key) const {
        return std::find_if(entries_.begin(), entries_.end(),
                            [&](const value_type &entry) { return entry.first == key; });
    }
    bool contains(const Key &key) const { return find(key) != entries_.end(); }
    bool erase(const Key &key) {
        auto found = find(key);
        if (found == entries_.end())
            return false;
        entries_.erase(found);
        return true;
    }

    std::size_t size() const { return entries_.size(); }
    bool empty() const { return entries_.empty(); }
    void reserve(std::size_t count) { entries_.reserve(count); }
    iterator begin() { return entries_.begin(); }
    iterator end() { return entries_.end(); }
    const_iterator begin() const { return entries_.begin(); }
    const_iterator end() const { return entries_.end(); }

    friend bool operator==(const OrderedMap &, const OrderedMap &) = default;

private:
    std::vector<value_type> entries_;
};

}  // namespace protocol
