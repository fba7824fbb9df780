#pragma once

// The teaching page of one spectrum: under a header with the back button and the full-screen
// and landscape toggles, the mind map sidebar and, once a node is chosen, the flow view under
// the outer blackboard layer, side by side; the floating remote over it all. The keyboard steps
// the reveal, climbs back, returns to the map and cycles the blackboard.

#include "features/presentation/presentation_platform.h"
#include "lib/state_widgets/consumer.h"
#include "shared/presentation_state/blackboard_controller.h"
#include "shared/presentation_state/presentation_state.h"

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QRect>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

class QLabel;

namespace app {
class FBackButton;
}

namespace mindmap {
class MindmapView;
}

namespace ui {
class Button;
class CircularProgress;
class Header;
class IconButton;
class ResizablePanes;
}  // namespace ui

namespace presentation_state {
class Presentation;
}

namespace presentation {

class BlackboardMindmapOverlay;
class BlackboardOverlay;
class PresentationFlowView;
class PresentationFloatingRemote;

// preserveScroll → hidden → drawing → preserveScroll.
presentation_state::BlackboardMode nextBlackboardMode(presentation_state::BlackboardMode mode);

// What a key does on the page.
enum class PresentationKeyAction {
    none,
    revealNext,
    revealPrevious,
    returnToParent,
    backToMindmap,
    cycleBlackboard
};
PresentationKeyAction presentationKeyAction(int key);

// The split at the width W: none at 2 or less. The sidebar s (the remembered width, 320 when
// none, within 1 … W − 1), the flow's minimum m (300 within 1 … W − 1) and its width f
// (W − s within m … W − 1). Where s and f overrun W (below 620 without a remembered width)
// the flow keeps f and the sidebar takes what is left: `sidebarShown`.
struct PresentationSplit {
    double sidebar = 0;
    double flowMinimum = 0;
    double flow = 0;
    double sidebarShown = 0;
};
std::optional<PresentationSplit> presentationSplit(double width,
                                                   std::optional<double> rememberedWidth);

// The flow panel's bounds in whole pixels: each of left, top, width and height rounded to the
// nearest, halves away from zero.
QRect roundedBlockedRect(const QRectF &bounds);

class PresentationMindmapSidebar : public QWidget {
    Q_OBJECT

public:
    PresentationMindmapSidebar(presentation_state::BlackboardController *controller,
                               std::function<void(const presentation_state::NodePtr &)> onSelect,
                               QWidget *parent = nullptr);

    void setPresentationState(const presentation_state::PresentationState &state);
    mindmap::MindmapView *mapView() const { return view_; }
    const std::shared_ptr<BlackboardMindmapOverlay> &mapOverlay() const { return overlay_; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // The whole tree in view, never above its natural size: again at every change of size.
    void fitMap();

    QPointer<presentation_state::BlackboardController> controller_;
    std::function<void(const presentation_state::NodePtr &)> onSelect_;
    QWidget *spinner_;
    QWidget *column_;
    mindmap::MindmapView *view_ = nullptr;
    std::shared_ptr<BlackboardMindmapOverlay> overlay_;
    presentation_state::IndexPtr shownIndex_;
    std::optional<QUuid> currentId_;
    std::optional<QUuid> bookmarkId_;
};

class PresentationPage : public QWidget {
    Q_OBJECT

public:
    static constexpr double defaultSidebarWidth = 320;
    static constexpr double collapseFraction = 0.05;

    explicit PresentationPage(std::int64_t spectrumId, QWidget *parent = nullptr);
    ~PresentationPage() override;

    std::int64_t spectrumId() const { return spectrumId_; }
    // Runs a key press as the page does; whether it was taken.
    bool handleKey(const QKeyEvent &event);
    // Full screen or not, as the landscape toggle asks.
    void setLandscape(bool on);
    void scheduleMeasureBlockedRect();

    const std::optional<QRect> &blockedRect() const { return blockedRect_; }
    bool sidebarCollapsed() const { return sidebarCollapsed_; }
    std::optional<double> rememberedSidebarWidth() const { return sidebarWidth_; }
    presentation_state::BlackboardController *controller() const { return controller_; }

    // ---- Parts, for tests and the gallery
    ui::Header *header() const { return header_; }
    app::FBackButton *backButton() const { return back_; }
    ui::IconButton *fullScreenToggle() const { return fullScreen_; }
    ui::IconButton *landscapeToggle() const { return landscape_; }
    ui::CircularProgress *spinner() const { return spinner_; }
    QWidget *failureView() const { return failure_; }
    ui::ResizablePanes *split() const { return split_; }
    PresentationMindmapSidebar *sidebar() const { return sidebar_; }
    BlackboardOverlay *overlay() const { return overlay_; }
    PresentationFlowView *flowView() const { return flowView_; }
    PresentationFloatingRemote *remote() const { return remote_; }

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void showEvent(QShowEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void scheduleRefresh();
    void refresh();
    void layoutBody();
    presentation_state::Presentation &session();
    // Started without waiting; a failure reaches the author as a toast.
    void run(QCoro::Task<> task, const QString &operation);
    void onNodeTapped(const presentation_state::NodePtr &node);
    void toggleLandscape();

    std::int64_t spectrumId_;
    state::Consumer consumer_;
    std::optional<presentation_state::PresentationState> state_;
    presentation_state::BlackboardController *controller_ = nullptr;
    std::shared_ptr<PresentationPlatform> platform_;
    std::optional<QRect> blockedRect_;
    bool sidebarCollapsed_ = false;
    std::optional<double> sidebarWidth_;
    bool measureScheduled_ = false;
    bool refreshScheduled_ = false;

    ui::Header *header_;
    app::FBackButton *back_;
    ui::IconButton *fullScreen_;
    ui::IconButton *landscape_;
    QWidget *body_;
    ui::CircularProgress *spinner_;
    QWidget *failure_;
    QLabel *failureText_;
    ui::ResizablePanes *split_;
    PresentationMindmapSidebar *sidebar_ = nullptr;
    QWidget *flowHolder_;
    BlackboardOverlay *overlay_ = nullptr;
    PresentationFlowView *flowView_ = nullptr;
    PresentationFloatingRemote *remote_ = nullptr;
};

}  // namespace presentation
