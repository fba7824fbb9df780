/*
 * Picks the ledger entries a segment or a step can use, and repairs stored content after ledger
 * entries were deleted or edited. The two resolvers walk the ledger rather than the segments, so
 * null and repeated entries drop out on the way. The repairs build new values and leave their
 * inputs untouched: one filters the operations of a delta's JSON, the other rebuilds evidence
 * stages and then the claims that hold them. Each repair also tells its caller when nothing
 * changed, so that unchanged objects can stay shared between the old flow and the new one.
 */
#include "services/node_editing/solution_flow/proposition_resolution.h"

#include "lib/rich_text/json_text.h"
#include "protocol/features/spectrum/development/development.h"
#include "services/node_editing/solution_flow/flow_model.h"

#include <utility>
#include <vector>

namespace node_editing {

namespace {

using OrderedJson = delta::Json;
// The "id" of a proposition embed's data, as text in lower case; empty when there is none.
QString embeddedIdOf(const OrderedJson &entry) {
    // The data is either an object or a string holding an object's JSON text. `parsed` owns the
    // decoded tree for as long as `object` points into it.
    std::optional<OrderedJson> parsed;
    const OrderedJson *object = &entry;
    if (entry.is_string()) {
        parsed = rich_text::parseJson(entry.get_ref<const std::string &>());
        if (!parsed)
            return {};
        object = &*parsed;
    }
    if (!object->is_object())
        return {};
    const auto id = object->find("id");
    if (id == object->end())
        return {};
    // An id that is not a string is compared by its compact JSON text, so the number 12 reads as
    // "12".
    const QString text = id->is_string() ? rich_text::jsonText(id->get_ref<const std::string &>())
                                         : QString::fromStdString(rich_text::compactJson(*id));
    return text.toLower();
}

}  // namespace

PropositionLedger resolveSegmentPropositions(const protocol::SolutionSegment &segment,
                                             const PropositionLedger &ledger) {
    PropositionLedger taken;
    if (ledger.isEmpty())
        return taken;
    const auto introduced = segment.propositionIds.value_or(QList<QUuid>{});
    const QSet<QUuid> introducedIds(introduced.cbegin(), introduced.cend());
    QSet<QUuid> takenIds;
    // An id is marked as taken only when its entry is chosen: an entry that does not match leaves
    // a later one with the same id free to be taken through its own links.
    for (const auto &proposition : ledger) {
        if (!proposition || takenIds.contains(proposition->id))
            continue;
        if (introducedIds.contains(proposition->id) ||
            proposition->linkedSegmentIds.contains(segment.id)) {
            takenIds.insert(proposition->id);
            taken.append(proposition);
        }
    }
    return taken;
}

PropositionLedger resolveStepPropositions(const PropositionLedger &ledger,
                                          const QList<SegmentPtr> &segments,
                                          const QString &stepKey) {
    // The first pass gathers the step's segment ids and all they introduce, the second walks the
    // ledger once. With segments A and B in the step, a proposition introduced by B and another
    // linked to A are both taken. The segments must not be null.
    QSet<QUuid> stepSegmentIds;
    QSet<QUuid> introducedIds;
    for (const auto &segment : segments) {
        if (effectiveStepKey(*segment) != stepKey)
            continue;
        stepSegmentIds.insert(segment->id);
        for (const auto &id : segment->propositionIds.value_or(QList<QUuid>{}))
            introducedIds.insert(id);
    }
    PropositionLedger taken;
    QSet<QUuid> takenIds;
    for (const auto &proposition : ledger) {
        if (!proposition || takenIds.contains(proposition->id))
            continue;
        bool linked = introducedIds.contains(proposition->id);
        for (qsizetype i = 0; !linked && i < proposition->linkedSegmentIds.size(); ++i)
            linked = stepSegmentIds.contains(proposition->linkedSegmentIds[i]);
        if (linked) {
            takenIds.insert(proposition->id);
            taken.append(proposition);
        }
    }
    return taken;
}

std::optional<QString> detail::_cleanDeletedPropositionEmbeds(const std::optional<QString> &text,
                                                              const QSet<QString> &removedIds) {
    if (!text || text->isEmpty() || removedIds.isEmpty())
        return text;
    QSet<QString> removed;
    // Brought to the lower-case form embeddedIdOf gives, since the ids are compared as text.
    for (const auto &id : removedIds)
        removed.insert(id.trimmed().toLower());
    const auto parsed = rich_text::parseJson(*text);
    // Writing the kept operations back is recursive: a document nested deeper than any editor
    // writes is left as it is.
    if (!parsed || rich_text::nestingDepth(*parsed) > std::size_t(delta::maxValueNesting))
        return text;
    // Points into `*parsed`, at the bare list or at the object's "ops"; JSON of another shape is
    // returned as given.
    const OrderedJson *ops = nullptr;
    if (parsed->is_array()) {
        ops = &*parsed;
    } else if (parsed->is_object()) {
        const auto found = parsed->find("ops");
        if (found != parsed->end() && found->is_array())
            ops = &*found;
    }
    if (!ops)
        return text;
    OrderedJson kept = OrderedJson::array();
    bool dropped = false;
    // An operation is dropped only when its insert is an object whose "proposition" carries a
    // removed id; the others are copied over, odd ones included. Removing "ab1" from
    // [{"insert":"x"},{"insert":{"proposition":{"id":"AB1"}}}] leaves the first operation.
    for (const auto &op : *ops) {
        if (op.is_object()) {
            const auto insert = op.find("insert");
            if (insert != op.end() && insert->is_object()) {
                const auto entry = insert->find("proposition");
                if (entry != insert->end()) {
                    const QString id = embeddedIdOf(*entry);
                    if (!id.isEmpty() && removed.contains(id)) {
                        dropped = true;
                        continue;
                    }
                }
            }
        }
        kept.push_back(op);
    }
    // Writing the JSON again could change its spacing, and a caller that compares the result with
    // its input would then see an edit where none was made.
    if (!dropped)
        return text;
    if (parsed->is_array())
        return QString::fromStdString(rich_text::compactJson(kept));
    // Copied whole so that members beside "ops" survive.
    OrderedJson object = *parsed;
    object["ops"] = std::move(kept);
    return QString::fromStdString(rich_text::compactJson(object));
}

std::optional<detail::EvidenceStageList>
detail::_refreshStagesLegacy(const EvidenceStageList &stages, const QUuid &propositionId,
                             const PropositionPtr &proposition) {
    if (!proposition)
        return std::nullopt;
    // Bottom-up over an explicit stack: a stage is rebuilt once its children are, so chains of
    // any depth are refreshed without recursion.
    struct Frame {
        // Borrowed from the stages given or from a child list inside them, which are not modified
        // during the walk. `next` is the index of the stage to visit next.
        const EvidenceStageList *list = nullptr;
        qsizetype next = 0;
        EvidenceStageList rebuilt;
        bool changed = false;
    };
    std::vector<Frame> stack;
    stack.push_back({&stages, 0, {}, false});
    // Carries a finished child list and its changed flag from the popped frame to its parent; it
    // holds a value for just that one turn.
    std::optional<std::pair<EvidenceStageList, bool>> finished;
    while (true) {
        Frame &frame = stack.back();
        const bool childDone = finished.has_value();
        if (childDone || frame.next < frame.list->size()) {
            // `next` was advanced before the descent, so the children coming back belong to the
            // stage before it: after descending from stage 0, `next` is 1 and the work resumes on
            // stage 0.
            const auto &stage =
                childDone ? (*frame.list)[frame.next - 1] : (*frame.list)[frame.next];
            if (!childDone) {
                ++frame.next;
                if (stage && stage->childStages) {
                    // Descend; this stage is finished when its children come back.
                    stack.push_back({&*stage->childStages, 0, {}, false});
                    // The push may have moved the frames in memory, so `frame` must not be used
                    // any more; the next turn takes the new top.
                    continue;
                }
            }
            // Moving from an optional leaves it engaged. Without the reset the next turn would
            // again believe that a child had just finished.
            auto children = std::move(finished);
            finished.reset();
            if (!stage) {
                frame.rebuilt.append(stage);
                continue;
            }
            QList<EvidenceItemPtr> items;
            items.reserve(stage->evidences.size());
            bool changed = false;
            for (const auto &item : stage->evidences) {
                if (item && item->propositionId == propositionId) {
                    // The qualifier text is what the new item takes over from the old one; the
                    // rest comes from the proposition.
                    items.append(buildPropositionRefEvidence(*proposition, item->qualifierText));
                    changed = true;
                } else {
                    items.append(item);
                }
            }
            auto copy = std::make_shared<protocol::SolutionEvidenceStage>(*stage);
            copy->evidences = std::move(items);
            // An unchanged child list is thrown away, and the copy keeps the one it got from the
            // original stage. A change at the deepest level sets the flag of each level above it
            // on the way up.
            if (children && children->second) {
                copy->childStages = std::move(children->first);
                changed = true;
            }
            frame.rebuilt.append(std::move(copy));
            frame.changed = frame.changed || changed;
            continue;
        }
        // Every stage of this list is done.
        auto result = std::make_pair(std::move(frame.rebuilt), frame.changed);
        // The frame's contents were moved out beforehand, because this destroys what `frame`
        // refers to.
        stack.pop_back();
        if (stack.empty()) {
            if (!result.second)
                return std::nullopt;
            return std::move(result.first);
        }
        finished = std::move(result);
    }
}

std::optional<QList<MatchClaimPtr>>
detail::_refreshEvidenceLegacyFields(const QList<MatchClaimPtr> &claims, const QUuid &propositionId,
                                     const PropositionLedger &ledger) {
    // The ledger must already hold the edited entry. When the proposition is not in it, no stage
    // is rebuilt and the result is none, so the old citations stay.
    const auto proposition = findPropositionInLedger(ledger, propositionId);
    QList<MatchClaimPtr> refreshed;
    refreshed.reserve(claims.size());
    bool changed = false;
    for (const auto &claim : claims) {
        auto stages =
            claim ? _refreshStagesLegacy(claim->stages, propositionId, proposition) : std::nullopt;
        if (!stages) {
            // A null claim, or one that does not cite the proposition, keeps its place and its
            // pointer.
            refreshed.append(claim);
            continue;
        }
        auto copy = std::make_shared<protocol::SolutionMatchClaim>(*claim);
        copy->stages = std::move(*stages);
        refreshed.append(std::move(copy));
        changed = true;
    }
    if (!changed)
        return std::nullopt;
    return refreshed;
}

}  // namespace node_editing
