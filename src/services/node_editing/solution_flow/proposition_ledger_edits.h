#pragma once

// The changes the proposition ledger editor makes to a flow, as pure functions: each gives the
// new ledger and the new segment list it emits, in that order, each only when it changed. Lists
// are replaced entry by entry (by id); entries that did not change keep their identity.

#include "lib/delta/delta.h"
#include "services/node_editing/solution_flow/flow_graph.h"
#include "services/node_editing/solution_flow/flow_rich_text.h"

#include <QList>
#include <QSet>
#include <QString>
#include <QUuid>

#include <memory>
#include <optional>

namespace protocol {
struct SolutionEvidenceStage;
}  // namespace protocol

namespace node_editing {

using EvidenceStagePtr = std::shared_ptr<protocol::SolutionEvidenceStage>;
using SegmentList = QList<SegmentPtr>;

struct LedgerEdit {
    std::optional<PropositionLedger> ledger;
    std::optional<SegmentList> segments;

    bool isEmpty() const { return !ledger && !segments; }
};

namespace detail {

// What one segment uses of the ledger: the propositions its evidence items cite (at any depth of
// stages) and those embedded in its texts. A used proposition cannot be unlinked from it.
class _SegmentPropUsage {
public:
    // No segment uses nothing.
    static _SegmentPropUsage fromSegment(const protocol::SolutionSegment *segment);

    bool isUsed(const QUuid &id) const;
    // Why the proposition cannot be unlinked; none when it can.
    std::optional<QString> disabledReason(const QUuid &id) const;

    QSet<QUuid> conditionPropositionIds;
    QSet<QUuid> bodyPropositionIds;

private:
    static void walkStages(const QList<EvidenceStagePtr> &stages, QSet<QUuid> &into);
};

// The claims with every evidence item citing a removed proposition turned into an empty
// premise; none when no item cites one.
std::optional<QList<MatchClaimPtr>>
_cleanEvidencePropositionRefs(const QList<MatchClaimPtr> &claims, const QSet<QUuid> &removed);
std::optional<QList<EvidenceStagePtr>> _cleanStages(const QList<EvidenceStagePtr> &stages,
                                                    const QSet<QUuid> &removed);

}  // namespace detail

// The segments without links to or citations of the removed propositions, each changed one with
// its conditions preview composed again against the new ledger; the given list itself when no
// segment changed. Embeds in the segments' texts stay.
SegmentList cleanRefs(const SegmentList &segments, const QSet<QUuid> &removed,
                      const PropositionLedger &newLedger);

// A proposition from the document, linked both ways to the selected segment; nothing when the
// document holds no text.
LedgerEdit createPropositionEdit(const PropositionLedger &ledger, const SegmentList &segments,
                                 const SegmentPtr &selected, const delta::Delta &document);

// Links or unlinks the proposition and the selected segment; an unlink is refused while the
// segment uses the proposition (usage describes the selected segment).
LedgerEdit toggleSegmentLinkEdit(const PropositionLedger &ledger, const SegmentList &segments,
                                 const SegmentPtr &selected, const detail::_SegmentPropUsage &usage,
                                 const protocol::SolutionProposition &proposition);

LedgerEdit deletePropositionEdit(const PropositionLedger &ledger, const SegmentList &segments,
                                 const QUuid &id);

// The entry at from moved so that it lands before the entry that stood at to.
PropositionLedger reorderLedger(const PropositionLedger &ledger, int from, int to);

// The segment suggestions were made for (else the selected one) as it stands in the segments
// now; none when it has gone.
SegmentPtr resolveDraftTargetSegment(const SegmentPtr &draftTarget, const SegmentPtr &selected,
                                     const SegmentList &segments);

// The candidates of the segment's conclusion that the ledger does not hold yet.
QList<QString> draftSuggestionCandidates(const protocol::SolutionSegment *segment,
                                         const PropositionLedger &ledger);

LedgerEdit confirmDraftEdit(const PropositionLedger &ledger, const SegmentList &segments,
                            const SegmentPtr &target, const QString &text);

LedgerEdit confirmAllDraftsEdit(const PropositionLedger &ledger, const SegmentList &segments,
                                const SegmentPtr &target, const QList<QString> &pending);

}  // namespace node_editing
