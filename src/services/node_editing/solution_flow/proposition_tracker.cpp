/*
 * Finds where one proposition is used in a flow and lets a reader step through those places in a
 * circle. The collector narrows the scanner's references to one id and merges the redundant ones;
 * a scoped activation then filters that list by segment. The tracker keeps the result as a
 * snapshot, so later edits of the flow show only after another activation. Each activation puts
 * the index back to 0 and steps wrap around, which keeps it within the list. Changes of the
 * followed proposition, the index or the expanded flag end in notify(), which calls the listeners
 * at once.
 */
#include "services/node_editing/solution_flow/proposition_tracker.h"

#include "protocol/features/spectrum/development/development.h"
#include "services/node_editing/solution_flow/flow_model.h"
#include "services/node_editing/solution_flow/proposition_ref_scanner.h"

#include <QHash>

namespace node_editing {

namespace {

OccurrenceSource sourceOf(PropositionRefSourceType type) {
    switch (type) {
    case PropositionRefSourceType::linkMeta:
        return OccurrenceSource::segment;
    case PropositionRefSourceType::conditionRef:
        return OccurrenceSource::condition;
    case PropositionRefSourceType::segmentEmbedRef:
        return OccurrenceSource::segmentEmbed;
    case PropositionRefSourceType::summaryEmbedRef:
        return OccurrenceSource::summary;
    }
    return OccurrenceSource::segment;
}

QList<PropositionOccurrence> limitToScope(const QList<PropositionOccurrence> &occurrences,
                                          const protocol::SolutionFlow &flow,
                                          const QSet<QUuid> &segmentIds) {
    // A step counts as covered when all its segments are in scope: its flag starts true and one
    // segment outside turns it false for good. With segments A and B in a step and only A in
    // scope, the step's summary is dropped while the uses inside A stay.
    QHash<QString, bool> stepCovered;
    for (const auto &segment : flow.segments) {
        const QString step = effectiveStepKey(*segment);
        const bool inside = segmentIds.contains(segment->id);
        stepCovered[step] = stepCovered.value(step, true) && inside;
    }
    QList<PropositionOccurrence> kept;
    for (const auto &occurrence : occurrences) {
        // A summary whose step has no segment in the flow is dropped as well.
        const bool keep = occurrence.source == OccurrenceSource::summary
                              ? stepCovered.value(occurrence.stepKey, false)
                              : !occurrence.segmentId || segmentIds.contains(*occurrence.segmentId);
        if (keep)
            kept.push_back(occurrence);
    }
    return kept;
}

}  // namespace

QString toString(OccurrenceSource source) {
    switch (source) {
    case OccurrenceSource::segment:
        return QStringLiteral("OccurrenceSource.segment");
    case OccurrenceSource::condition:
        return QStringLiteral("OccurrenceSource.condition");
    case OccurrenceSource::segmentEmbed:
        return QStringLiteral("OccurrenceSource.segmentEmbed");
    case OccurrenceSource::summary:
        return QStringLiteral("OccurrenceSource.summary");
    }
    return {};
}

QList<PropositionOccurrence> collectPropositionOccurrences(const protocol::SolutionFlow &flow,
                                                           const QString &id) {
    // A text that is no UUID names no ledger entry: it has no uses.
    const QUuid wanted = QUuid::fromString(id.toLower());
    if (wanted.isNull())
        return {};
    QList<PropositionRef> refs;
    for (const PropositionRef &ref : PropositionRefScanner::scanFlow(flow))
        if (ref.propositionId == wanted)
            refs.push_back(ref);
    // Gathered in a pass of its own, so that an introduction is recognised as redundant wherever
    // in the scan the citation stands. A segment that introduces the proposition and cites it in
    // two evidence items ends up as one condition use.
    QSet<QUuid> cited;
    for (const auto &ref : refs)
        if (ref.source != PropositionRefSourceType::linkMeta && ref.segmentId)
            cited.insert(*ref.segmentId);
    QList<PropositionOccurrence> occurrences;
    for (const auto &ref : refs) {
        if (ref.source == PropositionRefSourceType::linkMeta && ref.segmentId &&
            cited.contains(*ref.segmentId))
            continue;
        const PropositionOccurrence occurrence{ref.segmentId, ref.stepKey, sourceOf(ref.source)};
        if (!occurrences.contains(occurrence))
            occurrences.push_back(occurrence);
    }
    return occurrences;
}

std::optional<PropositionOccurrence> PropositionTracker::currentOccurrence() const {
    if (occurrences_.isEmpty())
        return std::nullopt;
    return occurrences_.value(currentIndex_);
}

void PropositionTracker::activate(const QString &propositionId,
                                  const protocol::SolutionFlow &flow) {
    if (propositionId.isEmpty())
        return;
    // Stored even when no use is found: a proposition can be active with an empty list. The
    // expanded flag is left alone.
    activePropositionId_ = propositionId;
    occurrences_ = collectPropositionOccurrences(flow, propositionId);
    currentIndex_ = 0;
    notify();
}

void PropositionTracker::activateScoped(const QString &propositionId,
                                        const protocol::SolutionFlow &flow,
                                        const QSet<QUuid> &segmentIds) {
    if (propositionId.isEmpty())
        return;
    activePropositionId_ = propositionId;
    occurrences_ =
        limitToScope(collectPropositionOccurrences(flow, propositionId), flow, segmentIds);
    currentIndex_ = 0;
    notify();
}

void PropositionTracker::deactivate() {
    activePropositionId_.reset();
    occurrences_.clear();
    currentIndex_ = 0;
    notify();
}

void PropositionTracker::next() {
    if (occurrences_.isEmpty())
        return;
    currentIndex_ = (currentIndex_ + 1) % int(occurrences_.size());
    notify();
}

void PropositionTracker::previous() {
    if (occurrences_.isEmpty())
        return;
    const int count = int(occurrences_.size());
    // Adding count - 1 rather than subtracting 1 keeps the left side from going negative, where %
    // would give a negative index: at 0 of 3 this is (0 + 2) % 3 = 2.
    currentIndex_ = (currentIndex_ + count - 1) % count;
    notify();
}

void PropositionTracker::toggleExpanded() {
    expanded_ = !expanded_;
    notify();
}

// Hands out an id even after disposal, so the caller can remove it later without a special case;
// ids are not reused.
int PropositionTracker::addListener(std::function<void()> listener) {
    const int id = nextListenerId_++;
    if (!disposed_)
        listeners_.emplace(id, std::move(listener));
    return id;
}

// Called from within a listener, this also ends the round in progress, since notify() looks each
// listener up before calling it.
void PropositionTracker::dispose() {
    disposed_ = true;
    listeners_.clear();
}

void PropositionTracker::removeListener(int id) {
    listeners_.erase(id);
}

void PropositionTracker::notify() {
    // A listener may remove itself or another: call those present at the start.
    const auto snapshot = listeners_;
    // The copy keeps a function alive while it removes itself. Listeners added during the round
    // are first called in the next one.
    for (const auto &[id, listener] : snapshot)
        if (listeners_.count(id))
            listener();
}

}  // namespace node_editing
