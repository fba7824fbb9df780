#pragma once

// The answer flow handed to the learner, drawn read-only: the canvas without wheel zoom, cards
// titled by their place, and the proposition highlight overlay. Proposition marks in the cards'
// texts drive the view's own tracker, and the canvas brings the highlighted use into view.

#include <QHash>
#include <QPointer>
#include <QUuid>
#include <QWidget>

#include <memory>

namespace node_editing {
class PropositionTracker;
}

namespace protocol {
struct SolutionFlow;
}

namespace solution_flow {
class PropositionHighlightOverlay;
class SolutionFlowCanvas;
}  // namespace solution_flow

namespace learning {

using ConstFlowPtr = std::shared_ptr<const protocol::SolutionFlow>;

// Incoming and outgoing edges per segment; an edge end that is no segment counts nowhere.
struct FlowDegrees {
    QHash<QUuid, int> in;
    QHash<QUuid, int> out;
};
FlowDegrees flowDegrees(const protocol::SolutionFlow &flow);

class ViewerAnswerFlowView : public QWidget {
    Q_OBJECT

public:
    explicit ViewerAnswerFlowView(ConstFlowPtr flow, QWidget *parent = nullptr);
    ~ViewerAnswerFlowView() override;

    // A flow with another id ends the highlighting; the same flow keeps it.
    void setFlow(ConstFlowPtr flow);
    const ConstFlowPtr &flow() const { return flow_; }
    const ConstFlowPtr &collapsedFlow() const { return collapsed_; }

    const std::shared_ptr<node_editing::PropositionTracker> &tracker() const { return tracker_; }
    solution_flow::SolutionFlowCanvas *canvas() const { return canvas_; }
    solution_flow::PropositionHighlightOverlay *highlightOverlay() const { return overlay_; }

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void rebuild();
    void placeOverlay();

    ConstFlowPtr flow_;
    ConstFlowPtr collapsed_;
    std::shared_ptr<node_editing::PropositionTracker> tracker_;
    int listenerId_ = -1;
    solution_flow::SolutionFlowCanvas *canvas_;
    solution_flow::PropositionHighlightOverlay *overlay_ = nullptr;
};

}  // namespace learning
