#pragma once

// A request to a node editor to move its caret to an author to-do mark: the mind-map editor's
// to-do list sets it, the section or problem editor holding the mark moves there and clears it.

#include "lib/state/state.h"

#include <QString>
#include <QUuid>

#include <optional>

namespace node_editing {

struct PendingTodoFocusTarget {
    QUuid nodeId;
    QString todoId;
    // The problem whose statement holds the mark; none for a section body.
    std::optional<QUuid> problemContentId;

    friend bool operator==(const PendingTodoFocusTarget &,
                           const PendingTodoFocusTarget &) = default;
};

class PendingTodoFocusNotifier : public state::Notifier<std::optional<PendingTodoFocusTarget>> {
public:
    void set(PendingTodoFocusTarget target) { setState(std::move(target)); }
    void clear() { setState(std::nullopt); }

protected:
    std::optional<PendingTodoFocusTarget> build(state::Ref &) override { return std::nullopt; }
};

// Kept for the container's life: the target outlives the list that set it.
inline const state::NotifierProvider<PendingTodoFocusNotifier>
    pendingTodoFocusProvider("pendingTodoFocusProvider", state::Lifetime::keepAlive);

}  // namespace node_editing
