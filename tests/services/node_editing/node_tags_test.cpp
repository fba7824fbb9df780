/*
 * Table-driven tests pin how tag lists are cleaned, checked and compared. Validation yields
 * normalised tags, errors and warnings from one call, and the helpers below build the exact
 * Chinese texts expected of it. The storage and compare forms are tested apart because they clean
 * less: they keep blanks around a colon that validation removes.
 */
#include "services/node_editing/node_tags.h"
#include "support/qt_printers.h"

#include <gtest/gtest.h>

using namespace node_editing;

namespace {

// The candidate goes in as the message quotes it: outer blanks trimmed and a full-width colon made
// ASCII, but inner blanks kept, so " ： x" is expected as ": x".
QString formatError(const QString &candidate) {
    return "标签“" + candidate + "”格式错误，请使用“维度:值”";
}

QString dimensionWarning(const QString &tag, const QString &dimension) {
    return "标签“" + tag + "”的维度“" + dimension +
           "”不在推荐范围（模块/题型/方法/难度/能力/场景）";
}

// Keeps order and duplicates, so comparing the lists also checks how many issues were raised and
// in what sequence.
QStringList messages(const QList<NodeTagValidationIssue> &issues) {
    QStringList texts;
    for (const auto &issue : issues)
        texts.append(issue.message);
    return texts;
}

}  // namespace

TEST(NodeTags, ValidationNormalisesAndReportsEachCandidate) {
    struct Row {
        const char *what;
        QStringList tags;
        DimensionWarnings warnings;
        QStringList normalized;
        QStringList errors;
        QStringList warningTexts;
    };
    // Duplicates collapse in the tags but not in the warnings: two spellings of 学科:数学 give one tag
    // and two warnings. Wholly blank candidates vanish without an error, whereas a colon with one
    // blank side is an error.
    const Row rows[] = {
        {"a full-width colon", {"题型：计算"}, DimensionWarnings::include, {"题型:计算"}, {}, {}},
        {"spaces outside and around the colon",
         {"  题型 : 计算 "},
         DimensionWarnings::include,
         {"题型:计算"},
         {},
         {}},
        {"two spellings of one tag give one tag",
         {"题型:计算", "题型 : 计算"},
         DimensionWarnings::include,
         {"题型:计算"},
         {},
         {}},
        {"an unknown dimension warns for each candidate",
         {"学科:数学", "学科 : 数学"},
         DimensionWarnings::include,
         {"学科:数学"},
         {},
         {dimensionWarning("学科:数学", "学科"), dimensionWarning("学科:数学", "学科")}},
        {"malformed candidates quote their stored form",
         {":计算", "题型:", " 题型 ", "a:b:c", "模块:代数", " ： x"},
         DimensionWarnings::include,
         {"模块:代数"},
         {formatError(":计算"), formatError("题型:"), formatError("题型"), formatError("a:b:c"),
          formatError(": x")},
         {}},
        {"blank parts around the colon",
         {"题型 :  ", "  : 计算"},
         DimensionWarnings::include,
         {},
         {formatError("题型 :"), formatError(": 计算")},
         {}},
        {"an empty list", {}, DimensionWarnings::include, {}, {}, {}},
        {"only blanks", {"", "  ", "\t"}, DimensionWarnings::include, {}, {}, {}},
        {"warnings off, errors still",
         {"学科:数学", "x"},
         DimensionWarnings::omit,
         {"学科:数学"},
         {formatError("x")},
         {}},
    };
    for (const auto &row : rows) {
        const auto result = validateNodeTags(row.tags, row.warnings);
        EXPECT_EQ(result.normalizedTags, row.normalized) << row.what;
        EXPECT_EQ(messages(result.errors), row.errors) << row.what;
        EXPECT_EQ(messages(result.warnings), row.warningTexts) << row.what;
        // Only errors make a result invalid; the 学科:数学 row with two warnings still counts as
        // valid.
        EXPECT_EQ(result.isValid(), row.errors.isEmpty()) << row.what;
    }
    // Every row passes the warnings argument, so the default needs this separate call.
    EXPECT_EQ(messages(validateNodeTags({"学科:数学"}).warnings).size(), 1)
        << "warnings are on unless asked off";
}

TEST(NodeTags, StorageAndCompareForms) {
    // The first occurrence fixes the position: " b " and "b" merge, as do "a：1" and "a:1", but "a
    // : 1" stays a separate tag.
    EXPECT_EQ(normalizeNodeTagsForStorage({" b ", "a：1", "b", "", "a:1", "a : 1"}),
              (QStringList{"b", "a:1", "a : 1"}));
    // Sorting is case-sensitive, so "B" comes before "a".
    EXPECT_EQ(normalizeNodeTagsForCompare(QStringList{"b", "a", "B", "题型"}),
              (QStringList{"B", "a", "b", "题型"}));
    EXPECT_TRUE(normalizeNodeTagsForCompare(std::nullopt).isEmpty());

    struct Row {
        std::optional<QStringList> a;
        std::optional<QStringList> b;
        bool same;
    };
    // Absent, empty and blank-only lists are equal, and order and repeats don't count.
    const Row rows[] = {
        {std::nullopt, QStringList{}, true},
        {std::nullopt, QStringList{"  "}, true},
        {QStringList{"b", "a"}, QStringList{"a", "b", "a "}, true},
        {QStringList{"题型：计算"}, QStringList{" 题型:计算"}, true},
        {QStringList{"题型 : 计算"}, QStringList{"题型:计算"}, false},
        {QStringList{"a"}, QStringList{"a", "b"}, false},
        {QStringList{"a"}, std::nullopt, false},
    };
    for (const auto &row : rows)
        EXPECT_EQ(isSameNodeTagSet(row.a, row.b), row.same)
            << row.a.value_or(QStringList{"<absent>"}).join(',').toStdString() << " vs "
            << row.b.value_or(QStringList{"<absent>"}).join(',').toStdString();
}
