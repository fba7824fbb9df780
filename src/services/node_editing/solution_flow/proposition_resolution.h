#pragma once

// The propositions a segment or a step may use, and the bookkeeping after propositions change:
// embeds of deleted propositions leave the summaries, and evidence citing an edited proposition
// is rebuilt from it.

#include "services/node_editing/solution_flow/flow_graph.h"
#include "services/node_editing/solution_flow/flow_rich_text.h"

#include <QList>
#include <QSet>
#include <QString>
#include <QUuid>

#include <optional>

namespace protocol {
struct SolutionEvidenceStage;
}

namespace node_editing {

// Those the segment introduced or that are linked to it, first entry per id, in ledger order.
PropositionLedger resolveSegmentPropositions(const protocol::SolutionSegment &segment,
                                             const PropositionLedger &ledger);

// Those linked to or introduced by any segment of the step, first entry per id, in ledger order.
PropositionLedger resolveStepPropositions(const PropositionLedger &ledger,
                                          const QList<SegmentPtr> &segments,
                                          const QString &stepKey);

namespace detail {

using EvidenceStageList = QList<std::shared_ptr<protocol::SolutionEvidenceStage>>;

// The delta text without the proposition embeds of `removedIds` (compared in lower case), in
// its list or object form; the very text given when nothing is dropped or it cannot be read.
std::optional<QString> _cleanDeletedPropositionEmbeds(const std::optional<QString> &text,
                                                      const QSet<QString> &removedIds);

// The claims with every item citing the proposition rebuilt from its ledger entry; none when
// nothing changed.
std::optional<QList<MatchClaimPtr>> _refreshEvidenceLegacyFields(const QList<MatchClaimPtr> &claims,
                                                                 const QUuid &propositionId,
                                                                 const PropositionLedger &ledger);

// The stages with every item citing the proposition rebuilt from it, at any depth; none when
// nothing changed (or no proposition is given).
std::optional<EvidenceStageList> _refreshStagesLegacy(const EvidenceStageList &stages,
                                                      const QUuid &propositionId,
                                                      const PropositionPtr &proposition);

}  // namespace detail

}  // namespace node_editing
