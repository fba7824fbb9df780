/*
 * Merges the command groups into one map, runs a command from it by id, and derives the key
 * bindings. A group merged later replaces commands with the same id from an earlier one, while a
 * key stays with the first command that claims it.
 */
#include "widgets/commands/command_registry.h"

#include <algorithm>

namespace commands {

const state::Provider<CommandGroups>
    commandGroupsProvider("commandGroupsProvider", [](state::Ref &) { return CommandGroups{}; });

CommandMap CommandRegistry::build(state::Ref &ref) {
    const CommandGroups &groups = ref.watch(commandGroupsProvider);
    CommandMap registry;
    for (const CommandGroup &group : {groups.mindmap, groups.node, groups.editor, groups.global})
        if (group)
            registry.merge(group());
    return registry;
}

QCoro::Task<> executeCommand(QString id, CommandContext ctx) {
    // Held as a copy, because a rebuild of the registry while the action is suspended would free
    // the entry behind the pointer.
    std::optional<AppCommand> command;
    if (const AppCommand *found = ctx.ref->read(commandRegistryProvider).find(id))
        command = *found;
    if (!command || !command->enabled(ctx) || !command->execute)
        co_return;
    co_await command->execute(ctx);
}

QList<ShortcutBinding> buildAppShortcuts(const CommandMap &registry) {
    QList<ShortcutBinding> bindings;
    for (const AppCommand &command : registry.commands()) {
        if (!command.activator)
            continue;
        const bool taken = std::any_of(bindings.begin(), bindings.end(), [&](const auto &b) {
            return b.activator == *command.activator;
        });
        if (!taken)
            bindings.append({*command.activator, CommandIntent{command.id}});
    }
    return bindings;
}

}  // namespace commands
