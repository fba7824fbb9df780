#include "shared/presentation_state/blackboard_stroke.h"

#include <stdexcept>

namespace presentation_state {

BlackboardStroke::BlackboardStroke(const QList<QPointF> &points, QColor color, double width,
                                   bool isLaser)
    : BlackboardStroke(std::make_shared<std::vector<QPointF>>(points.cbegin(), points.cend()),
                       std::size_t(points.size()), color, width, isLaser) {
    if (points.isEmpty())
        throw std::invalid_argument("A blackboard stroke needs at least one point");
}

BlackboardStroke::BlackboardStroke(std::shared_ptr<std::vector<QPointF>> buffer, std::size_t count,
                                   QColor color, double width, bool isLaser)
    : buffer_(std::move(buffer))
    , count_(count)
    , color_(color)
    , width_(width)
    , isLaser_(isLaser) {}

StrokePtr BlackboardStroke::copyWith(const QList<QPointF> &points) const {
    return std::make_shared<const BlackboardStroke>(points, color_, width_, isLaser_);
}

StrokePtr BlackboardStroke::appended(QPointF point) const {
    std::shared_ptr<std::vector<QPointF>> buffer = buffer_;
    // Another stroke already grew past this one from the same buffer: start a buffer of its own.
    if (buffer->size() != count_)
        buffer = std::make_shared<std::vector<QPointF>>(buffer_->begin(),
                                                        buffer_->begin() + std::ptrdiff_t(count_));
    buffer->push_back(point);
    return StrokePtr(new BlackboardStroke(std::move(buffer), count_ + 1, color_, width_, isLaser_));
}

}  // namespace presentation_state
