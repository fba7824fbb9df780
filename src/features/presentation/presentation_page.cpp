/*
 * Runs the teacher's presentation screen: a mindmap sidebar beside the flow of the node being
 * taught, with a blackboard overlay and a floating remote on top. Keys, taps and remote buttons
 * change nothing on screen directly; they call the session notifier, whose new state comes back
 * through the consumer as one queued refresh. That refresh copies the state, builds the child
 * views the first time it runs inside a state container, hands them the state and then lays out
 * the body. Sidebar width and collapse are kept in the page rather than the session, so code that
 * changes them must trigger the layout itself. After layout, the flow panel's rectangle is
 * measured once a frame has passed and given to the overlay.
 */
#include "features/presentation/presentation_page.h"

#include "features/presentation/blackboard/blackboard_mindmap_overlay.h"
#include "features/presentation/blackboard/blackboard_overlay.h"
#include "features/presentation/presentation_floating_remote.h"
#include "features/presentation/presentation_flow_view.h"
#include "lib/state/state.h"
#include "lib/theme/theme.h"
#include "lib/ui/after_frame.h"
#include "lib/ui/buttons.h"
#include "lib/ui/layout.h"
#include "lib/ui/overlays.h"
#include "lib/ui/plain_label.h"
#include "lib/ui/progress.h"
#include "lib/ui/theme.h"
#include "protocol/features/spectrum/general/general.h"
#include "services/core/core_providers.h"
#include "services/core/errors/error_handler.h"
#include "services/core/errors/error_text.h"
#include "shared/mindmap/model/mindmap_index.h"
#include "shared/mindmap/views/mindmap_view.h"
#include "shared/mindmap/views/node_button.h"
#include "shared/presentation_state/presentation.h"
#include "widgets/shared/app_controls.h"
#include "widgets/shared/error_display.h"

#include <QCoreApplication>
#include <QEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QSplitterHandle>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace presentation {

using presentation_state::BlackboardMode;
using presentation_state::NodePtr;

namespace {

// Container::of throws when the widget has no state container above it, and this turns that into a
// plain false. Refreshing and key handling ask first, because both go on to use the container.
bool inScope(const QObject *widget) {
    try {
        return state::Container::of(widget) != nullptr;
    } catch (const state::StateError &) {
        return false;
    }
}

}  // namespace

// The modes form a ring: preserveScroll, hidden, drawing, then preserveScroll again, so three
// presses return to the start. The switch has no default, which lets the compiler warn when an
// added mode is not handled.
BlackboardMode nextBlackboardMode(BlackboardMode mode) {
    switch (mode) {
    case BlackboardMode::preserveScroll:
        return BlackboardMode::hidden;
    case BlackboardMode::hidden:
        return BlackboardMode::drawing;
    case BlackboardMode::drawing:
        return BlackboardMode::preserveScroll;
    }
    return BlackboardMode::preserveScroll;
}

// Several keys share one action, so Space, Right and Down all reveal the next step. A key that
// maps to none is left unhandled by the page and goes on to the default widget handling.
PresentationKeyAction presentationKeyAction(int key) {
    switch (key) {
    case Qt::Key_Space:
    case Qt::Key_Right:
    case Qt::Key_Down:
        return PresentationKeyAction::revealNext;
    case Qt::Key_Left:
    case Qt::Key_Up:
        return PresentationKeyAction::revealPrevious;
    case Qt::Key_Backspace:
        return PresentationKeyAction::returnToParent;
    case Qt::Key_Escape:
        return PresentationKeyAction::backToMindmap;
    case Qt::Key_B:
        return PresentationKeyAction::cycleBlackboard;
    default:
        return PresentationKeyAction::none;
    }
}

// Divides the body between sidebar and flow, giving the flow its 300 minimum before the sidebar
// gets its wish. With width 1000 and a remembered 320, the flow gets 680 and the sidebar shows
// 320. With width 500, the flow is raised from 180 to 300 and the sidebar shrinks to 200, although
// the wished 320 stays in the sidebar field.
std::optional<PresentationSplit> presentationSplit(double width,
                                                   std::optional<double> rememberedWidth) {
    // Each clamp below runs from 1 to width - 1, and std::clamp is undefined when its upper bound
    // is less than its lower one. A body this narrow gets no split at all, and the caller hides
    // the panes.
    if (width <= 2)
        return std::nullopt;
    PresentationSplit split;
    split.sidebar =
        std::clamp(rememberedWidth.value_or(PresentationPage::defaultSidebarWidth), 1.0, width - 1);
    // In a body narrower than 301 the minimum itself gives way: at width 200 it becomes 199, which
    // leaves the sidebar a single pixel.
    split.flowMinimum = std::clamp(300.0, 1.0, width - 1);
    split.flow = std::clamp(width - split.sidebar, split.flowMinimum, width - 1);
    split.sidebarShown = std::max(1.0, std::min(split.sidebar, width - split.flow));
    return split;
}

// Position and size are rounded separately to whole pixels, so left 10.4 and width 20.4 give 10
// and 20. Whole numbers let the page compare one measurement with the last by plain equality.
QRect roundedBlockedRect(const QRectF &bounds) {
    return {int(std::round(bounds.left())), int(std::round(bounds.top())),
            int(std::round(bounds.width())), int(std::round(bounds.height()))};
}

// ---- PresentationMindmapSidebar

namespace {

// The sidebar's column on the background, with a border down its right edge.
class SidebarColumn : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter painter(this);
        const ui::Theme &theme = ui::themeOf(this);
        painter.fillRect(rect(), theme.background);
        // The border takes the last pixel column, which the right margin of 1 in the column's
        // layout keeps free of child widgets.
        painter.fillRect(QRect(width() - 1, 0, 1, height()), theme.border);
    }
};

class HorizontalRule : public QWidget {
public:
    explicit HorizontalRule(QWidget *parent)
        : QWidget(parent) {
        setFixedHeight(1);
    }

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter(this).fillRect(rect(), ui::themeOf(this).border);
    }
};

}  // namespace

PresentationMindmapSidebar::PresentationMindmapSidebar(
    presentation_state::BlackboardController *controller,
    std::function<void(const NodePtr &)> onSelect, QWidget *parent)
    : QWidget(parent)
    , controller_(controller)
    , onSelect_(std::move(onSelect))
    , spinner_(new QWidget(this))
    , column_(new SidebarColumn(this)) {
    setObjectName(QStringLiteral("PresentationMindmapSidebar"));
    // The spinner and the column share one layout and are shown in turn: the spinner until an
    // index arrives, the column afterwards.
    auto *stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    auto *spinnerColumn = new QVBoxLayout(spinner_);
    spinnerColumn->addWidget(new ui::CircularProgress(32, spinner_), 0, Qt::AlignCenter);
    stack->addWidget(spinner_);
    stack->addWidget(column_);
    column_->hide();

    auto *column = new QVBoxLayout(column_);
    column->setContentsMargins(0, 0, 1, 0);
    column->setSpacing(0);
    auto *caption = ui::plainLabel(QStringLiteral("题谱脑图"), column_);
    caption->setObjectName(QStringLiteral("presentationSidebarCaption"));
    QFont font = caption->font();
    font.setWeight(QFont::DemiBold);
    caption->setFont(font);
    caption->setContentsMargins(ui::space::lg, ui::space::md, ui::space::lg, ui::space::md);
    caption->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    column->addWidget(caption);
    column->addWidget(new HorizontalRule(column_));
}

// Takes the latest state and does the least work it calls for: build the map the first time,
// replace its index when that changed, or only rebuild the nodes when the current node or the
// bookmark moved. It may be called on every refresh.
void PresentationMindmapSidebar::setPresentationState(
    const presentation_state::PresentationState &state) {
    if (!state.index()) {
        spinner_->show();
        column_->hide();
        return;
    }
    spinner_->hide();
    column_->show();
    const std::optional<QUuid> current =
        state.currentNode() ? std::optional<QUuid>(state.currentNode()->id) : std::nullopt;
    // Both marks are compared with the stored ones before these are overwritten. They must be
    // stored before the map is built or rebuilt, since the node builder below reads the members
    // and not the state.
    const bool marksChanged = current != currentId_ || state.lastLectureNodeId() != bookmarkId_;
    currentId_ = current;
    bookmarkId_ = state.lastLectureNodeId();
    if (!view_) {
        view_ = new mindmap::MindmapView(
            *state.index(), mindmap::MindmapType::preview,
            [this](QWidget *, const mindmap::NodePtr &node, const mindmap::NodePtr &) {
                mindmap::NodeButton button(node);
                // The tap is resolved by id in the index shown at that moment, so the callback
                // receives the node held by that index. An id that is no longer there finds null,
                // and the tap does nothing.
                button.onTap = [this](const mindmap::NodeButton::NodePtr &tapped) {
                    if (!tapped || !onSelect_ || !shownIndex_)
                        return;
                    if (auto found = shownIndex_->nodeMap().value(tapped->id))
                        onSelect_(found);
                };
                // The sync colouring is borrowed to mark the node being taught: it gets the
                // savedNotSynced look and the rest get synced. No real sync status is read here.
                button.syncState = currentId_ && node && node->id == *currentId_
                                       ? mindmap::NodeSyncVisualState::savedNotSynced
                                       : mindmap::NodeSyncVisualState::synced;
                button.lectureBookmark = bookmarkId_ && node && node->id == *bookmarkId_;
                return button;
            },
            column_);
        view_->setObjectName(QStringLiteral("presentationMindmapView"));
        view_->setFocusPolicy(Qt::NoFocus);
        // The page sizes the map through its layout, so watching the view's resize events is how
        // the fit learns of a new width.
        view_->installEventFilter(this);
        overlay_ = std::make_shared<BlackboardMindmapOverlay>(controller_, view_);
        view_->setOverlay(overlay_, 2000);
        static_cast<QVBoxLayout *>(column_->layout())->addWidget(view_, 1);
        shownIndex_ = state.index();
    } else if (shownIndex_ != state.index()) {
        shownIndex_ = state.index();
        view_->setIndex(*state.index());
    } else if (marksChanged) {
        view_->rebuildNodes();
    }
    shownIndex_ = state.index();
    // The overlay is created together with the map view, so it exists on every path that gets this
    // far.
    overlay_->setMode(state.blackboardMode());
}

// The filter sees the resize before the view handles it, but Qt has already stored the new
// geometry, so fitMap reads the new width and height.
bool PresentationMindmapSidebar::eventFilter(QObject *watched, QEvent *event) {
    if (watched == view_ && event->type() == QEvent::Resize)
        fitMap();
    return QWidget::eventFilter(watched, event);
}

void PresentationMindmapSidebar::fitMap() {
    // The map alone has the page's width; beside a node it has the sidebar's 320, and the tree
    // laid out for the first would run past the edge of the second.
    const QSizeF tree = view_->mapLayout().size;
    if (tree.isEmpty())
        return;
    const double margin = 2 * mindmap::MindmapView::boundaryMargin;
    // The tightest of three limits wins. If the margins came to 20 in all, a 600 by 400 tree in a
    // 320 by 620 view would give 300 / 600 = 0.5 across and 600 / 400 = 1.5 down, so 0.5 is used
    // unless maxScale is smaller.
    const double fit =
        std::min({mindmap::MindmapView::maxScale, (view_->width() - margin) / tree.width(),
                  (view_->height() - margin) / tree.height()});
    // zoomAt is given the ratio to the present scale, not the target: going from scale 2 to 0.5
    // passes 0.25. A view smaller than its margins makes the fit zero or negative and is left as
    // it is.
    if (fit > 0 && view_->scale() > 0)
        view_->zoomAt(fit / view_->scale(), QRectF(view_->rect()).center());
}

// ---- PresentationPage

PresentationPage::PresentationPage(std::int64_t spectrumId, QWidget *parent)
    : QWidget(parent)
    , spectrumId_(spectrumId)
    , consumer_(this, [this] { scheduleRefresh(); })
    , header_(new ui::Header(QStringLiteral("教师讲课模式")))
    , back_(new app::FBackButton())
    , fullScreen_(new ui::IconButton(ui::IconKind::fitScreen, ui::ButtonVariant::ghost))
    , landscape_(new ui::IconButton(ui::IconKind::screenRotation, ui::ButtonVariant::ghost))
    , body_(new QWidget)
    , spinner_(new ui::CircularProgress(32, body_))
    , failure_(new QWidget(body_))
    , failureText_(ui::plainLabel(QString(), failure_))
    , split_(new ui::ResizablePanes(Qt::Horizontal, body_))
    , flowHolder_(new QWidget) {
    setObjectName(QStringLiteral("PresentationPage"));
    // Keys reach the page whatever was pressed last: its controls never hold the focus.
    setFocusPolicy(Qt::StrongFocus);
    header_->setParent(this);
    header_->addLeading(back_);
    back_->setFocusPolicy(Qt::NoFocus);
    back_->button()->setFocusPolicy(Qt::NoFocus);
    fullScreen_->setFocusPolicy(Qt::NoFocus);
    fullScreen_->setObjectName(QStringLiteral("presentationFullScreenToggle"));
    landscape_->setFocusPolicy(Qt::NoFocus);
    landscape_->setObjectName(QStringLiteral("presentationLandscapeToggle"));
    header_->addTrailing(fullScreen_);
    header_->addTrailing(landscape_);
    // Collapsing the sidebar makes sense only beside a node being taught. The flag belongs to the
    // page, so no provider change follows and refresh is called directly.
    connect(fullScreen_, &ui::Button::clicked, this, [this] {
        if (!state_ || !state_->currentNode())
            return;
        sidebarCollapsed_ = !sidebarCollapsed_;
        refresh();
    });
    connect(landscape_, &ui::Button::clicked, this, [this] { toggleLandscape(); });

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(header_);
    column->addWidget(body_, 1);
    body_->setObjectName(QStringLiteral("presentationBody"));
    // The spinner, the failure panel and the split are children of the body without a layout, so
    // its resize events are what make the page place them again.
    body_->installEventFilter(this);

    auto *failureColumn = new QVBoxLayout(failure_);
    failureText_->setObjectName(QStringLiteral("presentationFailureText"));
    failureText_->setAlignment(Qt::AlignCenter);
    failureText_->setWordWrap(true);
    failureColumn->addStretch(1);
    failureColumn->addWidget(failureText_);
    auto *leave = new ui::Button(QStringLiteral("返回"), ui::ButtonVariant::outline, failure_);
    leave->setObjectName(QStringLiteral("presentationFailureBack"));
    leave->setFocusPolicy(Qt::NoFocus);
    // Leaving after a failure clicks the header's back button, so both ways out share one path.
    connect(leave, &ui::Button::clicked, this, [this] {
        if (auto *button = back_->button())
            button->click();
    });
    failureColumn->addWidget(leave, 0, Qt::AlignHCenter);
    failureColumn->addStretch(1);
    failure_->hide();
    split_->hide();

    split_->hide();
    // The flow holder is the split's only pane for now; the first refresh inserts the sidebar in
    // front of it.
    split_->addWidget(flowHolder_);
    flowHolder_->hide();
    // The page reads its scope once it is in the window's tree.
    QTimer::singleShot(0, this, [this] { refresh(); });
}

// The platform is set by the first refresh that finds a container; without one there is nothing to
// restore. Otherwise portrait and the edge-to-edge mode are requested whether or not landscape was
// on.
PresentationPage::~PresentationPage() {
    if (platform_) {
        platform_->setPreferredOrientations(
            {PresentationOrientation::portraitUp, PresentationOrientation::portraitDown});
        platform_->setSystemUiMode(SystemUiMode::edgeToEdge, window());
    }
}

// The notifier is looked up through the container on each call, so the page must already be inside
// a state container.
presentation_state::Presentation &PresentationPage::session() {
    return consumer_.container().notifier(presentation_state::presentationProvider(spectrumId_));
}

// Starts a session task without waiting for it and reports whatever it throws under a tag such as
// PresentationPage.drillDown. The page may be destroyed while the task runs, hence the QPointer:
// the error is still handled then, but without a display.
void PresentationPage::run(QCoro::Task<> task, const QString &operation) {
    const QPointer<PresentationPage> self = this;
    const QString tag = QStringLiteral("PresentationPage.") + operation;
    // The coroutine lambda captures nothing and takes all it needs as parameters. Parameters are
    // kept in the coroutine frame, whereas captures live in the lambda object, which is gone once
    // this function returns and the task may still be suspended.
    auto guarded = [](QCoro::Task<> work, QPointer<PresentationPage> page,
                      QString failureTag) -> QCoro::Task<> {
        try {
            co_await std::move(work);
        } catch (...) {
            const std::exception_ptr error = std::current_exception();
            app::WidgetErrorDisplay display(page.data());
            app::ErrorHandler::handle(error, app::stackTraceOf(error), failureTag,
                                      page ? &display : nullptr);
        }
    };
    QCoro::connect(guarded(std::move(task), self, tag), qApp, [] {});
}

// A tapped child of the current node is drilled into; any other node, or a tap while nothing is
// being taught, is a plain selection. Children are matched by id rather than by pointer.
void PresentationPage::onNodeTapped(const NodePtr &node) {
    if (!node || !state_)
        return;
    if (state_->currentNode() && state_->index()) {
        const auto children = state_->index()->getChildren(*state_->currentNode());
        const bool child = std::any_of(children.cbegin(), children.cend(), [&](const auto &each) {
            return each && each->id == node->id;
        });
        if (child) {
            run(session().drillDown(node), QStringLiteral("drillDown"));
            return;
        }
    }
    run(session().selectNode(node), QStringLiteral("selectNode"));
}

void PresentationPage::toggleLandscape() {
    if (!state_)
        return;
    const bool on = !state_->isLandscape();
    session().setLandscape(on);
    setLandscape(on);
}

// Only changes the device's orientation and system bars; recording the choice in the session is
// left to toggleLandscape. Before the first successful refresh there is no platform and the call
// does nothing.
void PresentationPage::setLandscape(bool on) {
    if (!platform_)
        return;
    if (on) {
        platform_->setPreferredOrientations(
            {PresentationOrientation::landscapeLeft, PresentationOrientation::landscapeRight});
        platform_->setSystemUiMode(SystemUiMode::immersiveSticky, window());
    } else {
        platform_->setPreferredOrientations(
            {PresentationOrientation::portraitUp, PresentationOrientation::portraitDown});
        platform_->setSystemUiMode(SystemUiMode::edgeToEdge, window());
    }
}

void PresentationPage::scheduleRefresh() {
    // Views built now may read providers for the first time, which must not happen while the
    // consumer's update runs.
    if (refreshScheduled_)
        return;
    // Several changes before the event loop runs again share one refresh. The flag is cleared
    // before refreshing, so a change made during the refresh can queue another.
    refreshScheduled_ = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            refreshScheduled_ = false;
            refresh();
        },
        Qt::QueuedConnection);
}

// Brings the whole page in line with the session. It returns early outside a state container and
// is safe to repeat: the views are created once and afterwards only updated.
void PresentationPage::refresh() {
    if (!inScope(this))
        return;
    const auto &state = consumer_.watch(presentation_state::presentationProvider(spectrumId_));
    state_ = state;
    // The controller doubles as the sign that the views exist. They are built here and not in the
    // constructor because the platform and the clock come from the container.
    if (!controller_) {
        platform_ = consumer_.container().read(presentationPlatformProvider);
        controller_ = new presentation_state::BlackboardController(
            *consumer_.container().read(app::clockProvider), this);
        sidebar_ = new PresentationMindmapSidebar(controller_, [this](const NodePtr &node) {
            run(session().selectNode(node), QStringLiteral("selectNode"));
        });
        // Inserting at 0 puts the sidebar left of the flow holder and takes over its ownership.
        // The divider between them is handle 1, which does not exist until there are two panes, so
        // the filter can only be installed after this.
        split_->insertWidget(0, sidebar_);
        split_->handle(1)->installEventFilter(this);
        split_->setStretchFactor(0, 0);
        split_->setStretchFactor(1, 1);
        sidebar_->setMinimumWidth(1);
        // QSplitter emits this for moves of the handle and not for setSizes, so layoutBody never
        // overwrites the remembered width. A hidden pane reports size 0, which the visibility test
        // keeps out.
        connect(split_, &QSplitter::splitterMoved, this, [this] {
            if (sidebar_->isVisible() && flowHolder_->isVisible())
                sidebarWidth_ = split_->sizes().value(0);
        });

        PresentationFlowView::Callbacks callbacks;
        callbacks.onNodeTapped = [this](const NodePtr &node) { onNodeTapped(node); };
        callbacks.onProblemSelected = [this](int index) { session().setProblemIndex(index); };
        callbacks.onReturnToParent = [this] {
            run(session().returnToParent(), QStringLiteral("returnToParent"));
        };
        callbacks.onLayoutChanged = [this] { scheduleMeasureBlockedRect(); };
        flowView_ = new PresentationFlowView(controller_, std::move(callbacks));
        overlay_ = new BlackboardOverlay(flowView_, controller_, state.blackboardMode());
        overlay_->setObjectName(QStringLiteral("presentationBlackboardOverlay"));
        auto *holderColumn = new QVBoxLayout(flowHolder_);
        holderColumn->setContentsMargins(ui::space::sm, ui::space::sm, ui::space::sm,
                                         ui::space::sm);
        holderColumn->addWidget(overlay_);
    }

    header_->setTitle(state.spectrumName().isEmpty()
                          ? QStringLiteral("教师讲课模式")
                          : QStringLiteral("教师讲课 · ") + state.spectrumName());
    fullScreen_->setEnabled(state.currentNode() != nullptr);
    fullScreen_->setIconKind(sidebarCollapsed_ ? ui::IconKind::fullscreenExit
                                               : ui::IconKind::fitScreen);
    landscape_->setIconKind(state.isLandscape() ? ui::IconKind::screenLockRotation
                                                : ui::IconKind::screenRotation);

    sidebar_->setPresentationState(state);
    flowView_->setPresentationState(state);
    overlay_->setMode(state.blackboardMode());
    // The last measured rectangle is passed on, or none before the first measurement; a newer one
    // follows after the frame if the panel has moved.
    overlay_->setFlowPanelRect(blockedRect_ ? std::optional<QRectF>(QRectF(*blockedRect_))
                                            : std::nullopt);

    const bool loaded = !state.isLoading() && !state.errorMessage();
    // The remote waits for the first load that succeeds and is then kept, even if a later state is
    // loading or failed.
    if (loaded && !remote_) {
        PresentationFloatingRemote::Callbacks callbacks;
        callbacks.previous = [this] { session().revealPrevious(); };
        callbacks.next = [this] { session().revealNext(); };
        callbacks.setMode = [this](BlackboardMode mode) { session().setBlackboardMode(mode); };
        remote_ = new PresentationFloatingRemote(controller_, std::move(callbacks), body_);
        remote_->setObjectName(QStringLiteral("PresentationFloatingRemote"));
        remote_->show();
        // The remote's home is the body's lower right corner, where the flow canvas keeps its
        // zoom buttons: the flow area ends above the remote's band so that neither covers the
        // other.
        flowHolder_->layout()->setContentsMargins(ui::space::sm, ui::space::sm, ui::space::sm,
                                                  PresentationFloatingRemote::edgeMargin +
                                                      remote_->height() + ui::space::sm);
    }
    if (remote_) {
        remote_->setPresentationState(state);
        // The remote is a sibling of the split inside the body, so it is lifted above it again
        // after each update.
        remote_->raise();
    }
    failureText_->setText(ui::labelText(state.errorMessage().value_or(QString())));
    // Keys belong to the page: nothing inside it keeps the focus, so Space never presses a
    // button that was clicked last.
    for (QWidget *child : findChildren<QWidget *>())
        if (child->focusPolicy() != Qt::NoFocus)
            child->setFocusPolicy(Qt::NoFocus);
    layoutBody();
    if (state.currentNode())
        scheduleMeasureBlockedRect();
}

// Shows one of three things: the spinner while loading, the error if there is one, or the panes.
// It is called on refresh and on every body resize, so it works from the stored state copy and
// keeps no results of its own.
void PresentationPage::layoutBody() {
    if (!state_)
        return;
    const auto &state = *state_;
    const QRect area = body_->rect();
    spinner_->setVisible(state.isLoading());
    spinner_->move(area.center() - spinner_->rect().center());
    failure_->setVisible(!state.isLoading() && state.errorMessage().has_value());
    failure_->setGeometry(area);
    const bool loaded = !state.isLoading() && !state.errorMessage();
    const auto split = presentationSplit(area.width(), sidebarWidth_);
    if (!loaded || !split || !sidebar_) {
        split_->hide();
        return;
    }
    split_->setGeometry(area);
    split_->show();
    const bool teaching = state.currentNode() != nullptr;
    // With no node being taught the map gets the whole body, and the collapsed flag is ignored so
    // that there is still something to pick from.
    if (!teaching) {
        flowHolder_->hide();
        sidebar_->show();
        return;
    }
    flowHolder_->show();
    // The minimum also holds while the divider is dragged, so the sidebar cannot squeeze the flow
    // below 300 where the body has room for it.
    flowHolder_->setMinimumWidth(int(std::lround(split->flowMinimum)));
    if (sidebarCollapsed_) {
        sidebar_->hide();
        return;
    }
    sidebar_->show();
    // The two sizes add up to the body's width, for example 320 and 680 out of 1000.
    split_->setSizes({int(std::lround(split->sidebarShown)),
                      int(std::lround(area.width() - split->sidebarShown))});
}

// Measures the flow panel after a frame, when pending layout has settled, and merges requests made
// in the meantime. If the page or the panel is hidden by then, the previous rectangle is kept.
void PresentationPage::scheduleMeasureBlockedRect() {
    if (measureScheduled_)
        return;
    measureScheduled_ = true;
    ui::afterFrame(this, [this] {
        measureScheduled_ = false;
        if (!overlay_ || !flowView_ || !isVisible())
            return;
        QWidget *panel = flowView_->flowPanel();
        if (!panel || !panel->isVisible())
            return;
        // The rectangle is expressed in the overlay's coordinates. QWidget::mapTo requires the
        // overlay to be an ancestor of the panel, so the flow view has to stay inside it.
        const QRect measured = roundedBlockedRect(
            QRectF(QPointF(panel->mapTo(overlay_, QPoint(0, 0))), QSizeF(panel->size())));
        if (blockedRect_ == measured)
            return;
        blockedRect_ = measured;
        overlay_->setFlowPanelRect(QRectF(measured));
    });
}

bool PresentationPage::handleKey(const QKeyEvent &event) {
    // Auto-repeat is refused, so holding Space reveals one step instead of running through them
    // all.
    if (event.type() != QEvent::KeyPress || event.isAutoRepeat())
        return false;
    const auto action = presentationKeyAction(event.key());
    if (action == PresentationKeyAction::none)
        return false;
    auto &notifier = session();
    switch (action) {
    case PresentationKeyAction::revealNext:
        notifier.revealNext();
        break;
    case PresentationKeyAction::revealPrevious:
        notifier.revealPrevious();
        break;
    case PresentationKeyAction::returnToParent:
        run(notifier.returnToParent(), QStringLiteral("returnToParent"));
        break;
    case PresentationKeyAction::backToMindmap:
        notifier.backToMindmap();
        break;
    case PresentationKeyAction::cycleBlackboard:
        // The mode is read fresh from the provider, because the page's copy lags until the queued
        // refresh. Two quick presses from hidden therefore reach drawing and then preserveScroll.
        notifier.setBlackboardMode(
            nextBlackboardMode(consumer_.container()
                                   .read(presentation_state::presentationProvider(spectrumId_))
                                   .blackboardMode()));
        break;
    case PresentationKeyAction::none:
        break;
    }
    return true;
}

void PresentationPage::keyPressEvent(QKeyEvent *event) {
    // The scope test comes first because handleKey fetches the session, which needs the container.
    if (inScope(this) && handleKey(*event)) {
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

void PresentationPage::showEvent(QShowEvent *event) {
    QWidget::showEvent(event);
    setFocus(Qt::OtherFocusReason);
}

bool PresentationPage::eventFilter(QObject *watched, QEvent *event) {
    if (watched == body_ && event->type() == QEvent::Resize) {
        layoutBody();
        // Until the sidebar is inserted handle(1) is null and matches no watched object, so this
        // branch stays idle. Afterwards it catches the end of a divider drag.
        if (state_ && state_->currentNode())
            scheduleMeasureBlockedRect();
    } else if (watched == split_->handle(1) && event->type() == QEvent::MouseButtonRelease &&
               sidebar_ && sidebar_->isVisible() && flowHolder_->isVisible()) {
        const double extent = split_->sizes().value(0);
        sidebarWidth_ = extent;
        const double width = body_->width();
        // Releasing the divider with the sidebar below this share of the body collapses it; a
        // sidebar of 100 in a body of 1000 is compared as 0.1.
        if (width > 0 && extent / width < collapseFraction) {
            sidebarCollapsed_ = true;
            // The refresh is queued because it hides the sidebar, and the divider is still in the
            // middle of handling this release.
            QMetaObject::invokeMethod(
                this, [this] { refresh(); }, Qt::QueuedConnection);
        }
        scheduleMeasureBlockedRect();
    }
    return QWidget::eventFilter(watched, event);
}

}  // namespace presentation
