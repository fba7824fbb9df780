/*
 * Checks what presentationReveal derives from a presentation state: which segments count and show,
 * and which edges, degrees, step groups, summaries, propositions and titles go with them. Apart
 * from the case without a flow, a test builds a small graph with RevealFlow, turns it into a state
 * with a chosen revealed count and compares the result with expected values, mostly held in rows
 * of a table. The tables name segments by their position in the flow's list, and RevealFlow::id
 * turns positions into ids just before comparing. Segments must therefore be added before they are
 * linked or looked up, and stay in place afterwards.
 */
#include "features/presentation/presentation_reveal.h"
#include "protocol/features/spectrum/development/development.h"
#include "services/node_editing/solution_flow/flow_graph.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

using presentation::presentationReveal;
using presentation_state::PresentationState;

// A flow written as a chain of named segments: each name a segment (its step key given per
// name), "m" a content-free merge. Edges follow `links` by position.
struct RevealFlow {
    // Copies of a RevealFlow share this one flow, so a change made through any copy shows in all
    // of them.
    std::shared_ptr<protocol::SolutionFlow> flow = std::make_shared<protocol::SolutionFlow>();

    // Appends to the end of the list, so the first call makes position 0, the next position 1;
    // link and id take these positions.
    std::shared_ptr<protocol::SolutionSegment> add(protocol::SolutionSegmentRole role,
                                                   std::optional<QString> stepKey = {}) {
        auto segment = std::make_shared<protocol::SolutionSegment>();
        segment->role = role;
        // Only a merge goes without content, which is what marks it as a mere joint between steps
        // in these flows.
        if (role != protocol::SolutionSegmentRole::merge)
            segment->outputDelta = QStringLiteral("[{\"insert\":\"x\\n\"}]");
        segment->stepKey = std::move(stepKey);
        flow->segments.append(segment);
        return segment;
    }
    // Both positions must already exist. The edge stores ids, not pointers, so a segment's id must
    // not change once it is linked.
    void link(int from, int to) {
        auto edge = std::make_shared<protocol::SolutionSegmentEdge>();
        edge->fromSegmentId = flow->segments[from]->id;
        edge->toSegmentId = flow->segments[to]->id;
        edge->edgeType = protocol::SolutionSegmentEdgeType::next;
        flow->edges.append(edge);
    }
    QUuid id(int at) const { return flow->segments[at]->id; }
    // Passes the count on unclamped, so that a row can try a negative count or one beyond the end.
    PresentationState state(int revealed) const {
        return PresentationState::initial(1).copyWith(
            {.currentFlow = flow, .revealedSegmentCount = revealed});
    }
};

// main a → main b → main c, a chain of three steps.
RevealFlow chainOfThree() {
    RevealFlow made;
    made.add(protocol::SolutionSegmentRole::main);
    made.add(protocol::SolutionSegmentRole::main);
    made.add(protocol::SolutionSegmentRole::main);
    made.link(0, 1);
    made.link(1, 2);
    return made;
}

TEST(PresentationRevealTest, NoFlowShowsNothing) {
    // A count of 4 without a flow must not leak into `shown`: with nothing to reveal, both numbers
    // are 0.
    const auto reveal =
        presentationReveal(PresentationState::initial(1).copyWith({.revealedSegmentCount = 4}));
    EXPECT_FALSE(reveal.flow);
    EXPECT_EQ(reveal.total, 0);
    EXPECT_EQ(reveal.shown, 0);
    EXPECT_TRUE(reveal.visibleSegments.isEmpty());
}

TEST(PresentationRevealTest, CountsAndVisibleSegmentsFollowTheReadingOrder) {
    // The merge between the first two steps joins them only: it is neither counted nor shown,
    // and its two edges become one.
    RevealFlow merged;
    // Position 1 is the merge, so the steps sit at 0, 2 and 3. The rows over this flow expect a
    // total of 3 and never list 1 as visible.
    merged.add(protocol::SolutionSegmentRole::main);
    merged.add(protocol::SolutionSegmentRole::merge);
    merged.add(protocol::SolutionSegmentRole::main);
    merged.add(protocol::SolutionSegmentRole::main);
    merged.link(0, 1);
    merged.link(1, 2);
    merged.link(2, 3);
    // Listed out of reading order: the reveal walks the graph, not the list.
    RevealFlow shuffled;
    // The links run 2 → 0 → 1, so the reading order starts with the segment listed last, and two
    // revealed steps are positions 2 and 0.
    shuffled.add(protocol::SolutionSegmentRole::main);
    shuffled.add(protocol::SolutionSegmentRole::main);
    shuffled.add(protocol::SolutionSegmentRole::main);
    shuffled.link(2, 0);
    shuffled.link(0, 1);

    const auto chain = chainOfThree();
    struct Row {
        const char *name;
        // A reference, so the flows have to outlive the rows; they are locals of the same test
        // declared before them.
        const RevealFlow &flow;
        int revealed;
        int total;
        int shown;
        std::vector<int> visible;  // positions in the flow's list
        int edges;
    };
    // `shown` is the revealed count clamped to 0..total: -2 gives 0 and 7 gives 3. A chain showing
    // n steps has n - 1 edges, so with all three steps of the merged flow shown its three links
    // count as 2.
    const Row rows[] = {
        {"none revealed", chain, 0, 3, 0, {}, 0},
        {"a negative count", chain, -2, 3, 0, {}, 0},
        {"two of three", chain, 2, 3, 2, {0, 1}, 1},
        {"beyond the segments", chain, 7, 3, 3, {0, 1, 2}, 2},
        {"merge collapsed, one shown", merged, 1, 3, 1, {0}, 0},
        {"merge collapsed, two shown", merged, 2, 3, 2, {0, 2}, 1},
        {"merge collapsed, all", merged, 4, 3, 3, {0, 2, 3}, 2},
        {"graph order", shuffled, 2, 3, 2, {2, 0}, 1},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        const auto reveal = presentationReveal(row.flow.state(row.revealed));
        EXPECT_EQ(reveal.total, row.total);
        EXPECT_EQ(reveal.shown, row.shown);
        // Compared as a list because the order of the visible segments matters; `visibleIds` is
        // checked as a set with the same members.
        QList<QUuid> expected;
        for (const int at : row.visible)
            expected.append(row.flow.id(at));
        QList<QUuid> actual;
        for (const auto &segment : reveal.visibleSegments)
            actual.append(segment->id);
        EXPECT_EQ(actual, expected);
        EXPECT_EQ(reveal.visibleIds, QSet<QUuid>(expected.cbegin(), expected.cend()));
        EXPECT_EQ(reveal.visibleEdges.size(), row.edges);
        // An edge that still ended at the collapsed merge would fail here, since the merge's id is
        // not among the visible ones.
        for (const auto &edge : reveal.visibleEdges) {
            EXPECT_TRUE(reveal.visibleIds.contains(edge->fromSegmentId));
            EXPECT_TRUE(reveal.visibleIds.contains(edge->toSegmentId));
        }
        // The order covers the whole flow whatever the revealed count, and leaves the merge out.
        EXPECT_EQ(reveal.order.size(), row.total);
    }
}

TEST(PresentationRevealTest, DegreesCountOnlyVisibleEdges) {
    // a → b, a → c, b → d, c → d: a fork joined again.
    RevealFlow fork;
    fork.add(protocol::SolutionSegmentRole::main, QStringLiteral("1"));
    fork.add(protocol::SolutionSegmentRole::branch, QStringLiteral("2"));
    fork.add(protocol::SolutionSegmentRole::branch, QStringLiteral("2"));
    fork.add(protocol::SolutionSegmentRole::main, QStringLiteral("3"));
    fork.link(0, 1);
    fork.link(0, 2);
    fork.link(1, 3);
    fork.link(2, 3);

    struct Row {
        int revealed;
        QHash<int, int> in;
        QHash<int, int> out;
    };
    // With three revealed, a already has two outgoing edges, but b and c have none because d is
    // still hidden. Revealing d gives it two incoming edges and b and c one outgoing edge each.
    const Row rows[] = {
        {1, {{0, 0}}, {{0, 0}}},
        {2, {{0, 0}, {1, 1}}, {{0, 1}, {1, 0}}},
        {3, {{0, 0}, {1, 1}, {2, 1}}, {{0, 2}, {1, 0}, {2, 0}}},
        {4, {{0, 0}, {1, 1}, {2, 1}, {3, 2}}, {{0, 2}, {1, 1}, {2, 1}, {3, 0}}},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.revealed);
        const auto reveal = presentationReveal(fork.state(row.revealed));
        // QHash equality compares keys as well as values, so a visible segment without edges must
        // have an entry of 0 and a hidden segment must have no entry.
        QHash<QUuid, int> in;
        QHash<QUuid, int> out;
        for (auto at = row.in.cbegin(); at != row.in.cend(); ++at)
            in.insert(fork.id(at.key()), at.value());
        for (auto at = row.out.cbegin(); at != row.out.cend(); ++at)
            out.insert(fork.id(at.key()), at.value());
        EXPECT_EQ(reveal.inDegrees, in);
        EXPECT_EQ(reveal.outDegrees, out);
    }
}

TEST(PresentationRevealTest, StepGroupsDecideWhichSummariesShow) {
    // Step "1" holds a and the parallel b; c's key is blank, so it is a step of its own under
    // its id; d has no key at all.
    RevealFlow flow;
    // The blanks around this key are trimmed away, which puts the segment in the same step as the
    // next one, whose key is plain "1".
    flow.add(protocol::SolutionSegmentRole::main, QStringLiteral(" 1 "));
    flow.add(protocol::SolutionSegmentRole::branch, QStringLiteral("1"));
    flow.add(protocol::SolutionSegmentRole::main, QStringLiteral("   "));
    flow.add(protocol::SolutionSegmentRole::main);
    flow.link(0, 2);
    flow.link(1, 2);
    flow.link(2, 3);
    // A step without a usable key is known by its segment's id. The text must have this form,
    // without braces, to equal the key the reveal makes.
    const QString cKey = flow.id(2).toString(QUuid::WithoutBraces);
    const QString dKey = flow.id(3).toString(QUuid::WithoutBraces);
    auto summary = [](const QString &key) {
        auto made = std::make_shared<protocol::SolutionStepSummary>();
        made->stepKey = key;
        return made;
    };
    flow.flow->stepSummaries = QList<std::shared_ptr<protocol::SolutionStepSummary>>{
        summary(QStringLiteral("1")), summary(cKey), summary(dKey),
        // Stored untrimmed: matched as stored, so it never shows.
        summary(QStringLiteral(" 1 "))};

    // Only two segments are revealed here, yet the groups of c and d are present: grouping looks
    // at the whole flow.
    const auto first = presentationReveal(flow.state(2));
    EXPECT_EQ(first.stepGroups.value(QStringLiteral("1")), (QList<QUuid>{flow.id(0), flow.id(1)}));
    EXPECT_EQ(first.stepGroups.value(cKey), QList<QUuid>{flow.id(2)});
    EXPECT_EQ(first.stepGroups.value(dKey), QList<QUuid>{flow.id(3)});
    EXPECT_EQ(first.stepGroups.size(), 3);

    struct Row {
        int revealed;
        QSet<QString> keys;
        QStringList summaries;
    };
    // With one revealed, step "1" shows a but not b, so it isn't complete and its summary stays
    // hidden; the second segment completes it. c and d are alone in their steps and complete them
    // at once.
    const Row rows[] = {
        {1, {}, {}},
        {2, {QStringLiteral("1")}, {QStringLiteral("1")}},
        {3, {QStringLiteral("1"), cKey}, {QStringLiteral("1"), cKey}},
        {4, {QStringLiteral("1"), cKey, dKey}, {QStringLiteral("1"), cKey, dKey}},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.revealed);
        const auto reveal = presentationReveal(flow.state(row.revealed));
        EXPECT_EQ(reveal.fullyRevealedKeys, row.keys);
        QStringList shown;
        for (const auto &entry : reveal.visibleSummaries)
            shown << entry->stepKey;
        EXPECT_EQ(shown, row.summaries);
    }
}

TEST(PresentationRevealTest, PropositionsAndTitlesFollowTheVisibleSegments) {
    auto flow = chainOfThree();
    auto proposition = [&](std::vector<int> linked) {
        auto made = std::make_shared<protocol::SolutionProposition>();
        for (const int at : linked)
            made->linkedSegmentIds.append(flow.id(at));
        return made;
    };
    // One visible link is enough: `onBoth` appears at two revealed, although its other segment is
    // still hidden. `onNone` has no link and never appears.
    const auto onFirst = proposition({0});
    const auto onLast = proposition({2});
    const auto onBoth = proposition({1, 2});
    const auto onNone = proposition({});
    flow.flow->propositionLedger =
        QList<std::shared_ptr<protocol::SolutionProposition>>{onFirst, onLast, onBoth, onNone};

    // Built from the whole flow, so a partial reveal has to give a segment the title it has when
    // everything is shown.
    const auto allTitles = node_editing::buildSolutionSegmentTitles(flow.flow);
    // value() returns an empty string for an unknown id, so a missing title could slip through the
    // comparison below without this check.
    ASSERT_EQ(allTitles.size(), 3);

    struct Row {
        int revealed;
        node_editing::PropositionLedger propositions;
        std::vector<int> titled;
    };
    // The ledger's order is kept, not the order of appearance: at three revealed `onLast` comes
    // before `onBoth`, which was already visible at two.
    const Row rows[] = {
        {0, {}, {}},
        {1, {onFirst}, {0}},
        {2, {onFirst, onBoth}, {0, 1}},
        {3, {onFirst, onLast, onBoth}, {0, 1, 2}},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.revealed);
        const auto reveal = presentationReveal(flow.state(row.revealed));
        EXPECT_EQ(reveal.visiblePropositions, row.propositions);
        QHash<QUuid, QString> titles;
        for (const int at : row.titled)
            titles.insert(flow.id(at), allTitles.value(flow.id(at)));
        EXPECT_EQ(reveal.titles, titles);
    }
}

}  // namespace
