#pragma once

// Which part of the workspace has keyboard focus ("none", "dialog", or a pane the workspace
// names). Dialogs and sheets push "dialog" while open and restore what they replaced.

#include "lib/state/state.h"

#include <QString>
#include <QStringList>

namespace tools {

struct ActiveScopeState {
    QString scope = QStringLiteral("none");
    QStringList saved;  // scopes replaced by open dialogs, innermost last

    bool operator==(const ActiveScopeState &) const = default;
};

class ActiveScope : public state::Notifier<ActiveScopeState> {
public:
    void setScope(const QString &scope);
    void pushDialog();
    // With nothing saved the scope becomes "none".
    void popDialog();

protected:
    ActiveScopeState build(state::Ref &) override { return {}; }
};

inline const state::NotifierProvider<ActiveScope> activeScopeProvider("activeScopeProvider");

}  // namespace tools
