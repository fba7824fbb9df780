#pragma once

// The mind-map layer of the blackboard. The map view paints it under its own transform and hands
// it presses in map coordinates before its chips, so strokes are stored in map coordinates and
// pan and zoom with the map. Only while interactive does it claim a press; otherwise the map
// pans and its chips take taps as they would without it.

#include "features/presentation/blackboard/blackboard_painter.h"
#include "shared/mindmap/views/mindmap_view.h"
#include "shared/presentation_state/blackboard_controller.h"
#include "shared/presentation_state/presentation_state.h"

#include <QMetaObject>
#include <QPointer>

namespace presentation {

class BlackboardMindmapOverlay : public mindmap::MindmapOverlay {
public:
    // Repaints `view` whenever the controller changes; neither may be null.
    BlackboardMindmapOverlay(presentation_state::BlackboardController *controller, QWidget *view);
    ~BlackboardMindmapOverlay() override;

    void setInteractive(bool interactive);
    void setStrokesVisible(bool visible);
    // drawing: interactive; hidden: strokes not painted.
    void setMode(presentation_state::BlackboardMode mode);
    bool interactive() const { return interactive_; }
    bool strokesVisible() const { return visible_; }
    // The finished strokes as last painted (tests look at what it holds).
    const StrokeCache &strokeCache() const { return strokeCache_; }

    void paint(QPainter &painter, const QTransform &mapToView, const QRectF &area) override;
    bool press(const QPointF &mapPoint, const QMouseEvent &event) override;
    void move(const QPointF &mapPoint, const QMouseEvent &event) override;
    void release(const QPointF &mapPoint, const QMouseEvent &event) override;

private:
    void endDrag();

    QPointer<presentation_state::BlackboardController> controller_;
    QPointer<QWidget> view_;
    QMetaObject::Connection repaint_;
    bool interactive_ = false;
    bool visible_ = true;
    bool activeDrag_ = false;
    StrokeCache strokeCache_;
};

}  // namespace presentation
