// The overlay bridge: what each operation stores and how often the listeners hear of it,
// with the scroll throttle on a fake clock, and the state record's copy rules.

#include "features/node_editor/overlay/node_editor_overlay_bridge.h"
#include "overlay_session_ids.h"
#include "support/fake_clock.h"

#include <QWidget>

#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;
using node_editor::NodeEditorOverlayBridge;
using node_editor::NodeEditorOverlaySessionState;
using node_editor::NodeEditorRichBinding;
using tools::AppFocusScope;

using overlay_test::s;
using overlay_test::t;

class OverlayBridgeTest : public ::testing::Test {
protected:
    OverlayBridgeTest() {
        QObject::connect(&bridge, &NodeEditorOverlayBridge::changed, [this] { ++notified; });
    }
    int take() { return std::exchange(notified, 0); }
    static node_editor::NodeEditorRichBindingRef binding() {
        return std::make_shared<const NodeEditorRichBinding>();
    }

    test_support::FakeClock clock;
    NodeEditorOverlayBridge bridge{clock};
    int notified = 0;
};

// Scroll-only reports (the toolbar rectangle and viewport top as before): time since the
// first report, offset, whether the listeners hear of it, whether the stamp moves.
TEST_F(OverlayBridgeTest, ScrollOnlyReportsAreThrottledByStepAndInterval) {
    const QRectF toolbar(10, 20, 300, 40);
    bridge.updateRawLayoutMetrics({}, toolbar, 0.0, s, 100.0);
    ASSERT_EQ(take(), 1);  // the first report changes every raw field
    const auto firstStamp = bridge.lastRawScrollNotifyAt(s);
    ASSERT_TRUE(firstStamp);  // an offset that appears counts as a layout report

    struct Row {
        std::chrono::milliseconds at;
        double offset;
        int notifies;
        bool stampMoves;
    };
    clock.advance(48ms);  // the first scroll report finds the stamp old enough
    const auto start = clock.now();
    const Row rows[] = {
        {0ms, 5.0, 1, true},     // moved 5 px, the window has passed
        {10ms, 10.0, 0, false},  // 5 px again 10 ms later: stored, not heard
        {20ms, 10.5, 0, false},  // half a pixel: stored, not heard
        {50ms, 15.0, 1, true},   // 50 ms after the first: heard
    };
    for (const Row &row : rows) {
        clock.advance(row.at -
                      std::chrono::duration_cast<std::chrono::milliseconds>(clock.now() - start));
        const auto before = bridge.lastRawScrollNotifyAt(s);
        bridge.updateRawLayoutMetrics({}, toolbar, row.offset, s, 100.0);
        EXPECT_EQ(take(), row.notifies) << row.at.count();
        EXPECT_EQ(bridge.sessionById(s)->rawScrollOffset, row.offset) << row.at.count();
        EXPECT_EQ(bridge.lastRawScrollNotifyAt(s) != before, row.stampMoves) << row.at.count();
    }
}

TEST_F(OverlayBridgeTest, LayoutChangesPassAtOnceAndIdenticalReportsDoNothing) {
    bridge.updateRawLayoutMetrics(QRectF(0, 200, 300, 80), QRectF(10, 20, 300, 40), 0.0, s, 100.0);
    take();
    const auto stamp = bridge.lastRawScrollNotifyAt(s);

    // The toolbar moved, the offset did not: heard, stamp left alone.
    clock.advance(1ms);
    bridge.updateRawLayoutMetrics(QRectF(0, 200, 300, 80), QRectF(10, 25, 300, 40), 0.0, s, 100.0);
    EXPECT_EQ(take(), 1);
    EXPECT_EQ(bridge.lastRawScrollNotifyAt(s), stamp);

    // The same report again: nothing stored, nobody told.
    const auto stored = bridge.sessionById(s);
    bridge.updateRawLayoutMetrics(QRectF(0, 200, 300, 80), QRectF(10, 25, 300, 40), 0.0, s, 100.0);
    EXPECT_EQ(take(), 0);
    EXPECT_EQ(bridge.sessionById(s), stored);

    // Scrolling 1 ms later while the toolbar also moves: heard at once, stamp restarted.
    clock.advance(1ms);
    bridge.updateRawLayoutMetrics(QRectF(0, 190, 300, 80), QRectF(10, 15, 300, 40), 10.0, s, 100.0);
    EXPECT_EQ(take(), 1);
    EXPECT_EQ(bridge.lastRawScrollNotifyAt(s), clock.now());

    // No primary rectangle clears it; no viewport top or offset keeps the old ones.
    bridge.updateRawLayoutMetrics(QRectF(0, 190, 300, 80), std::nullopt, std::nullopt, s,
                                  std::nullopt);
    EXPECT_EQ(take(), 1);
    const auto state = bridge.sessionById(s);
    EXPECT_FALSE(state->rawPrimaryToolbarRect);
    EXPECT_EQ(state->rawViewportTopGlobal, 100.0);
    EXPECT_EQ(state->rawScrollOffset, 10.0);
    EXPECT_EQ(state->rawMeasuredSecondaryRect, QRectF(0, 190, 300, 80));
}

TEST_F(OverlayBridgeTest, FocusNeedsABindingAndGoesWithItsBindingOrSession) {
    bridge.reportFocus(AppFocusScope::contentEditor, s);
    EXPECT_EQ(take(), 0);
    EXPECT_FALSE(bridge.focusedSessionId());
    ASSERT_TRUE(bridge.sessionById(s));  // made all the same, with no bindings
    EXPECT_TRUE(bridge.sessionById(s)->richBindings.empty());

    // Scopes that are not editor scopes are ignored, and make no session.
    bridge.upsertRichBinding(binding(), AppFocusScope::titleEditor, t);
    bridge.reportFocus(AppFocusScope::titleEditor, t);
    bridge.removeRichBinding(AppFocusScope::mindmap, t);
    EXPECT_EQ(take(), 0);
    EXPECT_FALSE(bridge.sessionById(t));

    const auto content = binding();
    bridge.upsertRichBinding(content, AppFocusScope::contentEditor, s);
    bridge.upsertRichBinding(binding(), AppFocusScope::answerEditor, s);
    bridge.upsertRichBinding(content, AppFocusScope::contentEditor, s);  // the same again
    EXPECT_EQ(take(), 3);
    const auto &bindings = bridge.sessionById(s)->richBindings;
    ASSERT_EQ(bindings.size(), 2u);
    EXPECT_EQ(bindings[0].first, AppFocusScope::contentEditor);  // replaced in its place
    EXPECT_EQ(bindings[0].second, content);

    bridge.reportFocus(AppFocusScope::contentEditor, s);
    EXPECT_EQ(take(), 1);
    EXPECT_EQ(bridge.focusedSession(), bridge.sessionById(s));

    // Another scope of the focused session: the focus stays.
    bridge.removeRichBinding(AppFocusScope::answerEditor, s);
    EXPECT_EQ(take(), 1);
    EXPECT_EQ(bridge.focusedScope(), AppFocusScope::contentEditor);
    bridge.removeRichBinding(AppFocusScope::answerEditor, s);  // no longer held
    EXPECT_EQ(take(), 0);

    bridge.clearFocusFor(s, AppFocusScope::answerEditor);  // not the focused one
    EXPECT_EQ(take(), 0);

    // The focused scope: focus cleared.
    bridge.removeRichBinding(AppFocusScope::contentEditor, s);
    EXPECT_EQ(take(), 1);
    EXPECT_FALSE(bridge.focusedSessionId());
    EXPECT_FALSE(bridge.focusedScope());
    EXPECT_FALSE(bridge.focusedSession());
}

TEST_F(OverlayBridgeTest, RemovingTheFocusedSessionClearsFocusAndStamp) {
    bridge.upsertRichBinding(binding(), AppFocusScope::sectionEditor, s);
    bridge.reportFocus(AppFocusScope::sectionEditor, s);
    bridge.updateRawLayoutMetrics({}, QRectF(0, 0, 10, 10), 0.0, s, 0.0);
    ASSERT_TRUE(bridge.lastRawScrollNotifyAt(s));
    take();

    bridge.removeSession(t);  // unknown: nothing
    EXPECT_EQ(take(), 0);
    bridge.removeSession(s);
    EXPECT_EQ(take(), 1);
    EXPECT_FALSE(bridge.sessionById(s));
    EXPECT_FALSE(bridge.focusedSessionId());
    EXPECT_FALSE(bridge.focusedScope());
    EXPECT_FALSE(bridge.lastRawScrollNotifyAt(s));

    // A session made again starts without the old stamp: its first scroll is heard.
    bridge.updateRawLayoutMetrics({}, QRectF(0, 0, 10, 10), 0.0, s, 0.0);
    take();
    bridge.updateRawLayoutMetrics({}, QRectF(0, 0, 10, 10), 5.0, s, 0.0);
    EXPECT_EQ(take(), 0);  // within 48 ms of the report that made it
}

TEST_F(OverlayBridgeTest, SessionsBuildersResolvedMetricsAndDocking) {
    bridge.ensureSession(true, s);
    bridge.ensureSession(true, s);
    EXPECT_EQ(take(), 1);
    EXPECT_TRUE(bridge.sessionById(s)->embedded);
    bridge.ensureSession(false, s);
    EXPECT_EQ(take(), 1);
    EXPECT_FALSE(bridge.sessionById(s)->embedded);

    // Implicit sessions are not embedded and tell nobody; they keep their order.
    bridge.upsertSecondaryOverlayBuilder(nullptr, t);
    EXPECT_EQ(take(), 0);
    ASSERT_TRUE(bridge.sessionById(t));
    EXPECT_FALSE(bridge.sessionById(t)->embedded);
    EXPECT_FALSE(bridge.sessionById(t)->secondaryOverlayBuilder);
    ASSERT_EQ(bridge.sessions().size(), 2u);
    EXPECT_EQ(bridge.sessions()[1]->sessionId, t);

    const auto builder = std::make_shared<const std::function<QWidget *(QWidget *)>>(
        [](QWidget *parent) { return new QWidget(parent); });
    const auto before = bridge.sessionById(t);
    bridge.upsertSecondaryOverlayBuilder(builder, t);
    EXPECT_EQ(bridge.sessionById(t)->secondaryOverlayBuilder, builder);
    EXPECT_FALSE(before->secondaryOverlayBuilder);  // an old state is never changed
    bridge.upsertSecondaryOverlayBuilder(nullptr, t);
    EXPECT_FALSE(bridge.sessionById(t)->secondaryOverlayBuilder);
    EXPECT_EQ(take(), 0);

    EXPECT_TRUE(
        bridge.applyResolvedLayoutMetrics(QRectF(0, 0, 100, 40), QRectF(0, 50, 100, 20), s, 64.0));
    EXPECT_FALSE(
        bridge.applyResolvedLayoutMetrics(QRectF(0, 0, 100, 40), QRectF(0, 50, 100, 20), s, 64.0));
    // A null viewport top keeps it; a null rectangle clears it.
    EXPECT_TRUE(
        bridge.applyResolvedLayoutMetrics(QRectF(0, 0, 100, 40), std::nullopt, s, std::nullopt));
    EXPECT_EQ(bridge.sessionById(s)->viewportTopGlobal, 64.0);
    EXPECT_FALSE(bridge.sessionById(s)->secondaryBlockRect);
    // Exact edges: a hundredth of a pixel is a change.
    EXPECT_TRUE(
        bridge.applyResolvedLayoutMetrics(QRectF(0, 0, 100.01, 40), std::nullopt, s, std::nullopt));
    EXPECT_EQ(take(), 0);

    bridge.updateSecondaryDocked(s, true);
    bridge.updateSecondaryDocked(s, true);
    EXPECT_EQ(take(), 1);
    EXPECT_TRUE(bridge.sessionById(s)->secondaryDocked);
}

TEST(OverlaySessionState, ClearFlagsWinOverValuesBesideThem) {
    auto state = NodeEditorOverlaySessionState::create(s);
    const QRectF rect(1, 2, 3, 4);
    const auto builder = std::make_shared<const std::function<QWidget *(QWidget *)>>();
    state = state.copyWith({.rawPrimaryToolbarRect = rect,
                            .rawMeasuredSecondaryRect = rect,
                            .primaryToolbarRect = rect,
                            .secondaryBlockRect = rect,
                            .secondaryOverlayBuilder = builder,
                            .viewportTopGlobal = 7.0});
    const auto kept = state.copyWith({});
    EXPECT_TRUE(kept.hasRawLayoutEqual(state));
    EXPECT_TRUE(kept.hasResolvedLayoutEqual(state));
    EXPECT_EQ(kept.secondaryOverlayBuilder, builder);

    const auto cleared = state.copyWith({.rawPrimaryToolbarRect = rect,
                                         .rawMeasuredSecondaryRect = rect,
                                         .primaryToolbarRect = rect,
                                         .secondaryBlockRect = rect,
                                         .secondaryOverlayBuilder = builder,
                                         .clearRawPrimaryToolbarRect = true,
                                         .clearRawMeasuredSecondaryRect = true,
                                         .clearPrimaryToolbarRect = true,
                                         .clearSecondaryBlockRect = true,
                                         .clearSecondaryOverlayBuilder = true});
    EXPECT_FALSE(cleared.rawPrimaryToolbarRect);
    EXPECT_FALSE(cleared.rawMeasuredSecondaryRect);
    EXPECT_FALSE(cleared.primaryToolbarRect);
    EXPECT_FALSE(cleared.secondaryBlockRect);
    EXPECT_FALSE(cleared.secondaryOverlayBuilder);
    EXPECT_EQ(cleared.viewportTopGlobal, 7.0);
    EXPECT_EQ(cleared.sessionId, s);
}

}  // namespace
