/*
 * Defines the editor and global commands, and builds the overrides that join shared providers to
 * the concrete editors and pages behind them. Each group function fills a fresh map of commands,
 * appCommandGroups lists the group functions, and an override places that list in the registry's
 * provider. A command reaches its state through the CommandContext it is run with, so nothing is
 * kept here between runs. The remaining overrides hold no state either: they forward their
 * arguments to a page or widget, or first gather them from the current mind-map session.
 */
#include "app/app_commands.h"

#include "features/flow_editor/solution_flow_edit_page.h"
#include "features/mindmap_editor/mindmap_commands.h"
#include "features/mindmap_editor/widgets/editing_tile_widgets/node_edit_tiles.h"
#include "features/node_editor/node_editor_navigation.h"
#include "features/node_editor/panels/node_editor_panel.h"
#include "lib/rich_text/controller.h"
#include "services/workspace/workspace_layout.h"
#include "shared/authoring/edit_mindmap_notifier.h"
#include "shared/authoring/model/mindmap_editor_config.h"
#include "shared/math_input/math_input_dialog.h"
#include "shared/node_content/embeds/node_editor_hook.h"
#include "widgets/commands/palette/command_palette.h"

namespace app {

using commands::AppCommand;
using commands::CommandContext;
using commands::CommandMap;
using tools::AppFocusScope;

namespace {

// Sets just the id, label and icon; the other members keep AppCommand's defaults until the caller
// assigns them. Ids are plain ASCII, while labels hold Chinese text and so must be decoded as
// UTF-8.
AppCommand command(const char *id, const char *label, ui::IconKind icon) {
    AppCommand result;
    result.id = QString::fromLatin1(id);
    result.label = QString::fromUtf8(label);
    result.icon = icon;
    return result;
}

// A canExecute that refuses in every context, for commands that are listed but cannot be run.
bool never(const CommandContext &) {
    return false;
}

enum class Step { undo, redo };

// A focused rich-text editor takes the step (the map is left alone even without a
// controller); a dialog takes nothing; otherwise the open session's history does.
void stepByScope(const CommandContext &ctx, Step step) {
    const AppFocusScope scope = ctx.currentScope();
    if (tools::isRichTextScope(scope)) {
        if (rich_text::Controller *controller = ctx.activeController())
            step == Step::undo ? controller->undo() : controller->redo();
        return;
    }
    // With a dialog in front, a step would change the map behind it, out of the user's sight.
    if (scope == AppFocusScope::dialog)
        return;
    // Without loaded data there is no history to step through, so the notifier is not asked for.
    const auto &session = ctx.ref->read(authoring::editMindmapProvider);
    if (!session.hasData())
        return;
    auto &notifier = ctx.ref->notifier(authoring::editMindmapProvider);
    step == Step::undo ? notifier.undo() : notifier.redo();
}

}  // namespace

CommandMap registerEditorCommands() {
    CommandMap group;
    AppCommand insertMath = command("editor.insertMath", "插入公式", ui::IconKind::functions);
    insertMath.activator = commands::cmdActivator(Qt::Key_M);
    insertMath.canExecute = [](const CommandContext &ctx) {
        return ctx.activeController() != nullptr;
    };
    insertMath.execute = [](CommandContext ctx) -> QCoro::Task<> {
        // The context is the coroutine's own copy and lasts across the await. The controller is
        // not owned: QPointer turns null if it is destroyed, and it is tested here because
        // canExecute answered at an earlier moment.
        QPointer<rich_text::Controller> controller = ctx.activeController();
        if (controller)
            co_await math_input::showMathInputDialog(ctx.context, controller);
    };
    group.insert(std::move(insertMath));

    AppCommand insertImage = command("editor.insertImage", "插入图片", ui::IconKind::image);
    insertImage.canExecute = never;
    group.insert(std::move(insertImage));

    AppCommand insertVideo = command("editor.insertVideo", "插入视频", ui::IconKind::video);
    insertVideo.canExecute = never;
    group.insert(std::move(insertVideo));

    AppCommand saveNode = command("node.save", "保存节点", ui::IconKind::save);
    saveNode.activator = commands::cmdActivator(Qt::Key_Return);
    saveNode.canExecute = never;
    group.insert(std::move(saveNode));
    return group;
}

CommandMap registerGlobalCommands() {
    CommandMap group;
    AppCommand openPalette =
        command("global.openCommandPalette", "打开命令面板", ui::IconKind::search);
    // The shortcut host's own context lies outside the palette it hosts: run from the palette
    // (or by the host's keys) no palette encloses it, and nothing happens.
    openPalette.execute = [](CommandContext ctx) -> QCoro::Task<> {
        if (commands::CommandPalette *palette = commands::CommandPalette::enclosing(ctx.context))
            palette->open();
        co_return;
    };
    group.insert(std::move(openPalette));

    AppCommand toggleLayout = command("global.toggleLayout", "切换布局", ui::IconKind::viewColumns);
    toggleLayout.activator = commands::cmdActivator(Qt::Key_Backslash);
    toggleLayout.execute = [](CommandContext ctx) -> QCoro::Task<> {
        // The change goes through the provider's notifier, not to a widget, so the command needs
        // no knowledge of who draws the layout.
        ctx.ref->notifier(tools::workspaceLayoutProvider).toggleLayout();
        co_return;
    };
    group.insert(std::move(toggleLayout));

    group.insert(command("global.search", "搜索", ui::IconKind::searchList));

    AppCommand undo = command("global.undo", "撤销", ui::IconKind::undo);
    undo.activator = commands::cmdActivator(Qt::Key_Z);
    undo.execute = [](CommandContext ctx) -> QCoro::Task<> {
        stepByScope(ctx, Step::undo);
        co_return;
    };
    group.insert(std::move(undo));

    AppCommand redo = command("global.redo", "重做", ui::IconKind::redo);
    // Undo and redo share the Z key; the second argument keeps their activators apart.
    redo.activator = commands::cmdActivator(Qt::Key_Z, true);
    redo.execute = [](CommandContext ctx) -> QCoro::Task<> {
        stepByScope(ctx, Step::redo);
        co_return;
    };
    group.insert(std::move(redo));
    return group;
}

// The functions go in uncalled, so no command map is built until the user of the list calls them.
commands::CommandGroups appCommandGroups() {
    return {mindmap_editor::registerMindmapCommands, mindmap_editor::registerNodeCommands,
            registerEditorCommands, registerGlobalCommands};
}

state::Override appCommandGroupsOverride() {
    return commands::commandGroupsProvider.overrideWithValue(appCommandGroups());
}

state::Override nodeEditorOpenerOverride() {
    // Captures nothing and takes its parameters by value: they live in the coroutine's frame, so
    // ref and opening last until the editor's task has finished, whatever the caller does with its
    // own copies.
    const mindmap_editor::NodeEditorOpener open =
        [](QWidget *context, std::shared_ptr<state::Container> ref,
           mindmap_editor::NodeEditorOpening opening) -> QCoro::Task<> {
        // The index of the tree as it is now; the pointer keeps its state alive.
        node_editing::ConstIndexPtr index;
        // Without a session value the index stays null and is passed on that way.
        if (const auto &value = ref->read(authoring::editMindmapProvider); value.hasValue())
            index = authoring::sharedIndexOf(*value.value());
        const auto args = authoring::buildMindmapContentInitArgs(
            *ref, index, opening.spectrumId,
            {.initialProblemIndex = opening.initialProblemIndex, .nodeIn = opening.node});
        // Copies the callback into the closure, so a save does not reach back into opening.
        const node_editor::NodeSaveCallback save =
            [onSaved = opening.onSaved](
                std::shared_ptr<protocol::ServerNode> node,
                std::shared_ptr<node_editing::NodeEditTransaction> transaction) -> QCoro::Task<> {
            // An opening may come without a callback; the save then hands nothing over and gathers
            // no drafts.
            if (onSaved) {
                QList<authoring::FlowPtr> drafts;
                // Gathered in the order the transaction gives them, into the list type the
                // callback takes.
                for (const auto &flow : transaction->solutionFlowDrafts())
                    drafts.push_back(flow);
                onSaved(std::move(node), transaction->childLinks(), drafts);
            }
            co_return;
        };
        // Suspends until the editor's task ends; args and save stay alive in this frame meanwhile.
        co_await node_editor::openNodeEditor(args, context, save);
    };
    return mindmap_editor::openNodeEditorProvider.overrideWithValue(open);
}

state::Override solutionFlowEditPageOverride() {
    return node_editing::showSolutionFlowEditPageProvider.overrideWithValue(
        node_editing::ShowSolutionFlowEditPage(flow_editor::showSolutionFlowEditPage));
}

state::Override nodeReferenceEditorOverride() {
    // Not a coroutine itself: it returns openNodeEditor's own task, so awaiting it awaits the
    // editor. Unlike the opener above, args and onSave come ready from the caller and no session
    // is read.
    return node_content::openNodeEditorProvider.overrideWithValue(
        [](node_editing::ContentInitArgsPtr args, QWidget *context,
           node_content::NodeSaveCallback onSave,
           std::optional<node_content::NodeEditRequest> request) {
            return node_editor::openNodeEditor(std::move(args), context, std::move(onSave),
                                               std::move(request));
        });
}

state::Override indexManipulateTileOverride() {
    return node_editor::indexManipulateTileBuilderProvider.overrideWithValue(
        [](tools::ConstServerNodePtr node, tools::ConstServerNodePtr parent) -> QWidget * {
            // Both arguments are tree nodes: parent is the node's parent, not a widget. The tile
            // is made without a parent widget, so the caller has to place it in one.
            return new mindmap_editor::IndexManipulateTile(std::move(node), std::move(parent));
        });
}

}  // namespace app
