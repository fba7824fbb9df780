#pragma once

// Candidate propositions cut out of rich text by a local, rule-based splitter (no server), and a
// range of a document copied out as a document of its own: the raw material of proposition
// suggestions and stem drafts.

#include "lib/delta/delta.h"

#include <QList>
#include <QSet>
#include <QString>

#include <memory>
#include <optional>

namespace protocol {
struct SolutionProposition;
}  // namespace protocol

namespace node_editing {

// At most this many candidates come out of one text.
inline constexpr int maxCandidatePropositions = 10;
// A longer sentence is cut to this many UTF-16 units and an ellipsis.
inline constexpr int maxCandidatePropositionLength = 200;

// The sentences of the delta's plain text, split at 。；！？ and line feeds, trimmed, blank ones
// dropped, each cut to 200 units plus "…", repeats dropped, the first ten kept. A cut never
// leaves half of a surrogate pair behind.
QList<QString> extractCandidatePropositions(const std::optional<QString> &deltaJson);

// The same candidates as documents (formula markers turned back into formulas).
QList<delta::Delta> extractCandidatePropositionDocuments(const std::optional<QString> &deltaJson);

// What lies in [start, end) of the document as a document: texts cut to the overlap, embeds
// whole, attributes kept, ended by a line break; the empty document when nothing lies there.
delta::Delta extractDocumentRangeAsDraftDocument(const delta::Delta &document, qsizetype start,
                                                 qsizetype end);

// The trimmed plain text of a ledger entry as a candidate would read: its content delta when
// that has visible text, else its text.
QString propositionCandidateText(const protocol::SolutionProposition &proposition);

// The candidate texts of all entries, for holding back suggestions that exist already.
QSet<QString>
propositionCandidateTexts(const QList<std::shared_ptr<protocol::SolutionProposition>> &ledger);

}  // namespace node_editing
