#pragma once

// The words and colours of the feedback centre: case statuses, tags, message authors, the
// completeness of a summary and the local time of a message.

#include "protocol/generated/model_fwd.h"
#include "protocol/values/timestamp.h"

#include <QColor>
#include <QString>

#include <optional>

namespace account {

QString feedbackStatusLabel(protocol::FeedbackCaseStatus status);
// The hue a status badge draws its text in, its 10 % background and its 30 % border.
QColor feedbackStatusColor(protocol::FeedbackCaseStatus status);

QString feedbackTagLabel(protocol::FeedbackTagType tag);
// A tag name as the server spells it ("bug") to its label; an unknown name stays as it is.
QString tagNameToLabel(const QString &name);
// The labels of a comma-separated tag list joined with "、"; "未标注" when it names none.
QString tagsLabel(const QString &tagsCsv);
// The tag badge's text, or none when there is no badge: the list is absent or empty.
std::optional<QString> tagsBadgeText(const std::optional<QString> &tagsCsv);

QString feedbackRoleLabel(protocol::FeedbackRole role);
// What a message's round avatar reads: "我" for the user, else the role label's first character.
QString feedbackAvatarText(protocol::FeedbackRole role);

// "信息完整度 86%" for 0.856.
QString completenessText(double score);
// YYYY-MM-DD HH:MM in the local zone.
QString formatFeedbackTime(protocol::Timestamp time);

}  // namespace account
