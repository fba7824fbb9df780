#pragma once

// Where an editor page and the overlay host meet: each page is a session keyed by an opaque id;
// its rich editors register their bindings and focus, the page reports its raw layout, the host
// writes back the resolved layout. Listeners (the `changed` signal, direct connections) hear of
// every change at once, but pure scrolling at most once per 48 ms and in steps of a pixel or more.

#include "features/node_editor/overlay/node_editor_overlay_types.h"
#include "lib/async/clock.h"

#include <QObject>
#include <QPointer>

#include <chrono>
#include <map>

namespace node_editor {

class NodeEditorOverlayBridge : public QObject {
    Q_OBJECT

public:
    using State = std::shared_ptr<const NodeEditorOverlaySessionState>;

    static constexpr double rawScrollStepPx = 1.0;
    static constexpr std::chrono::milliseconds rawScrollInterval{48};

    explicit NodeEditorOverlayBridge(async::Clock &clock = async::Clock::system(),
                                     QObject *parent = nullptr);

    // Sessions in insertion order.
    const std::vector<State> &sessions() const { return sessions_; }
    std::optional<QString> focusedSessionId() const { return focusedSessionId_; }
    std::optional<tools::AppFocusScope> focusedScope() const { return focusedScope_; }
    State sessionById(const QString &sessionId) const;
    State focusedSession() const;
    // The time of the session's last raw layout change that reached the listeners.
    std::optional<std::chrono::system_clock::time_point>
    lastRawScrollNotifyAt(const QString &sessionId) const;

    void ensureSession(bool embedded, const QString &sessionId);
    void removeSession(const QString &sessionId);
    void upsertRichBinding(NodeEditorRichBindingRef binding, tools::AppFocusScope scope,
                           const QString &sessionId);
    void removeRichBinding(tools::AppFocusScope scope, const QString &sessionId);
    void reportFocus(tools::AppFocusScope scope, const QString &sessionId);
    void clearFocusFor(const QString &sessionId, tools::AppFocusScope scope);
    void upsertSecondaryOverlayBuilder(NodeEditorSecondaryOverlayBuilder builder,
                                       const QString &sessionId);
    void updateRawLayoutMetrics(std::optional<QRectF> measuredSecondaryRect,
                                std::optional<QRectF> primaryToolbarRect,
                                std::optional<double> scrollOffset, const QString &sessionId,
                                std::optional<double> viewportTopGlobal);
    // Never notifies: the host notifies once after its pass over every session.
    bool applyResolvedLayoutMetrics(std::optional<QRectF> primaryToolbarRect,
                                    std::optional<QRectF> secondaryBlockRect,
                                    const QString &sessionId,
                                    std::optional<double> viewportTopGlobal);
    void updateSecondaryDocked(const QString &sessionId, bool docked);
    void updateHandleBand(const QString &sessionId, double band);

    // For the host's single notification after a pass.
    void notifyListeners() { emit changed(); }

signals:
    void changed();

private:
    std::vector<State>::iterator find(const QString &sessionId);
    // The session, made (without notifying) when missing.
    State obtain(const QString &sessionId);
    void store(State state);
    bool shouldThrottleRawScrollOnlyChange(const NodeEditorOverlaySessionState &next,
                                           const NodeEditorOverlaySessionState &old,
                                           const QString &sessionId);

    async::Clock &clock_;
    std::vector<State> sessions_;
    std::map<QString, std::chrono::system_clock::time_point> lastRawScrollNotifyAt_;
    std::optional<QString> focusedSessionId_;
    std::optional<tools::AppFocusScope> focusedScope_;
};

// Null outside an overlay host; each host overrides it for its subtree. Views keep what they read
// in a QPointer, so work queued after the frame does nothing once the host and its bridge went.
inline const state::Provider<QPointer<NodeEditorOverlayBridge>>
    nodeEditorOverlayBridgeProvider("nodeEditorOverlayBridgeProvider", [](state::Ref &) {
        return QPointer<NodeEditorOverlayBridge>();
    });

}  // namespace node_editor
