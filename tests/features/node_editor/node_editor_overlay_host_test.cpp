// The overlay host over a real scrolling page of three problems (offscreen): the handle when
// the inline toolbar scrolls away, the drawer serving the focused stem, the docked child block
// and its bands, the drawer closing when the toolbar comes back, rebuild requests during a
// build, the measured height, the host's scope; the detached toolbar's geometry as a table and
// on screen; and the workspace page's top tools.

#include "features/node_editor/overlay/node_editor_detached_toolbar.h"
#include "features/node_editor/overlay/node_editor_overlay_host.h"
#include "features/node_editor/overlay/node_editor_top_tools.h"
#include "lib/ui/overlays.h"
#include "lib/ui/theme.h"
#include "overlay_problems_page.h"
#include "protocol/features/spectrum/general/general.h"
#include "services/core/core_providers.h"
#include "shared/authoring/model/mindmap_editor_config.h"
#include "shared/authoring/workflow/workflow_mark_controls.h"
#include "support/drain_events.h"
#include "support/fake_clock.h"
#include "support/temp_dir_fixture.h"

#include <QDir>
#include <QImage>
#include <QLabel>
#include <QTest>
#include <QVariantAnimation>

#include <gtest/gtest.h>

namespace {

using node_editor::DetachedToolbarGeometry;
using node_editor::DetachedToolbarInputs;
using node_editor::NodeEditorOverlayHost;
using overlay_test::ProblemsPage;

class OverlayHostTest : public test_support::TempDirTest {
protected:
    void SetUp() override {
        test_support::TempDirTest::SetUp();
        root = state::Container::root({app::clockProvider.overrideWithValue(&clock)});
    }
    void TearDown() override {
        window.reset();
        test_support::drainEvents();
        root->dispose();
        test_support::TempDirTest::TearDown();
    }

    void showHost(bool withBuilder = true, bool enabled = true) {
        window = std::make_unique<QWidget>();
        state::Container::attach(window.get(), root);
        (new ui::ThemeHost(window.get()))
            ->setTheme(ui::themeFor(ui::PaletteName::zinc, ui::Brightness::light), false);
        auto *column = new QVBoxLayout(window.get());
        column->setContentsMargins(0, 40, 0, 0);  // the host sits under a header
        host = new NodeEditorOverlayHost(nullptr, {.enabled = enabled, .container = root});
        column->addWidget(host);
        node_editor::NodeEditorSecondaryOverlayBuilder builder;
        if (withBuilder)
            builder = std::make_shared<const std::function<QWidget *(QWidget *)>>(
                [](QWidget *parent) -> QWidget * {
                    auto *docked = new QLabel(QStringLiteral("停靠的子节点"), parent);
                    docked->setObjectName(QStringLiteral("dockedChildren"));
                    return docked;
                });
        page = new ProblemsPage(host->bridge(), host->scope(), builder);
        host->setChild(page);
        window->resize(520, 560);
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        test_support::drainEvents();
        page->report();
        test_support::drainEvents();
    }

    void scrollTo(int offset) {
        page->verticalScrollBar()->setValue(offset);
        test_support::drainEvents();
    }
    // The offset at which the inline toolbar's bottom has just passed the viewport's top.
    int toolbarGoneOffset() const {
        const QWidget *toolbar = page->inlineToolbar();
        return toolbar->mapTo(page->widget(), QPoint(0, toolbar->height())).y() + 1;
    }
    // The line the detached toolbar hangs under: the page's top, above its viewport's while the
    // handle's band stands between them.
    int pageTopInHost() const { return page->mapTo(host, QPoint(0, 0)).y(); }
    QRect viewportInHost() const {
        return QRect(page->viewport()->mapTo(host, QPoint(0, 0)), page->viewport()->size());
    }
    node_editor::NodeEditorDetachedToolbar *detached() const { return host->detachedToolbar(); }
    QWidget *handle() const { return detached()->handle(); }
    int handleTopInHost() const { return handle()->mapTo(host, QPoint(0, 0)).y(); }
    void finishAnimations() { test_support::finishAnimations(window.get()); }
    // Runs the drawer to the end it is heading for (a closing drawer ends at 0).
    void finishDrawer() {
        test_support::drainEvents();
        QVariantAnimation *drawer = host->drawerAnimation();
        if (drawer->state() == QAbstractAnimation::Running)
            drawer->setCurrentTime(
                drawer->direction() == QAbstractAnimation::Backward ? 0 : drawer->duration());
        test_support::drainEvents();
    }

    test_support::FakeClock clock;
    std::shared_ptr<state::Container> root;
    std::unique_ptr<QWidget> window;
    NodeEditorOverlayHost *host = nullptr;
    ProblemsPage *page = nullptr;
};

TEST_F(OverlayHostTest, ScrollingPastTheToolbarShowsTheHandleAndTheDrawerServesTheFocusedStem) {
    showHost();
    page->focusStem(1);
    test_support::drainEvents();
    EXPECT_EQ(host->metrics().reveal, 0);
    EXPECT_FALSE(detached()->isVisible()) << "the inline toolbar is in sight";
    EXPECT_EQ(host->resolvedBinding().binding->controller.data(), page->controller(1));

    scrollTo(toolbarGoneOffset());
    EXPECT_EQ(host->metrics().reveal, 1);
    EXPECT_EQ(host->metrics().overlayTop, pageTopInHost());
    ASSERT_TRUE(handle()->isVisible());
    EXPECT_EQ(handleTopInHost(), pageTopInHost()) << "the handle hangs under the page's top";
    EXPECT_EQ(detached()->handle()->tooltip()->text(), QStringLiteral("展开编辑工具栏与引用区"));
    EXPECT_TRUE(host->hasMeasuredToolbar()) << "the surface was measured offstage";
    EXPECT_EQ(host->measuredToolbarHeight(), detached()->surface()->height());
    // The drawer is shut: the surface waits above the line, out of sight.
    EXPECT_LE(detached()->surface()->mapTo(host, QPoint(0, detached()->surface()->height())).y(),
              pageTopInHost());

    QTest::mouseClick(handle(), Qt::LeftButton);
    EXPECT_EQ(host->drawerAnimation()->state(), QAbstractAnimation::Running);
    finishAnimations();
    EXPECT_EQ(host->drawerValue(), 1.0);
    ASSERT_NE(detached()->toolbar(), nullptr);
    EXPECT_EQ(detached()->toolbar()->controller(), page->controller(1)) << "the focused stem";
    EXPECT_EQ(detached()->surface()->mapTo(host, QPoint(0, 0)).y(), pageTopInHost());
    EXPECT_EQ(detached()->handle()->tooltip()->text(), QStringLiteral("收起编辑工具栏"));

    // Another stem takes focus: the floating toolbar follows it.
    page->focusStem(2);
    test_support::drainEvents();
    EXPECT_EQ(detached()->toolbar()->controller(), page->controller(2));

    // The inline toolbar back in sight: the drawer closes by itself.
    scrollTo(0);
    EXPECT_EQ(host->metrics().reveal, 0);
    EXPECT_EQ(host->drawerAnimation()->direction(), QAbstractAnimation::Backward);
    finishDrawer();
    EXPECT_EQ(host->drawerValue(), 0.0);
    EXPECT_FALSE(detached()->isVisible());
    EXPECT_FALSE(host->hysteresis().collapsingOnReattach);
}

// While the handle hangs under the page's top it takes a band there that the page keeps out of
// its viewport: nothing of the page ever lies under it, whatever is scrolled to the top, and the
// page stands still in the window as the band comes and goes.
TEST_F(OverlayHostTest, TheHandleTakesABandOutOfThePagesViewportAndThePageStandsStill) {
    showHost();
    page->focusStem(1);
    test_support::drainEvents();
    const QWidget *stem = page->widget()->findChildren<rich_text::Editor *>().value(2);
    ASSERT_NE(stem, nullptr);
    const auto stemTop = [&] { return stem->mapTo(window.get(), QPoint(0, 0)).y(); };
    const auto handleOverPage = [&] {
        return QRect(handle()->mapTo(host, QPoint(0, 0)), handle()->size())
            .intersects(viewportInHost());
    };
    // Turns of the wheel by `pixels`: the page moves by as much, band or no band.
    const auto wheelBy = [&](int pixels) {
        const int at = stemTop();
        scrollTo(page->verticalScrollBar()->value() + pixels);
        EXPECT_EQ(stemTop(), at - pixels) << "at " << page->verticalScrollBar()->value();
    };
    EXPECT_EQ(viewportInHost().top(), pageTopInHost()) << "no band while no handle shows";

    scrollTo(toolbarGoneOffset() - 3);
    ASSERT_FALSE(detached()->isVisible());
    while (!detached()->isVisible())
        ASSERT_NO_FATAL_FAILURE(wheelBy(1));
    ASSERT_TRUE(handle()->isVisible());
    const QRect tab(handle()->mapTo(host, QPoint(0, 0)), handle()->size());
    EXPECT_EQ(tab.top(), pageTopInHost());
    EXPECT_EQ(viewportInHost().top(),
              tab.bottom() + 1 + node_editor::NodeEditorDetachedToolbar::handleBandGap);
    EXPECT_FALSE(handleOverPage()) << "the handle over the page's content";

    // Down to the end: wherever the page stands, nothing of it is under the handle.
    while (page->verticalScrollBar()->value() + 97 <= page->verticalScrollBar()->maximum()) {
        ASSERT_NO_FATAL_FAILURE(wheelBy(97));
        ASSERT_TRUE(handle()->isVisible());
        EXPECT_FALSE(handleOverPage()) << "at " << page->verticalScrollBar()->value();
    }
    // Back up: the band goes with the handle.
    while (page->verticalScrollBar()->value() >= 7)
        ASSERT_NO_FATAL_FAILURE(wheelBy(-7));
    EXPECT_EQ(host->metrics().reveal, 0);
    EXPECT_EQ(viewportInHost().top(), pageTopInHost()) << "the band goes with the handle";
}

// The handle is a tab of its own, not an arrow alone over whatever the page scrolls under it:
// beyond its arrow it paints a ground and a border, in the light theme and the dark.
TEST_F(OverlayHostTest, TheHandleHangsAsATabNotALoneArrow) {
    for (const auto brightness : {ui::Brightness::light, ui::Brightness::dark}) {
        SCOPED_TRACE(brightness == ui::Brightness::dark ? "dark" : "light");
        showHost();
        ui::ThemeHost::of(window.get())
            ->setTheme(ui::themeFor(ui::PaletteName::zinc, brightness), false);
        page->focusStem(1);
        test_support::drainEvents();
        scrollTo(toolbarGoneOffset());
        ASSERT_TRUE(handle()->isVisible());
        finishAnimations();
        ASSERT_EQ(detached()->handleOpacity(), 1.0);
        const auto shot = [&] {
            QImage image(window->size() * 2, QImage::Format_ARGB32_Premultiplied);
            image.setDevicePixelRatio(2);
            image.fill(Qt::transparent);
            window->render(&image);
            return image;
        };
        const QImage with = shot();
        handle()->hide();
        const QImage without = shot();
        handle()->show();
        // What the handle paints outside the square its arrow stands in.
        const QRect box(handle()->mapTo(window.get(), QPoint()), handle()->size());
        const int side = ui::metrics::iconSize;
        const QRect arrow(box.center() - QPoint(side / 2, side / 2), QSize(side, side));
        int painted = 0;
        int outside = 0;
        for (int y = box.top() * 2; y < (box.bottom() + 1) * 2; ++y)
            for (int x = box.left() * 2; x < (box.right() + 1) * 2; ++x) {
                if (arrow.contains(QPoint(x / 2, y / 2)))
                    continue;
                ++outside;
                painted += with.pixel(x, y) != without.pixel(x, y);
            }
        ASSERT_GT(outside, 0);
        EXPECT_GT(painted, outside * 3 / 4)
            << "the handle leaves " << outside - painted << " of " << outside
            << " pixels around its arrow as the page shows them";
        if (brightness == ui::Brightness::dark) {
            const QString folder = QStringLiteral(GALLERY_DIR);
            ASSERT_TRUE(QDir().mkpath(folder));
            const QRect around = box.adjusted(-60, -20, 60, 40).intersected(window->rect());
            ASSERT_TRUE(with.copy(QRect(around.topLeft() * 2, around.size() * 2))
                            .save(QStringLiteral("%1/zinc-dark-node_editor_overlay_handle-tab.png")
                                      .arg(folder)));
        }
        window.reset();
        test_support::drainEvents();
    }
}

TEST_F(OverlayHostTest, TheChildBlockDocksUnderTheOpenDrawerAndFollowsTheScrollFromItsAnchor) {
    showHost();
    page->focusStem(0);
    scrollTo(toolbarGoneOffset());
    host->toggleDrawer();
    finishAnimations();
    ASSERT_EQ(host->drawerValue(), 1.0);

    const double toolbarHeight = host->metrics().toolbarHeight;
    EXPECT_EQ(toolbarHeight, page->inlineToolbar()->height());
    // Offsets from the line the toolbar hangs under: the viewport starts the handle's band lower.
    const int blockTop =
        page->childBlock()->mapTo(page->widget(), QPoint(0, 0)).y() + page->topInset();
    ASSERT_GT(page->topInset(), 0);
    // Its top 2 px under the toolbar's height below the line: docked.
    scrollTo(blockTop - int(toolbarHeight) - 2);
    EXPECT_TRUE(host->metrics().secondaryActive);
    EXPECT_TRUE(page->docked()) << "the bridge told the page after the frame";
    ASSERT_NE(detached()->dockedPanel(), nullptr);
    EXPECT_TRUE(detached()->dockedPanel()->isVisible());
    EXPECT_NE(detached()->dockedPanel()->findChild<QLabel *>(QStringLiteral("dockedChildren")),
              nullptr);
    EXPECT_EQ(detached()->dockedOpacity(), 1.0);
    const auto docked = host->bridge()->sessionById(page->sessionId());
    EXPECT_FALSE(docked->rawMeasuredSecondaryRect) << "not laid out in the page while docked";
    ASSERT_TRUE(docked->secondaryBlockRect);

    // Back by 9 px: the anchored block is at +11, still docked; by one more pixel: +12, undocked.
    scrollTo(blockTop - int(toolbarHeight) - 11);
    EXPECT_TRUE(host->metrics().secondaryActive);
    EXPECT_TRUE(page->docked());
    scrollTo(blockTop - int(toolbarHeight) - 12);
    EXPECT_FALSE(host->metrics().secondaryActive);
    EXPECT_FALSE(page->docked());
    // An undocked block is neither seen nor touched.
    EXPECT_TRUE(detached()->dockedPanel()->testAttribute(Qt::WA_TransparentForMouseEvents));
    EXPECT_EQ(detached()->dockedOpacity(), 0.0);
}

TEST_F(OverlayHostTest, NotificationsDuringABuildComeBackAsAQueuedTick) {
    showHost();
    scrollTo(30);
    // Outside a build a notification bumps the tick at once.
    int tick = host->rebuildTick();
    page->report();
    EXPECT_EQ(host->rebuildTick(), tick) << "an unchanged report notifies nobody";
    page->verticalScrollBar()->setValue(60);
    EXPECT_EQ(host->rebuildTick(), tick + 1);

    // The build writes the resolved layout back and notifies the views; the host has read that
    // layout already, so its own write builds nothing again.
    tick = host->rebuildTick();
    host->build();
    const QString session = page->sessionId();
    EXPECT_EQ(host->bridge()->sessionById(session)->primaryToolbarRect,
              host->bridge()->sessionById(session)->rawPrimaryToolbarRect);
    test_support::drainEvents();
    EXPECT_EQ(host->rebuildTick(), tick);

    // A view writing in answer during a build is heard, as a tick that waits for the frame.
    page->verticalScrollBar()->setValue(90);
    test_support::drainEvents();
    page->verticalScrollBar()->setValue(120);
    auto *bridge = host->bridge();
    const bool docked = bridge->sessionById(session)->secondaryDocked;
    auto answer = std::make_shared<QMetaObject::Connection>();
    *answer = QObject::connect(bridge, &node_editor::NodeEditorOverlayBridge::changed, [=] {
        QObject::disconnect(*answer);
        bridge->updateSecondaryDocked(session, !docked);
    });
    tick = host->rebuildTick();
    host->build();
    EXPECT_FALSE(*answer) << "the build notified the views";
    EXPECT_EQ(host->rebuildTick(), tick);
    test_support::drainEvents();
    EXPECT_GT(host->rebuildTick(), tick);
}

TEST_F(OverlayHostTest, MeasuredHeightsCloserThanHalfAPixelAreIgnored) {
    showHost(true, false);  // no detached toolbar reporting its own heights
    EXPECT_FALSE(host->hasMeasuredToolbar());
    EXPECT_EQ(host->measuredToolbarHeight(), 110.0);
    struct Row {
        double measured;
        double stored;
    };
    for (const Row row :
         {Row{80.0, 80.0}, Row{80.3, 80.0}, Row{79.6, 80.0}, Row{80.6, 80.6}, Row{80.1, 80.1}}) {
        host->handleDetachedToolbarHeightMeasured(row.measured);
        test_support::drainEvents();
        EXPECT_TRUE(host->hasMeasuredToolbar());
        EXPECT_DOUBLE_EQ(host->measuredToolbarHeight(), row.stored) << row.measured;
    }
    EXPECT_EQ(host->detachedToolbar(), nullptr);
}

TEST_F(OverlayHostTest, TheHostPublishesItsBridgeAndFlagsAndTakesTheBridgeAlong) {
    showHost();
    const auto scope = host->scope();
    QPointer<node_editor::NodeEditorOverlayBridge> bridge =
        scope->read(node_editor::nodeEditorOverlayBridgeProvider);
    EXPECT_EQ(bridge.data(), host->bridge());
    EXPECT_TRUE(
        scope->read(node_editor::nodeEditorOverlayFeatureFlagsProvider).detachedToolbarEnabled);
    EXPECT_FALSE(
        scope->read(node_editor::nodeEditorOverlayFeatureFlagsProvider).secondaryOverlayEnabled);
    // Outside the host: no bridge, both flags off.
    EXPECT_TRUE(root->read(node_editor::nodeEditorOverlayBridgeProvider).isNull());
    EXPECT_EQ(root->read(node_editor::nodeEditorOverlayFeatureFlagsProvider),
              node_editor::NodeEditorOverlayFeatureFlags{});

    // Work queued for after the frame finds the host gone and does nothing.
    host->handleDetachedToolbarHeightMeasured(64);
    host->requestRebuildSafely();
    delete host;
    EXPECT_TRUE(bridge.isNull());
    test_support::drainEvents();
}

TEST_F(OverlayHostTest, AHostBuiltBeforeItHasAParentTakesItsScopeWhenPlaced) {
    window = std::make_unique<QWidget>();
    state::Container::attach(window.get(), root);
    auto *child = new QWidget();
    auto *placed = new NodeEditorOverlayHost(child, {.enabled = true});
    EXPECT_THROW(placed->scope(), state::StateError);
    auto *column = new QVBoxLayout(window.get());
    column->addWidget(placed);
    ASSERT_NO_THROW(placed->scope());
    EXPECT_EQ(state::Container::of(child), placed->scope());
    EXPECT_EQ(placed->child(), child);
}

// ---- Detached toolbar geometry --------------------------------------------------------------

class DetachedToolbarTest : public OverlayHostTest {
protected:
    DetachedToolbarInputs inputs(double reveal, double progress, bool measured = true) {
        DetachedToolbarInputs made;
        made.binding = {session, tools::AppFocusScope::contentEditor, binding};
        made.metrics = {.overlayTop = 40, .reveal = reveal, .toolbarHeight = 110};
        made.drawerProgress = progress;
        made.drawerVisible = progress > 0.001;
        made.hasMeasuredToolbar = measured;
        made.measuredToolbarHeight = 100;
        made.onToolbarHeightMeasured = [this](double height) { measurements.push_back(height); };
        return made;
    }

    rich_text::Controller controller;
    node_editor::NodeEditorRichBindingRef binding =
        std::make_shared<const node_editor::NodeEditorRichBinding>(
            node_editor::NodeEditorRichBinding{&controller, nullptr, {}, {}});
    std::shared_ptr<const node_editor::NodeEditorOverlaySessionState> session =
        std::make_shared<const node_editor::NodeEditorOverlaySessionState>(
            node_editor::NodeEditorOverlaySessionState::create(QStringLiteral("s")));
    std::vector<double> measurements;
};

TEST_F(DetachedToolbarTest, GeometryByRevealProgressMeasurementAndDock) {
    // Hidden whatever the drawer does while the inline toolbar is in sight, or with no binding.
    for (const double progress : {0.0, 0.5, 1.0})
        EXPECT_FALSE(node_editor::layoutDetachedToolbar(inputs(0, progress)).shown);
    DetachedToolbarInputs unbound = inputs(1, 1);
    unbound.binding = {};
    EXPECT_FALSE(node_editor::layoutDetachedToolbar(unbound).shown);

    // First reveal: unmeasured, drawer shut: only the handle, at the overlay top.
    DetachedToolbarGeometry g = node_editor::layoutDetachedToolbar(inputs(1, 0, false));
    EXPECT_TRUE(g.shown);
    EXPECT_TRUE(g.offstage);
    EXPECT_EQ(g.height, 110) << "the metrics' height until measured";
    EXPECT_EQ(g.handleTop, 0);
    EXPECT_EQ(g.handleOpacity, 1);

    // Half open with a 100 px surface.
    g = node_editor::layoutDetachedToolbar(inputs(1, 0.5));
    EXPECT_FALSE(g.offstage);
    EXPECT_EQ(g.surfaceTop, -50);
    EXPECT_EQ(g.secondaryTop, 50);
    EXPECT_TRUE(g.expanded);
    EXPECT_DOUBLE_EQ(g.lateProgress, node_editor::overlayEaseInOut((0.5 - 0.38) / 0.62));
    EXPECT_NEAR((0.5 - 0.38) / 0.62, 0.1935, 1e-4);
    EXPECT_EQ(node_editor::layoutDetachedToolbar(inputs(1, 0.49)).expanded, false);

    // Fully open, a docked 60 px block: the handle under it.
    DetachedToolbarInputs dock = inputs(1, 1);
    dock.metrics.secondaryActive = true;
    dock.metrics.secondaryRectLocal = QRectF(0, 300, 400, 60);
    auto withBuilder = std::make_shared<node_editor::NodeEditorOverlaySessionState>(*session);
    withBuilder->secondaryOverlayBuilder =
        std::make_shared<const std::function<QWidget *(QWidget *)>>(
            [](QWidget *parent) -> QWidget * { return new QLabel(QStringLiteral("子"), parent); });
    dock.binding.session = withBuilder;
    g = node_editor::layoutDetachedToolbar(dock);
    EXPECT_TRUE(g.dockSecondary);
    EXPECT_TRUE(g.handleBelowSecondary);
    EXPECT_EQ(g.handleTop, 100 + 60 + 8);
    EXPECT_EQ(g.secondaryOpacity, 1);
    EXPECT_EQ(g.secondaryLift, 0);

    // No builder: never a docked panel.
    dock.binding.session = session;
    g = node_editor::layoutDetachedToolbar(dock);
    EXPECT_FALSE(g.showSecondary);
    EXPECT_FALSE(g.dockSecondary);
    EXPECT_EQ(g.handleTop, 100) << "under the surface";
}

TEST_F(DetachedToolbarTest, OnScreenTheSurfaceIsMeasuredOffstageAndTheHandleHangsUnderTheLine) {
    window = std::make_unique<QWidget>();
    state::Container::attach(window.get(), root);
    window->resize(480, 400);
    auto *toolbar = new node_editor::NodeEditorDetachedToolbar(window.get());
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));

    toolbar->setInputs(inputs(0, 1));
    EXPECT_FALSE(toolbar->isVisible());

    toolbar->setInputs(inputs(1, 0, false));
    test_support::drainEvents();
    ASSERT_TRUE(toolbar->isVisible());
    EXPECT_EQ(toolbar->surface()->mapTo(window.get(), QPoint(0, 0)).y(), -10000);
    EXPECT_TRUE(toolbar->surface()->testAttribute(Qt::WA_TransparentForMouseEvents));
    EXPECT_EQ(toolbar->handle()->mapTo(window.get(), QPoint(0, 0)).y(), 40);
    EXPECT_NEAR(toolbar->handle()->geometry().center().x(), toolbar->width() / 2, 1);
    ASSERT_FALSE(measurements.empty());
    EXPECT_EQ(measurements.back(), toolbar->surface()->height());
    EXPECT_GT(toolbar->surface()->height(), 30);
    EXPECT_EQ(toolbar->toolbar()->controller(), &controller);

    // Half open: the surface half above the line; the handle under the surface, and only the
    // visible parts take the pointer.
    toolbar->setInputs(inputs(1, 0.5));
    EXPECT_EQ(toolbar->surface()->mapTo(window.get(), QPoint(0, 0)).y(), 40 - 50);
    EXPECT_FALSE(toolbar->surface()->testAttribute(Qt::WA_TransparentForMouseEvents));
    EXPECT_EQ(toolbar->handle()->mapTo(window.get(), QPoint(0, 0)).y(), 40 + 50);
    EXPECT_EQ(toolbar->handle()->tooltip()->text(), QStringLiteral("收起编辑工具栏"));
    EXPECT_FALSE(toolbar->mask().contains(QPoint(4, toolbar->height() - 4)));
    EXPECT_TRUE(toolbar->mask().contains(toolbar->handle()->geometry().center()));
}

// ---- Top tools ------------------------------------------------------------------------------

class NodeEditorTopToolsTest : public OverlayHostTest {
protected:
    using NodeEditorTopTools = node_editor::NodeEditorTopTools;

    NodeEditorTopTools *show(const authoring::MindmapEditorConfig &config) {
        scope = root->child({authoring::mindmapEditorConfigProvider.overrideWithValue(&config)});
        window = std::make_unique<QWidget>();
        state::Container::attach(window.get(), scope);
        auto *column = new QVBoxLayout(window.get());
        auto node = std::make_shared<protocol::ServerNode>();
        node->id = QUuid::fromString(QStringLiteral("11111111-2222-4333-8444-555555555555"));
        node->title = QStringLiteral("二次函数的最值");
        node->kind = protocol::ServerNodeKind::problem;
        auto args = std::make_shared<node_editing::ContentInitArgs>();
        args->spectrumId = 7;
        args->node = node;
        title = std::make_shared<node_editing::TextListenable>(QStringLiteral("二次函数的最值"));
        auto *made = new node_editor::NodeEditorTopTools(
            {.spectrumId = 7,
             .previewArgs = args,
             .selectedNode = tools::WorkspaceSelectedNodeState{node, nullptr},
             .titleListenable = title});
        column->addWidget(made);
        column->addStretch(1);
        window->resize(480, 200);
        window->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        test_support::drainEvents();
        return made;
    }
    std::shared_ptr<state::Container> scope;
    std::shared_ptr<node_editing::TextListenable> title;
};

TEST_F(NodeEditorTopToolsTest, RemarkAndFlagOnlyWithNodeEditorToolsAndTheChipFollowsTheTitle) {
    NodeEditorTopTools *topTools = show(authoring::MindmapEditorConfig::errata);
    ASSERT_NE(topTools->chip(), nullptr);
    EXPECT_EQ(topTools->remarkField(), nullptr);
    EXPECT_EQ(topTools->flagButton(), nullptr);
    window.reset();
    test_support::drainEvents();

    topTools = show(authoring::MindmapEditorConfig::editable);
    ASSERT_NE(topTools->remarkField(), nullptr);
    ASSERT_NE(topTools->flagButton(), nullptr);
    EXPECT_EQ(topTools->remarkField()->objectName(),
              QStringLiteral("11111111-2222-4333-8444-555555555555"));
    EXPECT_TRUE(topTools->remarkField()->isVisible());
    EXPECT_EQ(topTools->flagButton()->tooltip()->text(), QStringLiteral("标记此节点（仅你可见）"));

    // A title typed in the page: the chip shows it at once.
    const QString typed = QStringLiteral("[{\"insert\":\"新的标题\\n\"}]");
    title->setValue(typed);
    ASSERT_NE(topTools->chip(), nullptr);
    EXPECT_EQ(topTools->chip()->args()->node->title, typed);
    EXPECT_EQ(topTools->chip()->args()->spectrumId, 7);
    EXPECT_TRUE(topTools->chip()->isVisibleTo(topTools));
}

}  // namespace
