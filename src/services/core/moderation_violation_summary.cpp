/*
 * Turns moderation findings into the Chinese lines shown to the author and picks the finding to
 * jump to. violationSummaryLines builds its lines through formatViolationSummary, which takes the
 * field's label from violationFieldLabel. The only shared data is a constant label table, so the
 * functions can be called in any order.
 */
#include "services/core/moderation_violation_summary.h"

#include "protocol/features/spectrum/production/production.h"

#include <algorithm>

namespace app {

QString violationFieldLabel(const QString &field) {
    static const QList<std::pair<QString, QString>> labels{
        {QStringLiteral("title"), QStringLiteral("标题")},
        {QStringLiteral("description"), QStringLiteral("描述")},
        {QStringLiteral("intro"), QStringLiteral("介绍")},
        {QStringLiteral("name"), QStringLiteral("题目名称")},
        {QStringLiteral("problem"), QStringLiteral("题目内容")},
        {QStringLiteral("answer"), QStringLiteral("答案")},
    };
    for (const auto &[known, label] : labels)
        if (field == known)
            return label;
    return field;
}

QString formatViolationSummary(const protocol::PublishModerationViolation &violation) {
    QString summary = violationFieldLabel(violation.field);
    QStringList keywords;
    for (const QString &keyword : violation.keywords) {
        // The limit counts keywords kept, not keywords looked at: from "a", " ", "b", "c", "d" the
        // blank one is skipped and a, b and c are shown.
        if (keywords.size() == 3)
            break;
        const QString trimmed = keyword.trimmed();
        if (!trimmed.isEmpty())
            keywords.push_back(trimmed);
    }
    if (!keywords.isEmpty())
        summary += QStringLiteral("（命中词：") + keywords.join(QStringLiteral("、")) +
                   QStringLiteral("）");
    const QString snippet = violation.snippet.value_or(QString()).trimmed();
    if (!snippet.isEmpty())
        summary += QStringLiteral(" 片段：") + snippet;
    return summary;
}

std::shared_ptr<protocol::PublishModerationViolation>
firstLocatableViolation(const ModerationViolations &violations) {
    // Null entries are passed over, and either id alone is enough.
    for (const auto &violation : violations)
        if (violation && (violation->nodeId || violation->problemContentId))
            return violation;
    return nullptr;
}

QStringList violationSummaryLines(const ModerationViolations &violations, int shownCount) {
    if (violations.isEmpty())
        return {QStringLiteral("未返回具体违规项，请检查后重试。")};
    QStringList lines;
    // Clamped to between 0 and the list's size, so a negative count shows no finding and reports
    // them all as hidden. With 5 findings and a shownCount of 3, three are shown and the last line
    // says 2 more.
    const int shown = std::min<int>(std::max(shownCount, 0), int(violations.size()));
    for (int i = 0; i < shown; ++i)
        if (const auto &violation = violations[i])
            lines.push_back(QStringLiteral("• ") + formatViolationSummary(*violation));
    const int hidden = int(violations.size()) - shown;
    if (hidden > 0)
        lines.push_back(QStringLiteral("... 还有 ") + QString::number(hidden) +
                        QStringLiteral(" 项违规内容"));
    return lines;
}

}  // namespace app
