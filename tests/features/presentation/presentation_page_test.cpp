// The presentation page on the fake server: loading, the map alone, a failed load, teaching a
// node chosen on the map, the keys, the split and its collapse, measuring the flow panel,
// drill-downs by chips, the landscape toggle and leaving.

#include "features/presentation/blackboard/blackboard_canvas_layer.h"
#include "features/presentation/blackboard/blackboard_overlay.h"
#include "features/presentation/presentation_content_views.h"
#include "features/presentation/presentation_floating_remote.h"
#include "lib/rich_text/controller.h"
#include "lib/rich_text/editor/editor.h"
#include "lib/ui/buttons.h"
#include "lib/ui/layout.h"
#include "lib/ui/progress.h"
#include "presentation_page_fixture.h"
#include "protocol/features/user/user.h"
#include "protocol/values/json.h"
#include "services/session/providers/session_providers.h"
#include "shared/solution_flow/canvas/flow_node_card.h"
#include "shared/solution_flow/solution_flow_canvas.h"
#include "support/every_embed_statement.h"
#include "support/painted_text.h"
#include "support/widget_rendering.h"
#include "widgets/shared/app_controls.h"

#include <QKeyEvent>
#include <QLabel>
#include <QSplitterHandle>
#include <QVariantAnimation>

#include <nlohmann/json.hpp>

namespace {

using namespace presentation_page_test;
using presentation::nextBlackboardMode;
using presentation::PresentationKeyAction;
using presentation::presentationKeyAction;
using presentation_test::filledId;
using presentation_test::freshId;
using presentation_test::sectionId;

// A user already signed in.
class SignedIn : public app::UserState {
public:
    explicit SignedIn(std::shared_ptr<protocol::User> user)
        : user_(std::move(user)) {}

protected:
    // The value is data from the first build on, so whoever watches the user sees no loading step.
    app::UserValue build(state::Ref &) override { return app::UserValue::data(user_); }

private:
    std::shared_ptr<protocol::User> user_;
};

// Return and N stand for keys outside the table, which must map to none. The three mode checks
// together close the cycle: preserveScroll, hidden, drawing and back to preserveScroll.
TEST(PresentationPageRules, KeysAndBlackboardModes) {
    const struct {
        Qt::Key key;
        PresentationKeyAction action;
    } keys[] = {
        {Qt::Key_Space, PresentationKeyAction::revealNext},
        {Qt::Key_Right, PresentationKeyAction::revealNext},
        {Qt::Key_Down, PresentationKeyAction::revealNext},
        {Qt::Key_Left, PresentationKeyAction::revealPrevious},
        {Qt::Key_Up, PresentationKeyAction::revealPrevious},
        {Qt::Key_Backspace, PresentationKeyAction::returnToParent},
        {Qt::Key_Escape, PresentationKeyAction::backToMindmap},
        {Qt::Key_B, PresentationKeyAction::cycleBlackboard},
        {Qt::Key_Return, PresentationKeyAction::none},
        {Qt::Key_N, PresentationKeyAction::none},
    };
    for (const auto &row : keys)
        EXPECT_EQ(presentationKeyAction(row.key), row.action) << row.key;

    EXPECT_EQ(nextBlackboardMode(BlackboardMode::preserveScroll), BlackboardMode::hidden);
    EXPECT_EQ(nextBlackboardMode(BlackboardMode::hidden), BlackboardMode::drawing);
    EXPECT_EQ(nextBlackboardMode(BlackboardMode::drawing), BlackboardMode::preserveScroll);
}

// The flow gets the width less the sidebar, but at least its minimum, and the sidebar shows what
// is left. With 1000 and a remembered 900 the difference is 100, so the flow takes 300 and the
// sidebar shows 700. At 200 both the default 320 and the minimum 300 are cut to 199, one less than
// the width, which leaves the sidebar 1.
TEST(PresentationPageRules, SplitExtents) {
    const struct {
        double width;
        std::optional<double> remembered;
        double sidebar, minimum, flow, sidebarShown;
    } rows[] = {
        {1000, std::nullopt, 320, 300, 680, 320},
        // The computed pair overruns the width: the flow keeps its minimum, the sidebar the rest.
        {500, std::nullopt, 320, 300, 300, 200},
        {1000, 40, 40, 300, 960, 40},
        {1000, 900, 900, 300, 300, 700},
        {200, std::nullopt, 199, 199, 199, 1},
        {3, std::nullopt, 2, 2, 2, 1},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.width);
        const auto split = presentation::presentationSplit(row.width, row.remembered);
        ASSERT_TRUE(split);
        EXPECT_EQ(split->sidebar, row.sidebar);
        EXPECT_EQ(split->flowMinimum, row.minimum);
        EXPECT_EQ(split->flow, row.flow);
        EXPECT_EQ(split->sidebarShown, row.sidebarShown);
    }
    // Width 3 still splits, into 2 and 1, but 2 gives no split, and neither does 0 even with a
    // remembered width.
    EXPECT_FALSE(presentation::presentationSplit(2, std::nullopt));
    EXPECT_FALSE(presentation::presentationSplit(0, 100));
}

TEST(PresentationPageRules, BlockedRectRoundsHalvesAwayFromZero) {
    // Position and size are rounded each on its own: 12.5 becomes 13 and 100.5 becomes 101.
    // Rounding the right edge instead, 12.5 + 100.5 = 113, would give a width of 113 - 13 = 100,
    // so this row tells the two ways apart.
    EXPECT_EQ(presentation::roundedBlockedRect({12.5, 7.4, 100.5, 80.49}), QRect(13, 7, 101, 80));
    // Halves below zero move away from it too: -12.5 becomes -13, where rounding half up would
    // give -12.
    EXPECT_EQ(presentation::roundedBlockedRect({-12.5, -0.5, 0.5, 1.5}), QRect(-13, -1, 1, 2));
}

TEST(PresentationPageRules, FlowViewExtents) {
    // A height of zero or less has no extents at all, so callers must check the optional.
    EXPECT_FALSE(presentation::flowViewExtents(0));
    EXPECT_FALSE(presentation::flowViewExtents(-5));
    const auto tall = presentation::flowViewExtents(600);
    ASSERT_TRUE(tall);
    EXPECT_EQ(tall->scale, 1);
    // The upper pane takes 0.35 of the height and the lower the rest: 600 × 0.35 = 210, and 600 -
    // 210 = 390.
    EXPECT_DOUBLE_EQ(tall->upper, 210);
    EXPECT_DOUBLE_EQ(tall->lower, 390);
    EXPECT_EQ(tall->upperMinimum, 80);
    EXPECT_EQ(tall->lowerMinimum, 120);
    const auto low = presentation::flowViewExtents(100);
    ASSERT_TRUE(low);
    // The two minimums need 80 + 120 = 200 together. A height of 100 is half of that, so both
    // shrink by 0.5, to 40 and 60, and still fit exactly.
    EXPECT_EQ(low->scale, 0.5);
    EXPECT_EQ(low->upperMinimum, 40);
    EXPECT_EQ(low->lowerMinimum, 60);
}

using PresentationPageTest = PresentationPageFixture;

// B is the one key that acts while the spectrum loads: the mode it sets is the loaded page's.
TEST_F(PresentationPageTest, BWhileLoadingCyclesTheBlackboardModeTheLoadedPageKeeps) {
    // The held reply keeps the page loading until releaseHeld(), so the key press cannot race with
    // the load.
    server.replyAlways(
        "spectrum", "findEditSpectrumNodes",
        {.body = app_test::jsonText(presentation_test::editSpectrum()->toJson()), .held = true});
    open();
    // Waiting for the held reply proves that the request has reached the server before the loading
    // state is examined.
    ASSERT_TRUE(test_support::waitUntil([&] { return server.heldReplies() == 1; }));
    ASSERT_TRUE(shown().isLoading());
    EXPECT_TRUE(page->spinner()->isVisible());
    ASSERT_EQ(shown().blackboardMode(), BlackboardMode::preserveScroll);
    key(Qt::Key_B);
    EXPECT_TRUE(shown().isLoading());
    EXPECT_EQ(shown().blackboardMode(), BlackboardMode::hidden);

    server.releaseHeld();
    ASSERT_TRUE(test_support::waitUntil([&] { return page->remote() != nullptr; }));
    test_support::drainEvents();
    // Checked again after the load, since a state rebuilt from the reply could have put the mode
    // back to preserveScroll.
    EXPECT_EQ(shown().blackboardMode(), BlackboardMode::hidden);
    // A node is taught so that the overlay comes into play and its mode can be compared with the
    // session's.
    tapOnMap(sectionId);
    EXPECT_EQ(page->overlay()->mode(), BlackboardMode::hidden);
}

TEST_F(PresentationPageTest, LoadsOntoTheMapAloneWithTheBookmarkMarked) {
    // The reply is not held here and open() drains events, so the load may already be over; the
    // check below accepts either outcome.
    open();
    // Loading: the spinner alone, no remote; B already cycles the mode.
    EXPECT_TRUE(page->spinner()->isVisible() || !shown().isLoading());
    // Opens a second window on the same scope. The first one and its page are destroyed, and page
    // points to the new one from here on.
    openLoaded();
    EXPECT_EQ(page->header()->title(), QStringLiteral("教师讲课 · 函数与导数"));
    EXPECT_FALSE(page->spinner()->isVisible());
    EXPECT_TRUE(page->sidebar()->isVisible());
    EXPECT_FALSE(page->overlay()->isVisible());
    // With no node taught there is nothing beside the map, so it takes the whole split and the
    // full-screen toggle, which would hide it, is disabled.
    EXPECT_EQ(page->sidebar()->width(), page->split()->width());
    EXPECT_FALSE(page->fullScreenToggle()->isEnabled());
    EXPECT_TRUE(page->landscapeToggle()->isEnabled());
    auto *remote = page->remote();
    ASSERT_NE(remote, nullptr);
    EXPECT_TRUE(remote->isVisible());
    EXPECT_EQ(remote->counter()->text(), QStringLiteral("0 / 0"));
    EXPECT_FALSE(remote->previousButton()->button()->isEnabled());
    EXPECT_FALSE(remote->nextButton()->button()->isEnabled());
    // Only the bookmark's own chip carries the mark.
    auto *view = page->sidebar()->mapView();
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(shown().lastLectureNodeId(), filledId);
    EXPECT_EQ(view->overlayInset(), 2000);
    // The bookmark came with the loaded data; showing the map must not write it back.
    EXPECT_EQ(calls("setBookmark"), 0);
}

TEST_F(PresentationPageTest, AFailedLoadSaysWhyAndTheBackButtonStillLeaves) {
    // The reply succeeds as a request, but its JSON null holds no spectrum, and the page must
    // treat that as a failed load.
    server.replyAlways("spectrum", "findEditSpectrumNodes", {.body = "null"});
    open();
    ASSERT_TRUE(test_support::waitUntil([&] { return page->failureView()->isVisible(); }));
    auto *text =
        page->failureView()->findChild<QLabel *>(QStringLiteral("presentationFailureText"));
    ASSERT_NE(text, nullptr);
    EXPECT_FALSE(text->text().isEmpty());
    EXPECT_EQ(page->remote(), nullptr);
    EXPECT_FALSE(page->spinner()->isVisible());
    int handled = 0;
    // The listener is on the page's back button while the click below lands on the failure view's
    // own button, which shows that the second leaves by way of the first.
    QObject::connect(page->backButton(), &app::FBackButton::pressHandled, [&] { ++handled; });
    clickAt(
        page->failureView()->findChild<ui::Button *>(QStringLiteral("presentationFailureBack")));
    EXPECT_TRUE(test_support::waitUntil([&] { return handled == 1; }));
}

TEST_F(PresentationPageTest, TeachesANodeChosenOnTheMapAndTheKeysDriveIt) {
    openLoaded();
    tapOnMap(sectionId);
    // The bookmark is saved as a result of teaching the node, in a request of its own that may
    // arrive after the node is current.
    waitForSaves(1);
    // The lambda runs at once, so saves is a fixed list of the bodies in the order the server got
    // them.
    const auto saves = [&] {
        QList<QByteArray> bodies;
        for (const auto &request : server.requests())
            if (request.method == QStringLiteral("setBookmark"))
                bodies << request.body;
        return bodies;
    }();
    // value(0) gives an empty array when nothing was saved, so the test fails here instead of
    // reading past the end. The bodies are compared byte for byte, which fixes the order of the
    // fields too.
    EXPECT_EQ(
        saves.value(0),
        QByteArray(
            R"({"spectrumId":5,"nodeId":"00000000-0000-4000-8000-000000000001","method":"setBookmark"})"));

    auto *flow = page->flowView();
    EXPECT_TRUE(page->overlay()->isVisible());
    EXPECT_TRUE(page->fullScreenToggle()->isEnabled());
    EXPECT_EQ(flow->flowHeading()->text(), QStringLiteral("逻辑脉络（已揭示 0 / 3）"));
    ASSERT_NE(flow->quillView(), nullptr);  // "精讲内容" of a section without introduction
    // An empty rich-text document still holds its closing newline, hence length 1 and not 0.
    EXPECT_EQ(flow->quillView()->controller()->document().length(), 1);

    // Every key by its table; a held key's repeats do nothing.
    const struct {
        Qt::Key key;
        int revealed;
    } steps[] = {{Qt::Key_Space, 1}, {Qt::Key_Right, 2}, {Qt::Key_Down, 3},
                 {Qt::Key_Down, 3},  {Qt::Key_Left, 2},  {Qt::Key_Up, 1}};
    // The steps build on each other. The fourth presses Down with all 3 revealed and must stay at
    // 3, then Left and Up go back to 2 and 1, the count the checks below rely on.
    for (const auto &step : steps) {
        key(step.key);
        EXPECT_EQ(shown().revealedSegmentCount(), step.revealed) << step.key;
    }
    EXPECT_EQ(flow->flowHeading()->text(), QStringLiteral("逻辑脉络（已揭示 1 / 3）"));
    EXPECT_EQ(page->remote()->counter()->text(), QStringLiteral("1 / 3"));
    // The last argument marks the event as an auto-repeat. handleKey() must turn it down, or
    // holding Space would run through the whole flow; the key release is turned down as well.
    QKeyEvent repeat(QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier, QString(), true);
    EXPECT_FALSE(page->handleKey(repeat));
    QKeyEvent release(QEvent::KeyRelease, Qt::Key_Space, Qt::NoModifier);
    EXPECT_FALSE(page->handleKey(release));
    EXPECT_EQ(shown().revealedSegmentCount(), 1);

    // B three times comes back to where it started; hidden then the remote's quick toggle.
    const BlackboardMode modes[] = {BlackboardMode::hidden, BlackboardMode::drawing,
                                    BlackboardMode::preserveScroll, BlackboardMode::hidden};
    // The fourth press, past the full cycle, leaves the mode hidden, which is the state the quick
    // toggle is then tested from.
    for (const auto mode : modes) {
        key(Qt::Key_B);
        EXPECT_EQ(shown().blackboardMode(), mode);
        EXPECT_EQ(page->overlay()->mode(), mode);
    }
    clickAt(page->remote()->quickToggle()->button());
    EXPECT_EQ(shown().blackboardMode(), BlackboardMode::preserveScroll);

    // Escape back to the map; the sidebar fills the page again.
    key(Qt::Key_Escape);
    EXPECT_EQ(shown().currentNode(), nullptr);
    EXPECT_FALSE(page->overlay()->isVisible());
    EXPECT_FALSE(page->fullScreenToggle()->isEnabled());
    // Going back to the map clears the current node but not the bookmark, which moved from
    // filledId to the section when it was taught.
    EXPECT_EQ(shown().lastLectureNodeId(), sectionId);
}

TEST_F(PresentationPageTest, TheSidebarDraggedNearlyShutHidesAndComesBackAsNarrow) {
    openLoaded({1000, 700});
    tapOnMap(sectionId);
    auto *split = page->split();
    ASSERT_TRUE(split->isVisible());
    const int width = split->width();
    EXPECT_NEAR(split->sizes().value(0), 320, 8);
    // The flow panel has been measured once the blocked rectangle exists, so the layout has
    // settled before the drag starts.
    ASSERT_TRUE(test_support::waitUntil([&] { return page->blockedRect().has_value(); }));

    // Drag the divider to 30 pixels, 3 % of the width, and let go.
    QSplitterHandle *handle = split->handle(1);
    // The mouse events go to the window, so both points are in window coordinates. The drop keeps
    // the height of the grab and changes x alone.
    const QPoint grab = handle->mapTo(window.get(), handle->rect().center());
    const QPoint drop(split->mapTo(window.get(), QPoint(30, 0)).x(), grab.y());
    QTest::mousePress(window->windowHandle(), Qt::LeftButton, {}, grab);
    QTest::mouseMove(window->windowHandle(), (grab + drop) / 2);
    QTest::mouseMove(window->windowHandle(), drop);
    QTest::mouseRelease(window->windowHandle(), Qt::LeftButton, {}, drop);
    test_support::drainEvents();
    ASSERT_TRUE(page->rememberedSidebarWidth());
    // Below a twentieth of the split's width the sidebar counts as shut. The width is remembered
    // all the same, and that is what lets the toggle bring it back this narrow.
    EXPECT_LT(*page->rememberedSidebarWidth() / width, 0.05);
    EXPECT_TRUE(page->sidebarCollapsed());
    EXPECT_FALSE(page->sidebar()->isVisible());
    EXPECT_EQ(page->fullScreenToggle()->iconKind(), ui::IconKind::fullscreenExit);

    // The toggle shows it again, as narrow as it was let go; a new node keeps the choice.
    clickAt(page->fullScreenToggle());
    EXPECT_FALSE(page->sidebarCollapsed());
    EXPECT_TRUE(page->sidebar()->isVisible());
    EXPECT_NEAR(split->sizes().value(0), *page->rememberedSidebarWidth(), 2);
    EXPECT_EQ(page->fullScreenToggle()->iconKind(), ui::IconKind::fitScreen);
}

// The whole tree stays in the map as the sidebar goes from the page's width to 320 and back.
TEST_F(PresentationPageTest, TheMapIsFittedToTheSidebarAtEveryWidth) {
    // Longer titles make the chips wider, so the tree that fits at the page's width has to be
    // scaled down at 320.
    auto spectrum = presentation_test::editSpectrum();
    for (auto &node : spectrum->spectrum->nodes)
        node->title = QStringLiteral("导数与函数的单调性：") + node->title;
    server.replyAlways("spectrum", "findEditSpectrumNodes",
                       {.body = app_test::jsonText(spectrum->toJson())});
    openLoaded({1280, 800});
    auto *view = page->sidebar()->mapView();
    ASSERT_NE(view, nullptr);
    auto everyChipInView = [&] {
        const int rows = int(view->mapLayout().rows.size());
        // The row count is compared first, because a layout with no rows would otherwise pass as
        // having every chip in view.
        bool inside = rows == int(spectrum->spectrum->nodes.size());
        for (int row = 0; row < rows; ++row)
            inside = inside && QRectF(view->rect()).contains(view->chipRectInView(row));
        return inside;
    };
    EXPECT_TRUE(everyChipInView());
    // Exactly 1.0 even with room to spare: fitting shrinks the tree but does not enlarge it.
    EXPECT_EQ(view->scale(), 1.0) << "room enough: the natural size";

    tapOnMap(sectionId);
    ASSERT_NEAR(view->width(), 320, 8);
    EXPECT_TRUE(everyChipInView());
    EXPECT_LT(view->scale(), 1.0);

    key(Qt::Key_Escape);
    EXPECT_NEAR(view->width(), page->split()->width(), 2) << "the map alone again";
    EXPECT_TRUE(everyChipInView());
    // The scale must return to 1.0, so the shrinking at 320 leaves nothing behind.
    EXPECT_EQ(view->scale(), 1.0);
}

// The remote stays in its home corner, 12 from the body's right and bottom, and the flow area
// ends above it: the canvas's zoom buttons, "适应屏幕" among them, are not under the remote.
TEST_F(PresentationPageTest, TheRemoteAtHomeLeavesTheCanvasZoomButtonsClear) {
    openLoaded({1280, 800});
    tapOnMap(sectionId);
    key(Qt::Key_Space);
    auto *canvas = page->flowView()->canvas();
    ASSERT_NE(canvas, nullptr);
    auto *remote = page->remote();
    QWidget *body = remote->parentWidget();
    // QRect::right() is x + width - 1, the last column inside, so 1 is added to get the true edge;
    // bottom() works the same way.
    EXPECT_EQ(remote->geometry().right() + 1, body->width() - 12);
    EXPECT_EQ(remote->geometry().bottom() + 1, body->height() - 12);

    QWidget *zoom = canvas->zoomControls();
    ASSERT_TRUE(zoom->isVisible());
    // The two widgets have different parents, so both rectangles are mapped into the window before
    // they are compared.
    const QRect zoomInWindow(zoom->mapTo(window.get(), QPoint()), zoom->size());
    const QRect remoteInWindow(remote->mapTo(window.get(), QPoint()), remote->size());
    EXPECT_FALSE(zoomInWindow.intersects(remoteInWindow));
    // Buttons pushed outside the window would also miss the remote, so they must lie within it as
    // well.
    EXPECT_TRUE(QRect(QPoint(), window->size()).contains(zoomInWindow));
}

// Opened, the remote's tool panel grows up over the canvas's zoom buttons: the panel covers them,
// wholly opaque, and a press there reaches the panel.
TEST_F(PresentationPageTest, TheOpenToolPanelHidesTheZoomButtonsBeneathIt) {
    openLoaded({1280, 800});
    tapOnMap(sectionId);
    auto *remote = page->remote();
    // Pressed in the starting mode with a node taught, the quick toggle opens the tool panel.
    clickAt(remote->quickToggle());
    ASSERT_TRUE(remote->panelOpen());
    // Setting the animation to its full duration jumps to the final size, so the test does not
    // wait for real time to pass.
    remote->sizeAnimation()->setCurrentTime(presentation::PresentationFloatingRemote::resizeMs);
    test_support::drainEvents();
    QWidget *panel = remote->toolsPanel();
    ASSERT_NE(panel, nullptr);

    QWidget *zoom = page->flowView()->canvas()->zoomControls();
    ASSERT_TRUE(zoom->isVisible());
    const QRect zoomInWindow(zoom->mapTo(window.get(), QPoint()), zoom->size());
    const QRect panelInWindow(panel->mapTo(window.get(), QPoint()), panel->size());
    // The overlap of the two rectangles. It must not be empty, or the checks on it would prove
    // nothing.
    const QRect covered = zoomInWindow & panelInWindow;
    ASSERT_FALSE(covered.isEmpty()) << "the open panel stands over the zoom buttons";

    // childAt() finds the deepest visible child at the point, the widget that a press there would
    // reach. It may be a part of the remote, so descendants are accepted too.
    QWidget *atCentre = window->childAt(covered.center());
    ASSERT_NE(atCentre, nullptr);
    EXPECT_TRUE(atCentre == remote || remote->isAncestorOf(atCentre))
        << atCentre->metaObject()->className();

    // What the window shows there is the same with the zoom buttons gone.
    const QImage withZoom = test_support::renderWidget(window.get());
    zoom->hide();
    const QImage withoutZoom = test_support::renderWidget(window.get());
    zoom->show();
    // The rendered images have two pixels for each logical one, so position and size are both
    // doubled: (10, 20) sized 30 × 40 is read at (20, 40) sized 60 × 80.
    const QRect scaled(covered.topLeft() * 2, covered.size() * 2);
    EXPECT_EQ(withZoom.copy(scaled), withoutZoom.copy(scaled));
}

// At 1280 × 800 the flow view is 937 × 668: its upper pane takes 0.35 × 668 = 233.8, shown as
// 234 rows; the handle, the gap and the heading bring the panel's top to 283, and the panel takes
// the remaining 385 rows down to the view's bottom. The overlay stands on the flow view.
TEST_F(PresentationPageTest, TheFlowPanelIsMeasuredIntoTheOverlay) {
    openLoaded({1280, 800});
    tapOnMap(sectionId);
    // The panel is measured some time after the node is taught, so the rectangle may not be there
    // yet.
    ASSERT_TRUE(test_support::waitUntil([&] { return page->blockedRect().has_value(); }));
    ASSERT_EQ(page->flowView()->size(), QSize(937, 668));
    EXPECT_EQ(*page->blockedRect(), QRect(0, 283, 937, 385));
    QWidget *panel = page->flowView()->flowPanel();
    // The same top-left corner found by a second route, which shows that the blocked rectangle is
    // in the overlay's coordinates.
    EXPECT_EQ(panel->mapTo(page->overlay(), QPoint(0, 0)), QPoint(0, 283));
}

TEST_F(PresentationPageTest, LeavingEndsFullScreenAndTheSession) {
    openLoaded();
    clickAt(page->landscapeToggle());
    EXPECT_TRUE(shown().isLandscape());
    // The order counts: the orientations are asked for before the immersive mode.
    EXPECT_EQ(platform->calls, (QStringList{QStringLiteral("landscapeLeft+landscapeRight"),
                                            QStringLiteral("immersive")}));
    // The recording platform hands the mode to the desktop one, which is why the window really
    // changes state here.
    EXPECT_TRUE(window->windowState() & Qt::WindowFullScreen);
    EXPECT_EQ(page->landscapeToggle()->iconKind(), ui::IconKind::screenLockRotation);

    // Just the page is deleted, so the window is still there to be examined. The page leaves its
    // parent's list of children as it dies, and the window will not delete it again.
    delete page;
    page = nullptr;
    test_support::drainEvents();
    // The first two entries belong to entering landscape; what follows must undo them in the same
    // order.
    EXPECT_EQ(platform->calls.mid(2), (QStringList{QStringLiteral("portraitUp+portraitDown"),
                                                   QStringLiteral("edgeToEdge")}));
    EXPECT_FALSE(window->windowState() & Qt::WindowFullScreen);
    // No one watches the session any more: the next visit starts afresh.
    EXPECT_FALSE(
        root->holds(presentation_state::presentationProvider(presentation_test::spectrumId)));
}

TEST_F(PresentationPageTest, AFailedFetchOfProblemsToastsAndKeepsTheNode) {
    // Set before the page opens, so the first fetch of problems already fails. Teaching the
    // section does not depend on it.
    server.replyAlways("problem", "getOwnedProblemContents", {.status = 500, .body = "{}"});
    openLoaded();
    tapOnMap(sectionId);
    auto *view = page->sidebar()->mapView();
    // tapOnMap() cannot be used for this node: it waits for the node to become current, which must
    // not happen here.
    clickAt(view, view->chipRectInView(view->rowOf(freshId)).center().toPoint());
    ASSERT_TRUE(test_support::waitUntil([&] { return calls("getOwnedProblemContents") == 1; }));
    auto *layer = ui::ToastLayer::of(page);
    ASSERT_NE(layer, nullptr);
    // The toast is shown after the failed reply has been handled, later than the request the
    // server has counted.
    ASSERT_TRUE(test_support::waitUntil([&] { return !layer->toasts().isEmpty(); }));
    // The failed choice leaves the section taught and does not fall back to the map.
    EXPECT_EQ(shown().currentNode()->id, sectionId);
}

// The section's introduction and a problem's statement holding every embed the authoring
// writes, as the page teaches them: each through a builder of its own, never as "[embed]"; the
// reference as the chip of its node, the flow block as its mark (the flow has a column of its
// own beside).
TEST_F(PresentationPageTest, EveryEmbedOfAStatementShowsAsItselfNeverAsAnUnknownEmbed) {
    auto spectrum = presentation_test::editSpectrum();
    auto &nodes = spectrum->spectrum->nodes;
    nodes[0]->introBody =
        test_support::EveryEmbedStatement{.referencedId = filledId,
                                          .referencedTitle = QStringLiteral("子题型"),
                                          .scopeKind = protocol::SolutionFlowScopeKind::section,
                                          .scopeRefId = presentation_test::idText(sectionId)}
            .json();
    // The problem's statement refers back to the section, so each of the two documents names a
    // node that exists on the map.
    nodes[2]->problems[0]->content->content =
        test_support::EveryEmbedStatement{
            .referencedId = sectionId,
            .referencedTitle = QStringLiteral("子题型"),
            .scopeKind = protocol::SolutionFlowScopeKind::problem,
            .scopeRefId = presentation_test::idText(presentation_test::contentB)}
            .json();
    server.replyAlways("spectrum", "findEditSpectrumNodes",
                       {.body = app_test::jsonText(spectrum->toJson())});
    // A signed-in author, whose to-do marks the page shows.
    server.replyAlways("todoType", "getTodoTypes", {.body = "[]"});
    auto author = std::make_shared<protocol::User>();
    author->id = presentation_test::owner;
    author->authorId = presentation_test::owner;
    // The fixture's default scope has no signed-in user. It is disposed and replaced before the
    // page opens, and TearDown() then disposes the new one.
    scope->dispose();
    scope = pageScope({app::userStateProvider.overrideWith(
        [author] { return std::make_shared<SignedIn>(author); })});
    openLoaded();
    // Looks the view up on each call, since teaching another node or opening the stem can change
    // what the flow view shows. Null means there is no editor, and the assertion below then prints
    // the failure text.
    const auto shownEditor = [&]() -> QWidget * {
        const auto *quill = page->flowView()->quillView();
        return quill ? quill->editor() : nullptr;
    };
    struct Row {
        const char *view;
        std::function<QWidget *()> open;
    };
    const Row rows[] = {
        {"the section's introduction",
         [&] {
             tapOnMap(sectionId);
             return shownEditor();
         }},
        {"a problem's statement, shown",
         [&] {
             tapOnMap(filledId);
             // The problem's statement is reached through the stem toggle; the section's
             // introduction needs no such click.
             clickAt(page->flowView()->stemToggle());
             return shownEditor();
         }},
    };
    // The rows share one page and run in order, the second starting from the section that the
    // first has taught.
    for (const Row &row : rows) {
        SCOPED_TRACE(row.view);
        QWidget *shown = row.open();
        ASSERT_NE(shown, nullptr)
            << (page->flowView()->quillView()
                    ? page->flowView()->quillView()->failureText().toStdString()
                    : std::string("no content view"));
        test_support::drainEvents();
        // Joined without a separator, so that a text painted in several runs is still found as
        // one.
        const QString painted = test_support::paintedTexts(shown).join(QString());
        EXPECT_TRUE(painted.contains(test_support::everyEmbedStatementText))
            << painted.toStdString();
        EXPECT_TRUE(painted.contains(QStringLiteral("子题型"))) << painted.toStdString();
        // The placeholder would mean that some embed had no builder of its own.
        EXPECT_FALSE(painted.contains(QStringLiteral("[embed]"))) << painted.toStdString();
    }
}

// The section's introduction names its child and a node elsewhere: the child's chip drills down
// (the stack grows and offers the way back), the other chip starts a new stack.
TEST_F(PresentationPageTest, ChipsOfAChildDrillDownAndOthersSelect) {
    auto spectrum = presentation_test::editSpectrum();
    auto &nodes = spectrum->spectrum->nodes;
    const auto chip = [](const QUuid &id, const char *title) {
        // The node is JSON inside JSON: its id and title are dumped to a string, that string
        // becomes the "nodes" field of a second object, and this is dumped again as the value of
        // "custom". Leaving out either dump would change the shape of the embed.
        const std::string payload = nlohmann::ordered_json{
            {"id", id.toString(QUuid::WithoutBraces).toStdString()},
            {"title", title}}.dump();
        return nlohmann::ordered_json{
            {"insert", {{"custom", nlohmann::ordered_json{{"nodes", payload}}.dump()}}}};
    };
    nlohmann::ordered_json intro = nlohmann::ordered_json::array();
    intro.push_back(chip(filledId, "子节点"));
    // The closing newline ends the line that the chip stands on, as a rich-text document must end
    // with one.
    intro.push_back({{"insert", "\n"}});
    nodes[0]->introBody = QString::fromStdString(intro.dump());
    nlohmann::ordered_json back = nlohmann::ordered_json::array();
    back.push_back(chip(sectionId, "根"));
    back.push_back({{"insert", "\n"}});
    // The problem node's stem points back at the root, which is no child of it.
    nodes[2]->problems[0]->content->content = QString::fromStdString(back.dump());
    server.replyAlways("spectrum", "findEditSpectrumNodes",
                       {.body = app_test::jsonText(spectrum->toJson())});
    openLoaded();
    tapOnMap(sectionId);
    // Searches again on each call, because the chips change with the node and an earlier pointer
    // may be dead.
    const auto chips = [&] {
        return page->flowView()->findChildren<ui::Button *>(QStringLiteral("presentationNodeChip"));
    };
    ASSERT_EQ(chips().size(), 1);
    clickAt(chips()[0]);
    ASSERT_TRUE(test_support::waitUntil(
        [&] { return shown().currentNode() && shown().currentNode()->id == filledId; }));
    // The child is put on top of its parent, and a stack deeper than one is what gives the return
    // button its place.
    EXPECT_EQ(shown().nodeStack(), (QList<QUuid>{sectionId, filledId}));
    test_support::drainEvents();
    ASSERT_NE(page->flowView()->returnButton(), nullptr);

    // The chip back to the root is in the problem's stem, so the stem has to be opened before it
    // can be found.
    clickAt(page->flowView()->stemToggle());
    ASSERT_EQ(chips().size(), 1);
    clickAt(chips()[0]);
    ASSERT_TRUE(test_support::waitUntil(
        [&] { return shown().currentNode() && shown().currentNode()->id == sectionId; }));
    // The root is no child of the problem node, so the stack starts again with the root alone
    // instead of growing to three, and the return button goes.
    EXPECT_EQ(shown().nodeStack(), QList<QUuid>{sectionId});
    test_support::drainEvents();
    EXPECT_EQ(page->flowView()->returnButton(), nullptr);
}

}  // namespace
