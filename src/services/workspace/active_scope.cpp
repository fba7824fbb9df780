/*
 * Tracks the keyboard's owner as a current state plus a stack of the states that dialogs have
 * covered. pushDialog() and popDialog() work on that stack in last-in, first-out order, while
 * setScope() and build() empty it.
 */
#include "services/workspace/active_scope.h"

namespace tools {

bool isRichTextScope(AppFocusScope scope) {
    switch (scope) {
    case AppFocusScope::titleEditor:
    case AppFocusScope::contentEditor:
    case AppFocusScope::answerEditor:
    case AppFocusScope::sectionEditor:
        return true;
    case AppFocusScope::mindmap:
    case AppFocusScope::dialog:
    case AppFocusScope::none:
        return false;
    }
    return false;
}

ActiveScopeState ActiveScope::build(state::Ref &) {
    saved_.clear();
    return ActiveScopeState::noneState();
}

void ActiveScope::setScope(AppFocusScope scope, rich_text::Controller *controller) {
    saved_.clear();
    setState({scope, controller});
}

void ActiveScope::pushDialog() {
    // With an editor active, two pushes save the editor and then a dialog state; the first pop
    // gives the dialog state, the second the editor.
    saved_.append(state());
    setState(ActiveScopeState::dialogState());
}

void ActiveScope::popDialog() {
    setState(saved_.isEmpty() ? ActiveScopeState::noneState() : saved_.takeLast());
}

}  // namespace tools
