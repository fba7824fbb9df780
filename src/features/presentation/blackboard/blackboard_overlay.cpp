/*
 * Lays the outer blackboard layer over the presented content and derives its input and stroke
 * flags from the mode and the flow panel's rectangle. Both setters store their value and then run
 * applyFlags, so their order does not matter.
 */
#include "features/presentation/blackboard/blackboard_overlay.h"

namespace presentation {

using presentation_state::BlackboardMode;

BlackboardOverlay::BlackboardOverlay(QWidget *content,
                                     presentation_state::BlackboardController *controller,
                                     BlackboardMode mode, QWidget *parent)
    : QWidget(parent)
    , content_(content)
    , outer_(nullptr)
    , mode_(mode) {
    content_->setParent(this);
    outer_ =
        new BlackboardCanvasLayer(controller, presentation_state::BlackboardLayerKind::outer, this);
    // The content became a child first; raising keeps the layer above it.
    outer_->raise();
    applyFlags();
}

void BlackboardOverlay::setMode(BlackboardMode mode) {
    mode_ = mode;
    applyFlags();
}

void BlackboardOverlay::setFlowPanelRect(std::optional<QRectF> rect) {
    flowPanelRect_ = rect;
    outer_->setExcludedRect(rect);
    applyFlags();
}

void BlackboardOverlay::applyFlags() {
    outer_->setInteractive(mode_ == BlackboardMode::drawing && flowPanelRect_.has_value());
    outer_->setStrokesVisible(mode_ != BlackboardMode::hidden);
}

void BlackboardOverlay::resizeEvent(QResizeEvent *event) {
    QWidget::resizeEvent(event);
    // No layout is involved, so both sizes are set by hand; the layer's own resize handler then
    // brings its input widget along.
    content_->setGeometry(rect());
    outer_->setGeometry(rect());
}

}  // namespace presentation
