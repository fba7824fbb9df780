/*
 * Shows a solution flow as cards, connectors and step summaries on a canvas that can be panned and
 * zoomed. New options go to the canvas logic, whose layout pass places the items; the canvas then
 * builds or reuses a card per placed segment and a summary card per summarised step, and repaints.
 * Edits that merely replace segment records skip the pass and refresh just those cards. The
 * surface widget passes paint, pointer and key events here, where points are mapped through the
 * shared transform. Sizes reported by cards return to the logic, which can ask for another pass.
 * Layout waits until the canvas is visible.
 */
#include "shared/solution_flow/solution_flow_canvas.h"

#include "lib/ui/after_frame.h"
#include "lib/ui/icons.h"
#include "lib/ui/theme.h"
#include "protocol/features/spectrum/development/development.h"
#include "services/node_editing/solution_flow/flow_model.h"
#include "services/node_editing/solution_flow/proposition_resolution.h"
#include "services/node_editing/solution_flow/proposition_text.h"
#include "shared/formulas/math_embed.h"
#include "shared/solution_flow/canvas/flow_edge_painter.h"
#include "shared/solution_flow/canvas/flow_node_card.h"
#include "shared/solution_flow/canvas/painted_text.h"
#include "shared/solution_flow/canvas/step_summary_card.h"
#include "shared/solution_flow/step_summary_editor.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QNativeGestureEvent>
#include <QPainter>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

namespace solution_flow {

namespace {

// These sizes are in canvas units, so the button grows and shrinks with the zoom like the cards
// around it.
constexpr double addSummaryButtonHeight = 32;
constexpr double addSummaryButtonPaddingX = 14;
constexpr double addSummaryIconSide = 14;
constexpr int addSummaryTextPixels = 13;
const QString kAddSummaryText = QStringLiteral("添加结论汇总");
// One notch of a wheel (120 units) zooms by this factor.
constexpr double wheelZoomPerNotch = 1.1;
// Beyond a card's box: its shadow and selection ring.
constexpr double cardPaintMargin = 32;
// Cards keep their text items within this many view sizes around the view, so that panning
// back and forth does not build them again and again.
constexpr double keptItemsViews = 1;

}  // namespace

// The area under the toolbar: paints the canvas under its transform and hands the pointer to it.
class FlowCanvasSurface : public QWidget {
public:
    explicit FlowCanvasSurface(SolutionFlowCanvas *canvas)
        : QWidget(canvas)
        , canvas_(canvas) {
        setObjectName(QStringLiteral("flowCanvasSurface"));
        // Keys reach the canvas only while the surface has the focus, and a click is what gives
        // it.
        setFocusPolicy(Qt::ClickFocus);
        // Moves must arrive without a held button too, or the cursor shape would not follow a
        // hovering pointer.
        setMouseTracking(true);
        setAttribute(Qt::WA_AcceptTouchEvents, false);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    }

protected:
    void paintEvent(QPaintEvent *event) override {
        QPainter painter(this);
        canvas_->paintSurface(painter, event->rect());
    }
    void resizeEvent(QResizeEvent *event) override {
        QWidget::resizeEvent(event);
        // The surface's size is the viewport that the layout pass works with, so a new size calls
        // for a new pass.
        canvas_->relayout();
    }
    void mousePressEvent(QMouseEvent *event) override {
        if (event->button() != Qt::LeftButton)
            return QWidget::mousePressEvent(event);
        canvas_->pressAt(event->position(), event->modifiers());
    }
    void mouseMoveEvent(QMouseEvent *event) override {
        canvas_->moveTo(event->position());
        // Asked after the move, since a pan has by then shifted the canvas under the pointer.
        setCursor(canvas_->cursorAt(event->position()));
    }
    void mouseReleaseEvent(QMouseEvent *event) override {
        if (event->button() != Qt::LeftButton)
            return QWidget::mouseReleaseEvent(event);
        canvas_->releaseAt(event->position());
    }
    void wheelEvent(QWheelEvent *event) override {
        // Without zoom the wheel belongs to whatever scrolls around the canvas.
        if (!canvas_->logic().claimsWheel()) {
            event->ignore();
            return;
        }
        // Fractions of a notch count too: a delta of 240 zooms by 1.1 * 1.1 = 1.21, -120 by 1 /
        // 1.1, and 60 by the square root of 1.1. A purely sideways turn gives 0 and leaves the
        // zoom alone, but is still accepted and so does not scroll what lies around the canvas.
        const double notches = event->angleDelta().y() / 120.0;
        if (notches != 0)
            canvas_->zoomAround(event->position(), std::pow(wheelZoomPerNotch, notches));
        event->accept();
    }
    bool event(QEvent *event) override {
        if (event->type() == QEvent::NativeGesture) {
            auto *gesture = static_cast<QNativeGestureEvent *>(event);
            if (!canvas_->logic().claimsWheel() ||
                gesture->gestureType() != Qt::ZoomNativeGesture) {
                event->ignore();
                return false;
            }
            // The gesture reports a change relative to the current zoom: 0.05 becomes the factor
            // 1.05, -0.05 becomes 0.95.
            canvas_->zoomAround(gesture->position(), 1.0 + gesture->value());
            if (gesture->isEndEvent())
                canvas_->logic_->clampAfterInteraction();
            return true;
        }
        return QWidget::event(event);
    }
    void keyPressEvent(QKeyEvent *event) override {
        // A key that no card takes goes to the base class, which leaves it unaccepted, so that a
        // parent widget can still use it.
        if (!canvas_->keyPress(event))
            QWidget::keyPressEvent(event);
    }

private:
    SolutionFlowCanvas *canvas_;
};

namespace {

// The canvas's ground without the grid, parted from the cards' area by a line, with the zoom
// buttons 16 from its right and bottom edges.
class FlowZoomGutter : public QWidget {
public:
    explicit FlowZoomGutter(QWidget *parent = nullptr)
        : QWidget(parent) {
        setObjectName(QStringLiteral("flowZoomGutter"));
    }
    // The gutter's fixed width is taken from the size hint at this moment; controls whose hint
    // changes later would need another call.
    void setControls(QWidget *controls) {
        controls_ = controls;
        controls_->setParent(this);
        const int width = controls_->sizeHint().width();
        setFixedWidth(SolutionFlowCanvas::zoomGutterGap + width +
                      SolutionFlowCanvas::zoomControlsInset);
        placeControls();
    }

protected:
    void resizeEvent(QResizeEvent *event) override {
        QWidget::resizeEvent(event);
        placeControls();
    }
    void paintEvent(QPaintEvent *) override {
        const ui::Theme &theme = ui::themeOf(this);
        QPainter painter(this);
        painter.fillRect(rect(), theme.background);
        painter.setPen(QPen(theme.border, 1));
        // The half pixel puts the centre of the 1 wide line in the middle of the first pixel
        // column, so it fills that column instead of straddling two.
        painter.drawLine(QPointF(0.5, 0), QPointF(0.5, height()));
    }

private:
    // Right and bottom insets are equal. As the fixed width is gap + controls + inset, the
    // controls' left edge comes out at exactly zoomGutterGap.
    void placeControls() {
        if (!controls_)
            return;
        const QSize size = controls_->sizeHint();
        controls_->setGeometry(width() - SolutionFlowCanvas::zoomControlsInset - size.width(),
                               height() - SolutionFlowCanvas::zoomControlsInset - size.height(),
                               size.width(), size.height());
    }

    QWidget *controls_ = nullptr;
};

}  // namespace

// The order matters: the hooks take a copy of transform_, the zoom buttons call logic_, and
// applyOptions at the end needs both logic_ and the column layout, into whose top it puts the
// toolbar.
SolutionFlowCanvas::SolutionFlowCanvas(SolutionFlowCanvasOptions options, QWidget *parent)
    : QWidget(parent)
    , options_(std::move(options)) {
    setObjectName(QStringLiteral("solutionFlowCanvas"));
    transform_ = node_editing::useFlowCanvasTransform(this);

    FlowCanvasLogic::Hooks hooks;
    hooks.afterFrame = [this](std::function<void()> work) {
        ui::afterFrame(this, std::move(work));
    };
    hooks.isShown = [this] { return isVisible(); };
    // While a pass is running this call returns at once, because relayout guards against nesting.
    hooks.sizesChanged = [this] { relayout(); };
    hooks.layoutMetricsChanged = [this](const QRectF &focus, QSizeF canvasSize) {
        if (options_.onLayoutMetricsChanged)
            options_.onLayoutMetricsChanged(focus, canvasSize);
    };
    // The rectangle is in canvas units: the card's header if it has one, otherwise the whole card.
    // Without a selection, or before the selected segment has a card, there is none.
    hooks.selectedTitle = [this]() -> std::optional<QRectF> {
        const std::optional<QUuid> &selected = logic_->inputs().selectedSegmentId;
        const FlowNodeCard *card = selected ? cardFor(*selected) : nullptr;
        if (!card)
            return std::nullopt;
        return card->headerRect().value_or(card->rect());
    };
    hooks.transform = transform_;
    logic_ = std::make_unique<FlowCanvasLogic>(std::move(hooks));

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto *body = new QHBoxLayout();
    body->setContentsMargins(0, 0, 0, 0);
    body->setSpacing(0);
    surface_ = new FlowCanvasSurface(this);
    body->addWidget(surface_, 1);
    auto *gutter = new FlowZoomGutter(this);
    zoomGutter_ = gutter;
    zoom_ =
        new FlowZoomControls({[this] { logic_->zoomIn(); }, [this] { logic_->zoomOut(); },
                              [this] { logic_->resetZoom(); }, [this] { logic_->fitToScreen(); }},
                             gutter);
    gutter->setControls(zoom_);
    body->addWidget(gutter);
    column->addLayout(body, 1);

    // A pan or zoom changes no item's place on the canvas, so it needs no layout pass: the live
    // embeds, being real widgets, are moved to match, items now far out of view are released, and
    // the surface is painted under the new transform.
    connect(transform_.controller, &node_editing::FlowTransformationController::changed, this,
            [this] {
                placeLiveEmbeds();
                releaseDistantItems();
                surface_->update();
                emit transformChanged();
            });
    applyOptions(nullptr);
}

SolutionFlowCanvas::~SolutionFlowCanvas() {
    // Cards hold the surface as their host; they go before it.
    grabbedCard_.reset();
    // These two share ownership, so a card they hold would outlive the clearing of cards_ below.
    focusedCard_.reset();
    cardsInOrder_.clear();
    summariesInOrder_.clear();
    cards_.clear();
    summaries_.clear();
}

QWidget *SolutionFlowCanvas::surface() const {
    return surface_;
}

void SolutionFlowCanvas::setCoveredTop(double pixels) {
    logic_->setCoveredTop(pixels);
}

// Maps canvas units to surface pixels; without a controller both are the same.
QTransform SolutionFlowCanvas::transform() const {
    return transform_.controller ? transform_.controller->value() : QTransform();
}

QPointF SolutionFlowCanvas::toSurface(const QPointF &canvasPoint) const {
    return transform().map(canvasPoint);
}

// Qt gives the identity as the inverse of a matrix that has none, so this yields a point in either
// case.
QPointF SolutionFlowCanvas::toCanvas(const QPointF &surfacePoint) const {
    return transform().inverted().map(surfacePoint);
}

void SolutionFlowCanvas::setOptions(SolutionFlowCanvasOptions options) {
    // The old options are kept for the comparison that decides between a full pass and refreshing
    // a few cards.
    const SolutionFlowCanvasOptions previous = std::exchange(options_, std::move(options));
    applyOptions(&previous);
}

// Brings logic, toolbar and cards in line with options_. `previous` is null for the first call
// from the constructor, which therefore always goes to relayout.
void SolutionFlowCanvas::applyOptions(const SolutionFlowCanvasOptions *previous) {
    // Both flags are derived from the handlers here, overwriting whatever the caller put into the
    // inputs.
    options_.inputs.hasAddSummary = bool(options_.onAddSummary);
    options_.inputs.hasLayoutMetricsHandler = bool(options_.onLayoutMetricsChanged);
    // Both are copies and must be taken before setInputs, or the new state would be compared with
    // itself.
    const FlowCanvasInputs before = logic_->inputs();
    const rich_text::EmbedBuilders buildersBefore = logic_->effectiveEmbedBuilders();
    logic_->setInputs(options_.inputs);

    const bool editable = !options_.inputs.readOnly;
    // The toolbar exists only while the flow can be edited, and is made or deleted when that
    // changes.
    if (editable && !toolbar_) {
        toolbar_ = new FlowCanvasToolbar(flowToolbarTarget(logic_->inputs()), {}, this);
        static_cast<QVBoxLayout *>(QWidget::layout())->insertWidget(0, toolbar_);
    } else if (!editable && toolbar_) {
        delete toolbar_;
        toolbar_ = nullptr;
    }
    if (toolbar_) {
        toolbar_->setTarget(flowToolbarTarget(logic_->inputs()));
        // The handler is looked up in options_ when the toolbar calls, so an insert reaches the
        // one set last.
        toolbar_->setOnInsert([this](const QUuid &id, bool asBranch, bool isNarrative) {
            if (options_.onInsertSegment)
                options_.onInsertSegment(id, asBranch, isNarrative);
        });
    }
    // A key typed into a segment replaces its record and nothing else: a flow of thousands of
    // cards must not be laid out and handed its inputs card by card for it.
    if (previous)
        if (const auto replaced = replacedSegmentsOnly(*previous, before, buildersBefore)) {
            syncReplacedCards(*replaced);
            return;
        }
    relayout();
}

// Returns the positions of the segments whose records were replaced if nothing else differs, or
// nullopt when a full pass is needed. With five segments of which the third has a new record, the
// result is {2}; if that record also has another step key, it is nullopt. An empty list means that
// no card needs refreshing.
std::optional<std::vector<int>>
SolutionFlowCanvas::replacedSegmentsOnly(const SolutionFlowCanvasOptions &previous,
                                         const FlowCanvasInputs &before,
                                         const rich_text::EmbedBuilders &builders) const {
    const FlowCanvasInputs &now = logic_->inputs();
    // A refresh relies on the layout of an earlier pass. While hidden no pass runs, and a focus
    // that is still pending goes through the full pass as well.
    if (relayingOut_ || !surface_ || !isVisible() || logic_->pendingFocusSegmentId() ||
        logic_->pendingFocusStepKey())
        return std::nullopt;
    // Both must be absent, or both present and sharing their data. The second test may dereference
    // the new index because the first has shown that it exists whenever the old one does.
    const bool sameIndex = previous.index.has_value() == options_.index.has_value() &&
                           (!previous.index || previous.index->sharesDataWith(*options_.index));
    // Only whether a handler is set matters, as that decides which callbacks a card gets. A
    // handler swapped for another needs no refresh, since the cards' callbacks look it up in
    // options_ when called.
    const bool sameHandlers = bool(previous.onSelectSegment) == bool(options_.onSelectSegment) &&
                              bool(previous.onRemoveSegment) == bool(options_.onRemoveSegment) &&
                              bool(previous.onPreviewNode) == bool(options_.onPreviewNode);
    // An input added to FlowCanvasInputs that affects layout or cards must be compared here too;
    // otherwise a change to it that comes without any other difference would not reach the screen.
    const bool sameRest =
        now.edges == before.edges && now.stepSummaries == before.stepSummaries &&
        now.propositionLedger == before.propositionLedger &&
        now.segmentTitles == before.segmentTitles &&
        now.selectedSegmentId == before.selectedSegmentId &&
        now.selectedSummaryStepKey == before.selectedSummaryStepKey &&
        now.focusSegmentId == before.focusSegmentId && now.focusStepKey == before.focusStepKey &&
        now.inDegrees == before.inDegrees && now.outDegrees == before.outDegrees &&
        now.readOnly == before.readOnly && now.stemSelected == before.stemSelected &&
        now.wheelZoomEnabled == before.wheelZoomEnabled &&
        now.recenterOnLayoutChange == before.recenterOnLayoutChange &&
        now.fitFromTop == before.fitFromTop &&
        now.autoCenterRevision == before.autoCenterRevision &&
        now.hasAddSummary == before.hasAddSummary &&
        now.hasLayoutMetricsHandler == before.hasLayoutMetricsHandler &&
        logic_->effectiveEmbedBuilders() == builders;
    if (!sameIndex || previous.waitingNodes != options_.waitingNodes ||
        previous.showMatchedNodes != options_.showMatchedNodes || !sameHandlers || !sameRest ||
        now.segments.size() != before.segments.size())
        return std::nullopt;
    std::vector<int> replaced;
    for (int position = 0; position < now.segments.size(); ++position) {
        const auto &was = before.segments.at(position);
        const auto &is = now.segments.at(position);
        // The handles are compared, not the contents: an edit has to bring a new record, and one
        // altered in place would go unnoticed.
        if (was == is)
            continue;
        // The layout reads the ids and the step keys.
        if (!was || !is || was->id != is->id ||
            node_editing::effectiveStepKey(*was) != node_editing::effectiveStepKey(*is))
            return std::nullopt;
        replaced.push_back(position);
    }
    return replaced;
}

// Refreshes the given cards in the places the last pass gave them. If a card's height changes, it
// reports the new size through onSizeChanged, and the pass that follows moves its neighbours.
void SolutionFlowCanvas::syncReplacedCards(const std::vector<int> &positions) {
    const auto &segments = logic_->inputs().segments;
    const QTransform canvasToHost = transform();
    for (const int position : positions) {
        const auto &segment = segments.at(position);
        // A repeated id has one card: that of its first place.
        if (std::any_of(segments.begin(), segments.begin() + position,
                        [&](const auto &earlier) { return earlier && earlier->id == segment->id; }))
            continue;
        const node_editing::FlowLayoutNode *placed = layout_.nodeLayouts.find(segment->id);
        const std::shared_ptr<FlowNodeCard> card = cards_.value(segment->id);
        // A segment that the last pass did not place has nothing to refresh.
        if (!placed || !card)
            continue;
        // Inputs first, then the card's own layout, then the embeds, whose widgets are placed
        // according to that layout.
        card->setInputs(cardInputs(position, *placed));
        card->layout();
        card->placeLiveEmbeds(canvasToHost);
        updateCardArea(segment->id);
    }
}

void SolutionFlowCanvas::updateCardArea(const QUuid &segmentId) {
    const FlowNodeCard *card = cards_.value(segmentId).get();
    const node_editing::FlowLayoutNode *placed = layout_.nodeLayouts.find(segmentId);
    // Without a card or a place there is no area to work out, so the whole surface is repainted.
    if (!card || !placed) {
        surface_->update();
        return;
    }
    // The card as laid out and as it is now, with its shadow and ring: one that changed height
    // leaves the rest as it is until the layout pass that its new size brings.
    const QRectF area =
        card->rect()
            .united(QRectF(placed->offset, placed->size))
            .adjusted(-cardPaintMargin, -cardPaintMargin, cardPaintMargin, cardPaintMargin);
    // Goes from canvas units to whole surface pixels, rounding outwards, with one more pixel for
    // smoothed edges. The paint margin shrinks with the zoom: at scale 0.5 the 32 units become 16
    // pixels.
    surface_->update(transform().mapRect(area).toAlignedRect().adjusted(-1, -1, 1, 1));
}

// The full pass: the logic computes the places, the items and the overlay take them over, and the
// view follows. It does nothing while the canvas is hidden; showEvent makes up for that.
void SolutionFlowCanvas::relayout() {
    // A card reporting its size while being laid out must not start a nested pass. A hidden
    // canvas waits for its show: sizes measured before it would never be reported.
    if (relayingOut_ || !surface_ || !isVisible())
        return;
    relayingOut_ = true;
    const QSizeF viewport = surface_->size();
    FlowLayoutPass pass = logic_->layoutPass(viewport);
    // Must be stored before syncItems, which reads the places from layout_. The least scale goes
    // with the same pass and bounds zoomAround from then on.
    layout_ = std::move(pass.layout);
    minScale_ = pass.minScale;
    // A new object each pass: the edge painter compares layouts by identity.
    trunk_ = std::make_shared<const node_editing::TrunkLayoutData>(layout_.trunk);
    syncItems();
    syncOverlay();
    relayingOut_ = false;

    // The cards may have moved although the transform did not, so the steps of a transform change
    // are repeated here.
    placeLiveEmbeds();
    releaseDistantItems();
    surface_->update();
}

// Builds new maps out of the old ones: an item whose segment id or step key is still there is
// reused with new inputs, a new one is created, and the rest are let go when the old map is
// replaced. The order lists are filled alongside, for painting and hit testing.
void SolutionFlowCanvas::syncItems() {
    const FlowCanvasInputs &in = logic_->inputs();
    const ui::Theme &theme = ui::themeOf(this);

    QHash<QUuid, std::shared_ptr<FlowNodeCard>> cards;
    cardOrder_.clear();
    cardsInOrder_.clear();
    for (int position = 0; position < in.segments.size(); ++position) {
        const auto &segment = in.segments.at(position);
        if (!segment)
            continue;
        const node_editing::FlowLayoutNode *placed = layout_.nodeLayouts.find(segment->id);
        // Segments without a place get no card, and of a repeated id only the first gets one.
        if (!placed || cards.contains(segment->id))
            continue;
        const QUuid id = segment->id;
        FlowNodeCardInputs inputs = cardInputs(position, *placed);
        std::shared_ptr<FlowNodeCard> card = cards_.value(id);
        if (card) {
            card->setInputs(std::move(inputs));
        } else {
            // Theme and base font are given once, at creation. A kept card receives a later theme
            // through applyTheme.
            card = std::make_shared<FlowNodeCard>(std::move(inputs), surface_);
            card->setTheme(theme);
            card->setBaseFont(font());
            // Captures the id and not the card, so the area is looked up afresh when the signal
            // comes.
            connect(card.get(), &FlowNodeCard::repaintNeeded, surface_,
                    [this, id] { updateCardArea(id); });
        }
        card->layout();
        cards.insert(id, card);
        cardOrder_.push_back(id);
        cardsInOrder_.push_back(card.get());
    }
    // The raw pointers in cardsInOrder_ stay valid because this map owns the same cards. Replacing
    // it drops the cards of removed segments, save one still held as grabbed or focused.
    cards_ = std::move(cards);
    // Keys must not go on to a card whose segment has left the canvas.
    if (focusedCard_ && !cards_.contains(focusedCard_->inputs().segment->id))
        focusedCard_.reset();

    QHash<QString, std::shared_ptr<StepSummaryCanvasCard>> summaries;
    summaryOrder_.clear();
    summariesInOrder_.clear();
    addSummaryButtons_.clear();
    // The extended builders are made again only when the builders they came from change, so passes
    // in between hand the summary cards the same set.
    if (summaryBuilders_.empty() || summaryBuildersFrom_ != logic_->effectiveEmbedBuilders()) {
        summaryBuildersFrom_ = logic_->effectiveEmbedBuilders();
        summaryBuilders_ = formulas::ensureMathEmbedBuilder(summaryBuildersFrom_);
    }
    const QFont buttonFont = flowFont(font(), addSummaryTextPixels, 500);
    // Padding 14 on both sides, icon 14, gap 6 and the text: a text 78 wide gives 28 + 14 + 6 + 78
    // = 126. The place's width caps it.
    const double buttonWidth =
        std::min(addSummaryPlaceWidth,
                 2 * addSummaryButtonPaddingX + addSummaryIconSide + 6 +
                     mindmap::titleLineWidth(plainTextRuns(kAddSummaryText), buttonFont));
    for (const auto &row : layout_.trunk.steps) {
        // A step shows either its summary card or, if a handler is set and the layout left a place
        // for it, the button that adds one.
        if (row.summaryOffset && row.summarySize) {
            if (summaries.contains(row.stepKey))
                continue;
            StepSummaryCardInputs inputs;
            inputs.summary = logic_->summaryForStep(row.stepKey);
            inputs.selected = in.selectedSummaryStepKey == row.stepKey;
            inputs.embedBuilders = summaryBuilders_;
            inputs.offset = *row.summaryOffset;
            inputs.width = row.summarySize->width();
            std::shared_ptr<StepSummaryCanvasCard> card = summaries_.value(row.stepKey);
            if (card) {
                card->setInputs(std::move(inputs));
            } else {
                card = std::make_shared<StepSummaryCanvasCard>(std::move(inputs));
                card->setTheme(theme);
                card->setBaseFont(font());
                connect(card.get(), &StepSummaryCanvasCard::repaintNeeded, surface_,
                        [surface = surface_] { surface->update(); });
            }
            // Goes to the logic under the step key, which is how the next pass knows the card's
            // real height.
            card->setOnSizeChanged([this, key = row.stepKey](const QSizeF &size) {
                logic_->reportSummarySize(key, size);
            });
            card->layout();
            summaries.insert(row.stepKey, card);
            summaryOrder_.push_back(row.stepKey);
            summariesInOrder_.push_back(card.get());
        } else if (row.addSummaryButtonOffset && options_.onAddSummary) {
            const QPointF place = *row.addSummaryButtonOffset;
            // Centred in its place: a button 40 narrower than the place starts 20 in from the
            // left.
            addSummaryButtons_.push_back(
                {row.stepKey, QRectF(place.x() + (addSummaryPlaceWidth - buttonWidth) / 2,
                                     place.y(), buttonWidth, addSummaryButtonHeight)});
        }
    }
    summaries_ = std::move(summaries);
}

// Gathers what one card needs from the options, the logic and its place in the layout. The segment
// at `position` must not be null. Not const, as it also renews the shortened ledger.
FlowNodeCardInputs SolutionFlowCanvas::cardInputs(int position,
                                                  const node_editing::FlowLayoutNode &placed) {
    const FlowCanvasInputs &in = logic_->inputs();
    const auto &segment = in.segments.at(position);
    const QUuid id = segment->id;
    FlowNodeCardInputs inputs;
    inputs.segment = segment;
    inputs.title = logic_->titleOf(position);
    inputs.index = options_.index;
    inputs.waitingNodes = options_.waitingNodes;
    inputs.layoutNode = placed;
    inputs.isSelected = in.selectedSegmentId == id;
    inputs.inDegree = in.inDegrees.value(id, 0);
    inputs.outDegree = in.outDegrees.value(id, 0);
    if (logic_->canSelectSegments())
        inputs.onTap = [this, id] {
            // Tested again although it may have been set when the card was made: the options can
            // have lost the handler since.
            if (options_.onSelectSegment)
                options_.onSelectSegment(id);
        };
    if (logic_->canDelete(*segment) && options_.onRemoveSegment)
        inputs.onDelete = [this, id] {
            if (options_.onRemoveSegment)
                options_.onRemoveSegment(id);
        };
    // Through the options as they stand: a card kept across an edit calls the latest handler.
    if (options_.onPreviewNode)
        inputs.onPreviewNode = [this](const mindmap::NodeButton::NodePtr &node) {
            if (options_.onPreviewNode)
                options_.onPreviewNode(node);
        };
    inputs.onSizeChanged = [this, id](const QSizeF &size) { logic_->reportNodeSize(id, size); };
    inputs.readOnly = in.readOnly;
    inputs.showMatchedNode = options_.showMatchedNodes;
    inputs.embedBuilders = logic_->effectiveEmbedBuilders();
    inputs.isStemAnalysis = logic_->isStemAnalysis(*segment);
    // A stem analysis resolves its propositions against the full ledger, whereas
    // inputs.propositionLedger gets the one cut down to the propositions' starts.
    if (inputs.isStemAnalysis)
        inputs.stemPropositions =
            node_editing::resolveSegmentPropositions(*segment, in.propositionLedger);
    // The shortened ledger is kept until the full one changes; otherwise it would be built again
    // for each card of a pass.
    if (cardLedgerFrom_ != in.propositionLedger) {
        cardLedgerFrom_ = in.propositionLedger;
        cardLedger_ = node_editing::ledgerOfPropositionStarts(in.propositionLedger);
    }
    inputs.propositionLedger = cardLedger_;
    return inputs;
}

// Keeps the host's overlay over the surface. The builder is called while there is no overlay yet;
// later passes keep the widget it made and tell it the new size through the property "canvasSize".
// A builder may return null, and is then asked again on the next pass.
void SolutionFlowCanvas::syncOverlay() {
    const QSizeF canvasSize(layout_.canvasWidth, layout_.canvasHeight);
    if (!options_.overlayBuilder) {
        delete overlay_;
        return;
    }
    if (!overlay_) {
        overlay_ = options_.overlayBuilder(surface_, canvasSize);
        if (!overlay_)
            return;
        overlay_->show();
    }
    overlay_->setProperty("canvasSize", canvasSize);
    overlay_->setGeometry(surface_->rect());
    // Live embeds are child widgets too and may have been added since, so the overlay is put back
    // on top.
    overlay_->raise();
}

void SolutionFlowCanvas::showEvent(QShowEvent *event) {
    QWidget::showEvent(event);
    // Catches up on the passes that relayout refused while the canvas was hidden.
    relayout();
}

// Called from each paint until a host is found, because the canvas may be built before it is
// placed under one. The flag keeps later paints from connecting a second time.
void SolutionFlowCanvas::connectTheme() {
    if (themeConnected_)
        return;
    if (auto *host = ui::ThemeHost::of(this)) {
        themeConnected_ = true;
        connect(host, &ui::ThemeHost::themeChanged, this, [this] { applyTheme(); });
    }
}

void SolutionFlowCanvas::applyTheme() {
    const ui::Theme &theme = ui::themeOf(this);
    for (const auto &card : std::as_const(cards_))
        card->setTheme(theme);
    for (const auto &card : std::as_const(summaries_))
        card->setTheme(theme);
    zoomGutter_->update();
    // Ends in a repaint of the whole surface. On a hidden canvas it does nothing, and the pass on
    // the next show paints with the new theme.
    relayout();
}

void SolutionFlowCanvas::placeLiveEmbeds() {
    const QTransform canvasToHost = transform();
    for (const auto &card : std::as_const(cards_))
        card->placeLiveEmbeds(canvasToHost);
}

// The margin is in canvas units. A surface of 800 x 600 at scale 0.5 shows 1600 x 1200 units; a
// margin of 32 makes that 1664 x 1264.
QRectF SolutionFlowCanvas::shownCanvasRect(double margin) const {
    const QRectF shown = transform().inverted().mapRect(QRectF(surface_->rect()));
    return shown.adjusted(-margin, -margin, margin, margin);
}

// Frees the text items of cards and summaries far out of view, so that a long flow does not hold
// them for everything once scrolled past. The cards themselves stay, with their places and inputs.
void SolutionFlowCanvas::releaseDistantItems() {
    if (!surface_)
        return;
    const QRectF view = shownCanvasRect(0);
    // One longer side of the view on each side: a view of 1600 x 1200 units keeps items within
    // 4800 x 4400.
    const double margin = keptItemsViews * std::max(view.width(), view.height());
    const QRectF kept = view.adjusted(-margin, -margin, margin, margin);
    // The grabbed and the focused card keep theirs even when far away, since mouse moves and keys
    // still go to them.
    for (const auto &card : std::as_const(cards_))
        if (card->documentItemCount() > 0 && !card->rect().intersects(kept) &&
            card != grabbedCard_ && card != focusedCard_)
            card->releaseItems();
    for (const auto &card : std::as_const(summaries_))
        if (card->holdsTextItem() && !card->rect().intersects(kept))
            card->releaseItem();
}

// Paints background and grid, from a kept image where possible, so that a key typed into a card
// does not draw the grid again. A pan or zoom changes the transform and thereby renews the image.
void SolutionFlowCanvas::paintGround(QPainter &painter, const ui::Theme &theme, QSizeF canvasSize,
                                     const QRectF &shown) {
    const auto paint = [&](QPainter &onto) {
        // The fill comes before the transform is set, as the surface's rectangle is in surface
        // pixels and the grid in canvas units.
        onto.fillRect(surface_->rect(), theme.background);
        onto.setRenderHint(QPainter::Antialiasing);
        onto.setTransform(transform());
        GridPainter(theme).paint(onto, canvasSize, shown);
    };
    // The copy has the very pixels painting would give only where the surface's pixels are the
    // device's whole pixels, over an opaque ground.
    const double ratio = painter.device()->devicePixelRatioF();
    const QTransform device = painter.deviceTransform();
    const bool wholePixels = device.type() <= QTransform::TxScale && device.m11() == ratio &&
                             device.m22() == ratio && device.dx() == std::round(device.dx()) &&
                             device.dy() == std::round(device.dy());
    if (!wholePixels || theme.background.alpha() != 255) {
        // Drops the image, which could not be used here and would only hold memory.
        ground_ = {};
        paint(painter);
        return;
    }
    // Holds what the picture depends on; anything new that the ground's look depends on must be
    // added here, or a stale image stays on screen. `shown` can be left out because the caller
    // derives it from the transform and the surface's size with a fixed margin.
    Ground wanted{{},
                  transform(),
                  surface_->size(),
                  canvasSize,
                  ratio,
                  theme.background,
                  GridPainter::pen(theme).color()};
    if (ground_.image.isNull() || !ground_.sameAs(wanted)) {
        // Made in device pixels: at ratio 2 a surface of 800 x 600 needs 1600 x 1200. Setting the
        // ratio lets painting go on in surface pixels.
        wanted.image = QImage(surface_->size() * ratio, QImage::Format_ARGB32_Premultiplied);
        wanted.image.setDevicePixelRatio(ratio);
        QPainter onto(&wanted.image);
        paint(onto);
        ground_ = std::move(wanted);
    }
    painter.drawImage(QPointF(0, 0), ground_.image);
}

// Paints from the bottom up: ground, connectors, cards, summaries, add buttons. pressAt tests in
// the reverse order, so a press goes to what is seen on top; a change to one order needs the same
// in the other.
void SolutionFlowCanvas::paintSurface(QPainter &painter, const QRect &dirty) {
    connectTheme();
    const ui::Theme &theme = ui::themeOf(this);
    const QSizeF canvasSize(layout_.canvasWidth, layout_.canvasHeight);
    // Only what the viewport shows: a long flow has thousands of cards and connectors out of
    // sight. The margin holds the cards' shadows.
    const QRectF shown = shownCanvasRect(cardPaintMargin);
    paintGround(painter, theme, canvasSize, shown);
    painter.setRenderHint(QPainter::Antialiasing);
    // Set here in any case, because the ground leaves the painter in surface pixels when it came
    // from the image and in canvas units when painted directly.
    painter.setTransform(transform());
    // Of those, what the repaint asked for: a key repaints one card.
    const QRectF painted = shown.intersected(
        transform()
            .inverted()
            .mapRect(QRectF(dirty))
            .adjusted(-cardPaintMargin, -cardPaintMargin, cardPaintMargin, cardPaintMargin));
    if (trunk_)
        FlowEdgePainter(trunk_, theme, logic_->inputs().selectedSegmentId,
                        logic_->inputs().selectedSummaryStepKey)
            .paint(painter, canvasSize, painted);
    for (const FlowNodeCard *card : cardsInOrder_)
        if (card->rect().intersects(painted))
            card->paint(painter);
    for (const StepSummaryCanvasCard *card : summariesInOrder_)
        if (card->rect().intersects(painted))
            card->paint(painter);

    const QFont buttonFont = flowFont(font(), addSummaryTextPixels, 500);
    for (const auto &button : addSummaryButtons_) {
        if (!button.rect.intersects(painted))
            continue;
        painter.setPen(QPen(theme.border, 1));
        painter.setBrush(theme.background);
        // Half a unit inwards, so that the 1 wide border lies within the button's rectangle.
        painter.drawRoundedRect(button.rect.adjusted(0.5, 0.5, -0.5, -0.5), 6, 6);
        const QRectF icon(button.rect.left() + addSummaryButtonPaddingX,
                          button.rect.center().y() - addSummaryIconSide / 2, addSummaryIconSide,
                          addSummaryIconSide);
        ui::paintIcon(painter, ui::IconKind::plus, icon, theme.foreground);
        // The text gets what the paddings, icon and gap leave. In a button 126 wide the icon spans
        // 14 to 28 and the text 34 to 112, which is the 78 measured for it.
        mindmap::paintTitleLine(
            painter, plainTextRuns(kAddSummaryText), buttonFont,
            QRectF(icon.right() + 6, button.rect.top(),
                   button.rect.right() - addSummaryButtonPaddingX - icon.right() - 6,
                   button.rect.height()),
            theme.foreground);
    }
}

// Decides what the press belongs to and records it in grab_, which moveTo and releaseAt then
// follow until the button is let go. Whatever nothing else claims becomes a pan.
void SolutionFlowCanvas::pressAt(const QPointF &surfacePoint, Qt::KeyboardModifiers modifiers) {
    const QPointF point = toCanvas(surfacePoint);
    grab_ = Grab::none;
    grabbedCard_.reset();
    for (const auto &button : addSummaryButtons_) {
        if (button.rect.contains(point)) {
            grab_ = Grab::addSummary;
            grabbedStepKey_ = button.stepKey;
            return;
        }
    }
    for (auto key = summaryOrder_.rbegin(); key != summaryOrder_.rend(); ++key) {
        // The help mark is tested before the card, or a press on it could count as a press on the
        // summary.
        if (summaries_.value(*key)->helpRect().contains(point)) {
            grab_ = Grab::summaryHelp;
            grabbedStepKey_ = *key;
            return;
        }
        if (summaries_.value(*key)->contains(point)) {
            grab_ = Grab::summary;
            grabbedStepKey_ = *key;
            return;
        }
    }
    for (auto id = cardOrder_.rbegin(); id != cardOrder_.rend(); ++id) {
        const auto card = cards_.value(*id);
        // A card may decline the press; the search then goes on to the cards below it and at last
        // to the pan.
        if (card->contains(point) && card->mousePress(point, modifiers)) {
            grab_ = Grab::card;
            grabbedCard_ = card;
            // Unlike the grab, this stays after the release, so that keys typed afterwards reach
            // the card.
            focusedCard_ = card;
            surface_->update();
            return;
        }
    }
    grab_ = Grab::pan;
    // Kept in surface pixels: the canvas point under the pointer stays nearly the same during a
    // pan and would give no distance.
    panFrom_ = surfacePoint;
}

void SolutionFlowCanvas::moveTo(const QPointF &surfacePoint) {
    if (grab_ == Grab::card && grabbedCard_) {
        grabbedCard_->mouseMove(toCanvas(surfacePoint));
        surface_->update();
    } else if (grab_ == Grab::pan && transform_.controller) {
        const QPointF step = surfacePoint - panFrom_;
        panFrom_ = surfacePoint;
        // The shift is multiplied on the right, so it applies after the scaling and is measured in
        // surface pixels. 10 pixels of the pointer move the picture by 10 pixels at any zoom,
        // which at scale 0.5 is 20 canvas units.
        transform_.controller->setValue(transform_.controller->value() *
                                        QTransform::fromTranslate(step.x(), step.y()));
        // Applied at each move, so the limits already hold during the drag and not just at its
        // end.
        logic_->clampAfterInteraction();
    }
}

// Completes the gesture begun by pressAt. Summaries, help marks and add buttons act only if the
// pointer is still over them, so dragging off before letting go cancels the click.
void SolutionFlowCanvas::releaseAt(const QPointF &surfacePoint) {
    // Cleared before any handler runs, so that one which changes the options finds no gesture in
    // progress.
    const Grab grab = std::exchange(grab_, Grab::none);
    const QPointF point = toCanvas(surfacePoint);
    switch (grab) {
    case Grab::card:
        // The local pointer keeps the card alive while it handles the release, even if its
        // callback removes the segment and with it the card.
        if (auto card = std::exchange(grabbedCard_, nullptr))
            card->mouseRelease(point);
        surface_->update();
        break;
    case Grab::summary: {
        // Looked up again by key, as a pass since the press may have removed the card.
        const auto card = summaries_.value(grabbedStepKey_);
        if (card && card->contains(point) && options_.onSelectSummary)
            options_.onSelectSummary(grabbedStepKey_);
        break;
    }
    case Grab::summaryHelp: {
        const auto card = summaries_.value(grabbedStepKey_);
        if (card && card->helpRect().contains(point))
            showStepSummaryHelp(this);
        break;
    }
    case Grab::addSummary:
        for (const auto &button : addSummaryButtons_)
            if (button.stepKey == grabbedStepKey_ && button.rect.contains(point) &&
                options_.onAddSummary) {
                // The handler may set new options and so rebuild addSummaryButtons_ under this
                // loop, which is why the loop ends right after the call.
                options_.onAddSummary(grabbedStepKey_);
                break;
            }
        break;
    case Grab::pan:
        logic_->clampAfterInteraction();
        break;
    case Grab::none:
        break;
    }
}

// Scales by `factor` while holding the canvas point under `surfacePoint` in place. Returns false
// and changes nothing without a controller or for a factor or current scale that is not above 0;
// written as !(x > 0), the tests turn away NaN as well.
bool SolutionFlowCanvas::zoomAround(const QPointF &surfacePoint, double factor) {
    if (!transform_.controller || !(factor > 0))
        return false;
    const QTransform current = transform_.controller->value();
    const double scale = node_editing::detail::largestAxisScale(current);
    if (!(scale > 0))
        return false;
    // The limits apply to the resulting scale, not to the factor. From 0.5 with factor 1.1 the
    // next scale is 0.55 and `applied` 1.1; where a limit cuts in, `applied` is smaller, and at
    // the limit it is 1.
    const double next =
        std::clamp(scale * factor, minScale_, node_editing::flow_canvas::maximumScale);
    const double applied = next / scale;
    // Read from left to right: the current view, the point moved to the origin, the scaling, the
    // point moved back. With the point at x = 100 and 1.1 applied, 100 stays at 100 and 200 goes
    // to (200 - 100) * 1.1 + 100 = 210.
    transform_.controller->setValue(
        current * QTransform::fromTranslate(-surfacePoint.x(), -surfacePoint.y()) *
        QTransform::fromScale(applied, applied) *
        QTransform::fromTranslate(surfacePoint.x(), surfacePoint.y()));
    // May shift the view again to keep it within its limits, in which case the point does not stay
    // exactly under the pointer.
    logic_->clampAfterInteraction();
    return true;
}

// False means that no card is focused or that it did not want the key; the surface then passes the
// event on.
bool SolutionFlowCanvas::keyPress(QKeyEvent *event) {
    if (!focusedCard_)
        return false;
    const bool taken = focusedCard_->keyPress(event);
    if (taken)
        surface_->update();
    return taken;
}

// Goes through buttons, summaries and cards like pressAt, so that the shape announces what a press
// would do.
Qt::CursorShape SolutionFlowCanvas::cursorAt(const QPointF &surfacePoint) const {
    const QPointF point = toCanvas(surfacePoint);
    for (const auto &button : addSummaryButtons_)
        if (button.rect.contains(point))
            return Qt::PointingHandCursor;
    for (const auto &key : summaryOrder_) {
        if (summaries_.value(key)->helpRect().contains(point))
            return Qt::PointingHandCursor;
        // A summary looks clickable only when there is a handler for selecting it.
        if (summaries_.value(key)->contains(point))
            return options_.onSelectSummary ? Qt::PointingHandCursor : Qt::ArrowCursor;
    }
    for (auto id = cardOrder_.rbegin(); id != cardOrder_.rend(); ++id) {
        const auto card = cards_.value(*id);
        if (card->contains(point))
            return card->cursorAt(point);
    }
    // Over bare ground the hand is closed during a pan and open otherwise.
    return grab_ == Grab::pan ? Qt::ClosedHandCursor : Qt::OpenHandCursor;
}

// In the order of the segments. The canvas keeps ownership, so the pointers must not be held
// across a layout pass, which may drop cards.
std::vector<FlowNodeCard *> SolutionFlowCanvas::cards() const {
    std::vector<FlowNodeCard *> shown;
    for (const QUuid &id : cardOrder_)
        shown.push_back(cards_.value(id).get());
    return shown;
}

// Null for an id that has no card, such as a segment not yet laid out.
FlowNodeCard *SolutionFlowCanvas::cardFor(const QUuid &segmentId) const {
    return cards_.value(segmentId).get();
}

StepSummaryCanvasCard *SolutionFlowCanvas::summaryCardFor(const QString &stepKey) const {
    return summaries_.value(stepKey).get();
}

// In canvas units; toSurface maps its corners to pixels. Empty for a step that has no add button,
// for example because it shows a summary.
std::optional<QRectF> SolutionFlowCanvas::addSummaryButtonRect(const QString &stepKey) const {
    for (const auto &button : addSummaryButtons_)
        if (button.stepKey == stepKey)
            return button.rect;
    return std::nullopt;
}

}  // namespace solution_flow
