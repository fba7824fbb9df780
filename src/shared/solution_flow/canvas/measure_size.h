#pragma once

// How a painted card tells its host its real size so that the flow can be laid out again: after
// each layout the size is compared with the last one reported; a change is recorded at once and
// reported after the frame, so the host never lays out again while it is laying out. The first
// layout always reports; a new callback reports nothing by itself.

#include <QPointer>
#include <QSizeF>
#include <QWidget>

#include <functional>
#include <optional>

namespace solution_flow {

using SizeHandler = std::function<void(const QSizeF &size)>;

class MeasureSizeRenderObject {
public:
    explicit MeasureSizeRenderObject(SizeHandler onChange)
        : onChange_(std::move(onChange)) {}

    // A host that is gone or no longer shown by the time the frame ends hears nothing.
    void performLayout(const QSizeF &size, QWidget *host);
    void setOnChange(SizeHandler onChange) { onChange_ = std::move(onChange); }
    const std::optional<QSizeF> &lastReportedSize() const { return last_; }

private:
    SizeHandler onChange_;
    std::optional<QSizeF> last_;
    // Bumped by every report queued: a later report replaces one still waiting.
    std::shared_ptr<int> generation_ = std::make_shared<int>(0);
};

struct MeasureSize {
    SizeHandler onChange;

    MeasureSizeRenderObject createRenderObject() const { return MeasureSizeRenderObject(onChange); }
    void updateRenderObject(MeasureSizeRenderObject &object) const { object.setOnChange(onChange); }
};

}  // namespace solution_flow
