/*
 * Builds the undo, save and node editing commands as pairs of a condition and a coroutine. Both
 * halves read the session from the context's container at the moment they run, so the registered
 * commands hold no editing state. The execute halves that need a target or loaded data look them
 * up again, because either may have changed since the condition was evaluated. Sheets and the node
 * editor are partly reached through provider-held functions, while edits go through the notifier,
 * the save service or the recycle bin operations.
 */
#include "features/mindmap_editor/mindmap_commands.h"

#include "features/mindmap_editor/widgets/editing_tile_widgets/add_configure.h"
#include "features/mindmap_editor/widgets/editing_tile_widgets/node_edit_tiles.h"
#include "features/mindmap_editor/widgets/mindmap_tool_buttons.h"
#include "services/workspace/workspace_layout.h"
#include "shared/authoring/edit_mindmap_notifier.h"
#include "shared/authoring/editing/paste_board.h"
#include "shared/authoring/editing/recycle_bin_operations.h"
#include "shared/authoring/model/mindmap_editor_config.h"
#include "shared/authoring/sync/mindmap_save_service.h"
#include "shared/authoring/versions/draft_detector.h"
#include "shared/authoring/versions/rollback_notifier.h"
#include "shared/mindmap/views/show_index.h"

namespace mindmap_editor {

using commands::AppCommand;
using commands::CommandContext;
using commands::CommandMap;
using commands::NodeCommandTarget;

// Holding the function in a provider lets openAddChildSheet() fetch its opener from the container
// instead of calling the sheet directly.
const state::Provider<AddNodeSheetOpener>
    addNodeSheetOpenerProvider("addNodeSheetOpenerProvider",
                               [](state::Ref &) -> AddNodeSheetOpener { return showAddNodeSheet; });

const state::Provider<AddParentNodeSheetOpener> addParentNodeSheetOpenerProvider(
    "addParentNodeSheetOpenerProvider",
    [](state::Ref &) -> AddParentNodeSheetOpener { return showAddParentNodeSheet; });

// The default coroutine finishes at once, so node.edit can await whatever the provider holds
// without testing for an empty function.
const state::Provider<NodeEditorOpener>
    openNodeEditorProvider("openNodeEditorProvider", [](state::Ref &) -> NodeEditorOpener {
        return [](QWidget *, std::shared_ptr<state::Container>,
                  NodeEditorOpening) -> QCoro::Task<> { co_return; };
    });

namespace detail {

// The context menu wins over the selection: with A selected and the menu opened on B, the result
// is B. Conditions and execute bodies share this function, so they agree on the order of
// precedence.
std::optional<NodeCommandTarget> _resolveTarget(const CommandContext &ctx) {
    if (const auto &target = ctx.ref->read(commands::contextMenuTargetNodeProvider))
        return target;
    if (const auto &selected = ctx.ref->read(tools::workspaceSelectedNodeProvider))
        return NodeCommandTarget{selected->node, selected->parentNode};
    return std::nullopt;
}

// Loaded data can itself be empty, hence the second test. The pointer reaches into the value held
// by the provider, so each command half takes it anew instead of keeping it from an earlier call.
const authoring::EditMindmapState *_readMindmapState(const CommandContext &ctx) {
    const auto &value = ctx.ref->read(authoring::editMindmapProvider);
    return value.hasData() && value.value() ? &*value.value() : nullptr;
}

}  // namespace detail

namespace {

using detail::_readMindmapState;
using detail::_resolveTarget;

const authoring::MindmapEditorConfig &config(const CommandContext &ctx) {
    return *ctx.ref->read(authoring::mindmapEditorConfigProvider);
}

// Sync, save and adding a root ask for this, so they are disabled while a rollback is active.
bool rollbackOff(const CommandContext &ctx) {
    return !ctx.ref->read(authoring::rollbackProvider).isActive;
}

// The labels are Chinese text and need UTF-8 decoding, while the ids are plain ASCII. Shortcut,
// condition and action are left for the caller to fill in.
AppCommand command(const char *id, const char *label, ui::IconKind icon) {
    AppCommand result;
    result.id = QString::fromLatin1(id);
    result.label = QString::fromUtf8(label);
    result.icon = icon;
    return result;
}

// Takes the flag as a member function pointer, so undo and redo share the test for loaded data.
// Without a loaded state the answer is false.
bool loadedWith(const CommandContext &ctx, bool (authoring::EditMindmapState::*flag)() const) {
    const auto *state = _readMindmapState(ctx);
    return state && (state->*flag)();
}

// The add sheet of a new child of the target.
QCoro::Task<> openAddChildSheet(CommandContext ctx, NodeCommandTarget parent) {
    const auto *state = _readMindmapState(ctx);
    if (!state)
        co_return;
    // Container and widget are held in the coroutine's own frame. The container stays alive until
    // the sheet is done, and the guarded pointer turns null if the widget is destroyed first.
    std::shared_ptr<state::Container> ref = ctx.ref;
    QPointer<QWidget> context = ctx.context;
    // Built from the state before the first suspension, so the borrowed state pointer is not
    // needed once the sheet is open.
    AddConfigure configure = addChildConfigure(ref, *state, parent.node, context);
    const AddNodeSheetOpener open = ref->read(addNodeSheetOpenerProvider);
    // The task is given a name before it is awaited, so it lives in the coroutine frame and is not
    // a temporary of the co_await expression.
    auto opening = open(context, std::move(configure));
    co_await std::move(opening);
}

}  // namespace

CommandMap registerMindmapCommands() {
    CommandMap group;

    AppCommand undo = command("mindmap.undo", "撤销", ui::IconKind::undo);
    undo.canExecute = [](const CommandContext &ctx) {
        return loadedWith(ctx, &authoring::EditMindmapState::canUndo);
    };
    // The coroutine lambdas here capture nothing. Captures live in the closure object, not in the
    // coroutine frame, and could be gone after a suspension; the context passed by value is kept
    // in the frame.
    undo.execute = [](CommandContext ctx) -> QCoro::Task<> {
        ctx.ref->notifier(authoring::editMindmapProvider).undo();
        co_return;
    };
    group.insert(std::move(undo));

    AppCommand redo = command("mindmap.redo", "重做", ui::IconKind::redo);
    redo.canExecute = [](const CommandContext &ctx) {
        return loadedWith(ctx, &authoring::EditMindmapState::canRedo);
    };
    redo.execute = [](CommandContext ctx) -> QCoro::Task<> {
        ctx.ref->notifier(authoring::editMindmapProvider).redo();
        co_return;
    };
    group.insert(std::move(redo));

    AppCommand sync = command("mindmap.sync", "同步", ui::IconKind::sync);
    // Shares the S key with mindmap.save; the extra argument is what sets the two shortcuts apart.
    sync.activator = commands::cmdActivator(Qt::Key_S, true);
    // Enabled for a loaded map that is not loading and not yet in step with the remote side.
    // Configuration and rollback can each rule it out.
    sync.canExecute = [](const CommandContext &ctx) {
        const auto *state = _readMindmapState(ctx);
        return config(ctx).allowSaveAndSync && state && !state->onloading() &&
               !state->remoteSynced() && rollbackOff(ctx);
    };
    sync.execute = [](CommandContext ctx) -> QCoro::Task<> {
        const auto service = ctx.ref->read(authoring::mindmapSaveServiceProvider);
        co_await service->sync(ctx.context, false);
    };
    group.insert(std::move(sync));

    AppCommand save = command("mindmap.save", "保存", ui::IconKind::save);
    save.activator = commands::cmdActivator(Qt::Key_S);
    // Once saving is permitted, one of three reasons is enough: a dirty editor, a state not saved
    // locally, or a pending draft. A clean, locally saved map with one pending draft id therefore
    // still enables the command.
    save.canExecute = [](const CommandContext &ctx) {
        const auto *state = _readMindmapState(ctx);
        if (!config(ctx).allowSaveAndSync || !state || !rollbackOff(ctx))
            return false;
        return state->editorDirty() || !state->localSaved() ||
               !ctx.ref->read(authoring::pendingDraftNodeIdsProvider).isEmpty();
    };
    save.execute = [](CommandContext ctx) -> QCoro::Task<> {
        const auto service = ctx.ref->read(authoring::mindmapSaveServiceProvider);
        co_await service->saveAllNodes(false);
    };
    group.insert(std::move(save));

    AppCommand showIndex =
        command("mindmap.toggleShowIndex", "显示排序", ui::IconKind::listNumbered);
    // Flips a display flag and leaves the map itself alone, so it carries no condition on loading,
    // configuration or rollback.
    showIndex.execute = [](CommandContext ctx) -> QCoro::Task<> {
        auto &notifier = ctx.ref->notifier(mindmap::showNodeIndexProvider);
        notifier.set(!notifier.state());
        co_return;
    };
    group.insert(std::move(showIndex));

    AppCommand addRoot = command("mindmap.addRootNode", "新增根节点", ui::IconKind::addBox);
    addRoot.canExecute = [](const CommandContext &ctx) {
        return config(ctx).allowTreeEditing && _readMindmapState(ctx) && rollbackOff(ctx);
    };
    addRoot.execute = [](CommandContext ctx) -> QCoro::Task<> {
        // The null test guards the dereference below, since the session may have been unloaded
        // after the condition was evaluated.
        const auto *state = _readMindmapState(ctx);
        if (!state)
            co_return;
        auto opening = showAddRootNodeSheet(ctx.context, *state, ctx.ref);
        co_await std::move(opening);
    };
    group.insert(std::move(addRoot));
    return group;
}

CommandMap registerNodeCommands() {
    CommandMap group;

    AppCommand edit = command("node.edit", "编辑节点", ui::IconKind::edit);
    // The condition asks for a target alone. Loaded data and its spectrum are checked in execute,
    // which returns without opening the editor when either is missing.
    edit.canExecute = [](const CommandContext &ctx) { return _resolveTarget(ctx).has_value(); };
    edit.execute = [](CommandContext ctx) -> QCoro::Task<> {
        const auto target = _resolveTarget(ctx);
        const auto *state = _readMindmapState(ctx);
        if (!target || !state || !state->spectrum())
            co_return;
        // The editor starts at problem 0 with loading switched on, and a spectrum without an id is
        // passed as 0. The empty last member is filled in below.
        NodeEditorOpening opening{state->spectrum()->id.value_or(0), target->node, 0, true, {}};
        std::shared_ptr<state::Container> ref = ctx.ref;
        QPointer<QWidget> context = ctx.context;
        // The callback runs later, when the editor saves, so it holds what it needs itself: a
        // shared container that stays alive, and a guarded widget pointer that may be null by
        // then.
        opening.onSaved = [ref, context](ConstNodePtr node,
                                         const QList<authoring::ChildLinkInfo> &childLinks,
                                         const QList<authoring::FlowPtr> &flowDrafts) {
            ref->notifier(authoring::editMindmapProvider)
                .applyTransaction(std::move(node), childLinks, flowDrafts, context);
        };
        const NodeEditorOpener open = ctx.ref->read(openNodeEditorProvider);
        co_await open(ctx.context, ctx.ref, std::move(opening));
    };
    group.insert(std::move(edit));

    AppCommand addChild = command("node.addChild", "增加子级", ui::IconKind::subdirectoryIn);
    addChild.canExecute = [](const CommandContext &ctx) {
        return config(ctx).allowTreeEditing && _resolveTarget(ctx).has_value();
    };
    addChild.execute = [](CommandContext ctx) -> QCoro::Task<> {
        const auto target = _resolveTarget(ctx);
        if (target)
            co_await openAddChildSheet(ctx, *target);
    };
    group.insert(std::move(addChild));

    AppCommand addParent = command("node.addParent", "增加父级", ui::IconKind::subdirectoryOut);
    // A cheap test on the target as it was picked: one that came with a parent is refused here.
    // The index is consulted in execute.
    addParent.canExecute = [](const CommandContext &ctx) {
        const auto target = _resolveTarget(ctx);
        return config(ctx).allowTreeEditing && target && !target->parent;
    };
    addParent.execute = [](CommandContext ctx) -> QCoro::Task<> {
        const auto target = _resolveTarget(ctx);
        const auto *state = _readMindmapState(ctx);
        // The target carries the parent of one occurrence, whereas the index knows every parent of
        // the node. A target that arrived without a parent but has one in the index is turned away
        // here.
        if (!target || !state || !state->index().getParents(*target->node).isEmpty())
            co_return;
        const AddParentNodeSheetOpener open = ctx.ref->read(addParentNodeSheetOpenerProvider);
        co_await open(ctx.context, ctx.ref, target->node);
    };
    group.insert(std::move(addParent));

    AppCommand remove = command("node.delete", "删除节点", ui::IconKind::trash);
    remove.canExecute = [](const CommandContext &ctx) {
        return config(ctx).allowTreeEditing && _resolveTarget(ctx).has_value();
    };
    remove.execute = [](CommandContext ctx) -> QCoro::Task<> {
        const auto target = _resolveTarget(ctx);
        const auto *state = _readMindmapState(ctx);
        if (!target || !state)
            co_return;
        // No parent or one parent gives true and marks the whole branch for deletion. Two parents
        // give false, because the node is still used under the other one.
        const bool singleParent = state->index().getParents(*target->node).size() <= 1;
        const bool onBoard =
            ctx.ref->read(authoring::pasteBoardProvider).nodeIds.contains(target->node->id);
        authoring::NodeDeletionOptions options;
        // The deleted node goes to the paste board instead of the recycle bin. The two board flags
        // are opposites derived from a single read, so a node already there is reported as such
        // and not added twice.
        options.addToRecycleBin = false;
        options.addToPasteBoard = !onBoard;
        options.alreadyOnPasteBoard = onBoard;
        options.wholeBranch = singleParent;
        authoring::RecycleBinOperations::of(*ctx.ref).deleteNodeWithOptions(
            target->node, target->parent, options, ctx.context);
        co_return;
    };
    group.insert(std::move(remove));

    AppCommand copy = command("node.copyToClipboard", "复制到暂存库", ui::IconKind::clipboard);
    // Depends on the paste board setting and not on tree editing, because copying leaves the tree
    // unchanged.
    copy.canExecute = [](const CommandContext &ctx) {
        return config(ctx).allowPasteBoard && _resolveTarget(ctx).has_value();
    };
    copy.execute = [](CommandContext ctx) -> QCoro::Task<> {
        const auto target = _resolveTarget(ctx);
        if (!target)
            co_return;
        // False is reported below as a node that is already on the board.
        const bool added = ctx.ref->notifier(authoring::pasteBoardProvider).copyNode(*target->node);
        // The copy has been made by now; a vanished widget just means that there is nowhere to
        // show the toast.
        if (!ctx.context)
            co_return;
        const auto toast = ctx.ref->read(authoring::editMindmapToastPresenterProvider);
        if (added)
            toast(ctx.context, QStringLiteral("复制成功"), QStringLiteral("已加入暂存库"));
        else
            toast(ctx.context, QStringLiteral("复制失败"), QStringLiteral("暂存库已有该节点"));
    };
    group.insert(std::move(copy));
    return group;
}

}  // namespace mindmap_editor
