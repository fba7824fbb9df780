// The learning page's values without a server: the state's derived values, equality, hash and
// text form; the snapshot of a drill-down; the stack rules of node moves; and the restriction
// texts over every combination of their inputs.

#include "learning_records.h"
#include "protocol/features/learning/learning.h"
#include "protocol/features/spectrum/development/development.h"
#include "protocol/shared/shared.h"
#include "services/learner/learning_navigation.h"
#include "services/learner/learning_page_state.h"
#include "services/learner/restriction_copy.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

using learner::Instant;
using learner::LearningNodeSessionSnapshot;
using learner::LearningPageState;
using learner::RestrictionCopy;
using learner::RestrictionScene;
using learning_records::problemNode;
using protocol::DegradeLevel;
using protocol::ErrorType;
using protocol::LearningMode;
using namespace std::chrono_literals;

// A fixed instant in place of the real clock, so that entry times and the dwell times worked out
// from them are exact.
const Instant stateTestEntry = Instant(std::chrono::sys_days{std::chrono::year{2026} / 1 / 1});

// A state of copy 7 with the given node and index. The index is not checked against the node's
// problems, so tests can also build positions out of range.
LearningPageState stateOnNode(learner::ViewerNodePtr node, int problemIndex) {
    return LearningPageState(7).copyWith(
        {.currentNode = std::move(node), .currentProblemIndex = problemIndex});
}

// ---- Derived values ---------------------------------------------------------------------------

TEST(LearningPageStateTest, DerivedValuesFollowTheNodeTheIndexAndTheEntryTime) {
    // The token and hasNext are separate columns because they follow separate rules, which part
    // ways on a negative index.
    struct Row {
        const char *name;
        LearningPageState state;
        std::optional<QString> token;
        bool hasNext;
    };
    const auto two =
        problemNode(QStringLiteral("n1"), {QStringLiteral("p1"), QStringLiteral("p2")});
    // A token exists only for an index from 0 to the count less 1. hasNext agrees with index + 1
    // being below the count: with two problems, index 0 gives 1 < 2 and true, index 1 gives 2 < 2
    // and false. Index -1 gives 0 < 2, so it has a next problem but no token of its own.
    const Row rows[] = {
        {"no node", LearningPageState(7), std::nullopt, false},
        {"no problems", stateOnNode(problemNode(QStringLiteral("n0"), {}), 0), std::nullopt, false},
        {"first of two", stateOnNode(two, 0), QStringLiteral("p1"), true},
        {"last of two", stateOnNode(two, 1), QStringLiteral("p2"), false},
        {"past the tokens", stateOnNode(two, 2), std::nullopt, false},
        {"negative index", stateOnNode(two, -1), std::nullopt, true},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(row.state.currentProblemToken(), row.token);
        EXPECT_EQ(row.state.hasNextProblem(), row.hasNext);
    }

    struct Dwell {
        const char *name;
        std::optional<Instant> enteredAt;
        Instant now;
        std::int64_t expected;
    };
    // The difference is cut to whole milliseconds, so 1999 microseconds count as 1 and not 2. A
    // clock set back by 3 s would give -3000, which is raised to 0, as a dwell time is never
    // negative.
    const Dwell dwells[] = {
        {"no entry time", std::nullopt, stateTestEntry + 5s, 0},
        {"65 s on the node", stateTestEntry, stateTestEntry + 65s, 65'000},
        {"part of a millisecond is cut off", stateTestEntry, stateTestEntry + 1999us, 1},
        {"the clock set back", stateTestEntry, stateTestEntry - 3s, 0},
    };
    for (const Dwell &row : dwells) {
        SCOPED_TRACE(row.name);
        // Without an entry time the state has nothing to subtract from, and the first row expects
        // 0 rather than a span reaching back to the clock's epoch.
        const LearningPageState state =
            LearningPageState(7).copyWith({.nodeEnterTime = row.enteredAt});
        EXPECT_EQ(state.dwellTimeMs(row.now), row.expected);
    }
}

TEST(LearningPageStateTest, StartsOnTheModeSelectionAndCopiesClearEveryOptionalField) {
    const LearningPageState initial(7);
    EXPECT_EQ(initial.learningSpectrumId(), 7);
    EXPECT_FALSE(initial.currentNode());
    EXPECT_EQ(initial.degradeLevel(), DegradeLevel::normal);
    EXPECT_EQ(initial.mode(), LearningMode::learn);
    EXPECT_EQ(initial.traversalMode(), protocol::TraversalMode::dfs);
    EXPECT_FALSE(initial.isLoading());

    // One flow serves two fields below, which is enough because flows are compared by pointer.
    auto flow = std::make_shared<protocol::SolutionFlow>();
    // Fills the optional fields with something other than their default, so that clearing them
    // below is a visible change.
    const LearningPageState full = initial.copyWith({
        .currentNode = problemNode(QStringLiteral("n1"), {QStringLiteral("p1")}),
        .degradeMessage = QStringLiteral("受限"),
        .nodeEnterTime = stateTestEntry,
        .errorMessage = QStringLiteral("失败"),
        .currentProblemContent = std::make_shared<protocol::ViewerProblemContent>(),
        .currentAnswerFlow = flow,
        .reviewWrongGrantFlow = flow,
        .pendingReviewJump = std::make_shared<protocol::CompleteReviewResponse>(),
    });
    // Not given: kept, records by identity.
    const LearningPageState kept = full.copyWith({.credits = 3});
    EXPECT_EQ(kept.currentAnswerFlow(), flow);
    EXPECT_EQ(kept.currentNode(), full.currentNode());
    EXPECT_EQ(kept.degradeMessage(), QStringLiteral("受限"));

    // Record fields can be cleared with absent or with a null pointer; currentAnswerFlow takes the
    // second way to show that both do the same.
    const LearningPageState cleared = full.copyWith({
        .currentNode = protocol::absent,
        .degradeMessage = protocol::absent,
        .nodeEnterTime = protocol::absent,
        .errorMessage = protocol::absent,
        .currentProblemContent = protocol::absent,
        .currentAnswerFlow = nullptr,
        .reviewWrongGrantFlow = protocol::absent,
        .pendingReviewJump = protocol::absent,
    });
    // Equality with the starting state covers every compared field at once, so a single field left
    // uncleared would fail here.
    EXPECT_EQ(cleared, initial);
}

// ---- Equality, hash and text ------------------------------------------------------------------

TEST(LearningPageStateTest, EqualityComparesRecordsByIdentityAndTheSetAsASet) {
    const auto node = problemNode(QStringLiteral("n1"), {QStringLiteral("p1")});
    // The same fields in another object. Since nodes are compared by pointer, a state holding this
    // one differs from base.
    const auto sameFields = problemNode(QStringLiteral("n1"), {QStringLiteral("p1")});
    // The base has two entries in both its stack and its set, so a change of order can be tried on
    // each: it matters for the stack and not for the set.
    const LearningPageState base = stateOnNode(node, 0).copyWith(
        {.learningStack = QList<QString>{QStringLiteral("a"), QStringLiteral("n1")},
         .completedProblemTokens = QSet<QString>{QStringLiteral("x"), QStringLiteral("y")}});

    struct Row {
        const char *name;
        LearningPageState other;
        bool equal;
    };
    // The inner braces in the last row make one default snapshot. An empty list would equal the
    // base's own and the row would prove nothing.
    const Row rows[] = {
        {"a copy with nothing changed", base.copyWith({}), true},
        {"the set built in another order",
         base.copyWith(
             {.completedProblemTokens = QSet<QString>{QStringLiteral("y"), QStringLiteral("x")}}),
         true},
        {"an equal but distinct node", base.copyWith({.currentNode = sameFields}), false},
        {"the stack reordered",
         base.copyWith(
             {.learningStack = QList<QString>{QStringLiteral("n1"), QStringLiteral("a")}}),
         false},
        {"another error", base.copyWith({.errorMessage = QStringLiteral("x")}), false},
        {"another entry time", base.copyWith({.nodeEnterTime = stateTestEntry}), false},
        {"another snapshot stack",
         base.copyWith({.snapshotStack = QList<LearningNodeSessionSnapshot>{{}}}), false},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(row.other == base, row.equal);
        // Equal values must hash alike, or a hash container would lose them. Unequal ones may
        // collide, so the loop asks nothing of their hashes.
        if (row.equal) {
            EXPECT_EQ(qHash(row.other), qHash(base));
        }
    }
    // The hash sees the fields, not only the type.
    EXPECT_NE(qHash(base.copyWith({.credits = 1})), qHash(base));
    // The node goes into the hash by identity, in step with equality: equal fields in another
    // object give another hash.
    EXPECT_NE(qHash(base.copyWith({.currentNode = sameFields})), qHash(base));

    // The constructor takes three flags in a row: answer shown, node learned before, draft
    // pending. The compiler cannot notice two of them swapped, so keep to this order.
    const LearningNodeSessionSnapshot snapshot(2, 1, {QStringLiteral("a"), QStringLiteral("b")},
                                               true, false, true, stateTestEntry);
    const LearningNodeSessionSnapshot reordered(2, 1, {QStringLiteral("b"), QStringLiteral("a")},
                                                true, false, true, stateTestEntry);
    EXPECT_EQ(snapshot, reordered);
    EXPECT_EQ(qHash(snapshot), qHash(reordered));
    // One completed token fewer is enough to make snapshots unequal; the check after it changes
    // only the depth, from 2 to 3, and looks at the hash.
    EXPECT_NE(snapshot, LearningNodeSessionSnapshot(2, 1, {QStringLiteral("a")}, true, false, true,
                                                    stateTestEntry));
    EXPECT_NE(qHash(snapshot),
              qHash(LearningNodeSessionSnapshot(3, 1, {QStringLiteral("a"), QStringLiteral("b")},
                                                true, false, true, stateTestEntry)));
}

TEST(LearningPageStateTest, TextFormsNameEveryFieldInOrder) {
    // The whole text is compared, so adding, renaming or moving a field of the state means
    // changing this string too. Absent values print as null, an empty list as [] and an empty set
    // as {}.
    EXPECT_EQ(LearningPageState(7).toString(),
              QStringLiteral(
                  "LearningPageState(learningSpectrumId: 7, currentNode: null, credits: 0, "
                  "degradeLevel: DegradeLevel.normal, degradeMessage: null, learningStack: [], "
                  "snapshotStack: [], currentProblemIndex: 0, completedProblemTokens: {}, "
                  "isShowAnswer: false, mode: LearningMode.learn, traversalMode: "
                  "TraversalMode.dfs, nodeEnterTime: null, isLoading: false, errorMessage: null, "
                  "currentProblemContent: null, currentAnswerFlow: null, "
                  "isNodePreviouslyLearned: false, hasPendingCurrentProblemDraft: false, "
                  "reviewWrongGrantFlow: null, pendingReviewJump: null)"));
    // The tokens are given as b, a and expected as a, b. A QSet has no fixed iteration order, so
    // the text has to sort them to come out the same on every run.
    const LearningNodeSessionSnapshot snapshot(2, 1, {QStringLiteral("b"), QStringLiteral("a")},
                                               true, false, true, std::nullopt);
    EXPECT_EQ(snapshot.toString(),
              QStringLiteral("LearningNodeSessionSnapshot(sourceStackDepth: 2, "
                             "currentProblemIndex: 1, completedProblemTokens: {a, b}, "
                             "isShowAnswer: true, isNodePreviouslyLearned: false, "
                             "hasPendingCurrentProblemDraft: true, nodeEnterTime: null)"));
    // Lists, unlike the set, keep their own order, and strings are printed without quotes.
    const QString withStacks =
        LearningPageState(7)
            .copyWith({.learningStack = QList<QString>{QStringLiteral("s"), QStringLiteral("t")},
                       .snapshotStack = QList<LearningNodeSessionSnapshot>{snapshot},
                       .errorMessage = QStringLiteral("网络错误")})
            .toString();
    // The nested snapshot must appear with exactly its own toString(), so its format is pinned
    // down once, above.
    EXPECT_TRUE(withStacks.contains(QStringLiteral("learningStack: [s, t], snapshotStack: [") +
                                    snapshot.toString() + u']'))
        << withStacks.toStdString();
    // The comma belongs to the search: it shows that the message ends there and that the next
    // field follows.
    EXPECT_TRUE(withStacks.contains(QStringLiteral("errorMessage: 网络错误,")));
}

// ---- Snapshots and stacks ---------------------------------------------------------------------

TEST(LearningNavigationTest, ASnapshotKeepsThePositionAndTheDepthOfTheNodeLeft) {
    // Every value kept by a snapshot differs from its default here, so one that was not carried
    // over would show up in the comparison.
    const LearningPageState onTop =
        stateOnNode(problemNode(QStringLiteral("n2"), {QStringLiteral("p1"), QStringLiteral("p2")}),
                    1)
            .copyWith({.learningStack = QList<QString>{QStringLiteral("n1"), QStringLiteral("n2")},
                       .completedProblemTokens = QSet<QString>{QStringLiteral("p1")},
                       .isShowAnswer = true,
                       .nodeEnterTime = stateTestEntry,
                       .isNodePreviouslyLearned = true,
                       .hasPendingCurrentProblemDraft = true});
    // The depth is the size of the stack with the node being left still on it: [n1, n2] gives 2.
    // The 1 after it is the problem index.
    EXPECT_EQ(learner::detail::_buildCurrentNodeSnapshot(onTop),
              LearningNodeSessionSnapshot(2, 1, {QStringLiteral("p1")}, true, true, true,
                                          stateTestEntry));
    // Without this floor, leaving a node with an empty stack would save depth 0, and a return to
    // that depth finds no token in the stack.
    EXPECT_EQ(learner::detail::_buildCurrentNodeSnapshot(LearningPageState(7)).sourceStackDepth(),
              1)
        << "an empty stack counts as one level";
}

TEST(LearningNavigationTest, NodeMovesReplacePopOrStartTheTokenStack) {
    using Stack = QList<QString>;
    // The pop flag tells the two moves apart: false goes to a peer on the same level, true goes up
    // to the parent.
    struct Row {
        const char *name;
        Stack stack;
        bool pop;
        Stack expected;
    };
    // A peer takes the place of the last token; a parent takes the place of the last two. So [a,
    // b, c] with pop loses c and b and gains t, giving [a, t]. A stack too short for that is
    // simply emptied first, and the new token is then the only one.
    const Row rows[] = {
        {"peer on an empty stack", {}, false, {QStringLiteral("t")}},
        {"peer replaces the last",
         {QStringLiteral("a"), QStringLiteral("b")},
         false,
         {QStringLiteral("a"), QStringLiteral("t")}},
        {"parent on one token", {QStringLiteral("a")}, true, {QStringLiteral("t")}},
        {"parent leaves a level",
         {QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")},
         true,
         {QStringLiteral("a"), QStringLiteral("t")}},
        {"parent on an empty stack", {}, true, {QStringLiteral("t")}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(
            learner::buildLearningStackAfterNodeAdvance(row.stack, QStringLiteral("t"), row.pop),
            row.expected);
    }
    // The two snapshots differ in depth and index, so the check after a pop can tell which one was
    // removed.
    const QList<LearningNodeSessionSnapshot> snapshots{
        LearningNodeSessionSnapshot(1, 0, {}, false, false, false, std::nullopt),
        LearningNodeSessionSnapshot(2, 1, {}, true, false, false, std::nullopt)};
    // A move to a peer stays on its level and keeps the snapshots. Going up drops the last one,
    // and an empty list stays empty instead of failing.
    EXPECT_EQ(learner::buildSnapshotStackAfterNodeAdvance(snapshots, false), snapshots);
    EXPECT_EQ(learner::buildSnapshotStackAfterNodeAdvance(snapshots, true), snapshots.mid(0, 1));
    EXPECT_TRUE(learner::buildSnapshotStackAfterNodeAdvance({}, true).isEmpty());
}

TEST(LearningNavigationTest, AReturnToTheSourceRestoresItsTokenDepthAndProblemIndex) {
    // The token "server" is in none of the stacks below, so a result that contains it must have
    // come from the node and not from the stack.
    const auto twoProblems =
        problemNode(QStringLiteral("server"), {QStringLiteral("p1"), QStringLiteral("p2")});
    const auto noProblems = problemNode(QStringLiteral("server"), {});
    // Only depth and index matter to the functions under test, so the other snapshot fields get
    // empty values.
    const auto saved = [](int depth, int index) {
        return LearningNodeSessionSnapshot(depth, index, {}, false, false, false, std::nullopt);
    };
    struct Index {
        const char *name;
        int savedIndex;
        learner::ViewerNodePtr node;
        int expected;
    };
    // The saved index is brought into the range of the node as it is now, which may have fewer
    // problems than when it was left. With two problems, 3 becomes 1 and -2 becomes 0; with none
    // there is no last index, so the result is 0.
    const Index indexes[] = {
        {"within the problems", 1, twoProblems, 1},
        {"past the problems", 3, twoProblems, 1},
        {"a node without problems", 3, noProblems, 0},
        {"a negative saved index", -2, twoProblems, 0},
    };
    for (const Index &row : indexes) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(learner::detail::_normalizeProblemIndex(row.savedIndex, *row.node), row.expected);
    }

    const QList<QString> stack{QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")};
    struct Source {
        const char *name;
        int depth;
        QString token;
        QList<QString> restored;
    };
    // A depth of 1 or more within the stack picks the token at depth - 1: depth 2 in [a, b, c]
    // gives b. Outside that range the node's own token is used. The stack is cut to the depth, at
    // most its own size, and its last entry becomes the token: depth 5 keeps all three and turns c
    // into server, while depth 0 leaves server alone.
    const Source sources[] = {
        {"two levels up", 2, QStringLiteral("b"), {QStringLiteral("a"), QStringLiteral("b")}},
        {"the first level", 1, QStringLiteral("a"), {QStringLiteral("a")}},
        {"a depth beyond the stack",
         5,
         QStringLiteral("server"),
         {QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("server")}},
        {"a depth of 0", 0, QStringLiteral("server"), {QStringLiteral("server")}},
    };
    for (const Source &row : sources) {
        SCOPED_TRACE(row.name);
        const QString token =
            learner::detail::_restoreSourceNodeToken(stack, saved(row.depth, 0), *twoProblems);
        EXPECT_EQ(token, row.token);
        // The token found in the first step is passed to the second, so the restored stack always
        // ends in the token that the source node goes by.
        EXPECT_EQ(learner::detail::_restoreLearningStack(stack, saved(row.depth, 0), token),
                  row.restored);
    }

    // The node may carry another token than the stack does. The copy takes the stack's token, so
    // that node and stack name the same place.
    const learner::ViewerNodePtr renamed =
        learner::detail::_buildNodeViewWithToken(*twoProblems, QStringLiteral("b"));
    // A new object is required, not a changed one: nodes are shared by pointer and compared by
    // identity, so renaming in place would alter every state that holds the node.
    EXPECT_NE(renamed, twoProblems);
    EXPECT_EQ(renamed->nodeToken, QStringLiteral("b"));
    EXPECT_EQ(renamed->problemTokens, twoProblems->problemTokens);
    EXPECT_EQ(renamed->title, twoProblems->title);
    EXPECT_EQ(twoProblems->nodeToken, QStringLiteral("server")) << "the reply itself unchanged";
}

// ---- Restriction texts ------------------------------------------------------------------------

// The texts as the learner reads them, written out here apart from the code.
RestrictionCopy expectedCopy(DegradeLevel level, ErrorType error, LearningMode mode,
                             RestrictionScene scene) {
    const QString ok = QStringLiteral("我知道了");
    const QString review = QStringLiteral("去复习");
    // Locked and banned come before all other checks, so neither scene, error nor mode can change
    // their text. They offer no way to review, since reviewing does not lift them.
    if (level == DegradeLevel::locked)
        return {QStringLiteral("账号受限"), QStringLiteral("账号已锁定，请完成身份核验后继续。"),
                ok, std::nullopt};
    if (level == DegradeLevel::banned)
        return {QStringLiteral("账号受限"), QStringLiteral("账号已封禁，请联系客服。"), ok,
                std::nullopt};
    // The banner looks at neither error nor mode, so it must be decided before both. It has a
    // single button.
    if (scene == RestrictionScene::banner)
        return {QStringLiteral("学习受限"),
                QStringLiteral("系统检测到学习行为异常，部分功能已受限。"
                               "前往复习模式完成到期任务可恢复学习能力。"),
                review, std::nullopt};
    const bool credits = error == ErrorType::InsufficientCreditsError;
    // In review mode the only button acknowledges the text, because an offer to go to review would
    // lead to where the learner already is.
    if (mode == LearningMode::review) {
        // Missing credits are checked ahead of the depth limit, so a learner with both gets the
        // text about credits.
        if (credits)
            return {QStringLiteral("积分不足"),
                    QStringLiteral("请仔细阅读并自行推导，认真复习可逐步恢复积分。"), ok,
                    std::nullopt};
        if (level == DegradeLevel::depthLimit)
            return {QStringLiteral("下钻受限"),
                    QStringLiteral("当前下钻功能受限，请先完成复习任务。"), ok, std::nullopt};
        return {QStringLiteral("操作受限"),
                QStringLiteral("当前操作暂时不可用，请继续完成复习任务。"), ok, std::nullopt};
    }
    if (credits)
        return {QStringLiteral("积分不足"),
                QStringLiteral("您的学习积分已不足以执行此操作。"
                               "前往复习模式完成到期任务可恢复积分。"),
                review, ok};
    // Both conditions are needed: at the same level a refused answer gets the general text below,
    // and so does a refused drill-down at any other level that reaches this point.
    if (scene == RestrictionScene::blockedDrillDown && level == DegradeLevel::depthLimit)
        return {QStringLiteral("探索受限"),
                QStringLiteral("当前下钻功能受限。前往复习模式完成到期任务可恢复探索能力。"),
                review, ok};
    // What is left in learn mode, whatever the error was. The primary button leads to review and
    // the secondary one only acknowledges.
    return {QStringLiteral("操作受限"),
            QStringLiteral("当前操作暂时不可用。前往复习模式完成到期任务可恢复学习能力。"), review,
            ok};
}

TEST(RestrictionCopyTest, EveryCombinationGetsItsText) {
    // The lists are written out by hand, so a new level, mode or scene is covered only once it is
    // added here and to the product at the end.
    const DegradeLevel levels[] = {DegradeLevel::normal,  DegradeLevel::priceUp,
                                   DegradeLevel::limited, DegradeLevel::depthLimit,
                                   DegradeLevel::locked,  DegradeLevel::banned};
    // The texts depend only on whether the error is the one about credits. Two other errors stand
    // for the rest and must give the same result as each other.
    const ErrorType errors[] = {ErrorType::InsufficientCreditsError,
                                ErrorType::RiskControlBlockedError, ErrorType::NotFoundError};
    const LearningMode modes[] = {LearningMode::learn, LearningMode::review};
    const RestrictionScene scenes[] = {RestrictionScene::banner, RestrictionScene::blockedDrillDown,
                                       RestrictionScene::blockedShowAnswer};
    // Counts the rounds of the loops, so that a list cut short or a round skipped is noticed even
    // when every comparison passes.
    int checked = 0;
    for (DegradeLevel level : levels)
        for (ErrorType error : errors)
            for (LearningMode mode : modes)
                for (RestrictionScene scene : scenes) {
                    SCOPED_TRACE(testing::Message()
                                 << "level " << int(level) << ", error " << int(error) << ", mode "
                                 << int(mode) << ", scene " << int(scene));
                    const RestrictionCopy copy =
                        learner::getRestrictionCopy(level, error, mode, scene);
                    const RestrictionCopy expected = expectedCopy(level, error, mode, scene);
                    // The fields are compared one by one, so a failure names the part of the text
                    // that differs, and the trace above gives the combination.
                    EXPECT_EQ(copy.title, expected.title);
                    EXPECT_EQ(copy.message, expected.message);
                    EXPECT_EQ(copy.primaryLabel, expected.primaryLabel);
                    EXPECT_EQ(copy.secondaryLabel, expected.secondaryLabel);
                    ++checked;
                }
    // Six levels, three errors, two modes and three scenes make 108 combinations.
    EXPECT_EQ(checked, 6 * 3 * 2 * 3);
}

TEST(RestrictionCopyTest, TheNamedCasesPickTheirTexts) {
    using learner::getRestrictionCopy;
    // The message is left out here because the test over all combinations compares it; these rows
    // pin down which text is chosen, by its title and buttons.
    struct Row {
        const char *name;
        RestrictionCopy copy;
        QString title;
        QString primary;
        std::optional<QString> secondary;
    };
    // Several rows differ in one input only and so show what decides. At the depth limit in learn
    // mode, the scene alone turns 探索受限 into 操作受限. In the last two rows the mode alone changes the
    // buttons, while the title about credits stays.
    const Row rows[] = {
        {"banned, even on the banner",
         getRestrictionCopy(DegradeLevel::banned, ErrorType::InsufficientCreditsError,
                            LearningMode::learn, RestrictionScene::banner),
         QStringLiteral("账号受限"), QStringLiteral("我知道了"), std::nullopt},
        {"normal, learn, not found, answer refused",
         getRestrictionCopy(DegradeLevel::normal, ErrorType::NotFoundError, LearningMode::learn,
                            RestrictionScene::blockedShowAnswer),
         QStringLiteral("操作受限"), QStringLiteral("去复习"), QStringLiteral("我知道了")},
        {"depth limit, learn, drill-down refused",
         getRestrictionCopy(DegradeLevel::depthLimit, ErrorType::RiskControlBlockedError,
                            LearningMode::learn, RestrictionScene::blockedDrillDown),
         QStringLiteral("探索受限"), QStringLiteral("去复习"), QStringLiteral("我知道了")},
        {"depth limit, learn, answer refused",
         getRestrictionCopy(DegradeLevel::depthLimit, ErrorType::RiskControlBlockedError,
                            LearningMode::learn, RestrictionScene::blockedShowAnswer),
         QStringLiteral("操作受限"), QStringLiteral("去复习"), QStringLiteral("我知道了")},
        {"no credits at depth limit, review",
         getRestrictionCopy(DegradeLevel::depthLimit, ErrorType::InsufficientCreditsError,
                            LearningMode::review, RestrictionScene::blockedDrillDown),
         QStringLiteral("积分不足"), QStringLiteral("我知道了"), std::nullopt},
        {"no credits at depth limit, learn",
         getRestrictionCopy(DegradeLevel::depthLimit, ErrorType::InsufficientCreditsError,
                            LearningMode::learn, RestrictionScene::blockedDrillDown),
         QStringLiteral("积分不足"), QStringLiteral("去复习"), QStringLiteral("我知道了")},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(row.copy.title, row.title);
        EXPECT_EQ(row.copy.primaryLabel, row.primary);
        // An absent secondary label is compared as well, so an extra button on a text that should
        // have one only would fail here.
        EXPECT_EQ(row.copy.secondaryLabel, row.secondary);
    }
}

}  // namespace
