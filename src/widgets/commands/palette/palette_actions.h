#pragma once

// What the command palette lists: one action per command of the registry, sorted by label, and
// the filter of a typed query.

#include "lib/ui/icon_kind.h"

#include <QCoro/QCoroTask>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QWidget;

namespace state {
class Container;
}

namespace commands {

// Starts a task that nobody waits for; the application's runner records what escapes it.
using TaskRunner = std::function<void(QCoro::Task<>)>;

struct PaletteAction {
    static constexpr int iconSize = 18;

    QString label;
    // The command's shortcut as the platform names it ("Ctrl+S"); none when it has none.
    std::optional<QString> description;
    // The shortcut's keys ("Ctrl", "S"); none without a shortcut.
    std::optional<QStringList> shortcutKeys;
    QString id;
    ui::IconKind icon{};
    std::function<void()> onSelect;
};

// Every command of the registry (read, not watched), sorted by label code unit by code unit,
// equal labels in registry order; choosing one starts executeCommand with `ref` and `context`
// through `run`, without waiting.
std::vector<PaletteAction> buildPaletteActions(std::shared_ptr<state::Container> ref,
                                               QWidget *context, TaskRunner run);

// The actions whose label holds the query's characters in order, case ignored: contiguous
// matches first, then by where the match starts, then in the given order. An empty query keeps
// them all as given.
std::vector<PaletteAction> filterPaletteActions(const std::vector<PaletteAction> &actions,
                                                const QString &query);

namespace detail {
// The label split at every "+"; none for an absent or empty label.
std::optional<QStringList> parseShortcutHint(const std::optional<QString> &label);
}  // namespace detail

}  // namespace commands
