#pragma once

// One continuous trace on the blackboard. Immutable; strokes compare by identity. A trace grows
// by one point per pointer move, so its points live in a buffer shared along the trace: the
// stroke that gains a point shares the buffer of the one it replaces and appends to it, instead
// of copying everything drawn so far.

#include <QColor>
#include <QList>
#include <QPointF>

#include <cstddef>
#include <iterator>
#include <memory>
#include <vector>

namespace presentation_state {

// pen and laser draw; the eraser cuts strokes apart.
enum class BlackboardTool { pen, eraser, laser };

// The layer a stroke belongs to: around the flow panel, inside it, over the mind map.
enum class BlackboardLayerKind { outer, inner, mindmap };

class BlackboardStroke;
using StrokePtr = std::shared_ptr<const BlackboardStroke>;

namespace detail {
// Points in chunks of a fixed size: growing never moves or copies what is stored, and no chunk
// is large enough for the allocator to map and unmap memory of its own for it.
class PointBuffer {
public:
    static constexpr std::size_t chunkShift = 10;
    static constexpr std::size_t chunkSize = std::size_t(1) << chunkShift;

    std::size_t size() const { return size_; }
    const QPointF &operator[](std::size_t index) const {
        return chunks_[index >> chunkShift][index & (chunkSize - 1)];
    }
    void push_back(QPointF point);

private:
    std::vector<std::unique_ptr<QPointF[]>> chunks_;
    std::size_t size_ = 0;
};
}  // namespace detail

// The first `size()` points of a trace's buffer, oldest first.
class StrokePoints {
public:
    class const_iterator {
    public:
        using iterator_category = std::forward_iterator_tag;
        using value_type = QPointF;
        using difference_type = std::ptrdiff_t;
        using pointer = const QPointF *;
        using reference = const QPointF &;

        const_iterator() = default;
        const_iterator(const detail::PointBuffer *buffer, std::size_t index)
            : buffer_(buffer)
            , index_(index) {}
        reference operator*() const { return (*buffer_)[index_]; }
        pointer operator->() const { return &(*buffer_)[index_]; }
        const_iterator &operator++() {
            ++index_;
            return *this;
        }
        const_iterator operator++(int) {
            const_iterator before = *this;
            ++index_;
            return before;
        }
        bool operator==(const const_iterator &other) const { return index_ == other.index_; }

    private:
        const detail::PointBuffer *buffer_ = nullptr;
        std::size_t index_ = 0;
    };

    StrokePoints(const detail::PointBuffer *buffer, std::size_t count)
        : buffer_(buffer)
        , count_(count) {}

    std::size_t size() const { return count_; }
    bool empty() const { return count_ == 0; }
    const QPointF &operator[](std::size_t index) const { return (*buffer_)[index]; }
    const QPointF &front() const { return (*buffer_)[0]; }
    const QPointF &back() const { return (*buffer_)[count_ - 1]; }
    const_iterator begin() const { return {buffer_, 0}; }
    const_iterator end() const { return {buffer_, count_}; }

private:
    const detail::PointBuffer *buffer_;
    std::size_t count_;
};

class BlackboardStroke {
public:
    // `points` must not be empty.
    BlackboardStroke(const QList<QPointF> &points, QColor color, double width, bool isLaser);

    // Points appended later, to this trace or another grown from it, never show here.
    StrokePoints points() const { return {buffer_.get(), count_}; }
    QColor color() const { return color_; }
    double width() const { return width_; }
    bool isLaser() const { return isLaser_; }

    StrokePtr copyWith(const QList<QPointF> &points) const;
    // This trace with one more point; the buffer is shared when nothing was appended past this
    // stroke, so each move costs one point, not the whole trace.
    StrokePtr appended(QPointF point) const;

private:
    BlackboardStroke(std::shared_ptr<detail::PointBuffer> buffer, std::size_t count, QColor color,
                     double width, bool isLaser);

    std::shared_ptr<detail::PointBuffer> buffer_;
    std::size_t count_;
    QColor color_;
    double width_;
    bool isLaser_;
};

}  // namespace presentation_state
