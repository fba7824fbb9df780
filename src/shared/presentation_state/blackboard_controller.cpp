/*
 * Turns drags into strokes on separate layers and emits changed() so that views can repaint. A
 * drag runs startStroke(), appendStroke(), endStroke(), with activeLayer_ marking the layer being
 * drawn on; the eraser bypasses this and cuts existing strokes at each point. Strokes are replaced
 * rather than modified, so a finished laser stroke can be found by its pointer when its fade comes
 * due.
 */
#include "shared/presentation_state/blackboard_controller.h"

#include "lib/async/clock.h"

#include <algorithm>
#include <chrono>

namespace presentation_state {

BlackboardController::BlackboardController(async::Clock &clock, QObject *parent)
    : QObject(parent)
    , clock_(&clock) {}

BlackboardController::~BlackboardController() = default;

const QList<StrokePtr> &BlackboardController::strokesOf(BlackboardLayerKind layer) const {
    return layers_.at(std::size_t(layer));
}

QList<StrokePtr> &BlackboardController::layerList(BlackboardLayerKind layer) {
    return layers_.at(std::size_t(layer));
}

void BlackboardController::setTool(BlackboardTool tool) {
    if (tool == tool_)
        return;
    tool_ = tool;
    emit changed();
}

void BlackboardController::setColor(QColor color) {
    color_ = color;
    emit changed();
}

// Out-of-range widths are clamped, not refused: 20 becomes 16 and 0.5 becomes 1.
void BlackboardController::setWidth(double width) {
    width_ = std::clamp(width, minWidth, maxWidth);
    emit changed();
}

void BlackboardController::setEraserRadius(double radius) {
    eraserRadius_ = std::clamp(radius, minEraserRadius, maxEraserRadius);
    emit changed();
}

void BlackboardController::startStroke(BlackboardLayerKind layer, QPointF point) {
    if (tool_ == BlackboardTool::eraser) {
        eraseAt(layer, point);
        return;
    }
    const bool laser = tool_ == BlackboardTool::laser;
    activeLayer_ = layer;
    layerList(layer).append(std::make_shared<const BlackboardStroke>(
        QList<QPointF>{point}, laser ? QColor::fromRgba(redAccent) : color_, width_, laser));
    emit changed();
}

void BlackboardController::appendStroke(BlackboardLayerKind layer, QPointF point) {
    if (tool_ == BlackboardTool::eraser) {
        eraseAt(layer, point);
        return;
    }
    QList<StrokePtr> &strokes = layerList(layer);
    // Points without an open drag on this layer are dropped. The empty test covers clearAll() in
    // mid-drag, which leaves activeLayer_ set but no last stroke to extend.
    if (activeLayer_ != layer || strokes.isEmpty())
        return;
    strokes.last() = strokes.last()->appended(point);
    emit changed();
}

void BlackboardController::endStroke(BlackboardLayerKind layer) {
    if (tool_ == BlackboardTool::eraser || activeLayer_ != layer)
        return;
    // Reset before the signal, so listeners already see the drag as over.
    activeLayer_.reset();
    emit changed();
    const QList<StrokePtr> &strokes = layerList(layer);
    if (tool_ == BlackboardTool::laser && !strokes.isEmpty())
        scheduleFade(layer, strokes.last());
}

// The list entry is made first so the callback can capture its own iterator, which std::list keeps
// valid while other fades come and go. The stroke is looked up by pointer, not position, since
// strokes before it may have gone; one already undone or cleared is simply not found.
void BlackboardController::scheduleFade(BlackboardLayerKind layer, StrokePtr stroke) {
    fades_.push_back(nullptr);
    const auto slot = std::prev(fades_.end());
    *slot = clock_->schedule(std::chrono::milliseconds(laserFadeMs), [this, layer, stroke, slot] {
        QList<StrokePtr> &strokes = layerList(layer);
        const qsizetype at = strokes.indexOf(stroke);
        if (at >= 0)
            strokes.removeAt(at);
        // Both clocks let an alarm go while it rings; nothing captured is used after this.
        fades_.erase(slot);
        if (at >= 0)
            emit changed();
    });
}

// Rebuilds the layer from runs of points outside the radius. If only the third of five points is
// hit, the stroke becomes two pieces of two points; if all are hit it disappears. Squared
// distances avoid a root: at radius 14, a point 14 away gives 196 <= 196 and is hit.
void BlackboardController::eraseAt(BlackboardLayerKind layer, QPointF point) {
    const double radiusSquared = eraserRadius_ * eraserRadius_;
    const auto hit = [&](const QPointF &p) {
        const double dx = p.x() - point.x();
        const double dy = p.y() - point.y();
        return dx * dx + dy * dy <= radiusSquared;
    };
    QList<StrokePtr> &strokes = layerList(layer);
    QList<StrokePtr> result;
    bool anyHit = false;
    for (const StrokePtr &stroke : std::as_const(strokes)) {
        const StrokePoints points = stroke->points();
        if (std::none_of(points.begin(), points.end(), hit)) {
            result.append(stroke);
            continue;
        }
        anyHit = true;
        QList<QPointF> run;
        for (const QPointF &p : points) {
            if (!hit(p)) {
                run.append(p);
                continue;
            }
            // Adjacent hits leave the run empty, and a stroke cannot be built from no points. The
            // exchange also empties the run for the next piece.
            if (!run.isEmpty())
                result.append(stroke->copyWith(std::exchange(run, {})));
        }
        if (!run.isEmpty())
            result.append(stroke->copyWith(run));
    }
    // Without a hit the layer's list stays untouched and no signal goes out.
    if (!anyHit)
        return;
    strokes = std::move(result);
    emit changed();
}

void BlackboardController::undo(BlackboardLayerKind layer) {
    QList<StrokePtr> &strokes = layerList(layer);
    if (strokes.isEmpty())
        return;
    strokes.removeLast();
    emit changed();
}

void BlackboardController::clearAll() {
    for (QList<StrokePtr> &strokes : layers_)
        strokes.clear();
    emit changed();
}

}  // namespace presentation_state
