/*
 * Implements immutable strokes that share a growing point buffer. Each stroke sees only its first
 * count_ points, so extending one during a drag adds a single point instead of copying the whole
 * list, and older strokes on the same buffer look unchanged.
 */
#include "shared/presentation_state/blackboard_stroke.h"

#include <stdexcept>

namespace presentation_state {

namespace detail {

// Adds a chunk only when the size reaches a chunk boundary and no chunk exists there. Stored
// points never move, because growth allocates a new chunk instead of enlarging an old one.
void PointBuffer::push_back(QPointF point) {
    if ((size_ & (chunkSize - 1)) == 0 && (size_ >> chunkShift) == chunks_.size())
        chunks_.push_back(std::make_unique<QPointF[]>(chunkSize));
    chunks_[size_ >> chunkShift][size_ & (chunkSize - 1)] = point;
    ++size_;
}

}  // namespace detail

namespace {

std::shared_ptr<detail::PointBuffer> bufferOf(const QList<QPointF> &points) {
    auto buffer = std::make_shared<detail::PointBuffer>();
    for (const QPointF &point : points)
        buffer->push_back(point);
    return buffer;
}

}  // namespace

BlackboardStroke::BlackboardStroke(const QList<QPointF> &points, QColor color, double width,
                                   bool isLaser)
    : BlackboardStroke(bufferOf(points), std::size_t(points.size()), color, width, isLaser) {
    if (points.isEmpty())
        throw std::invalid_argument("A blackboard stroke needs at least one point");
}

BlackboardStroke::BlackboardStroke(std::shared_ptr<detail::PointBuffer> buffer, std::size_t count,
                                   QColor color, double width, bool isLaser)
    : buffer_(std::move(buffer))
    , count_(count)
    , color_(color)
    , width_(width)
    , isLaser_(isLaser) {}

// Keeps colour, width and laser flag but gets a fresh buffer; an empty list throws.
StrokePtr BlackboardStroke::copyWith(const QList<QPointF> &points) const {
    return std::make_shared<const BlackboardStroke>(points, color_, width_, isLaser_);
}

StrokePtr BlackboardStroke::appended(QPointF point) const {
    std::shared_ptr<detail::PointBuffer> buffer = buffer_;
    // Another stroke already grew past this one from the same buffer: start a buffer of its own.
    if (buffer->size() != count_) {
        buffer = std::make_shared<detail::PointBuffer>();
        for (std::size_t index = 0; index < count_; ++index)
            buffer->push_back((*buffer_)[index]);
    }
    buffer->push_back(point);
    return StrokePtr(new BlackboardStroke(std::move(buffer), count_ + 1, color_, width_, isLaser_));
}

}  // namespace presentation_state
