#pragma once

// What the flow canvas decides, apart from painting: the toolbar's insertion target and hint,
// the cards' titles and what each may do, the layout pass with its bookkeeping (layout metrics
// reported once they move by more than 1, one-shot focus requests, fitting keyed by a layout
// signature: once for the editor, on every change for readers, else clamping), the zoom
// buttons' operations, and the measurement loop that stores the sizes reported in one frame as
// one new copy of each map. The canvas widget owns one and lets it schedule work after the frame.

#include "lib/rich_text/editor/embed_builder.h"
#include "services/node_editing/solution_flow/flow_canvas_layout.h"
#include "services/node_editing/solution_flow/flow_canvas_transform.h"
#include "services/node_editing/solution_flow/flow_rich_text.h"

#include <QHash>
#include <QList>
#include <QRectF>
#include <QSizeF>
#include <QString>
#include <QUuid>

#include <functional>
#include <memory>
#include <optional>

namespace protocol {
struct SolutionFlow;
struct SolutionStepSummary;
}  // namespace protocol

namespace solution_flow {

// The inputs of the canvas that its decisions read; the caller owns them.
struct FlowCanvasInputs {
    QList<node_editing::SegmentPtr> segments;
    QList<node_editing::EdgePtr> edges;
    QList<node_editing::StepSummaryPtr> stepSummaries;
    node_editing::PropositionLedger propositionLedger;
    QHash<QUuid, QString> segmentTitles;
    std::optional<QUuid> selectedSegmentId;
    std::optional<QString> selectedSummaryStepKey;
    std::optional<QUuid> focusSegmentId;
    std::optional<QString> focusStepKey;
    QHash<QUuid, int> inDegrees;
    QHash<QUuid, int> outDegrees;
    bool readOnly = false;
    bool stemSelected = false;
    bool wheelZoomEnabled = false;
    bool recenterOnLayoutChange = false;
    // A whole-flow fit that leaves the flow taller than the view shows its top, where the first
    // step begins, rather than its middle. A focus to follow is still centred.
    bool fitFromTop = false;
    double autoCenterRevision = 0;
    // Whether the caller gave these handlers.
    bool hasAddSummary = false;
    bool hasLayoutMetricsHandler = false;
    rich_text::EmbedBuilders embedBuilders;
};

struct FlowToolbarTarget {
    std::optional<QUuid> targetSegmentId;
    bool canAddParallel = false;
    QString hint;
};

// Where the toolbar inserts and what it says.
FlowToolbarTarget flowToolbarTarget(const FlowCanvasInputs &inputs);

// "4/3/0.0/812x560/4+1": segments, edges, the revision as a real number, the viewport in whole
// pixels, measured cards + measured summaries.
QString flowLayoutSignature(int segmentCount, int edgeCount, double autoCenterRevision,
                            QSizeF viewportSize, int nodeSizeCount, int summarySizeCount);

namespace detail {
// Whether a new layout's metrics are close enough to the reported ones to stay unreported: each
// size within 1; where the focus rectangle stands does not count.
bool metricsWithinTolerance(const QRectF &reportedFocus, QSizeF reportedCanvas, const QRectF &focus,
                            QSizeF canvas);
// The fitted matrix moved down, when the fitted focus rectangle with its margin is taller than
// the viewport, so that the rectangle's top (less the margin) meets the viewport's top.
QTransform fittedFromTop(const QTransform &fitted, const QRectF &focusBounds, QSizeF viewportSize);
// The matrix moved the least that shows `target` whole in `room` (a part of the viewport),
// `margin` clear of its edges; along an axis where it cannot fit, its start stands at the
// margin. Unmoved when the room has no area.
QTransform showingWhole(const QTransform &matrix, const QRectF &target, const QRectF &room,
                        double margin);
// The editor's first view: the fitted matrix moved the least that shows `target` whole,
// `cardFitMargin` clear of the viewport's edges and of the band `coveredTop` high along its
// top that something floats over (counted up to half the viewport's height, so that the rest
// still shows the target's start), then kept inside `clampBounds`, whose top may stand below
// that band.
QTransform firstViewShowing(const QTransform &fitted, const QRectF &target, QSizeF viewportSize,
                            double coveredTop, const QRectF &clampBounds);
}  // namespace detail

struct FlowLayoutPass {
    node_editing::FlowLayoutResult layout;
    double minScale = 0;
    double maxScale = node_editing::flow_canvas::maximumScale;
};

class FlowCanvasLogic {
public:
    struct Hooks {
        // Runs work after the current frame; the canvas queues it on itself.
        std::function<void(std::function<void()>)> afterFrame;
        // Whether the canvas is still shown when deferred work runs.
        std::function<bool()> isShown;
        // The size maps were replaced: the canvas lays out again.
        std::function<void()> sizesChanged;
        // (focus rectangle, canvas size), after the frame.
        std::function<void(const QRectF &, QSizeF)> layoutMetricsChanged;
        // The selected card's title band in canvas coordinates (the whole card where it shows
        // no title); none without a selected card.
        std::function<std::optional<QRectF>()> selectedTitle;
        node_editing::FlowCanvasTransformResult transform;
    };

    explicit FlowCanvasLogic(Hooks hooks);

    // New inputs: the canvas flow and the effective builders are rebuilt when their sources
    // were replaced, and a changed focus pair with a value becomes the pending request.
    void setInputs(FlowCanvasInputs inputs);
    const FlowCanvasInputs &inputs() const { return inputs_; }

    // A flow of the canvas's lists under the scope reference "solution-flow-canvas".
    const std::shared_ptr<const protocol::SolutionFlow> &canvasFlow() const { return canvasFlow_; }
    // The caller's builders, with a tracker-less proposition builder appended unless one of them
    // has the key "proposition".
    const rich_text::EmbedBuilders &effectiveEmbedBuilders() const { return effectiveBuilders_; }

    // Steps 1 to 6 of a pass over the surface's available size.
    FlowLayoutPass layoutPass(QSizeF viewportSize);
    // The passes run so far: how many a flow takes to settle (the benchmarks report it).
    int layoutPassCount() const { return layoutPassCount_; }

    // A card's or a summary's measured size; stored after the frame when it differs, all sizes
    // of one frame in one new copy of each map.
    void reportNodeSize(const QUuid &segmentId, QSizeF size);
    void reportSummarySize(const QString &stepKey, QSizeF size);
    const QHash<QUuid, QSizeF> &nodeSizes() const { return nodeSizes_; }
    const QHash<QString, QSizeF> &summarySizes() const { return summarySizes_; }

    // The card's title: the caller's, else "第N步" by its place in the list.
    QString titleOf(int segmentIndex) const;
    bool canSelectSegments() const { return !inputs_.readOnly; }
    bool canDelete(const protocol::SolutionSegment &segment) const;
    bool isStemAnalysis(const protocol::SolutionSegment &segment) const;
    // The step's first summary, else a new one with only the step key.
    node_editing::StepSummaryPtr summaryForStep(const QString &stepKey) const;
    bool allowAddSummary() const { return !inputs_.readOnly && inputs_.hasAddSummary; }

    // The zoom buttons, and the clamp after every pan or zoom step and at its end. A zoom keeps
    // the view's centre where it is, and the selected card's title in view, clear of what
    // floats over the top, where it was in view before.
    void zoomIn();
    void zoomOut();
    void resetZoom();
    void fitToScreen();
    void clampAfterInteraction();
    bool claimsWheel() const { return inputs_.wheelZoomEnabled; }

    // The height of a band along the viewport's top that something floats over (the editor's
    // warnings): the first view shows the selected card below it, and the canvas's top may be
    // brought down out from under it. 0 for none; a value that is not a finite positive number
    // counts as 0.
    void setCoveredTop(double coveredTop);

    const std::optional<QUuid> &pendingFocusSegmentId() const { return pendingFocusSegmentId_; }
    const std::optional<QString> &pendingFocusStepKey() const { return pendingFocusStepKey_; }
    const QString &layoutSignature() const { return layoutSignature_; }

private:
    struct Recorded {
        QSizeF viewportSize;
        QRectF focusRect;
        QRectF canvasRect;
        QSizeF canvasSize;
    };

    void rebuildCanvasFlow();
    void rebuildEffectiveBuilders();
    void reportMetrics(const QRectF &focusRect, QSizeF canvasSize);
    // Whether the pass only records the signature.
    bool runFocusRequest(const node_editing::FlowLayoutResult &layout, const Recorded &pass);
    // `shownWhole`: what the editor's first fit must show whole, however it fits the rest.
    void scheduleAutoCenter(const QRectF &focusBounds, const QRectF &clampBounds,
                            QSizeF viewportSize, QSizeF canvasSize, bool signatureOnly,
                            bool fromTop, std::optional<QRectF> shownWhole);
    void scheduleSizeFlush();
    void deferWhileShown(std::function<void()> work);
    void zoomKeepingTitle(const std::function<void(const Recorded &)> &zoom);
    Recorded lastOr(const Recorded &current) const;

    Hooks hooks_;
    FlowCanvasInputs inputs_;
    std::shared_ptr<const protocol::SolutionFlow> canvasFlow_;
    rich_text::EmbedBuilders effectiveBuilders_;
    QHash<QUuid, QSizeF> nodeSizes_;
    QHash<QString, QSizeF> summarySizes_;
    QHash<QUuid, QSizeF> pendingNodeSizes_;
    QHash<QString, QSizeF> pendingSummarySizes_;
    bool sizeFlushScheduled_ = false;
    QString layoutSignature_;
    bool hasAutoCentered_ = false;
    std::optional<QUuid> pendingFocusSegmentId_;
    std::optional<QString> pendingFocusStepKey_;
    std::optional<Recorded> last_;
    std::optional<std::pair<QRectF, QSizeF>> lastReported_;
    node_editing::FlowLayoutEngine engine_;
    int layoutPassCount_ = 0;
    double coveredTop_ = 0;
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);
};

}  // namespace solution_flow
