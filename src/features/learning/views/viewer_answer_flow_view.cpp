/*
 * Feeds an answer flow to a read-only canvas and keeps that canvas and a floating highlight
 * overlay in step with one proposition tracker. A new flow and a tracker notification both end in
 * rebuild(), which collapses the flow, counts its edges and hands both widgets fresh inputs. The
 * tracker is shared with the proposition embed builder and lent to the overlay as a raw pointer.
 * The view owns its lifecycle: it listens from construction and disposes of the tracker in the
 * destructor.
 */
#include "features/learning/views/viewer_answer_flow_view.h"

#include "features/learning/problem_content_section.h"
#include "lib/state/state.h"
#include "protocol/features/spectrum/development/development.h"
#include "services/node_editing/solution_flow/flow_graph.h"
#include "services/node_editing/solution_flow/proposition_tracker.h"
#include "shared/node_content/viewer/viewer_embed_builders.h"
#include "shared/solution_flow/proposition_embed.h"
#include "shared/solution_flow/reader/proposition_highlight_overlay.h"
#include "shared/solution_flow/solution_flow_canvas.h"

#include <QResizeEvent>
#include <QSet>
#include <QVBoxLayout>

namespace learning {

// Enters each segment with zero first, so a segment without edges still has an entry in both maps.
// With segments A and B and edges A to B and A to an unknown X, the result is out[A] = 2, in[B] =
// 1, in[A] = 0, out[B] = 0, and nothing for X.
FlowDegrees flowDegrees(const protocol::SolutionFlow &flow) {
    FlowDegrees degrees;
    QSet<QUuid> known;
    for (const auto &segment : flow.segments) {
        if (!segment)
            continue;
        known.insert(segment->id);
        degrees.in.insert(segment->id, 0);
        degrees.out.insert(segment->id, 0);
    }
    for (const auto &edge : flow.edges) {
        if (!edge)
            continue;
        // The two ends are tested separately, so an edge with one unknown end still counts at the
        // other. The test must come before operator[], which would insert an entry for an unknown
        // id.
        if (known.contains(edge->toSegmentId))
            ++degrees.in[edge->toSegmentId];
        if (known.contains(edge->fromSegmentId))
            ++degrees.out[edge->fromSegmentId];
    }
    return degrees;
}

namespace {

// A failed lookup becomes an empty pointer instead of an exception, because rebuild() also runs in
// the constructor, where the parent may be null. The weak pointer does not prolong the container's
// life.
std::weak_ptr<state::Container> scopeOf(const QWidget *widget) {
    try {
        return state::Container::of(widget);
    } catch (const state::StateError &) {
        return {};
    }
}

}  // namespace

ViewerAnswerFlowView::ViewerAnswerFlowView(ConstFlowPtr flow, QWidget *parent)
    : QWidget(parent)
    , flow_(std::move(flow))
    , tracker_(std::make_shared<node_editing::PropositionTracker>())
    , canvas_(new solution_flow::SolutionFlowCanvas({}, this)) {
    setObjectName(QStringLiteral("viewerAnswerFlowView"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->addWidget(canvas_);
    const QPointer<ViewerAnswerFlowView> self = this;
    listenerId_ = tracker_->addListener([self] {
        if (self)
            self->rebuild();
    });
    rebuild();
}

ViewerAnswerFlowView::~ViewerAnswerFlowView() {
    // Embed builders hold the tracker by shared pointer and may outlive the view, so the listener
    // is taken off before the tracker is disposed of.
    tracker_->removeListener(listenerId_);
    tracker_->dispose();
}

void ViewerAnswerFlowView::setFlow(ConstFlowPtr flow) {
    // A missing flow on either side counts as another flow. flow_ has to be replaced before
    // deactivate(), whose listener call reads it.
    const bool otherFlow = !flow_ || !flow || flow_->id != flow->id;
    flow_ = std::move(flow);
    if (otherFlow && tracker_->activePropositionId()) {
        // Its notification builds from the new flow.
        tracker_->deactivate();
        return;
    }
    rebuild();
}

void ViewerAnswerFlowView::rebuild() {
    if (!flow_)
        return;
    // Segments, edges and degrees come from the collapsed flow, so the counts match the edges
    // drawn; step summaries and the ledger still come from flow_.
    collapsed_ = node_editing::collapseTopologyOnlyMergeSegments(flow_);
    const FlowDegrees degrees = flowDegrees(*collapsed_);

    solution_flow::SolutionFlowCanvasOptions options;
    auto &in = options.inputs;
    in.segments = collapsed_->segments;
    in.edges = collapsed_->edges;
    in.stepSummaries = flow_->stepSummaries.value_or(QList<node_editing::StepSummaryPtr>{});
    in.propositionLedger = flow_->propositionLedger.value_or(node_editing::PropositionLedger{});
    // The segment is focused for any current occurrence; a step key is added when the occurrence
    // lies in a step summary.
    if (const auto occurrence = tracker_->currentOccurrence()) {
        in.focusSegmentId = occurrence->segmentId;
        if (occurrence->source == node_editing::OccurrenceSource::summary)
            in.focusStepKey = occurrence->stepKey;
    }
    in.inDegrees = degrees.in;
    in.outDegrees = degrees.out;
    in.embedBuilders =
        node_content::buildViewerEmbedBuilders(scopeOf(this), drillDownNodeTapHandler());
    in.embedBuilders.push_back(
        std::make_shared<solution_flow::PropositionEmbedBuilder>(tracker_, collapsed_));
    in.readOnly = true;
    in.wheelZoomEnabled = false;
    in.autoCenterRevision = 0;
    in.stemSelected = false;
    in.recenterOnLayoutChange = true;
    // The learner reads from the first step down: a tall flow opens at its top.
    in.fitFromTop = true;
    options.showMatchedNodes = false;
    canvas_->setOptions(std::move(options));

    solution_flow::PropositionHighlightOverlay::Inputs overlay;
    overlay.tracker = tracker_.get();
    overlay.propositions = flow_->propositionLedger.value_or(node_editing::PropositionLedger{});
    overlay.flow = collapsed_;
    overlay.compact = false;
    // Created on the first build that has a flow and updated in place afterwards. show() is needed
    // because Qt does not show a child added to an already visible parent.
    if (!overlay_) {
        overlay_ = new solution_flow::PropositionHighlightOverlay(std::move(overlay), this);
        overlay_->show();
    } else {
        overlay_->setInputs(std::move(overlay));
    }
    placeOverlay();
}

void ViewerAnswerFlowView::resizeEvent(QResizeEvent *event) {
    QWidget::resizeEvent(event);
    placeOverlay();
}

void ViewerAnswerFlowView::placeOverlay() {
    if (!overlay_)
        return;
    // The position is measured up from the bottom edge with the overlay's current height, so it is
    // recomputed after new inputs as well as after a resize.
    overlay_->move(solution_flow::PropositionHighlightOverlay::leftInset,
                   height() - solution_flow::PropositionHighlightOverlay::bottomInset -
                       overlay_->height());
    overlay_->raise();
}

}  // namespace learning
