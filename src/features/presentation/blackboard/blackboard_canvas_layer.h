#pragma once

// One drawing surface of the blackboard for one layer: it paints that layer's strokes, turns
// drags into controller calls and shows the eraser's ring. Two widgets side by side in the host:
// the surface itself paints and never takes the pointer, and an input widget just beneath it,
// of the same geometry, takes it; only the input widget is cut by the excluded rectangle, so a
// press there reaches what lies beneath while strokes still paint over it.

#include "features/presentation/blackboard/blackboard_painter.h"
#include "shared/presentation_state/blackboard_controller.h"

#include <QPointer>
#include <QRectF>
#include <QTransform>
#include <QWidget>

#include <optional>

namespace presentation {

class BlackboardCanvasLayer;

namespace detail {

// The eraser's ring: a white 2-pixel circle of the eraser radius around the pointer, filled with
// white at 50 % while a drag erases.
struct EraserCursorPainter {
    QPointF position;
    double radius = 0;
    bool erasing = false;

    void paint(QPainter &painter) const;
    bool shouldRepaint(const EraserCursorPainter &previous) const {
        return position != previous.position || radius != previous.radius ||
               erasing != previous.erasing;
    }
};

// The input side of a layer: its mask is its rectangle less the excluded one, so presses inside
// that rectangle fall through to what lies beneath; it paints nothing.
class HitTestExcludeRect : public QWidget {
    Q_OBJECT

public:
    explicit HitTestExcludeRect(BlackboardCanvasLayer *layer, QWidget *parent);
    const std::optional<QRectF> &excludedRect() const { return excludedRect_; }
    // An equal rectangle changes nothing.
    void setExcludedRect(std::optional<QRectF> rect);

protected:
    bool event(QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void applyMask();

    BlackboardCanvasLayer *layer_;
    std::optional<QRectF> excludedRect_;
};

}  // namespace detail

class BlackboardCanvasLayer : public QWidget {
    Q_OBJECT

public:
    // Both widgets are children of `host`; place the layer with setGeometry, the input follows.
    BlackboardCanvasLayer(presentation_state::BlackboardController *controller,
                          presentation_state::BlackboardLayerKind layer, QWidget *host);
    ~BlackboardCanvasLayer() override;

    presentation_state::BlackboardController *controller() const { return controller_; }
    presentation_state::BlackboardLayerKind layer() const { return layer_; }
    bool interactive() const { return interactive_; }
    bool strokesVisible() const { return visible_; }
    const std::optional<QRectF> &excludedRect() const { return excludedRect_; }
    // Content coordinates to the surface's; strokes are stored and painted in content
    // coordinates. None: they are the same.
    const std::optional<QTransform> &contentTransform() const { return transform_; }

    // Not interactive: every pointer event reaches what lies beneath; a drag in progress ends.
    void setInteractive(bool interactive);
    // Hidden strokes are not painted (they stay in the controller).
    void setStrokesVisible(bool visible);
    // Where the surface takes no input (its own coordinates). Only the outer layer lets presses
    // through there; every layer ends a drag that enters it.
    void setExcludedRect(std::optional<QRectF> rect);
    void setContentTransform(std::optional<QTransform> transform);

    // The input widget (tests aim at it; it lies just beneath the layer).
    QWidget *inputWidget() const { return input_; }
    bool activeDrag() const { return activeDrag_; }
    bool hovering() const { return hovering_; }
    const std::optional<QPointF> &pointerPosition() const { return position_; }
    // The ring shown now, if any.
    std::optional<detail::EraserCursorPainter> eraserCursor() const;
    // The finished strokes as last painted (tests look at what it holds).
    const StrokeCache &strokeCache() const { return strokeCache_; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void moveEvent(QMoveEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    friend class detail::HitTestExcludeRect;

    void onEnter(QPointF position);
    void onHover(QPointF position);
    void onExit();
    void onDragStart(QPointF position);
    void onDragUpdate(QPointF position);
    void onDragEnd();
    void storePosition(QPointF position);
    bool isBlocked(QPointF position) const;
    QPointF toContent(QPointF position) const;
    void refreshCursor();
    void syncInput();

    QPointer<presentation_state::BlackboardController> controller_;
    presentation_state::BlackboardLayerKind layer_;
    QPointer<detail::HitTestExcludeRect> input_;
    bool interactive_ = false;
    bool visible_ = true;
    std::optional<QRectF> excludedRect_;
    std::optional<QTransform> transform_;
    bool activeDrag_ = false;
    bool hovering_ = false;
    std::optional<QPointF> position_;
    std::optional<detail::EraserCursorPainter> painted_;
    StrokeCache strokeCache_;
};

}  // namespace presentation
