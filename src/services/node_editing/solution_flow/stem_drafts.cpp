/*
 * Converts stem drafts between documents, stored title Delta JSON and plain text, and merges new
 * drafts into a list. The trimmed plain text is a draft's identity when merging; ids and
 * formatting play no part.
 */
#include "services/node_editing/solution_flow/stem_drafts.h"

#include "lib/rich_text/title_delta.h"
#include "services/node_editing/solution_flow/proposition_candidates.h"

#include <QSet>
#include <QUuid>

namespace node_editing {

namespace detail {

_StemDraft _createDraftFromDocument(const delta::Delta &document,
                                    const std::optional<QString> &id) {
    return {id ? *id : QUuid::createUuid().toString(QUuid::WithoutBraces),
            documentToOptionalTitleDelta(document)};
}

// Missing and blank JSON both read as empty text, which appendDrafts takes as nothing to add.
QString _draftToPlainText(const _StemDraft &draft) {
    if (!draft.deltaJson || draft.deltaJson->trimmed().isEmpty())
        return {};
    return rich_text::titleDeltaToPlainText(*draft.deltaJson).trimmed();
}

delta::Delta _draftToDocument(const _StemDraft &draft) {
    if (!draft.deltaJson || draft.deltaJson->trimmed().isEmpty())
        return delta::Delta::emptyDocument();
    return rich_text::titleToDocument(*draft.deltaJson);
}

}  // namespace detail

detail::StemDraftList appendDrafts(const detail::StemDraftList &drafts,
                                   const detail::StemDraftList &incoming,
                                   const PropositionLedger &stepPropositions) {
    // Points into `incoming`, which has to stay untouched until the loop below has copied the
    // drafts.
    QList<std::pair<const detail::_StemDraft *, QString>> kept;
    for (const detail::_StemDraft &draft : incoming) {
        QString text = detail::_draftToPlainText(draft);
        if (!text.isEmpty())
            kept.append({&draft, std::move(text)});
    }
    if (kept.isEmpty())
        return drafts;
    // Confirmed propositions and present drafts share one set, so either blocks an incoming text.
    QSet<QString> seen = propositionCandidateTexts(stepPropositions);
    for (const detail::_StemDraft &draft : drafts)
        seen.insert(detail::_draftToPlainText(draft));
    detail::StemDraftList next = drafts;
    for (const auto &[draft, text] : kept) {
        if (seen.contains(text))
            continue;
        // Also stops repeats within `incoming`: drafts A with incoming A, B, B become A, B.
        seen.insert(text);
        next.append(*draft);
    }
    return next;
}

}  // namespace node_editing
