/*
 * Checks the operations that edit, migrate and save a solution flow, together with the lookup and
 * clean-up of the propositions its segments cite. Most tests are tables: small graphs are built
 * from short names, passed through one operation, and the resulting edges are read back as strings
 * such as "A->B:next" in a fixed order. Comparisons of segments and edges as pointers show where
 * an operation must hand back the same object, and checks on the input afterwards show that it
 * works on copies. The exhaustive migration test chains the steps in the order a flow goes through
 * them: collapse, migrate, collapse, normalise for saving.
 */
#include "lib/rich_text/title_delta.h"
#include "services/node_editing/flow_fixture.h"
#include "services/node_editing/solution_flow/flow_lifecycle.h"
#include "services/node_editing/solution_flow/flow_model.h"
#include "services/node_editing/solution_flow/flow_topology.h"
#include "services/node_editing/solution_flow/proposition_resolution.h"
#include "services/node_editing/solution_flow/solution_flow_validation.h"
#include "services/node_editing/stem_analysis.h"
#include "support/qt_printers.h"

#include <QHash>
#include <QSet>

#include <gtest/gtest.h>

#include <string_view>

using namespace node_editing;
using namespace flow_fixture;

namespace {

using SegmentRole = protocol::SolutionSegmentRole;

// Edge names with the new segment written "N".
QStringList namedEdges(const QList<EdgePtr> &edges, const QUuid &created) {
    // A created segment has a random id that no expected string could contain, so its id, written
    // without braces, is replaced by a fixed letter. Edges between the named segments come through
    // unchanged.
    auto names = edgeNames(edges);
    const auto id = created.toString(QUuid::WithoutBraces);
    for (auto &name : names)
        name.replace(id, QStringLiteral("N"));
    return names;
}

// Returns null when the id is not in the list. The removal test dereferences the result directly,
// so its rows must name a segment they contain.
SegmentPtr segmentOf(const QList<SegmentPtr> &segments, const QUuid &id) {
    for (const auto &segment : segments)
        if (segment->id == id)
            return segment;
    return nullptr;
}

// The text doubles as the name that ledgerNames reads back, and the id is derived from the same
// name. Two entries made with one name therefore share an id, which is how a duplicate is built.
PropositionPtr ledgerEntry(const QString &name, QList<QUuid> linked = {}) {
    auto proposition = std::make_shared<protocol::SolutionProposition>();
    proposition->id = idOf(name);
    proposition->text = name;
    proposition->linkedSegmentIds = std::move(linked);
    return proposition;
}

QStringList ledgerNames(const PropositionLedger &ledger) {
    QStringList names;
    for (const auto &proposition : ledger)
        names.append(proposition->text);
    return names;
}

}  // namespace

TEST(FlowTopology, InsertingAStepTakesOverTheStepsExits) {
    // The new step sits between the chosen step and its former targets: each segment of the step
    // links to N, even one that had no exit, and N takes over the exits once per target. Types are
    // worked out anew from the graph. In the last row B keeps its link to itself and also gets
    // N->B, so it has two incoming edges and both become merge, while the repeated A>B and the
    // dangling A>X disappear.
    const struct {
        const char *shape;
        QList<SegmentPtr> segments;
        QList<EdgePtr> edges;
        // This is a step key, not a segment id. It is compared with trimmed keys, so "p" also
        // covers the segment whose key is " p ".
        QString after;
        QStringList expected;
    } rows[] = {
        {"between two steps",
         {logical("A"), logical("B")},
         chain({"A>B"}),
         "A",
         {"A->N:next", "N->B:next"}},
        {"after the last step",
         {logical("A"), logical("B")},
         chain({"A>B"}),
         "B",
         {"A->B:next", "B->N:next"}},
        {"after parallel segments",
         {logical("P1", QStringLiteral("p")), logical("P2", QStringLiteral(" p ")), logical("C")},
         chain({"P1>C", "P2>C"}),
         "p",
         {"P1->N:merge", "P2->N:merge", "N->C:next"}},
        {"an exit and an open end",
         {logical("S1", QStringLiteral("s")), logical("S2", QStringLiteral("s")), logical("C")},
         chain({"S1>C"}),
         "s",
         {"S1->N:merge", "S2->N:merge", "N->C:next"}},
        {"bad edges of the input dropped",
         {logical("A"), logical("B")},
         {edge("A", "B"), edge("A", "B", EdgeType::merge), edge("A", "X"), edge("B", "B")},
         "A",
         {"B->B:merge", "A->N:next", "N->B:merge"}},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.shape);
        const auto result = insertIndependentStepAfterStep(row.segments, row.edges, row.after,
                                                           NewSegmentType::logical);
        ASSERT_EQ(result.segments.size(), row.segments.size() + 1);
        // The new segment is appended at the end of the list wherever it stands in the graph; its
        // place in the flow comes from the edges alone.
        const auto created = result.segments.last();
        EXPECT_EQ(result.selectedSegmentId, created->id);
        EXPECT_EQ(namedEdges(result.edges, created->id), row.expected);
        EXPECT_EQ(created->role, SegmentRole::main);
        EXPECT_EQ(created->type, protocol::SolutionSegmentType::logical);
        // A logical segment has no narrative at all, whereas the narrative one further down starts
        // with an empty text. Absent and empty are different values here.
        EXPECT_EQ(created->narrativeDelta, std::nullopt);
        EXPECT_EQ(created->id.version(), QUuid::Random);
        // The key is dereferenced without a check, so an insertion has to set one. It is a random
        // UUID and so cannot join the new segment to an existing step.
        EXPECT_EQ(QUuid::fromString(*created->stepKey).version(), QUuid::Random)
            << "a step of its own";
        EXPECT_TRUE(created->matchClaims.isEmpty());
    }

    const auto narrative = insertIndependentStepAfterStep({logical("A")}, {}, QStringLiteral("A"),
                                                          NewSegmentType::narrative);
    EXPECT_EQ(narrative.segments.last()->type, protocol::SolutionSegmentType::narrative);
    EXPECT_EQ(narrative.segments.last()->narrativeDelta, QString(""));

    const QList<SegmentPtr> segments{logical("A"), logical("B")};
    const QList<EdgePtr> edges{edge("A", "X")};
    // The key Z matches no step. The lists come back with the same pointers, A>X included although
    // X does not exist, and the selection falls back to the first segment.
    const auto unknown = insertIndependentStepAfterStep(segments, edges, QStringLiteral("Z"),
                                                        NewSegmentType::logical);
    EXPECT_EQ(unknown.segments, segments);
    EXPECT_EQ(unknown.edges, edges) << "nothing to do leaves even invalid edges";
    EXPECT_EQ(unknown.selectedSegmentId, idOf("A"));
    // With no segment to fall back to, the selection is the null id.
    EXPECT_EQ(detail::_noopResult({}, {}).selectedSegmentId, QUuid());
}

TEST(FlowTopology, AParallelSegmentSharesTheStepAndItsParents) {
    // A key of blanks counts as no key, so S cannot simply pass it on: a new key has to be made
    // and written to both segments, or they would not share a step.
    const auto s = logical("S", QString(" "));
    const QList<SegmentPtr> segments{logical("P"), s, logical("C")};
    const auto result =
        addBranchWithinStep(segments, chain({"P>S", "S>C"}), idOf("S"), NewSegmentType::logical);

    ASSERT_EQ(result.segments.size(), 4);
    const auto created = result.segments.last();
    const auto branched = result.segments[1];
    EXPECT_EQ(result.selectedSegmentId, created->id);
    // N gets the parents of S but not its exits, so it begins as an open end. P now has two
    // outgoing edges, which turns P->S from next into branch.
    EXPECT_EQ(namedEdges(result.edges, created->id),
              (QStringList{"P->S:branch", "S->C:next", "P->N:branch"}));
    ASSERT_TRUE(branched->stepKey);
    EXPECT_EQ(QUuid::fromString(*branched->stepKey).version(), QUuid::Random) << "a new shared key";
    EXPECT_EQ(created->stepKey, branched->stepKey);
    EXPECT_EQ(branched->role, SegmentRole::branch);
    EXPECT_EQ(created->role, SegmentRole::branch);
    // S needed a new key and role, so the result holds a changed copy. The caller's object may
    // still be in use elsewhere, for example in an undo step.
    EXPECT_EQ(s->role, SegmentRole::main) << "the segment given is not changed";
    EXPECT_EQ(result.segments[0], segments[0]) << "segments of other steps are kept as they are";

    // An explicit key is kept, trimmed; a sibling already branch with that key is kept as it is.
    auto sibling = logical("T", QStringLiteral("k"));
    // The role is set beforehand so that nothing about this sibling has to change; only then can
    // the pointer comparison below hold.
    sibling->role = SegmentRole::branch;
    const auto explicitKey = addBranchWithinStep({logical("S", QStringLiteral(" k ")), sibling}, {},
                                                 idOf("S"), NewSegmentType::narrative);
    EXPECT_EQ(explicitKey.segments[0]->stepKey, QStringLiteral("k"));
    EXPECT_EQ(explicitKey.segments[1], sibling);
    EXPECT_EQ(explicitKey.segments[2]->stepKey, QStringLiteral("k"));
    EXPECT_TRUE(explicitKey.edges.isEmpty()) << "a first step gets a second root";
    EXPECT_EQ(explicitKey.segments[2]->type, protocol::SolutionSegmentType::narrative);
}

TEST(FlowTopology, RemovalReconnectsAnEmptiedStep) {
    // Reconnection happens only when the removed segment was the last of its step. Then each
    // upstream segment is linked to each downstream one, leaving out links of a segment to itself
    // and pairs that already exist. In the fourth row A->B is already there as a branch; it stays
    // a single edge and is retyped to next, because A has no other exit once X is gone.
    const struct {
        const char *shape;
        QList<SegmentPtr> segments;
        QList<EdgePtr> edges;
        const char *removed;
        bool empties;
        QStringList upstream, downstream, edges_;
        // The selection moves to a sibling in the same step if there is one, else to a downstream
        // segment, else to an upstream one. In the last row A remains but is not connected to X,
        // so nothing is selected.
        QString next;
    } rows[] = {
        {"the middle of a chain",
         {logical("A"), logical("X"), logical("B")},
         chain({"A>X", "X>B"}),
         "X",
         true,
         {"A"},
         {"B"},
         {"A->B:next"},
         "B"},
        {"a segment with a sibling",
         {logical("A"), logical("X", QStringLiteral("s")), logical("Y", QStringLiteral("s")),
          logical("B")},
         chain({"A>X", "A>Y", "X>B", "Y>B"}),
         "X",
         false,
         {"A"},
         {"B"},
         {"A->Y:next", "Y->B:next"},
         "Y"},
        {"upstream and downstream the same",
         {logical("A"), logical("X")},
         chain({"A>X", "X>A"}),
         "X",
         true,
         {"A"},
         {"A"},
         {},
         "A"},
        {"an existing edge kept once",
         {logical("A"), logical("X"), logical("B")},
         {edge("A", "B", EdgeType::branch), edge("A", "X"), edge("X", "B")},
         "X",
         true,
         {"A"},
         {"B"},
         {"A->B:next"},
         "B"},
        {"only upstream",
         {logical("A"), logical("X")},
         chain({"A>X"}),
         "X",
         true,
         {"A"},
         {},
         {},
         "A"},
        {"alone", {logical("A"), logical("X")}, {}, "X", true, {}, {}, {}, "<none>"},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.shape);
        // The ids in upstreamIds and downstreamIds are the neighbours before the removal, so they
        // are filled even when the step survives and no reconnection takes place.
        const auto removal = computeSegmentRemoval(row.segments, row.edges, idOf(row.removed));
        EXPECT_EQ(removal.removedStepKey,
                  effectiveStepKey(*segmentOf(row.segments, idOf(row.removed))));
        EXPECT_EQ(removal.stepBecomesEmpty, row.empties);
        QStringList upstream, downstream;
        for (const auto &id : removal.upstreamIds)
            upstream.append(nameOf(id));
        for (const auto &id : removal.downstreamIds)
            downstream.append(nameOf(id));
        EXPECT_EQ(upstream, row.upstream);
        EXPECT_EQ(downstream, row.downstream);
        EXPECT_EQ(edgeNames(removal.edges), row.edges_);
        EXPECT_FALSE(segmentNames(removal.remainingSegments).contains(row.removed));
        EXPECT_EQ(removal.remainingSegments.size(), row.segments.size() - 1);
        EXPECT_EQ(removal.nextSelectedSegmentId ? nameOf(*removal.nextSelectedSegmentId)
                                                : QStringLiteral("<none>"),
                  row.next);
    }
}

TEST(StemAnalysis, TheHeadIsTheOnlyRootAndALogicalStemSegment) {
    const auto key = createStemAnalysisStepKey();
    ASSERT_TRUE(key.startsWith("stem-analysis:"));
    // The prefix "stem-analysis:" is 14 characters long, so the rest of the key is the UUID alone.
    // It has to parse without braces and be in lower case.
    EXPECT_EQ(QUuid::fromString(key.mid(14)).version(), QUuid::Random);
    EXPECT_EQ(key.mid(14), key.mid(14).toLower());
    EXPECT_NE(createStemAnalysisStepKey(), key);

    const auto stem = logical("H", key);
    // Step keys are trimmed elsewhere, but the stem prefix has to stand at the very start: a
    // single leading space makes the segment an ordinary one.
    auto spaced = logical("H", QStringLiteral(" ") + key);
    auto told = logical("H", key);
    told->type = protocol::SolutionSegmentType::narrative;
    // Each row but the first breaks one condition: the flow's scope is the problem, there is
    // exactly one root, that root has the stem key, and it is logical. Without edges B is a root
    // as well, which is why the same two segments fail in the third row.
    const struct {
        const char *what;
        FlowPtr flow;
        bool head;
    } rows[] = {
        {"stem root", flow({stem, logical("B")}, chain({"H>B"})), true},
        {"section flow",
         flow({stem, logical("B")}, chain({"H>B"}), {}, protocol::SolutionFlowScopeKind::section),
         false},
        {"two roots", flow({stem, logical("B")}), false},
        {"leading space", flow({spaced, logical("B")}, chain({"H>B"})), false},
        {"narrative", flow({told, logical("B")}, chain({"H>B"})), false},
        {"not the root", flow({logical("A"), stem}, chain({"A>H"})), false},
        {"no segments", flow({}), false},
    };
    for (const auto &row : rows)
        EXPECT_EQ(hasStemAnalysisHead(*row.flow), row.head) << row.what;
}

TEST(FlowLifecycle, NewFlowsStartWithTheirHead) {
    const auto problem =
        detail::_buildInitialFlow(protocol::SolutionFlowScopeKind::problem, QStringLiteral("c-1"));
    ASSERT_EQ(problem->segments.size(), 1);
    const auto &head = *problem->segments.first();
    EXPECT_TRUE(hasStemAnalysisHead(*problem));
    EXPECT_TRUE(isStemAnalysisStepKey(head.stepKey));
    EXPECT_EQ(head.role, protocol::SolutionSegmentRole::main);
    EXPECT_EQ(head.type, protocol::SolutionSegmentType::logical);
    EXPECT_EQ(problem->scopeRefId, "c-1");
    EXPECT_TRUE(problem->edges.isEmpty());
    // Absent rather than an empty list, for the summaries and the ledger alike.
    EXPECT_EQ(problem->stepSummaries, std::nullopt);
    EXPECT_EQ(problem->propositionLedger, std::nullopt);
    EXPECT_EQ(problem->id.version(), QUuid::Random);

    const auto section =
        detail::_buildInitialFlow(protocol::SolutionFlowScopeKind::section, QStringLiteral("n-1"));
    // The key of a section's first segment parses as a UUID when taken whole, so it has no stem
    // prefix and the segment is not treated as a stem head.
    EXPECT_EQ(QUuid::fromString(*section->segments.first()->stepKey).version(), QUuid::Random);
    EXPECT_FALSE(isStemAnalysisSegmentForFlow(*section, *section->segments.first()));
    EXPECT_NE(section->id, problem->id);
}

TEST(FlowLifecycle, LegacyFlowsGetEdgesFromTheirRoles) {
    // Sets the role on the object it is given and returns that same pointer, so each call needs a
    // segment of its own.
    const auto withRole = [](SegmentPtr segment, SegmentRole role) {
        segment->role = role;
        return segment;
    };
    // The order of the expected edges matters: each branch gives its edge from the head and then
    // its edge to the meeting point before the next branch follows, and the chain of leftover
    // segments comes last. In the sixth row M is the first merge segment and so the target; N is a
    // merge segment too but only continues the chain after T.
    const struct {
        const char *what;
        FlowPtr flow;
        QStringList edges;
    } rows[] = {
        {"a chain",
         flow({logical("S1"), logical("S2"), logical("S3")}),
         {"S1->S2:next", "S2->S3:next"}},
        {"branches and a merge",
         flow({withRole(logical("A"), SegmentRole::branch),
               withRole(logical("H"), SegmentRole::main),
               withRole(logical("M"), SegmentRole::merge),
               withRole(logical("B"), SegmentRole::branch)}),
         {"H->A:branch", "A->M:merge", "H->B:branch", "B->M:merge"}},
        {"branches without a merge",
         flow({withRole(logical("H"), SegmentRole::main),
               withRole(logical("A"), SegmentRole::branch),
               withRole(logical("B"), SegmentRole::branch)}),
         {"H->A:branch", "H->B:branch"}},
        {"no main: the first is the head, never also the merge target",
         flow({withRole(logical("Q"), SegmentRole::merge),
               withRole(logical("A"), SegmentRole::branch)}),
         {"Q->A:branch"}},
        {"no main, a merge head and a merge target",
         flow({withRole(logical("Q"), SegmentRole::merge),
               withRole(logical("A"), SegmentRole::branch),
               withRole(logical("M"), SegmentRole::merge)}),
         {"Q->A:branch", "A->M:merge"}},
        {"segments the roles leave out follow the merge",
         flow({withRole(logical("H"), SegmentRole::main),
               withRole(logical("A"), SegmentRole::branch),
               withRole(logical("M"), SegmentRole::merge),
               withRole(logical("T"), SegmentRole::main),
               withRole(logical("N"), SegmentRole::merge)}),
         {"H->A:branch", "A->M:merge", "M->T:next", "T->N:next"}},
        {"without a merge, the branches meet at the first segment left out",
         flow({withRole(logical("H"), SegmentRole::main), withRole(logical("T"), SegmentRole::main),
               withRole(logical("A"), SegmentRole::branch),
               withRole(logical("B"), SegmentRole::branch),
               withRole(logical("U"), SegmentRole::main)}),
         {"H->A:branch", "A->T:merge", "H->B:branch", "B->T:merge", "T->U:next"}},
    };
    for (const auto &row : rows) {
        EXPECT_TRUE(detail::_needsLegacyMigration(*row.flow)) << row.what;
        const auto migrated = detail::_migrateLegacyFlow(row.flow);
        EXPECT_EQ(edgeNames(migrated->edges), row.edges) << row.what;
        // The pointers are compared, so the migration may add edges but must not copy segments or
        // rewrite their roles.
        EXPECT_EQ(migrated->segments, row.flow->segments) << row.what;
        EXPECT_TRUE(row.flow->edges.isEmpty()) << "the flow given is not changed";
    }
    const FlowPtr linked = flow({logical("A"), logical("B")}, chain({"A>B"}));
    const FlowPtr single = flow({logical("A")});
    // A flow that has edges already, or a single segment that can have none, needs no migration
    // and comes back as the same object.
    for (const auto &kept : {linked, single}) {
        EXPECT_FALSE(detail::_needsLegacyMigration(*kept));
        EXPECT_EQ(detail::_migrateLegacyFlow(kept), kept);
    }
}

// Every order of roles over two and three segments without edges. The head is the first main
// segment, else the first segment; the branches are the other branch segments; the merge target
// is the first merge segment but the head; without branches, a chain. The segments left out
// follow the branches: the first of them is where the branches meet when there is no merge
// target, and the rest chain on in list order. Roles: m main, b branch, g merge.
TEST(FlowLifecycle, LegacyMigrationOfEveryShortShapeFollowsTheRolesAndNeverLinksASegmentToItself) {
    // List order does not decide direction. In "gmb" S2 is the main and so the head, S3 the
    // branch, and S1 the merge target although it comes first: S2->S3, S3->S1. In "mmb" no merge
    // segment exists, so S2, the one left out, is where the branch S3 ends. In "bbm" nothing is
    // left out and both branches stay open ends.
    const std::pair<const char *, QStringList> rows[] = {
        {"mm", {"S1->S2:next"}},
        {"mb", {"S1->S2:branch"}},
        {"mg", {"S1->S2:next"}},
        {"bm", {"S2->S1:branch"}},
        {"bb", {"S1->S2:branch"}},
        {"bg", {"S1->S2:next"}},
        {"gm", {"S1->S2:next"}},
        {"gb", {"S1->S2:branch"}},
        {"gg", {"S1->S2:next"}},
        {"mmm", {"S1->S2:next", "S2->S3:next"}},
        {"mmb", {"S1->S3:branch", "S3->S2:merge"}},
        {"mmg", {"S1->S2:next", "S2->S3:next"}},
        {"mbm", {"S1->S2:branch", "S2->S3:merge"}},
        {"mbb", {"S1->S2:branch", "S1->S3:branch"}},
        {"mbg", {"S1->S2:branch", "S2->S3:merge"}},
        {"mgm", {"S1->S2:next", "S2->S3:next"}},
        {"mgb", {"S1->S3:branch", "S3->S2:merge"}},
        {"mgg", {"S1->S2:next", "S2->S3:next"}},
        {"bmm", {"S2->S1:branch", "S1->S3:merge"}},
        {"bmb", {"S2->S1:branch", "S2->S3:branch"}},
        {"bmg", {"S2->S1:branch", "S1->S3:merge"}},
        {"bbm", {"S3->S1:branch", "S3->S2:branch"}},
        {"bbb", {"S1->S2:branch", "S1->S3:branch"}},
        {"bbg", {"S1->S2:branch", "S2->S3:merge"}},
        {"bgm", {"S3->S1:branch", "S1->S2:merge"}},
        {"bgb", {"S1->S3:branch", "S3->S2:merge"}},
        {"bgg", {"S1->S2:next", "S2->S3:next"}},
        {"gmm", {"S1->S2:next", "S2->S3:next"}},
        {"gmb", {"S2->S3:branch", "S3->S1:merge"}},
        {"gmg", {"S1->S2:next", "S2->S3:next"}},
        {"gbm", {"S3->S2:branch", "S2->S1:merge"}},
        {"gbb", {"S1->S2:branch", "S1->S3:branch"}},
        {"gbg", {"S1->S2:branch", "S2->S3:merge"}},
        {"ggm", {"S1->S2:next", "S2->S3:next"}},
        {"ggb", {"S1->S3:branch", "S3->S2:merge"}},
        {"ggg", {"S1->S2:next", "S2->S3:next"}},
    };
    // A set rather than a counter: a row written twice in place of a missing one would still give
    // the right number of rows, but one shape too few here.
    QSet<QString> shapes;
    for (const auto &[shape, expected] : rows) {
        SCOPED_TRACE(shape);
        shapes.insert(QString::fromLatin1(shape));
        QList<SegmentPtr> segments;
        // The view stops before the terminating zero, which a loop over a character array would
        // visit as one more role.
        for (const char role : std::string_view(shape)) {
            // The size is read before the append, so the names run from S1 in list order and match
            // the digits in the expected edges.
            auto segment = logical(QStringLiteral("S%1").arg(segments.size() + 1));
            segment->role = role == 'm'   ? SegmentRole::main
                            : role == 'b' ? SegmentRole::branch
                                          : SegmentRole::merge;
            segments.append(segment);
        }
        const auto migrated = detail::_migrateLegacyFlow(flow(segments));
        EXPECT_EQ(edgeNames(migrated->edges), expected);
        for (const auto &e : migrated->edges)
            EXPECT_NE(e->fromSegmentId, e->toSegmentId) << "a segment linked to itself";
        // Two or more segments always end up with at least one edge here, so a second opening does
        // not migrate the flow again.
        EXPECT_FALSE(detail::_needsLegacyMigration(*migrated));
    }
    EXPECT_EQ(shapes.size(), 9 + 27) << "every shape of two and three segments";
}

namespace {

// The shape of a flow's graph as the validation sees it: its starts and ends, whether it has a
// cycle and how many segments its single start reaches.
struct MigratedShapeFacts {
    QList<QUuid> starts;
    QList<QUuid> ends;
    bool cycle = false;
    // Stays 0 unless there is exactly one start, so check the number of starts before reading it.
    qsizetype reachedFromStart = 0;
};

// Works only from the segments and edges, not from roles or step keys, so it judges the migrated
// graph independently of the rules that built it.
MigratedShapeFacts migratedShapeFactsOf(const protocol::SolutionFlow &flow) {
    MigratedShapeFacts facts;
    QHash<QUuid, QList<QUuid>> outgoing;
    QHash<QUuid, int> inDegree;
    // Gives every segment an entry first, so that one without incoming edges is present with 0.
    for (const auto &segment : flow.segments)
        inDegree.insert(segment->id, 0);
    for (const auto &e : flow.edges) {
        outgoing[e->fromSegmentId].append(e->toSegmentId);
        ++inDegree[e->toSegmentId];
    }
    for (const auto &segment : flow.segments) {
        if (inDegree.value(segment->id) == 0)
            facts.starts.append(segment->id);
        if (outgoing.value(segment->id).isEmpty())
            facts.ends.append(segment->id);
    }
    // Kahn's walk: a cycle leaves segments that never lose their last incoming edge.
    auto remaining = inDegree;
    QList<QUuid> queue = facts.starts;
    // Loops by index because the queue grows while it is read; an iterator or a range loop could
    // be left dangling by the append.
    for (qsizetype at = 0; at < queue.size(); ++at)
        for (const auto &target : outgoing.value(queue[at]))
            if (--remaining[target] == 0)
                queue.append(target);
    // A segment is queued only when its count reaches exactly 0, hence at most once. For A>B and
    // B>A no segment starts at 0, the queue stays empty, and 0 differs from 2.
    facts.cycle = queue.size() != flow.segments.size();
    if (facts.starts.size() == 1) {
        // The start counts as reached, so the total equals the number of segments when nothing is
        // cut off.
        QSet<QUuid> reached{facts.starts.first()};
        QList<QUuid> stack{facts.starts.first()};
        // The reached set keeps the walk finite even on a cycle. The inner loop runs over a copy
        // of the target list, so pushing to the stack meanwhile does not disturb it.
        while (!stack.isEmpty())
            for (const auto &target : outgoing.value(stack.takeLast()))
                if (!reached.contains(target)) {
                    reached.insert(target);
                    stack.append(target);
                }
        facts.reachedFromStart = reached.size();
    }
    return facts;
}

}  // namespace

// Every role over one to four segments without edges, each segment with or without content: the
// flow as the edit page holds it (opened through the collapse, migrated, stored through the
// collapse again) has no cycle, one start that reaches every segment and a final step; several
// final steps only where the branches have nothing left to meet at. The migration alone, before
// any collapse, writes no cycle either.
TEST(FlowLifecycle, EveryMigratedSmallShapeIsAcyclicWithOneStartAndAnEnd) {
    const QString content = QStringLiteral(R"([{"insert":"x\n"}])");
    const SegmentRole roles[] = {SegmentRole::main, SegmentRole::branch, SegmentRole::merge};
    int migrations = 0;
    int shapes = 0;
    for (int count = 1; count <= 4; ++count) {
        // Three roles, with or without content, give 6 variants per segment, so a flow of count
        // segments has 6 to that power.
        int combinations = 1;
        for (int i = 0; i < count; ++i)
            combinations *= 6;
        for (int code = 0; code < combinations; ++code) {
            ++shapes;
            QList<SegmentPtr> segments;
            QString shape;
            // The code is read as base-6 digits, lowest first: digit % 3 picks the role and a
            // digit of 3 or more means content. With two segments, code 10 gives digit 4, a branch
            // with content, and then 10 / 6 = 1, a branch without: "b+b ".
            for (int i = 0, rest = code; i < count; ++i, rest /= 6) {
                auto segment = logical(QStringLiteral("S%1").arg(i + 1));
                segment->role = roles[rest % 3];
                const bool filled = rest % 6 >= 3;
                if (filled)
                    segment->derivationDelta = content;
                // The letters stand in the same order as the roles array; changing one without the
                // other would make the trace name the wrong shape.
                shape += QLatin1Char("mbg"[rest % 3]);
                shape += filled ? QLatin1Char('+') : QLatin1Char(' ');
                segments.append(segment);
            }
            SCOPED_TRACE(shape.toStdString());
            const FlowPtr legacy = flow(segments);

            // Looks at the flow as written, before any collapse. The remaining checks use the
            // collapsed one, so a cycle the collapse happened to remove would show up only here.
            if (detail::_needsLegacyMigration(*legacy))
                EXPECT_FALSE(migratedShapeFactsOf(*detail::_migrateLegacyFlow(legacy)).cycle)
                    << edgeNames(detail::_migrateLegacyFlow(legacy)->edges).join(' ').toStdString();

            const auto opened = collapseTopologyOnlyMergeSegments(ConstFlowPtr(legacy));
            // Asked again after the collapse, since that may change what needs migrating. Shapes
            // of a single segment leave the loop here at the latest.
            if (!detail::_needsLegacyMigration(*opened))
                continue;
            ++migrations;
            const auto stored =
                collapseTopologyOnlyMergeSegments(detail::_migrateLegacyFlow(opened));
            const auto edges = edgeNames(stored->edges).join(' ').toStdString();
            // The collapse before storing must not take away a segment that the one at opening had
            // kept, or the migration would have lost part of the user's flow. It is an assertion
            // because the later counts build on it.
            ASSERT_EQ(stored->segments.size(), opened->segments.size()) << edges;
            EXPECT_FALSE(detail::_needsLegacyMigration(*stored)) << edges;
            const auto facts = migratedShapeFactsOf(*stored);
            EXPECT_FALSE(facts.cycle) << edges;
            // Stops the test when it fails, because starts.first() is read below and
            // reachedFromStart means something only with a single start.
            ASSERT_EQ(facts.starts.size(), 1) << edges;
            EXPECT_EQ(facts.reachedFromStart, stored->segments.size()) << edges;
            EXPECT_FALSE(facts.ends.isEmpty()) << edges;
            if (facts.ends.size() > 1) {
                // A fan-out with nothing to meet at: every other segment a branch of the start.
                for (const auto &segment : stored->segments)
                    if (segment->id != facts.starts.first()) {
                        // In the shape "mbb", for instance, S1 leads to S2 and S3 and both are
                        // ends. A main or merge segment among them would have given the branches a
                        // place to meet.
                        EXPECT_EQ(segment->role, SegmentRole::branch) << edges;
                        EXPECT_TRUE(facts.ends.contains(segment->id)) << edges;
                    }
            }
            // What the page shows: none of the structure's warnings but several ends.
            QStringList messages;
            // Only warnings about the edges count; missing content and the like are expected in
            // such bare flows.
            for (const auto &issue : validateSolutionFlowWithContext(stored, std::nullopt).warnings)
                if (issue.location.field == QStringLiteral("edges"))
                    messages.append(issue.message);
            // The warning about several ends is taken out only when there really are several. With
            // a single end it stays in the list and fails the comparison. The text has to match
            // the validation's message exactly.
            if (facts.ends.size() > 1)
                messages.removeAll(
                    QStringLiteral("结构异常：存在多个终点，请通过主干收束为唯一终点。"));
            EXPECT_EQ(messages, QStringList()) << edges;
            // And the flow saved from it.
            const auto saved = detail::_normalizeFlowBeforeSave(stored);
            // Normalising retypes edges and reassigns roles, so the graph is checked once more in
            // the form that gets saved.
            EXPECT_FALSE(migratedShapeFactsOf(*saved).cycle) << edges;
            EXPECT_EQ(migratedShapeFactsOf(*saved).starts.size(), 1) << edges;
        }
    }
    EXPECT_EQ(shapes, 6 + 36 + 216 + 1296);
    // Guards the skip above: if the collapse or the migration test let most of the 1554 shapes
    // through, the checks after it would pass without having run.
    EXPECT_GT(migrations, 1000) << "most shapes still need the migration once opened";
}

TEST(FlowLifecycle, SavedFlowsHaveValidTypedEdgesAndOneMain) {
    // The main is the first segment in list order without incoming edges, or the first segment of
    // all when a cycle leaves none. In the third row C comes first in the list but has two
    // incoming edges, so A is chosen. Three unconnected roots still get one main, and no edges are
    // invented for them. Types follow the cleaned edges: once the repeated A>B is gone, B has one
    // incoming edge and the kept one becomes next.
    const struct {
        const char *what;
        FlowPtr flow;
        QStringList edges;
        QString main;
    } rows[] = {
        {"all roots", flow({logical("A"), logical("B"), logical("C")}), {}, "A"},
        {"repeated and dangling edges",
         flow({logical("A"), logical("B")},
              {edge("A", "B", EdgeType::merge), edge("A", "B"), edge("A", "X")}),
         {"A->B:next"},
         "A"},
        {"the first root is main",
         flow({logical("C"), logical("A"), logical("B")}, chain({"A>C", "B>C"})),
         {"A->C:merge", "B->C:merge"},
         "A"},
        {"a cycle: the first segment",
         flow({logical("A"), logical("B")}, chain({"A>B", "B>A"})),
         {"A->B:next", "B->A:next"},
         "A"},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.what);
        // Set so that the pointer comparison at the end shows the summaries being carried over,
        // not dropped or rebuilt.
        row.flow->stepSummaries = QList<SummaryPtr>{summary("A")};
        const auto saved = detail::_normalizeFlowBeforeSave(row.flow);
        EXPECT_EQ(edgeNames(saved->edges), row.edges);
        QStringList mains;
        for (const auto &segment : saved->segments) {
            // Saved flows use only two roles; a merge is expressed by the edge types and no longer
            // by the role of a segment.
            if (segment->role == SegmentRole::main)
                mains.append(nameOf(segment->id));
            else
                EXPECT_EQ(segment->role, SegmentRole::branch);
        }
        EXPECT_EQ(mains, QStringList{row.main});
        EXPECT_EQ(saved->id, row.flow->id);
        EXPECT_EQ(saved->stepSummaries, row.flow->stepSummaries);
    }
    // An empty flow cannot be normalised into one with a main, so a new initial flow with a stem
    // head takes its place. It has its own id but keeps the reference to what the flow belongs to.
    const auto empty = flow({});
    const auto fresh = detail::_normalizeFlowBeforeSave(empty);
    EXPECT_EQ(fresh->segments.size(), 1);
    EXPECT_NE(fresh->id, empty->id);
    EXPECT_EQ(fresh->scopeRefId, empty->scopeRefId);
    EXPECT_TRUE(hasStemAnalysisHead(*fresh));
}

TEST(PropositionResolution, SegmentsAndStepsSeeTheirPropositionsOnce) {
    auto a = logical("A", QStringLiteral("s"));
    // There are two ways to a proposition: the segment lists its id, as here, or the ledger entry
    // lists the segment. This entry has no links of its own, so only the first way finds it.
    a->propositionIds = QList<QUuid>{idOf("introduced")};
    // The key is trimmed before comparing, which puts B into the same step as A.
    const auto b = logical("B", QStringLiteral(" s "));
    const auto other = logical("O");
    const QList<SegmentPtr> segments{a, b, other};
    const PropositionLedger ledger{ledgerEntry("linkedB", {idOf("B")}), ledgerEntry("introduced"),
                                   ledgerEntry("linkedB", {idOf("A")}),
                                   ledgerEntry("elsewhere", {idOf("O")})};

    EXPECT_EQ(ledgerNames(resolveSegmentPropositions(*a, ledger)),
              (QStringList{"introduced", "linkedB"}))
        << "the second entry of an id is skipped even when only it matches";
    EXPECT_EQ(ledgerNames(resolveSegmentPropositions(*b, ledger)), (QStringList{"linkedB"}));
    EXPECT_TRUE(resolveSegmentPropositions(*a, {}).isEmpty());
    // The step collects what any of its segments sees, in ledger order. Both entries named linkedB
    // would qualify, one through B and one through A, but their id appears once.
    EXPECT_EQ(ledgerNames(resolveStepPropositions(ledger, segments, QStringLiteral("s"))),
              (QStringList{"linkedB", "introduced"}));
    EXPECT_EQ(ledgerNames(resolveStepPropositions(ledger, segments, QStringLiteral("O"))),
              (QStringList{"elsewhere"}));
}

TEST(PropositionResolution, CleanUpDropsOnlyEmbedsOfRemovedPropositions) {
    // The embeds hold ids without braces, so the set of removed ids has to be written the same way
    // for the comparison to match.
    const auto gone = idOf("gone").toString(QUuid::WithoutBraces);
    const auto kept = idOf("kept").toString(QUuid::WithoutBraces);
    const QSet<QString> removed{gone};
    // Here the embed's data is itself JSON packed into a string, hence the escaped quotes; it has
    // to be parsed a second time to reach the id. The map form below holds the same data as a
    // plain object.
    const auto textEmbed = [](const QString &id) {
        return QStringLiteral(R"({"insert":{"proposition":"{\"id\":\"%1\"}"}})").arg(id);
    };
    const auto mapEmbed = [](const QString &id) {
        return QStringLiteral(R"({"insert":{"proposition":{"id":"%1"}}})").arg(id);
    };
    // The same removed id one level deeper, under "custom". The first row expects it to survive,
    // because only an embed directly under "insert" is dropped.
    const auto custom =
        QStringLiteral(R"({"insert":{"custom":{"proposition":{"id":"%1"}}}})").arg(gone);
    const auto list = [](QStringList ops) {
        return QLatin1Char('[') + ops.join(',') + QLatin1Char(']');
    };
    const QString text = QStringLiteral(R"({"insert":"a"})");
    const QString line = QStringLiteral(R"({"insert":"\n"})");

    // The results are compared as text. An input from which nothing is dropped comes back
    // character for character, spaces and line breaks included, so it is not parsed and written
    // again. Input that is not JSON, has no list of operations or holds an embed that cannot be
    // read is left alone in the same way. Absent stays distinct from empty.
    const struct {
        const char *what;
        std::optional<QString> input;
        std::optional<QString> expected;
    } rows[] = {
        {"text and map forms",
         list({text, textEmbed(gone), mapEmbed(kept), mapEmbed(gone), custom, line}),
         list({text, mapEmbed(kept), custom, line})},
        {"an id in capitals", list({textEmbed(gone.toUpper()), line}), list({line})},
        {"the object form", QStringLiteral(R"({"ops":%1,"v":1})").arg(list({mapEmbed(gone), text})),
         QStringLiteral(R"({"ops":%1,"v":1})").arg(list({text}))},
        {"nothing dropped, written as it was",
         QStringLiteral("[ %1 ,\n %2 ]").arg(mapEmbed(kept), line),
         QStringLiteral("[ %1 ,\n %2 ]").arg(mapEmbed(kept), line)},
        {"not JSON", QStringLiteral("[{\"insert\":"), QStringLiteral("[{\"insert\":")},
        {"not a delta", QStringLiteral(R"({"ops":3})"), QStringLiteral(R"({"ops":3})")},
        {"an embed whose data does not parse",
         list({QStringLiteral(R"({"insert":{"proposition":"{id"}})")}),
         list({QStringLiteral(R"({"insert":{"proposition":"{id"}})")})},
        {"absent", std::nullopt, std::nullopt},
        {"empty", QString(), QString()},
    };
    for (const auto &row : rows)
        EXPECT_EQ(detail::_cleanDeletedPropositionEmbeds(row.input, removed), row.expected)
            << row.what;
    // With nothing removed even an embed that would otherwise match stays.
    const auto untouched = list({mapEmbed(gone)});
    EXPECT_EQ(detail::_cleanDeletedPropositionEmbeds(untouched, {}), untouched);
}

TEST(PropositionResolution, RefreshRebuildsEveryCitingItemAtAnyDepth) {
    const auto p = ledgerEntry("P");
    // Changed after the entry is made, so the refreshed premise cannot be mistaken for the
    // proposition's name.
    p->text = QStringLiteral("new text");
    // Makes a new item on every call, so the two citations at different depths can be checked
    // separately.
    const auto citing = [](std::optional<QString> qualifier) {
        auto item = std::make_shared<protocol::SolutionEvidenceItem>();
        item->propositionId = idOf("P");
        item->premiseText = QStringLiteral("old");
        item->ruleOrActionText = QStringLiteral("rule");
        item->qualifierText = std::move(qualifier);
        return item;
    };
    // Cites no proposition, so it must come back as the same object although its stage is rebuilt
    // around it.
    auto other = std::make_shared<protocol::SolutionEvidenceItem>();
    other->premiseText = QStringLiteral("other");
    auto child = std::make_shared<protocol::SolutionEvidenceStage>();
    child->evidences = {citing(QStringLiteral(" q "))};
    auto top = std::make_shared<protocol::SolutionEvidenceStage>();
    top->evidences = {other, citing(std::nullopt)};
    top->childStages = QList<std::shared_ptr<protocol::SolutionEvidenceStage>>{child};
    auto claim = std::make_shared<protocol::SolutionMatchClaim>();
    claim->stages = {top};
    auto unrelated = std::make_shared<protocol::SolutionMatchClaim>();
    unrelated->stages = {std::make_shared<protocol::SolutionEvidenceStage>()};

    // The result is an optional: empty means nothing cited the proposition and there is nothing to
    // store. Otherwise it holds the full list in the old order, with untouched claims as the same
    // pointers.
    const auto refreshed = detail::_refreshEvidenceLegacyFields({unrelated, claim}, idOf("P"), {p});
    ASSERT_TRUE(refreshed);
    EXPECT_EQ((*refreshed)[0], unrelated);
    const auto &stage = *(*refreshed)[1]->stages.first();
    EXPECT_EQ(stage.evidences[0], other);
    EXPECT_EQ(stage.evidences[1]->premiseText, "new text");
    // The old rule text belonged to the previous wording and is cleared; the premise now carries
    // the proposition's text.
    EXPECT_EQ(stage.evidences[1]->ruleOrActionText, "");
    // The qualifier is trimmed and added in brackets: "new text" and " q " give "new text (q)".
    // Without a qualifier no brackets appear, as in the item above.
    EXPECT_EQ(stage.childStages->first()->evidences[0]->premiseText, "new text (q)");
    EXPECT_EQ(stage.childStages->first()->evidences[0]->qualifierText, QStringLiteral("q"));
    EXPECT_EQ(top->evidences[1]->premiseText, "old") << "the stages given are not changed";

    // No item cites Q, so there is no change to report, even though the claims are not empty.
    EXPECT_EQ(detail::_refreshEvidenceLegacyFields({claim}, idOf("Q"), {p}), std::nullopt);
    EXPECT_EQ(detail::_refreshEvidenceLegacyFields({claim}, idOf("P"), {}), std::nullopt)
        << "a proposition gone from the ledger leaves its citations";
}
