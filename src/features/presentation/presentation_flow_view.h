#pragma once

// The teaching area for the node being taught: on top the node's title with its section
// introduction or its problems (buttons and a stem shown on demand); below, divided by a
// draggable divider, "逻辑脉络" with the node's flow drawn read-only, only the steps revealed so
// far, with proposition tracking and the inner blackboard layer moving and zooming with the
// graph.

#include "features/presentation/presentation_reveal.h"
#include "lib/rich_text/editor/embed_builder.h"
#include "shared/presentation_state/blackboard_controller.h"
#include "shared/presentation_state/presentation_state.h"

#include <QPointer>
#include <QSet>
#include <QUuid>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class QLabel;
class QScrollArea;
class QVBoxLayout;

namespace node_editing {
class PropositionTracker;
}

namespace solution_flow {
class PropositionHighlightOverlay;
class SolutionFlowCanvas;
}  // namespace solution_flow

namespace ui {
class Button;
class ResizablePanes;
}  // namespace ui

namespace presentation {

class BlackboardCanvasLayer;

namespace detail {
class ProblemTabs;
class PresentationQuillView;
class FlowPanel;
}  // namespace detail

// The two regions of the view at a height: none at or below 0; the scale a = min(H / 200, 1);
// the content column 0.35 H (at least 80 a), the flow region the rest (at least 120 a).
struct FlowViewExtents {
    double scale = 0;
    double upper = 0;
    double upperMinimum = 0;
    double lower = 0;
    double lowerMinimum = 0;
};
std::optional<FlowViewExtents> flowViewExtents(double height);

class PresentationFlowView : public QWidget {
    Q_OBJECT

public:
    struct Callbacks {
        std::function<void(const presentation_state::NodePtr &node)> onNodeTapped;
        std::function<void(int index)> onProblemSelected;
        std::function<void()> onReturnToParent;
        // The flow panel may have moved: the end of a divider drag, the stem shown or hidden.
        std::function<void()> onLayoutChanged;
    };

    PresentationFlowView(presentation_state::BlackboardController *controller, Callbacks callbacks,
                         QWidget *parent = nullptr);
    ~PresentationFlowView() override;

    void setPresentationState(const presentation_state::PresentationState &state);

    // The bordered box the flow is drawn in; the page measures it.
    QWidget *flowPanel() const;
    const std::shared_ptr<node_editing::PropositionTracker> &tracker() const { return tracker_; }
    const QSet<QUuid> &trackerScope() const { return scope_; }
    bool stemShown() const { return stemShown_; }
    const PresentationReveal &reveal() const { return reveal_; }

    // ---- Parts, for the page's tests and the gallery (null while not shown)
    QLabel *titleCaption() const { return titleCaption_; }
    QWidget *titleView() const { return titleView_; }
    detail::ProblemTabs *problemTabs() const { return problemTabs_; }
    ui::Button *stemToggle() const { return stemToggle_; }
    detail::PresentationQuillView *quillView() const { return quillView_; }
    ui::Button *returnButton() const { return returnButton_; }
    QLabel *flowHeading() const { return heading_; }
    QLabel *emptyFlowText() const { return emptyFlow_; }
    solution_flow::SolutionFlowCanvas *canvas() const;
    solution_flow::PropositionHighlightOverlay *highlightOverlay() const;
    BlackboardCanvasLayer *innerLayer() const;
    ui::ResizablePanes *panes() const { return panes_; }

protected:
    void resizeEvent(QResizeEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void rebuildContent();
    void refreshFlow();
    void applyExtents();
    void toggleStem();
    rich_text::EmbedBuilders contentBuilders() const;

    QPointer<presentation_state::BlackboardController> controller_;
    Callbacks callbacks_;
    std::shared_ptr<node_editing::PropositionTracker> tracker_;
    std::optional<presentation_state::PresentationState> state_;
    PresentationReveal reveal_;
    QSet<QUuid> scope_;
    bool stemShown_ = false;
    bool extentsPlaced_ = false;
    // What the content column was built from, to build it again only on a change.
    struct ContentKey {
        presentation_state::NodePtr node;
        presentation_state::IndexPtr index;
        int problemIndex = 0;
        bool stemShown = false;
        bool canReturn = false;
        bool operator==(const ContentKey &) const = default;
    };
    std::optional<ContentKey> builtContent_;

    ui::ResizablePanes *panes_;
    QScrollArea *scroll_;
    QWidget *column_ = nullptr;
    QWidget *lower_;
    QLabel *heading_;
    detail::FlowPanel *panel_;
    QVBoxLayout *panelLayout_;
    QLabel *titleCaption_ = nullptr;
    QWidget *titleView_ = nullptr;
    detail::ProblemTabs *problemTabs_ = nullptr;
    ui::Button *stemToggle_ = nullptr;
    detail::PresentationQuillView *quillView_ = nullptr;
    ui::Button *returnButton_ = nullptr;
    QLabel *emptyFlow_ = nullptr;
    QWidget *flowArea_ = nullptr;
    int listenerId_ = -1;
};

}  // namespace presentation
