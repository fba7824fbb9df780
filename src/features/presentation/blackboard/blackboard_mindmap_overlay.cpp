/*
 * Draws the mind-map layer's strokes into a map view and feeds the controller from the view's
 * press, move and release calls. A press is claimed only while interactive, and activeDrag_ then
 * carries the stroke until release or until interaction is switched off. Points go to the
 * controller as they come, already in map coordinates.
 */
#include "features/presentation/blackboard/blackboard_mindmap_overlay.h"

#include "features/presentation/blackboard/blackboard_painter.h"

#include <QMouseEvent>
#include <QPainter>

namespace presentation {

using presentation_state::BlackboardLayerKind;
using presentation_state::BlackboardTool;

BlackboardMindmapOverlay::BlackboardMindmapOverlay(
    presentation_state::BlackboardController *controller, QWidget *view)
    : controller_(controller)
    , view_(view) {
    // The view is the context object, so the connection ends with it; the destructor ends it when
    // the overlay goes first.
    repaint_ = QObject::connect(controller, &presentation_state::BlackboardController::changed,
                                view, [view] { view->update(); });
}

BlackboardMindmapOverlay::~BlackboardMindmapOverlay() {
    QObject::disconnect(repaint_);
}

void BlackboardMindmapOverlay::setInteractive(bool interactive) {
    // Ends an open stroke, since moves are ignored once the flag is off.
    if (!interactive)
        endDrag();
    interactive_ = interactive;
}

void BlackboardMindmapOverlay::setStrokesVisible(bool visible) {
    if (visible == visible_)
        return;
    visible_ = visible;
    if (view_)
        view_->update();
}

void BlackboardMindmapOverlay::setMode(presentation_state::BlackboardMode mode) {
    // A mode that is neither drawing nor hidden leaves the strokes visible and takes no input.
    setInteractive(mode == presentation_state::BlackboardMode::drawing);
    setStrokesVisible(mode != presentation_state::BlackboardMode::hidden);
}

void BlackboardMindmapOverlay::paint(QPainter &painter, const QTransform &, const QRectF &) {
    if (!visible_ || !controller_)
        return;
    const QList<presentation_state::StrokePtr> &strokes =
        controller_->strokesOf(BlackboardLayerKind::mindmap);
    // Without a view there is no size for a kept image, so the strokes are painted directly under
    // the painter's own transform.
    if (!view_) {
        BlackboardPainter::paint(painter, strokes);
        return;
    }
    // The kept image is of the whole view, under the map's transform as the painter holds it.
    const QTransform mapToView = painter.worldTransform();
    const qsizetype live = controller_->activeLayer() == BlackboardLayerKind::mindmap ? 1 : 0;
    painter.save();
    painter.resetTransform();
    strokeCache_.paint(painter, view_->size(), mapToView, strokes, live);
    painter.restore();
}

bool BlackboardMindmapOverlay::press(const QPointF &mapPoint, const QMouseEvent &event) {
    if (!interactive_ || !controller_ || event.button() != Qt::LeftButton)
        return false;
    activeDrag_ = true;
    controller_->startStroke(BlackboardLayerKind::mindmap, mapPoint);
    return true;
}

void BlackboardMindmapOverlay::move(const QPointF &mapPoint, const QMouseEvent &) {
    if (activeDrag_ && interactive_ && controller_)
        controller_->appendStroke(BlackboardLayerKind::mindmap, mapPoint);
}

void BlackboardMindmapOverlay::release(const QPointF &, const QMouseEvent &) {
    endDrag();
}

void BlackboardMindmapOverlay::endDrag() {
    // Reached from both release and setInteractive, so a second call must do nothing.
    if (!activeDrag_)
        return;
    activeDrag_ = false;
    if (controller_ && controller_->tool() != BlackboardTool::eraser)
        controller_->endStroke(BlackboardLayerKind::mindmap);
}

}  // namespace presentation
