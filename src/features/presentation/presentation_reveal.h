#pragma once

// What the flow view shows of the current flow at the current reveal: the steps revealed so far
// in reading order, the edges and summaries among them, the propositions they touch, and their
// degrees and titles. Pure: it reads the state and nothing else.

#include "services/node_editing/solution_flow/flow_graph.h"
#include "services/node_editing/solution_flow/flow_layout_engine.h"
#include "services/node_editing/solution_flow/flow_rich_text.h"
#include "shared/presentation_state/presentation_state.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QUuid>

namespace presentation {

struct PresentationReveal {
    // The flow without its content-free merge segments; none without a current flow.
    node_editing::ConstFlowPtr flow;
    QList<node_editing::SegmentPtr> order;
    // The number of segments of `flow`, and how many of them are shown (the count clamped).
    int total = 0;
    int shown = 0;
    // The first `shown` segments of `order`.
    QList<node_editing::SegmentPtr> visibleSegments;
    QSet<QUuid> visibleIds;
    // Both ends visible.
    QList<node_editing::EdgePtr> visibleEdges;
    // Ledger entries linking at least one visible segment.
    node_editing::PropositionLedger visiblePropositions;
    // Every segment's effective step key to the ids of its group, revealed or not.
    QHash<QString, QList<QUuid>> stepGroups;
    // Step keys whose every segment is visible.
    QSet<QString> fullyRevealedKeys;
    // Summaries whose stored key is fully revealed.
    QList<node_editing::StepSummaryPtr> visibleSummaries;
    // Over visible edges, every visible segment present.
    QHash<QUuid, int> inDegrees;
    QHash<QUuid, int> outDegrees;
    QHash<QUuid, QString> titles;
};

PresentationReveal presentationReveal(const presentation_state::PresentationState &state);

}  // namespace presentation
