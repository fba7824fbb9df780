/*
 * Turns pointer events into strokes on one controller layer, and paints that layer's strokes with
 * the eraser's ring on top. The input widget forwards enter, hover, drag and leave to the surface,
 * where activeDrag_ decides whether a move or release still belongs to a stroke. Points arrive in
 * surface coordinates and pass through toContent before they reach the controller. The
 * controller's changed signal brings the repaint, while painted_ remembers the last ring so that
 * pointer moves repaint only when it differs.
 */
#include "features/presentation/blackboard/blackboard_canvas_layer.h"

#include "features/presentation/blackboard/blackboard_painter.h"

#include <QEnterEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QRegion>

namespace presentation {

using presentation_state::BlackboardTool;

namespace detail {

void EraserCursorPainter::paint(QPainter &painter) const {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(erasing ? QColor(255, 255, 255, 128) : QColor(Qt::transparent));
    painter.drawEllipse(position, radius, radius);
    QPen ring(Qt::white, 2);
    // A cosmetic pen ignores the painter's scale, but the radius does not: at scale 2 a radius of
    // 10 is drawn as 20 pixels with a ring still 2 wide.
    ring.setCosmetic(true);
    painter.setPen(ring);
    painter.setBrush(Qt::NoBrush);
    painter.drawEllipse(position, radius, radius);
    painter.restore();
}

HitTestExcludeRect::HitTestExcludeRect(BlackboardCanvasLayer *layer, QWidget *parent)
    : QWidget(parent)
    , layer_(layer) {
    // Without tracking, moves arrive only while a button is held, and the ring could not follow a
    // hovering pointer.
    setMouseTracking(true);
    setAttribute(Qt::WA_NoSystemBackground);
}

void HitTestExcludeRect::setExcludedRect(std::optional<QRectF> rect) {
    if (rect == excludedRect_)
        return;
    excludedRect_ = rect;
    applyMask();
}

void HitTestExcludeRect::applyMask() {
    if (!excludedRect_) {
        clearMask();
        return;
    }
    // The aligned rectangle grows outwards to whole pixels: an exclusion from 10.4 to 20.2 cuts
    // the mask from 10 to 21.
    setMask(QRegion(rect()).subtracted(QRegion(excludedRect_->toAlignedRect())));
}

void HitTestExcludeRect::resizeEvent(QResizeEvent *event) {
    QWidget::resizeEvent(event);
    // The mask is made from the current size; an old one would leave a newly grown area without
    // input.
    applyMask();
}

bool HitTestExcludeRect::event(QEvent *event) {
    switch (event->type()) {
    case QEvent::Enter:
        layer_->onEnter(static_cast<QEnterEvent *>(event)->position());
        return true;
    case QEvent::Leave:
        layer_->onExit();
        return true;
    case QEvent::MouseButtonPress: {
        auto *mouse = static_cast<QMouseEvent *>(event);
        if (mouse->button() == Qt::LeftButton)
            layer_->onDragStart(mouse->position());
        // Other buttons are consumed too, so a right press does not travel on to the host.
        return true;
    }
    case QEvent::MouseMove: {
        auto *mouse = static_cast<QMouseEvent *>(event);
        if (mouse->buttons() & Qt::LeftButton)
            layer_->onDragUpdate(mouse->position());
        else
            layer_->onHover(mouse->position());
        return true;
    }
    case QEvent::MouseButtonRelease:
        if (static_cast<QMouseEvent *>(event)->button() == Qt::LeftButton)
            layer_->onDragEnd();
        return true;
    // Qt sends this in place of the second press of a double click. It starts no drag, and the
    // release after it finds none to end.
    case QEvent::MouseButtonDblClick:
        return true;
    default:
        return QWidget::event(event);
    }
}

}  // namespace detail

BlackboardCanvasLayer::BlackboardCanvasLayer(presentation_state::BlackboardController *controller,
                                             presentation_state::BlackboardLayerKind layer,
                                             QWidget *host)
    : QWidget(host)
    , controller_(controller)
    , layer_(layer)
    , input_(new detail::HitTestExcludeRect(this, host)) {
    // The surface lies above the input widget and would otherwise take the events meant for it.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    input_->setVisible(false);
    input_->stackUnder(this);
    connect(controller, &presentation_state::BlackboardController::changed, this, [this] {
        refreshCursor();
        update();
    });
}

BlackboardCanvasLayer::~BlackboardCanvasLayer() {
    // The input widget is the host's child, not this one's, so it has to be deleted here. If the
    // host deleted it first, the guarded pointer is null and nothing happens.
    delete input_;
}

void BlackboardCanvasLayer::setInteractive(bool interactive) {
    if (interactive == interactive_)
        return;
    if (!interactive && activeDrag_)
        onDragEnd();  // a cancel
    interactive_ = interactive;
    if (!interactive) {
        // The hover state is dropped here instead of waiting for a leave event from an input
        // widget that is about to be hidden.
        hovering_ = false;
        position_.reset();
    }
    syncInput();
    refreshCursor();
}

void BlackboardCanvasLayer::setStrokesVisible(bool visible) {
    if (visible == visible_)
        return;
    visible_ = visible;
    update();
}

void BlackboardCanvasLayer::setExcludedRect(std::optional<QRectF> rect) {
    excludedRect_ = rect;
    if (layer_ == presentation_state::BlackboardLayerKind::outer)
        input_->setExcludedRect(rect);
}

void BlackboardCanvasLayer::setContentTransform(std::optional<QTransform> transform) {
    transform_ = transform;
    update();
}

std::optional<detail::EraserCursorPainter> BlackboardCanvasLayer::eraserCursor() const {
    if (!controller_ || controller_->tool() != BlackboardTool::eraser || !hovering_ || !position_ ||
        !interactive_)
        return std::nullopt;
    // The ring is kept in content coordinates because paintEvent draws it under the content
    // transform.
    const QPointF at = toContent(*position_);
    return detail::EraserCursorPainter{at, controller_->eraserRadius(), activeDrag_};
}

void BlackboardCanvasLayer::refreshCursor() {
    const std::optional<detail::EraserCursorPainter> next = eraserCursor();
    // The first test settles the case where only one of the two exists, so painted_ holds a value
    // wherever it is dereferenced.
    const bool changed =
        next.has_value() != painted_.has_value() || (next && next->shouldRepaint(*painted_));
    if (!changed)
        return;
    painted_ = next;
    update();
}

void BlackboardCanvasLayer::paintEvent(QPaintEvent *) {
    if (!controller_)
        return;
    QPainter painter(this);
    if (visible_) {
        // The stroke being drawn changes with every move: only the finished ones are kept.
        const qsizetype live = controller_->activeLayer() == layer_ ? 1 : 0;
        strokeCache_.paint(painter, size(), transform_.value_or(QTransform()),
                           controller_->strokesOf(layer_), live);
    }
    // The strokes got the transform as an argument above; the painter itself takes it only now,
    // for the ring, so it is not applied to the strokes twice.
    if (transform_)
        painter.setTransform(*transform_);
    if (painted_)
        painted_->paint(painter);
}

void BlackboardCanvasLayer::syncInput() {
    // Both widgets share the host as parent, so the geometry carries over unchanged. The stacking
    // is renewed each time because raising the surface does not move its sibling.
    input_->setGeometry(geometry());
    input_->setVisible(isVisible() && interactive_);
    input_->stackUnder(this);
}

void BlackboardCanvasLayer::moveEvent(QMoveEvent *event) {
    QWidget::moveEvent(event);
    syncInput();
}

void BlackboardCanvasLayer::resizeEvent(QResizeEvent *event) {
    QWidget::resizeEvent(event);
    syncInput();
}

void BlackboardCanvasLayer::showEvent(QShowEvent *event) {
    QWidget::showEvent(event);
    syncInput();
}

void BlackboardCanvasLayer::hideEvent(QHideEvent *event) {
    QWidget::hideEvent(event);
    // A hidden surface keeps no image of its size.
    strokeCache_.clear();
    // A hidden input widget may get no release, so the drag is closed here.
    if (activeDrag_)
        onDragEnd();
    syncInput();
}

QPointF BlackboardCanvasLayer::toContent(QPointF position) const {
    // At scale 2 the surface point (100, 60) becomes (50, 30). For a matrix that cannot be
    // inverted Qt returns the identity, and the point passes unchanged.
    return transform_ ? transform_->inverted().map(position) : position;
}

bool BlackboardCanvasLayer::isBlocked(QPointF position) const {
    return excludedRect_ && excludedRect_->contains(position);
}

void BlackboardCanvasLayer::storePosition(QPointF position) {
    if (!interactive_ || position_ == position)
        return;
    position_ = position;
    refreshCursor();
}

void BlackboardCanvasLayer::onEnter(QPointF position) {
    hovering_ = true;
    storePosition(position);
    // storePosition returns early for a position it already holds, yet hovering_ may just have
    // changed.
    refreshCursor();
}

void BlackboardCanvasLayer::onHover(QPointF position) {
    storePosition(position);
}

void BlackboardCanvasLayer::onExit() {
    hovering_ = false;
    position_.reset();
    refreshCursor();
}

void BlackboardCanvasLayer::onDragStart(QPointF position) {
    if (!interactive_ || !controller_)
        return;
    // Stored before the blocked test, so the ring's position is current even where no stroke may
    // start.
    storePosition(position);
    if (isBlocked(position))
        return;
    // Set before the controller is called, so a changed signal raised during startStroke already
    // finds the ring in its erasing state.
    activeDrag_ = true;
    controller_->startStroke(layer_, toContent(position));
    refreshCursor();
}

void BlackboardCanvasLayer::onDragUpdate(QPointF position) {
    if (!activeDrag_ || !interactive_ || !controller_)
        return;
    storePosition(position);
    // Qt keeps sending moves to the pressed widget even outside its mask, so the mask alone cannot
    // stop a drag. With x from 100 to 200 excluded, a drag through 80, 95, 110 and 250 adds 95,
    // ends at 110 and ignores 250.
    if (isBlocked(position)) {
        // The stroke ends at its last point outside; this drag draws no more.
        if (controller_->tool() != BlackboardTool::eraser)
            controller_->endStroke(layer_);
        activeDrag_ = false;
        refreshCursor();
        return;
    }
    controller_->appendStroke(layer_, toContent(position));
}

void BlackboardCanvasLayer::onDragEnd() {
    if (!activeDrag_)
        return;
    // Cleared first, so release, hiding and setInteractive can each call this and the stroke is
    // ended once.
    activeDrag_ = false;
    if (controller_ && controller_->tool() != BlackboardTool::eraser)
        controller_->endStroke(layer_);
    refreshCursor();
}

}  // namespace presentation
