#include "services/workspace/active_scope.h"

namespace tools {

void ActiveScope::setScope(const QString &scope) {
    ActiveScopeState next = state();
    next.scope = scope;
    setState(std::move(next));
}

void ActiveScope::pushDialog() {
    ActiveScopeState next = state();
    next.saved.append(next.scope);
    next.scope = QStringLiteral("dialog");
    setState(std::move(next));
}

void ActiveScope::popDialog() {
    ActiveScopeState next = state();
    next.scope = next.saved.isEmpty() ? QStringLiteral("none") : next.saved.takeLast();
    setState(std::move(next));
}

}  // namespace tools
