#pragma once

// Where the flow editor opens when the author follows a validation issue: the segment, the step
// and the field path of the offending value; and the translation of issue field paths into the
// few fields the editor can focus ("narrative", "derivation", "output", "summary",
// "propositions", "matchClaims").

#include <QString>
#include <QUuid>

#include <optional>

namespace app {
struct IssueLocation;
}  // namespace app

namespace node_editing {

struct SolutionFlowFocusContext {
    std::optional<QUuid> segmentId;
    std::optional<QString> stepKey;
    // An issue field path or a focus field, as given.
    std::optional<QString> field;

    // The location's segment id, step key and field path, unchanged.
    static SolutionFlowFocusContext fromLocation(const app::IssueLocation &location);

    // A segment, or a step key (even empty), or a field that is not blank.
    bool hasTarget() const;

    friend bool operator==(const SolutionFlowFocusContext &,
                           const SolutionFlowFocusContext &) = default;
};

// The focus field an issue field path names; none for anything else, focus fields included.
std::optional<QString> normalizeSolutionFlowFocusField(const std::optional<QString> &field);

// Whether the trimmed field names a place in a flow: a focus field's path, or "solutionFlow",
// "refs" or "edges".
bool isSolutionFlowLocationField(const std::optional<QString> &field);

}  // namespace node_editing
