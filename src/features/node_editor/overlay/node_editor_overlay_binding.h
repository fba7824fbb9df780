#pragma once

// Which rich editor the detached toolbar serves: the focused one; when focus has gone to
// something that is not a registered rich editor, the one served last, while its session still
// holds it; else an editor of the last page whose toolbar has been measured.

#include "features/node_editor/overlay/node_editor_overlay_types.h"

#include <QPointer>

#include <memory>
#include <optional>

namespace node_editor {

class NodeEditorOverlayBridge;

using OverlaySessionStatePtr = std::shared_ptr<const NodeEditorOverlaySessionState>;

// A search result inside the resolver.
struct LocatedBinding {
    OverlaySessionStatePtr session;
    tools::AppFocusScope scope = tools::AppFocusScope::none;
    NodeEditorRichBindingRef binding;
};

// What the host hands to the detached toolbar; empty when nothing is served.
struct ResolvedBinding {
    OverlaySessionStatePtr session;
    std::optional<tools::AppFocusScope> scope;
    NodeEditorRichBindingRef binding;

    bool isEmpty() const { return !binding; }
};

class OverlayBindingResolver {
public:
    explicit OverlayBindingResolver(const NodeEditorOverlayBridge *bridge);

    ResolvedBinding resolveActiveBinding(const tools::ActiveScopeState &active);

    const NodeEditorOverlayBridge *bridge() const { return bridge_; }
    rich_text::Controller *lastController() const { return lastController_; }
    std::optional<tools::AppFocusScope> lastScope() const { return lastScope_; }
    rich_text::Editor *lastEditorKey() const;

private:
    std::optional<LocatedBinding>
    _findBindingByController(tools::AppFocusScope scope,
                             const rich_text::Controller *controller) const;
    OverlaySessionStatePtr _findSessionByController(const rich_text::Controller *controller) const;
    std::optional<LocatedBinding> _findFallbackBindingFromVisibleSession() const;
    void remember(const LocatedBinding &located);

    const NodeEditorOverlayBridge *bridge_;
    QPointer<rich_text::Controller> lastController_;
    std::optional<tools::AppFocusScope> lastScope_;
    QPointer<rich_text::Editor> lastEditorKey_;
};

}  // namespace node_editor
