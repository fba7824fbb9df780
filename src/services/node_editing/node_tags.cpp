/*
 * Cleans, compares and validates tag lists, all starting from the storage form. Comparison sorts
 * that form, while validation splits it at the colon and rebuilds each tag with both parts
 * trimmed. The two therefore differ: spaces beside the colon still tell tags apart in a
 * comparison, but validation folds them together.
 */
#include "services/node_editing/node_tags.h"

#include <QSet>

#include <algorithm>

namespace node_editing {

namespace {

// The warning text in validateNodeTags spells these names out again, so a change here needs the
// same change there.
const QStringList recommendedDimensions = {
    QStringLiteral("模块"), QStringLiteral("题型"), QStringLiteral("方法"),
    QStringLiteral("难度"), QStringLiteral("能力"), QStringLiteral("场景"),
};

}  // namespace

QStringList normalizeNodeTagsForStorage(const QStringList &tags) {
    QStringList normalized;
    QSet<QString> kept;
    for (const auto &tag : tags) {
        auto text = tag;
        // Done before the repeat check, so "模块：函数" and "模块:函数" count as one tag and the first
        // keeps its place.
        text.replace(QStringLiteral("："), QStringLiteral(":"));
        text = text.trimmed();
        if (text.isEmpty() || kept.contains(text))
            continue;
        kept.insert(text);
        normalized.append(text);
    }
    return normalized;
}

QStringList normalizeNodeTagsForCompare(const std::optional<QStringList> &tags) {
    auto normalized = normalizeNodeTagsForStorage(tags.value_or(QStringList{}));
    // QString's operator< compares UTF-16 code units.
    std::sort(normalized.begin(), normalized.end());
    return normalized;
}

bool isSameNodeTagSet(const std::optional<QStringList> &a, const std::optional<QStringList> &b) {
    return normalizeNodeTagsForCompare(a) == normalizeNodeTagsForCompare(b);
}

NodeTagValidationResult validateNodeTags(const QStringList &tags,
                                         DimensionWarnings includeDimensionWarnings) {
    NodeTagValidationResult result;
    for (const auto &candidate : normalizeNodeTagsForStorage(tags)) {
        const auto colon = candidate.indexOf(QLatin1Char(':'));
        // A position above 0 rejects both a missing colon, reported as -1, and an empty dimension.
        // Equal first and last positions mean exactly one colon: "a:b:c" gives 1 and 3 and fails.
        // "a:" fails the size test, as 1 is not below 1.
        const bool wellFormed = colon > 0 && colon == candidate.lastIndexOf(QLatin1Char(':')) &&
                                colon < candidate.size() - 1 &&
                                !candidate.left(colon).trimmed().isEmpty() &&
                                !candidate.mid(colon + 1).trimmed().isEmpty();
        if (!wellFormed) {
            result.errors.append(
                NodeTagValidationIssue{QStringLiteral("标签“") + candidate +
                                       QStringLiteral("”格式错误，请使用“维度:值”")});
            // A malformed tag appears only in the errors, not among the normalized tags.
            continue;
        }
        const auto dimension = candidate.left(colon).trimmed();
        const auto canonical = dimension + QLatin1Char(':') + candidate.mid(colon + 1).trimmed();
        // Checked again because trimming the parts can make distinct storage forms equal: "模块 :
        // 函数" and "模块:函数" both end up as the latter.
        if (!result.normalizedTags.contains(canonical))
            result.normalizedTags.append(canonical);
        // A warning does not reject the tag: it stays in normalizedTags, and isValid looks at the
        // errors alone.
        if (includeDimensionWarnings == DimensionWarnings::include &&
            !recommendedDimensions.contains(dimension))
            result.warnings.append(NodeTagValidationIssue{
                QStringLiteral("标签“") + canonical + QStringLiteral("”的维度“") + dimension +
                QStringLiteral("”不在推荐范围（模块/题型/方法/难度/能力/场景）")});
    }
    return result;
}

}  // namespace node_editing
