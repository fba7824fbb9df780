#pragma once

// The structural and content gaps of one solution flow, each reported as a warning that names
// the segment by its step title and locates the field an editor should focus. Both checks are
// pure; the full check looks at the collapsed flow only.

#include "services/core/validation_issue.h"

#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <memory>
#include <optional>

namespace protocol {
struct SolutionFlow;
}

namespace node_editing {

struct SolutionFlowValidationResult {
    QList<app::ValidationIssue> warnings;
};

// `childIds`: the direct children of the node owning the flow; without them a claim's target is
// not checked against them.
SolutionFlowValidationResult
validateSolutionFlowWithContext(const std::shared_ptr<const protocol::SolutionFlow> &flow,
                                const std::optional<QSet<QUuid>> &childIds);

// validateSolutionFlowWithContext for the successive flows of one editor, where an edit replaces
// a few segment records and leaves the others shared: the structural and step-summary warnings
// and the segments' names are made again only when the flow's structure changed
// (sameFlowStructure), a segment's own warnings only when its record, name or stem-analysis
// role, the ledger's ids or the flow's scope changed. Each result equals the full check's.
class SolutionFlowValidationMemo {
public:
    explicit SolutionFlowValidationMemo(std::optional<QSet<QUuid>> childIds);
    ~SolutionFlowValidationMemo();
    SolutionFlowValidationMemo(const SolutionFlowValidationMemo &) = delete;
    SolutionFlowValidationMemo &operator=(const SolutionFlowValidationMemo &) = delete;

    SolutionFlowValidationResult
    validate(const std::shared_ptr<const protocol::SolutionFlow> &flow);
    // How many segments the last validate checked again: the others' warnings were kept.
    int lastCheckedSegments() const;

private:
    struct State;
    std::unique_ptr<State> state_;
};

// Citations and embeds of ledger propositions by segments that did not introduce them, once per
// proposition and segment; the flow editor refuses to save while there are any.
QStringList
collectStrictPropositionViolations(const std::shared_ptr<const protocol::SolutionFlow> &flow);

}  // namespace node_editing
