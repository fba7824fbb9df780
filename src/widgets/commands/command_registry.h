#pragma once

// The registry of every command: the mind-map, node, editor and global groups merged in that
// order. The groups come from above this layer through commandGroupsProvider, which the
// application fills; the order matters to the keyboard map (the first command keeps a key).

#include "lib/state/state.h"
#include "widgets/commands/app_command.h"

#include <QList>

#include <optional>

namespace protocol {
struct ServerNode;
}

namespace commands {

using CommandGroup = std::function<CommandMap()>;

struct CommandGroups {
    CommandGroup mindmap;
    CommandGroup node;
    CommandGroup editor;
    CommandGroup global;
};

// Empty groups unless the application overrides it.
extern const state::Provider<CommandGroups> commandGroupsProvider;

class CommandRegistry : public state::Notifier<CommandMap> {
protected:
    CommandMap build(state::Ref &ref) override;
    bool updateShouldNotify(const CommandMap &, const CommandMap &) const override { return true; }
};

// Built afresh on the next use once nothing watches it.
inline const state::NotifierProvider<CommandRegistry>
    commandRegistryProvider("commandRegistryProvider", state::Lifetime::autoDispose);

// Runs the command when its test allows it; unknown ids do nothing. Failures of the test or
// the action pass on to the caller.
QCoro::Task<> executeCommand(QString id, CommandContext ctx);

// The node a command acts on, and the parent through which it was reached (none for a root
// or when unknown).
struct NodeCommandTarget {
    std::shared_ptr<const protocol::ServerNode> node;
    std::shared_ptr<const protocol::ServerNode> parent;

    friend bool operator==(const NodeCommandTarget &, const NodeCommandTarget &) = default;
};

// The node a context menu, the quick-actions sheet or the dual workspace's selection made the
// target of the node commands; kept for the whole session.
class ContextMenuTargetNode : public state::Notifier<std::optional<NodeCommandTarget>> {
public:
    void set(std::shared_ptr<const protocol::ServerNode> node,
             std::shared_ptr<const protocol::ServerNode> parent = nullptr) {
        setState(NodeCommandTarget{std::move(node), std::move(parent)});
    }
    void clear() { setState(std::nullopt); }

protected:
    std::optional<NodeCommandTarget> build(state::Ref &) override { return std::nullopt; }
};

inline const state::NotifierProvider<ContextMenuTargetNode>
    contextMenuTargetNodeProvider("contextMenuTargetNodeProvider");

// ---- Shortcuts ----

struct CommandIntent {
    QString id;
    friend bool operator==(const CommandIntent &, const CommandIntent &) = default;
};

struct ShortcutBinding {
    QKeyCombination activator;
    CommandIntent intent;
};

// Every activator of the registry, in registry order; the first command keeps a combination.
QList<ShortcutBinding> buildAppShortcuts(const CommandMap &registry);

}  // namespace commands
