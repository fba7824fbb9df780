// How a moderation refusal is summarised: the field labels, the keywords and the snippet of one
// finding, the lines of a list of findings with its count of those left out, and the first
// finding the editor can jump to.

#include "protocol/features/spectrum/production/production.h"
#include "services/core/moderation_violation_summary.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>

namespace {

using app::ModerationViolations;
using protocol::PublishModerationViolation;

// Fixed ids, one for each of the two ways a finding can be located.
const QUuid kNode = QUuid::fromString(QStringLiteral("00000000-0000-4000-8000-00000000b001"));
const QUuid kContent = QUuid::fromString(QStringLiteral("00000000-0000-4000-8000-00000000b002"));

// Makes a finding with the given field, keywords and snippet. The node and problem content ids
// stay unset, so it cannot be jumped to until a test fills one in.
std::shared_ptr<PublishModerationViolation>
violation(const QString &field, QList<QString> keywords = {}, std::optional<QString> snippet = {}) {
    auto made = std::make_shared<PublishModerationViolation>();
    made->field = field;
    made->decision = QStringLiteral("block");
    made->keywords = std::move(keywords);
    made->snippet = std::move(snippet);
    return made;
}

// A summary is the field's label, then the keywords in brackets, then the snippet, and a part with
// nothing in it is left out with its punctuation. In the first row the blank keyword is dropped
// before the limit of three applies: 甲, 乙 and 丙 remain and 丁 is cut. Counting the blank one would
// have lost 丙 too.
TEST(ViolationSummary, FieldKeywordsAndSnippet) {
    const struct {
        const char *name;
        std::shared_ptr<PublishModerationViolation> violation;
        QString summary;
    } rows[] = {
        {"answer: five keywords, the second blank; the snippet trimmed",
         violation("answer", {" 甲 ", "  ", "乙", "丙 ", "丁"}, QStringLiteral("  错误的答案 ")),
         QStringLiteral("答案（命中词：甲、乙、丙） 片段：错误的答案")},
        {"a blank snippet adds nothing", violation("problem", {"x"}, QStringLiteral(" \t ")),
         QStringLiteral("题目内容（命中词：x）")},
        {"no keywords left after trimming", violation("title", {" ", ""}, QStringLiteral("s")),
         QStringLiteral("标题 片段：s")},
        {"nothing but the field", violation("description"), QStringLiteral("描述")},
        {"intro", violation("intro"), QStringLiteral("介绍")},
        {"name", violation("name"), QStringLiteral("题目名称")},
        {"an unknown field stands as it is", violation("solutionFlow.refs", {"k"}),
         QStringLiteral("solutionFlow.refs（命中词：k）")},
        {"labels are exact: a field in capitals is unknown", violation("Answer"),
         QStringLiteral("Answer")},
    };
    for (const auto &row : rows)
        EXPECT_EQ(app::formatViolationSummary(*row.violation), row.summary) << row.name;
}

// The last line counts what the limit cut off: five findings with three shown leave 2, seven with
// six shown leave 1. When nothing is cut there is no such line, and an empty list gives one fixed
// sentence instead of no lines.
TEST(ViolationSummary, LinesCountTheFindingsLeftOut) {
    // The fields f0, f1 and so on have no label, so they appear unchanged and show the order of
    // the lines.
    const auto many = [](int count) {
        ModerationViolations list;
        for (int i = 0; i < count; ++i)
            list.push_back(violation(QStringLiteral("f%1").arg(i)));
        return list;
    };
    const struct {
        const char *name;
        ModerationViolations violations;
        int shown;
        QStringList lines;
    } rows[] = {
        {"none", {}, 3, {QStringLiteral("未返回具体违规项，请检查后重试。")}},
        {"three of three: no count",
         many(3),
         3,
         {QStringLiteral("• f0"), QStringLiteral("• f1"), QStringLiteral("• f2")}},
        {"five, three shown",
         many(5),
         3,
         {QStringLiteral("• f0"), QStringLiteral("• f1"), QStringLiteral("• f2"),
          QStringLiteral("... 还有 2 项违规内容")}},
        {"seven, six shown",
         many(7),
         6,
         {QStringLiteral("• f0"), QStringLiteral("• f1"), QStringLiteral("• f2"),
          QStringLiteral("• f3"), QStringLiteral("• f4"), QStringLiteral("• f5"),
          QStringLiteral("... 还有 1 项违规内容")}},
        {"two of six", many(2), 6, {QStringLiteral("• f0"), QStringLiteral("• f1")}},
    };
    for (const auto &row : rows)
        EXPECT_EQ(app::violationSummaryLines(row.violations, row.shown), row.lines) << row.name;
}

// Either id makes a finding locatable, and the search returns the very object from the list, not a
// copy.
TEST(ViolationSummary, FirstLocatableNamesANodeOrAProblemContent) {
    auto none = violation("title");
    auto byNode = violation("intro");
    byNode->nodeId = kNode;
    auto byContent = violation("answer");
    byContent->problemContentId = kContent;
    EXPECT_EQ(app::firstLocatableViolation({}), nullptr);
    // Findings without either id are passed over, and the result is null when no other is left.
    EXPECT_EQ(app::firstLocatableViolation({none, none}), nullptr);
    // The order of the list decides, not the kind of id: here the content comes first, in the next
    // check the node.
    EXPECT_EQ(app::firstLocatableViolation({none, byContent, byNode}), byContent);
    // A null entry in the list is skipped, not dereferenced.
    EXPECT_EQ(app::firstLocatableViolation({nullptr, byNode, byContent}), byNode);
}

}  // namespace
