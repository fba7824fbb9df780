/*
 * Builds the application's menus as plain data: top-level nodes whose children are command entries
 * and dividers. Shortcut text and icon are copied out of the registry while the tree is built, so
 * a later change there shows only in a newly built tree.
 */
#include "widgets/commands/menu/app_menu_tree.h"

#include "widgets/commands/app_command.h"

namespace commands {

AppMenuNode AppMenuNode::submenu(QString label, std::vector<AppMenuNode> children) {
    return AppMenuNode{.label = std::move(label), .children = std::move(children)};
}

AppMenuNode AppMenuNode::command(QString label, const QString &commandId,
                                 const CommandMap &registry) {
    AppMenuNode node{.label = std::move(label), .commandId = commandId};
    // An id the registry does not hold still yields an entry with its label and id; only the
    // shortcut and icon stay unset.
    if (const AppCommand *found = registry.find(commandId)) {
        node.shortcutLabel = found->shortcutLabel;
        node.icon = found->icon;
    }
    return node;
}

std::vector<AppMenuNode> buildAppMenuTree(const CommandMap &registry) {
    // The labels hold Chinese text and need UTF-8 decoding; the ids are ASCII, for which Latin-1
    // is enough.
    const auto entry = [&registry](const char *label, const char *id) {
        return AppMenuNode::command(QString::fromUtf8(label), QString::fromLatin1(id), registry);
    };
    // The layout command stands under two menus, so a command id does not identify a single node
    // of the tree.
    return {
        AppMenuNode::submenu(QStringLiteral("文件"),
                             {entry("保存", "mindmap.save"), entry("同步", "mindmap.sync"),
                              AppMenuNode::separator(), entry("切换布局", "global.toggleLayout")}),
        AppMenuNode::submenu(QStringLiteral("编辑"),
                             {entry("撤销", "global.undo"), entry("重做", "global.redo"),
                              AppMenuNode::separator(),
                              entry("打开命令面板", "global.openCommandPalette")}),
        AppMenuNode::submenu(
            QStringLiteral("节点"),
            {entry("新增根节点", "mindmap.addRootNode"), entry("新增子级", "node.addChild"),
             entry("新增父级", "node.addParent"), entry("编辑节点", "node.edit"),
             AppMenuNode::separator(), entry("复制到暂存库", "node.copyToClipboard"),
             entry("删除节点", "node.delete")}),
        AppMenuNode::submenu(QStringLiteral("视图"), {entry("显示排序", "mindmap.toggleShowIndex"),
                                                      entry("切换布局", "global.toggleLayout")}),
    };
}

}  // namespace commands
