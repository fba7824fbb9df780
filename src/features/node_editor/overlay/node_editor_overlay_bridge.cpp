/*
 * Holds the sessions as immutable snapshots and tells listeners when they change. A write copies
 * the current snapshot with its changes, puts the copy in the old one's place and usually emits
 * changed. Snapshots already handed out are therefore not altered, and a reader must ask again to
 * see new values. The focused session and scope are set and cleared together. Raw layout updates
 * pass through a throttle that limits the signals, not what is stored.
 */
#include "features/node_editor/overlay/node_editor_overlay_bridge.h"

#include <cmath>

namespace node_editor {

using tools::AppFocusScope;

NodeEditorOverlayBridge::NodeEditorOverlayBridge(async::Clock &clock, QObject *parent)
    : QObject(parent)
    , clock_(clock) {}

std::vector<NodeEditorOverlayBridge::State>::iterator
NodeEditorOverlayBridge::find(const QString &sessionId) {
    return std::find_if(sessions_.begin(), sessions_.end(),
                        [&](const State &state) { return state->sessionId == sessionId; });
}

NodeEditorOverlayBridge::State
NodeEditorOverlayBridge::sessionById(const QString &sessionId) const {
    for (const auto &state : sessions_)
        if (state->sessionId == sessionId)
            return state;
    return nullptr;
}

NodeEditorOverlayBridge::State NodeEditorOverlayBridge::focusedSession() const {
    return focusedSessionId_ ? sessionById(*focusedSessionId_) : nullptr;
}

std::optional<std::chrono::system_clock::time_point>
NodeEditorOverlayBridge::lastRawScrollNotifyAt(const QString &sessionId) const {
    const auto it = lastRawScrollNotifyAt_.find(sessionId);
    if (it == lastRawScrollNotifyAt_.end())
        return std::nullopt;
    return it->second;
}

// Lets a page's reports arrive in any order: a binding or a layout that comes before ensureSession
// makes the session, and ensureSession later corrects its embedded flag in place.
NodeEditorOverlayBridge::State NodeEditorOverlayBridge::obtain(const QString &sessionId) {
    if (auto state = sessionById(sessionId))
        return state;
    auto state = std::make_shared<const NodeEditorOverlaySessionState>(
        NodeEditorOverlaySessionState::create(sessionId));
    sessions_.push_back(state);
    return state;
}

void NodeEditorOverlayBridge::store(State state) {
    const auto it = find(state->sessionId);
    if (it == sessions_.end())
        sessions_.push_back(std::move(state));
    else
        *it = std::move(state);  // keeps the session's place
}

void NodeEditorOverlayBridge::ensureSession(bool embedded, const QString &sessionId) {
    const auto existing = sessionById(sessionId);
    if (!existing) {
        sessions_.push_back(std::make_shared<const NodeEditorOverlaySessionState>(
            NodeEditorOverlaySessionState::create(sessionId, embedded)));
    } else if (existing->embedded != embedded) {
        store(std::make_shared<const NodeEditorOverlaySessionState>(
            existing->copyWith({.embedded = embedded})));
    } else {
        return;
    }
    emit changed();
}

void NodeEditorOverlayBridge::removeSession(const QString &sessionId) {
    const auto it = find(sessionId);
    if (it == sessions_.end())
        return;
    sessions_.erase(it);
    // The throttle stamp goes too, so a later session with the same id starts without an old time.
    lastRawScrollNotifyAt_.erase(sessionId);
    if (focusedSessionId_ == sessionId) {
        focusedSessionId_.reset();
        focusedScope_.reset();
    }
    emit changed();
}

void NodeEditorOverlayBridge::upsertRichBinding(NodeEditorRichBindingRef binding,
                                                AppFocusScope scope, const QString &sessionId) {
    if (!isOverlayEditorScope(scope))
        return;
    const auto old = obtain(sessionId);
    // Snapshots are const, so the list is copied and edited before it is stored. An editor bound
    // again under the same scope replaces its entry and keeps its position.
    NodeEditorRichBindings bindings = old->richBindings;
    const auto it = std::find_if(bindings.begin(), bindings.end(),
                                 [&](const auto &entry) { return entry.first == scope; });
    if (it == bindings.end())
        bindings.emplace_back(scope, std::move(binding));
    else
        it->second = std::move(binding);
    store(std::make_shared<const NodeEditorOverlaySessionState>(
        old->copyWith({.richBindings = std::move(bindings)})));
    emit changed();
}

void NodeEditorOverlayBridge::removeRichBinding(AppFocusScope scope, const QString &sessionId) {
    if (!isOverlayEditorScope(scope))
        return;
    const auto old = sessionById(sessionId);
    if (!old || !old->bindingFor(scope))
        return;
    NodeEditorRichBindings bindings = old->richBindings;
    std::erase_if(bindings, [&](const auto &entry) { return entry.first == scope; });
    store(std::make_shared<const NodeEditorOverlaySessionState>(
        old->copyWith({.richBindings = std::move(bindings)})));
    // Focus must not outlive its binding; focus on another scope of the same session stays.
    if (focusedSessionId_ == sessionId && focusedScope_ == scope) {
        focusedSessionId_.reset();
        focusedScope_.reset();
    }
    emit changed();
}

void NodeEditorOverlayBridge::reportFocus(AppFocusScope scope, const QString &sessionId) {
    if (!isOverlayEditorScope(scope))
        return;
    // An editor must register its binding before its focus counts.
    if (!obtain(sessionId)->bindingFor(scope))
        return;
    focusedSessionId_ = sessionId;
    focusedScope_ = scope;
    emit changed();
}

void NodeEditorOverlayBridge::clearFocusFor(const QString &sessionId, AppFocusScope scope) {
    // Leaving can be reported after another editor has already taken focus; the late call then
    // matches nothing and the new focus stays.
    if (focusedSessionId_ != sessionId || focusedScope_ != scope)
        return;
    focusedSessionId_.reset();
    focusedScope_.reset();
    emit changed();
}

void NodeEditorOverlayBridge::upsertSecondaryOverlayBuilder(
    NodeEditorSecondaryOverlayBuilder builder, const QString &sessionId) {
    const auto old = obtain(sessionId);
    if (old->secondaryOverlayBuilder == builder)
        return;
    NodeEditorOverlaySessionChanges changes;
    if (builder)
        changes.secondaryOverlayBuilder = std::move(builder);
    else
        changes.clearSecondaryOverlayBuilder = true;
    // No signal goes out for a builder; listeners meet it the next time they read the session.
    store(std::make_shared<const NodeEditorOverlaySessionState>(old->copyWith(changes)));
}

void NodeEditorOverlayBridge::updateRawLayoutMetrics(std::optional<QRectF> measuredSecondaryRect,
                                                     std::optional<QRectF> primaryToolbarRect,
                                                     std::optional<double> scrollOffset,
                                                     const QString &sessionId,
                                                     std::optional<double> viewportTopGlobal) {
    const auto old = obtain(sessionId);
    // Each rect that is missing sets its clear flag, so a block that has left the page loses its
    // old rect. The offset and the viewport top have no such flag.
    auto next = std::make_shared<const NodeEditorOverlaySessionState>(old->copyWith({
        .rawPrimaryToolbarRect = primaryToolbarRect,
        .rawMeasuredSecondaryRect = measuredSecondaryRect,
        .rawViewportTopGlobal = viewportTopGlobal,
        .rawScrollOffset = scrollOffset,
        .clearRawPrimaryToolbarRect = !primaryToolbarRect,
        .clearRawMeasuredSecondaryRect = !measuredSecondaryRect,
    }));
    if (next->hasRawLayoutEqual(*old))
        return;
    store(next);
    // A throttled change is kept all the same; only the listeners do not hear of it.
    if (!shouldThrottleRawScrollOnlyChange(*next, *old, sessionId))
        emit changed();
}

// Returns true when the change should stay silent. old is the last stored state, silent ones
// included, so the pixel step is counted between successive reports. Example: offset 100 is
// signalled at 0 ms; 105 at 20 ms is far enough but too soon, so it is silent; 110 at 60 ms is 5
// px on and 60 ms after the stamp, so it is signalled and the stamp becomes 60 ms.
bool NodeEditorOverlayBridge::shouldThrottleRawScrollOnlyChange(
    const NodeEditorOverlaySessionState &next, const NodeEditorOverlaySessionState &old,
    const QString &sessionId) {
    // The caller has already found a difference, so an equal offset means some other part of the
    // layout moved. Listeners hear of it, and the stamp is left as it was.
    if (sameReal(next.rawScrollOffset, old.rawScrollOffset))
        return false;
    const auto now = clock_.now();
    const bool layoutMoved =
        !sameRect(next.rawPrimaryToolbarRect, old.rawPrimaryToolbarRect) ||
        !sameRect(next.rawMeasuredSecondaryRect, old.rawMeasuredSecondaryRect) ||
        !sameReal(next.rawViewportTopGlobal, old.rawViewportTopGlobal);
    // A scroll that comes with a moved rect, or an offset that appears or disappears, is more than
    // scrolling: it is signalled at once and restarts the interval.
    if (layoutMoved || !next.rawScrollOffset || !old.rawScrollOffset) {
        lastRawScrollNotifyAt_[sessionId] = now;
        return false;
    }
    if (std::abs(*next.rawScrollOffset - *old.rawScrollOffset) < rawScrollStepPx)
        return true;
    const auto stamp = lastRawScrollNotifyAt_.find(sessionId);
    if (stamp != lastRawScrollNotifyAt_.end() && now - stamp->second < rawScrollInterval)
        return true;
    lastRawScrollNotifyAt_[sessionId] = now;
    return false;
}

// The result tells the host whether this session's snapshot was replaced, so that one signal can
// stand for several sessions.
bool NodeEditorOverlayBridge::applyResolvedLayoutMetrics(std::optional<QRectF> primaryToolbarRect,
                                                         std::optional<QRectF> secondaryBlockRect,
                                                         const QString &sessionId,
                                                         std::optional<double> viewportTopGlobal) {
    const auto old = obtain(sessionId);
    auto next = std::make_shared<const NodeEditorOverlaySessionState>(old->copyWith({
        .primaryToolbarRect = primaryToolbarRect,
        .secondaryBlockRect = secondaryBlockRect,
        .viewportTopGlobal = viewportTopGlobal,
        .clearPrimaryToolbarRect = !primaryToolbarRect,
        .clearSecondaryBlockRect = !secondaryBlockRect,
    }));
    if (next->hasResolvedLayoutEqual(*old))
        return false;
    store(std::move(next));
    return true;
}

void NodeEditorOverlayBridge::updateSecondaryDocked(const QString &sessionId, bool docked) {
    const auto old = obtain(sessionId);
    // Stops the round trip with the host: its build asks for a value, the signal causes another
    // build, and that one finds the value already held.
    if (old->secondaryDocked == docked)
        return;
    store(std::make_shared<const NodeEditorOverlaySessionState>(
        old->copyWith({.secondaryDocked = docked})));
    emit changed();
}

void NodeEditorOverlayBridge::updateHandleBand(const QString &sessionId, double band) {
    const auto old = obtain(sessionId);
    // The host passes whole pixel values, so an exact comparison of doubles is enough.
    if (old->handleBand == band)
        return;
    store(
        std::make_shared<const NodeEditorOverlaySessionState>(old->copyWith({.handleBand = band})));
    emit changed();
}

}  // namespace node_editor
