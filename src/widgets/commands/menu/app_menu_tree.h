#pragma once

// The workspace's menus as a tree: 文件, 编辑, 节点 and 视图 with their entries, each entry naming
// the command it runs.

#include "lib/ui/icon_kind.h"

#include <QString>

#include <optional>
#include <vector>

namespace commands {

class CommandMap;

struct AppMenuNode {
    bool isSeparator = false;
    QString label;
    std::optional<QString> commandId;
    std::vector<AppMenuNode> children;
    std::optional<QString> shortcutLabel;
    std::optional<ui::IconKind> icon;

    static AppMenuNode separator() { return AppMenuNode{.isSeparator = true}; }
    static AppMenuNode submenu(QString label, std::vector<AppMenuNode> children);
    // The menu's own label for a command, with the shortcut and icon the registry gives it.
    static AppMenuNode command(QString label, const QString &commandId, const CommandMap &registry);

    friend bool operator==(const AppMenuNode &, const AppMenuNode &) = default;
};

std::vector<AppMenuNode> buildAppMenuTree(const CommandMap &registry);

}  // namespace commands
