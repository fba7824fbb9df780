#pragma once

// The one place where a flow's rich fields move between their stored forms (a title delta's JSON
// text, or plain text from older flows), editor documents, plain text and display text: the
// contents of propositions, the premises of evidence items, the conditions preview of a claim and
// the joining of several titles into one line. All pure: a changed record comes back as a copy.

#include "lib/delta/delta.h"

#include <QList>
#include <QString>
#include <QUuid>

#include <memory>
#include <optional>

namespace protocol {
struct SolutionEvidenceItem;
struct SolutionMatchClaim;
struct SolutionProposition;
}  // namespace protocol

namespace node_editing {

using PropositionPtr = std::shared_ptr<protocol::SolutionProposition>;
using PropositionLedger = QList<PropositionPtr>;
using EvidenceItemPtr = std::shared_ptr<protocol::SolutionEvidenceItem>;
using MatchClaimPtr = std::shared_ptr<protocol::SolutionMatchClaim>;

// The document's delta JSON; none when it reads as blank.
std::optional<QString> documentToOptionalTitleDelta(const delta::Delta &document);

// The trimmed text as a title delta; none when nothing is left of it.
std::optional<QString> plainTextToOptionalDelta(const QString &text);

delta::Delta propositionToDocument(const protocol::SolutionProposition &proposition);

// The proposition's content taken from an edited document: the document's delta (none when it
// reads as blank) and its trimmed plain text.
PropositionPtr syncPropositionContent(const protocol::SolutionProposition &proposition,
                                      const delta::Delta &document);

// A new proposition with a new random id, its content from the document.
PropositionPtr buildPropositionFromDocument(const delta::Delta &document,
                                            const QList<QUuid> &linkedSegmentIds);

// The first entry with the id; none for no id or no entry.
PropositionPtr findPropositionInLedger(const PropositionLedger &ledger,
                                       const std::optional<QUuid> &id);

delta::Delta evidencePremiseToDocument(const protocol::SolutionEvidenceItem &item);

EvidenceItemPtr syncEvidencePremiseFields(const protocol::SolutionEvidenceItem &item,
                                          const delta::Delta &document);

// A new item citing the proposition; its premise reads as the proposition, with the qualifier
// in parentheses when one is given and not blank.
EvidenceItemPtr buildPropositionRefEvidence(const protocol::SolutionProposition &proposition,
                                            const std::optional<QString> &qualifier = {});

// What stands for the item in a conditions preview: the cited proposition's text with its
// qualifier, or the item's own premise when it cites nothing the ledger holds.
QString resolveEvidenceDisplayText(const protocol::SolutionEvidenceItem &item,
                                   const PropositionLedger &ledger);

// What stands for the item in a narrative, as a title delta; none when that is nothing. A
// cited proposition without text leaves the item out rather than showing its old premise.
std::optional<QString> resolveEvidenceDisplayDelta(const protocol::SolutionEvidenceItem &item,
                                                   const PropositionLedger &ledger);

// The conditions preview of the first claim ("复合条件 1（满足所有）", its items, its child
// stages numbered 1.1, 2.1.1, ...) as a title delta; none without a claim or stages.
std::optional<QString> composeConditionsDeltaFromClaims(const QList<MatchClaimPtr> &claims,
                                                        const PropositionLedger &ledger);

// One title delta reading prefix, the titles joined by the separator, suffix; each title keeps
// its formatting and embeds, and the result ends in one line break.
QString joinTitleDeltas(const QList<QString> &titles, const QString &prefix,
                        const QString &separator, const QString &suffix);

namespace detail {
// The plain-text lines of the conditions preview of one claim's stages, joined by "\n".
QString conditionsPreviewText(const protocol::SolutionMatchClaim &claim,
                              const PropositionLedger &ledger);
}  // namespace detail

}  // namespace node_editing
