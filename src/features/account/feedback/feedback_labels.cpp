/*
 * Turns protocol enum values, tag lists, scores and timestamps into the text and colours of the
 * feedback views. The functions keep no state and build on one another: tagsBadgeText decides
 * whether there is a badge, tagsLabel splits the list, and tagNameToLabel maps each name through
 * feedbackTagLabel. Unrecognised input gets a neutral result, such as an empty label, grey or the
 * text unchanged, rather than an error.
 */
#include "features/account/feedback/feedback_labels.h"

#include <QDateTime>
#include <QStringList>

#include <cmath>

namespace account {

namespace {
const QColor kStatusBlue(0x25, 0x63, 0xeb);
const QColor kStatusOrange(0xea, 0x58, 0x0c);
const QColor kStatusRed(0xdc, 0x26, 0x26);
const QColor kStatusPurple(0x93, 0x33, 0xea);
const QColor kStatusGrey(0x6b, 0x72, 0x80);
const QColor kStatusIndigo(0x4f, 0x46, 0xe5);
const QColor kStatusTeal(0x0d, 0x94, 0x88);
const QColor kStatusGreen(0x16, 0xa3, 0x4a);
}  // namespace

QString feedbackStatusLabel(protocol::FeedbackCaseStatus status) {
    using S = protocol::FeedbackCaseStatus;
    switch (status) {
    case S::newCase:
        return QStringLiteral("新建");
    case S::supportActive:
        return QStringLiteral("客服处理中");
    case S::waitingTriage:
        return QStringLiteral("待整理");
    case S::triageReviewing:
        return QStringLiteral("整理中");
    case S::triageReported:
        return QStringLiteral("已上报");
    case S::triageReview2:
        return QStringLiteral("二次审议");
    case S::devBacklog:
        return QStringLiteral("开发待排期");
    case S::devInProgress:
        return QStringLiteral("开发中");
    case S::testingReview:
        return QStringLiteral("测试审议");
    case S::archived:
        return QStringLiteral("已归档");
    }
    // Reached for a value outside the enumerators, such as a number cast to the enum; the label is
    // then empty.
    return {};
}

QColor feedbackStatusColor(protocol::FeedbackCaseStatus status) {
    using S = protocol::FeedbackCaseStatus;
    switch (status) {
    case S::newCase:
    case S::supportActive:
        return kStatusBlue;
    case S::waitingTriage:
    case S::triageReviewing:
        return kStatusOrange;
    case S::triageReported:
        return kStatusRed;
    case S::triageReview2:
        return kStatusPurple;
    case S::devBacklog:
        return kStatusGrey;
    case S::devInProgress:
        return kStatusIndigo;
    case S::testingReview:
        return kStatusTeal;
    case S::archived:
        return kStatusGreen;
    }
    // An unlisted value takes the same grey as devBacklog, so a badge still has a colour although
    // feedbackStatusLabel gives it no text.
    return kStatusGrey;
}

QString feedbackTagLabel(protocol::FeedbackTagType tag) {
    using T = protocol::FeedbackTagType;
    switch (tag) {
    case T::bug:
        return QStringLiteral("缺陷");
    case T::enhancement:
        return QStringLiteral("改进");
    case T::feature:
        return QStringLiteral("新功能");
    }
    return {};
}

QString tagNameToLabel(const QString &name) {
    if (name == u"bug")
        return feedbackTagLabel(protocol::FeedbackTagType::bug);
    if (name == u"enhancement")
        return feedbackTagLabel(protocol::FeedbackTagType::enhancement);
    if (name == u"feature")
        return feedbackTagLabel(protocol::FeedbackTagType::feature);
    return name;
}

// Parts are trimmed and blank ones dropped, while order and duplicates stay: "bug, ,ui" gives
// "缺陷、ui".
QString tagsLabel(const QString &tagsCsv) {
    QStringList labels;
    for (const QString &part : tagsCsv.split(u',')) {
        const QString name = part.trimmed();
        if (!name.isEmpty())
            labels.push_back(tagNameToLabel(name));
    }
    if (labels.isEmpty())
        return QStringLiteral("未标注");
    return labels.join(QStringLiteral("、"));
}

std::optional<QString> tagsBadgeText(const std::optional<QString> &tagsCsv) {
    // Tests the raw string, not its parts: "" gives no badge, while " , " passes and tagsLabel
    // turns it into "未标注".
    if (!tagsCsv || tagsCsv->isEmpty())
        return std::nullopt;
    return tagsLabel(*tagsCsv);
}

QString feedbackRoleLabel(protocol::FeedbackRole role) {
    using R = protocol::FeedbackRole;
    switch (role) {
    case R::user:
        return QStringLiteral("用户");
    case R::support:
        return QStringLiteral("客服");
    case R::triager:
        return QStringLiteral("整理员");
    case R::coder:
        return QStringLiteral("代码员");
    case R::admin:
        return QStringLiteral("管理员");
    }
    return {};
}

QString feedbackAvatarText(protocol::FeedbackRole role) {
    if (role == protocol::FeedbackRole::user)
        return QStringLiteral("我");
    // "客服" gives "客"; a role without a label gives an empty text, since left(1) of an empty string
    // is empty.
    return feedbackRoleLabel(role).left(1);
}

QString completenessText(double score) {
    // The score is a fraction: 0.125 becomes 12.5, and llround takes halves away from zero, giving
    // 13%. Nothing clamps it, so 1.2 reads 120%. The last % of the pattern is plain text, as arg
    // replaces just %1.
    return QStringLiteral("信息完整度 %1%").arg(static_cast<long long>(std::llround(score * 100)));
}

QString formatFeedbackTime(protocol::Timestamp time) {
    return time.toDateTime().toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm"));
}

}  // namespace account
