// The overlay host's placement rules: the toolbar's detach band, the secondary block's dock
// bands with the drawer open and closed, the toolbar height, the resolved layouts with their
// synthetic anchors, and which rich editor the detached toolbar serves.

#include "features/node_editor/overlay/node_editor_overlay_binding.h"
#include "features/node_editor/overlay/node_editor_overlay_bridge.h"
#include "features/node_editor/overlay/node_editor_overlay_metrics.h"
#include "lib/rich_text/controller.h"
#include "lib/rich_text/editor/editor.h"
#include "overlay_session_ids.h"
#include "support/fake_clock.h"

#include <gtest/gtest.h>

#include <memory>
#include <span>
#include <vector>

namespace {

using node_editor::computeToolbarMetrics;
using node_editor::NodeEditorOverlaySessionState;
using node_editor::OverlayFrame;
using node_editor::ToolbarHysteresis;
using node_editor::ToolbarMetrics;
using node_editor::ToolbarMetricsInputs;
using tools::AppFocusScope;

using overlay_test::s;
using overlay_test::t;

// A laid-out host at the global origin: local and global coordinates agree.
OverlayFrame laidOut() {
    return {.originGlobal = QPointF(0, 0), .defaultTopGlobal = 0};
}

NodeEditorOverlaySessionState session(const QString &id, double viewportTop,
                                      std::optional<QRectF> primary,
                                      std::optional<QRectF> secondary = std::nullopt) {
    NodeEditorOverlaySessionState state = NodeEditorOverlaySessionState::create(id);
    state.viewportTopGlobal = viewportTop;
    state.primaryToolbarRect = primary;
    state.secondaryBlockRect = secondary;
    return state;
}

// A toolbar of the given height whose bottom is at `bottom`.
QRectF toolbarEndingAt(double bottom, double height = 40) {
    return {10, bottom - height, 300, height};
}

TEST(OverlayToolbarMetrics, TheToolbarDetachesAtTheTopLineAndReattachesOneHeightLower) {
    // Overlay top 100, a 40 px inline toolbar.
    struct Row {
        double bottom;
        bool drawerVisible;
        double reveal;
        const char *why;
    };
    const Row rows[] = {
        {150, false, 0, "in sight"},
        {100.5, false, 0, "still below the line"},
        {100, false, 1, "its bottom on the overlay top detaches it"},
        {60, false, 1, "scrolled further"},
        {120, false, 1, "back by less than a toolbar height"},
        {139.9, false, 1, "still short of one height"},
        {140, true, 0, "one toolbar height back: re-attached"},
        {120, false, 0, "inside the band again, from attached: stays attached"},
        {99, true, 1, "past the line again"},
    };
    ToolbarHysteresis cells;
    for (const Row &row : rows) {
        SCOPED_TRACE(row.why);
        const auto state = session(s, 100, toolbarEndingAt(row.bottom));
        const ToolbarMetrics metrics = computeToolbarMetrics(
            {.session = &state, .frame = laidOut(), .drawerVisible = row.drawerVisible}, cells);
        EXPECT_EQ(metrics.reveal, row.reveal);
        EXPECT_EQ(metrics.overlayTop, 100);
        EXPECT_EQ(metrics.toolbarHeight, 40);
    }

    // While the drawer closes because the toolbar came back, the toolbar stays attached even
    // past the line; once the drawer is shut the band works again.
    cells.collapsingOnReattach = true;
    const auto past = session(s, 100, toolbarEndingAt(90));
    EXPECT_EQ(
        computeToolbarMetrics({.session = &past, .frame = laidOut(), .drawerVisible = true}, cells)
            .reveal,
        0);
    cells.collapsingOnReattach = false;
    EXPECT_EQ(computeToolbarMetrics({.session = &past, .frame = laidOut()}, cells).reveal, 1);

    // No inline toolbar rectangle: attached.
    const auto none = session(s, 100, std::nullopt);
    EXPECT_EQ(computeToolbarMetrics({.session = &none, .frame = laidOut()}, cells).reveal, 0);
}

TEST(OverlayToolbarMetrics, TheSecondaryBlockDocksByTwoPixelsAndLeavesByTwelve) {
    // A 110 px toolbar (measured), overlay top 0, the inline toolbar far above: detached.
    struct Row {
        double edge;  // the block's top with the drawer open, its bottom with it closed
        bool active;
    };
    const Row open[] = {{130, false},  {113, false}, {112, true},  {121, true},
                        {121.9, true}, {122, false}, {113, false}, {112, true}};
    const Row closed[] = {{-1, false}, {-2, false},   {-2.1, true}, {11, true},
                          {12, true},  {12.1, false}, {0, false},   {-3, true}};
    for (const bool drawerVisible : {true, false}) {
        SCOPED_TRACE(drawerVisible ? "drawer open" : "drawer closed");
        ToolbarHysteresis cells;
        for (const Row &row :
             drawerVisible ? std::span<const Row>(open) : std::span<const Row>(closed)) {
            SCOPED_TRACE(row.edge);
            const QRectF block =
                drawerVisible ? QRectF(10, row.edge, 300, 60) : QRectF(10, row.edge - 60, 300, 60);
            auto state = session(s, 0, std::nullopt, block);
            const ToolbarMetrics metrics = computeToolbarMetrics({.session = &state,
                                                                  .frame = laidOut(),
                                                                  .drawerVisible = drawerVisible,
                                                                  .hasMeasuredToolbar = true,
                                                                  .measuredToolbarHeight = 110},
                                                                 cells);
            EXPECT_EQ(metrics.toolbarHeight, 110);
            EXPECT_EQ(metrics.secondaryActive, row.active);
            EXPECT_EQ(metrics.secondaryRectLocal, block);
        }
    }
}

TEST(OverlayToolbarMetrics, ASessionChangeRestartsBothBandsFromFalse) {
    ToolbarHysteresis cells;
    // Session s: detached, and its block docked with the drawer closed.
    const auto first = session(s, 100, toolbarEndingAt(90), QRectF(10, 0, 300, 60));
    ToolbarMetrics metrics = computeToolbarMetrics({.session = &first, .frame = laidOut()}, cells);
    ASSERT_EQ(metrics.reveal, 1);
    ASSERT_TRUE(metrics.secondaryActive);

    // Session t sits inside both bands: carried over, both would hold; restarted, neither does.
    const auto second = session(t, 100, toolbarEndingAt(120), QRectF(10, 45, 300, 60));
    metrics = computeToolbarMetrics({.session = &second, .frame = laidOut()}, cells);
    EXPECT_EQ(metrics.reveal, 0);
    EXPECT_FALSE(metrics.secondaryActive);
    EXPECT_EQ(cells.detachedSessionId, t);
    EXPECT_EQ(cells.dockSessionId, t);

    // Without a session the cells are left alone.
    cells.detached = true;
    metrics = computeToolbarMetrics({.frame = laidOut()}, cells);
    EXPECT_EQ(metrics.reveal, 0);
    EXPECT_EQ(metrics.toolbarHeight, 110);
    EXPECT_TRUE(cells.detached);
}

TEST(OverlayToolbarMetrics, AHostNotLaidOutConvertsNothingAndShowsNothing) {
    ToolbarHysteresis cells;
    const auto state = session(s, 100, toolbarEndingAt(90), QRectF(10, 0, 300, 60));
    const ToolbarMetrics metrics =
        computeToolbarMetrics({.session = &state, .frame = OverlayFrame{}}, cells);
    EXPECT_EQ(metrics.overlayTop, 0);
    EXPECT_EQ(metrics.reveal, 0);
    EXPECT_FALSE(metrics.secondaryRectLocal);
    EXPECT_FALSE(OverlayFrame{}.globalYToLocal(5));
    EXPECT_FALSE(laidOut().globalRectToLocal(std::nullopt));

    // A host placed at (20, 50) on the screen.
    const OverlayFrame placed{.originGlobal = QPointF(20, 50), .defaultTopGlobal = 30};
    EXPECT_EQ(placed.globalRectToLocal(QRectF(30, 60, 100, 40)), QRectF(10, 10, 100, 40));
    EXPECT_EQ(placed.globalYToLocal(50), 0);
    // Nothing to hang under: the window's top (no safe-area inset on the desktop).
    EXPECT_EQ(computeToolbarMetrics({.frame = placed}, cells).overlayTop, -20);
}

TEST(OverlayToolbarMetrics, ToolbarHeightPrefersTheInlineToolbarThenTheMeasurementThen110) {
    struct Row {
        std::optional<QRectF> source;
        bool measured;
        double measuredHeight;
        double height;
    };
    const Row rows[] = {
        {std::nullopt, false, 80, 110},        // nothing measured
        {std::nullopt, true, 80, 80},          // the detached surface's height
        {std::nullopt, true, 1, 110},          // a measurement of a pixel does not count
        {QRectF(0, 0, 10, 44), true, 80, 44},  // the inline toolbar wins
        {QRectF(0, 0, 10, 1), false, 80, 110},
    };
    for (const Row &row : rows)
        EXPECT_EQ(node_editor::resolveToolbarHeight(row.source, row.measured, row.measuredHeight),
                  row.height);
}

TEST(OverlayLayoutResolver, ADockedBlockFollowsTheScrollFromItsAnchorOrKeepsItsRectangle) {
    node_editor::OverlayLayoutResolver resolver;
    NodeEditorOverlaySessionState state = NodeEditorOverlaySessionState::create(s);
    state.rawPrimaryToolbarRect = QRectF(0, 40, 300, 40);
    state.rawViewportTopGlobal = 30;
    state.rawMeasuredSecondaryRect = QRectF(0, 400, 300, 60);
    state.rawScrollOffset = 100;
    auto layout = resolver.resolveModernLayout(state);
    EXPECT_EQ(layout.secondaryBlockRect, QRectF(0, 400, 300, 60));
    EXPECT_EQ(layout.primaryToolbarRect, QRectF(0, 40, 300, 40));
    EXPECT_EQ(layout.viewportTopGlobal, 30);
    ASSERT_EQ(resolver.anchors().count(s), 1u);

    // Docked, so no longer measured: it moves as if still in the page.
    state.rawMeasuredSecondaryRect.reset();
    state.secondaryDocked = true;
    state.rawScrollOffset = 350;
    EXPECT_EQ(resolver.resolveModernLayout(state).secondaryBlockRect, QRectF(0, 150, 300, 60));

    // Not docked and not measured: none.
    state.secondaryDocked = false;
    EXPECT_FALSE(resolver.resolveModernLayout(state).secondaryBlockRect);

    // Docked without an anchor: the resolved rectangle is kept as it is.
    resolver.pruneSessionCaches({t});
    EXPECT_TRUE(resolver.anchors().empty());
    state.secondaryDocked = true;
    state.secondaryBlockRect = QRectF(0, 77, 300, 60);
    EXPECT_EQ(resolver.resolveModernLayout(state).secondaryBlockRect, QRectF(0, 77, 300, 60));

    // Without raw values the resolved ones stand.
    state.rawPrimaryToolbarRect.reset();
    state.primaryToolbarRect = QRectF(0, 5, 300, 40);
    state.viewportTopGlobal = 12;
    state.rawViewportTopGlobal.reset();
    layout = resolver.resolveModernLayout(state);
    EXPECT_EQ(layout.primaryToolbarRect, QRectF(0, 5, 300, 40));
    EXPECT_EQ(layout.viewportTopGlobal, 12);
}

// ---- Binding resolution ---------------------------------------------------------------------

class OverlayBindingResolverTest : public ::testing::Test {
protected:
    struct Editor {
        std::unique_ptr<rich_text::Controller> controller =
            std::make_unique<rich_text::Controller>();
        std::unique_ptr<rich_text::Editor> view =
            std::make_unique<rich_text::Editor>(controller.get(), rich_text::EditorConfig{});
        node_editor::NodeEditorRichBindingRef binding =
            std::make_shared<const node_editor::NodeEditorRichBinding>(
                node_editor::NodeEditorRichBinding{controller.get(), view.get(), {}, {}});
    };

    void bind(const Editor &editor, AppFocusScope scope, const QString &id) {
        bridge.upsertRichBinding(editor.binding, scope, id);
    }
    void measure(const QString &id) {
        bridge.updateRawLayoutMetrics({}, QRectF(0, 0, 300, 40), 0.0, id, 0.0);
    }
    static tools::ActiveScopeState focus(AppFocusScope scope, const Editor *editor = nullptr) {
        return {scope, editor ? editor->controller.get() : nullptr};
    }
    // "session/scope" of what is served, or "none".
    std::string served(const tools::ActiveScopeState &active) {
        const node_editor::ResolvedBinding resolved = resolver.resolveActiveBinding(active);
        if (resolved.isEmpty())
            return "none";
        const char *scope = *resolved.scope == AppFocusScope::contentEditor  ? "content"
                            : *resolved.scope == AppFocusScope::answerEditor ? "answer"
                                                                             : "section";
        return resolved.session->sessionId.toStdString() + "/" + scope;
    }

    test_support::FakeClock clock;
    node_editor::NodeEditorOverlayBridge bridge{clock};
    node_editor::OverlayBindingResolver resolver{&bridge};
    Editor content, answer, section, other;
};

TEST_F(OverlayBindingResolverTest, FocusLeavingForTheTitleKeepsTheEditorUntilItsBindingGoes) {
    bind(content, AppFocusScope::contentEditor, s);
    bind(answer, AppFocusScope::answerEditor, s);
    bind(section, AppFocusScope::sectionEditor, t);
    measure(s);  // t's toolbar is never measured
    bridge.reportFocus(AppFocusScope::contentEditor, s);

    EXPECT_EQ(served(focus(AppFocusScope::contentEditor, &content)), "s/content");
    // The title field, the mind map, a dialog: the content editor keeps the toolbar.
    EXPECT_EQ(served(focus(AppFocusScope::titleEditor)), "s/content");
    EXPECT_EQ(served(focus(AppFocusScope::mindmap)), "s/content");
    EXPECT_EQ(served(focus(AppFocusScope::dialog)), "s/content");
    // A controller no binding holds counts as no focus.
    EXPECT_EQ(served(focus(AppFocusScope::answerEditor, &other)), "s/content");

    // Its binding removed: the last measured session with bindings serves, its section
    // editor first, then content, then answer.
    bridge.removeRichBinding(AppFocusScope::contentEditor, s);
    EXPECT_EQ(served(focus(AppFocusScope::titleEditor)), "s/answer");
    bind(section, AppFocusScope::sectionEditor, s);
    bridge.removeRichBinding(AppFocusScope::sectionEditor, t);
    EXPECT_EQ(served(focus(AppFocusScope::none)), "s/answer") << "the answer is remembered";
    bridge.removeRichBinding(AppFocusScope::answerEditor, s);
    EXPECT_EQ(served(focus(AppFocusScope::none)), "s/section");
}

TEST_F(OverlayBindingResolverTest, TheFallbackPicksTheLastMeasuredPageElseTheLastWithBindings) {
    struct Row {
        bool measureFirst;
        bool measureSecond;
        std::string served;
    };
    const Row rows[] = {
        {false, true, "t/content"},   // the second measured, the first not
        {true, false, "s/section"},   // only the first measured
        {true, true, "t/content"},    // both: the last
        {false, false, "t/content"},  // neither: the last with bindings
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.served);
        test_support::FakeClock rowClock;
        node_editor::NodeEditorOverlayBridge rowBridge(rowClock);
        node_editor::OverlayBindingResolver rowResolver(&rowBridge);
        rowBridge.upsertRichBinding(content.binding, AppFocusScope::contentEditor, s);
        rowBridge.upsertRichBinding(section.binding, AppFocusScope::sectionEditor, s);
        rowBridge.upsertRichBinding(answer.binding, AppFocusScope::answerEditor, t);
        rowBridge.upsertRichBinding(other.binding, AppFocusScope::contentEditor, t);
        if (row.measureFirst)
            rowBridge.updateRawLayoutMetrics({}, QRectF(0, 0, 300, 40), 0.0, s, 0.0);
        if (row.measureSecond)
            rowBridge.updateRawLayoutMetrics({}, QRectF(0, 0, 300, 40), 0.0, t, 0.0);
        const auto resolved = rowResolver.resolveActiveBinding(focus(AppFocusScope::none));
        ASSERT_FALSE(resolved.isEmpty());
        EXPECT_EQ(resolved.session->sessionId.toStdString() + "/" +
                      (*resolved.scope == AppFocusScope::sectionEditor ? "section" : "content"),
                  row.served);
    }

    // No session holds a binding: nothing.
    bridge.ensureSession(false, s);
    EXPECT_EQ(served(focus(AppFocusScope::none)), "none");
}

TEST_F(OverlayBindingResolverTest, AFocusedControllerIsFoundInAnySessionUnderItsOwnScope) {
    bind(content, AppFocusScope::contentEditor, s);
    bind(answer, AppFocusScope::contentEditor, t);
    bridge.reportFocus(AppFocusScope::contentEditor, s);
    // The scope state names the answer scope, but the controller is t's content editor.
    EXPECT_EQ(served(focus(AppFocusScope::answerEditor, &answer)), "t/content");
    EXPECT_EQ(resolver.lastController(), answer.controller.get());
    EXPECT_EQ(resolver.lastScope(), AppFocusScope::contentEditor);
    EXPECT_EQ(resolver.lastEditorKey(), answer.view.get());
}

}  // namespace
