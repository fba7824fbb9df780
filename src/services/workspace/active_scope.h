#pragma once

// Who owns the keyboard: a rich-text editor of the node editor (with its controller), the mind
// map, a dialog, or nothing. Dialogs and sheets push `dialog` while open and restore what they
// replaced; an editor or the map taking focus ends any such nesting.

#include "lib/rich_text/controller.h"
#include "lib/state/state.h"

#include <QList>
#include <QPointer>

namespace tools {

enum class AppFocusScope {
    mindmap,
    titleEditor,
    contentEditor,
    answerEditor,
    sectionEditor,
    dialog,
    none
};

// Whether the scope is one of the node editor's rich-text editors.
bool isRichTextScope(AppFocusScope scope);

struct ActiveScopeState {
    AppFocusScope scope = AppFocusScope::none;
    // Only for the editor scopes; cleared by Qt when the editor's controller goes away.
    QPointer<rich_text::Controller> controller;

    static ActiveScopeState noneState() { return {}; }
    static ActiveScopeState dialogState() { return {AppFocusScope::dialog, nullptr}; }

    friend bool operator==(const ActiveScopeState &a, const ActiveScopeState &b) {
        return a.scope == b.scope && a.controller.data() == b.controller.data();
    }
};

class ActiveScope : public state::Notifier<ActiveScopeState> {
public:
    // Also forgets every saved state: the dialogs still open restore nothing when they close.
    void setScope(AppFocusScope scope, rich_text::Controller *controller = nullptr);
    void pushDialog();
    // With nothing saved the state becomes the none-state.
    void popDialog();
    int savedCount() const { return static_cast<int>(saved_.size()); }

protected:
    ActiveScopeState build(state::Ref &) override;

private:
    QList<ActiveScopeState> saved_;  // innermost last
};

// Released when nothing watches it; built again in the none-state with nothing saved.
inline const state::NotifierProvider<ActiveScope> activeScopeProvider("activeScopeProvider",
                                                                      state::Lifetime::autoDispose);

}  // namespace tools
