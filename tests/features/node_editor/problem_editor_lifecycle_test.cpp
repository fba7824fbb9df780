// The problem editors of a node editor page: which editors are invalidated after problems go,
// which are spared, the final invalidation when the page goes; the reconciliation of tracked
// flows with the transaction's drafts; and the page's small rules (the clamped problem index of
// a pending focus, when a scroll position is reported).

#include "features/node_editor/editor/node_editor.h"
#include "features/node_editor/editor/problem_editor_lifecycle.h"
#include "node_edit_page_fixture.h"
#include "services/node_editing/solution_flow_scope.h"
#include "shared/authoring/sync/problem_id_mapping.h"
#include "shared/node_content/problem_editor.h"

namespace node_edit_page_test {
namespace {

using node_editor::ProblemEditorKeySet;
using node_editor::ProblemEditorLifecycle;
using node_editor::TrackedSolutionFlows;
using protocol::SolutionFlowScopeKind;

// The marker goes into two places, the flow's id (through idOf) and the step key of its only
// segment. A merged flow can therefore show separately whose id and whose content it has: content
// from "t1" under the id of "d1" means the tracked flow was written over the draft.
node_editing::SolutionFlowPtr flowOf(SolutionFlowScopeKind kind, const QString &scopeRef,
                                     const QString &marker) {
    auto flow = std::make_shared<protocol::SolutionFlow>();
    flow->id = idOf(marker);
    flow->scopeKind = kind;
    flow->scopeRefId = scopeRef;
    auto segment = std::make_shared<protocol::SolutionSegment>();
    segment->stepKey = marker;
    flow->segments.push_back(segment);
    return flow;
}

// "<scope ref>:<marker of its first segment>:<id marker>" per flow.
QStringList describe(const node_editing::SolutionFlowList &flows, const QStringList &idMarkers) {
    // An id that matches none of the given markers stays "?", so a caller has to list every marker
    // whose id may turn up. A flow "p1" with segment "t1" and the id made from "d1" reads
    // "p1:t1:d1".
    QStringList out;
    for (const auto &flow : flows) {
        QString id = QStringLiteral("?");
        for (const QString &marker : idMarkers)
            if (flow->id == idOf(marker))
                id = marker;
        // A flow without segments, or whose first segment has no step key, gets an empty middle
        // part. Both colons stay, so the three parts keep their places.
        out.push_back(flow->scopeRefId + ":" +
                      (flow->segments.isEmpty()
                           ? QString()
                           : flow->segments.first()->stepKey.value_or(QString())) +
                      ":" + id);
    }
    return out;
}

// Runs the three set operations on keys built from the same arguments. Keys are compared by value,
// so two separately built sets can be equal.
TEST(ProblemEditorKeys, SetsDiffsAndRetained) {
    const auto args = argsFor(nullptr);
    const auto a = problemNamed(QStringLiteral("甲"));
    const auto b = problemNamed(QStringLiteral("乙"));
    auto aAgain = problemNamed(QStringLiteral("甲"));  // another object, the same content
    // Three problems go in and two keys come out: aAgain is another object but has the identity of
    // a. The set keeps the order of first appearance, which is why keys[0] below belongs to 甲.
    const ProblemEditorKeySet keys =
        node_editor::buildProblemEditorInitArgsSet(args, {a, b, aAgain});
    ASSERT_EQ(keys.size(), 2) << "one key per identity";
    EXPECT_EQ(keys[0].identityKey(), idOf(QStringLiteral("甲")).toString(QUuid::WithoutBraces));
    const ProblemEditorKeySet onlyB = node_editor::buildProblemEditorInitArgsSet(args, {b});
    // The order of the arguments matters: the set that holds now comes first, the earlier one
    // second, and the result is what the earlier one had and the present one lacks. Here {乙}
    // against {甲, 乙} gives {甲}; swapped, as in the next check, nothing was removed.
    EXPECT_EQ(node_editor::diffRemovedProblemEditorInitArgs(onlyB, keys),
              ProblemEditorKeySet{keys[0]});
    EXPECT_TRUE(node_editor::diffRemovedProblemEditorInitArgs(keys, onlyB).isEmpty());
    // Of the remembered keys only those still live stay: {甲, 乙} against {乙} leaves {乙}.
    EXPECT_EQ(node_editor::retainLiveProblemEditorInitArgs(keys, onlyB), onlyB);
    // Other arguments make other keys, even for the same problem.
    EXPECT_EQ(node_editor::diffRemovedProblemEditorInitArgs(
                  node_editor::buildProblemEditorInitArgsSet(argsFor(nullptr), {a, b}), keys),
              keys);
}

// Each row gives the transaction's drafts, the tracked flows and the live problem ids, and expects
// the merged list in order. Drafts come first in their own order, and tracked flows without a
// draft follow them.
TEST(ProblemEditorKeys, ReconcilesTrackedFlowsWithTheDrafts) {
    const auto problem = SolutionFlowScopeKind::problem;
    const auto section = SolutionFlowScopeKind::section;
    struct Case {
        const char *name;
        node_editing::SolutionFlowList drafts;
        // Temporary ids that now stand for a problem saved under another id. A draft under such an
        // id is kept although the id is not among the live ones.
        QSet<QString> aliases;
        // Keyed by scope kind and scope reference joined with "::", as in "problem::p1".
        TrackedSolutionFlows tracked;
        // Problem ids only. A section's reference is not expected here, and section drafts stay
        // without it.
        QStringList live;
        QStringList expected;
    };
    // In the second row draft d1 and tracked flow t1 share the scope p1, and the result "p1:t1:d1"
    // has the tracked content under the draft's id. In the fourth row p2 is not live, so its draft
    // is dropped and its tracked flow t2 is not written either. In the alias row the tracked t1
    // does not replace d1, because "temp" itself is not live.
    const Case cases[] = {
        {"nothing tracked: copies of the drafts",
         {flowOf(problem, "p1", "d1"), flowOf(section, "n", "ds")},
         {},
         {},
         {"p1"},
         {"p1:d1:d1", "n:ds:ds"}},
        {"a live problem's flow replaces its draft, keeping the draft's id",
         {flowOf(problem, "p1", "d1")},
         {},
         {{"problem::p1", flowOf(problem, "p1", "t1")}},
         {"p1"},
         {"p1:t1:d1"}},
        {"a live problem without draft is appended",
         {flowOf(section, "n", "ds")},
         {},
         {{"problem::p2", flowOf(problem, "p2", "t2")}},
         {"p1", "p2"},
         {"n:ds:ds", "p2:t2:t2"}},
        {"a removed problem's draft is dropped",
         {flowOf(problem, "p1", "d1"), flowOf(problem, "p2", "d2")},
         {},
         {{"problem::p2", flowOf(problem, "p2", "t2")}},
         {"p1"},
         {"p1:d1:d1"}},
        {"a problem saved under a server id keeps its draft under the temporary id",
         {flowOf(problem, "temp", "d1")},
         {"temp"},
         {{"problem::temp", flowOf(problem, "temp", "t1")}},
         {"server"},
         {"temp:d1:d1"}},
        {"a section draft is never dropped",
         {flowOf(section, "p2", "ds")},
         {},
         {{"problem::p2", flowOf(problem, "p2", "t2")}},
         {},
         {"p2:ds:ds"}},
    };
    // Every marker used in the table is listed, so a "?" in a result means an id that came from
    // none of its flows.
    const QStringList markers{"d1", "d2", "ds", "t1", "t2"};
    for (const Case &row : cases) {
        const auto result = node_editor::reconcileTrackedProblemSolutionFlowDrafts(
            row.drafts, row.aliases, row.tracked, row.live);
        EXPECT_EQ(describe(result, markers), row.expected) << row.name;
        // This compares pointers, not content: even a flow taken over unchanged has to be a new
        // object, so that changing the result cannot change the transaction's own draft.
        for (const auto &flow : result)
            for (const auto &draft : row.drafts)
                EXPECT_NE(flow, draft) << row.name << ": copies, never the drafts themselves";
    }
}

TEST(NodeEditorRules, ClampProblemIndex) {
    struct Case {
        int count;
        std::optional<int> index;
        std::optional<int> clamped;
    };
    // No index stays no index, whatever the count. Otherwise the result lies between 0 and the
    // last problem: 5 of two problems becomes 1, and -2 becomes 0. With a count of zero or less
    // the result is 0, although no problem has that index.
    const Case cases[] = {
        {2, std::nullopt, std::nullopt},
        {0, std::nullopt, std::nullopt},
        {2, 5, 1},
        {0, 3, 0},
        {-1, 3, 0},
        {3, -2, 0},
        {3, 1, 1},
    };
    // The -99 only stands for "no index" in the failure message; no row uses it as a value.
    for (const Case &row : cases)
        EXPECT_EQ(node_editor::clampProblemIndex(row.count, row.index), row.clamped)
            << row.count << " " << row.index.value_or(-99);
    // The same rule with the count taken from the node: two problems and index 5 give 1.
    const auto node =
        nodeNamed(QStringLiteral("两题"), protocol::ServerNodeKind::problem,
                  {problemNamed(QStringLiteral("甲")), problemNamed(QStringLiteral("乙"))});
    EXPECT_EQ(node_editor::clampProblemIndexForNode(*node, 5), 1);
}

// A position is reported when it lies at least one pixel from the last reported one, or when at
// least 48 ms have passed since that report. Both are measured from the last report, not from the
// last call.
TEST(NodeEditorRules, ScrollReportsAtAPixelOr48Milliseconds) {
    struct Step {
        std::optional<double> pixels;
        std::int64_t atMs;
        bool reported;
    };
    struct Case {
        const char *name;
        std::vector<Step> steps;
    };
    // In the first row 0.9 at 47 ms is held back, and 0.95 at 48 ms goes out by time alone. In the
    // second, steps of 0.3 add up from 10.0 until 11.2 is 1.2 away; 10.2 then goes out because
    // moving back a whole pixel counts too. In the third, calls without a position leave 5.0 at 0
    // ms as the last report, so 5.5 is held back and 6.0 is sent.
    const Case cases[] = {
        {"10 ms apart, 0.2 px each: the 48 ms rule",
         {{0.0, 0, true},
          {0.2, 10, false},
          {0.4, 20, false},
          {0.6, 30, false},
          {0.8, 40, false},
          {0.9, 47, false},
          {1.0 - 0.05, 48, true},
          {1.1, 58, false}}},
        {"10 ms apart, 0.3 px each: the pixel rule",
         {{10.0, 0, true},
          {10.3, 10, false},
          {10.6, 20, false},
          {10.9, 30, false},
          {11.2, 40, true},
          {11.5, 50, false},
          {10.2, 60, true}}},
        {"no position: reported, nothing stored",
         {{5.0, 0, true},
          {std::nullopt, 10, true},
          {5.5, 20, false},
          {std::nullopt, 20, true},
          {6.0, 30, true}}},
    };
    for (const Case &row : cases) {
        // The throttle remembers its last report, so each row needs a new one and its steps have
        // to run in order.
        node_editor::ScrollReportThrottle throttle;
        int index = 0;
        for (const Step &step : row.steps)
            EXPECT_EQ(throttle.shouldReport(step.pixels, step.atMs), step.reported)
                << row.name << " step " << index++;
    }
    node_editor::ScrollReportThrottle throttle;
    EXPECT_TRUE(throttle.shouldReport(3.0, 0));
    EXPECT_FALSE(throttle.shouldReport(3.1, 1));
    // Without the reset, 3.1 at 2 ms would be held back like the call before it, being 0.1 px and
    // 2 ms from the report of 3.0.
    throttle.reset();
    EXPECT_TRUE(throttle.shouldReport(3.1, 2)) << "renewing forgets the last report";
}

// Three problems opened in their editors; each editor's statement controller tells whether it
// was built again.
class ProblemEditorLifecycleTest : public NodeEditPageFixture {
protected:
    // Opens editors for four problems although the node holds only three. The fourth, 丁, lets a
    // test touch an editor whose problem is not on the page.
    void SetUp() override {
        NodeEditPageFixture::SetUp();
        problems = {problemNamed(QStringLiteral("甲")), problemNamed(QStringLiteral("乙")),
                    problemNamed(QStringLiteral("丙")), problemNamed(QStringLiteral("丁"))};
        node = nodeNamed(QStringLiteral("题型"), protocol::ServerNodeKind::problem,
                         {problems[0], problems[1], problems[2]});
        args = argsFor(node);
        contentWatch = root->listen(node_content::editContentProvider(args), [](auto *, auto &) {});
        ASSERT_TRUE(test_support::waitUntil(
            [&] { return root->read(node_content::editContentProvider(args)).hasData(); }));
        transaction = std::make_shared<node_editing::NodeEditTransaction>();
        for (const auto &problem : problems) {
            // keys, problems and controllers share their indexes, and the lists that rebuilt()
            // returns follow the same order.
            const node_content::ProblemEditorInitArgs key(args, problem);
            keys.push_back(key);
            editorWatches.push_back(
                root->listen(node_content::problemEditorProvider(key), [](auto *, auto &) {}));
        }
        // All four editors must have loaded before their controllers are noted; an editor still
        // loading would be noted as null and later look rebuilt.
        ASSERT_TRUE(test_support::waitUntil([&] {
            for (const auto &key : keys)
                if (!root->read(node_content::problemEditorProvider(key)).hasData())
                    return false;
            return true;
        }));
        controllers = currentControllers();
    }

    // An editor without a value gives a null entry instead of being left out, so the positions
    // still match keys.
    QList<rich_text::Controller *> currentControllers() {
        QList<rich_text::Controller *> list;
        for (const auto &key : keys) {
            const auto &value = root->read(node_content::problemEditorProvider(key));
            list.push_back(value.hasValue() ? value.value()->controller.get() : nullptr);
        }
        return list;
    }
    // For each problem: whether its editor was built again.
    QList<bool> rebuilt() {
        // Pending events run first, so that a cleanup scheduled for after the frame has happened.
        // Waiting alone would end at once, because the old editors still have their data.
        test_support::drainEvents();
        EXPECT_TRUE(test_support::waitUntil([&] {
            for (const auto &key : keys)
                if (!root->read(node_content::problemEditorProvider(key)).hasData())
                    return false;
            return true;
        }));
        const auto now = currentControllers();
        QList<bool> changed;
        // An editor that was invalidated and built again has another controller object, so
        // comparing addresses is enough.
        for (qsizetype at = 0; at < now.size(); ++at)
            changed.push_back(now[at] != controllers[at]);
        // The noted controllers move on with each call, so a call reports only what was rebuilt
        // since the one before it.
        controllers = now;
        return changed;
    }

    QList<std::shared_ptr<protocol::Problem>> problems;
    std::shared_ptr<protocol::ServerNode> node;
    node_editing::ContentInitArgsPtr args;
    std::shared_ptr<node_editing::NodeEditTransaction> transaction;
    QList<node_content::ProblemEditorInitArgs> keys;
    std::vector<state::Subscription> editorWatches;
    state::Subscription contentWatch;
    // The controllers as last noted, by SetUp or by rebuilt(). They are used for comparing
    // addresses only, since an invalidated editor may have taken its controller with it.
    QList<rich_text::Controller *> controllers;
};

// One lifecycle goes through four frames, and each part starts from the live set the part before
// it left behind.
TEST_F(ProblemEditorLifecycleTest, EditorsOfProblemsThatWentAreInvalidatedAfterTheFrame) {
    ProblemEditorLifecycle lifecycle(root, args, transaction,
                                     {problems[0], problems[1], problems[2]});
    EXPECT_EQ(lifecycle.liveKeys().size(), 3);

    // The second of three goes.
    lifecycle.syncLiveProblems({problems[0], problems[2]});
    // Losing a problem only schedules the cleanup. The editors are untouched until rebuilt() lets
    // the events run, after which the key of 乙 is forgotten as well.
    EXPECT_TRUE(lifecycle.cleanupScheduled());
    EXPECT_EQ(currentControllers(), controllers) << "nothing before the frame";
    EXPECT_EQ(rebuilt(), (QList<bool>{false, true, false, false}));
    EXPECT_EQ(lifecycle.rememberedKeys(), (ProblemEditorKeySet{keys[0], keys[2]}));

    // Gone and back (another object, the same content) within one frame: spared.
    lifecycle.syncLiveProblems({problems[0]});
    // The returning 丙 is a new object, but its key equals the one just queued, so it is live again
    // by the time the cleanup runs.
    lifecycle.syncLiveProblems({problems[0], problemNamed(QStringLiteral("丙"))});
    EXPECT_EQ(rebuilt(), (QList<bool>{false, false, false, false}));

    // The snapshot builder reads the editor of a problem that is not live.
    lifecycle.registerProblemEditorProviderAccess(keys[3]);
    // Reading a live problem's editor must not cost it its state: only 丁, which is not live, is
    // rebuilt.
    lifecycle.registerProblemEditorProviderAccess(keys[0]);
    EXPECT_EQ(rebuilt(), (QList<bool>{false, false, false, true}));

    // Several losses in one frame: one cleanup.
    lifecycle.syncLiveProblems({});
    lifecycle.registerProblemEditorProviderAccess(keys[3]);
    EXPECT_TRUE(lifecycle.cleanupScheduled());
    // The three are 甲 and 丙, which were still live, and 丁, which was read again. 乙 was cleaned up
    // in the first part and is not queued twice, so its entry below is false.
    EXPECT_EQ(lifecycle.pendingCleanupKeys().size(), 3);
    EXPECT_EQ(rebuilt(), (QList<bool>{true, false, true, true}));
    EXPECT_FALSE(lifecycle.cleanupScheduled());
}

// Disposal defers its work until after the frame, and the lifecycle object is destroyed before
// that. The invalidation and the callback must therefore not depend on the object.
TEST_F(ProblemEditorLifecycleTest, ThePageGoingInvalidatesEveryEditorItTouchedAndItsContent) {
    bool after = false;
    {
        ProblemEditorLifecycle lifecycle(root, args, transaction, {problems[0], problems[1]});
        // 丙 is not live here and is known only through this access, yet it is invalidated at the
        // end with the two live ones. 丁 was never touched by this lifecycle and keeps its editor.
        lifecycle.registerProblemEditorProviderAccess(keys[2]);
        // Changes the loaded content without saving it, so that the last check can tell content
        // loaded again from content that was merely kept.
        root->notifier(node_content::editContentProvider(args))
            .updateNodeTags({QStringLiteral("模块:函数")});
        lifecycle.dispose([&] { after = true; });
        lifecycle.syncLiveProblems({});
        EXPECT_TRUE(lifecycle.pendingCleanupKeys().isEmpty()) << "nothing is queued once gone";
    }
    // The block has ended and the lifecycle is gone, but no events have run, so the callback is
    // still waiting. The events run inside rebuilt() on the next line.
    EXPECT_FALSE(after);
    EXPECT_EQ(rebuilt(), (QList<bool>{true, true, true, false}));
    EXPECT_TRUE(after);
    ASSERT_TRUE(test_support::waitUntil(
        [&] { return root->read(node_content::editContentProvider(args)).hasData(); }));
    EXPECT_FALSE(root->read(node_content::editContentProvider(args)).value()->node->tags)
        << "the unsaved tags went with the content";
}

// The first problem is reachable under two ids here, "temp-1" and its saved id, and flows are
// tracked under both. The draft under the temporary id has to survive each commit with its own
// content.
TEST_F(ProblemEditorLifecycleTest, CommitsTrackedFlowsOverTheDraftsWithAliases) {
    ProblemEditorLifecycle lifecycle(root, args, transaction,
                                     {problems[0], problems[1], problems[2]});
    const QString first = idOf(QStringLiteral("甲")).toString(QUuid::WithoutBraces);
    const QString second = idOf(QStringLiteral("乙")).toString(QUuid::WithoutBraces);
    // A draft made before the first problem was synced, under its temporary id.
    transaction->setSolutionFlowDrafts({flowOf(SolutionFlowScopeKind::problem, "temp-1", "d1"),
                                        flowOf(SolutionFlowScopeKind::problem, second, "d2")});
    // Makes "temp-1" an alias of 甲. Without the mapping its draft would belong to no live problem
    // and be dropped like that of a removed one.
    root->notifier(authoring::problemIdMappingProvider)
        .replace({{QStringLiteral("temp-1"), idOf(QStringLiteral("甲"))}});
    const auto mappingWatch =
        root->listen(authoring::problemIdMappingProvider, [](auto *, auto &) {});

    lifecycle.commitAdditionalSolutionFlowDrafts({});
    EXPECT_EQ(describe(transaction->solutionFlowDrafts(), {"d1", "d2"}),
              (QStringList{"temp-1:d1:d1", second + ":d2:d2"}))
        << "nothing tracked: nothing changes";

    lifecycle.updateSolutionFlowDraft(QStringLiteral("temp-1"),
                                      flowOf(SolutionFlowScopeKind::problem, "temp-1", "t0"));
    lifecycle.updateSolutionFlowDraft(second, flowOf(SolutionFlowScopeKind::problem, second, "t2"));
    // Tracks a flow for the saved id of 甲, which has no draft of its own. The commit appends it
    // instead of merging it into the draft under "temp-1".
    lifecycle.updateSolutionFlowDraft(first, flowOf(SolutionFlowScopeKind::problem, first, "t1"));
    // Three outcomes in one commit: "temp-1" keeps draft d1, the flow of 乙 takes the content t2
    // under the draft's id d2, and t1 is appended with its own id.
    lifecycle.commitAdditionalSolutionFlowDrafts({});
    EXPECT_EQ(describe(transaction->solutionFlowDrafts(), {"d1", "d2", "t1"}),
              (QStringList{"temp-1:d1:d1", second + ":t2:d2", first + ":t1:t1"}));

    // The second problem is removed; a later commit drops its flow, and forgetting a scope
    // stops writing it.
    root->notifier(node_content::editContentProvider(args)).removeProblemAt(1);
    // A null flow ends the tracking of that scope but does not delete what was committed before,
    // so t1 stays among the drafts. 乙 is dropped because the content no longer has it; the
    // lifecycle was not told through syncLiveProblems.
    lifecycle.updateSolutionFlowDraft(first, nullptr);
    lifecycle.commitAdditionalSolutionFlowDrafts({});
    EXPECT_EQ(describe(transaction->solutionFlowDrafts(), {"d1", "t1"}),
              (QStringList{"temp-1:d1:d1", first + ":t1:t1"}));
    // The flows under "temp-1" and 乙 are left. Dropping the draft of a removed problem does not
    // end the tracking of its flow.
    EXPECT_EQ(lifecycle.trackedFlows().size(), 2);
}

}  // namespace
}  // namespace node_edit_page_test
