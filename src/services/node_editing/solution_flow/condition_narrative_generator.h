#pragma once

// A claim's evidence stages told as a sentence header and a list of condition lines, the way
// readers show a segment's conditions rather than the tree the author edits.

#include "services/node_editing/solution_flow/flow_rich_text.h"

#include <QList>
#include <QString>

#include <memory>

namespace protocol {
struct SolutionEvidenceStage;
}

namespace node_editing {

struct ConditionNarrativeResult {
    QString header;
    // Title deltas, one condition each.
    QList<QString> lines;

    bool isEmpty() const { return lines.isEmpty(); }
};

struct ConditionNarrativeGenerator {
    static ConditionNarrativeResult
    generateFromStages(const QList<std::shared_ptr<protocol::SolutionEvidenceStage>> &stages,
                       const PropositionLedger &ledger);
};

namespace detail {
// No item of the stage or of any stage below it is filled.
bool isEvidenceStageEmpty(const protocol::SolutionEvidenceStage &stage);
}  // namespace detail

}  // namespace node_editing
