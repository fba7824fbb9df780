#pragma once

// How a publish refused by content moderation is told to the author: one line per finding
// (field, matched keywords, snippet), a count of the findings left out, and the first finding
// the editor can jump to. Spectrum publishing and errata publishing share these rules.

#include <QList>
#include <QString>
#include <QStringList>

#include <memory>

namespace protocol {
struct PublishModerationViolation;
}

namespace app {

using ModerationViolations = QList<std::shared_ptr<protocol::PublishModerationViolation>>;

// "标题", "描述", "介绍", "题目名称", "题目内容", "答案"; any other field as it is.
QString violationFieldLabel(const QString &field);

// The field's label, then "（命中词：" with at most three trimmed non-empty keywords joined by
// "、" and "）", then " 片段：" with the trimmed snippet when it is not empty.
QString formatViolationSummary(const protocol::PublishModerationViolation &violation);

// The first finding, in list order, that names a node or a problem content; null when none does.
std::shared_ptr<protocol::PublishModerationViolation>
firstLocatableViolation(const ModerationViolations &violations);

// The body lines under the message: "未返回具体违规项，请检查后重试。" without findings; else
// "• " and the summary of each of the first `shownCount`, then "... 还有 n 项违规内容" when n
// more were left out.
QStringList violationSummaryLines(const ModerationViolations &violations, int shownCount);

}  // namespace app
