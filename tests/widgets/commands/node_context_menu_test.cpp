// The node context menu over a registry of its own: the target is set while the menu is open
// and cleared however it ends, the chosen command runs only while the opener is still there,
// items follow the fixed order without excluded or unknown ids, a throwing test disables its
// item, and the rows are 48 high at the pointer.

#include "features/node_editor/editor/problem/child_nodes_list_view.h"
#include "protocol/features/spectrum/general/general.h"
#include "support/await_task.h"
#include "support/drain_events.h"
#include "support/qt_printers.h"
#include "widgets/commands/context_menu/node_context_menu.h"

#include <QCoreApplication>
#include <QWidget>

#include <gtest/gtest.h>

#include <stdexcept>

namespace {

using commands::AppCommand;
using commands::CommandContext;
using commands::CommandMap;
using commands::NodeContextMenu;
using test_support::drainEvents;

// Takes the title as UTF-8 and returns a fresh node on each call, so two nodes with the same title
// are still different objects.
std::shared_ptr<protocol::ServerNode> node(const char *title) {
    auto result = std::make_shared<protocol::ServerNode>();
    result->title = QString::fromUtf8(title);
    return result;
}

// Each test gets a shown window with a container attached and a registry of five commands. The
// commands write what they did into `ran`, so a test can tell a command that ran from a click that
// led nowhere.
class NodeContextMenuTest : public ::testing::Test {
protected:
    void SetUp() override {
        commands::CommandGroups groups;
        // The groups are functions, called when the registry is built. They capture the fixture,
        // so `ran` and `failing` must outlive the container's use of them.
        groups.node = [this] {
            CommandMap map;
            const auto add = [&](const char *id, const char *label, ui::IconKind icon) {
                AppCommand command{.id = id, .label = QString::fromUtf8(label), .icon = icon};
                command.execute =
                    [this, id = QString::fromLatin1(id)](CommandContext ctx) -> QCoro::Task<> {
                    // The target is read from the container while the command runs, not taken from
                    // the click. An entry such as "node.edit:A" therefore also proves that the
                    // target was still set at that moment, and an empty title after the colon
                    // would show it had been cleared too early.
                    const auto &target = ctx.ref->read(commands::contextMenuTargetNodeProvider);
                    ran.append(id + ":" + (target ? target->node->title : QString()));
                    // Throws after the entry is in `ran`, so a test can see both that the command
                    // started and that it failed.
                    if (failing)
                        throw std::runtime_error("command failed");
                    // The co_return makes this lambda a coroutine, so the throw above ends up in
                    // the task and comes out where the task is awaited.
                    co_return;
                };
                map.insert(command);
            };
            // Out of the menu's order, one id the menu does not know, "node.addParent" missing.
            add("node.delete", "删除节点", ui::IconKind::trash);
            add("node.edit", "编辑节点", ui::IconKind::edit);
            add("node.other", "其他", ui::IconKind::info);
            add("node.copyToClipboard", "复制到暂存库", ui::IconKind::copyAll);
            AppCommand addChild{
                .id = "node.addChild", .label = "增加子级", .icon = ui::IconKind::subdirectoryIn};
            // Throws instead of answering; the item is expected to be shown disabled, not to break
            // the menu.
            addChild.canExecute = [](const CommandContext &) -> bool {
                throw std::runtime_error("test exploded");
            };
            map.insert(addChild);
            return map;
        };
        // The override has to be in place before the window is attached, or the menu would find
        // the app's own commands.
        root = state::Container::root({commands::commandGroupsProvider.overrideWithValue(groups)});
        state::Container::attach(&window, root);
        window.resize(400, 400);
        window.show();
        drainEvents();
    }

    // Reads the container again on each call, so it gives the target as it stands now: no value
    // means that no menu is open.
    const std::optional<commands::NodeCommandTarget> &target() {
        return root->read(commands::contextMenuTargetNodeProvider);
    }
    NodeContextMenu *openMenu() {
        // Takes the last open overlay and gives null when there is none or when it is not a node
        // menu. Tests that do not check for null rely on the menu having opened in the drainEvents
        // before.
        const auto open = NodeContextMenu::openOverlays(&window);
        return open.isEmpty() ? nullptr : qobject_cast<NodeContextMenu *>(open.last());
    }
    QStringList rowIds(NodeContextMenu *menu) {
        QStringList ids;
        for (auto *row : menu->rows())
            ids.append(row->item().id);
        return ids;
    }

    QWidget window;
    std::shared_ptr<state::Container> root;
    QStringList ran;
    bool failing = false;
};

// Five commands go in as delete, edit, other, copyToClipboard, addChild, and three rows come out
// as edit, addChild, copyToClipboard. Delete is excluded by the call, and "node.other" is not an
// id of the menu.
TEST_F(NodeContextMenuTest, TheItemsKeepTheMenusOrderAndATestThatThrowsDisablesItsItem) {
    const auto a = node("A");
    auto showing = commands::showNodeContextMenu(&window, window.mapToGlobal(QPoint(50, 60)), a,
                                                 nullptr, root, {QStringLiteral("node.delete")});
    drainEvents();
    NodeContextMenu *menu = openMenu();
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(target(), (commands::NodeCommandTarget{a, nullptr})) << "set before the menu shows";
    EXPECT_EQ(rowIds(menu), (QStringList{"node.edit", "node.addChild", "node.copyToClipboard"}));
    QStringList labels;
    QList<bool> enabled;
    for (auto *row : menu->rows()) {
        labels.append(row->item().label);
        enabled.append(row->isEnabled());
        EXPECT_EQ(row->height(), commands::nodeContextMenuRowHeight);
    }
    EXPECT_EQ(labels, (QStringList{"编辑节点", "增加子级", "复制到暂存库"}));
    // The middle item is addChild, whose test throws; the other two have no test and count as
    // enabled.
    EXPECT_EQ(enabled, (QList<bool>{true, false, true}));
    const QPoint corner = menu->content()->mapToGlobal(QPoint());
    EXPECT_EQ(corner, window.mapToGlobal(QPoint(50, 60))) << "its corner at the pointer";
    // The task of showNodeContextMenu ends with the menu, so the menu must be dismissed before the
    // task is awaited.
    menu->dismiss();
    test_support::awaitTask(std::move(showing));
}

TEST_F(NodeContextMenuTest, AChosenCommandRunsOnTheClickedNodeAndTheTargetIsClearedAfter) {
    const auto a = node("A");
    const auto parent = node("P");
    auto showing =
        commands::showNodeContextMenu(&window, window.mapToGlobal(QPoint(10, 10)), a, parent, root);
    drainEvents();
    // The first row is "node.edit", as in the order test above.
    openMenu()->rows().first()->click();
    test_support::awaitTask(std::move(showing));
    EXPECT_EQ(ran, QStringList{"node.edit:A"});
    EXPECT_EQ(target(), std::nullopt);
}

// The node editor's child list opens this menu through its default opener, without "node.edit".
TEST_F(NodeContextMenuTest, TheChildListsOpenerShowsThisMenuWithoutEditing) {
    const auto a = node("A");
    const auto parent = node("P");
    // Read from a plain container without overrides, which gives the default opener. The commands
    // still come from the fixture's registry, as the entry in `ran` shows below.
    const auto open = state::Container::root()->read(node_editor::nodeContextMenuOpenerProvider);
    // No task is kept here, so the command's run and the clearing of the target are driven by
    // drainEvents, not awaitTask.
    open({&window, window.mapToGlobal(QPoint(10, 10)), a, parent, {QStringLiteral("node.edit")}});
    drainEvents();
    NodeContextMenu *menu = openMenu();
    ASSERT_NE(menu, nullptr);
    const QStringList ids = rowIds(menu);
    EXPECT_FALSE(ids.contains("node.edit"));
    ASSERT_TRUE(ids.contains("node.delete"));
    EXPECT_EQ(target(), (commands::NodeCommandTarget{a, parent}));
    // rowIds walks rows() in order, so an index into the ids is also an index into the rows.
    menu->rows()[ids.indexOf("node.delete")]->click();
    drainEvents();
    EXPECT_EQ(ran, QStringList{"node.delete:A"});
    EXPECT_EQ(target(), std::nullopt);
}

TEST_F(NodeContextMenuTest, ADismissedMenuRunsNothingAndLeavesNoTarget) {
    auto showing = commands::showNodeContextMenu(&window, window.mapToGlobal(QPoint(10, 10)),
                                                 node("A"), nullptr, root);
    drainEvents();
    ASSERT_TRUE(target().has_value());
    openMenu()->dismiss();
    test_support::awaitTask(std::move(showing));
    EXPECT_TRUE(ran.isEmpty());
    EXPECT_EQ(target(), std::nullopt);
}

// The first half deletes the opener while the menu is open, and the second lets the command throw.
// Both must leave no target behind.
TEST_F(NodeContextMenuTest, NothingRunsOnceTheOpenerIsGoneAndAFailureStillClearsTheTarget) {
    auto *opener = new QWidget(&window);
    opener->show();
    auto showing = commands::showNodeContextMenu(opener, window.mapToGlobal(QPoint(10, 10)),
                                                 node("A"), nullptr, root);
    drainEvents();
    NodeContextMenu *menu = openMenu();
    // The opener is a child of the window, and the menu is an overlay found on the window, so the
    // menu outlives it and can still be clicked.
    delete opener;
    // This row is the enabled "node.edit", so an empty `ran` comes from the missing opener and not
    // from a disabled item.
    menu->rows().first()->click();
    test_support::awaitTask(std::move(showing));
    EXPECT_TRUE(ran.isEmpty());
    EXPECT_EQ(target(), std::nullopt);

    // The flag is read when a command runs, so the registry need not be built again.
    failing = true;
    auto failingRun = commands::showNodeContextMenu(&window, window.mapToGlobal(QPoint(10, 10)),
                                                    node("B"), nullptr, root);
    drainEvents();
    // With nothing excluded, "node.delete" is the last row.
    openMenu()->rows().last()->click();
    // The command's exception passes through the menu's task to whoever awaits it; the target must
    // be cleared on that path too.
    EXPECT_THROW(test_support::awaitTask(std::move(failingRun)), std::runtime_error);
    EXPECT_EQ(ran, QStringList{"node.delete:B"});
    EXPECT_EQ(target(), std::nullopt);
}

}  // namespace
