/*
 * Draws a solution flow as a card that can stand in a page, be embedded as a block of a rich text
 * document, or fill the window through a dialog. A card resolves its flow from its options, builds
 * a header, a warning box and then either the canvas, an empty room of the same height or a text
 * saying there is nothing, and does so again after the frame when its consumer reports a change.
 * The canvas is made only once the card has come near the visible window. Card and dialog share
 * one proposition tracker, which the canvas listens to and the card disposes of last. The embed
 * builders at the end turn a block's value into such a card or into a single line of text.
 */
#include "shared/solution_flow/solution_flow_preview.h"

#include "lib/ui/after_frame.h"
#include "lib/ui/buttons.h"
#include "lib/ui/icons.h"
#include "lib/ui/overlays.h"
#include "lib/ui/plain_label.h"
#include "lib/ui/theme.h"
#include "lib/ui/visible_window.h"
#include "lib/ui/wrapped_lines.h"
#include "protocol/features/spectrum/development/development.h"
#include "protocol/features/spectrum/general/general.h"
#include "services/core/validation_issue.h"
#include "services/node_editing/solution_flow/proposition_tracker.h"
#include "shared/solution_flow/proposition_embed.h"
#include "shared/solution_flow/reader/proposition_highlight_overlay.h"
#include "shared/solution_flow/solution_flow_block_embed.h"
#include "shared/solution_flow/solution_flow_canvas.h"

#include <QApplication>
#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>

namespace solution_flow {

namespace {

const QString kFlowTitle = QStringLiteral("逻辑脉络");
const QString kNoFlowText = QStringLiteral("暂无逻辑脉络内容");

QColor previewAlpha(QColor color, double alpha) {
    color.setAlphaF(float(color.alphaF() * alpha));
    return color;
}

// The card's colour: the warning colour while it lists warnings, the primary one otherwise.
QColor previewAccent(const ui::Theme &theme, bool warned) {
    return warned ? theme.warning : theme.primary;
}

// Changes one role in a copy of the label's palette, so the other roles stay as they were. The
// colour is fixed from then on, which is why applyTheme() has to call this again after a theme
// change.
void colorLabelText(QLabel *label, const QColor &color) {
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, color);
    label->setPalette(palette);
}

// An icon, 18 wide, in the accent of the theme it is painted in.
class PreviewIcon : public QWidget {
public:
    PreviewIcon(ui::IconKind kind, bool warned, QWidget *parent)
        : QWidget(parent)
        , kind_(kind)
        , warned_(warned) {
        setObjectName(QStringLiteral("flowPreviewIcon"));
        setFixedSize(18, 18);
    }

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // The theme is looked up at each paint, so a repaint is enough to follow a theme change
        // and no colour is stored.
        ui::paintIcon(painter, kind_, QRectF(rect()), previewAccent(ui::themeOf(this), warned_));
    }

private:
    ui::IconKind kind_;
    bool warned_;
};

QString warningCountText(qsizetype count) {
    return QStringLiteral("%1 项待处理问题").arg(count);
}

// The warning icon's tip: the first few messages and, when there are more, how many in all.
QString warningsToolTip(const QStringList &messages) {
    constexpr qsizetype shown = 5;
    // mid() stops at the end of a shorter list, so three messages give three lines. Seven give the
    // first five, then a line naming the total of 7, not the 2 left over.
    QString tip = messages.mid(0, shown).join(QLatin1Char('\n'));
    if (messages.size() > shown)
        tip += QStringLiteral("\n……（共 %1 项）").arg(messages.size());
    return tip;
}

// A warning line; underlined and tappable when it leads to a place.
class WarningLine : public QLabel {
public:
    WarningLine(const QString &text, QColor color, std::function<void()> onTap, bool underlined,
                QWidget *parent)
        : QLabel(parent)
        , onTap_(std::move(onTap)) {
        // Plain text keeps markup characters in a message visible as they are, instead of letting
        // the label read them as rich text.
        setTextFormat(Qt::PlainText);
        setText(text);
        setWordWrap(true);
        colorLabelText(this, color);
        // Inside a scroll area's viewport or an editor's, a label would paint in the text role
        // of their ground, whatever its own colour.
        setForegroundRole(QPalette::WindowText);
        QFont font = this->font();
        font.setPixelSize(12);
        font.setUnderline(underlined);
        setFont(font);
        if (onTap_)
            setCursor(Qt::PointingHandCursor);
    }
    bool tappable() const { return bool(onTap_); }

protected:
    // A tap counts on release of the left button and only inside the label, so a press that is
    // dragged off the line before release does nothing.
    void mouseReleaseEvent(QMouseEvent *event) override {
        if (onTap_ && event->button() == Qt::LeftButton &&
            rect().contains(event->position().toPoint()))
            onTap_();
    }

private:
    std::function<void()> onTap_;
};

// The whole window, without insets or animation: the flow found again on each build, wheel
// zoom on, the card's tracker borrowed.
class FullscreenFlowDialog : public ui::Overlay {
public:
    FullscreenFlowDialog(QWidget *window, SolutionFlowPreviewOptions options,
                         std::shared_ptr<node_editing::PropositionTracker> tracker)
        : ui::Overlay(window, ui::OverlayOptions{true, false})
        , options_(std::move(options))
        , tracker_(std::move(tracker)) {
        // The parts are made first, then the consumer, then the first rebuild: rebuild() puts its
        // widgets into area_ and areaColumn_ and dereferences consumer_, so none of them may come
        // later.
        setObjectName(QStringLiteral("fullscreenFlowDialog"));
        auto *body = new QWidget(this);
        body->setAutoFillBackground(true);
        auto *column = new QVBoxLayout(body);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(0);
        auto *header = new QWidget(body);
        auto *row = new QHBoxLayout(header);
        row->setContentsMargins(16, 10, 12, 10);
        row->addWidget(new PreviewIcon(ui::IconKind::analytics, false, header));
        QLabel *title = ui::plainLabel(QStringLiteral("逻辑脉络预览"), header);
        QFont font = title->font();
        font.setPixelSize(14);
        font.setWeight(QFont::DemiBold);
        title->setFont(font);
        row->addWidget(title);
        row->addStretch(1);
        close_ = new ui::IconButton(ui::IconKind::close, ui::ButtonVariant::ghost, header);
        close_->setObjectName(QStringLiteral("closeFullscreenFlow"));
        connect(close_, &QAbstractButton::clicked, this, [this] { done(); });
        row->addWidget(close_);
        column->addWidget(header);
        area_ = new QWidget(body);
        areaColumn_ = new QVBoxLayout(area_);
        areaColumn_->setContentsMargins(0, 0, 0, 0);
        column->addWidget(area_, 1);
        setContent(body);
        consumer_ = std::make_unique<state::Consumer>(this, [this] {
            // Looked up again after the widgets' update, as the card does.
            ui::afterFrame(this, [this] { rebuild(); });
        });
        rebuild();
    }

    detail::FlowCanvasWithOverlay *canvasArea() const { return canvas_; }

protected:
    // Gives the content the overlay's whole rectangle, which is what makes the dialog fill the
    // window it covers.
    void layoutContent() override {
        if (content())
            content()->setGeometry(rect());
    }

private:
    // Leaves either the canvas or the empty text in the area, not both. A canvas that is already
    // there is handed the new inputs instead of being replaced, so the widget survives a change of
    // the flow.
    void rebuild() {
        detail::ResolvedFlowData resolved = detail::resolveFlowData(
            options_.contentArgs.get(), options_.transaction, options_.scopeKind,
            options_.scopeRefId, watchedFlowLookupSources(*consumer_));
        if (!resolved.hasContent) {
            // Deleting the widget also takes it out of the layout, and deleting null is harmless
            // when no canvas was made yet.
            delete canvas_;
            canvas_ = nullptr;
            if (!empty_) {
                empty_ = new ui::ToneLabel(kNoFlowText, ui::LabelTone::muted, area_);
                empty_->setAlignment(Qt::AlignCenter);
                areaColumn_->addWidget(empty_);
            }
            return;
        }
        delete empty_;
        empty_ = nullptr;
        detail::FlowCanvasWithOverlay::Inputs inputs;
        inputs.embedBuilders = options_.embedBuilders;
        inputs.contentArgs = options_.contentArgs;
        inputs.wheelZoomEnabled = true;
        // resolved is moved from here, so hasContent has to be read before this point.
        inputs.resolved = std::move(resolved);
        inputs.tracker = tracker_;
        inputs.previewNode = options_.previewNode;
        if (canvas_) {
            canvas_->setInputs(std::move(inputs));
        } else {
            canvas_ = new detail::FlowCanvasWithOverlay(std::move(inputs), area_);
            areaColumn_->addWidget(canvas_);
        }
    }

    SolutionFlowPreviewOptions options_;
    // A share, so the tracker object exists as long as the dialog does, though it is the card that
    // calls dispose() on it.
    std::shared_ptr<node_editing::PropositionTracker> tracker_;
    std::unique_ptr<state::Consumer> consumer_;
    ui::IconButton *close_ = nullptr;
    QWidget *area_ = nullptr;
    QVBoxLayout *areaColumn_ = nullptr;
    QPointer<detail::FlowCanvasWithOverlay> canvas_;
    QPointer<QLabel> empty_;
};

}  // namespace

namespace detail {

// The canvas starts with empty options; apply() fills them in and also makes the overlay, so both
// exist once the constructor returns.
FlowCanvasWithOverlay::FlowCanvasWithOverlay(Inputs inputs, QWidget *parent)
    : QWidget(parent)
    , inputs_(std::move(inputs)) {
    setObjectName(QStringLiteral("flowCanvasWithOverlay"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    canvas_ = new SolutionFlowCanvas({}, this);
    column->addWidget(canvas_);
    apply();
}

// The tracker can outlive this widget, as when the dialog closes and the card stays, so the
// listener has to be taken off here. A negative listenerId_ means none is registered.
FlowCanvasWithOverlay::~FlowCanvasWithOverlay() {
    if (inputs_.tracker && listenerId_ >= 0)
        inputs_.tracker->removeListener(listenerId_);
}

// The old tracker is reachable only until inputs_ is overwritten, so its listener is removed
// first. The reset to -1 is what makes apply() register with the new tracker; with the same
// tracker the registration is kept.
void FlowCanvasWithOverlay::setInputs(Inputs inputs) {
    if (inputs.tracker != inputs_.tracker && inputs_.tracker && listenerId_ >= 0) {
        inputs_.tracker->removeListener(listenerId_);
        listenerId_ = -1;
    }
    inputs_ = std::move(inputs);
    apply();
}

void FlowCanvasWithOverlay::resizeEvent(QResizeEvent *event) {
    QWidget::resizeEvent(event);
    // The overlay hangs from the bottom edge: in a widget 300 high, an overlay 40 high gets its
    // top at 260 minus the bottom inset. The check covers a resize that comes before apply() has
    // made the overlay.
    if (overlay_)
        overlay_->move(PropositionHighlightOverlay::leftInset,
                       height() - PropositionHighlightOverlay::bottomInset - overlay_->height());
}

// Derives everything the canvas and the overlay show from inputs_ and the tracker's state. It runs
// on construction, on new inputs and on each call from the tracker, so it must give the same
// result when repeated.
void FlowCanvasWithOverlay::apply() {
    // Registers once, however often apply() runs; without the check on listenerId_ each pass would
    // add another listener.
    if (inputs_.tracker && listenerId_ < 0) {
        const QPointer<FlowCanvasWithOverlay> self = this;
        listenerId_ = inputs_.tracker->addListener([self] {
            if (self)
                self->apply();
        });
    }
    const auto &flow = inputs_.resolved.flow;
    // Chips in the cards' rich text start highlighting through this tracker.
    if (flow != builtFor_ || builders_.empty()) {
        builtFor_ = flow;
        builders_ = inputs_.embedBuilders;
        builders_.push_back(std::make_shared<PropositionEmbedBuilder>(inputs_.tracker, flow));
    }

    SolutionFlowCanvasOptions options;
    FlowCanvasInputs &in = options.inputs;
    if (flow) {
        in.segments = flow->segments;
        in.edges = flow->edges;
        // Summaries and ledger are optional in a flow; a missing one becomes an empty one, so the
        // canvas gets a plain value either way.
        in.stepSummaries = flow->stepSummaries.value_or(QList<node_editing::StepSummaryPtr>{});
        in.propositionLedger = flow->propositionLedger.value_or(node_editing::PropositionLedger{});
    }
    if (inputs_.resolved.segmentTitles)
        in.segmentTitles = *inputs_.resolved.segmentTitles;
    in.inDegrees = inputs_.resolved.inDegrees;
    in.outDegrees = inputs_.resolved.outDegrees;
    if (inputs_.tracker) {
        if (const auto occurrence = inputs_.tracker->currentOccurrence()) {
            // An occurrence that names a segment is used only if this flow has that segment, so
            // the canvas is not asked to focus something it does not show. One that names no
            // segment passes the test and leaves the segment focus unset.
            const bool held =
                !occurrence->segmentId ||
                std::any_of(in.segments.cbegin(), in.segments.cend(), [&](const auto &segment) {
                    return segment && segment->id == *occurrence->segmentId;
                });
            if (held) {
                in.focusSegmentId = occurrence->segmentId;
                // The step key is taken over only for an occurrence in a summary. For other
                // sources focusStepKey keeps its default, and the selected step copied from it
                // below does too, so just the segment is marked.
                if (occurrence->source == node_editing::OccurrenceSource::summary)
                    in.focusStepKey = occurrence->stepKey;
                // Bringing the use into view alone marks nothing when it is in view already
                // (a wide fullscreen view): a reader shows the use as its selection, a card
                // or a summary drawn selected on its highlighted step. Taps still select
                // nothing here.
                in.selectedSegmentId = occurrence->segmentId;
                in.selectedSummaryStepKey = in.focusStepKey;
            }
        }
    }
    in.readOnly = true;
    in.wheelZoomEnabled = inputs_.wheelZoomEnabled;
    in.recenterOnLayoutChange = true;
    in.autoCenterRevision = 0;
    in.embedBuilders = builders_;
    if (inputs_.contentArgs)
        if (auto index = inputs_.contentArgs->effectiveIndex())
            options.index = *index;
    options.waitingNodes = inputs_.resolved.waitingChildren;
    options.showMatchedNodes = true;
    options.onLayoutMetricsChanged = inputs_.onLayoutMetricsChanged;
    // The canvas gets a handler only when there are arguments, the viewer may act and a preview
    // callback exists; otherwise onPreviewNode stays unset.
    if (inputs_.contentArgs && !inputs_.contentArgs->viewerReadonly && inputs_.previewNode) {
        options.onPreviewNode = [this](const mindmap::NodeButton::NodePtr &node) {
            // The handler reads inputs_ when it is called, not when it was made, so the conditions
            // are tested again against what inputs_ holds by then.
            if (!node || !inputs_.contentArgs || inputs_.contentArgs->viewerReadonly)
                return;
            // The preview gets a copy of the arguments for the tapped node, with the effective
            // index passed along, and this canvas's own arguments stay unchanged.
            auto args = inputs_.contentArgs->copyWith(node, inputs_.contentArgs->effectiveIndex());
            if (inputs_.previewNode)
                inputs_.previewNode(this, args, inputs_.resolved.session, node);
        };
    }
    canvas_->setOptions(std::move(options));

    PropositionHighlightOverlay::Inputs overlayInputs;
    // A borrowed pointer: the share behind it is the one held in inputs_.
    overlayInputs.tracker = inputs_.tracker.get();
    overlayInputs.propositions =
        flow ? flow->propositionLedger.value_or(node_editing::PropositionLedger{})
             : node_editing::PropositionLedger{};
    overlayInputs.flow = flow;
    if (!overlay_) {
        overlay_ = new PropositionHighlightOverlay(std::move(overlayInputs), this);
        // A child added to a widget that is already visible stays hidden until it is shown, so the
        // overlay is shown explicitly.
        overlay_->show();
    } else {
        overlay_->setInputs(std::move(overlayInputs));
    }
    // Keeps the overlay above the canvas, which covers the same area and would otherwise be able
    // to hide it.
    overlay_->raise();
}

}  // namespace detail

SolutionFlowPreview::SolutionFlowPreview(SolutionFlowPreviewOptions options, QWidget *parent)
    : QWidget(parent)
    , options_(std::move(options))
    , tracker_(std::make_shared<node_editing::PropositionTracker>())
    , consumer_(this, [this] { scheduleRebuild(); }) {
    setObjectName(QStringLiteral("solutionFlowPreview"));
    // A block's card stands in a text editor's viewport, whose ground is the text's: its labels
    // would take the text colour there, not the colours given to them.
    setBackgroundRole(QPalette::Window);
    // Its font would be the text's too, at the body size: the card's texts keep the font they
    // have anywhere else, every property of it set so that none comes from the host.
    QFont own = QApplication::font(this);
    own.setResolveMask(QFont::AllPropertiesResolved);
    setFont(own);
    // The watch is needed only until the card first comes near the view; checkNearView() then
    // discards it.
    nearWatch_ = new ui::VisibleWindowWatch(this, [this] { checkNearView(); });
    column_ = new QVBoxLayout(this);
    column_->setContentsMargins(14, 12, 14, 12);
    column_->setSpacing(10);
    // A block's card is made before the editor adopts it: it reads its state scope once shown.
    if (parent)
        rebuild();
}

QSize SolutionFlowPreview::sizeHint() const {
    if (built_)
        return QWidget::sizeHint();
    // Before its first showing the card has no parts (it needs its state scope): it asks for the
    // room it will most likely take (the header with its buttons, the canvas at its first
    // height, the editor button where one is offered, no warnings) so that a long document
    // stands its blocks where they will be, and only the blocks near the view lay their flows
    // out.
    const QMargins margins = column_->contentsMargins();
    // With the margins and spacing set in the constructor, a canvas height of 300 gives 12 + 10 +
    // 300 + 12 = 334, plus the height of a small control for the header.
    int height = margins.top() + ui::metrics::smallControlHeight + column_->spacing() +
                 int(previewHeight_) + margins.bottom();
    // The button is counted only when no canOpenEditor test is set. Where there is one, its answer
    // is not asked for until rebuild(), so the estimate leaves the button out.
    if (!readOnly() && !options_.canOpenEditor)
        height += column_->spacing() + ui::metrics::controlHeight;
    return {QWidget::sizeHint().width(), height};
}

// Several changes within one frame lead to a single rebuild, since the flag turns away further
// calls while one is pending.
void SolutionFlowPreview::scheduleRebuild() {
    // A first read of a provider may build it, which must not happen while widgets update: the
    // card looks the flow up again right after.
    if (rebuildScheduled_)
        return;
    rebuildScheduled_ = true;
    ui::afterFrame(this, [this] {
        // Cleared before the rebuild, not after, so that a change reported while rebuild() runs
        // can still schedule another one.
        rebuildScheduled_ = false;
        rebuild();
    });
}

void SolutionFlowPreview::showEvent(QShowEvent *event) {
    QWidget::showEvent(event);
    // Done on each showing, not just the first, because the card may have been moved to a window
    // with another theme host in the meantime.
    followTheme();
    if (built_)
        return;
    // A card made without a parent gets its parts here. The signal follows because the real height
    // may differ from the estimate sizeHint() gave until now, and the document has to lay the
    // block out again.
    rebuild();
    emit heightChanged();
}

SolutionFlowPreview::~SolutionFlowPreview() {
    // Before the members: the hiding that comes with the widget's end is no reason to look.
    delete nearWatch_.data();
    // The canvas stops listening before the tracker ends with this view.
    delete canvasArea_;
    canvasArea_ = nullptr;
    tracker_->dispose();
}

// Returns only the lines made so far; those still far from the view have no label yet.
QList<QLabel *> SolutionFlowPreview::warningLines() const {
    return warningLinesColumn_ ? warningLinesColumn_->madeLabels() : QList<QLabel *>{};
}

// The cast holds because rebuild() stores nothing but a WrappedLinesBox in warnings_. Without
// warnings the pointer is null and stays null.
ui::WrappedLinesBox *SolutionFlowPreview::warningBox() const {
    return static_cast<ui::WrappedLinesBox *>(warnings_);
}

// A card without arguments counts as editable.
bool SolutionFlowPreview::readOnly() const {
    return options_.contentArgs && options_.contentArgs->viewerReadonly;
}

// The header and the warning box are thrown away and made anew each time, while the canvas, the
// empty text and the editor button are kept where they still apply. That way a change in the
// warnings does not cost the canvas its widget.
void SolutionFlowPreview::rebuild() {
    // From here on sizeHint() reports the layout's size instead of the estimate, and showEvent()
    // no longer builds.
    built_ = true;
    // The sources are obtained through consumer_, whose callback is scheduleRebuild(), and this
    // ties later changes of them to a new rebuild.
    resolved_ = detail::resolveFlowData(options_.contentArgs.get(), options_.transaction,
                                        options_.scopeKind, options_.scopeRefId,
                                        watchedFlowLookupSources(consumer_));
    const app::IssueUiDisplayData warnings = app::buildIssueUiDisplayData(
        resolved_.validation ? resolved_.validation->warnings : QList<app::ValidationIssue>{});
    checkTracker();
    hasWarnings_ = !warnings.issues.isEmpty();
    const ui::Theme &theme = ui::themeOf(this);
    std::optional<node_editing::SolutionFlowFocusContext> firstFocus;
    if (hasWarnings_)
        firstFocus =
            node_editing::SolutionFlowFocusContext::fromLocation(warnings.issues.first().location);

    // Deleting the two containers also deletes the title, icon, count, fullscreen button and
    // warning lines inside them, so the pointers to these are cleared at once; applyTheme() tests
    // them before use.
    delete header_;
    delete warnings_;
    title_ = nullptr;
    warnings_ = nullptr;
    warningLinesColumn_ = nullptr;
    warningIcon_ = nullptr;
    warningCount_ = nullptr;
    fullscreen_ = nullptr;

    header_ = new QWidget(this);
    auto *row = new QHBoxLayout(header_);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);
    row->addWidget(new PreviewIcon(ui::IconKind::analytics, hasWarnings_, header_));
    title_ = ui::plainLabel(kFlowTitle, header_);
    QFont titleFont = title_->font();
    titleFont.setPixelSize(13);
    titleFont.setWeight(QFont::DemiBold);
    title_->setFont(titleFont);
    colorLabelText(title_, previewAccent(theme, hasWarnings_));
    row->addWidget(title_);
    if (hasWarnings_) {
        warningIcon_ = new ui::IconButton(ui::IconKind::warning, ui::ButtonVariant::ghost, header_);
        warningIcon_->setObjectName(QStringLiteral("flowWarningIcon"));
        warningIcon_->setButtonSize(ui::ButtonSize::small);
        const QString tip = warningsToolTip(warnings.messages);
        warningIcon_->setToolTip(ui::plainToolTip(tip));
        new ui::Tooltip(warningIcon_, tip);
        // The icon opens the editor at the first warning's place, so it is enabled only when
        // editing is allowed, a handler is set and that first location leads to a target. If only
        // a later warning has a target, the icon stays disabled and that warning's own line is the
        // way there.
        warningIcon_->setEnabled(!readOnly() && bool(options_.onOpenEditorAt) && firstFocus &&
                                 firstFocus->hasTarget());
        connect(warningIcon_, &QAbstractButton::clicked, this, [this, firstFocus] {
            if (options_.onOpenEditorAt)
                options_.onOpenEditorAt(this, options_.scopeRefId, firstFocus);
        });
        row->addWidget(warningIcon_);
        warningCount_ = ui::plainLabel(warningCountText(warnings.messages.size()), header_);
        warningCount_->setObjectName(QStringLiteral("flowWarningCount"));
        QFont countFont = warningCount_->font();
        countFont.setPixelSize(12);
        warningCount_->setFont(countFont);
        colorLabelText(warningCount_, theme.warning);
        warningCount_->setForegroundRole(QPalette::WindowText);
        row->addWidget(warningCount_);
    }
    row->addStretch(1);
    // With no content there is nothing to enlarge, and fullscreen_ stays null.
    if (resolved_.hasContent) {
        fullscreen_ =
            new ui::IconButton(ui::IconKind::centerFocus, ui::ButtonVariant::ghost, header_);
        fullscreen_->setObjectName(QStringLiteral("flowFullscreen"));
        fullscreen_->setButtonSize(ui::ButtonSize::small);
        new ui::Tooltip(fullscreen_, QStringLiteral("全屏查看"));
        connect(fullscreen_, &QAbstractButton::clicked, this, [this] { openFullscreen(); });
        row->addWidget(fullscreen_);
    }
    // Inserted at index 0, not appended, because the canvas or empty text and the editor button
    // may still be in the column from the last build.
    column_->insertWidget(0, header_);

    if (hasWarnings_) {
        // A flow may hold thousands: the first lines show, the rest a scroll away in a box of a
        // few lines' height, each made only near the view.
        warningRows_.clear();
        // One entry per warning, in the order of the messages: makeRow looks its entry up by line
        // index, so both lists have to match in order and length. The old lines were deleted
        // above, before this list is refilled.
        for (int i = 0; i < warnings.issues.size(); ++i) {
            const auto focus = node_editing::SolutionFlowFocusContext::fromLocation(
                warnings.issues.at(i).location);
            warningRows_.push_back({warnings.messages.value(i), focus, focus.hasTarget()});
        }
        const QPointer<SolutionFlowPreview> self(this);
        auto *lines = new ui::WrappedLines(
            warnings.messages,
            {.linePixelSize = 12,
             .spacing = 4,
             .makeRow = [self](qsizetype index, const QString &text, QWidget *parent) -> QWidget * {
                 // Rows are made as they come near the view: in the theme of that moment.
                 const QColor warningColour = ui::themeOf(self).warning;
                 const WarningRow &row = self->warningRows_[std::size_t(index)];
                 std::function<void()> tap;
                 // A line takes taps only when it has a place and the card has a handler. The
                 // underline, passed separately below, depends on the place alone.
                 if (row.placed && self->options_.onOpenEditorAt)
                     tap = [self, focus = row.focus] {
                         // Looked up again at the tap through the guarded pointer, as the card or
                         // its handler may be gone by then.
                         if (self && self->options_.onOpenEditorAt)
                             self->options_.onOpenEditorAt(self, self->options_.scopeRefId, focus);
                     };
                 return new WarningLine(text, warningColour, std::move(tap), row.placed, parent);
             }},
            warningsMaxHeight);
        warningLinesColumn_ = lines;
        auto *box = new ui::WrappedLinesBox(lines, warningsMaxHeight, this);
        box->setObjectName(QStringLiteral("flowWarningLines"));
        warnings_ = box;
        // Always directly below the header; placeContent() relies on this when it puts the content
        // at index 2.
        column_->insertWidget(1, warnings_);
    }

    placeContent();

    // Read-only cards never offer the editor. For others a missing canOpenEditor means yes, and a
    // test that is set decides, asked again on each rebuild.
    const bool offersEditor =
        !readOnly() && (!options_.canOpenEditor || options_.canOpenEditor(this));
    if (offersEditor && !editorButton_) {
        editorButton_ =
            new ui::Button(QStringLiteral("进入逻辑脉络编辑器"), ui::ButtonVariant::outline, this);
        connect(editorButton_, &QAbstractButton::clicked, this, [this] {
            if (options_.onOpenEditor)
                options_.onOpenEditor(this, options_.scopeRefId);
        });
        // Appended once and kept across rebuilds. It stays last because the other parts are
        // inserted by index in front of it.
        column_->addWidget(editorButton_, 0, Qt::AlignLeft);
    } else if (!offersEditor && editorButton_) {
        delete editorButton_;
        editorButton_ = nullptr;
    }
    // Comes after all parts are in the column, so that the new ones among them count in the card's
    // size at once.
    showNewParts();
    update();
}

void SolutionFlowPreview::showNewParts() {
    // A layout shows the parts added to a shown widget on the next turn and leaves them out of
    // its size until then: the card would ask a document for no room meanwhile, and every block
    // after it would seem near the view.
    if (!isVisible())
        return;
    for (int i = 0; i < column_->count(); ++i)
        if (QWidget *part = column_->itemAt(i)->widget();
            part && part->isHidden() && !part->testAttribute(Qt::WA_WState_ExplicitShowHide))
            part->show();
}

// Puts one of three widgets below the header and warnings: the empty text, the reserved room or
// the canvas. The other two are deleted, so at most one is in the column.
void SolutionFlowPreview::placeContent() {
    const int contentAt = hasWarnings_ ? 2 : 1;
    if (!resolved_.hasContent) {
        delete canvasArea_;
        canvasArea_ = nullptr;
        delete canvasRoom_;
        canvasRoom_ = nullptr;
        if (!empty_) {
            empty_ = new ui::ToneLabel(kNoFlowText, ui::LabelTone::muted, this);
            empty_->setObjectName(QStringLiteral("flowEmptyText"));
            column_->insertWidget(contentAt, empty_);
        }
        return;
    }
    delete empty_;
    empty_ = nullptr;
    QWidget *content = nullptr;
    // The room is used only while no canvas exists and the card has not been near the view. A
    // canvas once made is kept when the card scrolls away again, as nearView_ does not go back to
    // false.
    if (!canvasArea_ && !nearView_) {
        // Far from view: the room the canvas will take, so that the card is as tall as it will
        // be, without laying the flow out.
        if (canvasRoom_)
            column_->removeWidget(canvasRoom_);
        else
            canvasRoom_ = new QWidget(this);
        content = canvasRoom_;
    } else {
        delete canvasRoom_;
        canvasRoom_ = nullptr;
        detail::FlowCanvasWithOverlay::Inputs inputs;
        inputs.embedBuilders = options_.embedBuilders;
        inputs.contentArgs = options_.contentArgs;
        inputs.wheelZoomEnabled = false;
        inputs.resolved = resolved_;
        inputs.tracker = tracker_;
        inputs.previewNode = options_.previewNode;
        const QPointer<SolutionFlowPreview> self = this;
        inputs.onLayoutMetricsChanged = [self](const QRectF &focus, QSizeF) {
            if (self)
                self->onLayoutMetrics(focus);
        };
        // The kept canvas is taken out of the column and inserted again below, because the warning
        // box may have come or gone and moved its place between index 1 and 2.
        if (canvasArea_) {
            canvasArea_->setInputs(std::move(inputs));
            column_->removeWidget(canvasArea_);
        } else {
            canvasArea_ = new detail::FlowCanvasWithOverlay(std::move(inputs), this);
        }
        content = canvasArea_;
    }
    // Canvas and reserved room get the same fixed height, so swapping one for the other does not
    // move what follows the card.
    content->setFixedHeight(int(previewHeight_));
    column_->insertWidget(contentAt, content);
}

void SolutionFlowPreview::checkNearView() {
    if (nearView_)
        return;
    if (!ui::nearVisibleWindowOf(this).intersects(rect()))
        return;
    // Set for good. If the card is not built yet nothing more happens here, and the first
    // rebuild() makes the canvas directly instead of the room.
    nearView_ = true;
    // Not deleted here: this runs inside the watch's own event filter.
    nearWatch_->deleteLater();
    if (built_ && resolved_.hasContent && !canvasArea_) {
        placeContent();
        showNewParts();
    }
}

// When the flow no longer holds the tracked proposition, ends the highlight after the frame
// instead of in the middle of a rebuild. The flag keeps it to one pending call, and a card hidden
// by then leaves the tracker as it is.
void SolutionFlowPreview::checkTracker() {
    if (trackerSyncScheduled_ || !trackerLostItsProposition(*tracker_, resolved_.flow.get()))
        return;
    trackerSyncScheduled_ = true;
    ui::afterFrame(this, [this] {
        trackerSyncScheduled_ = false;
        if (isVisible())
            tracker_->deactivate();
    });
}

void SolutionFlowPreview::onLayoutMetrics(const QRectF &focusRect) {
    if (!isVisible())
        return;
    // No value means the present height stays, with no resize and no signal. A new height is also
    // stored for later builds, so the canvas keeps it after the next rebuild.
    const std::optional<double> next = nextPreviewHeight(previewHeight_, focusRect);
    if (!next)
        return;
    previewHeight_ = *next;
    if (canvasArea_)
        canvasArea_->setFixedHeight(int(previewHeight_));
    emit heightChanged();
}

void SolutionFlowPreview::openFullscreen() {
    // The dialog takes a copy of the options and resolves the flow itself, but shares the tracker,
    // so both views follow the same current occurrence.
    auto *dialog = new FullscreenFlowDialog(this, options_, tracker_);
    dialog->open();
}

void SolutionFlowPreview::followTheme() {
    // The window's host is known once the card stands in it (a block's card is made first).
    ui::ThemeHost *host = ui::ThemeHost::of(this);
    // Called on each showing, so the usual case is an unchanged host, where nothing is connected a
    // second time.
    if (!host || host == themeHost_)
        return;
    // Drops the connections from the old host; otherwise a card moved to another window would
    // still react to the theme of the one it left.
    if (themeHost_)
        disconnect(themeHost_, nullptr, this, nullptr);
    themeHost_ = host;
    connect(host, &ui::ThemeHost::themeChanged, this, [this] { applyTheme(); });
    applyTheme();
}

// Recolours only what was stored in a palette. The border and the icons read the theme while
// painting and need just an update, so no rebuild is required.
void SolutionFlowPreview::applyTheme() {
    const ui::Theme &theme = ui::themeOf(this);
    if (title_)
        colorLabelText(title_, previewAccent(theme, hasWarnings_));
    if (warningCount_)
        colorLabelText(warningCount_, theme.warning);
    // Reaches the lines that exist now; those made later take the theme's colour when they are
    // made.
    for (QLabel *line : warningLines())
        colorLabelText(line, theme.warning);
    update();
    if (header_)
        header_->update();
}

void SolutionFlowPreview::paintEvent(QPaintEvent *) {
    const ui::Theme &theme = ui::themeOf(this);
    const QColor accent = previewAccent(theme, hasWarnings_);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(previewAlpha(accent, 0.5), 1));
    painter.setBrush(previewAlpha(accent, 0.04));
    // The half-pixel inset centres the 1-wide pen on whole pixels: in a card 200 wide the outline
    // runs from 0.5 to 199.5 and its stroke covers 0 to 200, so no edge is cut off.
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 12, 12);
}

namespace {

// The card as a block of the document: its height follows the card's.
class FlowBlockEmbedView : public rich_text::EmbedView {
public:
    FlowBlockEmbedView(QWidget *card, std::function<void()> relayout)
        : card_(card) {
        // A null card fails the cast and nothing is connected. The preview is also the
        // connection's context, so the callback cannot run after the card is gone.
        if (auto *preview = qobject_cast<SolutionFlowPreview *>(card))
            QObject::connect(preview, &SolutionFlowPreview::heightChanged, preview,
                             [relayout = std::move(relayout)] {
                                 if (relayout)
                                     relayout();
                             });
    }
    // The view owns its card. The guarded pointer turns null if a parent widget has deleted the
    // card first, and deleting null does nothing.
    ~FlowBlockEmbedView() override { delete card_; }
    QSizeF size(qreal lineWidth) override {
        if (!card_)
            return {lineWidth, 0};
        card_->setFixedWidth(std::max(0, int(lineWidth)));
        // The width is fixed first because the height may depend on it, as with wrapped warning
        // lines. Before the first showing the size hint is the card's estimate.
        const int height = card_->hasHeightForWidth() ? card_->heightForWidth(int(lineWidth))
                                                      : card_->sizeHint().height();
        return {lineWidth, qreal(height)};
    }
    QWidget *widget() override { return card_; }

private:
    QPointer<QWidget> card_;
};

}  // namespace

// Both embed builders here return this same key, so they are two alternative ways to show one kind
// of block.
std::string SolutionFlowEmbedBuilder::key() const {
    return SolutionFlowBlockEmbed::type;
}

QString SolutionFlowEmbedBuilder::toPlainText(const rich_text::EmbedValue &) const {
    return SolutionFlowBlockEmbed::plainText();
}

std::unique_ptr<rich_text::EmbedView>
SolutionFlowEmbedBuilder::build(const rich_text::EmbedContext &context) const {
    const SolutionFlowBlockEmbed block = SolutionFlowBlockEmbed::fromValue(context.node->value());
    const QString scopeRefId = block.scopeRefId();
    // A block that names no flow takes no room.
    if (scopeRefId.isEmpty())
        return std::make_unique<FlowBlockEmbedView>(nullptr, nullptr);
    // Each block works on its own copy of the shared fields, in which only the scope and the
    // transaction are replaced.
    SolutionFlowPreviewOptions options = fields_;
    options.scopeKind = block.scopeKind();
    options.scopeRefId = scopeRefId;
    options.transaction = nullptr;
    // The card is made without a parent, so its constructor does not build it; that waits for the
    // first showing, when its surroundings are known.
    return std::make_unique<FlowBlockEmbedView>(new SolutionFlowPreview(std::move(options)),
                                                context.relayout);
}

std::shared_ptr<const rich_text::EmbedBuilder>
readOnlyFlowBlockBuilder(SolutionFlowPreviewOptions fields) {
    // The arguments are copied before the read-only flag is set, so the caller's object, which
    // others may share, is not changed. Without arguments a new set is made, since readOnly()
    // treats a card with none as editable.
    auto args = fields.contentArgs
                    ? std::make_shared<node_editing::ContentInitArgs>(*fields.contentArgs)
                    : std::make_shared<node_editing::ContentInitArgs>();
    args->viewerReadonly = true;
    fields.contentArgs = std::move(args);
    fields.onOpenEditor = [](QWidget *, const QString &) {};
    // With no handler here the warning lines take no taps, and the read-only flag already keeps
    // the warning icon disabled and the editor button away.
    fields.onOpenEditorAt = nullptr;
    return std::make_shared<SolutionFlowEmbedBuilder>(std::move(fields));
}

namespace {

// Draws the block's plain text straight into the document, without a widget: it claims the full
// line width and the height of one line in the given font.
class FlowBlockMarkView : public rich_text::EmbedView {
public:
    FlowBlockMarkView(QFont font, QColor color)
        : font_(std::move(font))
        , color_(std::move(color)) {}
    QSizeF size(qreal lineWidth) override { return {lineWidth, QFontMetricsF(font_).height()}; }
    void paint(QPainter &painter, const QRectF &rect) override {
        // The painter belongs to the caller, so its font and pen are restored for whatever is
        // drawn next.
        painter.save();
        painter.setFont(font_);
        painter.setPen(color_);
        painter.drawText(rect, Qt::AlignLeft | Qt::AlignVCenter,
                         SolutionFlowBlockEmbed::plainText());
        painter.restore();
    }

private:
    QFont font_;
    QColor color_;
};

}  // namespace

std::string FlowBlockMarkEmbedBuilder::key() const {
    return SolutionFlowBlockEmbed::type;
}

QString FlowBlockMarkEmbedBuilder::toPlainText(const rich_text::EmbedValue &) const {
    return SolutionFlowBlockEmbed::plainText();
}

std::unique_ptr<rich_text::EmbedView>
FlowBlockMarkEmbedBuilder::build(const rich_text::EmbedContext &context) const {
    QColor muted = context.color;
    // Replaces the alpha, unlike previewAlpha(), which scales it: a text colour at 0.5 also ends
    // at 0.55.
    muted.setAlphaF(0.55f);
    return std::make_unique<FlowBlockMarkView>(context.font, muted);
}

}  // namespace solution_flow
