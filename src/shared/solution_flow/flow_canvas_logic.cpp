/*
 * Decides when the flow canvas is laid out, centred, clamped and measured, and leaves drawing and
 * timing to hooks. New inputs replace the stored ones and rebuild a flow object and the embed
 * builders that read it. A layout pass then combines the inputs with the measured card sizes,
 * records its geometry and queues view moves to run after the frame. Sizes that cards report are
 * gathered, merged once after the frame, and lead to another pass only when one really changed.
 * The zoom, fit and clamp commands work from the geometry of the last pass, and get default values
 * before the first.
 */
#include "shared/solution_flow/flow_canvas_logic.h"

#include "protocol/features/spectrum/development/development.h"
#include "services/node_editing/solution_flow/flow_model.h"
#include "services/node_editing/stem_analysis.h"
#include "shared/solution_flow/proposition_embed.h"

#include <QLocale>

#include <algorithm>
#include <cmath>

namespace solution_flow {

namespace {

// The same for every canvas, so this id cannot tell two canvas flows apart.
const QString kCanvasScopeRefId = QStringLiteral("solution-flow-canvas");
// Zooming out uses the reciprocal, so one step in and one step out give the old scale back (1.2 ×
// 1/1.2 = 1) as long as no scale limit cuts in.
constexpr double kZoomStep = 1.2;
// Metrics that move by this much or less are not worth a report.
constexpr double kMetricsTolerance = 1.0;

// The bound is inclusive: 300 against 301 is within, 300 against 301.5 is not. A NaN fails the
// comparison and so counts as a move.
bool withinMetricsTolerance(double a, double b) {
    return std::abs(a - b) <= kMetricsTolerance;
}

// A real number as the signature writes it: "0.0" for zero, the shortest form otherwise.
QString signatureReal(double value) {
    // Whole values below 1e15 keep one decimal, so 3 becomes "3.0"; 0.25 and anything larger or
    // not finite take the shortest form.
    if (std::isfinite(value) && value == std::floor(value) && std::abs(value) < 1e15)
        return QString::number(value, 'f', 1);
    return QString::number(value, 'g', QLocale::FloatingPointShortest);
}

// Rounding keeps fractions of a pixel out of the signature: 799.6 and 800.4 both give "800".
// Infinity and NaN become "0", because llround has no defined result for them.
QString signatureWhole(double value) {
    return std::isfinite(value) ? QString::number(std::llround(value)) : QStringLiteral("0");
}

// What a focus pair points at in a layout: the segment's card, else the first summary slot of
// the step.
struct FocusTarget {
    QRectF rect;
    // focusTargetIn fills exactly one of segmentId and stepKey, so a reader may dereference
    // stepKey once segmentId is found empty.
    std::optional<QUuid> segmentId;
    std::optional<QString> stepKey;
};

// The segment wins when both are given, but one that is not in the layout falls through to the
// step key instead of ending the search.
std::optional<FocusTarget> focusTargetIn(const node_editing::FlowLayoutResult &layout,
                                         const std::optional<QUuid> &segmentId,
                                         const std::optional<QString> &stepKey) {
    if (segmentId)
        if (const node_editing::FlowLayoutNode *card = layout.nodeLayouts.find(*segmentId))
            return FocusTarget{QRectF(card->offset, card->size), segmentId, std::nullopt};
    if (!stepKey)
        return std::nullopt;
    // A row counts only when its summary has both a place and a size; a matching row without them
    // is passed over and the search goes on.
    for (const auto &row : layout.trunk.steps)
        if (row.stepKey == *stepKey && row.summaryOffset && row.summarySize)
            return FocusTarget{QRectF(*row.summaryOffset, *row.summarySize), std::nullopt,
                               row.stepKey};
    return std::nullopt;
}

}  // namespace

// Picks the segment that the toolbar acts on, whether a parallel segment may be added, and the
// hint. The order of the tests matters: a selected segment wins over a selected summary, and the
// stem is split off before the ordinary case, the only one that allows a parallel segment.
FlowToolbarTarget flowToolbarTarget(const FlowCanvasInputs &inputs) {
    if (!inputs.selectedSegmentId && !inputs.selectedSummaryStepKey)
        return {std::nullopt, false, QStringLiteral("点击环节选中，然后再进行后续操作。")};
    if (!inputs.selectedSegmentId) {
        // With only a summary selected, the target is the step's first segment without outgoing
        // edges, or its first segment when all have some. For A with one outgoing edge and B and C
        // with none, that is B.
        std::optional<QUuid> first;
        std::optional<QUuid> last;
        for (const auto &segment : inputs.segments) {
            if (!segment ||
                node_editing::effectiveStepKey(*segment) != *inputs.selectedSummaryStepKey)
                continue;
            if (!first)
                first = segment->id;
            // A segment missing from outDegrees counts as having no outgoing edge.
            if (!last && inputs.outDegrees.value(segment->id, 0) == 0)
                last = segment->id;
        }
        // When no segment belongs to the step both are empty, so the target is empty while the
        // hint stays the same.
        return {last ? last : first, false,
                QStringLiteral("当前将从该汇总对应步骤继续向后插入下一步。")};
    }
    if (inputs.stemSelected)
        return {inputs.selectedSegmentId, false,
                QStringLiteral("题干命题解析是一切推导的起点，只能继续插入下一步。")};
    return {
        inputs.selectedSegmentId, true,
        QStringLiteral("\"插入下一步\"在当前步骤后新增独立步骤；\"添加并列环节\"在当前步骤内追加"
                       "并列环节。")};
}

namespace detail {

bool metricsWithinTolerance(const QRectF &reportedFocus, QSizeF reportedCanvas, const QRectF &focus,
                            QSizeF canvas) {
    // Only sizes count: a focus rectangle that moves without growing changes no host's height.
    return withinMetricsTolerance(focus.width(), reportedFocus.width()) &&
           withinMetricsTolerance(focus.height(), reportedFocus.height()) &&
           withinMetricsTolerance(canvas.width(), reportedCanvas.width()) &&
           withinMetricsTolerance(canvas.height(), reportedCanvas.height());
}

// Keeps the scale and the horizontal place of a fit, and only pulls the top of the focus, with its
// margin, down to the view's top edge when the focus is too tall. If it covers -150 to 950 in a
// view 800 high, the matrix moves down by 150 and the overflow is all at the bottom.
QTransform fittedFromTop(const QTransform &fitted, const QRectF &focusBounds, QSizeF viewportSize) {
    const double margin = node_editing::flow_canvas::fitMargin;
    const QRectF shown = fitted.mapRect(focusBounds.adjusted(-margin, -margin, margin, margin));
    // Written as negated comparisons so that a NaN also returns the matrix unchanged.
    if (!(shown.height() > viewportSize.height()) || !(shown.top() < 0))
        return fitted;
    // The shift is added to dy directly because it is in view pixels; QTransform::translate would
    // scale it first.
    return QTransform(fitted.m11(), fitted.m12(), fitted.m21(), fitted.m22(), fitted.dx(),
                      fitted.dy() - shown.top());
}

// Moves the matrix by the least amount that brings the target into the room, without changing the
// scale. The room and the margin are in view pixels, the target in canvas units.
QTransform showingWhole(const QTransform &matrix, const QRectF &target, const QRectF &room,
                        double margin) {
    if (!(room.width() > 0) || !(room.height() > 0))
        return matrix;
    const QRectF shown = matrix.mapRect(target);
    // With a room of 0 to 800 and a margin of 16, a span of 780 to 980 moves by -196 so that it
    // ends at 784. A span of 900 cannot fit with its margins, so its start goes to 16 and the end
    // is cut: the beginning is the part worth seeing.
    const auto moveAlong = [margin](double start, double end, double roomStart, double roomEnd) {
        if (end - start + 2 * margin > roomEnd - roomStart || start < roomStart + margin)
            return roomStart + margin - start;
        return end > roomEnd - margin ? roomEnd - margin - end : 0.0;
    };
    const double dx = moveAlong(shown.left(), shown.right(), room.left(), room.right());
    const double dy = moveAlong(shown.top(), shown.bottom(), room.top(), room.bottom());
    // A non-finite shift would spoil the matrix for each later calculation, so the old one is
    // kept.
    if (!std::isfinite(dx) || !std::isfinite(dy))
        return matrix;
    return QTransform(matrix.m11(), matrix.m12(), matrix.m21(), matrix.m22(), matrix.dx() + dx,
                      matrix.dy() + dy);
}

QTransform firstViewShowing(const QTransform &fitted, const QRectF &target, QSizeF viewportSize,
                            double coveredTop, const QRectF &clampBounds) {
    // The floor of zero matters for a viewport with negative height, as a default QSizeF has:
    // std::clamp needs its upper bound not to be below its lower one.
    const double half = std::max(0.0, viewportSize.height() / 2);
    // What floats over the top may take at most half of the height, so there is room left for the
    // target. In a view 600 high, a covered top of 400 counts as 300.
    const double covered = std::clamp(std::isfinite(coveredTop) ? coveredTop : 0.0, 0.0, half);
    const QRectF room(0, covered, viewportSize.width(), viewportSize.height() - covered);
    // Clamping comes last, so the canvas bounds win over the wish to show the target whole.
    return node_editing::detail::clampMatrixToViewport(
        showingWhole(fitted, target, room, node_editing::flow_canvas::cardFitMargin), viewportSize,
        clampBounds, covered);
}

}  // namespace detail

// Three segments, two edges, revision 0, a view of 800 by 600, three measured cards and one
// measured summary give "3/2/0.0/800x600/3+1". Only the number of measured sizes counts, so a card
// that is measured again at another height leaves the signature as it was.
QString flowLayoutSignature(int segmentCount, int edgeCount, double autoCenterRevision,
                            QSizeF viewportSize, int nodeSizeCount, int summarySizeCount) {
    return QStringLiteral("%1/%2/%3/%4x%5/%6+%7")
        .arg(segmentCount)
        .arg(edgeCount)
        .arg(signatureReal(autoCenterRevision), signatureWhole(viewportSize.width()),
             signatureWhole(viewportSize.height()))
        .arg(nodeSizeCount)
        .arg(summarySizeCount);
}

FlowCanvasLogic::FlowCanvasLogic(Hooks hooks)
    : hooks_(std::move(hooks)) {
    // Both are built before any inputs arrive, so that canvasFlow_ is never null when
    // isStemAnalysis dereferences it. The flow comes first because the builders are given it.
    rebuildCanvasFlow();
    rebuildEffectiveBuilders();
}

void FlowCanvasLogic::setInputs(FlowCanvasInputs inputs) {
    // The comparisons have to come before the move below, which overwrites the old inputs.
    const bool flowChanged = inputs.segments != inputs_.segments || inputs.edges != inputs_.edges ||
                             inputs.stepSummaries != inputs_.stepSummaries ||
                             inputs.propositionLedger != inputs_.propositionLedger;
    const bool buildersChanged = inputs.embedBuilders != inputs_.embedBuilders;
    const bool focusChanged = inputs.focusSegmentId != inputs_.focusSegmentId ||
                              inputs.focusStepKey != inputs_.focusStepKey;
    inputs_ = std::move(inputs);
    // Only a changed pair makes a request, so setting the same focus again does not move the view.
    // Clearing the pair makes none and leaves a waiting request as it is.
    if (focusChanged && (inputs_.focusSegmentId || inputs_.focusStepKey)) {
        pendingFocusSegmentId_ = inputs_.focusSegmentId;
        pendingFocusStepKey_ = inputs_.focusStepKey;
    }
    if (flowChanged)
        rebuildCanvasFlow();
    if (flowChanged || buildersChanged)
        rebuildEffectiveBuilders();
}

// Makes a new flow each time instead of changing the old one, so whoever still holds the old flow
// sees no change under it.
void FlowCanvasLogic::rebuildCanvasFlow() {
    auto flow = std::make_shared<protocol::SolutionFlow>();
    flow->scopeKind = protocol::SolutionFlowScopeKind::problem;
    flow->scopeRefId = kCanvasScopeRefId;
    flow->segments = inputs_.segments;
    flow->edges = inputs_.edges;
    if (!inputs_.stepSummaries.isEmpty())
        flow->stepSummaries = inputs_.stepSummaries;
    if (!inputs_.propositionLedger.isEmpty())
        flow->propositionLedger = inputs_.propositionLedger;
    canvasFlow_ = std::move(flow);
}

// A proposition builder supplied by the host wins. Otherwise one bound to the present flow is
// appended, which is why a changed flow needs this step as well as changed builders do.
void FlowCanvasLogic::rebuildEffectiveBuilders() {
    for (const auto &builder : inputs_.embedBuilders) {
        if (builder && builder->key() == PropositionBlockEmbed::type) {
            effectiveBuilders_ = inputs_.embedBuilders;
            return;
        }
    }
    effectiveBuilders_ = inputs_.embedBuilders;
    effectiveBuilders_.push_back(std::make_shared<PropositionEmbedBuilder>(nullptr, canvasFlow_));
}

// Runs one layout from the inputs and the stored sizes, then queues what follows from it. The
// hooks that move the view or report metrics run after the frame, so the caller has its result
// before any of them.
FlowLayoutPass FlowCanvasLogic::layoutPass(QSizeF viewportSize) {
    ++layoutPassCount_;
    node_editing::FlowLayoutInput input;
    input.segments = inputs_.segments;
    input.edges = inputs_.edges;
    input.stepSummaries = inputs_.stepSummaries;
    input.nodeSizes = nodeSizes_;
    input.summarySizes = summarySizes_;
    input.allowAddSummary = allowAddSummary();

    FlowLayoutPass pass;
    pass.layout = node_editing::calculateFlowLayout(input, viewportSize, engine_);
    const Recorded current{viewportSize, pass.layout.focusRect, pass.layout.canvasRect,
                           QSizeF(pass.layout.canvasWidth, pass.layout.canvasHeight)};
    // Recorded for the zoom, fit and clamp commands, which run between passes and have no layout
    // of their own.
    last_ = current;

    if (inputs_.hasLayoutMetricsHandler)
        reportMetrics(current.focusRect, current.canvasSize);
    // The focus request goes before the automatic centring: when it has queued its own move, the
    // centring below only notes the signature and does not move the view away again.
    const bool signatureOnly = runFocusRequest(pass.layout, current);
    // A reader fits again after every layout change, but not away from what it was asked to
    // show: while its focus pair names something laid out, that is what it fits, or the next
    // card measured would take the highlighted use out of view again.
    QRectF fitBounds = current.focusRect;
    bool fromTop = inputs_.fitFromTop;
    if (inputs_.recenterOnLayoutChange)
        if (const auto held =
                focusTargetIn(pass.layout, inputs_.focusSegmentId, inputs_.focusStepKey)) {
            fitBounds = held->rect;
            fromTop = false;
        }
    // The editor opens on the whole flow where it fits, and otherwise where the selected card
    // (or summary) is whole, not cut at the view's edge.
    std::optional<QRectF> selected;
    if (!inputs_.recenterOnLayoutChange)
        if (const auto target = focusTargetIn(pass.layout, inputs_.selectedSegmentId,
                                              inputs_.selectedSummaryStepKey))
            selected = target->rect;
    scheduleAutoCenter(fitBounds, current.canvasRect, viewportSize, current.canvasSize,
                       signatureOnly, fromTop, selected);
    // Taken from the layout's own focus rectangle and not from fitBounds, so a held focus does not
    // change how far out the view can zoom.
    pass.minScale =
        node_editing::calculateMinScalePublic(current.canvasSize, current.focusRect, viewportSize);
    return pass;
}

void FlowCanvasLogic::reportMetrics(const QRectF &focusRect, QSizeF canvasSize) {
    // Compares with the last reported values, not with the last pass, so small steps add up. From
    // a reported width of 100, 100.8 stays silent and 101.6 is reported.
    if (lastReported_ && detail::metricsWithinTolerance(lastReported_->first, lastReported_->second,
                                                        focusRect, canvasSize))
        return;
    lastReported_ = std::make_pair(focusRect, canvasSize);
    deferWhileShown([this, focusRect, canvasSize] {
        if (hooks_.layoutMetricsChanged)
            hooks_.layoutMetricsChanged(focusRect, canvasSize);
    });
}

// Returns true only when a move was queued. A request whose target is laid out but not yet
// measured stays pending for a later pass, and false lets the automatic centring go on meanwhile.
bool FlowCanvasLogic::runFocusRequest(const node_editing::FlowLayoutResult &layout,
                                      const Recorded &pass) {
    if (!pendingFocusSegmentId_ && !pendingFocusStepKey_)
        return false;
    const auto target = focusTargetIn(layout, pendingFocusSegmentId_, pendingFocusStepKey_);
    // A target that is not in this layout drops the request, so the view does not jump if it turns
    // up much later.
    if (!target) {
        pendingFocusSegmentId_.reset();
        pendingFocusStepKey_.reset();
        return false;
    }
    // The editor waits until the card has its measured size, or it would centre a guess.
    const bool ready = inputs_.recenterOnLayoutChange ||
                       (target->segmentId ? nodeSizes_.contains(*target->segmentId)
                                          : summarySizes_.contains(*target->stepKey));
    if (!ready)
        return false;
    // Cleared before the work is queued, so another pass in the same frame does not queue the move
    // twice.
    pendingFocusSegmentId_.reset();
    pendingFocusStepKey_.reset();
    deferWhileShown([this, rect = target->rect, pass] {
        if (hooks_.transform.centerGraph)
            hooks_.transform.centerGraph(rect, pass.canvasRect, pass.viewportSize, pass.canvasSize);
    });
    return true;
}

// Moves the view only when the signature differs from the last one, so repeated passes over the
// same flow leave it alone. A change then leads to a full centring or, once the editor has had its
// first one, just to a clamp.
void FlowCanvasLogic::scheduleAutoCenter(const QRectF &focusBounds, const QRectF &clampBounds,
                                         QSizeF viewportSize, QSizeF canvasSize, bool signatureOnly,
                                         bool fromTop, std::optional<QRectF> shownWhole) {
    const QString signature = flowLayoutSignature(
        int(inputs_.segments.size()), int(inputs_.edges.size()), inputs_.autoCenterRevision,
        viewportSize, int(nodeSizes_.size()), int(summarySizes_.size()));
    if (signature == layoutSignature_)
        return;
    // Stored even when a focus request has taken over; otherwise the next equal pass would centre
    // the view and undo the focus.
    layoutSignature_ = signature;
    if (signatureOnly)
        return;
    if (inputs_.recenterOnLayoutChange || !hasAutoCentered_) {
        deferWhileShown([this, focusBounds, clampBounds, viewportSize, canvasSize, fromTop,
                         shownWhole] {
            // Set when the work runs and not when it is queued: if the view is hidden by then, the
            // work is dropped and the first centring is still due at the next signature change.
            if (!inputs_.recenterOnLayoutChange)
                hasAutoCentered_ = true;
            if (hooks_.transform.centerGraph)
                hooks_.transform.centerGraph(focusBounds, clampBounds, viewportSize, canvasSize);
            // The steps below read the matrix that centerGraph left in the controller and build on
            // each other: fit, then align to the top, then bring the selected card into view.
            node_editing::FlowTransformationController *controller = hooks_.transform.controller;
            if (fromTop && controller)
                controller->setValue(node_editing::detail::clampMatrixToViewport(
                    detail::fittedFromTop(controller->value(), focusBounds, viewportSize),
                    viewportSize, clampBounds, coveredTop_));
            // What floats over the view's top is known by now: it was placed with the view.
            if (shownWhole && controller)
                controller->setValue(detail::firstViewShowing(
                    controller->value(), *shownWhole, viewportSize, coveredTop_, clampBounds));
        });
        return;
    }
    // The editor keeps the author's view, only kept inside the canvas.
    deferWhileShown([this, clampBounds, viewportSize] {
        if (hooks_.transform.clampCurrentTransform)
            hooks_.transform.clampCurrentTransform(clampBounds, viewportSize);
    });
}

// A size equal to the stored one is skipped unless another is already pending. With 100 stored and
// 120 pending, a new report of 100 must still go in, or the flush would apply the outdated 120.
void FlowCanvasLogic::reportNodeSize(const QUuid &segmentId, QSizeF size) {
    const auto stored = nodeSizes_.constFind(segmentId);
    if (stored != nodeSizes_.cend() && *stored == size && !pendingNodeSizes_.contains(segmentId))
        return;
    pendingNodeSizes_.insert(segmentId, size);
    scheduleSizeFlush();
}

void FlowCanvasLogic::reportSummarySize(const QString &stepKey, QSizeF size) {
    const auto stored = summarySizes_.constFind(stepKey);
    if (stored != summarySizes_.cend() && *stored == size &&
        !pendingSummarySizes_.contains(stepKey))
        return;
    pendingSummarySizes_.insert(stepKey, size);
    scheduleSizeFlush();
}

void FlowCanvasLogic::scheduleSizeFlush() {
    if (sizeFlushScheduled_)
        return;
    sizeFlushScheduled_ = true;
    // Every card reports in the same frame: one copy of each map and one layout pass for all
    // of them, not one per card.
    const std::weak_ptr<int> alive = alive_;
    // The callback can outlive this object, so it tests the weak pointer before it touches any
    // member.
    hooks_.afterFrame([this, alive] {
        if (alive.expired())
            return;
        // The flag and the pending maps are cleared before the visibility test. A hidden view
        // loses these sizes, but the next report can schedule a flush again.
        sizeFlushScheduled_ = false;
        const auto nodes = std::exchange(pendingNodeSizes_, {});
        const auto summaries = std::exchange(pendingSummarySizes_, {});
        if (hooks_.isShown && !hooks_.isShown())
            return;
        bool changed = false;
        QHash<QUuid, QSizeF> nextNodes = nodeSizes_;
        for (auto entry = nodes.cbegin(); entry != nodes.cend(); ++entry) {
            // Compared again here because a pending size may have gone back to the stored one
            // since it was queued.
            const auto stored = nextNodes.constFind(entry.key());
            if (stored != nextNodes.cend() && *stored == entry.value())
                continue;
            nextNodes.insert(entry.key(), entry.value());
            changed = true;
        }
        QHash<QString, QSizeF> nextSummaries = summarySizes_;
        for (auto entry = summaries.cbegin(); entry != summaries.cend(); ++entry) {
            const auto stored = nextSummaries.constFind(entry.key());
            if (stored != nextSummaries.cend() && *stored == entry.value())
                continue;
            nextSummaries.insert(entry.key(), entry.value());
            changed = true;
        }
        // This ends the cycle of layout, measuring and reporting: once the sizes settle, no
        // further pass is asked for.
        if (!changed)
            return;
        // Both maps are in place before the hook runs, since a layout pass started from it reads
        // them both.
        nodeSizes_ = std::move(nextNodes);
        summarySizes_ = std::move(nextSummaries);
        if (hooks_.sizesChanged)
            hooks_.sizesChanged();
    });
}

// Visibility is tested when the work is due, not when it is queued, and without an isShown hook
// the view counts as shown. The afterFrame hook must be set, as it is called without a test.
void FlowCanvasLogic::deferWhileShown(std::function<void()> work) {
    const std::weak_ptr<int> alive = alive_;
    hooks_.afterFrame([this, alive, work = std::move(work)] {
        if (alive.expired() || (hooks_.isShown && !hooks_.isShown()))
            return;
        work();
    });
}

// The fallback counts from one, so index 2 without a title gives "第3步"; an index out of range or
// an empty segment gets it too.
QString FlowCanvasLogic::titleOf(int segmentIndex) const {
    if (segmentIndex >= 0 && segmentIndex < inputs_.segments.size()) {
        const auto &segment = inputs_.segments.at(segmentIndex);
        if (segment) {
            const auto title = inputs_.segmentTitles.constFind(segment->id);
            if (title != inputs_.segmentTitles.cend())
                return *title;
        }
    }
    return QStringLiteral("第%1步").arg(segmentIndex + 1);
}

bool FlowCanvasLogic::isStemAnalysis(const protocol::SolutionSegment &segment) const {
    return node_editing::isStemAnalysisSegmentForFlow(*canvasFlow_, segment);
}

// Besides the stem, the last remaining segment cannot be deleted, so a flow never becomes empty
// this way.
bool FlowCanvasLogic::canDelete(const protocol::SolutionSegment &segment) const {
    return !inputs_.readOnly && inputs_.segments.size() > 1 && !isStemAnalysis(segment);
}

// Never returns null. A step without a summary gets a new one that holds just its key; it is not
// stored, so two calls return different objects.
node_editing::StepSummaryPtr FlowCanvasLogic::summaryForStep(const QString &stepKey) const {
    for (const auto &summary : inputs_.stepSummaries)
        if (summary && summary->stepKey == stepKey)
            return summary;
    auto made = std::make_shared<protocol::SolutionStepSummary>();
    made->stepKey = stepKey;
    return made;
}

FlowCanvasLogic::Recorded FlowCanvasLogic::lastOr(const Recorded &current) const {
    return last_ ? *last_ : current;
}

// Notes where the selected title is, runs the zoom, then shifts the view by the least amount that
// shows the title again. The title's rectangle is in canvas units, so the same one is mapped
// through the matrix before and after.
void FlowCanvasLogic::zoomKeepingTitle(const std::function<void(const Recorded &)> &zoom) {
    const Recorded values = lastOr({});
    node_editing::FlowTransformationController *controller = hooks_.transform.controller;
    const std::optional<QRectF> title =
        hooks_.selectedTitle ? hooks_.selectedTitle() : std::nullopt;
    const QRectF room(0, coveredTop_, values.viewportSize.width(),
                      values.viewportSize.height() - coveredTop_);
    // A title out of view stays so: the author looks elsewhere, and the zoom is about the centre.
    // One wider than the view counts as shown where it starts in view.
    const QRectF before = controller && title ? controller->value().mapRect(*title) : QRectF();
    // Tests only the two left corners, which is what lets a title wider than the view count as
    // shown. It also proves that the controller and the title exist for the lines after the zoom.
    const bool titleShown = controller && title && !room.isEmpty() &&
                            room.contains(before.topLeft()) && room.contains(before.bottomLeft());
    zoom(values);
    if (!titleShown)
        return;
    const QTransform kept = detail::showingWhole(controller->value(), *title, room,
                                                 node_editing::flow_canvas::cardFitMargin);
    controller->setValue(node_editing::detail::clampMatrixToViewport(
        kept, values.viewportSize, values.canvasRect, coveredTop_));
}

void FlowCanvasLogic::zoomIn() {
    zoomKeepingTitle([this](const Recorded &values) {
        if (hooks_.transform.zoomBy)
            hooks_.transform.zoomBy(kZoomStep, values.focusRect, values.canvasRect,
                                    values.viewportSize, values.canvasSize);
    });
}

void FlowCanvasLogic::zoomOut() {
    zoomKeepingTitle([this](const Recorded &values) {
        if (hooks_.transform.zoomBy)
            hooks_.transform.zoomBy(1.0 / kZoomStep, values.focusRect, values.canvasRect,
                                    values.viewportSize, values.canvasSize);
    });
}

void FlowCanvasLogic::resetZoom() {
    zoomKeepingTitle([this](const Recorded &values) {
        if (hooks_.transform.zoomTo)
            hooks_.transform.zoomTo(1.0, values.focusRect, values.canvasRect, values.viewportSize,
                                    values.canvasSize);
    });
}

// Fits the focus rectangle, not the whole canvas, and ignores the signature, so it works again
// after the user has moved the view.
void FlowCanvasLogic::fitToScreen() {
    const Recorded values = lastOr({});
    if (hooks_.transform.centerGraph)
        hooks_.transform.centerGraph(values.focusRect, values.canvasRect, values.viewportSize,
                                     values.canvasSize);
}

// Negative, infinite and NaN heights become 0. The value is kept here for the title and first-view
// calculations and passed on to the transform hook, so both work with the same covered height.
void FlowCanvasLogic::setCoveredTop(double coveredTop) {
    coveredTop_ = coveredTop > 0 && std::isfinite(coveredTop) ? coveredTop : 0;
    if (hooks_.transform.setCoveredTop)
        hooks_.transform.setCoveredTop(coveredTop_);
}

// Uses the bounds of the last pass and, unlike the zoom commands, does not try to keep the
// selected title in view.
void FlowCanvasLogic::clampAfterInteraction() {
    const Recorded values = lastOr({});
    if (hooks_.transform.clampCurrentTransform)
        hooks_.transform.clampCurrentTransform(values.canvasRect, values.viewportSize);
}

}  // namespace solution_flow
