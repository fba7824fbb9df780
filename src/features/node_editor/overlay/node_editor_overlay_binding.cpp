/*
 * Decides which registered rich editor the toolbar works on, and remembers that choice for later
 * calls. resolveActiveBinding tries three sources in turn: the active controller looked up in the
 * bridge's sessions, the remembered controller, and a fallback among the sessions. The first and
 * the last renew the memory through remember, while a hit on the memory returns without touching
 * it. Sessions are shared const snapshots, so a result keeps its session alive after the bridge
 * has replaced it.
 */
#include "features/node_editor/overlay/node_editor_overlay_binding.h"

#include "features/node_editor/overlay/node_editor_overlay_bridge.h"
#include "lib/rich_text/editor/editor.h"

namespace node_editor {

using tools::AppFocusScope;

namespace {

ResolvedBinding resolvedFrom(const LocatedBinding &located) {
    return {located.session, located.scope, located.binding};
}

}  // namespace

OverlayBindingResolver::OverlayBindingResolver(const NodeEditorOverlayBridge *bridge)
    : bridge_(bridge) {}

ResolvedBinding
OverlayBindingResolver::resolveActiveBinding(const tools::ActiveScopeState &active) {
    std::optional<LocatedBinding> found;
    if (isOverlayEditorScope(active.scope) && active.controller)
        found = _findBindingByController(active.scope, active.controller.data());
    // lastController_ and lastEditorKey_ are QPointers that turn null when their object is
    // destroyed, so the memory of a deleted editor fails this test and the fallback takes over.
    if (!found && lastController_ && lastScope_ && isOverlayEditorScope(*lastScope_) &&
        lastEditorKey_) {
        // The editor served last keeps the toolbar while focus is elsewhere; the memory stays.
        if (const auto session = _findSessionByController(lastController_.data()))
            if (const auto binding = session->bindingFor(*lastScope_))
                return {session, *lastScope_, binding};
    }
    if (!found)
        found = _findFallbackBindingFromVisibleSession();
    if (!found)
        return {};
    remember(*found);
    return resolvedFrom(*found);
}

std::optional<LocatedBinding>
OverlayBindingResolver::_findBindingByController(AppFocusScope scope,
                                                 const rich_text::Controller *controller) const {
    // The focused session is asked first, so a controller registered in two sessions resolves to
    // the one with focus. The search below ignores the scope asked for and returns the one the
    // controller is registered under.
    if (const auto focused = bridge_->focusedSession())
        if (const auto binding = focused->bindingFor(scope);
            binding && binding->controller.data() == controller)
            return LocatedBinding{focused, scope, binding};
    for (const auto &session : bridge_->sessions())
        for (const auto &[bound, binding] : session->richBindings)
            if (isOverlayEditorScope(bound) && binding && binding->controller.data() == controller)
                return LocatedBinding{session, bound, binding};
    return std::nullopt;
}

OverlaySessionStatePtr
OverlayBindingResolver::_findSessionByController(const rich_text::Controller *controller) const {
    for (const auto &session : bridge_->sessions())
        for (const auto &[bound, binding] : session->richBindings)
            if (binding && binding->controller.data() == controller)
                return session;
    return nullptr;
}

std::optional<LocatedBinding>
OverlayBindingResolver::_findFallbackBindingFromVisibleSession() const {
    const auto &sessions = bridge_->sessions();
    if (sessions.empty())
        return std::nullopt;
    OverlaySessionStatePtr candidate;
    // Newest session first. Either the raw or the resolved toolbar rect counts, since a page may
    // have reported before the host resolved its layout; the second loop drops the rect condition.
    for (auto it = sessions.rbegin(); it != sessions.rend() && !candidate; ++it)
        if (!(*it)->richBindings.empty() &&
            ((*it)->rawPrimaryToolbarRect || (*it)->primaryToolbarRect))
            candidate = *it;
    for (auto it = sessions.rbegin(); it != sessions.rend() && !candidate; ++it)
        if (!(*it)->richBindings.empty())
            candidate = *it;
    if (!candidate)
        candidate = sessions.front();
    // Fixed preference within the page: with content and answer editors bound but no section
    // editor, the content editor is served.
    for (const AppFocusScope scope :
         {AppFocusScope::sectionEditor, AppFocusScope::contentEditor, AppFocusScope::answerEditor})
        if (const auto binding = candidate->bindingFor(scope))
            return LocatedBinding{candidate, scope, binding};
    return std::nullopt;
}

rich_text::Editor *OverlayBindingResolver::lastEditorKey() const {
    return lastEditorKey_.data();
}

void OverlayBindingResolver::remember(const LocatedBinding &located) {
    lastController_ = located.binding->controller;
    lastScope_ = located.scope;
    lastEditorKey_ = located.binding->editorKey;
}

}  // namespace node_editor
