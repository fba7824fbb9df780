#pragma once

// Proposition drafts cut out of a problem's stem before they become ledger entries: their
// content, their plain text, and the rule that never adds a sentence twice.

#include "lib/delta/delta.h"
#include "services/node_editing/solution_flow/flow_rich_text.h"

#include <QList>
#include <QString>

#include <optional>

namespace node_editing {

namespace detail {

struct _StemDraft {
    QString id;
    // None when the draft's plain text is blank.
    std::optional<QString> deltaJson;

    friend bool operator==(const _StemDraft &, const _StemDraft &) = default;
};

// A draft of the document; a new random id unless one is given.
_StemDraft _createDraftFromDocument(const delta::Delta &document,
                                    const std::optional<QString> &id = std::nullopt);
QString _draftToPlainText(const _StemDraft &draft);
using StemDraftList = QList<_StemDraft>;
delta::Delta _draftToDocument(const _StemDraft &draft);

}  // namespace detail

// The drafts followed by the incoming ones that have text and whose text is neither a draft nor
// a confirmed proposition yet, each text taken once.
detail::StemDraftList appendDrafts(const detail::StemDraftList &drafts,
                                   const detail::StemDraftList &incoming,
                                   const PropositionLedger &stepPropositions);

}  // namespace node_editing
