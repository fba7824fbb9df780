#pragma once

// The presented content with the outer blackboard layer over all of it. The outer layer takes
// no input inside the flow panel's rectangle, where the panel's own inner layer draws, and none
// at all until that rectangle is known.

#include "features/presentation/blackboard/blackboard_canvas_layer.h"
#include "shared/presentation_state/presentation_state.h"

#include <QRectF>
#include <QWidget>

#include <optional>

namespace presentation {

class BlackboardOverlay : public QWidget {
    Q_OBJECT

public:
    // Takes `content` as its child, filling it.
    BlackboardOverlay(QWidget *content, presentation_state::BlackboardController *controller,
                      presentation_state::BlackboardMode mode, QWidget *parent = nullptr);

    void setMode(presentation_state::BlackboardMode mode);
    presentation_state::BlackboardMode mode() const { return mode_; }
    // The flow panel's bounds in this widget's coordinates, as the page measures them.
    void setFlowPanelRect(std::optional<QRectF> rect);

    QWidget *content() const { return content_; }
    BlackboardCanvasLayer *outerLayer() const { return outer_; }

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void applyFlags();

    QWidget *content_;
    BlackboardCanvasLayer *outer_;
    presentation_state::BlackboardMode mode_;
    std::optional<QRectF> flowPanelRect_;
};

}  // namespace presentation
