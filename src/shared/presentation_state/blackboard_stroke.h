#pragma once

// One continuous trace on the blackboard. Immutable; strokes compare by identity. A trace grows
// by one point per pointer move, so its points live in a buffer shared along the trace: the
// stroke that gains a point shares the buffer of the one it replaces and appends to it, instead
// of copying everything drawn so far.

#include <QColor>
#include <QList>
#include <QPointF>

#include <memory>
#include <span>
#include <vector>

namespace presentation_state {

// pen and laser draw; the eraser cuts strokes apart.
enum class BlackboardTool { pen, eraser, laser };

// The layer a stroke belongs to: around the flow panel, inside it, over the mind map.
enum class BlackboardLayerKind { outer, inner, mindmap };

class BlackboardStroke;
using StrokePtr = std::shared_ptr<const BlackboardStroke>;

class BlackboardStroke {
public:
    // `points` must not be empty.
    BlackboardStroke(const QList<QPointF> &points, QColor color, double width, bool isLaser);

    // Valid until a point is appended past this stroke's end.
    std::span<const QPointF> points() const { return {buffer_->data(), count_}; }
    QColor color() const { return color_; }
    double width() const { return width_; }
    bool isLaser() const { return isLaser_; }

    StrokePtr copyWith(const QList<QPointF> &points) const;
    // This trace with one more point; the buffer is shared when nothing was appended past this
    // stroke, so each move costs one point, not the whole trace.
    StrokePtr appended(QPointF point) const;

private:
    BlackboardStroke(std::shared_ptr<std::vector<QPointF>> buffer, std::size_t count, QColor color,
                     double width, bool isLaser);

    std::shared_ptr<std::vector<QPointF>> buffer_;
    std::size_t count_;
    QColor color_;
    double width_;
    bool isLaser_;
};

}  // namespace presentation_state
