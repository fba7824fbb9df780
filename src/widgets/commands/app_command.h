#pragma once

// A command of the author workspace: an id ("group.name"), a label, an icon, an optional
// shortcut, an enabling test and an action. Buttons, keys, the palette, menus and context
// menus all run commands by id through executeCommand, which asks the test again first.

#include "lib/ui/icon_kind.h"
#include "services/workspace/active_scope.h"

#include <QCoro/QCoroTask>
#include <QKeyCombination>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace state {
class Container;
}

namespace commands {

// What a command runs with: the provider container of the view it runs for, and that view.
struct CommandContext {
    std::shared_ptr<state::Container> ref;
    QPointer<QWidget> context;

    // Read from the focus scope when called.
    tools::AppFocusScope currentScope() const;
    // The controller of the focused rich-text editor; null when none has focus.
    rich_text::Controller *activeController() const;
};

using CanExecute = std::function<bool(const CommandContext &)>;
using Execute = std::function<QCoro::Task<>(CommandContext)>;

struct AppCommand {
    QString id;
    QString label;
    ui::IconKind icon{};
    // As shown beside the label; CommandMap::insert writes the activator's keys in the
    // platform's own names when none is given.
    std::optional<QString> shortcutLabel;
    std::optional<QKeyCombination> activator;
    CanExecute canExecute;  // empty: always enabled
    Execute execute;        // empty: does nothing

    bool enabled(const CommandContext &ctx) const { return !canExecute || canExecute(ctx); }
};

// Commands by id in insertion order; a command inserted again keeps its first place.
class CommandMap {
public:
    void insert(AppCommand command);
    void merge(const CommandMap &other);
    const AppCommand *find(const QString &id) const;
    const std::vector<AppCommand> &commands() const { return commands_; }
    QStringList ids() const;
    int size() const { return static_cast<int>(commands_.size()); }

private:
    std::vector<AppCommand> commands_;
};

// The keys in the platform's names: "Ctrl+Shift+S" here, the symbols on a Mac.
QString shortcutText(const QKeyCombination &activator);
// Ctrl plus the key (plus Shift when asked), matched exactly: see shortcutMatches.
QKeyCombination cmdActivator(Qt::Key key, bool shift = false);
// Whether a pressed key is the combination: the same key and exactly its modifiers (either
// Ctrl, either Shift; no other one); the keypad flag (Num Lock) is ignored.
bool shortcutMatches(const QKeyCombination &activator, int key, Qt::KeyboardModifiers modifiers);

}  // namespace commands
