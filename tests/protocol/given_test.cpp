/*
 * Checks how Given tells a field left alone from one cleared and one set, and how copyWith on two
 * small nested records turns these states into a new record. Leaf and Branch pass each field of
 * their Changes through resolveRequired or resolveOptional, so the tests exercise those two
 * through the copies.
 */
#include "protocol/values/given.h"

#include <QList>
#include <QString>

#include <gtest/gtest.h>

#include <memory>

using protocol::absent;
using protocol::Given;

namespace {

// A record shaped like the generated ones: a required text, an optional text, a nested record
// and a list of records.
struct Leaf {
    QString name;

    struct Changes {
        Given<QString> name;
    };
    // Makes a new Leaf even when nothing is given, which is why a copied Branch can have leaves of
    // its own.
    std::shared_ptr<Leaf> copyWith(const Changes &changes) const {
        return std::make_shared<Leaf>(Leaf{changes.name.resolveRequired(name)});
    }
};

struct Branch {
    QString title;
    std::optional<QString> note;
    std::optional<std::shared_ptr<Leaf>> leaf;
    QList<std::shared_ptr<Leaf>> leaves;

    // The optional fields are plain types here, since Given itself can say absent.
    struct Changes {
        Given<QString> title;
        Given<QString> note;
        Given<std::shared_ptr<Leaf>> leaf;
        Given<QList<std::shared_ptr<Leaf>>> leaves;
    };
    // Absent means different things to the two calls: resolveRequired falls back on the current
    // value, while resolveOptional yields an empty optional.
    std::shared_ptr<Branch> copyWith(const Changes &changes) const {
        return std::make_shared<Branch>(
            Branch{changes.title.resolveRequired(title), changes.note.resolveOptional(note),
                   changes.leaf.resolveOptional(leaf), changes.leaves.resolveRequired(leaves)});
    }
};

// Fills in every field, so that a cleared or shared one shows up in the copy.
std::shared_ptr<Branch> sample() {
    auto leaf = std::make_shared<Leaf>(Leaf{QStringLiteral("leaf")});
    return std::make_shared<Branch>(Branch{QStringLiteral("title"),
                                           QStringLiteral("note"),
                                           leaf,
                                           {std::make_shared<Leaf>(Leaf{QStringLiteral("a")})}});
}

TEST(Given, TellsNotGivenFromAbsentFromAValue) {
    const Given<QString> notGiven;
    const Given<QString> cleared = absent;
    const Given<QString> value = QStringLiteral("x");
    // An empty optional counts as absent, so passing one on clears the field instead of leaving it
    // alone.
    const Given<QString> fromEmptyOptional = std::optional<QString>();

    EXPECT_FALSE(notGiven.isGiven());
    EXPECT_TRUE(cleared.isGiven() && cleared.isAbsent());
    EXPECT_TRUE(value.isGiven() && value.hasValue());
    EXPECT_EQ(value.value(), QStringLiteral("x"));
    EXPECT_TRUE(fromEmptyOptional.isAbsent());
}

TEST(Given, CopyWithKeepsClearsOrReplacesFields) {
    const auto source = sample();

    // Empty braces leave each member of Changes at its default, not given.
    const auto kept = source->copyWith({});
    EXPECT_EQ(kept->title, QStringLiteral("title"));
    EXPECT_EQ(kept->note, QStringLiteral("note"));

    const auto cleared = source->copyWith({.title = absent, .note = absent, .leaf = absent});
    EXPECT_EQ(cleared->title, QStringLiteral("title")) << "a required field cannot be cleared";
    EXPECT_EQ(cleared->note, std::nullopt);
    EXPECT_EQ(cleared->leaf, std::nullopt);

    const auto replaced =
        source->copyWith({.title = QStringLiteral("new"), .note = QStringLiteral("n")});
    EXPECT_EQ(replaced->title, QStringLiteral("new"));
    EXPECT_EQ(replaced->note, QStringLiteral("n"));
}

TEST(Given, ACopyWithNothingGivenSharesNoRecordWithItsSource) {
    const auto source = sample();
    const auto copy = source->copyWith({});
    ASSERT_TRUE(copy->leaf.has_value());
    // Pointers are compared here and names below: the copy must hold another Leaf with the same
    // content, so changing one can't alter the other.
    EXPECT_NE(copy->leaf->get(), source->leaf->get());
    EXPECT_EQ((*copy->leaf)->name, QStringLiteral("leaf"));
    ASSERT_EQ(copy->leaves.size(), 1);
    // The same holds for records inside a list; copying the list alone would share its pointers.
    EXPECT_NE(copy->leaves[0].get(), source->leaves[0].get());
    EXPECT_EQ(copy->leaves[0]->name, QStringLiteral("a"));

    // A given value is used as it is, not copied.
    auto given = std::make_shared<Leaf>(Leaf{QStringLiteral("given")});
    const auto withGiven = source->copyWith({.leaf = given});
    EXPECT_EQ(withGiven->leaf->get(), given.get());
}

}  // namespace
