#pragma once

// The mind-map and node groups of the command registry, and the seams of the sheets and the
// node editor they open, which later views fill.

#include "shared/authoring/edit_mindmap_notifier.h"
#include "shared/node_content/embeds/node_editor_hook.h"
#include "widgets/commands/command_registry.h"

#include <QCoro/QCoroTask>

#include <functional>
#include <memory>
#include <optional>

namespace protocol {
struct ServerNode;
}

namespace mindmap_editor {

using ConstNodePtr = std::shared_ptr<const protocol::ServerNode>;

using AddNodeSaveAction = std::function<void(ConstNodePtr node, int position)>;

// What the add sheet needs: positions are 1-based, the last one appends.
struct AddConfigure {
    int positionCount = 1;
    bool showOrderPicker = true;
    // Set for the root-node sheet only.
    std::optional<QString> routeName;
    AddNodeSaveAction onSave;
    // None: the sheet offers no paste board.
    AddNodeSaveAction onPaste;
    // How the node editor of the new node opens (the new parent of a root starts with the root
    // as its child).
    std::optional<node_content::NodeEditRequest> editRequest;
};

// Opens the add sheet (widgets/editing_tile_widgets/add_configure.h) from the bottom of the
// screen.
using AddNodeSheetOpener = std::function<QCoro::Task<>(QWidget *context, AddConfigure configure)>;
extern const state::Provider<AddNodeSheetOpener> addNodeSheetOpenerProvider;

// showAddParentNodeSheet(context, ref, node) (widgets/editing_tile_widgets/node_edit_tiles.h).
using AddParentNodeSheetOpener = std::function<QCoro::Task<>(
    QWidget *context, std::shared_ptr<state::Container> ref, ConstNodePtr node)>;
extern const state::Provider<AddParentNodeSheetOpener> addParentNodeSheetOpenerProvider;

// Opens the node editor on the node (first problem, problems loaded) and waits for its route;
// `onSaved` applies the editor's result to the session. Filled with the node editor.
struct NodeEditorOpening {
    std::int64_t spectrumId = 0;
    ConstNodePtr node;
    int initialProblemIndex = 0;
    bool loadProblems = true;
    // Applies the saved node with the transaction's child links and flow drafts as one step.
    std::function<void(ConstNodePtr node, const QList<authoring::ChildLinkInfo> &childLinks,
                       const QList<authoring::FlowPtr> &flowDrafts)>
        onSaved;
};
using NodeEditorOpener = std::function<QCoro::Task<>(
    QWidget *context, std::shared_ptr<state::Container> ref, NodeEditorOpening opening)>;
extern const state::Provider<NodeEditorOpener> openNodeEditorProvider;

commands::CommandMap registerMindmapCommands();
commands::CommandMap registerNodeCommands();

namespace detail {
// The context menu's target, else the workspace selection with its parent, else none.
std::optional<commands::NodeCommandTarget> _resolveTarget(const commands::CommandContext &ctx);
// The editing state while the session holds loaded data; null otherwise.
const authoring::EditMindmapState *_readMindmapState(const commands::CommandContext &ctx);
}  // namespace detail

}  // namespace mindmap_editor
