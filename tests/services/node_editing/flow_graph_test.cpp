/*
 * Pins the behaviour of the flow graph functions: indexing segments and edges, removing merge
 * segments that carry no content, sorting, titling and reading delta text. Most tests run a table
 * of rows, each with a small flow from the fixture and the names expected back, and put the row's
 * description into the failure message. The collapse is tested first by itself; sorting and
 * titling are then given flows that still hold removable merges and must leave them out. One test
 * repeats the main calls, validation included, on a very long chain.
 */
#include "services/node_editing/flow_fixture.h"
#include "services/node_editing/solution_flow/flow_graph.h"
#include "services/node_editing/solution_flow/solution_delta_text.h"
#include "services/node_editing/solution_flow/solution_flow_validation.h"
#include "support/qt_printers.h"

#include <gtest/gtest.h>

using namespace node_editing;
using namespace flow_fixture;

namespace {

QString titleOf(const QHash<QUuid, QString> &titles, const QString &name) {
    return titles.value(idOf(name), QStringLiteral("<none>"));
}

}  // namespace

TEST(FlowGraph, KeepsUsableEdgesOncePerEndsAndIndexesThem) {
    // The second A is another record with the same id, so nodeIds must list that id once, at its
    // first place.
    const QList<SegmentPtr> segments{logical("A"), logical("B"), logical("A")};
    // X has no segment, so the two edges touching it go. The second A to B goes too, because type
    // is not part of an edge's identity. The loop on B and the way back from B to A are pairs of
    // their own and stay.
    const QList<EdgePtr> edges{edge("A", "B"),
                               edge("A", "X"),
                               edge("X", "B"),
                               edge("A", "B", EdgeType::branch),
                               edge("B", "B", EdgeType::merge),
                               edge("B", "A")};

    const auto graph = buildFlowGraph(segments, edges);

    EXPECT_EQ(graph.nodeIds, (QList<QUuid>{idOf("A"), idOf("B")}));
    EXPECT_EQ(edgeNames(graph.edges), (QStringList{"A->B:next", "B->B:merge", "B->A:next"}))
        << "unknown ends skipped, the first of two edges with one pair of ends wins";
    EXPECT_EQ(graph.edges[0], edges[0]) << "the records themselves";
    // Degrees stand in the order of nodeIds. A has one edge in, from B; B has two, from A and from
    // itself. The loop counts once in each direction, which also gives B two edges out.
    EXPECT_EQ(graph.inDegree, (std::vector<int>{1, 2}));
    EXPECT_EQ(graph.outDegree, (std::vector<int>{1, 2}));
    EXPECT_EQ(edgeNames(graph.outgoingOf(idOf("B"))), (QStringList{"B->B:merge", "B->A:next"}));
    EXPECT_EQ(edgeNames(graph.incomingOf(idOf("B"))), (QStringList{"A->B:next", "B->B:merge"}));
    // Asking about an unknown id is allowed and gives zero or an empty list, so callers need no
    // contains() check first.
    EXPECT_EQ(graph.inDegreeOf(idOf("X")), 0);
    EXPECT_TRUE(graph.outgoingOf(idOf("X")).isEmpty());
    EXPECT_FALSE(graph.contains(idOf("X")));
}

TEST(FlowGraph, MergeSegmentsWithoutContentAreTopologyOnly) {
    // In a raw string the \n stays a backslash and an n, which the JSON parser turns into the line
    // feed. A real line feed inside a JSON string would make the text invalid.
    const auto formula = QStringLiteral(R"([{"insert":{"formula":"x^2"}},{"insert":"\n"}])");
    struct Row {
        const char *what;
        std::function<void(protocol::SolutionSegment &)> change;
        bool removed;
    };
    // The rows fix where content begins. White space, operations that insert nothing and empty
    // lists leave a merge removable. Text that is not blank but cannot be read as a list of
    // operations, such as 42 or ["x"], counts as content, so unreadable data keeps its segment
    // instead of vanishing with it.
    const Row rows[] = {
        {"nothing at all", [](auto &) {}, true},
        {"a formula embed", [&](auto &s) { s.derivationDelta = formula; }, false},
        {"a proposition id", [](auto &s) { s.propositionIds = QList<QUuid>{idOf("P")}; }, false},
        {"an empty proposition list", [](auto &s) { s.propositionIds = QList<QUuid>{}; }, true},
        {"a match claim",
         [](auto &s) { s.matchClaims.append(std::make_shared<protocol::SolutionMatchClaim>()); },
         false},
        {"a narrative with text",
         [](auto &s) { s.narrativeDelta = QStringLiteral(R"([{"insert":"因为\n"}])"); }, false},
        {"plain text that is no JSON",
         [](auto &s) { s.currentConditionsDelta = QStringLiteral("已知 a>0"); }, false},
        {"a JSON number", [](auto &s) { s.outputDelta = QStringLiteral("42"); }, false},
        {"an operation that is no object",
         [](auto &s) { s.outputDelta = QStringLiteral(R"(["x"])"); }, false},
        {"line feeds", [](auto &s) { s.outputDelta = QStringLiteral(R"([{"insert":"\n\n"}])"); },
         true},
        {"spaces around line feeds",
         [](auto &s) { s.derivationDelta = QStringLiteral(R"([{"insert":"  \n \t"}])"); }, true},
        {"retains, deletes and a null insert",
         [](auto &s) {
             // Retain and delete insert no text and the null insert adds none, so three operations
             // together still amount to no content.
             s.narrativeDelta = QStringLiteral(R"([{"retain":3},{"delete":1},{"insert":null}])");
         },
         true},
        {"an empty list", [](auto &s) { s.currentConditionsDelta = QStringLiteral(" [] "); }, true},
        {"an object with an empty ops list",
         [](auto &s) { s.outputDelta = QStringLiteral(R"({"ops":[]})"); }, true},
        {"blank text", [](auto &s) { s.outputDelta = QStringLiteral("  \n "); }, true},
        {"an object whose ops is no list",
         [](auto &s) { s.outputDelta = QStringLiteral(R"({"ops":{}})"); }, false},
        {"the main role", [](auto &s) { s.role = protocol::SolutionSegmentRole::main; }, false},
        {"a narrative type and no step key",
         [](auto &s) {
             // Type and step key have no say in the decision: a bare merge is removed even when it
             // is a narrative without a step.
             s.type = protocol::SolutionSegmentType::narrative;
             s.stepKey.reset();
         },
         true},
    };
    for (const auto &row : rows) {
        // Each row changes a fresh merge, so nothing set by one row reaches the next.
        auto segment = merge("M");
        row.change(*segment);
        EXPECT_EQ(isTopologyOnlyMergeSegment(*segment), row.removed) << row.what;

        // The predicate and the collapse have to agree, so the same segment is also placed between
        // A and B and looked for afterwards. The lookup by name works because no row changes the
        // id.
        const auto collapsed = collapseTopologyOnlyMergeSegments(
            flow({logical("A"), segment, logical("B")}, chain({"A>M", "M>B"})));
        EXPECT_EQ(segmentNames(collapsed->segments).contains("M"), !row.removed) << row.what;
    }
}

TEST(FlowGraph, CollapseJoinsTheNeighboursOfRemovedMerges) {
    struct Row {
        const char *what;
        QList<SegmentPtr> segments;
        QList<EdgePtr> edges;
        QStringList segmentsAfter;
        QStringList edgesAfter;
    };
    // A joining edge gets type next whatever the removed edges had: merge into M and branch out of
    // M become A->B:next. Surviving edges come first in their old order and the joins follow,
    // source by source, as in A->B, A->D, C->B, C->D. A join from a segment to itself is left out,
    // so the cycle A, M, A ends without edges. Where M1 and M2 point at each other, the walk has
    // to remember what it has visited, or it would not end.
    const Row rows[] = {
        {"A, M, B",
         {logical("A"), merge("M"), logical("B")},
         {edge("A", "M", EdgeType::merge), edge("M", "B", EdgeType::branch)},
         {"A", "B"},
         {"A->B:next"}},
        {"two merges in a chain",
         {logical("A"), merge("M1"), merge("M2"), logical("B")},
         chain({"A>M1", "M1>M2", "M2>B"}),
         {"A", "B"},
         {"A->B:next"}},
        {"a cycle through the merge", {logical("A"), merge("M")}, chain({"A>M", "M>A"}), {"A"}, {}},
        {"two sources by two targets",
         {logical("A"), logical("C"), merge("M"), logical("B"), logical("D")},
         chain({"A>M", "C>M", "M>B", "M>D"}),
         {"A", "C", "B", "D"},
         {"A->B:next", "A->D:next", "C->B:next", "C->D:next"}},
        {"a bridge repeating an edge keeps the edge and its type",
         {logical("A"), merge("M"), logical("B")},
         {edge("A", "B", EdgeType::branch), edge("A", "M"), edge("M", "B")},
         {"A", "B"},
         {"A->B:branch"}},
        {"self-loops, unknown ends and repeats leave once something is removed",
         {logical("A"), merge("M"), logical("B"), logical("C")},
         {edge("A", "A"), edge("A", "X"), edge("B", "C", EdgeType::merge), edge("B", "C"),
          edge("A", "M"), edge("M", "B")},
         {"A", "B", "C"},
         {"B->C:merge", "A->B:next"}},
        {"a removed merge without neighbours", {logical("A"), merge("M")}, {}, {"A"}, {}},
        {"a cycle among removed merges",
         {logical("A"), merge("M1"), merge("M2"), logical("B")},
         chain({"A>M1", "M1>M2", "M2>M1", "M2>B"}),
         {"A", "B"},
         {"A->B:next"}},
    };
    for (const auto &row : rows) {
        const auto given = flow(row.segments, row.edges);
        // The flow holds its records by shared pointer, so an edit made through the result could
        // reach the input as well. Comparing the serialized form before and after catches that,
        // which comparing pointers would not.
        const auto before = given->toJson();
        const auto collapsed = collapseTopologyOnlyMergeSegments(given);
        EXPECT_EQ(segmentNames(collapsed->segments), row.segmentsAfter) << row.what;
        EXPECT_EQ(edgeNames(collapsed->edges), row.edgesAfter) << row.what;
        EXPECT_EQ(given->toJson(), before) << row.what << ": the given flow is not changed";
        EXPECT_EQ(collapsed->id, given->id) << row.what;
        EXPECT_EQ(collapsed->scopeRefId, given->scopeRefId) << row.what;
    }
}

TEST(FlowGraph, CollapseWithoutRemovalGivesTheVeryFlowBack) {
    const auto given = flow({logical("A"), logical("B")},
                            {edge("A", "B"), edge("A", "B", EdgeType::merge), edge("B", "B")});
    // With nothing to remove the same pointer comes back, and the repeated edge and the loop on B
    // stay. Such edges are cleaned out only together with a removal, so callers cannot count on
    // the collapse to tidy a flow.
    EXPECT_EQ(collapseTopologyOnlyMergeSegments(given), given);
    EXPECT_EQ(given->edges.size(), 3);
}

TEST(FlowGraph, CollapseMovesKeepsOrDropsTheSummariesOfRemovedSteps) {
    struct Row {
        const char *what;
        QList<SegmentPtr> segments;
        QList<EdgePtr> edges;
        QList<SummaryPtr> summaries;
        // Each row passes a present list, so "absent" here means the collapse ended with no
        // summaries and cleared the list itself, not that it left an empty one.
        QStringList after;
    };
    // A summary follows its step downstream when the step's segment is removed. With edges M>B
    // then M>C but segments listed A, C, M, B, the target is C, as list order decides. A target's
    // own summary wins over one that moves in, and of two that move to the same step the first
    // stays. When M1 and M2 share key "m" and lead to B and C, the later one sets the target, so x
    // lands on C; if M2 leads nowhere, the target B from M1 stands.
    const Row rows[] = {
        {"a kept step keeps its summaries, repeats included",
         {logical("A"), merge("M"), logical("B")},
         chain({"A>M", "M>B"}),
         {summary("A", "1"), summary("A", "2")},
         {"A=1", "A=2"}},
        {"moved to the step of the first target",
         {logical("A"), merge("M"), logical("B")},
         chain({"A>M", "M>B"}),
         {summary("M", "m")},
         {"B=m"}},
        {"the first target in kept order, not in edge order",
         {logical("A"), logical("C"), merge("M"), logical("B")},
         chain({"A>M", "M>B", "M>C"}),
         {summary("M", "m")},
         {"C=m"}},
        {"dropped where the target step has its own",
         {logical("A"), merge("M"), logical("B")},
         chain({"A>M", "M>B"}),
         {summary("M", "m"), summary("B", "b")},
         {"B=b"}},
        {"dropped where another summary moved first",
         {logical("A"), merge("M1"), merge("M2"), logical("B")},
         chain({"A>M1", "A>M2", "M1>B", "M2>B"}),
         {summary("M1", "1"), summary("M2", "2")},
         {"B=1"}},
        {"the last removed segment of a step with targets decides",
         {logical("A"), merge("M1", QStringLiteral("m")), merge("M2", QStringLiteral("m")),
          logical("B"), logical("C")},
         chain({"A>M1", "M1>B", "A>M2", "M2>C"}),
         {summary("m", "x")},
         {"C=x"}},
        {"a removed segment without targets leaves the entry",
         {logical("A"), merge("M1", QStringLiteral("m")), merge("M2", QStringLiteral("m")),
          logical("B")},
         chain({"A>M1", "M1>B", "A>M2"}),
         {summary("m", "x")},
         {"B=x"}},
        {"dropped without a downstream step",
         {logical("A"), merge("M")},
         chain({"A>M"}),
         {summary("M", "m")},
         {"absent"}},
        {"an unknown step's summary is dropped",
         {logical("A"), merge("M"), logical("B")},
         chain({"A>M", "M>B"}),
         {summary("Q", "q"), summary("A", "a")},
         {"A=a"}},
        {"absent when none remains",
         {logical("A"), merge("M"), logical("B")},
         chain({"A>M", "M>B"}),
         {summary("Z")},
         {"absent"}},
    };
    for (const auto &row : rows) {
        const auto collapsed =
            collapseTopologyOnlyMergeSegments(flow(row.segments, row.edges, row.summaries));
        EXPECT_EQ(summaryNames(collapsed), row.after) << row.what;
    }
}

namespace {

// A, then `count` merges of step key "m", then B, in one line. Narrated merges are kept by the
// collapse; bare ones are removed.
FlowPtr longMergeChain(int count, bool narrated) {
    QList<SegmentPtr> segments{logical("A")};
    QList<EdgePtr> edges;
    auto previous = idOf("A");
    for (int i = 0; i < count; ++i) {
        // The id is the one the new record brings, not one from idOf, so the shared name table
        // does not grow with the chain and such a segment would print as a UUID.
        auto segment = std::make_shared<protocol::SolutionSegment>();
        segment->role = protocol::SolutionSegmentRole::merge;
        segment->stepKey = QStringLiteral("m");
        if (narrated) {
            // A proposition keeps it without a delta to read; the text is not JSON, read at once.
            segment->type = protocol::SolutionSegmentType::narrative;
            segment->propositionIds = QList<QUuid>{idOf("P")};
            segment->narrativeDelta = QStringLiteral("因为");
        }
        auto link = std::make_shared<protocol::SolutionSegmentEdge>();
        link->fromSegmentId = previous;
        link->toSegmentId = segment->id;
        // The id must be read before the next line moves the pointer into the list and leaves
        // segment null.
        previous = segment->id;
        segments.append(std::move(segment));
        edges.append(std::move(link));
    }
    segments.append(logical("B"));
    // The helper supplies the end at B, and the start is then set to the last merge. For a count
    // of zero previous is still A, so the edge simply joins A and B.
    auto last = edge("A", "B");
    last->fromSegmentId = previous;
    edges.append(last);
    return flow(segments, edges, QList<SummaryPtr>{summary("m", "x")});
}

// The segments the warnings name; a warning about the whole flow shows as "<flow>".
QSet<QString> warnedSegments(const QList<app::ValidationIssue> &warnings) {
    // A set folds several warnings on one segment into one name, so the tests depend on which
    // segments are warned about and not on how many warnings each one gets.
    QSet<QString> names;
    for (const auto &warning : warnings)
        names.insert(warning.location.segmentId ? nameOf(*warning.location.segmentId)
                                                : QStringLiteral("<flow>"));
    return names;
}

}  // namespace

TEST(FlowGraph, CollapseOfALongMergeChainNeedsNoDeepStack) {
    // 100,000 removed merges between A and B: recursion would overflow here.
    constexpr int count = 100'000;
    // The uncollapsed flow goes to sorting, titling and validation below as well, so each of them
    // has to cope with the long chain and leave the merges out.
    const auto given = longMergeChain(count, false);

    const auto collapsed = collapseTopologyOnlyMergeSegments(given);

    EXPECT_EQ(segmentNames(collapsed->segments), (QStringList{"A", "B"}));
    EXPECT_EQ(edgeNames(collapsed->edges), (QStringList{"A->B:next"}));
    EXPECT_EQ(summaryNames(collapsed), (QStringList{"B=x"}));
    EXPECT_EQ(segmentNames(topologicalSortSegments(given)), (QStringList{"A", "B"}));
    const auto titles = buildSolutionSegmentTitles(given);
    // The removed merges use up no step number: A is the first step and B the second, however many
    // stood between them.
    EXPECT_EQ(titleOf(titles, "B"), QStringLiteral("第2步"));
    EXPECT_EQ(warnedSegments(validateSolutionFlowWithContext(given, std::nullopt).warnings),
              (QSet<QString>{"A", "B"}));

    // Kept, the merges are walked by every check: the start, the end, the reach both ways, the
    // cycle test and the step titles. Only the two empty logical steps are short of anything.
    const auto kept = longMergeChain(count, true);
    // A and B add two to the merges, so 100,002 segments must survive both the collapse and the
    // sort.
    EXPECT_EQ(collapseTopologyOnlyMergeSegments(kept)->segments.size(), count + 2);
    EXPECT_EQ(topologicalSortSegments(kept).size(), count + 2);
    EXPECT_EQ(warnedSegments(validateSolutionFlowWithContext(kept, std::nullopt).warnings),
              (QSet<QString>{"A", "B"}));
}

TEST(FlowGraph, SortOrdersByLongestDepthThenListPlace) {
    struct Row {
        const char *what;
        QList<SegmentPtr> segments;
        QList<EdgePtr> edges;
        QStringList order;
    };
    // Depth is the longest path from a start: with A>B, B>C and A>C, C sits at depth two although
    // A reaches it directly, so the order is A, B, C even when the list runs C, B, A. Equal depths
    // fall back to list place, which is why the two diamonds differ. X, Y and Z cannot be reached
    // from A, so they follow B in list order. The pure cycle has no start at all, and its row pins
    // C, A, B, which is not list order.
    const Row rows[] = {
        {"a pure cycle",
         {logical("A"), logical("B"), logical("C")},
         chain({"A>B", "B>C", "C>A"}),
         {"C", "A", "B"}},
        {"a diamond, B listed first",
         {logical("A"), logical("B"), logical("C"), logical("D")},
         chain({"A>B", "A>C", "B>D", "C>D"}),
         {"A", "B", "C", "D"}},
        {"a diamond, C listed first",
         {logical("A"), logical("C"), logical("B"), logical("D")},
         chain({"A>B", "A>C", "B>D", "C>D"}),
         {"A", "C", "B", "D"}},
        {"the long path wins",
         {logical("C"), logical("B"), logical("A")},
         chain({"A>B", "B>C", "A>C"}),
         {"A", "B", "C"}},
        {"unreachable segments come last, one level each",
         {logical("X"), logical("A"), logical("Y"), logical("B"), logical("Z")},
         chain({"A>B", "X>Y", "Y>X", "Z>Z"}),
         {"A", "B", "X", "Y", "Z"}},
        {"no edges keeps the list", {logical("B"), logical("A")}, {}, {"B", "A"}},
        {"removed merges are not sorted",
         {logical("A"), merge("M"), logical("B")},
         chain({"A>M", "M>B"}),
         {"A", "B"}},
    };
    for (const auto &row : rows)
        EXPECT_EQ(segmentNames(topologicalSortSegments(flow(row.segments, row.edges))), row.order)
            << row.what;

    // A single segment must come back as the same record, not as a copy.
    const auto single = flow({logical("A")});
    const auto sorted = topologicalSortSegments(single);
    // An assertion that stops the test, because sorted[0] below needs an element.
    ASSERT_EQ(sorted.size(), 1);
    EXPECT_EQ(sorted[0], single->segments[0]);
}

TEST(FlowGraph, TitlesNumberStepsBranchesNarrativesAndTheStemHead) {
    struct Row {
        const char *what;
        FlowPtr flow;
        QList<std::pair<const char *, QString>> titles;
    };
    // The key earns its own title only in a flow of problem scope, the fixture's default, and only
    // while one segment has it. That title uses up no number, so the branches after S are step 1.
    // In a section flow S becomes step 1 itself, and when T shares the key both are numbered as
    // branches.
    const auto stemKey = QStringLiteral("stem-analysis:1");
    // Grouping depends on whether the flow has edges: "k" and " k" are two steps without them and
    // one step with them. Without edges, steps count by first appearance, so y is step 1 with A
    // and C as its branches, and x is step 2. Blank keys do not group: A and B each get a step, A
    // first because the edge A>B puts it higher. A's key there is an explicit empty string, since
    // leaving it out would make the key "A".
    const Row rows[] = {
        {"stem head, two branches, then one step",
         flow({logical("S", stemKey), logical("B1", QStringLiteral("b")),
               logical("B2", QStringLiteral("b")), narrative("N"), logical("C")},
              chain({"S>B1", "S>B2", "B1>C", "B2>C", "C>N"})),
         {{"S", "题干命题解析"},
          {"B1", "第1步 (分支1)"},
          {"B2", "第1步 (分支2)"},
          {"C", "第2步"},
          {"N", "补充叙述"}}},
        {"a stem key in a section flow is numbered",
         flow({logical("S", stemKey), logical("C")}, chain({"S>C"}), std::nullopt,
              protocol::SolutionFlowScopeKind::section),
         {{"S", "第1步"}, {"C", "第2步"}}},
        {"a stem segment sharing its step is a branch",
         flow({logical("S", stemKey), logical("T", stemKey), logical("C")},
              chain({"S>T", "S>C", "T>C"})),
         {{"S", "第1步 (分支1)"}, {"T", "第1步 (分支2)"}, {"C", "第2步"}}},
        {"without edges, steps in order of first appearance",
         flow({logical("A", QStringLiteral("y")), logical("B", QStringLiteral("x")),
               logical("C", QStringLiteral("y"))}),
         {{"A", "第1步 (分支1)"}, {"C", "第1步 (分支2)"}, {"B", "第2步"}}},
        {"leading space keys are two steps without edges",
         flow({logical("A", QStringLiteral("k")), logical("B", QStringLiteral(" k"))}),
         {{"A", "第1步"}, {"B", "第2步"}}},
        {"leading space keys are one step with edges",
         flow({logical("R"), logical("A", QStringLiteral("k")), logical("B", QStringLiteral(" k"))},
              chain({"R>A", "R>B"})),
         {{"R", "第1步"}, {"A", "第2步 (分支1)"}, {"B", "第2步 (分支2)"}}},
        {"blank step keys make a step each, by depth",
         flow({logical("B", QStringLiteral(" ")), logical("A", std::optional<QString>(QString()))},
              chain({"A>B"})),
         {{"A", "第1步"}, {"B", "第2步"}}},
        {"removed merges get no title",
         flow({logical("A"), merge("M"), logical("B")}, chain({"A>M", "M>B"})),
         {{"A", "第1步"}, {"M", "<none>"}, {"B", "第2步"}}},
    };
    for (const auto &row : rows) {
        const auto titles = buildSolutionSegmentTitles(row.flow);
        for (const auto &[name, title] : row.titles)
            EXPECT_EQ(titleOf(titles, name), title) << row.what << ": " << name;
    }
}

TEST(FlowGraph, DeltaFieldsReadAsTrimmedPlainText) {
    // An insert that is an object reads as [embed], whatever it holds, so "x", an image and a line
    // feed give "x[embed]" once the end is trimmed. Text that is not JSON passes through as it is,
    // apart from the trimming, and an absent field reads like a blank one.
    const std::pair<std::optional<QString>, QString> rows[] = {
        {std::nullopt, ""},
        {"  \n ", ""},
        {R"([{"insert":"\n\n"}])", ""},
        {R"([{"insert":" 因为 a>0\n"}])", "因为 a>0"},
        {R"([{"insert":"x"},{"insert":{"image":"cos://a"}},{"insert":"\n"}])", "x[embed]"},
        {" 不是 JSON ", "不是 JSON"},
    };
    // The stored text goes into the message, as these rows have no description; "<absent>" stands
    // in for the missing value.
    for (const auto &[stored, plain] : rows)
        EXPECT_EQ(solutionDeltaToPlainText(stored), plain)
            << stored.value_or("<absent>").toStdString();
}
