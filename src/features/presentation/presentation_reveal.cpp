/*
 * Derives the visible part of a flow from one number, the reveal count. The count cuts a prefix
 * from the topological order, and the ids of that prefix then filter edges, propositions, step
 * summaries and titles. The passes depend on their order: the visible ids come first, degrees are
 * seeded before edges are counted, and step groups are complete before they are judged.
 */
#include "features/presentation/presentation_reveal.h"

#include "protocol/features/spectrum/development/development.h"
#include "services/node_editing/solution_flow/flow_model.h"

#include <algorithm>

namespace presentation {

PresentationReveal presentationReveal(const presentation_state::PresentationState &state) {
    PresentationReveal reveal;
    reveal.flow = state.currentRenderableFlow();
    if (!reveal.flow)
        return reveal;
    const auto &flow = *reveal.flow;
    reveal.order = node_editing::topologicalSortSegments(reveal.flow);
    reveal.total = int(flow.segments.size());
    // With 5 segments a count of 7 becomes 5, and a count of -1 becomes 0.
    reveal.shown = std::clamp(state.revealedSegmentCount(), 0, reveal.total);
    for (const auto &segment : reveal.order) {
        if (reveal.visibleSegments.size() >= reveal.shown)
            break;
        // A null segment is skipped without using up a place in the count.
        if (!segment)
            continue;
        reveal.visibleSegments.append(segment);
        reveal.visibleIds.insert(segment->id);
    }

    // Seeded with zero so that a visible segment without visible edges still has an entry in both
    // maps.
    for (const auto &segment : reveal.visibleSegments) {
        reveal.inDegrees.insert(segment->id, 0);
        reveal.outDegrees.insert(segment->id, 0);
    }
    for (const auto &edge : flow.edges) {
        if (!edge || !reveal.visibleIds.contains(edge->fromSegmentId) ||
            !reveal.visibleIds.contains(edge->toSegmentId))
            continue;
        reveal.visibleEdges.append(edge);
        ++reveal.inDegrees[edge->toSegmentId];
        ++reveal.outDegrees[edge->fromSegmentId];
    }

    for (const auto &proposition :
         flow.propositionLedger.value_or(node_editing::PropositionLedger{})) {
        if (!proposition)
            continue;
        const auto &linked = proposition->linkedSegmentIds;
        if (std::any_of(linked.cbegin(), linked.cend(),
                        [&](const QUuid &id) { return reveal.visibleIds.contains(id); }))
            reveal.visiblePropositions.append(proposition);
    }

    for (const auto &segment : flow.segments)
        if (segment)
            reveal.stepGroups[node_editing::effectiveStepKey(*segment)].append(segment->id);
    // Groups are built from the whole flow, so with two of a step's three segments visible its key
    // is held back, and its summary with it.
    for (auto group = reveal.stepGroups.cbegin(); group != reveal.stepGroups.cend(); ++group) {
        const auto &ids = group.value();
        if (std::all_of(ids.cbegin(), ids.cend(),
                        [&](const QUuid &id) { return reveal.visibleIds.contains(id); }))
            reveal.fullyRevealedKeys.insert(group.key());
    }
    for (const auto &summary : flow.stepSummaries.value_or(QList<node_editing::StepSummaryPtr>{}))
        if (summary && reveal.fullyRevealedKeys.contains(summary->stepKey))
            reveal.visibleSummaries.append(summary);

    // Titles are computed from the whole flow and filtered afterwards, not from the revealed part
    // alone.
    const auto titles = node_editing::buildSolutionSegmentTitles(reveal.flow);
    for (auto title = titles.cbegin(); title != titles.cend(); ++title)
        if (reveal.visibleIds.contains(title.key()))
            reveal.titles.insert(title.key(), title.value());
    return reveal;
}

}  // namespace presentation
