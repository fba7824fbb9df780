// The feedback centre's words: statuses with their hues, tag lists, message authors, the
// summary's completeness and the local time of a message.

#include "features/account/feedback/feedback_labels.h"
#include "protocol/features/feedback/feedback.h"
#include "support/pinned_time_zone.h"

#include <gtest/gtest.h>

#include <map>
#include <set>

namespace account_feedback_labels_test {
namespace {

using protocol::FeedbackCaseStatus;
using protocol::FeedbackRole;

// Checks pure functions that turn protocol values into the words and colours of the feedback
// centre, mostly by tables of input and expected text. No server, client or event loop takes part,
// so the tests depend on nothing but their inputs, except that message times follow the process's
// time zone, which is pinned for that test. For the statuses the colours are compared with each
// other, by group, instead of with fixed values.
TEST(FeedbackLabels, EveryStatusHasItsLabelAndOneOfItsGroupsHue) {
    const struct {
        FeedbackCaseStatus status;
        const char *label;
        int hueGroup;  // statuses of one group share a hue, other groups differ
    } cases[] = {
        {FeedbackCaseStatus::newCase, "新建", 0},
        {FeedbackCaseStatus::supportActive, "客服处理中", 0},
        {FeedbackCaseStatus::waitingTriage, "待整理", 1},
        {FeedbackCaseStatus::triageReviewing, "整理中", 1},
        {FeedbackCaseStatus::triageReported, "已上报", 2},
        {FeedbackCaseStatus::triageReview2, "二次审议", 3},
        {FeedbackCaseStatus::devBacklog, "开发待排期", 4},
        {FeedbackCaseStatus::devInProgress, "开发中", 5},
        {FeedbackCaseStatus::testingReview, "测试审议", 6},
        {FeedbackCaseStatus::archived, "已归档", 7},
    };
    std::map<int, QRgb> hueOfGroup;
    std::set<QRgb> hues;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(account::feedbackStatusLabel(c.status), QString::fromUtf8(c.label));
        const QRgb hue = account::feedbackStatusColor(c.status).rgb();
        // emplace adds the hue only if the group is new and otherwise returns the stored entry.
        // newCase therefore sets the hue of group 0, and supportActive, also in group 0, is
        // compared with it.
        if (auto [it, fresh] = hueOfGroup.emplace(c.hueGroup, hue); !fresh) {
            EXPECT_EQ(it->second, hue);
        } else {
            // Reached once per group. insert reports false if another group already uses the hue.
            EXPECT_TRUE(hues.insert(hue).second) << "a hue shared across groups";
        }
    }
    // Named hues: blue for a new case, green for an archived one, red when reported.
    const QColor blue = account::feedbackStatusColor(FeedbackCaseStatus::newCase);
    const QColor green = account::feedbackStatusColor(FeedbackCaseStatus::archived);
    const QColor red = account::feedbackStatusColor(FeedbackCaseStatus::triageReported);
    // Only two channels are compared, so a shade may be adjusted as long as its main colour stays.
    EXPECT_GT(blue.blue(), blue.red());
    EXPECT_GT(green.green(), green.red());
    EXPECT_GT(red.red(), red.green());
}

// Entries are split at commas, trimmed and the empty ones dropped; unknown words stay as written,
// so "bug,,foo" gives 缺陷、foo. Matching respects case, which is why Bug is not translated. Text
// that leaves no tag, such as ", ,", reads 未标注, while an absent value or an empty string gives no
// badge at all.
TEST(FeedbackLabels, TagListsReadAsLabelsAndAbsentOrEmptyListsHaveNoBadge) {
    const struct {
        std::optional<QString> tagsCsv;
        std::optional<QString> badge;
    } cases[] = {
        {QStringLiteral("bug, feature"), QStringLiteral("缺陷、新功能")},
        {QStringLiteral("bug,,foo"), QStringLiteral("缺陷、foo")},
        {QStringLiteral(", ,"), QStringLiteral("未标注")},
        {QStringLiteral("  "), QStringLiteral("未标注")},
        {QStringLiteral("enhancement"), QStringLiteral("改进")},
        {QStringLiteral("Bug"), QStringLiteral("Bug")},
        {QString(), std::nullopt},
        {std::nullopt, std::nullopt},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.tagsCsv.value_or(QStringLiteral("<absent>")).toStdString());
        EXPECT_EQ(account::tagsBadgeText(c.tagsCsv), c.badge);
    }
}

// The avatar is the label's first character, except for the user, who is shown as 我 and not as 用.
TEST(FeedbackLabels, AuthorsAreNamedAndTheirAvatarsReadTheRolesFirstCharacter) {
    const struct {
        FeedbackRole role;
        const char *label;
        const char *avatar;
    } cases[] = {
        {FeedbackRole::user, "用户", "我"},      {FeedbackRole::support, "客服", "客"},
        {FeedbackRole::triager, "整理员", "整"}, {FeedbackRole::coder, "代码员", "代"},
        {FeedbackRole::admin, "管理员", "管"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(account::feedbackRoleLabel(c.role), QString::fromUtf8(c.label));
        EXPECT_EQ(account::feedbackAvatarText(c.role), QString::fromUtf8(c.avatar));
    }
}

TEST(FeedbackLabels, CompletenessIsAWholePercentage) {
    EXPECT_EQ(account::completenessText(0.856), QStringLiteral("信息完整度 86%"));
    EXPECT_EQ(account::completenessText(0.854), QStringLiteral("信息完整度 85%"));
    EXPECT_EQ(account::completenessText(0), QStringLiteral("信息完整度 0%"));
    EXPECT_EQ(account::completenessText(1), QStringLiteral("信息完整度 100%"));
}

TEST(FeedbackLabels, MessageTimesAreShownInTheLocalZone) {
    // Half an hour before midnight in UTC, so the zone can change the date as well. Shanghai is
    // eight hours ahead and shows 07:30 on the 8th; New York, still on winter time that day, is
    // five hours behind and shows 18:30 on the 7th.
    const auto lateEvening = protocol::Timestamp::parse("2025-03-07T23:30:00Z");
    {
        // Each zone is pinned inside its own block, so the first pin ends before the second
        // begins.
        test_support::PinnedTimeZone pinned("Asia/Shanghai");
        EXPECT_EQ(account::formatFeedbackTime(lateEvening), QStringLiteral("2025-03-08 07:30"));
    }
    {
        test_support::PinnedTimeZone pinned("America/New_York");
        EXPECT_EQ(account::formatFeedbackTime(lateEvening), QStringLiteral("2025-03-07 18:30"));
    }
}

}  // namespace
}  // namespace account_feedback_labels_test
