// The flow focus context: when it has a target, what it takes from an issue location, and how
// issue field paths become the flow editor's focus fields.

#include "services/core/validation_issue.h"
#include "services/node_editing/solution_flow/solution_flow_focus_context.h"

#include <gtest/gtest.h>

namespace {

using node_editing::SolutionFlowFocusContext;

// A step key counts as a target merely by being present, even as an empty string, while a field
// counts only if something is left after trimming, so three spaces give no target.
TEST(SolutionFlowFocusContext, HasTargetAndFromLocation) {
    // A name-based id comes out the same on each run, unlike a random one.
    const QUuid segment = QUuid::createUuidV5(QUuid(), QStringLiteral("segment"));
    struct Case {
        const char *name;
        SolutionFlowFocusContext context;
        bool hasTarget;
    };
    const Case cases[] = {
        {"nothing", {}, false},
        {"segment", {segment, std::nullopt, std::nullopt}, true},
        {"empty step key", {std::nullopt, QString(), std::nullopt}, true},
        {"field of spaces", {std::nullopt, std::nullopt, QStringLiteral("   ")}, false},
        {"field", {std::nullopt, std::nullopt, QStringLiteral("outputDelta")}, true},
    };
    for (const Case &row : cases)
        EXPECT_EQ(row.context.hasTarget(), row.hasTarget) << row.name;

    // The field has a space on both sides so that the comparison can tell a copied path from a
    // trimmed one.
    app::IssueLocation location;
    location.segmentId = segment;
    location.stepKey = QStringLiteral("s1");
    location.field = QStringLiteral(" outputDelta ");
    const auto context = SolutionFlowFocusContext::fromLocation(location);
    EXPECT_EQ(context, (SolutionFlowFocusContext{segment, QStringLiteral("s1"),
                                                 QStringLiteral(" outputDelta ")}))
        << "the raw field path is kept";
}

// The two functions answer separate questions: edges is a location of the flow without a focus
// field, so it gives no field and true, while title gives no field and false.
TEST(SolutionFlowFocusContext, FieldPathsToFocusFields) {
    struct Case {
        std::optional<QString> field;
        std::optional<QString> focus;
        bool location;
    };
    // Paths are trimmed and matched by their first dotted part: stepSummaries.summaryDelta gives
    // summary, but stepSummariesX is a different name and gives nothing. The focus names narrative
    // and summary are not accepted as input.
    const Case cases[] = {
        {std::nullopt, std::nullopt, false},
        {QString(), std::nullopt, false},
        {QStringLiteral("  "), std::nullopt, false},
        {QStringLiteral("narrativeDelta"), QStringLiteral("narrative"), true},
        {QStringLiteral(" derivationDelta "), QStringLiteral("derivation"), true},
        {QStringLiteral("outputDelta"), QStringLiteral("output"), true},
        {QStringLiteral("stepSummaries"), QStringLiteral("summary"), true},
        {QStringLiteral("stepSummaries.summaryDelta"), QStringLiteral("summary"), true},
        {QStringLiteral("stepSummariesX"), std::nullopt, false},
        {QStringLiteral("propositionIds"), QStringLiteral("propositions"), true},
        {QStringLiteral("matchClaims.stages.evidences.propositionId"),
         QStringLiteral("matchClaims"), true},
        {QStringLiteral("narrative"), std::nullopt, false},
        {QStringLiteral("summary"), std::nullopt, false},
        {QStringLiteral("solutionFlow"), std::nullopt, true},
        {QStringLiteral(" refs "), std::nullopt, true},
        {QStringLiteral("edges"), std::nullopt, true},
        {QStringLiteral("title"), std::nullopt, false},
    };
    for (const Case &row : cases) {
        // toStdString needs a value, so an absent field is labelled with a word.
        const std::string name = row.field ? row.field->toStdString() : "absent";
        EXPECT_EQ(node_editing::normalizeSolutionFlowFocusField(row.field), row.focus) << name;
        EXPECT_EQ(node_editing::isSolutionFlowLocationField(row.field), row.location) << name;
    }
}

}  // namespace
