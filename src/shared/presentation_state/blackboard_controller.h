#pragma once

// Every stroke of one presentation page on its three layers, the drawing settings, and the
// turning of pointer positions into strokes. Strokes live in memory only.

#include "shared/presentation_state/blackboard_stroke.h"

#include <QColor>
#include <QList>
#include <QObject>
#include <QPointF>

#include <array>
#include <list>
#include <memory>
#include <optional>

namespace async {
class Alarm;
class Clock;
}  // namespace async

namespace presentation_state {

class BlackboardController : public QObject {
    Q_OBJECT

public:
    static constexpr int laserFadeMs = 1500;
    static constexpr double minWidth = 1;
    static constexpr double maxWidth = 16;
    static constexpr double minEraserRadius = 6;
    static constexpr double maxEraserRadius = 40;
    // The laser's colour whatever the pen's, and the pen's first colour.
    static constexpr QRgb redAccent = 0xFFFF5252;

    // Laser traces fade on `clock`, which must outlive the controller.
    explicit BlackboardController(async::Clock &clock, QObject *parent = nullptr);
    ~BlackboardController() override;

    // The layer's strokes, oldest first; painters read the list itself.
    const QList<StrokePtr> &strokesOf(BlackboardLayerKind layer) const;
    std::optional<BlackboardLayerKind> activeLayer() const { return activeLayer_; }
    BlackboardTool tool() const { return tool_; }
    QColor color() const { return color_; }
    double width() const { return width_; }
    double eraserRadius() const { return eraserRadius_; }

    // Notifies only when the tool changes; the three setters below always notify.
    void setTool(BlackboardTool tool);
    void setColor(QColor color);
    void setWidth(double width);
    void setEraserRadius(double radius);

    // The three steps of a drag on a layer. With the eraser each erases at the point.
    void startStroke(BlackboardLayerKind layer, QPointF point);
    void appendStroke(BlackboardLayerKind layer, QPointF point);
    void endStroke(BlackboardLayerKind layer);

    // Cuts every stroke of the layer where a point lies within the eraser radius (a point
    // exactly that far away included); the pieces keep the cut stroke's place.
    void eraseAt(BlackboardLayerKind layer, QPointF point);
    void undo(BlackboardLayerKind layer);
    void clearAll();

signals:
    void changed();

private:
    QList<StrokePtr> &layerList(BlackboardLayerKind layer);
    void scheduleFade(BlackboardLayerKind layer, StrokePtr stroke);

    async::Clock *clock_;
    std::array<QList<StrokePtr>, 3> layers_;
    std::optional<BlackboardLayerKind> activeLayer_;
    BlackboardTool tool_ = BlackboardTool::pen;
    QColor color_ = QColor::fromRgba(redAccent);
    double width_ = 3;
    double eraserRadius_ = 14;
    // One per finished laser stroke; destroyed with the controller, so a fade due later does
    // nothing.
    std::list<std::unique_ptr<async::Alarm>> fades_;
};

}  // namespace presentation_state
