/*
 * Computes what the ledger and the segments become when a proposition is created, linked, deleted,
 * moved or confirmed from a draft, without touching the lists given. A link is stored twice, in
 * the proposition's linkedSegmentIds and in the segment's propositionIds, so the linking edits
 * work on both sides. A LedgerEdit carries a list only where one was built, and an unset member
 * means that side stays as it is. The cleaning helpers follow the same idea: they return nothing
 * until a first change forces a copy, so untouched records stay shared.
 */
#include "services/node_editing/solution_flow/proposition_ledger_edits.h"

#include "lib/rich_text/title_delta.h"
#include "protocol/features/spectrum/development/development.h"
#include "services/node_editing/solution_flow/proposition_candidates.h"
#include "services/node_editing/solution_flow/proposition_ref_scanner.h"

#include <utility>

namespace node_editing {

namespace {

// Every entry with the id is replaced, null entries stay in place, and without a match the result
// equals the input. The changed record must not be null. Writing through the loop's reference
// detaches the copy, so the caller's list is not affected.
template <class Ptr>
QList<Ptr> replacedById(const QList<Ptr> &list, const Ptr &changed) {
    QList<Ptr> copy = list;
    for (Ptr &entry : copy)
        if (entry && entry->id == changed->id)
            entry = changed;
    return copy;
}

SegmentPtr segmentWithIds(const protocol::SolutionSegment &segment, QList<QUuid> ids) {
    // Claims given as they are: a copy that was not told them would copy them deeply.
    return segment.copyWith({.matchClaims = segment.matchClaims, .propositionIds = std::move(ids)});
}

// The segments with the id appended to the segment's links, unless it is there already.
std::optional<SegmentList> linkedSegments(const SegmentList &segments,
                                          const protocol::SolutionSegment &segment,
                                          const QList<QUuid> &newIds) {
    // An absent list reads as empty. The list grows while it is being tested, so a repeat among
    // the new ids is also caught: [a] with a, b, b becomes [a, b].
    QList<QUuid> ids = segment.propositionIds.value_or(QList<QUuid>());
    bool grew = false;
    for (const QUuid &id : newIds) {
        if (ids.contains(id))
            continue;
        ids.append(id);
        grew = true;
    }
    if (!grew)
        return std::nullopt;
    return replacedById(segments, segmentWithIds(segment, std::move(ids)));
}

// The item is emptied rather than removed, so its stage keeps the same number of items in the same
// positions. The premise goes too, in both its forms.
EvidenceItemPtr clearedItem(const protocol::SolutionEvidenceItem &item) {
    return item.copyWith({.premiseText = QString(),
                          .premiseDelta = protocol::absent,
                          .propositionId = protocol::absent,
                          .qualifierText = protocol::absent});
}

}  // namespace

namespace detail {

// A snapshot of the references at the time of the call, to be taken again once the segment
// changes. A null segment gives empty sets, so nothing counts as used. Links in propositionIds are
// not references and are not read here.
_SegmentPropUsage _SegmentPropUsage::fromSegment(const protocol::SolutionSegment *segment) {
    _SegmentPropUsage usage;
    if (!segment)
        return usage;
    for (const auto &claim : segment->matchClaims)
        if (claim)
            walkStages(claim->stages, usage.conditionPropositionIds);
    for (const std::optional<QString> *text :
         {&segment->derivationDelta, &segment->outputDelta, &segment->narrativeDelta})
        for (const QUuid &id : PropositionRefScanner::extractPropositionIdsFromDeltaJson(*text))
            usage.bodyPropositionIds.insert(id);
    return usage;
}

// Goes down through child stages of any depth and gathers all ids in the one set.
void _SegmentPropUsage::walkStages(const QList<EvidenceStagePtr> &stages, QSet<QUuid> &into) {
    for (const auto &stage : stages) {
        if (!stage)
            continue;
        for (const auto &item : stage->evidences)
            if (item && item->propositionId)
                into.insert(*item->propositionId);
        if (stage->childStages)
            walkStages(*stage->childStages, into);
    }
}

bool _SegmentPropUsage::isUsed(const QUuid &id) const {
    return conditionPropositionIds.contains(id) || bodyPropositionIds.contains(id);
}

// Gives a message exactly when isUsed is true. The case of both places comes first, since either
// single test would also match it and name only half of what must be removed.
std::optional<QString> _SegmentPropUsage::disabledReason(const QUuid &id) const {
    const bool inConditions = conditionPropositionIds.contains(id);
    const bool inBody = bodyPropositionIds.contains(id);
    if (inConditions && inBody)
        return QStringLiteral("该命题仍被当前环节的条件和正文引用，请先移除引用后再解绑");
    if (inConditions)
        return QStringLiteral("该命题仍被当前环节的条件引用，请先移除条件引用后再解绑");
    if (inBody)
        return QStringLiteral("该命题仍被当前环节的正文引用，请先移除正文引用后再解绑");
    return std::nullopt;
}

// Unset means no claim cites a removed id, which lets cleanRefs skip the segment. The list is
// copied at the first change, and later changes write into that copy at the same index.
std::optional<QList<MatchClaimPtr>>
_cleanEvidencePropositionRefs(const QList<MatchClaimPtr> &claims, const QSet<QUuid> &removed) {
    std::optional<QList<MatchClaimPtr>> cleaned;
    for (qsizetype i = 0; i < claims.size(); ++i) {
        const MatchClaimPtr &claim = claims[i];
        if (!claim)
            continue;
        std::optional<QList<EvidenceStagePtr>> stages = _cleanStages(claim->stages, removed);
        if (!stages)
            continue;
        if (!cleaned)
            cleaned = claims;
        (*cleaned)[i] = claim->copyWith({.stages = std::move(*stages)});
    }
    return cleaned;
}

// Works bottom-up: a stage is copied when one of its own items or anything below it changed. If
// only a grandchild stage cites a removed id, the grandchild, its parent and the top stage are
// copied, while their sibling stages keep their records.
std::optional<QList<EvidenceStagePtr>> _cleanStages(const QList<EvidenceStagePtr> &stages,
                                                    const QSet<QUuid> &removed) {
    std::optional<QList<EvidenceStagePtr>> cleaned;
    for (qsizetype i = 0; i < stages.size(); ++i) {
        const EvidenceStagePtr &stage = stages[i];
        if (!stage)
            continue;
        std::optional<QList<EvidenceItemPtr>> items;
        for (qsizetype k = 0; k < stage->evidences.size(); ++k) {
            const EvidenceItemPtr &item = stage->evidences[k];
            if (!item || !item->propositionId || !removed.contains(*item->propositionId))
                continue;
            if (!items)
                items = stage->evidences;
            (*items)[k] = clearedItem(*item);
        }
        std::optional<QList<EvidenceStagePtr>> children =
            stage->childStages ? _cleanStages(*stage->childStages, removed) : std::nullopt;
        // Items and children are tracked apart, so a stage changed on one side only takes the
        // other side over from the original.
        if (!items && !children)
            continue;
        if (!cleaned)
            cleaned = stages;
        (*cleaned)[i] =
            stage->copyWith({.evidences = items ? std::move(*items) : stage->evidences,
                             .childStages = children ? std::move(children) : stage->childStages});
    }
    return cleaned;
}

}  // namespace detail

// The ledger passed must already lack the removed propositions, because the conditions preview is
// composed anew against it. A segment is copied when it loses a link or when one of its claims was
// cleaned.
SegmentList cleanRefs(const SegmentList &segments, const QSet<QUuid> &removed,
                      const PropositionLedger &newLedger) {
    std::optional<SegmentList> cleaned;
    for (qsizetype i = 0; i < segments.size(); ++i) {
        const SegmentPtr &segment = segments[i];
        if (!segment)
            continue;
        std::optional<QList<QUuid>> ids = segment->propositionIds;
        bool idsChanged = false;
        if (ids && !ids->isEmpty()) {
            // The size tells whether anything was dropped. The removal works on a local copy, so
            // the segment's own list stays whole.
            const qsizetype before = ids->size();
            ids->removeIf([&removed](const QUuid &id) { return removed.contains(id); });
            idsChanged = ids->size() < before;
        }
        std::optional<QList<MatchClaimPtr>> claims =
            detail::_cleanEvidencePropositionRefs(segment->matchClaims, removed);
        if (!idsChanged && !claims)
            continue;
        // The claims are named in the copy even when only the links changed, since the preview
        // must be composed from the very claims the segment ends up with.
        const QList<MatchClaimPtr> keptClaims = claims ? std::move(*claims) : segment->matchClaims;
        if (!cleaned)
            cleaned = segments;
        (*cleaned)[i] = segment->copyWith(
            {.currentConditionsDelta = composeConditionsDeltaFromClaims(keptClaims, newLedger),
             .matchClaims = keptClaims,
             .propositionIds = idsChanged ? ids : segment->propositionIds});
    }
    // Without a change the given list itself goes back, still sharing its storage.
    // deletePropositionEdit relies on this to tell that no segment changed, so returning a rebuilt
    // but equal list here would make each deletion report new segments.
    return cleaned ? std::move(*cleaned) : segments;
}

LedgerEdit createPropositionEdit(const PropositionLedger &ledger, const SegmentList &segments,
                                 const SegmentPtr &selected, const delta::Delta &document) {
    const QList<QUuid> links = selected ? QList<QUuid>{selected->id} : QList<QUuid>();
    const PropositionPtr proposition = buildPropositionFromDocument(document, links);
    // A document without visible text creates nothing, and the empty edit leaves both lists alone.
    if (proposition->text.isEmpty())
        return {};
    LedgerEdit edit;
    edit.ledger = ledger;
    edit.ledger->append(proposition);
    // Without a selected segment the proposition still enters the ledger, only unlinked.
    if (selected)
        edit.segments = linkedSegments(segments, *selected, {proposition->id});
    return edit;
}

// The usage must be that of the selected segment, as it decides whether the link may be cut. The
// proposition's linkedSegmentIds alone choose the direction. With links [s1, s2] and s1 selected,
// unlinking leaves [s2] and takes the proposition's id out of the segment's list.
LedgerEdit toggleSegmentLinkEdit(const PropositionLedger &ledger, const SegmentList &segments,
                                 const SegmentPtr &selected, const detail::_SegmentPropUsage &usage,
                                 const protocol::SolutionProposition &proposition) {
    if (!selected)
        return {};
    const QUuid segmentId = selected->id;
    QList<QUuid> links = proposition.linkedSegmentIds;
    LedgerEdit edit;
    if (links.contains(segmentId)) {
        // A link cannot be cut while the segment's conditions or body still cite the proposition;
        // the empty edit means refusal.
        if (usage.isUsed(proposition.id))
            return {};
        links.removeAll(segmentId);
        edit.ledger =
            replacedById(ledger, proposition.copyWith({.linkedSegmentIds = std::move(links)}));
        const QList<QUuid> ids = selected->propositionIds.value_or(QList<QUuid>());
        // The two sides may disagree. If the segment never listed the id, only the ledger changes.
        if (ids.contains(proposition.id)) {
            QList<QUuid> kept = ids;
            kept.removeAll(proposition.id);
            edit.segments = replacedById(segments, segmentWithIds(*selected, std::move(kept)));
        }
        return edit;
    }
    links.append(segmentId);
    edit.ledger =
        replacedById(ledger, proposition.copyWith({.linkedSegmentIds = std::move(links)}));
    // Stays unset when the segment lists the id already, so that only the missing side is written.
    edit.segments = linkedSegments(segments, *selected, {proposition.id});
    return edit;
}

// Unlike unlinking, deletion is not refused for a proposition in use: its links and the evidence
// items citing it are cleaned instead. The entry leaves the ledger first, because cleanRefs
// composes the previews from the shortened ledger.
LedgerEdit deletePropositionEdit(const PropositionLedger &ledger, const SegmentList &segments,
                                 const QUuid &id) {
    const QSet<QUuid> removed{id};
    LedgerEdit edit;
    edit.ledger = ledger;
    edit.ledger->removeIf([&id](const PropositionPtr &entry) { return entry && entry->id == id; });
    SegmentList cleaned = cleanRefs(segments, removed, *edit.ledger);
    // The same list back means no segment changed.
    if (cleaned.constData() != segments.constData() || cleaned.size() != segments.size())
        edit.segments = std::move(cleaned);
    return edit;
}

// The target is a gap counted before the entry is taken out, so a move towards the end subtracts
// one. In [a, b, c, d], from 0 to 3 gives [b, c, a, d], and from 3 to 1 gives [a, d, b, c]. A
// target beyond either end is clamped, while a source out of range returns the ledger as it is.
PropositionLedger reorderLedger(const PropositionLedger &ledger, int from, int to) {
    if (from < 0 || from >= ledger.size())
        return ledger;
    PropositionLedger copy = ledger;
    const PropositionPtr moved = copy.takeAt(from);
    const int at = std::clamp(from < to ? to - 1 : to, 0, int(copy.size()));
    copy.insert(at, moved);
    return copy;
}

// Edits replace records by copies, so a remembered pointer may be outdated and only its id is used
// to find the current record. A draft target that no longer exists gives null and does not fall
// back to the selection.
SegmentPtr resolveDraftTargetSegment(const SegmentPtr &draftTarget, const SegmentPtr &selected,
                                     const SegmentList &segments) {
    const SegmentPtr &taken = draftTarget ? draftTarget : selected;
    if (!taken)
        return nullptr;
    for (const SegmentPtr &segment : segments)
        if (segment && segment->id == taken->id)
            return segment;
    return nullptr;
}

QList<QString> draftSuggestionCandidates(const protocol::SolutionSegment *segment,
                                         const PropositionLedger &ledger) {
    // The limit on candidates applies before the ledger is consulted: ten candidates of which
    // three exist already leave seven, and later sentences do not fill the gap.
    const QList<QString> candidates =
        extractCandidatePropositions(segment ? segment->outputDelta : std::nullopt);
    if (candidates.isEmpty())
        return {};
    const QSet<QString> existing = propositionCandidateTexts(ledger);
    QList<QString> fresh;
    for (const QString &candidate : candidates)
        if (!existing.contains(candidate))
            fresh.append(candidate);
    return fresh;
}

LedgerEdit confirmDraftEdit(const PropositionLedger &ledger, const SegmentList &segments,
                            const SegmentPtr &target, const QString &text) {
    return confirmAllDraftsEdit(ledger, segments, target, {text});
}

LedgerEdit confirmAllDraftsEdit(const PropositionLedger &ledger, const SegmentList &segments,
                                const SegmentPtr &target, const QList<QString> &pending) {
    if (pending.isEmpty())
        return {};
    const QList<QUuid> links = target ? QList<QUuid>{target->id} : QList<QUuid>();
    LedgerEdit edit;
    edit.ledger = ledger;
    QList<QUuid> newIds;
    for (const QString &text : pending) {
        // No test for emptiness: a suggestion is never blank.
        PropositionPtr proposition =
            buildPropositionFromDocument(rich_text::titleToDocument(text), links);
        // Noted before the pointer is moved into the ledger, after which it is null.
        newIds.append(proposition->id);
        edit.ledger->append(std::move(proposition));
    }
    // All ids are linked in one call. Each call starts from the segment as given, so linking them
    // one at a time would keep only the last.
    if (target)
        edit.segments = linkedSegments(segments, *target, newIds);
    return edit;
}

}  // namespace node_editing
