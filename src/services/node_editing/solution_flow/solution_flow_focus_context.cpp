/*
 * Turns an issue's location into a focus target and reduces its field path to a short focus name,
 * with none for a path it does not know.
 */
#include "services/node_editing/solution_flow/solution_flow_focus_context.h"

#include "services/core/validation_issue.h"

namespace node_editing {

SolutionFlowFocusContext
SolutionFlowFocusContext::fromLocation(const app::IssueLocation &location) {
    return {location.segmentId, location.stepKey, location.field};
}

bool SolutionFlowFocusContext::hasTarget() const {
    // An id or key counts by being present, even if empty; a field of only spaces does not.
    return segmentId.has_value() || stepKey.has_value() || (field && !field->trimmed().isEmpty());
}

// Run it once on a raw path: "outputDelta" gives "output", but "output" passed back in gives none.
std::optional<QString> normalizeSolutionFlowFocusField(const std::optional<QString> &field) {
    if (!field)
        return std::nullopt;
    const QString path = field->trimmed();
    if (path.isEmpty())
        return std::nullopt;
    // The dot limits the match to whole path parts: "matchClaims.0" passes, "matchClaimsOld" does
    // not.
    const auto isOrUnder = [&](const QString &head) {
        return path == head || path.startsWith(head + QLatin1Char('.'));
    };
    if (path == QLatin1String("narrativeDelta"))
        return QStringLiteral("narrative");
    if (path == QLatin1String("derivationDelta"))
        return QStringLiteral("derivation");
    if (path == QLatin1String("outputDelta"))
        return QStringLiteral("output");
    if (isOrUnder(QStringLiteral("stepSummaries")))
        return QStringLiteral("summary");
    if (path == QLatin1String("propositionIds"))
        return QStringLiteral("propositions");
    if (isOrUnder(QStringLiteral("matchClaims")))
        return QStringLiteral("matchClaims");
    return std::nullopt;
}

bool isSolutionFlowLocationField(const std::optional<QString> &field) {
    if (!field || field->trimmed().isEmpty())
        return false;
    if (normalizeSolutionFlowFocusField(field))
        return true;
    const QString path = field->trimmed();
    // These three count as locations although normalising them gives none, so true here does not
    // promise a focus name.
    return path == QLatin1String("solutionFlow") || path == QLatin1String("refs") ||
           path == QLatin1String("edges");
}

}  // namespace node_editing
