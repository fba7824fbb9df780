/*
 * Thins out the size reports of a card: a size equal to the last recorded one is ignored, and of
 * several queued before the frame ends only the newest reaches the callback.
 */
#include "shared/solution_flow/canvas/measure_size.h"

#include "lib/ui/after_frame.h"

namespace solution_flow {

void MeasureSizeRenderObject::performLayout(const QSizeF &size, QWidget *host) {
    if (last_ && *last_ == size)
        return;
    last_ = size;
    if (!host)
        return;
    const int generation = ++*generation_;
    ui::afterFrame(host, [host = QPointer<QWidget>(host), weak = std::weak_ptr<int>(generation_),
                          generation, size, onChange = onChange_] {
        const auto current = weak.lock();
        if (!current || *current != generation || !host || !host->isVisible() || !onChange)
            return;
        onChange(size);
    });
}

}  // namespace solution_flow
