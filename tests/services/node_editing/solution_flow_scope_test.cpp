/*
 * Checks how lists of solution flows are keyed, merged, searched and pruned by scope, the pair of
 * scope kind and reference id. Flows of one segment go in, and that segment's step key marks which
 * input a result was copied from, apart from its id. Upsert and removal hand back copies, while
 * the search returns the very flow it was given. The last test covers how a problem yields its
 * reference id.
 */
#include "protocol/features/spectrum/development/development.h"
#include "protocol/features/spectrum/general/general.h"
#include "services/node_editing/solution_flow_scope.h"

#include <gtest/gtest.h>

using namespace node_editing;
using Kind = protocol::SolutionFlowScopeKind;

namespace {

// No id is set here: the tests count on each new flow having an id of its own, as the comparison
// of c->id with a->id shows.
SolutionFlowPtr scopedFlow(Kind kind, const QString &ref, const QString &stepKey = {}) {
    auto flow = std::make_shared<protocol::SolutionFlow>();
    flow->scopeKind = kind;
    flow->scopeRefId = ref;
    auto segment = std::make_shared<protocol::SolutionSegment>();
    segment->stepKey = stepKey;
    flow->segments.append(segment);
    return flow;
}

// The flow must have a segment, since value(0) on an empty list gives a null pointer that is then
// dereferenced. An absent step key reads as empty.
QString stepKeyOf(const SolutionFlowPtr &flow) {
    return flow->segments.value(0)->stepKey.value_or(QString());
}

}  // namespace

TEST(SolutionFlowScope, UpsertReplacesByScopeKeepingIdAndPlaceAndCopiesEverything) {
    const auto a = scopedFlow(Kind::problem, QStringLiteral("1"), QStringLiteral("a"));
    const auto b = scopedFlow(Kind::section, QStringLiteral("n"), QStringLiteral("b"));
    const auto c = scopedFlow(Kind::problem, QStringLiteral("1"), QStringLiteral("c"));
    const auto d = scopedFlow(Kind::problem, QStringLiteral("2"), QStringLiteral("d"));

    // c shares the scope of a, so it takes place 0 and a's id; b has no match and stays at 1; d
    // has a new scope and is appended at 2.
    const auto result = upsertSolutionFlowsByScope({a, b}, {c, d});

    ASSERT_EQ(result.size(), 3);
    EXPECT_EQ(stepKeyOf(result[0]), QStringLiteral("c"));
    EXPECT_EQ(result[0]->id, a->id) << "C carries A's id";
    EXPECT_EQ(stepKeyOf(result[1]), QStringLiteral("b"));
    EXPECT_EQ(result[1]->id, b->id);
    EXPECT_EQ(stepKeyOf(result[2]), QStringLiteral("d"));
    EXPECT_EQ(result[2]->id, d->id);
    // Each result is compared with all four inputs, because one shared segment would let an edit
    // of the result reach the caller's flow.
    for (const auto &flow : result)
        for (const auto &source : {a, b, c, d}) {
            EXPECT_NE(flow, source) << "copies only";
            EXPECT_NE(flow->segments[0], source->segments[0]) << "deep copies";
        }
    EXPECT_NE(c->id, a->id) << "the incoming flow itself is not changed";
}

TEST(SolutionFlowScope, TwoExistingFlowsOfOneScopeLeaveTheLaterAtTheEarlierPlace) {
    const auto first = scopedFlow(Kind::problem, QStringLiteral("1"), QStringLiteral("first"));
    const auto other = scopedFlow(Kind::problem, QStringLiteral("2"), QStringLiteral("other"));
    const auto later = scopedFlow(Kind::problem, QStringLiteral("1"), QStringLiteral("later"));

    // With nothing incoming, the existing list is still merged by scope. The flow named later
    // takes place 0 but keeps its own id, unlike an incoming flow, which takes the id of the one
    // it replaces.
    const auto result = upsertSolutionFlowsByScope({first, other, later}, {});

    ASSERT_EQ(result.size(), 2);
    EXPECT_EQ(stepKeyOf(result[0]), QStringLiteral("later"));
    EXPECT_EQ(result[0]->id, later->id);
    EXPECT_EQ(stepKeyOf(result[1]), QStringLiteral("other"));
}

TEST(SolutionFlowScope, ScopeKeysTellKindsApart) {
    const auto problemFlow = scopedFlow(Kind::problem, QStringLiteral("x"));
    const auto sectionFlow = scopedFlow(Kind::section, QStringLiteral("x"));
    EXPECT_EQ(solutionFlowScopeKey(*problemFlow), QStringLiteral("problem::x"));
    EXPECT_EQ(solutionFlowScopeKey(*sectionFlow), QStringLiteral("section::x"));
    EXPECT_EQ(upsertSolutionFlowsByScope({problemFlow}, {sectionFlow}).size(), 2);
    EXPECT_EQ(findSolutionFlowByScope({problemFlow, sectionFlow}, Kind::section, "x"), sectionFlow);
    EXPECT_EQ(findSolutionFlowByScope({problemFlow}, Kind::section, "x"), nullptr);
}

TEST(SolutionFlowScope, RemoveDropsOnlyProblemFlowsOfTheReference) {
    const auto problemX = scopedFlow(Kind::problem, QStringLiteral("x"));
    const auto sectionX = scopedFlow(Kind::section, QStringLiteral("x"));
    const auto problemY = scopedFlow(Kind::problem, QStringLiteral("y"));

    const auto result = removeSolutionFlowScope({problemX, sectionX, problemY}, "x");
    ASSERT_EQ(result.size(), 2);
    EXPECT_EQ(result[0]->id, sectionX->id);
    EXPECT_NE(result[0], sectionX);
    EXPECT_EQ(result[1]->id, problemY->id);

    // Nothing matches here, yet the list still comes back as copies and not as the given pointers.
    const auto onlySection = removeSolutionFlowScope({sectionX, problemY}, "x");
    ASSERT_EQ(onlySection.size(), 2) << "a reference only a section carries removes nothing";
    EXPECT_NE(onlySection[0], sectionX);
}

TEST(SolutionFlowScope, ProblemScopeRefPrefersTheContentIdThenATrimmedTempId) {
    struct Case {
        const char *name;
        std::optional<QUuid> contentId;
        std::optional<QString> tempId;
        std::optional<QString> expected;
    };
    const QUuid id = QUuid::fromString(QStringLiteral("00000000-0000-4000-8000-000000000001"));
    // A temp id of spaces gives no reference at all rather than an empty one, which would put
    // unrelated problems under one scope.
    const std::vector<Case> cases = {
        {"content id wins", id, QStringLiteral("t"), id.toString(QUuid::WithoutBraces)},
        {"temp id trimmed", std::nullopt, QStringLiteral("  t1 "), QStringLiteral("t1")},
        {"blank temp id", std::nullopt, QStringLiteral("   "), std::nullopt},
        {"nothing", std::nullopt, std::nullopt, std::nullopt},
    };
    for (const auto &c : cases) {
        protocol::Problem problem;
        problem.contentId = c.contentId;
        problem.content = std::make_shared<protocol::ProblemContent>();
        problem.content->tempId = c.tempId;
        EXPECT_EQ(resolveProblemFlowScopeRef(problem), c.expected) << c.name;
    }
}
