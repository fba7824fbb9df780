/*
 * Tests how validation findings are prepared for display and how the values that locate them
 * behave. A display context built from a node numbers its problems, formatMessage puts that number
 * before a message, and buildIssueUiDisplayData keeps the warnings and joins their texts into a
 * tooltip. The locations and jump targets are checked for equality, hashing and copying. The last
 * test follows a jump target through its provider, from being set to being cleared.
 */
#include "protocol/features/spectrum/development/development.h"
#include "protocol/features/spectrum/general/general.h"
#include "services/core/validation_issue.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

using app::buildIssueUiDisplayData;
using app::IssueJumpTarget;
using app::IssueLocation;
using app::IssueSeverity;
using app::IssueSource;
using app::IssueUiDisplayContext;
using app::ValidationIssue;

namespace {

const QUuid first = QUuid::fromString(QStringLiteral("00000000-0000-4000-8000-00000000a001"));
const QUuid second = QUuid::fromString(QStringLiteral("00000000-0000-4000-8000-00000000a002"));
const QUuid third = QUuid::fromString(QStringLiteral("00000000-0000-4000-8000-00000000a003"));
// Contains letters, so writing it in capitals makes a text that differs from the usual lower-case
// form.
const QUuid unsaved = QUuid::fromString(QStringLiteral("6F9619FF-8B86-4011-B42D-00C04FC964FF"));

std::shared_ptr<protocol::Problem> savedProblem(const QUuid &contentId) {
    auto problem = std::make_shared<protocol::Problem>();
    problem->contentId = contentId;
    return problem;
}

// Not saved yet: known by its content's temporary id, written in capitals with spaces round it.
std::shared_ptr<protocol::Problem> unsavedProblem() {
    // The content id stays null, so the only way to match this problem is to trim and parse its
    // temporary id.
    auto problem = std::make_shared<protocol::Problem>();
    problem->content = std::make_shared<protocol::ProblemContent>();
    problem->content->tempId =
        QStringLiteral("  ") + unsaved.toString(QUuid::WithoutBraces).toUpper();
    return problem;
}

protocol::ServerNode nodeWith(QList<std::shared_ptr<protocol::Problem>> problems) {
    protocol::ServerNode node;
    node.problems = std::move(problems);
    return node;
}

// Only the problem content id of the location is filled in. An empty one stands for a finding that
// belongs to no particular problem.
ValidationIssue warningAt(const QString &message, std::optional<QUuid> problemContentId,
                          IssueSeverity severity = IssueSeverity::warning) {
    ValidationIssue issue;
    issue.message = message;
    issue.source = IssueSource::solutionFlow;
    issue.severity = severity;
    issue.location.problemContentId = problemContentId;
    return issue;
}

// The number is the problem's place in the node, counted from 1: the second of three gives "题目
// 2：". No number is added when the message already starts with it, when the finding names no
// problem or one the node lacks, or when the node has just one problem.
TEST(IssueUiDisplay, MessagesNameTheProblemOnlyWhenTheNodeHasSeveral) {
    // Saved and unsaved problems are mixed, so the third place must be found through the temporary
    // id.
    const protocol::ServerNode three =
        nodeWith({savedProblem(first), savedProblem(second), unsavedProblem()});
    const protocol::ServerNode one = nodeWith({savedProblem(second)});
    const struct {
        const char *name;
        const protocol::ServerNode *node;
        ValidationIssue issue;
        QString shown;
    } rows[] = {
        {"SecondOfThree", &three, warningAt(QStringLiteral("未添加逻辑脉络"), second),
         QStringLiteral("题目 2：未添加逻辑脉络")},
        {"AlreadyPrefixed", &three, warningAt(QStringLiteral("题目 2：未添加逻辑脉络"), second),
         QStringLiteral("题目 2：未添加逻辑脉络")},
        {"UnsavedByTemporaryId", &three, warningAt(QStringLiteral("标签格式错误"), unsaved),
         QStringLiteral("题目 3：标签格式错误")},
        {"NoProblemId", &three, warningAt(QStringLiteral("内容存在违规"), std::nullopt),
         QStringLiteral("内容存在违规")},
        {"UnknownProblem", &three, warningAt(QStringLiteral("内容存在违规"), third),
         QStringLiteral("内容存在违规")},
        {"SingleProblem", &one, warningAt(QStringLiteral("未添加逻辑脉络"), second),
         QStringLiteral("未添加逻辑脉络")},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        const IssueUiDisplayContext context = IssueUiDisplayContext::node(*row.node);
        EXPECT_EQ(context.formatMessage(row.issue), row.shown);
        // The same text must come out through the display data. With a single message the tooltip
        // is that message, with no line break.
        const auto data = buildIssueUiDisplayData({row.issue}, context);
        EXPECT_EQ(data.messages, QStringList{row.shown});
        EXPECT_EQ(data.tooltipMessage(), row.shown);
    }
    // A node with one problem builds no prefixes at all, so there is nothing to put before a
    // message.
    EXPECT_TRUE(IssueUiDisplayContext::node(one).prefixes().isEmpty());
}

// The hint stands between the two warnings, so dropping it must leave a before b. No context is
// passed, so the messages stay without a number.
TEST(IssueUiDisplay, OnlyWarningsAreKeptInOrder) {
    const QList<ValidationIssue> issues = {
        warningAt(QStringLiteral("a"), second),
        warningAt(QStringLiteral("hint"), second, IssueSeverity::hint),
        warningAt(QStringLiteral("b"), first),
    };
    const auto data = buildIssueUiDisplayData(issues);
    EXPECT_EQ(data.messages, (QStringList{QStringLiteral("a"), QStringLiteral("b")}));
    ASSERT_EQ(data.issues.size(), 2);
    // The issues and messages stay in step: the second kept issue is the third of the input, the
    // one with message b.
    EXPECT_EQ(data.issues[1], issues[2]);
    EXPECT_EQ(data.tooltipMessage(), QStringLiteral("a\nb"));

    const auto hints = buildIssueUiDisplayData({issues[1]});
    EXPECT_TRUE(hints.issues.isEmpty());
    EXPECT_TRUE(hints.messages.isEmpty());
    // With nothing to show the tooltip is absent rather than an empty text.
    EXPECT_EQ(hints.tooltipMessage(), std::nullopt);
}

// Starts from values with every field filled in, then changes one field at a time and expects both
// the comparison and the hash to notice. A field left out of either would let two different places
// pass as one.
TEST(IssueValues, EqualityAndHashCoverEveryField) {
    IssueLocation location{first,
                           second,
                           protocol::SolutionFlowScopeKind::section,
                           QStringLiteral("scope"),
                           third,
                           QStringLiteral("step"),
                           QStringLiteral("solutionFlow")};
    IssueJumpTarget target{7,
                           first,
                           second,
                           QStringLiteral("tags"),
                           protocol::SolutionFlowScopeKind::problem,
                           QStringLiteral("ref"),
                           third,
                           QStringLiteral("s1")};
    EXPECT_EQ(location, IssueLocation(location));
    // Equal values must hash alike, or a hash container would not find an entry again through a
    // copy of its key.
    EXPECT_EQ(app::qHash(location), app::qHash(IssueLocation(location)));
    EXPECT_EQ(target, IssueJumpTarget(target));
    EXPECT_EQ(app::qHash(target), app::qHash(IssueJumpTarget(target)));

    // Each field on its own tells two values apart.
    const std::vector<std::function<void(IssueLocation &)>> locationChanges = {
        [](IssueLocation &l) { l.nodeId.reset(); },
        [](IssueLocation &l) { l.problemContentId = first; },
        [](IssueLocation &l) { l.scopeKind = protocol::SolutionFlowScopeKind::problem; },
        [](IssueLocation &l) { l.scopeRefId = QStringLiteral("other"); },
        [](IssueLocation &l) { l.segmentId.reset(); },
        [](IssueLocation &l) { l.stepKey = QStringLiteral("s2"); },
        [](IssueLocation &l) { l.field.reset(); },
    };
    for (const auto &change : locationChanges) {
        IssueLocation other = location;
        // Applied to a fresh copy each time, so the changes do not add up and one field alone
        // makes the difference.
        change(other);
        EXPECT_NE(other, location);
        EXPECT_NE(app::qHash(other), app::qHash(location));
    }
    const std::vector<std::function<void(IssueJumpTarget &)>> targetChanges = {
        [](IssueJumpTarget &t) { t.spectrumId = 8; },
        [](IssueJumpTarget &t) { t.nodeId.reset(); },
        [](IssueJumpTarget &t) { t.problemContentId.reset(); },
        [](IssueJumpTarget &t) { t.field = QStringLiteral("refs"); },
        [](IssueJumpTarget &t) { t.scopeKind.reset(); },
        [](IssueJumpTarget &t) { t.scopeRefId.reset(); },
        [](IssueJumpTarget &t) { t.segmentId = first; },
        [](IssueJumpTarget &t) { t.stepKey.reset(); },
    };
    for (const auto &change : targetChanges) {
        IssueJumpTarget other = target;
        change(other);
        EXPECT_NE(other, target);
        EXPECT_NE(app::qHash(other), app::qHash(target));
    }

    // The copy moves the finding to another node and problem, keeping where in it.
    const IssueLocation moved = location.copyWith(third, first);
    EXPECT_EQ(moved.nodeId, third);
    EXPECT_EQ(moved.problemContentId, first);
    EXPECT_EQ(moved.field, location.field);
    EXPECT_EQ(location.copyWith(), location);
    const ValidationIssue issue = warningAt(QStringLiteral("m"), second);
    // Copying an issue with a new location swaps only the location and keeps the message.
    EXPECT_EQ(issue.copyWith(moved).location, moved);
    EXPECT_EQ(issue.copyWith(moved).message, issue.message);
}

// The target must outlast the moment it is set, since the code acting on it may read it later. It
// goes away only when cleared.
TEST(IssueJumpTarget, IsKeptForTheRunAndClearedByWhoeverActsOnIt) {
    auto root = state::Container::root();
    EXPECT_EQ(root->read(app::issueJumpTargetProvider), std::nullopt);
    // Sets only the spectrum and the node; the remaining fields stay empty.
    root->notifier(app::issueJumpTargetProvider).set(IssueJumpTarget{3, first});
    // Nobody watches it, and it stays.
    QCoreApplication::processEvents();
    // Stops the test if the target is gone, because the next line dereferences it.
    ASSERT_TRUE(root->read(app::issueJumpTargetProvider));
    EXPECT_EQ(root->read(app::issueJumpTargetProvider)->nodeId, first);
    root->notifier(app::issueJumpTargetProvider).clear();
    EXPECT_EQ(root->read(app::issueJumpTargetProvider), std::nullopt);
    root->dispose();
}

}  // namespace
