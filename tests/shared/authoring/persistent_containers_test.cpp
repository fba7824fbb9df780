// The persistent vector and map against plain containers, every old version kept and checked.

#include "shared/authoring/history/persistent_map.h"
#include "shared/authoring/history/persistent_vector.h"

#include <QHash>
#include <QList>

#include <gtest/gtest.h>

#include <random>

namespace edit_mindmap_test {
namespace {

using authoring::PersistentMap;
using authoring::PersistentVector;

// Each step copies the newest version and adds exactly one changed version, so versions[n] and
// expected[n] describe the same moment. If an update altered nodes shared with older versions, one
// of the sampled versions would stop matching its QList.
TEST(PersistentVector, MatchesAPlainListAcrossLevelsAndKeepsEveryVersion) {
    std::mt19937 random(11);
    std::vector<PersistentVector<int>> versions{PersistentVector<int>{}};
    std::vector<QList<int>> expected{QList<int>{}};
    // Past 32 * 32 elements the tree grows a third level.
    for (int step = 0; step < 3000; ++step) {
        PersistentVector<int> next = versions.back();
        QList<int> plain = expected.back();
        // An empty list has no index to overwrite, so it must push; the size check also keeps the
        // modulo below from dividing by zero. Otherwise about two steps in three append and the
        // rest overwrite, which leaves roughly 2000 elements.
        if (plain.isEmpty() || random() % 3) {
            next = next.pushBack(step);
            plain.push_back(step);
        } else {
            const int index = static_cast<int>(random() % plain.size());
            next = next.set(index, -step);
            plain[index] = -step;
        }
        versions.push_back(next);
        expected.push_back(plain);
    }
    // Comparing 3001 versions in full would be slow, so a stride of 97 samples 0, 97, up to 2910.
    // The newest, 3000, falls between strides and is compared separately below.
    for (std::size_t version = 0; version < versions.size(); version += 97) {
        ASSERT_EQ(versions[version].size(), expected[version].size());
        EXPECT_EQ(versions[version].to<QList<int>>(), expected[version]) << version;
    }
    EXPECT_EQ(versions.back().to<QList<int>>(), expected.back());
    const QList<int> source = expected.back();
    EXPECT_EQ(PersistentVector<int>::fromRange(source).to<QList<int>>(), source);
    // Exactly 32 elements is the edge where one block is full and the next has not begun.
    EXPECT_EQ(PersistentVector<int>::fromRange(source.mid(0, 32)).to<QList<int>>(),
              source.mid(0, 32));
    // The index one past the last element must throw rather than read beyond the tree.
    EXPECT_THROW(versions.back().at(source.size()), std::out_of_range);
}

// Keys whose hashes collide in every bit.
struct Colliding {
    int value = 0;
    // Equality compares the value, so these keys differ even though their hashes do not.
    friend bool operator==(const Colliding &, const Colliding &) = default;
};
size_t qHash(const Colliding &, size_t = 0) {
    return 42;
}

TEST(PersistentMap, MatchesAPlainHashAndKeepsEveryVersion) {
    std::mt19937 random(5);
    std::vector<PersistentMap<int, int>> versions{PersistentMap<int, int>{}};
    std::vector<QHash<int, int>> expected{QHash<int, int>{}};
    for (int step = 0; step < 4000; ++step) {
        // 4000 inserts over 1500 possible keys must repeat some, so overwriting is exercised as
        // well as adding.
        const int key = static_cast<int>(random() % 1500);
        versions.push_back(versions.back().insert(key, step));
        QHash<int, int> plain = expected.back();
        plain.insert(key, step);
        expected.push_back(plain);
    }
    for (std::size_t version = 0; version < versions.size(); version += 301) {
        EXPECT_EQ(versions[version].size(), expected[version].size());
        // Walking the whole key range checks absent keys too: find must give null exactly where
        // the plain hash has no entry.
        for (int key = 0; key < 1500; ++key) {
            const int *found = versions[version].find(key);
            ASSERT_EQ(found != nullptr, expected[version].contains(key)) << key;
            if (found) {
                EXPECT_EQ(*found, expected[version].value(key));
            }
        }
        // Collecting into a QHash makes the comparison independent of the order in which forEach
        // visits the entries.
        QHash<int, int> walked;
        versions[version].forEach([&](int key, int value) { walked.insert(key, value); });
        EXPECT_EQ(walked, expected[version]);
    }
}

TEST(PersistentMap, KeysWithEqualHashesStayApart) {
    PersistentMap<Colliding, int> map;
    for (int value = 0; value < 5; ++value)
        map = map.insert(Colliding{value}, value * 10);
    // Replacing an existing key gives a new map and leaves the old one alone: map still answers 30
    // for key 3 while replaced answers 7, and both keep size 5.
    const auto replaced = map.insert(Colliding{3}, 7);
    EXPECT_EQ(map.size(), 5);
    EXPECT_EQ(replaced.size(), 5);
    EXPECT_EQ(*map.find(Colliding{3}), 30);
    EXPECT_EQ(*replaced.find(Colliding{3}), 7);
    // Key 9 has the same hash as the stored keys, so a lookup that trusted the hash alone would
    // wrongly find something.
    EXPECT_EQ(replaced.find(Colliding{9}), nullptr);
}

}  // namespace
}  // namespace edit_mindmap_test
