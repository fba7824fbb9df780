/*
 * Stores commands in a flat list searched by id from the front, and turns key combinations into
 * display text and exact matches. Commands enter the list through insert, also those that merge
 * brings in, so an id occurs at most once and a later command replaces an earlier one. The pointer
 * that find returns leads into that list, and a later insert can leave it dangling.
 */
#include "widgets/commands/app_command.h"

#include "lib/state/state.h"

#include <QKeySequence>
#include <QStringList>

namespace commands {

tools::AppFocusScope CommandContext::currentScope() const {
    return ref->read(tools::activeScopeProvider).scope;
}

rich_text::Controller *CommandContext::activeController() const {
    return ref->read(tools::activeScopeProvider).controller.data();
}

QString shortcutText(const QKeyCombination &activator) {
    return QKeySequence(activator).toString(QKeySequence::NativeText);
}

void CommandMap::insert(AppCommand command) {
    // A label given by the caller wins, even an empty one, since only a missing optional is
    // filled.
    if (command.activator && !command.shortcutLabel)
        command.shortcutLabel = shortcutText(*command.activator);
    for (AppCommand &existing : commands_)
        if (existing.id == command.id) {
            existing = std::move(command);
            return;
        }
    commands_.push_back(std::move(command));
}

void CommandMap::merge(const CommandMap &other) {
    for (const AppCommand &command : other.commands_)
        insert(command);
}

const AppCommand *CommandMap::find(const QString &id) const {
    for (const AppCommand &command : commands_)
        if (command.id == id)
            return &command;
    return nullptr;
}

QStringList CommandMap::ids() const {
    QStringList ids;
    for (const AppCommand &command : commands_)
        ids.append(command.id);
    return ids;
}

QKeyCombination cmdActivator(Qt::Key key, bool shift) {
    return QKeyCombination(shift ? Qt::ControlModifier | Qt::ShiftModifier : Qt::ControlModifier,
                           key);
}

bool shortcutMatches(const QKeyCombination &activator, int key, Qt::KeyboardModifiers modifiers) {
    // Ctrl with the keypad's Enter arrives as Key_Enter plus the keypad flag; folding the key and
    // masking the flag make it equal to Ctrl+Return.
    constexpr Qt::KeyboardModifiers counted =
        Qt::ControlModifier | Qt::ShiftModifier | Qt::AltModifier | Qt::MetaModifier;
    // The main Enter key and the keypad's one are both Enter.
    const int pressed = key == Qt::Key_Enter ? Qt::Key_Return : key;
    const int wanted = activator.key() == Qt::Key_Enter ? Qt::Key_Return : activator.key();
    return pressed == wanted && (modifiers & counted) == activator.keyboardModifiers();
}

}  // namespace commands
