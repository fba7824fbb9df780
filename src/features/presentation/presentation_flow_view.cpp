/*
 * Shows one presented node in two resizable panes: its title and content above, its logic flow on
 * a canvas below. setPresentationState stores the state and the reveal derived from it, then
 * rebuilds the upper column if its key has changed and refreshes the canvas with the revealed
 * steps. A shared tracker holds the highlighted proposition; its notifications run refreshFlow as
 * well, so the new state has to be stored before the tracker is made to notify. Presses leave
 * through the callbacks, and work that would delete the pressed button or needs a finished layout
 * is queued.
 */
#include "features/presentation/presentation_flow_view.h"

#include "features/presentation/blackboard/blackboard_canvas_layer.h"
#include "features/presentation/presentation_content_views.h"
#include "lib/state/state.h"
#include "lib/theme/theme.h"
#include "lib/ui/after_frame.h"
#include "lib/ui/buttons.h"
#include "lib/ui/layout.h"
#include "lib/ui/plain_label.h"
#include "lib/ui/section_label.h"
#include "lib/ui/theme.h"
#include "protocol/features/spectrum/development/development.h"
#include "services/node_editing/solution_flow/proposition_tracker.h"
#include "shared/formulas/math_embed.h"
#include "shared/mindmap/model/mindmap_index.h"
#include "shared/mindmap/views/title_delta_renderer.h"
#include "shared/rich_content/embeds/todo/author_todo_embed_builder.h"
#include "shared/rich_content/media_embed_builders.h"
#include "shared/rich_content/quill_editor_wiring.h"
#include "shared/solution_flow/proposition_embed.h"
#include "shared/solution_flow/reader/proposition_highlight_overlay.h"
#include "shared/solution_flow/solution_flow_canvas.h"
#include "shared/solution_flow/solution_flow_preview.h"

#include <QEvent>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QResizeEvent>
#include <QScrollArea>
#include <QSplitterHandle>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace presentation {

namespace detail {

// The bordered, rounded box of the flow; what it holds is cut to its rounded inside.
class FlowPanel : public QWidget {
public:
    static constexpr double radius = 8;
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const ui::Theme &theme = ui::themeOf(this);
        painter.setPen(QPen(theme.border, 1));
        painter.setBrush(theme.background);
        painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), radius, radius);
    }
    void resizeEvent(QResizeEvent *event) override {
        QWidget::resizeEvent(event);
        QPainterPath path;
        // A mask clips child widgets as well, which painting rounded corners cannot do. It is a
        // fixed shape, so a resize has to make it again.
        path.addRoundedRect(QRectF(rect()), radius, radius);
        setMask(QRegion(path.toFillPolygon().toPolygon()));
    }
};

// The read-only canvas of the revealed steps with the highlight overlay over its lower left.
class FlowCanvasArea : public QWidget {
public:
    explicit FlowCanvasArea(QWidget *parent)
        : QWidget(parent)
        , canvas_(new solution_flow::SolutionFlowCanvas({}, this)) {
        setObjectName(QStringLiteral("presentationFlowCanvasArea"));
        auto *column = new QVBoxLayout(this);
        column->setContentsMargins(0, 0, 0, 0);
        column->addWidget(canvas_);
    }

    solution_flow::SolutionFlowCanvas *canvas() const { return canvas_; }
    solution_flow::PropositionHighlightOverlay *overlay() const { return overlay_; }
    BlackboardCanvasLayer *layer() const { return layer_; }

    void apply(solution_flow::SolutionFlowCanvasOptions options,
               solution_flow::PropositionHighlightOverlay::Inputs overlayInputs,
               presentation_state::BlackboardController *controller,
               presentation_state::BlackboardMode mode) {
        // The builder is handed over inside the options and can outlive this call, so it reaches
        // the area through a guarded pointer and builds nothing once the area is gone.
        const QPointer<FlowCanvasArea> self = this;
        options.overlayBuilder = [self, controller](QWidget *parent, QSizeF) -> QWidget * {
            if (!self)
                return nullptr;
            // The host only places the layer: presses it does not take pass on to the canvas.
            auto *host = new QWidget(parent);
            host->setObjectName(QStringLiteral("innerBlackboardHost"));
            auto *layer = new BlackboardCanvasLayer(
                controller, presentation_state::BlackboardLayerKind::inner, host);
            // Remembered so that syncLayer can reach it. The layer belongs to its host, and the
            // QPointer turns null when the host is deleted.
            self->layer_ = layer;
            // The host has no layout, so the area watches it and resizes the layer along with it
            // in eventFilter.
            host->installEventFilter(self);
            self->syncLayer();
            return host;
        };
        // apply runs many times over the area's life; without the flag, each run would add another
        // connection and a single movement would run syncLayer several times.
        if (!transformConnected_) {
            transformConnected_ = true;
            connect(canvas_, &solution_flow::SolutionFlowCanvas::transformChanged, this,
                    [this] { syncLayer(); });
        }
        // Set before the options go in: if the builder runs during setOptions, its syncLayer reads
        // the new mode. The syncLayer call afterwards covers a layer that was already there.
        mode_ = mode;
        canvas_->setOptions(std::move(options));
        syncLayer();
        if (!overlay_) {
            overlay_ =
                new solution_flow::PropositionHighlightOverlay(std::move(overlayInputs), this);
            // A child added to a parent that is already visible stays hidden until it is shown.
            overlay_->show();
        } else {
            overlay_->setInputs(std::move(overlayInputs));
        }
        placeOverlay();
    }

protected:
    void resizeEvent(QResizeEvent *event) override {
        QWidget::resizeEvent(event);
        placeOverlay();
    }
    bool eventFilter(QObject *watched, QEvent *event) override {
        // Compared with the host of the current layer, so a resize of an earlier host is ignored.
        if (layer_ && watched == layer_->parentWidget() && event->type() == QEvent::Resize)
            layer_->setGeometry(layer_->parentWidget()->rect());
        return QWidget::eventFilter(watched, event);
    }

private:
    void placeOverlay() {
        if (!overlay_)
            return;
        overlay_->move(solution_flow::PropositionHighlightOverlay::leftInset,
                       height() - solution_flow::PropositionHighlightOverlay::bottomInset -
                           overlay_->height());
        overlay_->raise();
    }
    void syncLayer() {
        if (!layer_)
            return;
        layer_->setGeometry(layer_->parentWidget()->rect());
        // The layer follows the canvas's transform, so the strokes move together with the steps.
        // Drawing is the one mode that takes input; strokes show in every mode but hidden.
        layer_->setContentTransform(canvas_->transform());
        layer_->setInteractive(mode_ == presentation_state::BlackboardMode::drawing);
        layer_->setStrokesVisible(mode_ != presentation_state::BlackboardMode::hidden);
    }

    solution_flow::SolutionFlowCanvas *canvas_;
    QPointer<solution_flow::PropositionHighlightOverlay> overlay_;
    QPointer<BlackboardCanvasLayer> layer_;
    presentation_state::BlackboardMode mode_ = presentation_state::BlackboardMode::preserveScroll;
    bool transformConnected_ = false;
};

}  // namespace detail

// Splits the height 35 to 65: 400 gives 140 and 260, with minimums of 80 and 120. Below 200 the
// minimums shrink with the height, to 40 and 60 at 100, so together they do not exceed it.
std::optional<FlowViewExtents> flowViewExtents(double height) {
    if (height <= 0)
        return std::nullopt;
    FlowViewExtents extents;
    extents.scale = std::min(height / 200, 1.0);
    extents.upper = 0.35 * height;
    extents.upperMinimum = 80 * extents.scale;
    extents.lower = height - extents.upper;
    extents.lowerMinimum = 120 * extents.scale;
    return extents;
}

namespace {

// The layout moves the content into the box, so callers may pass a widget without a parent, and
// deleting the box deletes the content too.
QWidget *borderedBox(QWidget *content, QWidget *parent) {
    auto *box = new detail::FlowPanel(parent);
    box->setObjectName(QStringLiteral("presentationContentBox"));
    auto *column = new QVBoxLayout(box);
    column->setContentsMargins(ui::space::md, ui::space::sm, ui::space::md, ui::space::sm);
    column->addWidget(content);
    return box;
}

}  // namespace

PresentationFlowView::PresentationFlowView(presentation_state::BlackboardController *controller,
                                           Callbacks callbacks, QWidget *parent)
    : QWidget(parent)
    , controller_(controller)
    , callbacks_(std::move(callbacks))
    , tracker_(std::make_shared<node_editing::PropositionTracker>())
    , panes_(new ui::ResizablePanes(Qt::Vertical, this))
    , scroll_(new QScrollArea)
    , lower_(new QWidget)
    , heading_(ui::plainLabel(QString(), lower_))
    , panel_(new detail::FlowPanel(lower_)) {
    setObjectName(QStringLiteral("presentationFlowView"));
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(panes_);

    scroll_->setWidgetResizable(true);
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setFocusPolicy(Qt::NoFocus);
    panes_->addWidget(scroll_);

    auto *lowerColumn = new QVBoxLayout(lower_);
    lowerColumn->setContentsMargins(0, ui::space::sm, 0, 0);
    lowerColumn->setSpacing(ui::space::sm);
    QFont headingFont = heading_->font();
    headingFont.setPointSizeF(14);
    headingFont.setWeight(QFont::Medium);
    heading_->setFont(headingFont);
    heading_->setObjectName(QStringLiteral("presentationFlowHeading"));
    lowerColumn->addWidget(heading_);
    panel_->setObjectName(QStringLiteral("presentationFlowPanel"));
    panelLayout_ = new QVBoxLayout(panel_);
    panelLayout_->setContentsMargins(1, 1, 1, 1);
    lowerColumn->addWidget(panel_, 1);
    panes_->addWidget(lower_);
    // Handle 1 sits between the two panes and exists once the second one has been added, so this
    // comes after both addWidget calls.
    panes_->handle(1)->installEventFilter(this);

    const QPointer<PresentationFlowView> self = this;
    // The tracker is shared with the embed builders and can outlive the view, hence the guarded
    // pointer here and the removal in the destructor.
    listenerId_ = tracker_->addListener([self] {
        if (self)
            self->refreshFlow();
    });
}

PresentationFlowView::~PresentationFlowView() {
    // Removed first, so disposing of the tracker cannot call back into a view that is being
    // destroyed.
    tracker_->removeListener(listenerId_);
    tracker_->dispose();
}

QWidget *PresentationFlowView::flowPanel() const {
    return panel_;
}

// flowArea_ holds a FlowCanvasArea or null, which makes the cast valid here and in the two
// accessors below. refreshFlow deletes the area when the flow is empty, so a returned pointer
// should not be kept across a state change.
solution_flow::SolutionFlowCanvas *PresentationFlowView::canvas() const {
    auto *area = static_cast<detail::FlowCanvasArea *>(flowArea_);
    return area ? area->canvas() : nullptr;
}

solution_flow::PropositionHighlightOverlay *PresentationFlowView::highlightOverlay() const {
    auto *area = static_cast<detail::FlowCanvasArea *>(flowArea_);
    return area ? area->overlay() : nullptr;
}

BlackboardCanvasLayer *PresentationFlowView::innerLayer() const {
    auto *area = static_cast<detail::FlowCanvasArea *>(flowArea_);
    return area ? area->layer() : nullptr;
}

void PresentationFlowView::setPresentationState(
    const presentation_state::PresentationState &state) {
    const auto flowId =
        [](const presentation_state::PresentationState *of) -> std::optional<QUuid> {
        if (!of || !of->currentFlow())
            return std::nullopt;
        return of->currentFlow()->id;
    };
    const auto nodeId =
        [](const presentation_state::PresentationState *of) -> std::optional<QUuid> {
        if (!of || !of->currentNode())
            return std::nullopt;
        return of->currentNode()->id;
    };
    // Read before the state is replaced below.
    const auto *previous = state_ ? &*state_ : nullptr;
    // The first state counts as another flow but not as another problem. Two states that both lack
    // a flow compare equal, since both ids are empty.
    const bool otherFlow = !previous || flowId(previous) != flowId(&state);
    const bool otherProblem =
        previous && (nodeId(previous) != nodeId(&state) ||
                     previous->currentProblemIndex() != state.currentProblemIndex());
    // Another node or problem starts with its stem folded; moving through the steps of the same
    // problem leaves it as it was.
    if (otherProblem)
        stemShown_ = false;
    // A highlight belongs to the flow it was set in, so a change of flow drops it along with its
    // scope.
    if (otherFlow) {
        // Set before deactivating: its notification rebuilds from the new state.
        state_ = state;
        reveal_ = presentationReveal(state);
        scope_.clear();
        tracker_->deactivate();
    }
    state_ = state;
    reveal_ = presentationReveal(state);

    // The highlighted uses follow the reveal, once this frame is done.
    if (tracker_->activePropositionId() && reveal_.flow && reveal_.visibleIds != scope_) {
        // Stored at once, so further states with the same visible steps do not queue the work
        // again. The queued call reads scope_ and reveal_ when it runs, which gives it the latest
        // ones, and checks again because the highlight or the flow may be gone by then.
        scope_ = reveal_.visibleIds;
        const QPointer<PresentationFlowView> self = this;
        ui::afterFrame(this, [self] {
            if (!self || !self->tracker_->activePropositionId() || !self->reveal_.flow)
                return;
            self->tracker_->activateScoped(*self->tracker_->activePropositionId(),
                                           *self->reveal_.flow, self->scope_);
        });
    }
    rebuildContent();
    refreshFlow();
}

namespace {

// The provider scope the view sits in; none while it is not in a window's tree yet.
std::weak_ptr<state::Container> scopeOf(const QWidget *widget) {
    try {
        return state::Container::of(widget);
    } catch (const state::StateError &) {
        return {};
    }
}

}  // namespace

// Needs state_ to be set, since it reads the index from it. The node builder keeps that index, so
// a new index calls for new builders, which is why the index is part of the content key.
rich_text::EmbedBuilders PresentationFlowView::contentBuilders() const {
    const QPointer<const PresentationFlowView> self = this;
    auto tapped = [self](const presentation_state::NodePtr &node) {
        if (self && self->callbacks_.onNodeTapped)
            self->callbacks_.onNodeTapped(node);
    };
    return {std::make_shared<detail::PresentationNodesEmbedBuilder>(state_->index(), tapped),
            std::make_shared<formulas::MathEmbedBuilder>(),
            std::make_shared<rich_content::AuthorTodoEmbedBuilder>(scopeOf(this)),
            std::make_shared<solution_flow::FlowBlockMarkEmbedBuilder>()};
}

void PresentationFlowView::rebuildContent() {
    const auto &state = *state_;
    // What the column shows has to be in this key, or a change to it would not appear. The number
    // of revealed steps is left out, so revealing a step does not replace the column and lose its
    // scroll position.
    const ContentKey key{state.currentNode(), state.index(), state.currentProblemIndex(),
                         stemShown_, state.canReturnToParent()};
    if (builtContent_ == key)
        return;
    builtContent_ = key;
    // The widgets whose pointers are cleared below are children of the column and go with it.
    // Without a current node the pointers stay null and the upper pane is empty.
    delete column_;
    column_ = nullptr;
    titleCaption_ = nullptr;
    titleView_ = nullptr;
    problemTabs_ = nullptr;
    stemToggle_ = nullptr;
    quillView_ = nullptr;
    returnButton_ = nullptr;
    if (!state.currentNode())
        return;
    const auto &node = *state.currentNode();

    column_ = new QWidget;
    auto *layout = new QVBoxLayout(column_);
    layout->setContentsMargins(0, 0, ui::space::sm, ui::space::sm);
    layout->setSpacing(ui::space::sm);

    titleCaption_ = ui::sectionLabel(QStringLiteral("当前讲解节点"), column_);
    layout->addWidget(titleCaption_);
    auto *title = new mindmap::TitleDeltaRenderer(
        node.title, mindmap::TitleRendererOptions{.maxLines = 1}, nullptr);
    titleView_ = title;
    layout->addWidget(borderedBox(title, column_));

    // A section shows its intro body; other kinds show problem buttons and a foldable stem. A
    // missing body becomes an empty JSON list rather than an empty text.
    if (node.kind == protocol::ServerNodeKind::section) {
        layout->addWidget(ui::sectionLabel(QStringLiteral("精讲内容"), column_));
        quillView_ = new detail::PresentationQuillView(
            node.introBody.value_or(QStringLiteral("[]")), contentBuilders());
        layout->addWidget(borderedBox(quillView_, column_));
    } else {
        problemTabs_ = new detail::ProblemTabs(
            node, state.currentProblemIndex(),
            [this](int index) {
                if (callbacks_.onProblemSelected)
                    callbacks_.onProblemSelected(index);
            },
            column_);
        layout->addWidget(problemTabs_);
        layout->addWidget(ui::sectionLabel(QStringLiteral("题目内容"), column_));
        auto *stemBox = new QWidget;
        auto *stemColumn = new QVBoxLayout(stemBox);
        stemColumn->setContentsMargins(0, 0, 0, 0);
        stemToggle_ =
            new ui::Button(stemShown_ ? QStringLiteral("收起题干") : QStringLiteral("展开题干"),
                           ui::ButtonVariant::outline, stemBox);
        stemToggle_->setButtonSize(ui::ButtonSize::small);
        stemToggle_->setFocusPolicy(Qt::NoFocus);
        connect(stemToggle_, &ui::Button::clicked, this, [this] { toggleStem(); });
        stemColumn->addWidget(stemToggle_, 0, Qt::AlignRight);
        if (stemShown_) {
            // The problem can be absent, or present without content; both fall back to the empty
            // list. While the stem is folded, no view is built and quillView_ stays null.
            const auto problem = state.currentProblem();
            const QString content =
                problem && problem->content ? problem->content->content : QStringLiteral("[]");
            quillView_ = new detail::PresentationQuillView(content, contentBuilders());
            stemColumn->addWidget(quillView_);
        }
        layout->addWidget(borderedBox(stemBox, column_));
    }

    if (state.canReturnToParent()) {
        returnButton_ = new ui::Button(QStringLiteral("讲完当前分支，返回上一层"),
                                       ui::ButtonVariant::outline, column_);
        returnButton_->setIconKind(ui::IconKind::arrowUp);
        returnButton_->setFocusPolicy(Qt::NoFocus);
        connect(returnButton_, &ui::Button::clicked, this, [this] {
            if (callbacks_.onReturnToParent)
                callbacks_.onReturnToParent();
        });
        layout->addWidget(returnButton_, 0, Qt::AlignHCenter);
    }
    layout->addStretch(1);
    // Handed over last, because QScrollArea expects a widget's layout to be in place before
    // setWidget. The scroll area then owns the column.
    scroll_->setWidget(column_);
}

void PresentationFlowView::toggleStem() {
    // The flag flips now and the build follows later. Two presses before the queued call runs
    // cancel out: the rebuild then finds an unchanged key and does nothing.
    stemShown_ = !stemShown_;
    // The button sits in the column about to be replaced: build after this press is done.
    const QPointer<PresentationFlowView> self = this;
    QMetaObject::invokeMethod(
        this,
        [self] {
            if (!self || !self->state_)
                return;
            // Rebuilt before the callback runs, so the owner is told of a change that has already
            // been made.
            self->rebuildContent();
            if (self->callbacks_.onLayoutChanged)
                self->callbacks_.onLayoutChanged();
        },
        Qt::QueuedConnection);
}

void PresentationFlowView::refreshFlow() {
    // The tracker's listener can call this before the first state is set.
    if (!state_)
        return;
    const auto &state = *state_;
    heading_->setText(QStringLiteral("逻辑脉络（已揭示 ") + QString::number(reveal_.shown) +
                      QStringLiteral(" / ") + QString::number(reveal_.total) +
                      QStringLiteral("）"));

    // Looks at the whole flow, not at the revealed part: with 0 of 5 steps shown, the panel holds
    // the canvas and not the empty message.
    const bool hasFlow = reveal_.flow && !reveal_.flow->segments.isEmpty();
    if (!hasFlow) {
        delete flowArea_;
        flowArea_ = nullptr;
        if (!emptyFlow_) {
            emptyFlow_ = new ui::ToneLabel(
                QStringLiteral("该节点暂无逻辑脉络，请先选择其他节点或补充环节。"),
                ui::LabelTone::muted, panel_);
            emptyFlow_->setAlignment(Qt::AlignCenter);
            emptyFlow_->setWordWrap(true);
            panelLayout_->addWidget(emptyFlow_);
        }
        return;
    }
    delete emptyFlow_;
    emptyFlow_ = nullptr;
    auto *area = static_cast<detail::FlowCanvasArea *>(flowArea_);
    if (!area) {
        area = new detail::FlowCanvasArea(panel_);
        flowArea_ = area;
        panelLayout_->addWidget(area);
    }

    const QPointer<PresentationFlowView> self = this;
    auto tapped = [self](const presentation_state::NodePtr &node) {
        if (self && self->callbacks_.onNodeTapped)
            self->callbacks_.onNodeTapped(node);
    };
    const auto &flow = reveal_.flow;
    solution_flow::SolutionFlowCanvasOptions options;
    auto &in = options.inputs;
    // The canvas receives just the revealed segments, edges and summaries, so a later step is
    // absent from its inputs instead of being hidden by it.
    in.segments = reveal_.visibleSegments;
    in.edges = reveal_.visibleEdges;
    in.stepSummaries = reveal_.visibleSummaries;
    in.propositionLedger = flow->propositionLedger.value_or(node_editing::PropositionLedger{});
    in.segmentTitles = reveal_.titles;
    // The current use selects its segment, and its step as well when the use stands in a summary.
    // Without a current use, selection and focus are left unset.
    if (const auto occurrence = tracker_->currentOccurrence()) {
        in.selectedSegmentId = occurrence->segmentId;
        if (occurrence->source == node_editing::OccurrenceSource::summary)
            in.selectedSummaryStepKey = occurrence->stepKey;
        // The highlighted use is brought into view, or the teacher would not see it light up.
        in.focusSegmentId = in.selectedSegmentId;
        in.focusStepKey = in.selectedSummaryStepKey;
    }
    in.inDegrees = reveal_.inDegrees;
    in.outDegrees = reveal_.outDegrees;
    in.readOnly = true;
    in.wheelZoomEnabled = true;
    // Each step revealed is fitted again, around the highlighted use while there is one.
    in.recenterOnLayoutChange = true;
    rich_text::EmbedBuilders extra = contentBuilders();
    // Given the same visible ids as the overlay below, so both work on the revealed part of the
    // flow.
    extra.push_back(std::make_shared<solution_flow::PropositionEmbedBuilder>(
        tracker_, flow, std::optional<QSet<QUuid>>(reveal_.visibleIds)));
    in.embedBuilders =
        rich_content::composeEmbedBuilders(rich_content::getEmbedBuilder(std::nullopt, {}), extra);
    if (state.index())
        options.index = *state.index();
    options.showMatchedNodes = true;
    // The node handed in is used for its id alone: the matching one is looked up in the index held
    // at the time of the press, not in the one from this refresh. An id the index does not know
    // gives null and the press does nothing.
    options.onPreviewNode = [self, tapped](const mindmap::NodeButton::NodePtr &node) {
        if (!self || !node || !self->state_ || !self->state_->index())
            return;
        if (auto found = self->state_->index()->nodeMap().value(node->id))
            tapped(found);
    };

    solution_flow::PropositionHighlightOverlay::Inputs overlay;
    overlay.tracker = tracker_.get();
    overlay.propositions = reveal_.visiblePropositions;
    overlay.flow = flow;
    overlay.scopeSegmentIds = reveal_.visibleIds;
    area->apply(std::move(options), std::move(overlay), controller_, state.blackboardMode());
}

void PresentationFlowView::applyExtents() {
    // A view without height has nothing to divide, so the panes stay hidden until a resize gives
    // it some.
    const auto extents = flowViewExtents(height());
    if (!extents) {
        panes_->hide();
        return;
    }
    panes_->show();
    scroll_->setMinimumHeight(int(std::ceil(extents->upperMinimum)));
    lower_->setMinimumHeight(int(std::ceil(extents->lowerMinimum)));
    // The 35 to 65 split is applied once, at the first usable height; 400 gives sizes of 140 and
    // 260. Later resizes change the minimums alone, so a split the user has dragged is not reset.
    if (!extentsPlaced_) {
        extentsPlaced_ = true;
        panes_->setSizes({int(std::lround(extents->upper)), int(std::lround(extents->lower))});
    }
}

void PresentationFlowView::resizeEvent(QResizeEvent *event) {
    QWidget::resizeEvent(event);
    applyExtents();
}

bool PresentationFlowView::eventFilter(QObject *watched, QEvent *event) {
    if (watched == panes_->handle(1) && event->type() == QEvent::MouseButtonRelease &&
        callbacks_.onLayoutChanged) {
        // Queued, so the splitter handles the release before the owner is told. The queue holds
        // its own copy of the callback, and with the view as context the call is dropped if the
        // view is deleted before it runs.
        const auto onLayoutChanged = callbacks_.onLayoutChanged;
        QMetaObject::invokeMethod(this, onLayoutChanged, Qt::QueuedConnection);
    }
    return QWidget::eventFilter(watched, event);
}

}  // namespace presentation
